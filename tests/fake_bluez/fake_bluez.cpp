/*
 * Acts as bluetoothd on a D-Bus connection for tests. It exports adapter, device and GATT objects
 * through a DBusObjectTree and answers the adapter, device and GATT calls a client makes, along
 * with a control interface that tests use to steer it and inject faults. The handlers share the
 * powered and discovery flags, the advertiser map keyed by address, one pending Connect call and
 * the MTU settings, while the tree holds every property seen on the bus. Control runs from
 * StartDiscovery, which creates Device1 objects after a short delay, to Connect on the bridge,
 * which exports its GATT database, to StartNotify and WriteValue, whose bytes go to a VirtualBms
 * and whose answers return as Value notifications. The constructor installs every handler, but
 * nothing is visible until start() registers the tree and takes the bus name.
 */
#include "fake_bluez.h"

#include "platform/system_clock.h"
#include "sim/virtual_bms.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QTimer>
#include <algorithm>

namespace {

// With twoAdapters this path is the empty spare; otherwise it is the adapter the devices are in
// range of.
const QString firstAdapterPath = QStringLiteral("/org/bluez/hci0");
const QString secondAdapterPath = QStringLiteral("/org/bluez/hci1");
const QString controlPath = QStringLiteral("/control");
const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString serviceInterface = QStringLiteral("org.bluez.GattService1");
const QString characteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
const QString descriptorInterface = QStringLiteral("org.bluez.GattDescriptor1");
// Interface of the object at controlPath, through which tests call Reset, SetPowered, SetMtu and
// the other control members.
const QString controlInterface = QStringLiteral("org.ohmtrail.FakeBluez.Control");

// Listed in the bridge device's UUIDs and used as the UUID of its first GATT service.
const QString deviceInformationUuid = QStringLiteral("0000180a-0000-1000-8000-00805f9b34fb");
const QString manufacturerNameUuid = QStringLiteral("00002a29-0000-1000-8000-00805f9b34fb");
const QString cccdUuid = QStringLiteral("00002902-0000-1000-8000-00805f9b34fb");

// Error names passed to replyError by the handlers below.
const QString errorFailed = QStringLiteral("org.bluez.Error.Failed");
const QString errorNotReady = QStringLiteral("org.bluez.Error.NotReady");
const QString errorNotConnected = QStringLiteral("org.bluez.Error.NotConnected");
const QString errorNotSupported = QStringLiteral("org.bluez.Error.NotSupported");
const QString errorInvalidArguments = QStringLiteral("org.bluez.Error.InvalidArguments");

// The GATT objects of the bridge, below the device path. Handles are spaced as a real database would
// be, so the order of the paths is the order of the attributes.
const QString deviceInformationService = QStringLiteral("/service0010");
// These suffixes are appended to the bridge device path, so every GATT object is a child of that
// device.
const QString manufacturerNameCharacteristic = QStringLiteral("/service0010/char0011");
const QString bridgeService = QStringLiteral("/service0020");
const QString notifyCharacteristic = QStringLiteral("/service0020/char0021");
const QString notifyCccd = QStringLiteral("/service0020/char0021/desc0023");
const QString writeCharacteristic = QStringLiteral("/service0020/char0024");

// Bytes of the ATT header, subtracted from the MTU to give the largest write command or
// notification payload: 247 - 3 = 244.
constexpr int attHeaderSize = 3;
// Restored by reset(); it matches the initial value of m_mtu.
constexpr int defaultMtu = 247;
// Signal strength of the bridge advertiser at construction and after reset. AddAdvertiser sets its
// own value.
constexpr qint16 defaultRssi = -58;
// Devices show up a moment after discovery starts, as their first advertisement arrives.
constexpr int advertisingDelayMs = 10;

// Wraps a path string so the property goes on the bus with the D-Bus object-path type, not as a
// string.
QVariant objectPath(const QString &text)
{
    return QVariant::fromValue(QDBusObjectPath(text));
}

} // namespace

// Members are initialised in declaration order, so m_clock exists before m_bms is built on it, and
// m_options is already moved in when m_adapterPath reads twoAdapters.
FakeBluez::FakeBluez(QDBusConnection bus, Options options, QObject *parent)
    : QObject(parent), m_bus(bus), m_options(std::move(options)), m_tree(bus),
      m_clock(std::make_unique<SystemClock>()), m_bms(std::make_unique<VirtualBms>(*m_clock)),
      m_adapterPath(m_options.twoAdapters ? secondAdapterPath : firstAdapterPath)
{
    // The bridge is the only advertiser at first, and its bridge flag is what gives it service
    // UUIDs and a connectable GATT database.
    m_advertisers.insert(m_options.bridgeAddress, Advertiser{m_options.bridgeName, defaultRssi, true});

    // The root object carries only empty manager interfaces, so clients that look for them find
    // them.
    m_tree.addObject(QStringLiteral("/org/bluez"), {{QStringLiteral("org.bluez.AgentManager1"), {}},
                                                    {QStringLiteral("org.bluez.ProfileManager1"), {}}});
    // With two adapters, hci0 is added with nothing in range and m_adapterPath is hci1.
    if (m_options.twoAdapters)
        addSpareAdapter();
    addAdapter();
    m_tree.addObject(controlPath, {{controlInterface, {}}}, false);

    // Handlers are keyed by interface and member, not by path. Each handler therefore serves every
    // object with that interface and has to check call.path() itself.
    installAdapterMethods();
    installDeviceMethods();
    installGattMethods();
    installControlMethods();
}

FakeBluez::~FakeBluez() = default;

// The tree is registered before the name is taken, so the objects are in place once org.bluez can
// be seen. Either failure returns false.
bool FakeBluez::start()
{
    if (!m_tree.registerOnBus()) {
        qCritical("fake bluetoothd: cannot register the object tree: %s",
                  qPrintable(m_bus.lastError().message()));
        return false;
    }
    if (!m_bus.registerService(QStringLiteral("org.bluez"))) {
        qCritical("fake bluetoothd: cannot own org.bluez: %s", qPrintable(m_bus.lastError().message()));
        return false;
    }
    return true;
}

// For example, C0:FF:EE:00:00:01 on hci0 gives /org/bluez/hci0/dev_C0_FF_EE_00_00_01. The address
// is copied before replace, so the argument is left unchanged.
QString FakeBluez::devicePath(const QString &address) const
{
    return m_adapterPath + QStringLiteral("/dev_") +
           QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
}

QString FakeBluez::notifyPath() const
{
    return bridgePath() + notifyCharacteristic;
}

QString FakeBluez::writePath() const
{
    return bridgePath() + writeCharacteristic;
}

// The link state lives only in the tree's Connected property, so completeConnect and
// dropBridgeLink change it by setting that property.
bool FakeBluez::bridgeLinked() const
{
    return m_tree.property(bridgePath(), deviceInterface, QStringLiteral("Connected")).toBool();
}

// --- adapter ---------------------------------------------------------------------------------------

void FakeBluez::installAdapterMethods()
{
    // A Powered write on the in-range adapter goes through setPowered, which tears down links and
    // discovery. On any other adapter the value is only stored. The writer returns an empty string
    // in every case.
    m_tree.setPropertyWriter(adapterInterface, QStringLiteral("Powered"),
                             [this](const QString &path, const QVariant &v) {
                                 if (path == m_adapterPath)
                                     setPowered(v.toBool());
                                 else
                                     m_tree.setProperty(path, adapterInterface, QStringLiteral("Powered"), v);
                                 return QString();
                             });
    // These properties are stored exactly as written and have no other effect.
    for (const QString &name :
         {QStringLiteral("Alias"), QStringLiteral("Discoverable"), QStringLiteral("Pairable")}) {
        m_tree.setPropertyWriter(adapterInterface, name,
                                 [this, name](const QString &path, const QVariant &value) {
                                     m_tree.setProperty(path, adapterInterface, name, value);
                                     return QString();
                                 });
    }
    m_tree.setMethodHandler(adapterInterface, QStringLiteral("StartDiscovery"),
                            [this](const QDBusMessage &call) { startDiscovery(call); });
    m_tree.setMethodHandler(adapterInterface, QStringLiteral("StopDiscovery"),
                            [this](const QDBusMessage &call) { stopDiscovery(call); });
    // The filter is accepted and ignored, and advertise() reports every advertiser regardless of
    // it.
    m_tree.setMethodHandler(adapterInterface, QStringLiteral("SetDiscoveryFilter"),
                            [this](const QDBusMessage &call) { m_tree.reply(call); });
    m_tree.setMethodHandler(adapterInterface, QStringLiteral("GetDiscoveryFilters"),
                            [this](const QDBusMessage &call) {
                                m_tree.reply(call, {QStringList{"UUIDs", "RSSI", "Pathloss", "Transport",
                                                                "DuplicateData", "Discoverable", "Pattern"}});
                            });
    // RemoveDevice looks for an advertiser whose device path equals the argument. It fails when
    // there is none, or when that device has not been discovered yet or was already removed. The
    // advertiser stays in the map, so the next advertise() during discovery brings the device
    // back.
    m_tree.setMethodHandler(
        adapterInterface, QStringLiteral("RemoveDevice"), [this](const QDBusMessage &call) {
            const QString target = qvariant_cast<QDBusObjectPath>(call.arguments().value(0)).path();
            const auto it =
                std::find_if(m_advertisers.keyBegin(), m_advertisers.keyEnd(),
                             [&](const QString &address) { return devicePath(address) == target; });
            if (it == m_advertisers.keyEnd() || !m_tree.hasObject(target)) {
                m_tree.replyError(call, QStringLiteral("org.bluez.Error.DoesNotExist"),
                                  QStringLiteral("Does Not Exist"));
                return;
            }
            removeDevice(*it);
            m_tree.reply(call);
        });
}

// An adapter object's properties as bluetoothd gives them.
QVariantMap FakeBluez::adapterProperties(const QString &path, const QString &name, bool powered)
{
    return {{QStringLiteral("Address"), adapterAddress(path)},
            {QStringLiteral("AddressType"), QStringLiteral("public")},
            {QStringLiteral("Name"), name},
            {QStringLiteral("Alias"), name},
            {QStringLiteral("Class"), quint32(0x7c010c)},
            {QStringLiteral("Powered"), powered},
            {QStringLiteral("Discoverable"), false},
            {QStringLiteral("DiscoverableTimeout"), quint32(180)},
            {QStringLiteral("Pairable"), true},
            {QStringLiteral("PairableTimeout"), quint32(0)},
            {QStringLiteral("Discovering"), false},
            {QStringLiteral("UUIDs"), QStringList()},
            {QStringLiteral("Modalias"), QStringLiteral("usb:v1D6Bp0246d0542")}};
}

// Uses the current m_powered, so an adapter re-added after SetAdapterPresent(false) keeps the
// power state it had.
void FakeBluez::addAdapter()
{
    m_tree.addObject(
        m_adapterPath,
        {{adapterInterface, adapterProperties(m_adapterPath, QStringLiteral("ohmtrail-fake"), m_powered)}});
}

// The adapter with nothing in its range: discovery runs and finds nothing.
void FakeBluez::addSpareAdapter()
{
    // The spare is always created powered. Its Powered writes are only stored, because setPowered
    // applies to m_adapterPath alone.
    m_tree.addObject(firstAdapterPath,
                     {{adapterInterface,
                       adapterProperties(firstAdapterPath, QStringLiteral("ohmtrail-fake-spare"), true)}});
}

// Discovery on the spare only toggles its Discovering property and never advertises. Unlike the
// main adapter, stopping it fails only when the object is gone, never because discovery was not
// running. The reply goes out before the property change, in the same order as startDiscovery.
void FakeBluez::setSpareDiscovering(const QDBusMessage &call, bool discovering)
{
    const QString path = call.path();
    if (!m_tree.hasObject(path)) {
        m_tree.replyError(call, errorNotReady, QStringLiteral("Resource Not Ready"));
        return;
    }
    m_tree.reply(call);
    m_tree.setProperty(path, adapterInterface, QStringLiteral("Discovering"), discovering);
}

// hci0 is 00:1A:7D:DA:71:10, hci1 00:1A:7D:DA:71:11.
QString FakeBluez::adapterAddress(const QString &path)
{
    // Any path other than hci1 gets the hci0 address.
    return path == secondAdapterPath ? QStringLiteral("00:1A:7D:DA:71:11")
                                     : QStringLiteral("00:1A:7D:DA:71:10");
}

// Like a controller unplugged: its links, its devices and then the adapter object go.
void FakeBluez::setAdapterPresent(bool present)
{
    // Nothing happens when the adapter is already in the requested state. Bringing it back adds
    // only the adapter; devices return with the next discovery.
    if (present == m_tree.hasObject(m_adapterPath))
        return;
    if (present) {
        addAdapter();
        return;
    }
    // The pending connect and the link are ended while the device objects still exist.
    // removeSubtree on the adapter path then takes away the devices below it. m_discovering is
    // cleared without a Discovering change because the object itself goes.
    failPendingConnect(QStringLiteral("Adapter removed"));
    dropBridgeLink();
    m_discovering = false;
    m_tree.removeSubtree(m_adapterPath);
}

void FakeBluez::setPowered(bool powered)
{
    // A repeated value is ignored, so it causes no property change.
    if (powered == m_powered)
        return;
    m_powered = powered;
    // Powering off fails a pending connect, drops the link and ends discovery. Powering on
    // restores none of these.
    if (!powered) {
        failPendingConnect(QStringLiteral("Adapter powered off"));
        dropBridgeLink();
        if (m_discovering)
            endDiscovery();
    }
    // The property is set last, so Powered false is seen only after the link and discovery are
    // already down.
    m_tree.setProperty(m_adapterPath, adapterInterface, QStringLiteral("Powered"), powered);
}

void FakeBluez::startDiscovery(const QDBusMessage &call)
{
    // Calls on any other adapter path go to the spare's handling.
    if (call.path() != m_adapterPath) {
        setSpareDiscovering(call, true);
        return;
    }
    if (!m_powered) {
        m_tree.replyError(call, errorNotReady, QStringLiteral("Resource Not Ready"));
        return;
    }
    // A StartDiscovery while discovery already runs gets a plain reply and does not start a second
    // advertising timer.
    m_tree.reply(call);
    if (m_discovering)
        return;
    m_discovering = true;
    m_tree.setProperty(m_adapterPath, adapterInterface, QStringLiteral("Discovering"), true);
    // If discovery is stopped within these 10 ms, advertise() finds m_discovering false and does
    // nothing.
    QTimer::singleShot(advertisingDelayMs, this, &FakeBluez::advertise);
}

void FakeBluez::stopDiscovery(const QDBusMessage &call)
{
    if (call.path() != m_adapterPath) {
        setSpareDiscovering(call, false);
        return;
    }
    // Stopping when no discovery runs gives org.bluez.Error.Failed, as bluetoothd does.
    if (!m_discovering) {
        m_tree.replyError(call, errorFailed, QStringLiteral("No discovery started"));
        return;
    }
    m_tree.reply(call);
    endDiscovery();
}

// Like bluetoothd, forgets the signal strength of every device once discovery ends.
void FakeBluez::endDiscovery()
{
    m_discovering = false;
    m_tree.setProperty(m_adapterPath, adapterInterface, QStringLiteral("Discovering"), false);
    for (const QString &address : m_advertisers.keys())
        m_tree.removeProperty(devicePath(address), deviceInterface, QStringLiteral("RSSI"));
}

void FakeBluez::advertise()
{
    // Handles a timer that fires after discovery has stopped or the adapter has gone.
    if (!m_discovering)
        return;
    // A device already known only gets its RSSI back, since endDiscovery removed it. A new device
    // is created with the full property set, and only the bridge lists service UUIDs.
    for (auto it = m_advertisers.cbegin(); it != m_advertisers.cend(); ++it) {
        const QString path = devicePath(it.key());
        if (m_tree.hasObject(path)) {
            m_tree.setProperty(path, deviceInterface, QStringLiteral("RSSI"), it->rssi);
            continue;
        }
        QStringList uuids;
        if (it->bridge)
            uuids = {deviceInformationUuid, m_options.profile.serviceUuid};
        m_tree.addObject(path, {{deviceInterface,
                                 {{QStringLiteral("Address"), it.key()},
                                  {QStringLiteral("AddressType"), QStringLiteral("public")},
                                  {QStringLiteral("Name"), it->name},
                                  {QStringLiteral("Alias"), it->name},
                                  {QStringLiteral("Paired"), false},
                                  {QStringLiteral("Bonded"), false},
                                  {QStringLiteral("Trusted"), false},
                                  {QStringLiteral("Blocked"), false},
                                  {QStringLiteral("LegacyPairing"), false},
                                  {QStringLiteral("RSSI"), it->rssi},
                                  {QStringLiteral("Connected"), false},
                                  {QStringLiteral("UUIDs"), uuids},
                                  {QStringLiteral("Adapter"), objectPath(m_adapterPath)},
                                  {QStringLiteral("ServicesResolved"), false}}}});
    }
}

// For the bridge, the pending connect and the link are ended first so the client gets its error
// reply and the property changes before the object goes.
void FakeBluez::removeDevice(const QString &address)
{
    if (m_advertisers.value(address).bridge) {
        failPendingConnect(QStringLiteral("Device removed"));
        dropBridgeLink();
    }
    m_tree.removeSubtree(devicePath(address));
}

// --- device ----------------------------------------------------------------------------------------

void FakeBluez::installDeviceMethods()
{
    m_tree.setMethodHandler(deviceInterface, QStringLiteral("Connect"),
                            [this](const QDBusMessage &call) { connectBridge(call); });
    // Disconnect fails on any device but the bridge, or when the bridge is neither linked nor
    // connecting. Otherwise a pending Connect, including a hung one, is answered with "Operation
    // was cancelled" and the link is dropped.
    m_tree.setMethodHandler(deviceInterface, QStringLiteral("Disconnect"), [this](const QDBusMessage &call) {
        if (call.path() != bridgePath() || (!bridgeLinked() && !m_pendingConnect)) {
            m_tree.replyError(call, errorNotConnected, QStringLiteral("Not Connected"));
            return;
        }
        failPendingConnect(QStringLiteral("Operation was cancelled"));
        dropBridgeLink();
        m_tree.reply(call);
    });
}

void FakeBluez::connectBridge(const QDBusMessage &call)
{
    // The checks run in this order: not the bridge, then not powered, then already linked (a
    // success reply at once), then a connect already pending.
    if (call.path() != bridgePath()) {
        m_tree.replyError(call, errorNotSupported, QStringLiteral("Operation is not supported"));
        return;
    }
    if (!m_powered) {
        m_tree.replyError(call, errorNotReady, QStringLiteral("Resource Not Ready"));
        return;
    }
    if (bridgeLinked()) {
        m_tree.reply(call);
        return;
    }
    if (m_pendingConnect) {
        m_tree.replyError(call, QStringLiteral("org.bluez.Error.InProgress"),
                          QStringLiteral("Operation already in progress"));
        return;
    }
    // Fail answers at once. Hang keeps the call until Disconnect, power-off, device or adapter
    // removal, or Reset fails it.
    switch (m_connectBehaviour) {
    case ConnectBehaviour::Fail:
        m_tree.replyError(call, errorFailed, QStringLiteral("le-connection-abort-by-local"));
        return;
    case ConnectBehaviour::Hang:
        m_pendingConnect = call; // answered only when cancelled
        return;
    case ConnectBehaviour::Normal:
        m_pendingConnect = call;
        // Normal completes on a later pass of the event loop, so a second Connect arriving before
        // then gets InProgress.
        QTimer::singleShot(0, this, &FakeBluez::completeConnect);
        return;
    }
}

// The order bluetoothd keeps: link up, GATT objects exported, services resolved, then the reply.
void FakeBluez::completeConnect()
{
    // The pending call may already have been failed by a Disconnect or power-off before this timer
    // runs.
    if (!m_pendingConnect)
        return;
    // The call is copied and the slot cleared before any property changes, so the connect no
    // longer counts as pending while they are emitted.
    const QDBusMessage call = *m_pendingConnect;
    m_pendingConnect.reset();
    m_tree.setProperty(bridgePath(), deviceInterface, QStringLiteral("Connected"), true);
    addGattObjects();
    m_tree.setProperty(bridgePath(), deviceInterface, QStringLiteral("ServicesResolved"), true);
    m_tree.reply(call);
}

void FakeBluez::failPendingConnect(const QString &reason)
{
    // Does nothing when no connect is pending. Otherwise the caller gets org.bluez.Error.Failed
    // with the given reason.
    if (!m_pendingConnect)
        return;
    m_tree.replyError(*m_pendingConnect, errorFailed, reason);
    m_pendingConnect.reset();
}

// The device is gone from the link: GATT objects of an unpaired device go with it.
void FakeBluez::dropBridgeLink()
{
    // Returns early when not linked, so repeated drops emit nothing. GATT objects exist only while
    // the bridge is linked.
    if (!bridgeLinked())
        return;
    const QString device = bridgePath();
    // ServicesResolved goes false before Connected, the reverse of completeConnect, and then both
    // service subtrees are removed.
    m_tree.setProperty(device, deviceInterface, QStringLiteral("ServicesResolved"), false);
    m_tree.setProperty(device, deviceInterface, QStringLiteral("Connected"), false);
    for (const QString &service : {deviceInformationService, bridgeService})
        m_tree.removeSubtree(device + service);
}

// The MTU property and its visibility are read only here, at connect time. SetMtu while linked
// leaves the exported MTU as it was, but writeToBridge and notifyAnswer read m_mtu on every call.
void FakeBluez::addGattObjects()
{
    const QString device = bridgePath();
    const BridgeProfile &profile = m_options.profile;
    const QVariant mtuProperty = QVariant::fromValue(quint16(m_mtu));
    // Notifying is added only for characteristics whose flags include notify. startNotify relies
    // on its absence to refuse the others.
    const auto characteristic = [&](const QString &uuid, const QString &service, const QStringList &flags,
                                    const QByteArray &value) {
        QVariantMap properties{{QStringLiteral("UUID"), uuid},
                               {QStringLiteral("Service"), objectPath(device + service)},
                               {QStringLiteral("Value"), value},
                               {QStringLiteral("Flags"), flags}};
        if (m_mtuVisible)
            properties.insert(QStringLiteral("MTU"), mtuProperty);
        if (flags.contains(QStringLiteral("notify")))
            properties.insert(QStringLiteral("Notifying"), false);
        return InterfaceMap{{characteristicInterface, properties}};
    };
    const auto service = [&](const QString &uuid) {
        return InterfaceMap{{serviceInterface,
                             {{QStringLiteral("UUID"), uuid},
                              {QStringLiteral("Device"), objectPath(device)},
                              {QStringLiteral("Primary"), true}}}};
    };

    // Objects are added in attribute-handle order: each service before its characteristics, and
    // the CCCD before the write characteristic.
    m_tree.addObject(device + deviceInformationService, service(deviceInformationUuid));
    m_tree.addObject(device + manufacturerNameCharacteristic,
                     characteristic(manufacturerNameUuid, deviceInformationService, {QStringLiteral("read")},
                                    QByteArrayLiteral("Ohmtrail fake bridge")));
    m_tree.addObject(device + bridgeService, service(profile.serviceUuid));
    m_tree.addObject(device + notifyCharacteristic,
                     characteristic(profile.notifyUuid, bridgeService, {QStringLiteral("notify")}, {}));
    m_tree.addObject(device + notifyCccd,
                     {{descriptorInterface,
                       {{QStringLiteral("UUID"), cccdUuid},
                        {QStringLiteral("Characteristic"), objectPath(device + notifyCharacteristic)},
                        {QStringLiteral("Value"), QByteArray()}}}});
    m_tree.addObject(device + writeCharacteristic,
                     characteristic(profile.writeUuid, bridgeService,
                                    {QStringLiteral("write-without-response"), QStringLiteral("write")}, {}));
}

// --- GATT ------------------------------------------------------------------------------------------

void FakeBluez::installGattMethods()
{
    // Builds a ReadValue handler bound to one interface. It returns the object's stored Value, and
    // fails when the bridge is not linked.
    const auto readValue = [this](const QString &interface) {
        return [this, interface](const QDBusMessage &call) {
            if (!bridgeLinked()) {
                m_tree.replyError(call, errorFailed, QStringLiteral("Not connected"));
                return;
            }
            m_tree.reply(call,
                         {m_tree.property(call.path(), interface, QStringLiteral("Value")).toByteArray()});
        };
    };
    m_tree.setMethodHandler(characteristicInterface, QStringLiteral("ReadValue"),
                            readValue(characteristicInterface));
    m_tree.setMethodHandler(descriptorInterface, QStringLiteral("ReadValue"), readValue(descriptorInterface));
    m_tree.setMethodHandler(characteristicInterface, QStringLiteral("WriteValue"),
                            [this](const QDBusMessage &call) { writeToBridge(call); });
    // Descriptor writes are always refused, so the CCCD keeps its empty value and notifications
    // are switched only through StartNotify.
    m_tree.setMethodHandler(descriptorInterface, QStringLiteral("WriteValue"),
                            [this](const QDBusMessage &call) {
                                m_tree.replyError(call, QStringLiteral("org.bluez.Error.NotPermitted"),
                                                  QStringLiteral("Write not permitted"));
                            });
    m_tree.setMethodHandler(characteristicInterface, QStringLiteral("StartNotify"),
                            [this](const QDBusMessage &call) { startNotify(call); });
    // StopNotify clears Notifying without checking the link or whether the characteristic can
    // notify.
    m_tree.setMethodHandler(
        characteristicInterface, QStringLiteral("StopNotify"), [this](const QDBusMessage &call) {
            m_tree.setProperty(call.path(), characteristicInterface, QStringLiteral("Notifying"), false);
            m_tree.reply(call);
        });
    // Both acquire calls always fail with NotSupported, so a client has to fall back to WriteValue
    // and StartNotify.
    for (const QString &member : {QStringLiteral("AcquireWrite"), QStringLiteral("AcquireNotify")}) {
        m_tree.setMethodHandler(characteristicInterface, member, [this](const QDBusMessage &call) {
            m_tree.replyError(call, errorNotSupported, QStringLiteral("Operation is not supported"));
        });
    }
}

void FakeBluez::writeToBridge(const QDBusMessage &call)
{
    const QByteArray value = call.arguments().value(0).toByteArray();
    const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().value(1));
    // A missing type option counts as request.
    const QString type = options.value(QStringLiteral("type"), QStringLiteral("request")).toString();
    // The checks run in this order: link, target path, command length, and only then the type.
    // With MTU 247, a 245-byte command fails while a 245-byte request passes, because only
    // commands are length-checked.
    if (!bridgeLinked()) {
        m_tree.replyError(call, errorFailed, QStringLiteral("Not connected"));
        return;
    }
    if (call.path() != writePath()) {
        m_tree.replyError(call, QStringLiteral("org.bluez.Error.NotPermitted"),
                          QStringLiteral("Write not permitted"));
        return;
    }
    if (type == QLatin1String("command") && value.size() > m_mtu - attHeaderSize) {
        m_tree.replyError(call, errorFailed, QStringLiteral("Failed to initiate write"));
        return;
    }
    if (type != QLatin1String("command") && type != QLatin1String("request")) {
        m_tree.replyError(call, errorInvalidArguments, QStringLiteral("Invalid arguments in method call"));
        return;
    }
    // The reply goes out before the value reaches the BMS, so every answer notification follows
    // the write's reply.
    m_tree.reply(call);
    // Each answer frame the BMS returns for this write is sent out as notifications.
    for (const QByteArray &answer : m_bms->receive(value))
        notifyAnswer(answer);
}

// One answer frame goes out as notifications of at most MTU - 3 bytes each.
void FakeBluez::notifyAnswer(const QByteArray &frame)
{
    // If notifications are not enabled, the answers are dropped, not queued.
    if (!m_tree.property(notifyPath(), characteristicInterface, QStringLiteral("Notifying")).toBool())
        return;
    // With MTU 247 the payload is 244, so a 500-byte frame goes out as 244, 244 and 12 bytes. An
    // empty frame sends nothing.
    const int payload = m_mtu - attHeaderSize;
    for (qsizetype offset = 0; offset < frame.size(); offset += payload)
        m_tree.notifyProperty(notifyPath(), characteristicInterface, QStringLiteral("Value"),
                              frame.mid(offset, payload));
}

void FakeBluez::startNotify(const QDBusMessage &call)
{
    if (!bridgeLinked()) {
        m_tree.replyError(call, errorFailed, QStringLiteral("Not connected"));
        return;
    }
    // Only a characteristic created with the notify flag has a Notifying value, so a null value
    // marks one that cannot notify.
    if (m_tree.property(call.path(), characteristicInterface, QStringLiteral("Notifying")).isNull()) {
        m_tree.replyError(call, errorNotSupported, QStringLiteral("Operation is not supported"));
        return;
    }
    // A refusal set through SetNotifyRefused is checked only after the link and capability checks.
    if (m_refuseNotify) {
        m_tree.replyError(call, errorFailed, QStringLiteral("Notify refused by the device"));
        return;
    }
    m_tree.setProperty(call.path(), characteristicInterface, QStringLiteral("Notifying"), true);
    m_tree.reply(call);
}

// --- control ---------------------------------------------------------------------------------------

void FakeBluez::installControlMethods()
{
    // Every control method runs its action and then replies success, whatever the arguments. A
    // missing argument reads as QList's default value, so SetPowered with no arguments powers off.
    const auto control = [this](const QString &member, std::function<void(const QVariantList &)> action) {
        m_tree.setMethodHandler(controlInterface, member, [this, action](const QDBusMessage &call) {
            action(call.arguments());
            m_tree.reply(call);
        });
    };
    control(QStringLiteral("Reset"), [this](const QVariantList &) { reset(); });
    control(QStringLiteral("DropLink"), [this](const QVariantList &) { dropBridgeLink(); });
    control(QStringLiteral("SetPowered"),
            [this](const QVariantList &args) { setPowered(args.value(0).toBool()); });
    control(QStringLiteral("SetAdapterPresent"),
            [this](const QVariantList &args) { setAdapterPresent(args.value(0).toBool()); });
    control(QStringLiteral("SetConnectBehaviour"), [this](const QVariantList &args) {
        const QString behaviour = args.value(0).toString();
        // Any string other than hang or fail selects Normal.
        m_connectBehaviour = behaviour == QLatin1String("hang")   ? ConnectBehaviour::Hang
                             : behaviour == QLatin1String("fail") ? ConnectBehaviour::Fail
                                                                  : ConnectBehaviour::Normal;
    });
    // An unknown address is ignored. The new RSSI reaches the bus at once only while discovering
    // and once the device is known; otherwise it takes effect at the next advertise().
    control(QStringLiteral("SetRssi"), [this](const QVariantList &args) {
        const QString address = args.value(0).toString();
        if (!m_advertisers.contains(address))
            return;
        m_advertisers[address].rssi = qint16(args.value(1).toInt());
        if (m_discovering && m_tree.hasObject(devicePath(address)))
            m_tree.setProperty(devicePath(address), deviceInterface, QStringLiteral("RSSI"),
                               m_advertisers[address].rssi);
    });
    // Inserting an address already in the map replaces its entry, and entries made here are always
    // plain advertisers. During discovery an advertise() is scheduled so the device appears.
    control(QStringLiteral("AddAdvertiser"), [this](const QVariantList &args) {
        m_advertisers.insert(args.value(0).toString(),
                             Advertiser{args.value(1).toString(), qint16(args.value(2).toInt())});
        if (m_discovering)
            QTimer::singleShot(advertisingDelayMs, this, &FakeBluez::advertise);
    });
    // Affects later write-length checks and notification chunking at once, but the MTU property
    // only at the next connect.
    control(QStringLiteral("SetMtu"), [this](const QVariantList &args) { m_mtu = args.value(0).toInt(); });
    control(QStringLiteral("SetMtuVisible"),
            [this](const QVariantList &args) { m_mtuVisible = args.value(0).toBool(); });
    control(QStringLiteral("SetNotifyRefused"),
            [this](const QVariantList &args) { m_refuseNotify = args.value(0).toBool(); });
}

// Back to a freshly started daemon: adapter on, nothing known, nothing linked, default behaviour.
void FakeBluez::reset()
{
    // The adapter is restored first so that the teardown steps and the later Powered change act on
    // an existing object.
    setAdapterPresent(true);
    failPendingConnect(QStringLiteral("Operation was cancelled"));
    dropBridgeLink();
    if (m_discovering)
        endDiscovery();
    // Device objects are removed by looping over the old advertiser keys, which is why the map is
    // replaced only afterwards.
    for (const QString &address : m_advertisers.keys())
        m_tree.removeSubtree(devicePath(address));
    m_advertisers = {{m_options.bridgeAddress, Advertiser{m_options.bridgeName, defaultRssi, true}}};
    // Emits Powered true only if the adapter was off, because setPowered ignores an unchanged
    // value.
    setPowered(true);
    m_connectBehaviour = ConnectBehaviour::Normal;
    m_refuseNotify = false;
    m_mtuVisible = true;
    m_mtu = defaultMtu;
}
