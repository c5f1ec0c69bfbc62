#pragma once

#include "core/ble/adapter_choice.h"
#include "core/ble/ble_central.h"
#include "qt_ble_central_deferred.h"
#include "qt_ble_central_locator.h"

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>

// One attempt at a link to one device, from connect to the end of the link, over one
// QLowEnergyController. A link is never reused: the central makes a new one for every connect, which
// also gives every link fresh QLowEnergyService objects.
//
// States: Connecting -> Up -> Closing -> Down, or Connecting -> Abandoning -> Down when the connect
// fails, times out or is cancelled while Qt is still busy with it. closed() marks Down, after which the
// central deletes the link. Connecting starts by making sure BlueZ knows the device (discovering it if
// need be, QtBleDeviceLocator); the connect timeout covers that too.
class QtBleCentralLink : public QObject
{
    Q_OBJECT

public:
    // Through `adapter`, or the system's default adapter when nullopt.
    QtBleCentralLink(QString id, const QBluetoothDeviceInfo &device, QDBusConnection bus,
                     std::optional<BluetoothAdapter> adapter, QObject *parent);
    ~QtBleCentralLink() override;

    const QString &id() const { return m_id; }
    bool isUp() const { return m_state == State::Up; }
    bool isConnecting() const { return m_state == State::Connecting; }

    QFuture<void> open(std::chrono::milliseconds timeout);
    QFuture<void> close();

    QFuture<QList<GattServiceInfo>> discoverServices();
    QFuture<void> enableNotifications(const QString &serviceUuid, const QString &characteristicUuid);
    QFuture<void> writeWithoutResponse(const QString &serviceUuid, const QString &characteristicUuid,
                                       const QByteArray &chunk);
    // The ATT MTU bluetoothd granted; from then on a chunk longer than MTU - 3 is refused here.
    void setAttMtu(int mtu) { m_attMtu = mtu; }

    // The text form of UUIDs in this client: 36 lower-case characters without braces, 16-bit UUIDs too
    // (FFF0 is reported as 0000fff0-0000-1000-8000-00805f9b34fb).
    static QString uuidText(const QBluetoothUuid &uuid);

signals:
    // The device was discovered on the way to the link, or BlueZ knew it and the name it advertised.
    void located(const QBluetoothDeviceInfo &device);
    void up();
    void down(); // the link that was up is gone: dropped by the device or closed by us
    void closed();
    void notification(const QString &characteristicUuid, const QByteArray &value);

private:
    enum class State { Idle, Connecting, Up, Closing, Abandoning, Down };

    struct PendingEnable
    {
        QLowEnergyService *service;
        Deferred<void> result;
    };

    QFuture<void> locateThenConnect();
    void connectController();
    void dropLocator();
    void onConnected();
    void onControllerError(QLowEnergyController::Error error);
    void onUnconnected();
    void failConnect(const QString &reason);
    void finish();

    QFuture<QList<GattServiceInfo>> runDiscovery();
    QFuture<QList<QBluetoothUuid>> discoverServiceUuids();
    QFuture<void> discoverDetails(QLowEnergyService *service);
    void watchService(QLowEnergyService *service);
    void onServiceError(QLowEnergyService *service, QLowEnergyService::ServiceError error);
    void onDescriptorWritten(QLowEnergyService *service, const QLowEnergyDescriptor &descriptor);
    // The characteristic an operation addresses, or the reason it cannot be addressed.
    struct Target
    {
        QLowEnergyService *service = nullptr;
        QLowEnergyCharacteristic characteristic;
        QString problem;
    };
    Target findTarget(const QString &serviceUuid, const QString &characteristicUuid) const;
    void failPendingOperations(const QString &reason);

    QString m_id;
    QBluetoothDeviceInfo m_device;
    QDBusConnection m_bus;
    std::optional<BluetoothAdapter> m_adapter;
    QtBleDeviceLocator *m_locator = nullptr;
    State m_state = State::Idle;
    QLowEnergyController *m_controller = nullptr;
    QTimer m_connectTimer;
    std::chrono::milliseconds m_connectTimeout{0};
    QString m_lastError;

    Deferred<void> m_connect;
    QList<Deferred<void>> m_closeWaiters;

    QList<QBluetoothUuid> m_serviceOrder;
    std::optional<Deferred<QList<QBluetoothUuid>>> m_serviceListing;
    std::optional<QFuture<QList<GattServiceInfo>>> m_discovery;
    QList<QPointer<QLowEnergyService>> m_services;
    QHash<QLowEnergyService *, Deferred<void>> m_detailWaits;
    QList<PendingEnable> m_pendingEnables;

    std::optional<int> m_attMtu;
    bool m_writing = false;
    QString m_writeErrorInCall;
    QString m_laterWriteError;
};
