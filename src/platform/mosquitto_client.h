#pragma once

#include "core/mqtt/mqtt_client.h"
#include "platform/mosquitto_session.h"

#include <memory>
#include <optional>
#include <thread>
#include <vector>

// The MQTT client on libmosquitto. Each open() makes a new libmosquitto handle and a worker thread that
// connects (name lookup, TCP, TLS) and runs the network loop, so the caller's event loop never waits on
// the network; what the worker learns is queued to the thread that owns this object. Every open() and
// close() starts a new generation: what an abandoned attempt still reports is dropped.
class MosquittoClient : public MqttClient
{
    Q_OBJECT

public:
    explicit MosquittoClient(QObject *parent = nullptr);
    // Ends the session as close() does and waits for it to be handed to the network (at most about
    // MosquittoSession::kCloseTime); a worker stuck longer in a connect is left to end on its own.
    ~MosquittoClient() override;

    void open(const MqttConnectOptions &options) override;
    void close() override;
    bool isConnected() const override { return m_connected; }

    bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 0) override;
    bool subscribe(const QString &topicFilter, int qos = 0) override;

private:
    struct Worker
    {
        std::shared_ptr<MosquittoSession> session;
        std::thread thread;
    };

    void deliver(quint64 generation, const MosquittoSession::Report &report);
    void failLater(const QString &why, MqttClient::Failure failure);
    void retireCurrent();
    void joinEnded();

    quint64 m_generation = 0;
    bool m_connected = false;
    std::optional<Worker> m_current;
    // Sessions still handing their last messages to the network, or workers about to return.
    std::vector<Worker> m_retired;
};
