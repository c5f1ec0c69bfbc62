/*
 * Provides a BLE central on Qt Bluetooth and BlueZ over the system D-Bus. bluetoothd's
 * registration and ObjectManager signals drive a QBluetoothLocalDevice for the named or default
 * adapter, whose host mode becomes the adapter state. Scans share one
 * QBluetoothDeviceDiscoveryAgent whose events are replayed from the event loop and filtered by
 * m_scanGeneration. Each linked device is a QtBleCentralLink held in m_links under its upper-cased
 * address, and MTU and RSSI come from a fresh BlueZ snapshot in coroutines that look the link up
 * again after waiting.
 */
#include "qt_ble_central.h"

#include "core/async/async.h"
#include "qt_ble_central_bluez.h"
#include "qt_ble_central_deferred.h"
#include "qt_ble_central_link.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {

const QString bluezService = QStringLiteral("org.bluez");

QString canonicalId(const QString &id)
{
    // Ids are keyed in upper case, the form QBluetoothAddress::toString() gives, so callers may
    // use either case.
    return id.toUpper();
}

AdapterState adapterStateFor(QBluetoothLocalDevice::HostMode mode)
{
    // Every host mode other than powered off counts as On.
    return mode == QBluetoothLocalDevice::HostPoweredOff ? AdapterState::Off : AdapterState::On;
}

// Whether InterfacesAdded (o, a{sa{sv}}) or InterfacesRemoved (o, as) concerns an adapter.
bool mentionsAdapter(const QDBusMessage &message)
{
    const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
    const QVariant interfaces = message.arguments().value(1);
    // InterfacesRemoved carries a plain string list; InterfacesAdded carries a map, which arrives
    // as a QDBusArgument and is walked entry by entry.
    if (interfaces.canConvert<QStringList>() && interfaces.userType() != qMetaTypeId<QDBusArgument>())
        return interfaces.toStringList().contains(adapterInterface);
    const QDBusArgument map = qvariant_cast<QDBusArgument>(interfaces);
    bool found = false;
    map.beginMap();
    while (!map.atEnd()) {
        QString interface;
        QVariantMap properties;
        map.beginMapEntry();
        // The properties are read only to move past them; the interface name is all that is
        // compared.
        map >> interface >> properties;
        map.endMapEntry();
        // The walk goes on after a match so every entry is read and beginMap and endMap stay
        // paired.
        found = found || interface == adapterInterface;
    }
    map.endMap();
    return found;
}

} // namespace

QtBleCentral::QtBleCentral(QObject *parent) : QtBleCentral(QString(), parent) {}

QtBleCentral::QtBleCentral(const QString &adapter, QObject *parent)
    : BleCentral(parent), m_bus(QDBusConnection::systemBus()), m_wantedAdapter(adapter)
{
    // Without a system bus nothing is watched: bluetoothd is never attached and no adapter is
    // used.
    if (!m_bus.isConnected())
        return;
    m_bluezWatcher = new QDBusServiceWatcher(
        bluezService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_bluezWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        attachAdapter();
        updateAdapterState();
    });
    connect(m_bluezWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &QtBleCentral::detachAdapter);
    // Qt's local device looks for an adapter once; one plugged in or out later needs a new one.
    for (const QString &signal : {QStringLiteral("InterfacesAdded"), QStringLiteral("InterfacesRemoved")})
        m_bus.connect(bluezService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                      signal, this, SLOT(onBluezObjectsChanged(QDBusMessage)));
    // bluetoothd may already be running, and the watcher reports only later changes.
    if (m_bus.interface()->isServiceRegistered(bluezService)) {
        attachAdapter();
        updateAdapterState();
    }
}

QtBleCentral::~QtBleCentral()
{
    dropDiscoveryAgent();
}

// Qt counts discovery interest per adapter in a process-wide object, and an agent deleted while active
// never gives its share back: from then on no agent starts discovery again, and the count makes Qt
// restart discovery whenever bluetoothd ends it. So an agent is always stopped before it goes.
void QtBleCentral::dropDiscoveryAgent()
{
    if (!m_discovery)
        return;
    if (m_discovery->isActive())
        m_discovery->stop();
    delete m_discovery;
    m_discovery = nullptr;
}

// --- adapter ---------------------------------------------------------------------------------------

void QtBleCentral::attachAdapter()
{
    // A device already made stays; a repeated registration changes nothing.
    if (m_localDevice)
        return;
    // bluetoothd counts as present even when the named adapter is missing, so unusableReason
    // reports the adapter and not the daemon.
    setBluezAttached(true);
    if (!m_wantedAdapter.isEmpty()) {
        // A named adapter is looked up among those present now; when it is absent m_localDevice
        // stays null and the problem text says why.
        const QList<BluetoothAdapter> present = BluezObjects::adaptersNow(m_bus);
        m_adapter = findAdapter(present, m_wantedAdapter);
        m_adapterChoiceProblem = m_adapter ? QString() : unknownAdapterMessage(m_wantedAdapter, present);
        if (!m_adapter)
            return; // looked up again when an adapter comes
    }
    // With no adapter named, adapterAddress() is null and Qt uses its default adapter.
    m_localDevice = new QBluetoothLocalDevice(adapterAddress(), this);
    connect(m_localDevice, &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this](QBluetoothLocalDevice::HostMode mode) { setAdapterState(adapterStateFor(mode)); });
}

// A new adapter matters while there is none (or not the one asked for); a removed one may have been ours.
void QtBleCentral::onBluezObjectsChanged(const QDBusMessage &message)
{
    const bool added = message.member() == QLatin1String("InterfacesAdded");
    const bool waitingForChosen = m_bluezAttached && !m_wantedAdapter.isEmpty() && !m_localDevice;
    // Ignored when bluetoothd is detached, when an adapter is added while the current one is
    // valid, and for objects other than adapters; otherwise the local device is rebuilt.
    if ((!m_localDevice && !waitingForChosen) || (added && m_localDevice && m_localDevice->isValid()) ||
        !mentionsAdapter(message))
        return;
    // The agent belongs to the old adapter, so it is stopped and dropped before the local device
    // goes.
    dropDiscoveryAgent();
    delete m_localDevice;
    m_localDevice = nullptr;
    attachAdapter();
    updateAdapterState();
}

void QtBleCentral::detachAdapter()
{
    dropDiscoveryAgent();
    delete m_localDevice;
    m_localDevice = nullptr;
    setBluezAttached(false);
    m_adapter.reset();
    m_adapterChoiceProblem.clear(); // cannot be told without bluetoothd
    // Emits only if the state changes.
    setAdapterState(AdapterState::Unavailable);
}

void QtBleCentral::updateAdapterState()
{
    if (!m_localDevice || !m_localDevice->isValid())
        setAdapterState(AdapterState::Unavailable);
    else
        setAdapterState(adapterStateFor(m_localDevice->hostMode()));
}

void QtBleCentral::setAdapterState(AdapterState state)
{
    // Repeated host mode signals with the same state emit nothing.
    if (state == m_adapterState)
        return;
    m_adapterState = state;
    emit adapterStateChanged(state);
}

void QtBleCentral::setBluezAttached(bool attached)
{
    if (attached == m_bluezAttached)
        return;
    m_bluezAttached = attached;
    emit serviceRunningChanged(attached);
}

std::optional<BluetoothAdapter> QtBleCentral::adapterInUse() const
{
    // A named adapter is returned as found; the default one is matched to BlueZ's list by address,
    // and when BlueZ does not list it, only its address is given, with an empty name.
    if (m_adapter)
        return m_adapter;
    if (!m_localDevice || !m_localDevice->isValid())
        return std::nullopt;
    // The default adapter: Qt tells its address; BlueZ its name.
    const QString address = m_localDevice->address().toString();
    for (const BluetoothAdapter &adapter : BluezObjects::adaptersNow(m_bus)) {
        if (adapter.address == address)
            return adapter;
    }
    return BluetoothAdapter{QString(), address};
}

QBluetoothAddress QtBleCentral::adapterAddress() const
{
    // A null address makes Qt use the default adapter, for the local device and the discovery
    // agent alike.
    return m_adapter ? QBluetoothAddress(m_adapter->address) : QBluetoothAddress();
}

// --- scanning --------------------------------------------------------------------------------------

// Why neither scans nor connects can start now; empty when they can.
QString QtBleCentral::unusableReason() const
{
    // The order picks the first cause: daemon, named adapter, no adapter, power.
    if (!m_bluezAttached)
        return QStringLiteral("Bluetooth is unavailable: bluetoothd is not on the system bus");
    if (!m_adapterChoiceProblem.isEmpty())
        return m_adapterChoiceProblem;
    if (m_adapterState == AdapterState::Unavailable)
        return QStringLiteral("Bluetooth is unavailable: there is no adapter");
    if (m_adapterState == AdapterState::Off)
        return QStringLiteral("the Bluetooth adapter is powered off");
    return {};
}

QFuture<void> QtBleCentral::startScan(std::chrono::milliseconds limit)
{
    if (const QString reason = unusableReason(); !reason.isEmpty())
        return failLater(reason);
    // The agent is made once and reused; only dropDiscoveryAgent removes it, on an adapter change
    // or destruction.
    if (!m_discovery) {
        m_discovery = new QBluetoothDeviceDiscoveryAgent(adapterAddress(), this);
        // Qt reports devices it already knows from inside start(); every event is replayed from the
        // event loop and dropped if it belongs to an older scan.
        const auto replay = [this](const QBluetoothDeviceInfo &device) {
            QMetaObject::invokeMethod(
                this,
                [this, device, generation = m_scanGeneration] {
                    if (generation == m_scanGeneration)
                        onDeviceSeen(device);
                },
                Qt::QueuedConnection);
        };
        connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, replay);
        connect(
            m_discovery, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
            [replay](const QBluetoothDeviceInfo &device, QBluetoothDeviceInfo::Fields) { replay(device); });
        connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                &QtBleCentral::onScanError);
    }
    // A running scan is stopped so the new timeout and the emptied list apply to a fresh start.
    if (m_discovery->isActive())
        m_discovery->stop();

    // Raised before the list is cleared, so anything queued from the previous scan is dropped.
    ++m_scanGeneration;
    m_scanResults.clear();
    postScanResults(); // the new scan's list starts empty, before anything start() reports
    // Qt takes milliseconds: a 10 s limit gives 10000, and 0 scans until stopped.
    m_discovery->setLowEnergyDiscoveryTimeout(int(limit.count()));
    // While start() runs, onScanError only records the error, so it reaches the caller through the
    // returned future and not through scanFailed.
    m_startingScan = true;
    m_scanStartError.clear();
    m_discovery->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    m_startingScan = false;
    // Fails when start() raised an error or left the agent inactive; the recorded error is
    // preferred to errorString().
    if (!m_scanStartError.isEmpty() || !m_discovery->isActive())
        return failLater(
            QStringLiteral("the scan cannot start: %1")
                .arg(m_scanStartError.isEmpty() ? m_discovery->errorString() : m_scanStartError));
    return succeedLater();
}

QFuture<void> QtBleCentral::stopScan()
{
    // Raising the generation drops devices already queued from this scan, even when the agent was
    // not running.
    ++m_scanGeneration;
    if (m_discovery && m_discovery->isActive())
        m_discovery->stop();
    return succeedLater();
}

QString QtBleCentral::platformName(const QString &id) const
{
    return m_names.value(canonicalId(id));
}

void QtBleCentral::onDeviceSeen(const QBluetoothDeviceInfo &device)
{
    const QString id = device.address().toString();
    if (device.address().isNull())
        return;
    // Every sighting is kept for connectToDevice and platformName, whether or not the result list
    // changes.
    m_seenDevices.insert(id, device);
    if (!device.name().isEmpty())
        m_names.insert(id, device.name());

    const ScanResult result{id, device.name(), device.rssi()};
    const auto known = std::find_if(m_scanResults.begin(), m_scanResults.end(),
                                    [&](const ScanResult &entry) { return entry.id == id; });
    // A new address is appended, an identical result emits nothing, and a changed one is replaced
    // in place, so the list keeps first-seen order.
    if (known == m_scanResults.end())
        m_scanResults.append(result);
    else if (*known == result)
        return;
    else
        *known = result;
    emit scanResultsChanged(m_scanResults);
}

void QtBleCentral::onScanError()
{
    const QString error = m_discovery->errorString();
    if (m_startingScan) {
        m_scanStartError = error;
        return;
    }
    // Emitted from the event loop, not inside the agent's signal.
    QMetaObject::invokeMethod(
        this, [this, error] { emit scanFailed(error); }, Qt::QueuedConnection);
}

void QtBleCentral::postScanResults()
{
    // The list is copied now and emitted later only if no newer scan or stop came in between.
    QMetaObject::invokeMethod(
        this,
        [this, results = m_scanResults, generation = m_scanGeneration] {
            if (generation == m_scanGeneration)
                emit scanResultsChanged(results);
        },
        Qt::QueuedConnection);
}

// --- linking ---------------------------------------------------------------------------------------

QFuture<void> QtBleCentral::connectToDevice(const QString &id, std::chrono::milliseconds timeout)
{
    const QString key = canonicalId(id);
    // Ids that do not parse as a Bluetooth address give a null address and fail before anything
    // else.
    if (QBluetoothAddress(key).isNull())
        return failLater(QStringLiteral("%1 is not a Bluetooth address").arg(id));
    if (const QString reason = unusableReason(); !reason.isEmpty())
        return failLater(reason);
    // One link per address: an up link is reused, a connecting one refuses a second connect, and a
    // closing one is let go.
    if (QtBleCentralLink *existing = m_links.value(key)) {
        if (existing->isUp())
            return succeedLater();
        if (existing->isConnecting())
            return failLater(QStringLiteral("a connect to %1 is already under way").arg(key));
        // Still closing: it finishes on its own, unheard.
        existing->disconnect(this);
        // The closing link deletes itself once closed, as this object no longer listens to it.
        connect(existing, &QtBleCentralLink::closed, existing, &QObject::deleteLater);
        m_links.remove(key);
    }

    // A device seen by a scan or located earlier is used as it is; otherwise one is built from the
    // address and any known name, with class 0, marked as LE only.
    QBluetoothDeviceInfo device = m_seenDevices.value(key);
    if (!device.isValid()) {
        // Qt needs no more than the address, as long as BlueZ knows the device (the link sees to that).
        device = QBluetoothDeviceInfo(QBluetoothAddress(key), m_names.value(key), 0);
        device.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    // m_adapter keeps the link on the same adapter; it is empty when the default one is in use.
    auto *link = new QtBleCentralLink(key, device, m_bus, m_adapter, this);
    m_links.insert(key, link);
    // Found on the way to the link: known by name from now on, but it was no scan result.
    connect(link, &QtBleCentralLink::located, this, [this, key](const QBluetoothDeviceInfo &found) {
        m_seenDevices.insert(key, found);
        if (!found.name().isEmpty())
            m_names.insert(key, found.name());
    });
    // State changes are emitted from the event loop, not inside the link's signal.
    const auto postState = [this, key](bool connected) {
        QMetaObject::invokeMethod(
            this, [this, key, connected] { emit connectionStateChanged(key, connected); },
            Qt::QueuedConnection);
    };
    connect(link, &QtBleCentralLink::up, this, [postState] { postState(true); });
    connect(link, &QtBleCentralLink::down, this, [postState] { postState(false); });
    connect(link, &QtBleCentralLink::notification, this,
            [this, key](const QString &characteristicUuid, const QByteArray &value) {
                emit notificationReceived(key, characteristicUuid, value);
            });
    // The closed link leaves m_links only if it is still the entry for its id, so a newer link
    // under the same address stays.
    connect(link, &QtBleCentralLink::closed, this, [this, link] {
        if (m_links.value(link->id()) == link)
            m_links.remove(link->id());
        link->deleteLater();
    });
    // The link's own future decides success and the timeout.
    return link->open(timeout);
}

QFuture<void> QtBleCentral::disconnectFromDevice(const QString &id)
{
    QtBleCentralLink *link = m_links.value(canonicalId(id));
    // With no link there is nothing to close, so it succeeds at once.
    return link ? link->close() : succeedLater();
}

bool QtBleCentral::isConnected(const QString &id) const
{
    return upLink(canonicalId(id)) != nullptr;
}

QtBleCentralLink *QtBleCentral::upLink(const QString &id) const
{
    QtBleCentralLink *link = m_links.value(id);
    // A link still connecting or closing counts as not connected.
    return link && link->isUp() ? link : nullptr;
}

// --- after linking ---------------------------------------------------------------------------------

QFuture<int> QtBleCentral::requestMtu(const QString &id)
{
    const QString key = canonicalId(id);
    // Checked before the D-Bus round trip, so an unlinked id fails without one.
    if (!upLink(key))
        return failLater<int>(QStringLiteral("%1 is not linked").arg(id));
    return readMtu(key);
}

QFuture<int> QtBleCentral::readMtu(QString id)
{
    const BluezObjects objects = co_await BluezObjects::fetch(m_bus, m_adapter);
    // The link may have closed while BlueZ answered, so it is looked up again.
    QtBleCentralLink *link = upLink(id);
    if (!link)
        throw BleError(QStringLiteral("%1 is not linked").arg(id));
    const std::optional<int> mtu = objects.attMtu(id);
    if (!mtu)
        throw BleError(
            QStringLiteral("BlueZ does not tell the ATT MTU of %1 (no GattCharacteristic1.MTU)").arg(id));
    // The value read is stored on the link as well as returned.
    link->setAttMtu(*mtu);
    co_return *mtu;
}

QFuture<QList<GattServiceInfo>> QtBleCentral::discoverServices(const QString &id)
{
    QtBleCentralLink *link = m_links.value(canonicalId(id));
    // Any link is handed the request, even one not up yet; the link decides whether it can serve
    // it.
    if (!link)
        return failLater<QList<GattServiceInfo>>(QStringLiteral("%1 is not linked").arg(id));
    return link->discoverServices();
}

QFuture<void> QtBleCentral::enableNotifications(const QString &id, const QString &serviceUuid,
                                                const QString &characteristicUuid)
{
    QtBleCentralLink *link = m_links.value(canonicalId(id));
    if (!link)
        return failLater(QStringLiteral("%1 is not linked").arg(id));
    return link->enableNotifications(serviceUuid, characteristicUuid);
}

QFuture<void> QtBleCentral::writeWithoutResponse(const QString &id, const QString &serviceUuid,
                                                 const QString &characteristicUuid, const QByteArray &chunk)
{
    QtBleCentralLink *link = m_links.value(canonicalId(id));
    if (!link)
        return failLater(QStringLiteral("%1 is not linked").arg(id));
    return link->writeWithoutResponse(serviceUuid, characteristicUuid, chunk);
}

QFuture<int> QtBleCentral::readRssi(const QString &id)
{
    const QString key = canonicalId(id);
    if (!upLink(key))
        return failLater<int>(QStringLiteral("%1 is not linked").arg(id));
    return readLinkRssi(key);
}

QFuture<int> QtBleCentral::readLinkRssi(QString id)
{
    const BluezObjects objects = co_await BluezObjects::fetch(m_bus, m_adapter);
    // Checked again after the wait, as the link may have gone meanwhile.
    if (!upLink(id))
        throw BleError(QStringLiteral("%1 is not linked").arg(id));
    const std::optional<int> rssi = objects.rssi(id);
    if (!rssi)
        throw BleError(
            QStringLiteral("BlueZ has no current RSSI for %1 (it keeps one only while a scan runs)").arg(id));
    co_return *rssi;
}
