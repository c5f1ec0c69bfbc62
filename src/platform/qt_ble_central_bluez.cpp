/*
 * Reads bluetoothd's object tree over D-Bus with one GetManagedObjects call to the root of
 * org.bluez. The call either blocks, for the list of adapters, or is asynchronous, through a
 * Deferred, for a BluezObjects snapshot. The snapshot keeps the parsed reply as object path to
 * interface to properties, plus the adapter path that limits device lookups. devicePath finds a
 * Device1 object by its Address. name, rssi and attMtu then read properties of that object or of
 * the characteristic objects below it. A snapshot is never refreshed; current values need a new
 * fetch.
 */
#include "qt_ble_central_bluez.h"

#include "qt_ble_central_deferred.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace {

const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString characteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");

// a{oa{sa{sv}}} read by hand: the typed form would need metatypes that Qt Bluetooth registers too.
QMap<QString, QMap<QString, QVariantMap>> readManagedObjects(const QDBusArgument &argument)
{
    QMap<QString, QMap<QString, QVariantMap>> objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        // Each outer entry holds an object path and then its own nested map of interfaces. Every
        // begin call must be closed by its end call in this nesting order, or the argument's read
        // position drifts and later entries are misread.
        argument.beginMapEntry();
        argument >> path;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString interface;
            QVariantMap properties;
            argument.beginMapEntry();
            argument >> interface >> properties;
            argument.endMapEntry();
            interfaces.insert(interface, properties);
        }
        argument.endMap();
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();
    return objects;
}

QDBusMessage managedObjectsCall()
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                          QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                          QStringLiteral("GetManagedObjects"));
}

QString adapterPath(const std::optional<BluetoothAdapter> &adapter)
{
    // An adapter named hci0 gives /org/bluez/hci0. Without an adapter the empty path makes
    // devicePath accept devices below any adapter.
    return adapter ? QStringLiteral("/org/bluez/") + adapter->name : QString();
}

} // namespace

QList<BluetoothAdapter> BluezObjects::adaptersNow(const QDBusConnection &bus)
{
    // Blocks until bluetoothd answers. An error reply, which includes the case of org.bluez not
    // being on the bus, leaves the list empty.
    const QDBusMessage reply = bus.call(managedObjectsCall());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const auto objects = readManagedObjects(qvariant_cast<QDBusArgument>(reply.arguments().constFirst()));
    QList<BluetoothAdapter> adapters;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const auto adapter = it->find(adapterInterface);
        // The name is the last path segment, so /org/bluez/hci1 gives hci1. The address is
        // upper-cased to match Qt's address texts.
        if (adapter != it->cend())
            adapters.append({it.key().section(QLatin1Char('/'), -1),
                             adapter->value(QStringLiteral("Address")).toString().toUpper()});
    }
    return adapters;
}

QFuture<BluezObjects> BluezObjects::fetch(const QDBusConnection &bus,
                                          const std::optional<BluetoothAdapter> &adapter)
{
    Deferred<BluezObjects> result;
    // The watcher is parented to the application, so it outlives this call. The lambda captures a
    // copy of result, which shares its promise, and the path as it is now, so the caller's adapter
    // need not outlive the call.
    auto *watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(managedObjectsCall()), QCoreApplication::instance());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, result, path = adapterPath(adapter)]() mutable {
            // deleteLater only queues the deletion, so reading the reply and the error below is
            // still valid.
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                result.fail(
                    QStringLiteral("BlueZ did not list its objects: %1").arg(watcher->error().message()));
                return;
            }
            BluezObjects objects;
            objects.m_adapterPath = path;
            objects.m_objects =
                readManagedObjects(qvariant_cast<QDBusArgument>(reply.arguments().constFirst()));
            result.resolve(std::move(objects));
        });
    return result.future();
}

QString BluezObjects::devicePath(const QString &address) const
{
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        // The trailing slash keeps adapters apart: with /org/bluez/hci1 as the adapter path,
        // /org/bluez/hci10/dev_… does not match.
        if (!m_adapterPath.isEmpty() && !it.key().startsWith(m_adapterPath + QLatin1Char('/')))
            continue;
        const auto device = it->find(deviceInterface);
        // The address is compared exactly, so callers must pass the upper-case form. The first
        // match in path order wins.
        if (device != it->cend() && device->value(QStringLiteral("Address")).toString() == address)
            return it.key();
    }
    return {};
}

QString BluezObjects::name(const QString &address) const
{
    // An unknown device gives an empty path, and each value() falls back to an empty default, so
    // the result is an empty string.
    return m_objects.value(devicePath(address))
        .value(deviceInterface)
        .value(QStringLiteral("Name"))
        .toString();
}

std::optional<int> BluezObjects::rssi(const QString &address) const
{
    const QString path = devicePath(address);
    const QVariant value = m_objects.value(path).value(deviceInterface).value(QStringLiteral("RSSI"));
    // A device without an RSSI property yields an invalid QVariant and so no reading, the same as
    // an unknown device.
    if (path.isEmpty() || !value.isValid())
        return std::nullopt;
    return value.toInt();
}

std::optional<int> BluezObjects::attMtu(const QString &address) const
{
    const QString path = devicePath(address);
    if (path.isEmpty())
        return std::nullopt;
    const QString below = path + QLatin1Char('/');
    // QMap keeps paths sorted, so every object below the device forms one run starting at
    // lowerBound. The loop stops at the first key outside it. The first characteristic in path
    // order that has an MTU decides: …/service000a/char000b is read before …/service0010/char0011.
    for (auto it = m_objects.lowerBound(below); it != m_objects.cend() && it.key().startsWith(below); ++it) {
        const QVariant mtu = it->value(characteristicInterface).value(QStringLiteral("MTU"));
        if (mtu.isValid())
            return mtu.toInt();
    }
    return std::nullopt;
}
