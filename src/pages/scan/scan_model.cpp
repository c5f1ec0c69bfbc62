/*
 * Drives the scan sheet. A list model mirrors the app's scan results for QML, and ScanModel opens
 * and closes the sheet, runs a timed scan, and connects to or binds the chosen device. Two
 * counters guard the asynchronous work: m_opening rises on every open() and close(), and m_scanRun
 * rises on every scan started or cut short when the adapter goes off. Each coroutine compares the
 * values it captured before touching state, so work left over from an earlier opening or an
 * earlier scan changes nothing. State changes reach QML through changed(), and results through
 * message() and closeRequested().
 */
#include "scan_model.h"

#include "core/async/async.h"
#include "core/ble/device_binding.h"
#include "core/time/clock.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"

using namespace std::chrono_literals;

namespace {

// How long a started scan counts as in progress: runScan waits this long on the app clock before
// clearing the flag.
constexpr auto kScanWindow = 10s;

} // namespace

void DeviceListModel::setDevices(const QList<BleDevice> &devices)
{
    // An equal list skips the reset, so a provider change that brings the same devices does not
    // rebuild the QML list.
    if (devices == m_devices)
        return;
    beginResetModel();
    m_devices = devices;
    endResetModel();
}

int DeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const BleDevice &device = m_devices.at(index.row());
    switch (role) {
    case NameRole:
        return device.name;
    case IdRole:
        return device.id;
    case SubtitleRole:
        // For a device with rssi -67, this gives the id, two spaces, then "-67 dBm".
        return device.id + QStringLiteral("  ") + QString::number(device.rssi) + QStringLiteral(" dBm");
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    // These are the names QML delegates read; IdRole reaches QML as deviceId.
    return {{NameRole, "name"}, {IdRole, "deviceId"}, {SubtitleRole, "subtitle"}};
}

ScanModel::ScanModel(AppState &state, KeyValueStore &store, ScreenLanguage &language, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_language(language)
{
    // Each new scan result refills the list. A result with no value yet, or one that failed, shows
    // as an empty list.
    connect(&m_state.scanResultsProvider(), &CellBase::changed, this, [this] {
        m_devices.setDevices(
            m_state.scanResultsProvider().value().valueOrNone().value_or(QList<BleDevice>{}));
        emit changed();
    });
    // body() depends on the notifier's loading state, so its changes are forwarded as changed().
    connect(&m_state.bleNotifierProvider(), &BleNotifier::stateChanged, this, &ScanModel::changed);
    connect(&m_language, &ScreenLanguage::changed, this, &ScanModel::changed);
    // Only a settled false ends the scan; an adapter state that is still loading is ignored.
    m_state.bleAdapterOnProvider().listen(this, [this](const auto &, const AsyncValue<bool> &on) {
        if (on.hasValue() && !on.data)
            onAdapterGone();
    });
    // Fills the list from the current result, because the connection above fires only on later
    // changes.
    m_devices.setDevices(m_state.scanResultsProvider().value().valueOrNone().value_or(QList<BleDevice>{}));
}

ScanModel::Body ScanModel::body() const
{
    // A connection in flight takes precedence over the list, even when devices are known.
    if (m_state.bleNotifierProvider().isLoading())
        return Body::Connecting;
    return m_devices.devices().isEmpty() ? Body::Empty : Body::Devices;
}

QString ScanModel::emptyText() const
{
    const S &s = m_language.texts();
    return m_scanInProgress ? s.scanning : s.noDeviceFound;
}

void ScanModel::setScanInProgress(bool value)
{
    if (value == m_scanInProgress)
        return;
    m_scanInProgress = value;
    emit changed();
}

void ScanModel::open()
{
    if (m_open)
        return;
    m_open = true;
    // A new opening makes any scan or connection from an earlier opening stale.
    ++m_opening;
    m_state.afterComputation([this] {
        // Flag first, so that dropping the link below starts no automatic reconnection.
        m_state.userScanActiveProvider().set(true);
        m_state.manualDisconnectProvider().set(false);
        // An existing link is dropped so the sheet starts unconnected; the disconnect is handed to
        // reportUnawaited rather than awaited.
        if (m_state.isConnectedProvider().value())
            m_state.reportUnawaited(m_state.bleNotifierProvider().disconnect());
    });
    emit changed();
    // The first scan starts as soon as the sheet opens.
    rescan();
}

void ScanModel::close()
{
    if (!m_open)
        return;
    m_open = false;
    // Closing also bumps the opening, so runScan and runConnect still in flight find a mismatch
    // and leave the sheet alone.
    ++m_opening;
    // The client's own limit ends a running scan.
    m_state.afterComputation([this] { m_state.userScanActiveProvider().set(false); });
    emit changed();
}

void ScanModel::rescan()
{
    // Ignored while the sheet is closed; the scan is tagged with the current opening.
    if (m_open)
        m_state.reportUnawaited(runScan(m_opening));
}

// A scan cannot go on without the adapter: it ends at once and says why, instead of running out its
// window with nothing to find.
void ScanModel::onAdapterGone()
{
    if (!m_open || !m_scanInProgress)
        return;
    // Bumping the run makes the pending runScan, whether it is still starting or waiting out its
    // window, leave the flag and the message alone.
    ++m_scanRun;
    setScanInProgress(false);
    emit message(m_language.texts().bluetoothOffHint);
    m_state.reportUnawaited(m_state.bleNotifierProvider().stopScan());
}

QFuture<void> ScanModel::runScan(int opening)
{
    // Each call takes a new run number, so an older run still waiting finds a mismatch and leaves
    // the flag to this one.
    const int run = ++m_scanRun;
    setScanInProgress(true);
    QString failure;
    try {
        co_await m_state.bleNotifierProvider().startScan();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // An exception with no text still counts as a failure, because an empty failure string
        // means success below.
        if (failure.isEmpty())
            failure = QStringLiteral("error");
    }
    if (!failure.isEmpty()) {
        // The failure is reported only while neither the sheet nor a newer scan has moved on.
        if (opening == m_opening && run == m_scanRun) {
            emit message(m_language.texts().bluetoothOffHint + QStringLiteral(": ") + failure);
            setScanInProgress(false);
        }
        co_return;
    }
    // After the window, only the in-progress flag clears; this coroutine does not stop the scan
    // itself.
    co_await m_state.clock().delay(kScanWindow);
    if (opening == m_opening && run == m_scanRun)
        setScanInProgress(false);
}

void ScanModel::connectTo(int row)
{
    // A closed sheet or an out-of-range row is ignored; false means connect without binding.
    if (m_open && row >= 0 && row < m_devices.devices().size())
        m_state.reportUnawaited(runConnect(m_devices.devices().at(row), false, m_opening));
}

void ScanModel::bind(int row)
{
    if (m_open && row >= 0 && row < m_devices.devices().size())
        m_state.reportUnawaited(runConnect(m_devices.devices().at(row), true, m_opening));
}

QFuture<void> ScanModel::runConnect(BleDevice device, bool bindIt, int opening)
{
    BleNotifier &link = m_state.bleNotifierProvider();
    // Scanning stops before the connection attempt.
    co_await link.stopScan();
    // After each await, a changed opening means the sheet was closed or reopened, so the result is
    // dropped.
    if (opening != m_opening)
        co_return;
    const bool connected = co_await link.connect(device);
    if (opening != m_opening)
        co_return;
    if (!connected) {
        // A failed attempt only reports; the sheet stays open so another device can be chosen.
        emit message(bindIt ? m_language.texts().bindFailed : m_language.texts().connectFailedRetry);
        co_return;
    }
    if (bindIt) {
        // Once started, the binding completes even if the sheet goes meanwhile.
        DeviceBinding(m_store).save(device.name, device.id);
        m_state.boundDeviceProvider().set(BoundDevice{device.name, device.id});
        if (opening != m_opening)
            co_return;
    }
    // Reached after a plain connect, or after a completed bind, while the same opening lasts.
    emit closeRequested();
}
