// Fault-injection soak: the whole application state over the simulated BMS on virtual time, for a day.
//
// The app is wired as the home shell wires it (auto-connect, auto-reconnect, polling, live data,
// parameters, signal strength) and used as a user would: page switches, visits to the settings page
// with a parameter read and an edit written back, MOS commands with their read-back, the scan sheet, and
// disconnecting and connecting by hand. Faults come at random, seeded moments: the board drops the link,
// connects time out, notifications are refused, answers come late, get lost, arrive in two pieces or as
// garbage, and the adapter goes off and on.
//
// Checked all along (any failure is printed with the newest log lines, and the exit status is 1):
// - the connection flag agrees with the simulated link (see checkFlag for the exact rule);
// - after every device drop the link comes back by itself within the reconnection's 2, 4 and 8 s
//   waits plus three connect timeouts, or at the next adapter-on, unless the scan sheet was opened;
// - every whole status answer that arrives is decoded exactly once, every parameter answer stored once;
// - a parameter write changes exactly the registers that were edited (or nothing when it is lost);
// - a MOS command that reaches the board switches it;
// - two recorders keep two boards in one history file, each through its own connection, while a third
//   connection holds the file's write lock now and then for up to 15 minutes, as another program
//   would: neither recorder turns off, and every status answer taken while linked is in the file at
//   the end, nothing lost;
// - no automatic connect starts while the scan flag is set;
// - resident memory at the last hour is within 5 % of that at hour 1.
//
//   soak_app_state [--hours H] [--seed S]      (default: 24 hours, seed 1)
#include "core/ble/ble_config.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/models/parameter_changes.h"
#include "core/parser/bms_parser.h"
#include "platform/history_file.h"
#include "platform/sqlite_history_store.h"
#include "providers/app_state.h"
#include "providers/history_recorder.h"
#include "providers/parameter_reader.h"
#include "providers/parameter_writer.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"
#include "soak_support.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

using namespace std::chrono_literals;

namespace {

const QString kBoardId = QStringLiteral("C0:FF:EE:00:00:01");
const QString kBoardName = QStringLiteral("BMS-V16");
// The second recorded board, without faults.
const QString kOtherBoardId = QStringLiteral("C0:FF:EE:00:00:02");

// AddressSanitizer keeps freed memory in quarantine and never returns it: resident size says nothing.
// GCC says it runs through __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryChecked = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryChecked = false;
#else
constexpr bool kMemoryChecked = true;
#endif
#else
constexpr bool kMemoryChecked = true;
#endif

constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;
// Polling asks once a second; outages, late and missing answers and visits to the settings page take
// their share of every hour, but never most of it.
constexpr qint64 kFewestStatusAnswersPerHour = 1000;
// Checks run between steps of this length; shorter while a fault waits for a precise moment.
constexpr auto kStep = 100ms;
constexpr auto kFineStep = 10ms;

// The longest a device drop may leave the link down while the adapter stays on: the reconnection waits
// 2, 4 and 8 s and each of its attempts may run into the connect timeout; then one successful connect
// (link, MTU, discovery, notifications with their one retry) and the step granularity.
constexpr qint64 kReconnectBound = (2 + 4 + 8) * kSecond +
                                   3 * qint64(std::chrono::milliseconds(BleConfig::connectTimeout).count()) +
                                   3 * kSecond;
// After the adapter comes back: 1 s, a connect that may time out, 2 s, a second connect, slack.
constexpr qint64 kAdapterOnBound = 1 * kSecond + 10 * kSecond + 2 * kSecond + 10 * kSecond + 3 * kSecond;
// A connect the user asks for (home shell or scan sheet), without connect faults.
constexpr qint64 kUserConnectBound = 5 * kSecond;
// The link holder is never loading longer than this. One connect ends within its timeout, but
// connects queue behind each other: a drop while a reconnection sets up the new link reaches the
// reconnect listener through the previous link's subscription and starts a second reconnection loop.
constexpr qint64 kOperationBound =
    5 * qint64(std::chrono::milliseconds(BleConfig::connectTimeout).count()) + 10 * kSecond;

// A whole read answer with this much register data: the header, the data, and usually the CRC. The
// extraction does not look at the CRC, so frames with fewer or more trailing bytes count as well.
bool isReadAnswer(const QByteArray &frame, int dataBytes)
{
    return frame.size() >= 3 + dataBytes && quint8(frame[1]) == 0x03 && quint8(frame[2]) == dataBytes;
}

bool isParameterWrite(const QByteArray &frame)
{
    return frame.size() > 6 && quint8(frame[1]) == 0x10 && quint8(frame[2]) == 0x11 &&
           quint8(frame[3]) == 0x00;
}

class Soak
{
public:
    explicit Soak(std::uint32_t seed)
        : m_log({QStringLiteral("[BLE] reconnect success"),
                 QStringLiteral("[BLE] reconnect failed after 3 attempts"),
                 QStringLiteral("[BLE] unexpected disconnect"),
                 QStringLiteral("[BLE] adapter on, auto-connect"), QStringLiteral("[BLE] connect success"),
                 QStringLiteral("[BLE] reconnect aborted"),
                 QStringLiteral("[BLE] enabling notifications retry failed"),
                 QStringLiteral("[Settings] read attempt")}),
          m_rng(seed), m_central(m_clock, SimulationOptions{.seed = seed}),
          m_app(std::make_unique<AppState>(
              m_central, m_clock, StartupSeeds{BoundDevice{kBoardName, kBoardId}, QStringLiteral("en")})),
          m_state(*m_app),
          m_otherCentral(m_clock, SimulationOptions{.deviceId = kOtherBoardId, .seed = seed + 1}),
          m_otherApp(std::make_unique<AppState>(
              m_otherCentral, m_clock,
              StartupSeeds{BoundDevice{kBoardName, kOtherBoardId}, QStringLiteral("en")}))
    {}
    ~Soak()
    {
        m_log.onLine({});
        // The application goes first; then the clock runs on so that every wait still pending (the
        // signal-strength loop's, the board's) ends and its coroutine is let go while the clock exists.
        m_recorders.clear();
        m_app.reset();
        m_otherApp.reset();
        m_clock.advance(60s);
        m_stores.clear();
        QSqlDatabase::removeDatabase(m_lockConnection);
    }

    bool run(double hours);

private:
    using Action = std::function<void()>;

    // --- time and randomness ---
    qint64 now() const { return m_clock.elapsedMs(); }
    qint64 uniform(qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    qint64 exponential(qint64 meanMs)
    {
        return qint64(std::exponential_distribution<double>(1.0 / double(meanMs))(m_rng)) + 1;
    }
    void at(qint64 delayMs, Action action) { m_script.emplace(now() + delayMs, std::move(action)); }
    // Part of the running link episode, which ends only after its last step.
    void episodeAt(qint64 delayMs, Action action)
    {
        ++m_episodeSteps;
        at(delayMs, [this, action = std::move(action)] {
            --m_episodeSteps;
            action();
        });
    }
    // Runs `action` as soon as `condition` holds, looking every `pollMs`; gives up after a minute.
    void when(std::function<bool()> condition, Action action, qint64 pollMs = 100, qint64 giveUpAt = -1)
    {
        if (giveUpAt < 0)
            giveUpAt = now() + 60 * kSecond;
        if (condition()) {
            action();
            return;
        }
        if (now() >= giveUpAt)
            return;
        episodeAt(pollMs,
                  [this, condition = std::move(condition), action = std::move(action), pollMs,
                   giveUpAt]() mutable { when(std::move(condition), std::move(action), pollMs, giveUpAt); });
    }
    void runDueActions();

    // --- the application as the home shell and the screens use it ---
    void wire();
    BleNotifier &link() { return m_state.bleNotifierProvider(); }
    bool linkUp() const { return m_central.isConnected(kBoardId); }
    bool flag() { return m_state.isConnectedProvider().value(); }
    bool settledUp() { return flag() && linkUp() && !link().isLoading(); }
    void openSheet();
    void closeSheet(bool connectFirst);
    void userConnect(const QString &why);

    // --- faults and user actions ---
    void nextLinkEpisode();
    void startLinkEpisode();
    void nextDataFault();
    void injectDataFault();
    void nextUserAction();
    void visitSettings();
    void waitForRead();
    void editAndWrite();
    void sendMosCommand();
    void nextLockShare();
    QByteArray garbage();
    void count(const char *kind) { ++m_faults[QString::fromLatin1(kind)]; }

    // --- invariants ---
    void expectLinkBy(qint64 deadline, const QString &why);
    void exemptOutage(const QString &why);
    void check();
    void checkFlag();
    void checkOutage();
    void checkCounts();
    void checkHistory(bool final);
    void checkAnswerRate(qint64 hourEnd);
    void fail(const QString &what);
    void report(double hours, qint64 realMs);

    LogTally m_log;
    std::mt19937 m_rng;
    VirtualClock m_clock;
    SimulatedBleCentral m_central;
    std::unique_ptr<AppState> m_app;
    AppState &m_state;
    std::multimap<qint64, Action> m_script; // equal times run in the order they were added
    QStringList m_failures;
    bool m_fineSteps = false;

    // Link episodes: one at a time, each ends when the link is settled up again.
    bool m_episodeActive = false;
    int m_episodeSteps = 0;
    qint64 m_lastEpisodeStart = 0;
    std::optional<qint64> m_expectUpBy;
    qint64 m_outageStart = 0;
    QString m_outageReason;
    bool m_sheetOpen = false;
    qint64 m_loadingSince = -1;
    qint64 m_downUnwatchedSince = -1;

    // Data fault windows.
    bool m_answersLate = false;
    bool m_answersMissing = false;

    // What arrived and what was taken.
    qint64 m_statusArrived = 0;
    // Status answers per virtual hour: the fewest in any hour, and in the hour just ended.
    qint64 m_statusAtHourMark = 0;
    qint64 m_fewestStatusInAnHour = -1;
    qint64 m_statusDecoded = 0;
    qint64 m_parametersArrived = 0;
    qint64 m_parametersStored = 0;
    qint64 m_otherNotifications = 0;
    qint64 m_writesReceived = 0;
    QList<QByteArray> m_mosReceived;

    // Parameters and commands.
    std::optional<QFuture<void>> m_read;
    bool m_onSettings = false;
    struct PendingWrite
    {
        QList<std::uint16_t> before;
        QList<std::uint16_t> values;
        QList<int> edited;
        qint64 receivedAtSend;
    };
    std::optional<PendingWrite> m_write;
    bool m_mosPending = false;

    // Figures.
    QMap<QString, int> m_faults;
    QMap<QString, int> m_figures;
    QMap<QString, int> m_uncaught;
    qint64 m_longestOutage = 0;
    qint64 m_outageTotal = 0;
    int m_outagesRecovered = 0;
    qint64 m_residentHour1 = -1;
    qint64 m_residentLast = -1;

    // The second board and the history of both.
    SimulatedBleCentral m_otherCentral;
    std::unique_ptr<AppState> m_otherApp;
    // In memory where the system has a tmpfs: the soak measures the program, not the disk's syncs.
    QTemporaryDir m_historyDir{QDir(QStringLiteral("/dev/shm")).exists()
                                   ? QStringLiteral("/dev/shm/soak_app_state-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/soak_app_state-XXXXXX")};
    QString m_historyFile = m_historyDir.filePath(QStringLiteral("history.sqlite"));
    std::vector<std::unique_ptr<SqliteHistoryStore>> m_stores;
    std::vector<std::unique_ptr<HistoryRecorder>> m_recorders;
    QString m_lockConnection = QStringLiteral("soak-lock");
    QObject m_readingScope;
    // Status answers taken while linked, by board, one a millisecond: what the file must hold.
    QMap<QString, qint64> m_readingsTaken;
    QMap<QString, qint64> m_lastReadingMs;
    qint64 m_lockShares = 0;
    qint64 m_longestLockMs = 0;
};

// --- wiring ---

void Soak::wire()
{
    // The cells the pages observe, then the background work as the window starts it.
    m_state.setUncaughtErrorHandler([this](const QString &error) { ++m_uncaught[error]; });
    m_state.bleAdapterOnProvider();
    m_state.bmsProvider();
    m_state.settingsProvider();

    QObject::connect(&m_state.bleManagerProvider(), &BleManager::dataStream, [this](const QByteArray &frame) {
        if (isReadAnswer(frame, 184)) {
            ++m_statusArrived;
            if (frame.size() != 189)
                ++m_figures[QStringLiteral("status answers without their exact CRC length")];
        } else if (isReadAnswer(frame, 154)) {
            ++m_parametersArrived;
        } else {
            ++m_otherNotifications;
        }
    });
    QObject::connect(&m_state.bmsProvider(), &BmsNotifier::stateChanged, [this] { ++m_statusDecoded; });
    QObject::connect(&m_state.settingsProvider(), &SettingsNotifier::stateChanged, [this] {
        if (m_state.settingsProvider().state().kind == ParameterState::Kind::Data)
            ++m_parametersStored;
    });
    QObject::connect(&m_central.bms(), &VirtualBms::requestReceived, [this](const QByteArray &frame) {
        if (isParameterWrite(frame))
            ++m_writesReceived;
        else if (quint8(frame[1]) == 0x10)
            m_mosReceived.append(frame);
    });

    // The automatic connection must keep out of the scan sheet's way.
    m_log.onLine([this](const QString &line) {
        // Only an established link's loss starts a reconnection; a link still being set up is the
        // running connect's business, and one reconnection at a time is enough.
        if (line.startsWith(QStringLiteral("[BLE] unexpected disconnect")) && link().isLoading())
            fail(QStringLiteral("a drop during a connect started a second reconnection"));
        const bool automatic = line.startsWith(QStringLiteral("[BLE] reconnect attempt")) ||
                               line.startsWith(QStringLiteral("[BLE] adapter on, auto-connect"));
        if (automatic && m_state.userScanActiveProvider().value())
            fail(QStringLiteral("automatic connect started while the scan flag is set: ") + line);
    });
    m_state.start();

    // Each recorder commits through its own connection and never blocks for a lock in real time: the
    // retries on the virtual clock do the waiting.
    HistoryRecorder::Timing timing;
    timing.lockWait = 0ms;
    timing.lastLockWait = 0ms;
    for (AppState *state : {&m_state, m_otherApp.get()}) {
        m_stores.push_back(std::make_unique<SqliteHistoryStore>(m_historyFile));
        m_recorders.push_back(
            std::make_unique<HistoryRecorder>(*state, *m_stores.back(), &decodeHistorySample, timing));
        QObject::connect(m_recorders.back().get(), &HistoryRecorder::storeProblem,
                         [this](const QString &problem) { fail(QStringLiteral("history: ") + problem); });
        state->dataStreamProvider().listen(
            &m_readingScope, [this, state](const auto &, const AsyncValue<QByteArray> &event) {
                if (!event.hasValue() || !state->isConnectedProvider().value())
                    return;
                const std::optional<QByteArray> data = BmsParser::extractRegisterData(event.data);
                // The history keeps one reading of a board per millisecond; a late answer may arrive in
                // the same millisecond as the next one.
                const QString board = state->bleNotifierProvider().deviceId();
                const qint64 nowMs = m_clock.now().toMSecsSinceEpoch();
                if (data && data->size() == kStatusBlockBytes &&
                    std::exchange(m_lastReadingMs[board], nowMs) != nowMs)
                    ++m_readingsTaken[board];
            });
        m_recorders.back()->start();
    }
    m_otherApp->start();
    QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_lockConnection);
    lock.setDatabaseName(m_historyFile);
    if (!lock.open())
        fail(QStringLiteral("the lock's connection to the history does not open"));
}

// Another program takes the history file's write lock for a while, now and then.
void Soak::nextLockShare()
{
    at(exponential(20 * 60 * kSecond), [this] {
        QSqlQuery q(QSqlDatabase::database(m_lockConnection));
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            nextLockShare(); // a recorder is committing: another time
            return;
        }
        const qint64 holdMs = uniform(kSecond, 15 * 60 * kSecond);
        ++m_lockShares;
        m_longestLockMs = std::max(m_longestLockMs, holdMs);
        at(holdMs, [this] {
            QSqlQuery q(QSqlDatabase::database(m_lockConnection));
            if (!q.exec(QStringLiteral("COMMIT")))
                fail(QStringLiteral("the lock's transaction does not end"));
            nextLockShare();
        });
    });
}

// The file holds, for each board, every reading taken so far that is not waiting in its store; at the
// end, after the recorders' last commits, every reading taken.
// A board that falls silent while the faults come and go is a failure, even when every answer that does
// arrive is right: polling must carry on through all of them.
void Soak::checkAnswerRate(qint64 hourEnd)
{
    const qint64 inHour = m_statusArrived - std::exchange(m_statusAtHourMark, m_statusArrived);
    if (m_fewestStatusInAnHour < 0 || inHour < m_fewestStatusInAnHour)
        m_fewestStatusInAnHour = inHour;
    if (inHour < kFewestStatusAnswersPerHour)
        fail(QStringLiteral(
                 "only %1 status answers from the main board in virtual hour %2 (at least %3 expected)")
                 .arg(inHour)
                 .arg(hourEnd / kHour)
                 .arg(kFewestStatusAnswersPerHour));
}

void Soak::checkHistory(bool final)
{
    QSqlQuery q(QSqlDatabase::database(m_lockConnection));
    QMap<QString, qint64> inFile;
    if (!q.exec(QStringLiteral("SELECT ident, count FROM boards"))) {
        fail(QStringLiteral("the history cannot be read"));
        return;
    }
    while (q.next())
        inFile[q.value(0).toString()] = q.value(1).toLongLong();
    q.finish();
    qint64 pending = 0;
    for (const auto &store : m_stores) {
        if (!store->isEnabled())
            fail(QStringLiteral("a recorder's history turned off: ") + store->problem());
        if (store->tally().lost > 0)
            fail(QStringLiteral("a recorder lost %1 readings").arg(store->tally().lost));
        pending += final ? 0 : store->tally().pending;
    }
    qint64 taken = 0;
    qint64 kept = 0;
    for (auto it = m_readingsTaken.cbegin(); it != m_readingsTaken.cend(); ++it) {
        taken += it.value();
        kept += inFile.value(it.key());
    }
    // Pending readings may hold a second one of the same millisecond, which the commit drops.
    if (kept > taken || kept + pending < taken || (final && (kept != taken || inFile.size() != 2)))
        fail(QStringLiteral("%1 readings taken, %2 in the history file and %3 waiting")
                 .arg(taken)
                 .arg(kept)
                 .arg(pending));
}

// The scan sheet opening: scan flag set, manual flag cleared, an open link dropped, a scan started.
void Soak::openSheet()
{
    m_sheetOpen = true;
    ++m_figures[QStringLiteral("scan sheet openings")];
    m_state.userScanActiveProvider().set(true);
    m_state.manualDisconnectProvider().set(false);
    if (flag())
        m_state.reportUnawaited(link().disconnect());
    link().startScan(); // fails while the adapter is off; the sheet only shows a message then
    exemptOutage(QStringLiteral("scan sheet opened"));
}

// The sheet closing, after the user connected from it (stop the scan, connect the tile's device) or not.
void Soak::closeSheet(bool connectFirst)
{
    if (!connectFirst) {
        m_sheetOpen = false;
        m_state.userScanActiveProvider().set(false);
        // Nothing reconnects after the sheet: the user connects from the home shell a while later.
        episodeAt(uniform(5, 60) * kSecond,
                  [this] { userConnect(QStringLiteral("home shell connect after the sheet")); });
        return;
    }
    link().stopScan();
    BleDevice device{kBoardId, kBoardName, 0};
    const auto results = m_state.scanResultsProvider().value().valueOrNone().value_or(QList<BleDevice>());
    for (const BleDevice &seen : results) {
        if (seen.id == kBoardId)
            device = seen;
    }
    ++m_figures[QStringLiteral("user connects")];
    const QFuture<bool> connecting = link().connect(device);
    expectLinkBy(now() + kUserConnectBound + kOperationBound, QStringLiteral("connect from the scan sheet"));
    // The sheet closes once the connect has finished, whatever its result.
    when([connecting] { return connecting.isFinished(); },
         [this, connecting] {
             m_sheetOpen = false;
             m_state.userScanActiveProvider().set(false);
             if (!connecting.result()) {
                 exemptOutage(QStringLiteral("connect from the sheet failed"));
                 episodeAt(uniform(5, 30) * kSecond,
                           [this] { userConnect(QStringLiteral("home shell connect")); });
             }
         },
         100, now() + 10 * 60 * kSecond);
}

// The home shell's connect button: manual flag cleared, then a connect to the bound board.
void Soak::userConnect(const QString &why)
{
    if (settledUp())
        return;
    ++m_figures[QStringLiteral("user connects")];
    m_state.manualDisconnectProvider().set(false);
    link().connectById(kBoardId, kBoardName);
    expectLinkBy(now() + kUserConnectBound + kOperationBound, why);
}

// --- link episodes ---

void Soak::nextLinkEpisode()
{
    at(exponential(80 * kSecond), [this] { startLinkEpisode(); });
}

void Soak::startLinkEpisode()
{
    if (m_episodeActive || !settledUp() || m_sheetOpen || m_central.adapterState() != AdapterState::On) {
        at(5 * kSecond, [this] { startLinkEpisode(); });
        return;
    }
    m_episodeActive = true;
    m_lastEpisodeStart = now();
    const int kind = std::discrete_distribution<int>({30, 14, 10, 10, 12, 12, 6, 6})(m_rng);
    switch (kind) {
    case 0: // the board goes out of range
        count("device drop");
        m_central.dropLink();
        expectLinkBy(now() + kReconnectBound, QStringLiteral("device drop"));
        break;
    case 1: { // dropped, and the board does not answer connects for a while
        count("device drop with connect timeouts");
        m_central.setConnectFault(SimulatedBleCentral::ConnectFault::NeverUp);
        // At most two of the three reconnection attempts can run into it (the third starts after 34 s).
        episodeAt(uniform(3, 30) * kSecond,
                  [this] { m_central.setConnectFault(SimulatedBleCentral::ConnectFault::None); });
        m_central.dropLink();
        expectLinkBy(now() + kReconnectBound, QStringLiteral("device drop with connect timeouts"));
        break;
    }
    case 2: { // dropped, and the reconnect finds the notification descriptor refusing once or twice
        count("device drop with refused notifications");
        m_central.refuseNotifications(int(uniform(1, 2)));
        m_central.dropLink();
        expectLinkBy(now() + kReconnectBound, QStringLiteral("device drop with refused notifications"));
        break;
    }
    case 3: { // dropped again while the reconnection is setting up the new link
        count("device drop during a reconnect");
        if (chance(0.5))
            m_central.refuseNotifications(1);
        m_central.dropLink();
        expectLinkBy(now() + kReconnectBound, QStringLiteral("device drop during a reconnect"));
        // The new link is up while the holder still connects: MTU, discovery, notifications (and their
        // retry a second later when refused). The second drop lands somewhere in there.
        m_fineSteps = true;
        when([this] { return linkUp() && link().isLoading(); },
             [this] {
                 episodeAt(uniform(0, 1200), [this] {
                     m_fineSteps = false;
                     if (linkUp() && link().isLoading()) {
                         ++m_figures[QStringLiteral("drops that hit a connect")];
                         m_central.dropLink();
                     }
                 });
             },
             10);
        break;
    }
    case 4: { // adapter off for a while
        count("adapter off and on");
        m_central.setAdapterPowered(false);
        exemptOutage(QStringLiteral("adapter off"));
        episodeAt(uniform(500, 60 * kSecond), [this] {
            m_central.setAdapterPowered(true);
            expectLinkBy(now() + kAdapterOnBound, QStringLiteral("adapter on again"));
        });
        break;
    }
    case 5: { // dropped, and the user opens the scan sheet during the reconnection
        count("device drop, scan sheet during the reconnect");
        m_central.dropLink();
        expectLinkBy(now() + kReconnectBound, QStringLiteral("device drop"));
        episodeAt(uniform(300, 12 * kSecond), [this] {
            openSheet();
            const bool connectFirst = chance(0.6);
            episodeAt(uniform(3, 25) * kSecond, [this, connectFirst] { closeSheet(connectFirst); });
        });
        break;
    }
    case 6: { // the user opens the scan sheet while linked and connects from it
        ++m_figures[QStringLiteral("scan sheet while linked")];
        openSheet();
        const bool connectFirst = chance(0.8);
        episodeAt(uniform(3, 25) * kSecond, [this, connectFirst] { closeSheet(connectFirst); });
        break;
    }
    case 7: { // the user disconnects from the home shell, and connects again later
        ++m_figures[QStringLiteral("user disconnects")];
        m_state.manualDisconnectProvider().set(true);
        m_state.reportUnawaited(link().disconnect());
        // A drop now must not bring anything back either: the manual flag holds the reconnection.
        episodeAt(uniform(5, 120) * kSecond, [this] { userConnect(QStringLiteral("home shell connect")); });
        break;
    }
    }
}

// --- data faults ---

void Soak::nextDataFault()
{
    at(exponential(40 * kSecond), [this] {
        injectDataFault();
        nextDataFault();
    });
}

QByteArray Soak::garbage()
{
    QByteArray bytes;
    const int shape = int(uniform(0, 5));
    if (shape == 0) {
        // A whole status answer with random contents and CRC: it must be decoded like any other.
        bytes.append(char(0xFE)).append(char(0x03)).append(char(184));
        for (int i = 0; i < 186; ++i)
            bytes.append(char(uniform(0, 255)));
    } else if (shape == 1) {
        // A status answer cut short, or with a byte count that does not fit.
        bytes.append(char(0xFE)).append(char(0x03)).append(char(uniform(0, 255)));
        for (int i = 0, n = int(uniform(0, 200)); i < n; ++i)
            bytes.append(char(uniform(0, 255)));
    } else if (shape == 2) {
        bytes = QByteArray::fromHex("FE830284C1"); // an exception answer
    } else {
        for (int i = 0, n = int(uniform(1, 244)); i < n; ++i)
            bytes.append(char(uniform(0, 255)));
    }
    return bytes;
}

void Soak::injectDataFault()
{
    switch (std::discrete_distribution<int>({20, 20, 25, 35})(m_rng)) {
    case 0:
        if (m_answersLate)
            return;
        count("answers late");
        m_answersLate = true;
        m_central.setAnswerDelay(std::chrono::milliseconds(uniform(300, 4000)));
        at(uniform(5, 60) * kSecond, [this] {
            m_central.setAnswerDelay(0ms);
            m_answersLate = false;
        });
        break;
    case 1:
        if (m_answersMissing)
            return;
        count("answers missing");
        m_answersMissing = true;
        m_central.setAnswersSwallowed(true);
        at(uniform(3, 30) * kSecond, [this] {
            m_central.setAnswersSwallowed(false);
            m_answersMissing = false;
        });
        break;
    case 2:
        count("answers split");
        m_central.splitNextAnswers(int(uniform(1, 5)));
        break;
    case 3:
        count("garbage notification");
        m_central.sendGarbageNotification(garbage());
        break;
    }
}

// --- user actions ---

void Soak::nextUserAction()
{
    at(exponential(60 * kSecond), [this] {
        if (!m_onSettings) {
            if (chance(0.35))
                visitSettings();
            else
                m_state.currentPageProvider().set(chance(0.5) ? Page::Detail : Page::Overview);
        }
        nextUserAction();
    });
}

// The settings tab: page first, then the parameter read (which pauses polling); an edit is written back and a
// MOS command sent while there, then the user leaves for another page.
void Soak::visitSettings()
{
    m_onSettings = true;
    ++m_figures[QStringLiteral("settings visits")];
    m_state.currentPageProvider().set(Page::Settings);
    m_read = m_state.parameterReader().read();
    waitForRead();
}

void Soak::waitForRead()
{
    if (!m_read->isFinished()) {
        at(100, [this] { waitForRead(); });
        return;
    }
    {
        try {
            m_read->waitForFinished();
        } catch (const std::exception &) {
            ++m_figures[QStringLiteral("parameter reads failed by a write error")];
        }
        m_read.reset();
        const ParameterState &state = m_state.settingsProvider().state();
        if (state.kind == ParameterState::Kind::Data && state.parameters) {
            ++m_figures[QStringLiteral("parameter reads with data")];
            if (chance(0.7))
                at(uniform(1, 10) * kSecond, [this] { editAndWrite(); });
        } else {
            ++m_figures[QStringLiteral("parameter reads ending in an error")];
        }
        if (chance(0.5))
            at(uniform(1, 8) * kSecond, [this] { sendMosCommand(); });
        at(uniform(15, 40) * kSecond, [this] {
            m_onSettings = false;
            m_state.currentPageProvider().set(chance(0.5) ? Page::Detail : Page::Overview);
        });
    }
}

// The edit dialog for a few parameters, then "Write Params" with the whole buffer.
void Soak::editAndWrite()
{
    const ParameterState &state = m_state.settingsProvider().state();
    if (m_write || !state.parameters)
        return;
    const QList<std::uint16_t> board = m_central.bms().parameterRegisters();
    if (state.parameters->registers() != board) {
        // A late answer to an earlier read replaced the block after the board had changed: the page
        // shows an older block than the board holds. Writing it back would undo those changes.
        ++m_figures[QStringLiteral("writes skipped: page shows an older block")];
        return;
    }
    QList<std::uint16_t> values = state.parameters->registers();
    QList<int> edited;
    // Never the board's MODBUS address: the window warns that the board then answers at that address
    // only, and no user goes on polling a board they have just told to listen elsewhere.
    for (int n = int(uniform(1, 4)); edited.size() < n;) {
        const int index = int(uniform(kModbusAddressParameter + 1, BmsParameters::kCount - 1));
        if (!edited.contains(index))
            edited.append(index);
    }
    for (int index : std::as_const(edited)) {
        const ParamDef def = BmsParameters::definition(index);
        if (def.isSwitch()) {
            values[index] = values[index] ? 0 : 1;
            continue;
        }
        // Typed as the dialog shows it, and converted as the dialog converts it.
        int wanted = values[index];
        while (wanted == values[index])
            wanted = std::clamp<int>(values[index] + int(uniform(-50, 50)), 0, 65535);
        const std::optional<double> typed = parseDisplayNumber(def.format(wanted));
        const std::optional<std::uint16_t> reg = typed ? def.toRegister(*typed) : std::nullopt;
        if (!reg || *reg != wanted) {
            fail(QStringLiteral("the edit dialog turns %1 (index %2) into %3")
                     .arg(def.format(wanted))
                     .arg(index)
                     .arg(reg ? QString::number(*reg) : QStringLiteral("nothing")));
            return;
        }
        values[index] = *reg;
    }
    m_write = PendingWrite{board, values, edited, m_writesReceived};
    ++m_figures[QStringLiteral("parameter writes")];
    m_state.parameterWriter().write(values);
    at(3 * kSecond, [this] {
        const QList<std::uint16_t> after = m_central.bms().parameterRegisters();
        const PendingWrite write = *m_write;
        m_write.reset();
        if (m_writesReceived == write.receivedAtSend) {
            ++m_figures[QStringLiteral("parameter writes lost on the way")];
            if (after != write.before)
                fail(QStringLiteral("parameters changed without a write reaching the board"));
            return;
        }
        ++m_figures[QStringLiteral("parameter writes applied")];
        QList<int> changed;
        for (int i = 0; i < BmsParameters::kCount; ++i) {
            if (after[i] != write.before[i])
                changed.append(i);
        }
        std::sort(changed.begin(), changed.end());
        QList<int> edited = write.edited;
        std::sort(edited.begin(), edited.end());
        if (changed != edited || after != write.values) {
            QStringList c, e;
            for (int i : changed)
                c << QString::number(i);
            for (int i : edited)
                e << QString::number(i);
            fail(QStringLiteral("a parameter write changed registers [%1], edited were [%2]")
                     .arg(c.join(u','), e.join(u',')));
        }
    });
}

// The remote-control card: one MOS switch, and the status read 500 ms later.
void Soak::sendMosCommand()
{
    if (m_mosPending)
        return;
    m_mosPending = true;
    const bool charge = chance(0.5);
    const bool on = chance(0.5);
    const QByteArray command =
        buildMosCmd(charge ? CommandRegister::chargeMos : CommandRegister::dischargeMos, on ? 1 : 0);
    ++m_figures[QStringLiteral("MOS commands")];
    m_mosReceived.clear();
    m_state.reportUnawaited(link().send(command));
    at(500, [this] { m_state.reportUnawaited(link().send(buildReadBmsCmd())); });
    at(2 * kSecond, [this, command, charge, on] {
        m_mosPending = false;
        if (!m_mosReceived.contains(command)) {
            ++m_figures[QStringLiteral("MOS commands lost on the way")];
            return;
        }
        const bool state = charge ? m_central.bms().chargeMosOn() : m_central.bms().dischargeMosOn();
        if (state != on)
            fail(QStringLiteral("a MOS command reached the board but did not switch it"));
    });
}

// --- invariants ---

void Soak::expectLinkBy(qint64 deadline, const QString &why)
{
    if (!m_expectUpBy) {
        m_outageStart = now();
    }
    m_expectUpBy = std::max(deadline, m_expectUpBy.value_or(0));
    m_outageReason = why;
}

void Soak::exemptOutage(const QString &why)
{
    if (m_expectUpBy)
        ++m_figures[QStringLiteral("outages left to the user (") + why + u')'];
    m_expectUpBy.reset();
}

// The connection flag (isConnectedProvider) against the simulated link. Checked after every step, once
// the event loop is idle (VirtualClock::advance ends with settle(), so no event of the link is still
// queued). Exactly one exception: while the link holder runs a connect or disconnect, the flag follows
// that operation's result, not the link, which comes up before discovery and goes down before the
// operation reports.
void Soak::checkFlag()
{
    if (link().isLoading()) {
        if (m_loadingSince < 0)
            m_loadingSince = now();
        else if (now() - m_loadingSince > kOperationBound)
            fail(QStringLiteral("a connect or disconnect has run for %1 s")
                     .arg((now() - m_loadingSince) / 1000));
        return;
    }
    m_loadingSince = -1;
    if (flag() != linkUp())
        fail(QStringLiteral("isConnectedProvider is %1 but the link is %2")
                 .arg(flag() ? QStringLiteral("true") : QStringLiteral("false"),
                      linkUp() ? QStringLiteral("up") : QStringLiteral("down")));
}

void Soak::checkOutage()
{
    if (settledUp()) {
        if (m_expectUpBy) {
            const qint64 outage = now() - m_outageStart;
            m_longestOutage = std::max(m_longestOutage, outage);
            m_outageTotal += outage;
            ++m_outagesRecovered;
            m_expectUpBy.reset();
        }
        m_downUnwatchedSince = -1;
        if (m_episodeActive && m_episodeSteps == 0 && !m_sheetOpen &&
            m_central.adapterState() == AdapterState::On && !m_state.manualDisconnectProvider().value()) {
            m_episodeActive = false;
            m_fineSteps = false;
            nextLinkEpisode();
        }
        return;
    }
    if (m_expectUpBy && now() > *m_expectUpBy) {
        fail(QStringLiteral("the link is still down %1 s after: %2")
                 .arg((now() - m_outageStart) / 1000.0)
                 .arg(m_outageReason));
        m_expectUpBy.reset();
    }
    // A link that stays down with nothing bringing it back would stall the soak: the user steps in.
    if (!m_expectUpBy && !m_sheetOpen && m_central.adapterState() == AdapterState::On &&
        !link().isLoading()) {
        if (m_downUnwatchedSince < 0)
            m_downUnwatchedSince = now();
        else if (now() - m_downUnwatchedSince > 150 * kSecond &&
                 !m_state.manualDisconnectProvider().value()) {
            ++m_figures[QStringLiteral("user connects after a long outage")];
            m_downUnwatchedSince = -1;
            userConnect(QStringLiteral("home shell connect after a long outage"));
        }
    }
}

void Soak::checkCounts()
{
    if (m_statusDecoded != m_statusArrived)
        fail(QStringLiteral("%1 whole status answers arrived but %2 were decoded")
                 .arg(m_statusArrived)
                 .arg(m_statusDecoded));
    if (m_parametersStored != m_parametersArrived)
        fail(QStringLiteral("%1 parameter answers arrived but %2 were stored")
                 .arg(m_parametersArrived)
                 .arg(m_parametersStored));
    m_statusDecoded = m_statusArrived; // report each discrepancy once
    m_parametersStored = m_parametersArrived;
}

void Soak::check()
{
    checkFlag();
    checkOutage();
    checkCounts();
    // A reconnection that was still waiting when the user disconnected brings the link back all the
    // same (its attempts test only the scan flag), and the manual flag stays set. The user sees a live
    // link again; the soak notes it and goes on as after a connect.
    if (m_state.manualDisconnectProvider().value() && settledUp()) {
        ++m_figures[QStringLiteral("user disconnects undone by a waiting reconnection")];
        m_state.manualDisconnectProvider().set(false);
    }
    // The soak itself must not stall: link episodes keep coming all day.
    if (now() - m_lastEpisodeStart > 30 * 60 * kSecond) {
        fail(QStringLiteral("no link fault for 30 minutes: the soak's own schedule is stuck"));
        m_lastEpisodeStart = now();
    }
}

void Soak::fail(const QString &what)
{
    const QString line = QStringLiteral("at %1 s: %2").arg(now() / 1000.0, 0, 'f', 3).arg(what);
    std::fprintf(stderr, "SOAK FAILURE %s\n", qPrintable(line));
    if (m_failures.size() < 3) {
        std::fprintf(stderr, "  newest log lines:\n");
        for (const QString &logLine : m_log.recent())
            std::fprintf(stderr, "    %s\n", qPrintable(logLine));
    }
    m_failures.append(line);
}

void Soak::runDueActions()
{
    while (!m_script.empty() && m_script.begin()->first <= now()) {
        const Action action = std::move(m_script.begin()->second);
        m_script.erase(m_script.begin());
        action();
        VirtualClock::settle();
    }
}

bool Soak::run(double hours)
{
    QElapsedTimer real;
    real.start();
    wire();
    const qint64 end = qint64(hours * double(kHour));
    // Start-up: the adapter is on and a board is bound, so the automatic connect brings the link up.
    expectLinkBy(kAdapterOnBound, QStringLiteral("start-up"));
    m_episodeActive = true;
    nextDataFault();
    nextUserAction();
    nextLockShare();
    // The last third behind a bridge that grants no MTU above 23 and does all a narrow bridge does: the
    // links from then on carry every answer in pieces.
    at(end * 2 / 3, [this] {
        count("narrow bridge");
        m_central.setGrantedMtu(23);
        m_central.setBridges({SimulationBridge::PiecesDelayed, SimulationBridge::Coalesced,
                              SimulationBridge::Noise, SimulationBridge::LostPiece});
    });

    qint64 nextHourMark = kHour;
    while (now() < end && m_failures.size() < 20) {
        m_clock.advance(m_fineSteps ? kFineStep : kStep);
        m_log.setTime(now());
        runDueActions();
        check();
        if (now() >= nextHourMark) {
            const qint64 rss = residentKb();
            if (nextHourMark == kHour)
                m_residentHour1 = rss;
            m_residentLast = rss;
            checkAnswerRate(nextHourMark);
            nextHourMark += kHour;
            checkHistory(false);
        }
    }
    // A lock still held goes first, as the other program ends; then the recorders' last commits.
    QSqlQuery(QSqlDatabase::database(m_lockConnection)).exec(QStringLiteral("COMMIT"));
    m_recorders.clear();
    checkHistory(true);
    const qint64 realMs = real.elapsed();
    if (kMemoryChecked && hours >= 2 && m_residentHour1 > 0 && m_residentLast > m_residentHour1 * 105 / 100)
        fail(QStringLiteral("resident memory grew from %1 kB at hour 1 to %2 kB at the end")
                 .arg(m_residentHour1)
                 .arg(m_residentLast));
    report(hours, realMs);
    return m_failures.isEmpty();
}

void Soak::report(double hours, qint64 realMs)
{
    std::printf("Soak of the application state: %.1f virtual hours in %.1f s real time\n", hours,
                double(realMs) / 1000.0);
    std::printf("Faults injected:\n");
    int faults = 0;
    for (auto it = m_faults.cbegin(); it != m_faults.cend(); ++it) {
        std::printf("  %-48s %6d\n", qPrintable(it.key()), it.value());
        faults += it.value();
    }
    std::printf("  %-48s %6d\n", "all", faults);
    std::printf("Link:\n");
    std::printf("  %-48s %6d\n", "automatic reconnects",
                m_log.count(QStringLiteral("[BLE] reconnect success")));
    std::printf("  %-48s %6d\n", "reconnections past their 3 quick attempts",
                m_log.count(QStringLiteral("[BLE] reconnect failed after 3 attempts")));
    std::printf("  %-48s %6d\n", "auto-connects at adapter-on",
                m_log.count(QStringLiteral("[BLE] adapter on, auto-connect")));
    std::printf("  %-48s %6d\n", "successful connects in all",
                m_log.count(QStringLiteral("[BLE] connect success")));
    std::printf("  %-48s %6d\n", "outages recovered within their bound", m_outagesRecovered);
    std::printf("  %-48s %6.1f s\n", "longest of them", double(m_longestOutage) / 1000.0);
    std::printf("  %-48s %6.1f s\n", "mean",
                m_outagesRecovered ? double(m_outageTotal) / 1000.0 / m_outagesRecovered : 0.0);
    std::printf("Answers:\n");
    std::printf("  %-48s %6lld\n", "whole status answers arrived and decoded", m_statusArrived);
    std::printf("  %-48s %6lld\n", "fewest status answers in a virtual hour", m_fewestStatusInAnHour);
    std::printf("  %-48s %6lld\n", "parameter answers arrived and stored", m_parametersArrived);
    std::printf("  %-48s %6lld\n", "other notifications (pieces, garbage, echoes)", m_otherNotifications);
    std::printf("History (two recorders on one file):\n");
    for (auto it = m_readingsTaken.cbegin(); it != m_readingsTaken.cend(); ++it)
        std::printf("  %-48s %6lld\n", qPrintable(QStringLiteral("readings taken of ") + it.key()),
                    it.value());
    std::printf("  %-48s %6lld\n", "write locks held by another connection", m_lockShares);
    std::printf("  %-48s %6.1f s\n", "longest of them", double(m_longestLockMs) / 1000.0);
    std::printf("User actions and outcomes:\n");
    for (auto it = m_figures.cbegin(); it != m_figures.cend(); ++it)
        std::printf("  %-48s %6d\n", qPrintable(it.key()), it.value());
    std::printf("Failures nobody awaited (sends on a lost link), by message:\n");
    for (auto it = m_uncaught.cbegin(); it != m_uncaught.cend(); ++it)
        std::printf("  %-48s %6d\n", qPrintable(it.key()), it.value());
    std::printf("Memory:\n");
    std::printf("  %-48s %6lld kB\n", "resident at virtual hour 1", m_residentHour1);
    std::printf("  %-48s %6lld kB\n", "resident at the last hour", m_residentLast);
    std::printf("  %-48s %6lld kB\n", "peak resident", peakResidentKb());
    if (!kMemoryChecked)
        std::printf("  (growth not checked: AddressSanitizer holds freed memory)\n");
    if (m_failures.isEmpty()) {
        std::printf("All invariants held.\n");
    } else {
        std::printf("%lld invariant failures; the first ones:\n", qint64(m_failures.size()));
        for (const QString &failure : std::as_const(m_failures))
            std::printf("  %s\n", qPrintable(failure));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("hours"), QStringLiteral("Virtual hours to run."), QStringLiteral("H"),
                      QStringLiteral("24")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the faults and of the board."),
                      QStringLiteral("S"), QStringLiteral("1")});
    parser.addHelpOption();
    parser.process(app);

    Soak soak(parser.value(QStringLiteral("seed")).toUInt());
    return soak.run(parser.value(QStringLiteral("hours")).toDouble()) ? 0 : 1;
}
