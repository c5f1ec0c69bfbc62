#pragma once

#include "core/mqtt/mqtt_client.h"

#include <QObject>
#include <QString>
#include <chrono>

class Clock;
class ClockTimer;

// Keeps one session with the broker for as long as it runs: opens it at start(), and after a failed
// attempt or a lost session opens it again after a wait that doubles from 1 s up to 60 s (back to 1 s
// once a session was accepted). Nothing is published for the owner while there is no session; the owner
// publishes its current state again on sessionStarted().
//
// An outage (from the first failure after a session, or from the start when the broker cannot be
// reached) is reported once by outageBegan() with the client's reason and ends with outageEnded(); the
// attempts in between are silent. A broker that refuses the user name or password is asked again only
// every kLongestRetry (its users may change; hammering it would not help). A failure that can never go
// away (MqttClient::Failure::Lasting) ends the attempts with gaveUp(why).
class BrokerLink : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLongestRetry{60};

    BrokerLink(MqttClient &client, Clock &clock, MqttConnectOptions options, QObject *parent = nullptr);

    // The first attempt; harmless when running.
    void start();
    // Ends the session cleanly (no last will) or the attempts; no signal follows.
    void stop();

    bool isRunning() const { return m_running; }
    bool isConnected() const { return m_running && m_client.isConnected(); }
    MqttClient &client() { return m_client; }
    const MqttConnectOptions &options() const { return m_options; }
    // "host:port", for messages.
    QString brokerAddress() const;
    // The wait before the next attempt once the current one fails.
    std::chrono::seconds nextRetry() const { return m_nextRetry; }

signals:
    void sessionStarted();
    void sessionEnded();
    // `refused`: the broker refused the user name or password (or this client), and is asked again
    // only every kLongestRetry.
    void outageBegan(const QString &why, bool refused = false);
    void outageEnded();
    // No session can come of these settings; nothing more is attempted.
    void gaveUp(const QString &why);

private:
    void attempt();
    void onFailure(const QString &why, MqttClient::Failure failure);

    MqttClient &m_client;
    MqttConnectOptions m_options;
    ClockTimer *m_retryTimer;
    std::chrono::seconds m_nextRetry = kFirstRetry;
    bool m_running = false;
    bool m_inOutage = false;
    bool m_outageRefused = false;
    bool m_attempting = false;
};
