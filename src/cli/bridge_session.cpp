/*
 * Runs the bridge command: it checks the arguments, settings, password and TLS files, then links
 * every board and publishes them through one broker link until the event loop ends.
 * runBridgeCommand makes every check that can end with a usage or file exit status before
 * runBridge opens anything. runBridge builds one BridgedBoard per device around a shared clock,
 * Bluetooth central, history store and MqttBridge, and wires broker and link events to stderr
 * messages. A termination signal and a broker that gives up both pass through the shared `ending`
 * flag, bridge.stop() and closeLinksAndExit. After exec() returns, monitors and recorders are
 * destroyed before the recording outcome decides the exit status.
 */
#include "bridge_session.h"

#include "cli/bridge_arguments.h"
#include "cli/cli_command.h"
#include "cli/cli_log.h"
#include "cli/live_context.h"
#include "cli/recording_outcome.h"
#include "core/alarms/alarm_log.h"
#include "core/alarms/alarm_settings.h"
#include "core/async/async.h"
#include "core/l10n/locale_storage.h"
#include "core/l10n/start_language.h"
#include "core/l10n/strings.h"
#include "core/log/printable_text.h"
#include "core/mqtt/broker_link.h"
#include "platform/history_file.h"
#include "platform/mosquitto_client.h"
#include "platform/settings_key_value_store.h"
#include "providers/alarm_monitor.h"
#include "providers/app_state.h"
#include "providers/history_recorder.h"
#include "providers/link_keeper.h"
#include "providers/mqtt_bridge.h"
#include "session_platform.h"
#include "sim/virtual_clock.h"
#include "termination_signals.h"
#include "virtual_time_driver.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QSysInfo>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The command's name in every stderr prefix and usage message.
const QString kBridge = QString::fromLatin1(kBridgeCommand);
// How long the links get to close at the end before the program goes anyway.
constexpr auto kLinkCloseLimit = 3s;

// Each message becomes one stderr line prefixed "ohmtrail-cli bridge: ".
void warn(const QString &text)
{
    writeStream(
        stderr,
        (QStringLiteral("%1 %2: ").arg(QString::fromLatin1(kProgramName), kBridge) + text + u'\n').toUtf8());
}

// usageError fills only `err` and returns kExitUsage, so this prints the message with the help
// hint and gives 2.
int usage(const QString &message)
{
    const CliResult result = usageError(kBridge, message);
    writeStream(stderr, result.err);
    return result.exitCode;
}

// A file refused for what it is or its size is bad input; one that cannot be read fails the run.
int fileFailure(const FileProblem &problem)
{
    warn(problem.message);
    return problem.refused ? kExitUsage : kExitFailure;
}

// The TLS files are read by libmosquitto and OpenSSL, which would wait on a FIFO or read a device without
// end: each is checked here first, and only a regular file of a sane size goes on to them.
FileProblem checkTlsFiles(const BridgeSettings &settings)
{
    // Each file is read in full and the bytes are dropped: the read only proves the file is a
    // regular file within kTlsFileLimit.
    for (const auto &[path, what] : {std::pair{settings.caFile, QStringLiteral("the CA file")},
                                     std::pair{settings.certFile, QStringLiteral("the client certificate")},
                                     std::pair{settings.keyFile, QStringLiteral("the client key")}}) {
        // An empty path means that file was not asked for, so it is not checked.
        if (path.isEmpty())
            continue;
        const BoundedFileRead file = readBoundedFile(path, kTlsFileLimit);
        // Only the first problem is returned, in the order CA file, client certificate, client
        // key.
        if (!file.ok())
            return {describeBoundedFileProblem(file, what, path, kTlsFileLimit), file.refused()};
    }
    return {};
}

// One board of the bridge: its own application state (link, polling, reconnection), alarms and keeper.
struct BridgedBoard
{
    // Declared first so it is destroyed last, since the monitor, keeper and recorder below are
    // built on *state.
    std::unique_ptr<AppState> state;
    std::unique_ptr<AlarmLog> alarms;
    std::unique_ptr<AlarmMonitor> alarmMonitor;
    std::unique_ptr<LinkKeeper> keeper;
    // Stays null unless --record was given.
    std::unique_ptr<HistoryRecorder> recorder;
};

// A --lang from the settings wins. Otherwise the saved locale is used, then the system's
// languages, as startLanguage() picks. runBridgeCommand has already rejected anything but en or
// zh.
QString language(const BridgeSettings &settings, KeyValueStore &store)
{
    if (!settings.language.isEmpty())
        return settings.language;
    return startLanguage(loadLocale(store), systemLanguages());
}

// Closes every link the bridge holds (a link left open would stay up in bluetoothd), then ends the loop
// with `exitCode`.
QFuture<void> closeLinksAndExit(std::vector<BridgedBoard> &boards, Clock &clock, int exitCode)
{
    QList<QFuture<void>> closing;
    for (BridgedBoard &board : boards) {
        BleNotifier &notifier = board.state->bleNotifierProvider();
        board.state->manualDisconnectProvider().set(true);
        // Only a board with a device id or a connection under way has a link to close; the others
        // add no future.
        if (!notifier.deviceId().isEmpty() || notifier.isLoading())
            closing.append(notifier.disconnect());
    }
    // There is one deadline for all boards, e.g. elapsed 10000 ms gives 13000 ms, so the whole
    // close waits about 3 s at most, not 3 s per board.
    const qint64 deadline = clock.elapsedMs() + qint64(std::chrono::milliseconds(kLinkCloseLimit).count());
    for (QFuture<void> &future : closing) {
        // Polls every 50 ms on the session clock instead of awaiting the future, which keeps the
        // wait bounded and lets it follow a virtual clock.
        while (!future.isFinished() && clock.elapsedMs() < deadline)
            co_await clock.delay(50ms);
    }
    // This code becomes the return value of QCoreApplication::exec() in runBridge.
    QCoreApplication::exit(exitCode);
}

int runBridge(const BridgeSettings &settings, const std::optional<QString> &password,
              const ProgramOptions &options)
{
    TerminationSignals terminationSignals;
    LinkDiagnostics diagnostics;
    // The log is installed as Qt's message handler for the whole run. BLE lines reach
    // `diagnostics`, and other output appears only with --verbose unless it is critical.
    CliLog log(options.verbose, diagnostics, [](const QByteArray &bytes) { writeStream(stderr, bytes); });
    const std::unique_ptr<Clock> clock = makeSessionClock(options);
    const std::unique_ptr<BleCentral> central = makeSessionCentral(options, *clock);
    // An adapter problem ends the run with exit 1 before any board or broker link exists.
    if (const QString problem = sessionAdapterProblem(options, *central); !problem.isEmpty()) {
        warn(problem);
        return kExitFailure;
    }
    // The adapter is announced only when one was asked for and found.
    if (const std::optional<BluetoothAdapter> adapter = sessionAdapter(options, *central);
        options.adapter && adapter)
        warn(QStringLiteral("using the adapter %1").arg(describeAdapter(*adapter)));
    SettingsKeyValueStore store;
    // The locale is set before the bridge and boards are built, so published texts come out in
    // that language.
    S::setLocale(language(settings, store));
    const AlarmSettings alarmSettings = AlarmSettings::load(store);

    MosquittoClient client;
    // The MQTT client id is derived from the bridge id, e.g. bridge id "garage" gives
    // "ohmtrail-bridge-garage".
    BrokerLink broker(client, *clock,
                      bridgeConnectOptions(settings, password,
                                           QStringLiteral("ohmtrail-bridge-%1").arg(settings.bridgeId)));
    MqttBridge bridge(
        broker, *clock,
        {bridgeTopics(settings), settings.allowCommands, QCoreApplication::applicationVersion()});

    // Set once by whichever comes first, gaveUp or a termination signal. The later one then does
    // nothing, and the link messages fall silent while the links close.
    bool ending = false;
    // Declared before the boards: their recorders commit into it as they go.
    std::unique_ptr<HistoryStore> history;
    if (settings.record) {
        history = openHistoryStore(recordingPath(options));
        // A history store that cannot be opened ends the run with 1 before any board is built.
        if (!history->isEnabled()) {
            warn(printableText(history->problem()));
            return kExitFailure;
        }
    }
    // All recorders share one store, so a store problem is reported once for the whole run, not
    // once per board.
    bool historyProblemTold = false;
    std::vector<BridgedBoard> boards;
    boards.reserve(std::size_t(settings.devices.size()));
    for (const QString &id : settings.devices) {
        StartupSeeds seeds;
        seeds.boundDevice = BoundDevice{id, id};
        seeds.keepHistory = settings.record;
        BridgedBoard board;
        // Each board gets its own AppState, but all of them share the one central and clock.
        board.state = std::make_unique<AppState>(*central, *clock, seeds);
        // CliLog::uncaught prints only with --verbose, so uncaught errors are otherwise dropped.
        board.state->setUncaughtErrorHandler([&log](const QString &error) { log.uncaught(error); });
        board.alarms = std::make_unique<AlarmLog>();
        board.alarmMonitor = std::make_unique<AlarmMonitor>(*board.state, *board.alarms, alarmSettings);
        board.keeper = std::make_unique<LinkKeeper>(*board.state);
        if (history) {
            // One board's recorder keeps the tiers of the whole file; the others do so only once a day.
            HistoryRecorder::Timing timing = recorderTiming(*clock);
            // Only the first board keeps the default pause; with three devices, the second and
            // third thin once every 24 h.
            if (!boards.empty())
                timing.thinRoundPause = std::chrono::hours(24);
            board.recorder =
                std::make_unique<HistoryRecorder>(*board.state, *history, &decodeHistorySample, timing);
            board.alarmMonitor->setHistoryRecorder(board.recorder.get());
            QObject::connect(board.recorder.get(), &HistoryRecorder::storeProblem,
                             [&](const QString &problem) {
                                 if (!std::exchange(historyProblemTold, true))
                                     warn(printableText(problem));
                             });
        }
        // The listener is owned by the keeper. Coming up prints "linked", and dropping after being
        // up prints "lost". A first state change that is not a link prints nothing.
        board.state->isConnectedProvider().listen(board.keeper.get(), [id, &ending](bool was, bool up) {
            if (ending)
                return; // the links are being closed on purpose
            if (up)
                warn(QStringLiteral("%1 linked").arg(printableText(id)));
            else if (was)
                warn(QStringLiteral("the link to %1 was lost; reconnecting").arg(printableText(id)));
        });
        // The alarm log is handed over by pointer; the unique_ptr keeps it at the same address
        // after the move below.
        bridge.addPack(*board.state, board.alarms.get());
        boards.push_back(std::move(board));
    }

    const QString brokerText = settings.broker.text();
    // The first sessionStarted says "connected to", and every later one says "connected again to".
    bool everConnected = false;
    QObject::connect(&broker, &BrokerLink::outageBegan, [&](const QString &why, bool refused) {
        // `refused` marks a broker that rejected the login, which is retried every 60 s per the
        // message; other outages back off from 1 s.
        if (refused)
            warn(QStringLiteral(
                     "%1: check --mqtt-user and the password (%2 or --mqtt-password-file) against the "
                     "broker's users; the boards stay linked, trying the broker again every 60 s")
                     .arg(why, QString::fromLatin1(kMqttPasswordVariable)));
        else
            warn(QStringLiteral(
                     "%1; the boards stay linked, trying the broker again in 1 s, then twice as long "
                     "each time up to 60 s")
                     .arg(why));
    });
    // Settings that no attempt can cure end the run, as settings refused at the start do.
    QObject::connect(&broker, &BrokerLink::gaveUp, [&](const QString &why) {
        warn(QStringLiteral("%1; these settings can never work: correct them and start the bridge again")
                 .arg(why));
        // If a signal already began the ending, the message is still printed but nothing else
        // happens. Otherwise the run ends with exit 2.
        if (std::exchange(ending, true))
            return;
        bridge.stop();
        closeLinksAndExit(boards, *clock, kExitUsage);
    });
    QObject::connect(&broker, &BrokerLink::sessionStarted, [&] {
        // For example "connected to <broker>, publishing 2 board(s) as bridge garage".
        warn(QStringLiteral("%1 %2, publishing %3 board(s) as bridge %4")
                 .arg(std::exchange(everConnected, true) ? QStringLiteral("connected again to")
                                                         : QStringLiteral("connected to"),
                      brokerText)
                 .arg(boards.size())
                 .arg(settings.bridgeId));
    });
    QObject::connect(&bridge, &MqttBridge::notice, [](const QString &text) { warn(text); });

    // Only the first signal acts: it stops the bridge and closes the links, then exits 0. Later
    // signals are ignored.
    QObject::connect(&terminationSignals, &TerminationSignals::received, [&](int) {
        if (std::exchange(ending, true))
            return;
        bridge.stop();
        closeLinksAndExit(boards, *clock, kExitSuccess);
    });

    // The driver exists only when the session clock is a VirtualClock, i.e. in simulation, and
    // lives until runBridge returns.
    std::optional<VirtualTimeDriver> driver;
    if (auto *virtualClock = dynamic_cast<VirtualClock *>(clock.get()))
        driver.emplace(*virtualClock);
    // Each board's recorder and alarm monitor start before its state does, and its keeper starts
    // last.
    for (BridgedBoard &board : boards) {
        if (board.recorder)
            board.recorder->start();
        board.alarmMonitor->start();
        board.state->currentPageProvider().set(Page::Overview);
        board.state->start(BackgroundWork{});
        board.keeper->start();
    }
    // The bridge is started only after every pack has been added.
    bridge.start();
    // Returns the code that closeLinksAndExit passed to QCoreApplication::exit().
    const int exitCode = QCoreApplication::exec();
    // Monitors and recorders go first, so the recorders write their last batch before the outcome
    // reads the store.
    for (BridgedBoard &board : boards) {
        board.alarmMonitor.reset();
        board.recorder.reset(); // the last batch
    }
    // Without --record, the loop's code is the exit status unchanged.
    if (!history)
        return exitCode;
    const RecordingOutcome outcome = recordingOutcome(exitCode, *history, recordingPath(options));
    if (!outcome.message.isEmpty())
        warn(printableText(outcome.message));
    return outcome.exitCode;
}

} // namespace

int runBridgeCommand(const QStringList &arguments, const ProgramOptions &programOptions)
{
    // Checked on the raw arguments, before parsing, so the password is refused whatever else is on
    // the line.
    if (asksForPasswordOnCommandLine(arguments))
        return usage(QStringLiteral("the broker password is not taken on the command line, where other users "
                                    "can read it; set %1 or use --mqtt-password-file FILE")
                         .arg(QString::fromLatin1(kMqttPasswordVariable)));
    // Bridge and program options are parsed together, so --simulate and the other program options
    // can also follow the command.
    const Parsed<CommandLine> line = parseCommandLine(arguments, bridgeValueOptions() + programValueOptions(),
                                                      bridgeFlagOptions() + programFlagOptions());
    if (!line.ok())
        return usage(line.error());
    if (line.value().help) {
        writeStream(stdout, bridgeUsage().toUtf8() + "\n\n" + programOptionsUsage().toUtf8() + '\n');
        return kExitSuccess;
    }
    // Merges the program options given before "bridge" with the ones parsed here.
    const Parsed<ProgramOptions> options = readProgramOptions(line.value(), programOptions);
    if (!options.ok())
        return usage(options.error());
    if (options.value().simulationTuned && !options.value().simulate)
        return usage(QStringLiteral("the --sim-* options need --simulate"));
    FileProblem fileProblem;
    const Parsed<BridgeSettings> settings =
        readBridgeArguments(line.value(), &readBoundedFile, QSysInfo::machineHostName(), &fileProblem);
    // Checked before settings.ok(), because a file problem also comes back as a parse error. It
    // exits 1 or 2 according to `refused`.
    if (!fileProblem.isEmpty())
        return fileFailure(fileProblem);
    if (!settings.ok())
        return usage(settings.error());
    const BridgeSettings &bridgeSettings = settings.value();
    ProgramOptions sessionOptions = options.value();
    // history-file and adapter from the settings, whether from the config file or this line,
    // replace the program options' values.
    if (!bridgeSettings.historyFile.isEmpty())
        sessionOptions.historyFile = bridgeSettings.historyFile;
    if (!bridgeSettings.adapter.isEmpty())
        sessionOptions.adapter = bridgeSettings.adapter;
    // Checked after the merge, so a history file named only in the config file still requires
    // --record.
    if (sessionOptions.historyFile && !bridgeSettings.record)
        return usage(QStringLiteral("--history-file goes with --record"));
    if (!settings.value().language.isEmpty() && settings.value().language != QLatin1String("en") &&
        settings.value().language != QLatin1String("zh"))
        return usage(QStringLiteral("unknown language '%1': expected en or zh")
                         .arg(printableText(settings.value().language)));
    FileProblem passwordProblem;
    // An empty outer optional means the password file failed. An empty inner one means no password
    // at all.
    const std::optional<std::optional<QString>> password =
        readBrokerPassword(bridgeSettings, environmentVariable(QString::fromLatin1(kMqttPasswordVariable)),
                           &passwordProblem.message, &passwordProblem.refused);
    if (!password)
        return fileFailure(passwordProblem);
    // The TLS files are checked last, so every refusal happens before any link or broker
    // connection.
    if (const FileProblem tlsProblem = checkTlsFiles(bridgeSettings); !tlsProblem.isEmpty())
        return fileFailure(tlsProblem);
    return runBridge(bridgeSettings, *password, sessionOptions);
}
