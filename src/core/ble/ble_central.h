#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <stdexcept>

// A failure reported by the BLE central client; what() is the client's own text.
class BleError : public std::runtime_error
{
public:
    explicit BleError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

enum class AdapterState { Unknown, Unavailable, Unauthorized, Off, TurningOn, On, TurningOff };

// What keeps the adapter from use, in the causes a user can act on.
enum class BluetoothProblem { None, NoService, NoAdapter, AdapterOff, NotReady };
BluetoothProblem bluetoothProblem(AdapterState state, bool serviceRunning);

// One device of a running scan, as the client last saw it.
struct ScanResult
{
    QString id;   // the client's identifier; on Linux the upper-case MAC address
    QString name; // the platform's name for the device; empty when it has none
    int rssi = 0; // dBm at the last advertisement

    bool operator==(const ScanResult &) const = default;
};

// A discovered GATT service with its characteristics, UUIDs in the client's own text form.
struct GattServiceInfo
{
    QString uuid;
    QStringList characteristicUuids;

    bool operator==(const GattServiceInfo &) const = default;
};

// The platform's Bluetooth Low Energy central, reduced to what the BLE manager needs.
//
// Devices are named by identifier (`id`); the identifier is the device handle. Characteristics are
// named by the UUID texts that discoverServices() reported for their service and themselves.
// Everything runs on the caller's event loop. Asynchronous operations return a QFuture that finishes
// in a later turn of the event loop: fulfilled on success, failed with a BleError on failure. Signals
// are emitted from the event loop, never from inside a call the manager made.
//
// Adapter: adapterState() is the current state; adapterStateChanged() follows every change.
// serviceRunning() tells whether the platform's Bluetooth service (bluetoothd on Linux) is there to
// ask; an Unavailable adapter while it is means there is no adapter. serviceRunningChanged() follows it;
// a platform that cannot tell keeps the default, always running.
//
// Scanning: startScan(limit) clears the result list and finishes once scanning has begun (fails when
// it cannot begin, e.g. the adapter is off). While the scan runs, scanResultsChanged() carries the
// whole list of distinct devices seen in this scan, in order of first sighting, each with its latest
// RSSI; scanFailed() reports errors and the scan may go on. The client ends the scan by itself after
// `limit`. stopScan() ends a running scan and is harmless when none runs.
//
// Linking: connectToDevice(id, timeout) finishes when the link is up (services may then be
// discovered), fails on refusal or when the link is not up within `timeout`, and then leaves no
// link behind. The client never reconnects by itself. isConnected()/connectionStateChanged() give the
// link state of a device: true after a successful connect, false after a drop by the device or a
// disconnectFromDevice(). disconnectFromDevice() finishes when the link is down; it is harmless for
// a device that is not linked.
//
// After linking: requestMtu() finishes with the granted ATT MTU or fails where the platform cannot
// tell. discoverServices() lists the services in the device's order. enableNotifications() switches
// notifications on for one characteristic and may fail; from then on notificationReceived() carries
// the bytes of every notification of that characteristic, one signal per notification.
// writeWithoutResponse() finishes when one chunk has been handed to the link; it fails when the device
// is not linked, the characteristic is unknown, or the chunk is longer than the link takes. readRssi()
// gives the current signal strength in dBm and fails when the device is not linked or the platform
// cannot read it.
class BleCentral : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual AdapterState adapterState() const = 0;
    virtual bool serviceRunning() const { return true; }

    virtual QFuture<void> startScan(std::chrono::milliseconds limit) = 0;
    virtual QFuture<void> stopScan() = 0;
    // The name the platform has seen for this identifier, empty when none.
    virtual QString platformName(const QString &id) const = 0;

    virtual QFuture<void> connectToDevice(const QString &id, std::chrono::milliseconds timeout) = 0;
    virtual QFuture<void> disconnectFromDevice(const QString &id) = 0;
    virtual bool isConnected(const QString &id) const = 0;

    virtual QFuture<int> requestMtu(const QString &id) = 0;
    virtual QFuture<QList<GattServiceInfo>> discoverServices(const QString &id) = 0;
    virtual QFuture<void> enableNotifications(const QString &id, const QString &serviceUuid,
                                              const QString &characteristicUuid) = 0;
    virtual QFuture<void> writeWithoutResponse(const QString &id, const QString &serviceUuid,
                                               const QString &characteristicUuid,
                                               const QByteArray &chunk) = 0;
    virtual QFuture<int> readRssi(const QString &id) = 0;

signals:
    void adapterStateChanged(AdapterState state);
    void serviceRunningChanged(bool running);
    void scanResultsChanged(const QList<ScanResult> &results);
    void scanFailed(const QString &error);
    void connectionStateChanged(const QString &id, bool connected);
    void notificationReceived(const QString &id, const QString &characteristicUuid, const QByteArray &value);
};

QString adapterStateName(AdapterState state);

// How a connect fails where the platform can tell that no device has the identifier `id`: the text
// begins with notFoundError(id), and what follows says how the platform knows.
QString notFoundError(const QString &id);
bool isNotFoundError(const QString &message, const QString &id);
