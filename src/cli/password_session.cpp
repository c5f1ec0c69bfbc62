#include "password_session.h"

#include "cli/password_command.h"
#include "cli/terminal.h"
#include "core/storage/bounded_file.h"
#include "platform/settings_key_value_store.h"
#include "session_platform.h"
#include "termination_signals.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

// One line, and never more than a password file may hold, so a stream without line ends cannot grow it.
// The wait wakes up now and then to notice a termination signal, since reads restart after a handler.
TerminalAnswer readStandardInputLine()
{
    QByteArray line;
    while (line.size() <= kPasswordFileLimit) {
        if (TerminationSignals::arrived())
            return {TerminalAnswer::Kind::Interrupted, {}};
        pollfd wait{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&wait, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        if (byte == '\n')
            return TerminalAnswer::typed(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
        line.append(byte);
    }
    if (line.isEmpty() || line.size() > kPasswordFileLimit)
        return {};
    return TerminalAnswer::typed(QString::fromUtf8(line));
}

void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int runPasswordProgram(const QStringList &arguments)
{
    // Handled while asking, so that Ctrl-C gives the terminal its echo back.
    const TerminationSignals terminationSignals;
    SettingsKeyValueStore store;
    TtyTerminal terminal(&TerminationSignals::arrived);
    PasswordCommandIo io{store,
                         terminal,
                         &environmentVariable,
                         &readStandardInputLine,
                         [](const QByteArray &bytes) { write(stdout, bytes); },
                         [](const QByteArray &bytes) { write(stderr, bytes); }};
    return runPasswordCommand(arguments, io);
}
