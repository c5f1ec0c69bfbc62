#pragma once

#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "core/ble/adapter_choice.h"
#include "core/ble/ble_central.h"
#include "providers/app_state.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AlarmLog;
class KeyValueStore;
class LinkDiagnostics;
class Terminal;

inline constexpr int kExitFailure = 1;
// A parameter write the board did not take: refused, or the read-back (or a later recheck) differs.
inline constexpr int kExitNotTaken = 3;
// Interrupted while asking on the terminal: the shell's status for SIGINT.
inline constexpr int kExitInterrupted = 130;

// Where a live command writes. Every call goes out at once: a watch prints each answer as it comes.
struct LiveOutput
{
    std::function<void(const QByteArray &)> out;
    std::function<void(const QByteArray &)> err;
};

// SIGINT or SIGTERM, as the event loop sees it. A command that can end cleanly on it (a watch, a scan)
// takes it over with an InterruptHandling for as long as it can; otherwise the program stops.
class Interruption : public QObject
{
    Q_OBJECT

public:
    bool isRequested() const { return m_requested; }
    bool isHandled() const { return m_handlers > 0; }
    void request();

signals:
    void requested();

private:
    friend class InterruptHandling;
    bool m_requested = false;
    int m_handlers = 0;
};

class InterruptHandling
{
public:
    explicit InterruptHandling(Interruption &interruption) : m_interruption(interruption)
    {
        ++m_interruption.m_handlers;
    }
    ~InterruptHandling() { --m_interruption.m_handlers; }
    InterruptHandling(const InterruptHandling &) = delete;
    InterruptHandling &operator=(const InterruptHandling &) = delete;

private:
    Interruption &m_interruption;
};

// What a live command works with: the application's state over the chosen link and clock (the same
// cells and holders the window uses), the settings store, the terminal and the program's environment.
struct LiveContext
{
    AppState &state;
    const BleCentral &central; // read for the adapter state only; everything else goes through `state`
    KeyValueStore &store;
    Terminal &terminal;
    LinkDiagnostics &diagnostics;
    Interruption &interruption;
    LiveOutput output;
    // An environment variable, nullopt when unset.
    std::function<std::optional<QString>(const QString &name)> environment;
    // The alarms of the session, for a command that watches them (LiveCommand::watchesAlarms); else null.
    AlarmLog *alarms = nullptr;
    // The adapter the run works through, when known.
    std::optional<BluetoothAdapter> adapter = std::nullopt;

    void print(const QString &text) const { output.out(text.toUtf8()); }
    void warn(const QString &text) const { output.err(text.toUtf8()); }
};

// Whether a run adds to the history: not at all, as the window does when "Keep history" is on, or because
// the user asked for it (status --watch --record).
enum class HistoryRecording { Off, AsSetting, Asked };

// One command of the dispatch table that talks to a BMS. `run` starts it; its future gives the exit
// status once everything it wanted to print has been printed.
struct LiveCommand
{
    QString name;
    QString summary;
    QString usage;
    QStringList valueOptions;
    QStringList flagOptions;
    QFuture<int> (*run)(CommandLine line, LiveContext &context);
    // What runs beside the command: by default only the reconnection, which also tells the connection
    // flag of a drop; the status read needs the polling, and its --watch the automatic connect.
    BackgroundWork background{.autoConnect = false, .polling = false, .signalStrength = false};
    HistoryRecording (*recording)(const CommandLine &line) = [](const CommandLine &) {
        return HistoryRecording::Off;
    };
    // Whether the session runs the alarm monitor beside the command (LiveContext::alarms).
    bool watchesAlarms = false;
};

// Bad usage: the message on stderr with a pointer to the help; gives the exit status 2.
int liveUsageError(const LiveContext &context, const QString &command, const QString &message);
// A failure of the run (link, device, answer): the message on stderr; gives the exit status 1.
int liveFailure(const LiveContext &context, const QString &command, const QString &message);

// --lang, else the language the app saved, else the system's (from `environment`), else Chinese; applied
// to S::current(). nullopt after a usage error was reported.
std::optional<QString> applyLiveLanguage(const CommandLine &line, const LiveContext &context,
                                         const QString &command);

// --device ID, required; the identifier as the platform writes it (upper case). nullopt after a usage
// error was reported.
std::optional<QString> requireDevice(const CommandLine &line, const LiveContext &context,
                                     const QString &command);
