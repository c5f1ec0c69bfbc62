/*
 * Implements the `scan` live command. runScan checks --seconds and the adapter, then a ScanListing
 * drives the application's BLE scan for that long. The listing listens to the scan results, the
 * adapter-on state and the interruption request. Results print each device the first time it is
 * heard, while an adapter loss or Ctrl-C finishes the m_endingEarly promise. run keeps restarting
 * the manager's scan in slices no longer than BleConfig::scanDuration until the deadline or an
 * early end. It then stops the scan and turns an adapter loss into a failure.
 */
#include "cli/integer_argument.h"
#include "cli/link_opening.h"
#include "cli/signal_wait.h"
#include "core/async/async.h"
#include "core/ble/ble_config.h"
#include "core/log/printable_text.h"
#include "live_commands.h"
#include "providers/app_state.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSet>

namespace {

const QString kScan = QStringLiteral("scan");
// --seconds defaults to 10 and is accepted in 1..3600.
constexpr int kDefaultSeconds = 10;
constexpr int kMaxSeconds = 3600;

// Prints each device of the application's scan results once, when it first appears. Ends early when
// interrupted, or with a failure when the adapter goes off or away.
class ScanListing : public QObject
{
public:
    // The promise is started at once, so endsEarly can read its future before anything finishes
    // it.
    explicit ScanListing(LiveContext &context) : m_context(context) { m_endingEarly.start(); }

    QFuture<int> run(std::chrono::milliseconds duration);

private:
    void onResults(const AsyncValue<QList<BleDevice>> &results);
    QFuture<QString> startScan();
    // The promise serves as a one-shot stop flag. A QFutureWatcher on its future lets run wake
    // before a slice ends.
    bool endsEarly() const { return m_endingEarly.future().isFinished(); }
    void endEarly();

    LiveContext &m_context;
    // Ids already printed, so a device reported in several result updates or scan slices is
    // printed once.
    QSet<QString> m_printed;
    QPromise<void> m_endingEarly;
    // Set by the adapter listener so that run can tell an adapter loss from an interruption; both
    // stop the loop the same way.
    bool m_adapterGone = false;
};

void ScanListing::endEarly()
{
    // Guarded so that a second interruption or adapter event does not finish the promise twice.
    if (!endsEarly())
        m_endingEarly.finish();
}

QFuture<int> ScanListing::run(std::chrono::milliseconds duration)
{
    AppState &state = m_context.state;
    Clock &clock = state.clock();
    InterruptHandling interruptible(m_context.interruption);
    state.scanResultsProvider().listen(this,
                                       [this](const auto &, const auto &results) { onResults(results); });
    state.bleAdapterOnProvider().listen(this, [this](const auto &, const AsyncValue<bool> &on) {
        if (on.hasValue() && !on.data) {
            m_adapterGone = true;
            endEarly();
        }
    });
    QObject::connect(&m_context.interruption, &Interruption::requested, this, &ScanListing::endEarly);
    // An interruption requested before the connection was made would otherwise never reach
    // endEarly.
    if (m_context.interruption.isRequested())
        endEarly();
    QFutureWatcher<void> endingEarly;
    endingEarly.setFuture(m_endingEarly.future());
    // Set for the listing's length and set back to false after stopScan, on every path that
    // reaches the end of run.
    state.userScanActiveProvider().set(true);

    // Deadline on the session clock. Each wait is the smaller of the time left and
    // BleConfig::scanDuration, and a new scan starts after each wait while time remains.
    const qint64 end = clock.elapsedMs() + duration.count();
    QString failure = co_await startScan();
    // The manager's scan ends by itself after its own limit; a longer listing starts the next one.
    while (failure.isEmpty() && !endsEarly()) {
        const qint64 left = end - clock.elapsedMs();
        if (left <= 0)
            break;
        const auto wait = std::min(std::chrono::milliseconds(left), BleConfig::scanDuration);
        // Returns at the end of the slice or as soon as m_endingEarly finishes, whichever comes
        // first. Its result is unused, because endsEarly is checked next.
        co_await waitForSignal(&endingEarly, &QFutureWatcherBase::finished, clock, wait);
        // No new scan once the deadline has passed during the wait.
        if (!endsEarly() && end - clock.elapsedMs() > 0)
            failure = co_await startScan();
    }
    if (m_adapterGone) {
        // Switched off or taken away, the scan ends with the adapter-off message; an adapter that went
        // away says so after it.
        switch (m_context.central.adapterState()) {
        case AdapterState::Off:
        case AdapterState::TurningOff:
            failure = QStringLiteral("the Bluetooth adapter is off");
            break;
        case AdapterState::On: // back on already
            failure = QStringLiteral("the Bluetooth adapter was switched off during the scan");
            break;
        default:
            failure = QStringLiteral("the Bluetooth adapter is off (it went away during the scan)");
            break;
        }
    }
    // A failing stopScan is ignored, so the user-scan flag is still cleared and the outcome still
    // reported.
    try {
        co_await state.bleNotifierProvider().stopScan();
    } catch (const std::exception &) {
        // Ending anyway; the scan stops by itself at its limit.
    }
    state.userScanActiveProvider().set(false);
    if (!failure.isEmpty())
        co_return liveFailure(m_context, kScan, failure);
    // An empty listing is not a failure: it is noted through warn, and the status stays success.
    if (m_printed.isEmpty())
        m_context.warn(
            QStringLiteral("%1 %2: no device found\n").arg(QString::fromLatin1(kProgramName), kScan));
    co_return kExitSuccess;
}

QFuture<QString> ScanListing::startScan()
{
    QString failure;
    try {
        co_await m_context.state.bleNotifierProvider().startScan();
    } catch (const std::exception &e) {
        // The exception's text becomes the failure, which ends the loop in run.
        failure = QStringLiteral("the scan did not start: %1").arg(QString::fromUtf8(e.what()));
    }
    co_return failure;
}

void ScanListing::onResults(const AsyncValue<QList<BleDevice>> &results)
{
    for (const BleDevice &device : results.data) {
        // BlueZ also reports the devices it remembers, without a reading until one is heard again: a
        // device is listed once this scan has heard it.
        if (device.rssi == 0 || m_printed.contains(device.id))
            continue;
        m_printed.insert(device.id);
        // Row: the id, the RSSI right-aligned in 4 characters (-67 becomes " -67"), then the name.
        m_context.print(QStringLiteral("%1  %2 dBm  %3\n")
                            .arg(printableText(device.id))
                            .arg(device.rssi, 4)
                            .arg(printableText(device.name)));
    }
}

// Checks run in order: no positional arguments, --seconds in 1..3600, the language, then the
// adapter. The listing is made only once all pass.
QFuture<int> runScan(CommandLine line, LiveContext &context)
{
    if (!line.positional.isEmpty())
        co_return liveUsageError(context, kScan, QStringLiteral("scan takes no arguments"));
    int seconds = kDefaultSeconds;
    if (const std::optional<QString> text = line.option(QStringLiteral("seconds"))) {
        const Parsed<qint64> parsed = parseIntegerInRange(*text, 1, kMaxSeconds, QStringLiteral("--seconds"));
        if (!parsed.ok())
            co_return liveUsageError(context, kScan, parsed.error());
        seconds = int(parsed.value());
    }
    if (!applyLiveLanguage(line, context, kScan))
        co_return kExitUsage;
    if (const QString problem = adapterProblem(context); !problem.isEmpty())
        co_return liveFailure(context, kScan, problem);
    // On stderr: stdout keeps one row per board for scripts.
    if (context.adapter)
        context.warn(QStringLiteral("%1 %2: scanning with the adapter %3\n")
                         .arg(QString::fromLatin1(kProgramName), kScan, describeAdapter(*context.adapter)));
    // The listing lives in this coroutine's frame, so its listeners stay connected until run's
    // future completes.
    ScanListing listing(context);
    co_return co_await listing.run(std::chrono::seconds(seconds));
}

} // namespace

LiveCommand scanCommand()
{
    return {kScan,
            QStringLiteral("list the BMS boards in range"),
            QStringLiteral("Usage: ohmtrail-cli scan [--seconds N] [--lang en|zh]\n"
                           "\n"
                           "Scans for BMS boards and prints each one when it is first heard:\n"
                           "  IDENTIFIER  RSSI dBm  NAME\n"
                           "stderr names the adapter first (--adapter NAME picks another).\n"
                           "Only devices whose name passes the app's filter are listed. Ctrl-C ends the\n"
                           "scan early.\n"
                           "\n"
                           "  --seconds N   how long to scan, 1..3600 (default 10)\n"
                           "  --lang en|zh  taken as by the other live commands; the rows hold no texts\n"
                           "                in a language"),
            {QStringLiteral("seconds"), QStringLiteral("lang")},
            {},
            runScan};
}
