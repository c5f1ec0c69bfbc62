#include "live_session.h"

#include "bridge_session.h"
#include "cli/bridge_arguments.h"
#include "cli/cli_dispatch.h"
#include "cli/cli_log.h"
#include "cli/live_commands.h"
#include "cli/offline_commands.h"
#include "cli/password_command.h"
#include "cli/program_options.h"
#include "cli/recording_outcome.h"
#include "cli/signal_wait.h"
#include "cli/terminal.h"
#include "core/alarms/alarm_log.h"
#include "core/async/async.h"
#include "core/l10n/locale_storage.h"
#include "core/l10n/strings.h"
#include "core/log/printable_text.h"
#include "core/storage/history_setting.h"
#include "password_session.h"
#include "platform/history_file.h"
#include "platform/qt_ble_central.h"
#include "platform/settings_key_value_store.h"
#include "platform/system_clock.h"
#include "providers/alarm_monitor.h"
#include "providers/app_state.h"
#include "providers/history_recorder.h"
#include "session_platform.h"
#include "sim/virtual_clock.h"
#include "termination_signals.h"
#include "virtual_time_driver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr auto kDisconnectLimit = 3s;
// Writes without response count as done once the platform took them; this lets the last ones leave
// before the link is closed.
constexpr auto kLastWriteGrace = 200ms;

bool write(std::FILE *stream, const QByteArray &bytes)
{
    return writeStream(stream, bytes);
}

// Runs the command, then closes the link the command left open and ends the event loop.
class LiveRun : public QObject
{
public:
    // `recording`, when given, is ended before the link is closed.
    LiveRun(LiveContext &context, const LiveCommand &command, CommandLine line, HistoryRecorder *recording)
        : m_context(context), m_command(command), m_line(std::move(line)), m_recording(recording)
    {}

    QFuture<void> run();
    // A termination signal while the command cannot end cleanly by itself.
    QFuture<void> abort(int exitCode);

private:
    QFuture<void> closeLinkAndExit(int exitCode);

    LiveContext &m_context;
    const LiveCommand &m_command;
    CommandLine m_line;
    HistoryRecorder *m_recording;
    bool m_ending = false;
};

QFuture<void> LiveRun::run()
{
    int exitCode = kExitFailure;
    QString failure;
    try {
        exitCode = co_await m_command.run(m_line, m_context);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        exitCode = liveFailure(m_context, m_command.name, failure);
    // A prompt gives up on any termination signal; the status names the signal that came (SIGTERM: 143).
    if (exitCode == kExitInterrupted && TerminationSignals::arrived())
        exitCode = 128 + TerminationSignals::arrivedSignal();
    co_await closeLinkAndExit(exitCode);
}

QFuture<void> LiveRun::abort(int exitCode)
{
    co_await closeLinkAndExit(exitCode);
}

// A link left open would stay up in bluetoothd after the program is gone.
QFuture<void> LiveRun::closeLinkAndExit(int exitCode)
{
    if (m_ending)
        co_return;
    m_ending = true;
    if (m_recording)
        m_recording->endRecording();
    AppState &state = m_context.state;
    BleNotifier &notifier = state.bleNotifierProvider();
    if (!notifier.deviceId().isEmpty() || notifier.isLoading()) {
        co_await state.clock().delay(kLastWriteGrace);
        state.manualDisconnectProvider().set(true);
        auto *watcher = new QFutureWatcher<void>(this);
        const QFuture<bool> closed =
            waitForSignal(watcher, &QFutureWatcherBase::finished, state.clock(), kDisconnectLimit);
        watcher->setFuture(notifier.disconnect());
        co_await closed;
    }
    QCoreApplication::exit(exitCode);
}

// The history command only reads: a file that is not there is reported, never created, and one that is
// there is never written to.
HistoryAccess openHistoryForReading(const std::optional<QString> &path)
{
    const QString file = path.value_or(defaultHistoryFilePath());
    if (!QFileInfo::exists(absoluteHistoryPath(file)))
        return HistoryAccess{nullptr, S::current().historyMissing.arg(printableText(file))};
    return HistoryAccess{openHistoryStoreForReading(file), {}};
}

// The commands listed after the live ones that run apart from them.
QList<std::pair<QString, QString>> moreCommands()
{
    return {{QString::fromLatin1(kBridgeCommand), bridgeSummary()},
            {QString::fromLatin1(kPasswordCommand), passwordSummary()}};
}

int runLiveSession(const LiveCommand &command, const CommandLine &line, const ProgramOptions &options)
{
    TerminationSignals terminationSignals;
    bool outputClosed = false;
    const LiveOutput output{[&](const QByteArray &bytes) {
                                if (!write(stdout, bytes) && !std::exchange(outputClosed, true))
                                    terminationSignals.pipeClosed();
                            },
                            [](const QByteArray &bytes) { write(stderr, bytes); }};
    LinkDiagnostics diagnostics;
    CliLog log(options.verbose, diagnostics, output.err);
    const std::unique_ptr<Clock> clock = makeSessionClock(options);
    const std::unique_ptr<BleCentral> central = makeSessionCentral(options, *clock);
    if (const QString problem = sessionAdapterProblem(options, *central); !problem.isEmpty()) {
        output.err(QStringLiteral("%1 %2: %3\n")
                       .arg(QString::fromLatin1(kProgramName), command.name, problem)
                       .toUtf8());
        return kExitFailure;
    }
    SettingsKeyValueStore store;
    const HistoryRecording recording = command.recording(line);
    StartupSeeds seeds;
    seeds.keepHistory = recording == HistoryRecording::Asked ||
                        (recording == HistoryRecording::AsSetting && loadKeepHistory(store));
    AppState state(*central, *clock, seeds);
    state.setUncaughtErrorHandler([&log](const QString &error) { log.uncaught(error); });
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<HistoryRecorder> recorder;
    const QString program = QString::fromLatin1(kProgramName);
    if (seeds.keepHistory) {
        if (recording == HistoryRecording::Asked) {
            // The history's messages in the run's language; a bad --lang is the command's to report.
            CliContext languageSource;
            languageSource.savedLanguage = [&store] { return loadLocale(store); };
            applyLanguage(line, languageSource);
        }
        history = openHistoryStore(recordingPath(options));
        // Asked for, a recording that cannot start is a failure before any link is made.
        if (recording == HistoryRecording::Asked && !history->isEnabled()) {
            output.err(QStringLiteral("%1 %2: %3\n")
                           .arg(program, command.name, printableText(history->problem()))
                           .toUtf8());
            return kExitFailure;
        }
        recorder =
            std::make_unique<HistoryRecorder>(state, *history, &decodeHistorySample, recorderTiming(*clock));
        // Told where the user asked for the recording; a write or command that went out is not made to look
        // failed by a history that could not keep it.
        QObject::connect(recorder.get(), &HistoryRecorder::storeProblem, [&](const QString &problem) {
            if (recording != HistoryRecording::Asked)
                return;
            output.err(
                QStringLiteral("%1 %2: %3\n").arg(program, command.name, printableText(problem)).toUtf8());
        });
    }
    AlarmLog alarms;
    std::unique_ptr<AlarmMonitor> alarmMonitor;
    // A recording asked for keeps the alarms too, as the window's and the bridge's do.
    if (command.watchesAlarms || recording == HistoryRecording::Asked) {
        alarmMonitor = std::make_unique<AlarmMonitor>(state, alarms, AlarmSettings::load(store));
        alarmMonitor->setHistoryRecorder(recorder.get());
    }
    Interruption interruption;
    TtyTerminal terminal(&TerminationSignals::arrived);
    LiveContext context{state,       *central,     store,  terminal,
                        diagnostics, interruption, output, &environmentVariable};
    if (command.watchesAlarms)
        context.alarms = &alarms;
    context.adapter = sessionAdapter(options, *central);

    LiveRun run(context, command, line, recording == HistoryRecording::Asked ? recorder.get() : nullptr);
    QObject::connect(&terminationSignals, &TerminationSignals::received, &run, [&](int signalNumber) {
        // Asked before the request: a command that handles it lets go of it while handling it.
        const bool handled = interruption.isHandled();
        interruption.request();
        if (!handled)
            run.abort(128 + signalNumber);
    });
    std::optional<VirtualTimeDriver> driver;
    if (auto *virtualClock = dynamic_cast<VirtualClock *>(clock.get()))
        driver.emplace(*virtualClock);
    if (recorder)
        recorder->start();
    // Before the command runs, so that the events of an answer are out before the command counts it.
    if (alarmMonitor)
        alarmMonitor->start();
    state.start(command.background);
    run.run();
    const int exitCode = QCoreApplication::exec();
    alarmMonitor.reset();
    recorder.reset(); // the last batch
    if (recording != HistoryRecording::Asked)
        return exitCode;
    const RecordingOutcome outcome = recordingOutcome(exitCode, *history, recordingPath(options));
    if (!outcome.message.isEmpty())
        output.err(QStringLiteral("%1 %2: %3\n")
                       .arg(program, command.name, printableText(outcome.message))
                       .toUtf8());
    return outcome.exitCode;
}

} // namespace

int runProgram(const QStringList &arguments)
{
    const QList<CliCommand> offline = offlineCommands();
    const QList<LiveCommand> live = liveCommands();
    const LeadingOptions leading = splitLeadingOptions(arguments);
    const QStringList &rest = leading.rest;
    if (rest.isEmpty() && leading.options.isEmpty()) {
        write(stderr, programUsage(offline, live, moreCommands()).toUtf8() + '\n');
        return kExitUsage;
    }
    if (!rest.isEmpty() && (rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("-h"))) {
        write(stdout, programUsage(offline, live, moreCommands()).toUtf8() + '\n');
        return kExitSuccess;
    }

    const auto reportUsage = [](const QString &command, const QString &message) {
        const CliResult result = usageError(command, message);
        write(stderr, result.err);
        return result.exitCode;
    };
    const Parsed<CommandLine> leadingLine =
        parseCommandLine(leading.options, programValueOptions(), programFlagOptions());
    if (!leadingLine.ok())
        return reportUsage({}, leadingLine.error());
    Parsed<ProgramOptions> options = readProgramOptions(leadingLine.value());
    if (!options.ok())
        return reportUsage({}, options.error());
    if (rest.isEmpty())
        return reportUsage({}, QStringLiteral("missing COMMAND"));
    if (rest.first() == QLatin1String(kBridgeCommand))
        return runBridgeCommand(rest.mid(1), options.value());
    // Only the settings file: the program options before it change nothing.
    if (rest.first() == QLatin1String(kPasswordCommand))
        return runPasswordProgram(rest.mid(1));

    const auto command = std::find_if(live.cbegin(), live.cend(),
                                      [&rest](const LiveCommand &c) { return c.name == rest.first(); });
    if (command == live.cend()) {
        const bool readsHistory = rest.first() == historyCommand().name;
        for (const QString &option : leading.options) {
            const QString name = option.section(u'=', 0, 0);
            if (!option.startsWith(QLatin1String("--")))
                continue; // the value of the option before
            if (name == QLatin1String("--history-file")) {
                if (readsHistory)
                    continue;
                return reportUsage(rest.first(),
                                   QStringLiteral("--history-file is for history and the live commands"));
            }
            return reportUsage(rest.first(), QStringLiteral("%1 is for the live commands only").arg(name));
        }
        CliContext context;
        context.historyFile = options.value().historyFile;
        context.openHistory = &openHistoryForReading;
        context.writeOut = [](const QByteArray &bytes) { return write(stdout, bytes); };
        // Opened only by commands that print texts, so a damaged settings file bothers no other command.
        context.savedLanguage = [] {
            const SettingsKeyValueStore store;
            return loadLocale(store);
        };
        const CliResult result = runCli(rest, context, offline);
        write(stdout, result.out);
        write(stderr, result.err);
        return result.exitCode;
    }

    const Parsed<CommandLine> line =
        parseCommandLine(rest.mid(1), command->valueOptions + programValueOptions(),
                         command->flagOptions + programFlagOptions());
    if (!line.ok())
        return reportUsage(command->name, line.error());
    if (line.value().help) {
        write(stdout, command->usage.toUtf8() + "\n\n" + programOptionsUsage().toUtf8() + '\n');
        return kExitSuccess;
    }
    options = readProgramOptions(line.value(), options.value());
    if (!options.ok())
        return reportUsage(command->name, options.error());
    if (options.value().simulationTuned && !options.value().simulate)
        return reportUsage(command->name, QStringLiteral("the --sim-* options need --simulate"));
    return runLiveSession(*command, line.value(), options.value());
}
