#pragma once

#include "core/ble/adapter_choice.h"
#include "qt_ble_central_deferred.h"

#include <QBluetoothDeviceInfo>
#include <QDBusConnection>
#include <QFuture>
#include <QObject>
#include <optional>

class QBluetoothDeviceDiscoveryAgent;

// Makes sure BlueZ knows a device before Qt is asked to link to it. Qt can only link to devices that
// bluetoothd has an object for, and bluetoothd drops an unpaired device about 30 s after discovery
// ends and whenever it restarts. So when the device is not among BlueZ's objects, a discovery of its
// own runs until the device shows up. That discovery is not a scan: it reports nothing as scan
// results, and it ends with the locator (a user's scan running alongside goes on).
class QtBleDeviceLocator : public QObject
{
    Q_OBJECT

public:
    // Looks among the devices of `adapter` and discovers through it (nullopt: the default adapter).
    QtBleDeviceLocator(QDBusConnection bus, QString address, std::optional<BluetoothAdapter> adapter,
                       QObject *parent = nullptr);
    ~QtBleDeviceLocator() override;

    // Finishes with the device as the discovery saw it; when BlueZ already knew it, with the device under
    // the name bluetoothd keeps for it, or nullopt when bluetoothd has no name for it. Fails when BlueZ
    // cannot be asked or the discovery cannot run. Called once.
    QFuture<std::optional<QBluetoothDeviceInfo>> locate();

    bool isDiscovering() const;

private:
    void startDiscovery();
    void onDeviceSeen(const QBluetoothDeviceInfo &device);
    void stopDiscovery();

    QDBusConnection m_bus;
    QString m_address;
    std::optional<BluetoothAdapter> m_adapter;
    QBluetoothDeviceDiscoveryAgent *m_discovery = nullptr;
    Deferred<QBluetoothDeviceInfo> m_sighting;
};
