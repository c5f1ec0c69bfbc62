#pragma once

#include "core/mqtt/mqtt_topics.h"
#include "core/mqtt/state_pacing.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class AlarmLog;
class AppState;
class BrokerLink;
class Clock;
class ClockTimer;
class MqttPackPublisher;
class NoticeThrottle;

// Publishes boards to an MQTT broker over a BrokerLink: the bridge's own status (retained "online",
// "offline" as the last will), each pack through its MqttPackPublisher, the bank of two packs or more,
// and Home Assistant's discovery configs on every new session and whenever Home Assistant announces
// itself (after a short random delay, so that many bridges do not answer at once). With commands
// allowed it takes the MOS switches' set topics; otherwise it subscribes to nothing of the packs.
class MqttBridge : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        MqttTopics topics;
        bool allowCommands = false;
        QString softwareVersion; // Ohmtrail's version ("0.1.0"), named in discovery's origin block
    };

    // A pack's reading older than this is left out of the bank.
    static constexpr qint64 kStaleAfterMs = 30'000;

    MqttBridge(BrokerLink &broker, Clock &clock, Options options, QObject *parent = nullptr);
    ~MqttBridge() override;

    // Before start(): one board of `state`; `alarms` is where its alarm monitor logs, or null.
    void addPack(AppState &state, AlarmLog *alarms = nullptr);
    // Reaches for the broker; nothing else runs before.
    void start();
    // Every pack and the bridge offline, then the session ends cleanly.
    void stop();

    const Options &options() const { return m_options; }
    Clock &clock() { return m_clock; }
    bool isBankShown() const { return m_packs.size() >= 2; }
    // Messages handed to the broker since start, for figures.
    quint64 messagesPublished() const { return m_published; }

    // For the pack publishers: false when no session takes it.
    bool publish(const QString &topic, const QByteArray &payload, bool retain);
    // For the pack publishers: a notice that a flood from outside could repeat, said once per burst
    // (NoticeThrottle).
    void noticeOnce(const QString &key, const QString &text, const QString &more);

signals:
    // Something the user of a bridge may want to read: a command refused, held back or sent. Text from
    // outside in it is escaped (printableText).
    void notice(const QString &text);

private:
    void onSessionStarted();
    void onMessage(const QString &topic, const QByteArray &payload);
    void scheduleResend();
    void publishBank(bool force);

    BrokerLink &m_broker;
    Clock &m_clock;
    Options m_options;
    QList<MqttPackPublisher *> m_packs;
    StatePacing m_bankPacing;
    std::optional<bool> m_bankOnline; // as last published in this session
    ClockTimer *m_bankTimer;
    ClockTimer *m_resendTimer;
    NoticeThrottle *m_notices;
    quint64 m_published = 0;
    bool m_started = false;
};
