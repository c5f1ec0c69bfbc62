#pragma once

#include "async_value.h"
#include "core/ble/ble_manager.h"
#include "state_cell.h"

#include <QFuture>
#include <optional>

// The link as screens and automatic tasks use it: connects and disconnects one at a time (each waits
// for the one in flight when it was called), and sets the application's connection flag. A successful
// connect, whoever asked for it, also clears the manual-disconnect flag: the link is wanted again, so a
// later drop is unexpected.
// Its connect() and disconnect() are the link's and hide QObject's; in here, QObject::connect is meant.
class BleNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool linked READ isLinked NOTIFY stateChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY stateChanged)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY stateChanged)

public:
    BleNotifier(BleManager &manager, ValueCell<bool> &connectedFlag, ValueCell<bool> &manualDisconnectFlag,
                QObject *parent = nullptr);

    const AsyncValue<bool> &state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading(); }
    bool isLinked() const { return m_state.valueOrNone().value_or(false); }
    // Whether the board answers over the link (stateChanged tells of changes).
    BleManager::LinkHealth linkHealth() const { return m_manager.linkHealth(); }

    QFuture<bool> connect(BleDevice device);
    QFuture<bool> connectById(QString id, QString name);
    QFuture<void> disconnect();
    // How many connects and disconnects have been asked for so far: lets a task that connects by itself
    // see that someone else took the link in hand since its own last call.
    quint64 operationsAsked() const { return m_operationsAsked; }

    QFuture<void> send(const QByteArray &bytes) { return m_manager.sendData(bytes); }
    QFuture<void> startScan() { return m_manager.startScan(); }
    QFuture<void> stopScan() { return m_manager.stopScan(); }

    QString deviceId() const { return m_manager.connectedDeviceId(); }
    QString deviceName() const;

    BleManager &manager() { return m_manager; }

signals:
    void stateChanged();

private:
    QFuture<bool> runConnect(std::optional<BleDevice> device, QString id, QString name);
    void setState(AsyncValue<bool> state);

    BleManager &m_manager;
    ValueCell<bool> &m_connectedFlag;
    ValueCell<bool> &m_manualDisconnectFlag;
    AsyncValue<bool> m_state = AsyncValue<bool>::value(false);
    std::optional<QFuture<void>> m_pendingOperation;
    quint64 m_pendingToken = 0; // tells whether the recorded operation is still the one we started
    quint64 m_operationsAsked = 0;
    QString m_lastDeviceName;
};
