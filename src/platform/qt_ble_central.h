#pragma once

#include "core/ble/adapter_choice.h"
#include "core/ble/ble_central.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QDBusConnection>
#include <QHash>
#include <QPointer>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QDBusMessage;
class QDBusServiceWatcher;
class QtBleCentralLink;

// BleCentral on Qt Bluetooth with BlueZ (Linux).
//
// Identifiers are Qt's address texts: upper-case MAC addresses. A lower-case identifier is taken as
// its upper-case form, and signals carry the upper-case form. UUID texts are 36 lower-case characters
// without braces, 16-bit UUIDs included (0000fff0-0000-1000-8000-00805f9b34fb).
//
// Qt decides once per process, on first use, whether bluetoothd speaks D-Bus; asked while org.bluez is
// not on the system bus it falls back to the kernel for good. So nothing of Qt Bluetooth is touched
// until org.bluez is there: until then the adapter is Unavailable and scans and connects fail; when
// bluetoothd appears later, or an adapter is plugged in or out, the adapter state follows.
//
// What BlueZ adds to the contract:
// - startScan() also emits an empty list right away, the start of the new scan's list.
// - bluetoothd forgets an unpaired device about 30 s after discovery ends, and on restart, and Qt can
//   link only to devices it knows. connectToDevice() of such a device first runs a discovery until the
//   device shows up, within the same timeout; that discovery adds no scan results (platformName()
//   does learn the name). A device BlueZ still knows is known by the name bluetoothd keeps for it
//   once connectToDevice() has looked it up.
// - requestMtu() reports the MTU bluetoothd negotiated by itself (GattCharacteristic1.MTU); Qt has no
//   MTU request on BlueZ. Once known, chunks longer than MTU - 3 are refused by writeWithoutResponse().
// - readRssi() reads Device1.RSSI, which bluetoothd keeps only while discovery runs: outside a scan it
//   fails.
// - A write without response counts as handed over once Qt accepted it; BlueZ's refusal, which comes
//   later, fails the next write to that device.
//
// Given an adapter (hciN or its address), everything goes through that adapter: scans, the discovery
// that finds a forgotten device, links, and the adapter state. It is looked up among BlueZ's adapters
// whenever bluetoothd appears or an adapter comes or goes; while it is not there the adapter is
// Unavailable and adapterChoiceProblem() names the adapters that are.
class QtBleCentral : public BleCentral
{
    Q_OBJECT

public:
    explicit QtBleCentral(QObject *parent = nullptr);
    explicit QtBleCentral(const QString &adapter, QObject *parent = nullptr);
    ~QtBleCentral() override;

    AdapterState adapterState() const override { return m_adapterState; }
    // Whether bluetoothd is on the system bus.
    bool serviceRunning() const override { return m_bluezAttached; }
    // The adapter in use; nullopt while there is none.
    std::optional<BluetoothAdapter> adapterInUse() const;
    // Why the adapter given cannot be used (it is not present), naming those that are; empty when it
    // can, or none was given.
    QString adapterChoiceProblem() const { return m_adapterChoiceProblem; }

    QFuture<void> startScan(std::chrono::milliseconds limit) override;
    QFuture<void> stopScan() override;
    QString platformName(const QString &id) const override;

    QFuture<void> connectToDevice(const QString &id, std::chrono::milliseconds timeout) override;
    QFuture<void> disconnectFromDevice(const QString &id) override;
    bool isConnected(const QString &id) const override;

    QFuture<int> requestMtu(const QString &id) override;
    QFuture<QList<GattServiceInfo>> discoverServices(const QString &id) override;
    QFuture<void> enableNotifications(const QString &id, const QString &serviceUuid,
                                      const QString &characteristicUuid) override;
    QFuture<void> writeWithoutResponse(const QString &id, const QString &serviceUuid,
                                       const QString &characteristicUuid, const QByteArray &chunk) override;
    QFuture<int> readRssi(const QString &id) override;

private slots:
    void onBluezObjectsChanged(const QDBusMessage &message);

private:
    QString unusableReason() const;
    void attachAdapter();
    void detachAdapter();
    void dropDiscoveryAgent();
    void setAdapterState(AdapterState state);
    void setBluezAttached(bool attached);
    void updateAdapterState();

    void onDeviceSeen(const QBluetoothDeviceInfo &device);
    void onScanError();
    void postScanResults();

    QtBleCentralLink *upLink(const QString &id) const;
    QFuture<int> readMtu(QString id);
    QFuture<int> readLinkRssi(QString id);

    QBluetoothAddress adapterAddress() const;

    QDBusConnection m_bus;
    QString m_wantedAdapter; // empty: the system's default adapter
    std::optional<BluetoothAdapter> m_adapter;
    QString m_adapterChoiceProblem;
    bool m_bluezAttached = false;
    QDBusServiceWatcher *m_bluezWatcher = nullptr;
    QBluetoothLocalDevice *m_localDevice = nullptr;
    QBluetoothDeviceDiscoveryAgent *m_discovery = nullptr;
    AdapterState m_adapterState = AdapterState::Unavailable;

    // A new scan starts a new generation; scan events queued by an older one are dropped.
    quint64 m_scanGeneration = 0;
    bool m_startingScan = false;
    QString m_scanStartError;
    QList<ScanResult> m_scanResults;
    QHash<QString, QBluetoothDeviceInfo> m_seenDevices;
    QHash<QString, QString> m_names;

    QHash<QString, QPointer<QtBleCentralLink>> m_links;
};
