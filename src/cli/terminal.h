#pragma once

#include <QString>
#include <functional>

// What the user typed at a prompt on the controlling terminal.
struct TerminalAnswer
{
    enum class Kind {
        Text,        // a line was entered (possibly empty)
        NoTerminal,  // the program has no terminal to ask on
        Interrupted, // SIGINT or SIGTERM arrived while waiting
    };

    Kind kind = Kind::NoTerminal;
    QString text; // without the line end

    static TerminalAnswer typed(QString text) { return {Kind::Text, std::move(text)}; }
};

// The controlling terminal, for what must come from a person rather than from a pipe: confirmations
// and the administrator password. Asking blocks the event loop, so commands ask before they open a link.
class Terminal
{
public:
    virtual ~Terminal() = default;

    virtual TerminalAnswer readLine(const QString &prompt) = 0;
    // The same without echo; the line end the user typed is echoed afterwards.
    virtual TerminalAnswer readSecret(const QString &prompt) = 0;
};

// /dev/tty: works with stdin and stdout redirected, and finds no terminal in a process without one.
class TtyTerminal : public Terminal
{
public:
    // `interrupted` tells whether a termination signal arrived (read from a signal handler's flag).
    explicit TtyTerminal(std::function<bool()> interrupted);

    TerminalAnswer readLine(const QString &prompt) override;
    TerminalAnswer readSecret(const QString &prompt) override;

private:
    TerminalAnswer ask(const QString &prompt, bool echo);

    std::function<bool()> m_interrupted;
};
