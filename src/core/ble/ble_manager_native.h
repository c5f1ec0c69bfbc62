#pragma once

#include "answer_joiner.h"
#include "ble_central.h"
#include "ble_config.h"
#include "ble_manager.h"

#include <optional>

class Clock;
class ClockTimer;

// The BLE manager over a BleCentral: at most one link; frames out unchanged, answers in joined from the
// notifications that carry them.
class BleManagerImpl : public BleManager
{
    Q_OBJECT

public:
    BleManagerImpl(BleCentral &central, Clock &clock, QObject *parent = nullptr);
    ~BleManagerImpl() override;

    QFuture<void> startScan() override;
    QFuture<void> stopScan() override;
    QFuture<bool> connect(BleDevice device) override;
    QFuture<bool> connectById(QString id) override;
    QFuture<void> disconnect() override;
    QFuture<void> sendData(QByteArray bytes) override;
    QFuture<int> readRssi() override;

    QString connectedDeviceName() const override;
    QString connectedDeviceId() const override;
    bool isAdapterOn() const override;
    LinkHealth linkHealth() const override { return m_linkHealth; }
    int uuidGroup() const override { return m_uuidGroup; }
    int payloadSize() const override { return m_payloadSize; }
    void dispose() override;

private:
    struct Characteristic
    {
        QString deviceId;
        QString serviceUuid;
        QString uuid;
    };
    struct Selection
    {
        int group = 0; // 1-based
        QString serviceUuid;
        QString writeUuid;
        QString notifyUuid;
    };

    std::optional<Selection> selectGroup(const QList<GattServiceInfo> &services) const;
    // False when both the request and its retry were refused.
    QFuture<bool> enableNotificationsWithRetry(QString id, Selection selection);
    void subscribeNotifications(const QString &id, const QString &notifyUuid);
    void onNotification(const QByteArray &value);
    QFuture<void> writeFrame(std::optional<QFuture<void>> previous, QByteArray bytes);
    void setLinkHealth(LinkHealth health);
    void forgetAnswerWatch();
    void onNoAnswer();
    QFuture<void> dropUnansweringLink(QString id);
    void subscribeConnectionState(const QString &id);
    void onScanResults(const QList<ScanResult> &results);

    // Stream events reach listeners in a later turn of the event loop.
    template <typename Signal, typename... Args> void post(Signal signal, Args... args);
    void postJoined(JoinedPieces joined);

    BleCentral &m_central;
    Clock &m_clock;
    bool m_disposed = false;

    std::optional<Characteristic> m_writeCharacteristic;
    std::optional<QString> m_connectedDevice;
    QMetaObject::Connection m_notifySubscription;
    QList<QMetaObject::Connection> m_scanSubscription;
    QMetaObject::Connection m_connectionStateSubscription;
    QMetaObject::Connection m_adapterSubscription;
    int m_payloadSize = BleConfig::defaultPayloadSize;
    int m_uuidGroup = 0;

    // The last frame handed to sendData; the next one is written once it has settled.
    std::optional<QFuture<void>> m_lastFrame;
    // Counts connects and disconnects, so that work for an old link leaves a newer one alone.
    quint64 m_linkOperations = 0;
    LinkHealth m_linkHealth = LinkHealth::Working;
    ClockTimer *m_answerDeadline;
    // What arrived on a link that waits for its first answer; an answer may come in several pieces.
    QByteArray m_unconfirmedBytes;
    AnswerJoiner m_joiner;
};
