#pragma once

#include "core/ble/adapter_choice.h"

#include <QDBusConnection>
#include <QFuture>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

// What Qt Bluetooth does not tell on Linux, read from bluetoothd's own objects: the signal strength of
// a linked device and the ATT MTU bluetoothd negotiated for it. One GetManagedObjects call gives a
// snapshot; devices are found by their address, which BlueZ writes in upper case, below the adapter
// given (nullopt: below any).
class BluezObjects
{
public:
    // Fails with a BleError when org.bluez does not answer.
    static QFuture<BluezObjects> fetch(const QDBusConnection &bus,
                                       const std::optional<BluetoothAdapter> &adapter = std::nullopt);
    // The adapters bluetoothd has, in the order of their object paths; asks and waits for
    // the answer. Empty when org.bluez does not answer.
    static QList<BluetoothAdapter> adaptersNow(const QDBusConnection &bus);

    // Whether bluetoothd has an object for the device, i.e. whether Qt can link to it.
    bool hasDevice(const QString &address) const { return !devicePath(address).isEmpty(); }
    // Device1.Name: the name the device advertised, empty when bluetoothd has heard none.
    QString name(const QString &address) const;
    // Device1.RSSI: present only while bluetoothd keeps a current reading, i.e. during discovery.
    std::optional<int> rssi(const QString &address) const;
    // GattCharacteristic1.MTU of the first characteristic of the device that carries one.
    std::optional<int> attMtu(const QString &address) const;

private:
    using InterfaceMap = QMap<QString, QVariantMap>;

    QString devicePath(const QString &address) const;

    QMap<QString, InterfaceMap> m_objects; // by object path
    QString m_adapterPath;                 // empty: devices below any adapter
};
