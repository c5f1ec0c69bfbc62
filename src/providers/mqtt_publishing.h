#pragma once

#include "core/mqtt/window_mqtt_settings.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AlarmLog;
class AppState;
class BrokerLink;
class MqttBridge;
class MqttClient;

// The window's MQTT publishing: the board the window links, through the same bridge and topics as
// ohmtrail-cli bridge, while the "MQTT" card has it on. apply() stops what runs and starts afresh with
// the new settings; the password is read from the file the settings name, else from
// OHMTRAIL_MQTT_PASSWORD.
class MqttPublishing : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Off,
        Invalid,     // the settings do not make a bridge, or can never reach the broker: detail() says why
        Connecting,  // before the first session
        Publishing,  // a session is up
        Unreachable, // the broker cannot be reached or was lost: detail() says why; retrying
        Refused,     // the broker refused the user name or password: detail() says why; retrying each minute
    };
    Q_ENUM(Status)

    using ClientFactory = std::function<std::unique_ptr<MqttClient>()>;

    MqttPublishing(AppState &state, AlarmLog *alarms, ClientFactory makeClient, QString softwareVersion,
                   QString hostName, QObject *parent = nullptr);
    ~MqttPublishing() override;

    void apply(const WindowMqttSettings &settings);
    // Offline for the board and the bridge, then the session ends (the window is closing).
    void stop();

    Status status() const { return m_status; }
    QString detail() const { return m_detail; }
    // The broker's address as given, for the status line.
    QString brokerText() const { return m_brokerText; }

signals:
    void statusChanged();

private:
    void setStatus(Status status, const QString &detail = {});

    AppState &m_state;
    AlarmLog *m_alarms;
    ClientFactory m_makeClient;
    QString m_softwareVersion;
    QString m_hostName;
    std::unique_ptr<MqttClient> m_client;
    std::unique_ptr<BrokerLink> m_broker;
    std::unique_ptr<MqttBridge> m_bridge;
    Status m_status = Status::Off;
    QString m_detail;
    QString m_brokerText;
};
