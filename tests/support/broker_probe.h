#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

struct mosquitto;
struct mosquitto_message;

// A plain libmosquitto client for tests, independent of the client under test: subscribes to one topic
// filter (again after libmosquitto reconnects it), records every message that arrives with the retain
// flag the broker gave it, and publishes.
class BrokerProbe
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    BrokerProbe();
    ~BrokerProbe();

    BrokerProbe(const BrokerProbe &) = delete;
    BrokerProbe &operator=(const BrokerProbe &) = delete;

    // Connects, subscribes to `topicFilter` and waits until the broker has granted the subscription (its
    // retained messages come after that).
    bool connect(const QString &host, int port, const QString &topicFilter, QString *error,
                 const QString &userName = {}, const QString &password = {});
    // QoS 1; true once libmosquitto has taken it.
    bool publish(const QString &topic, const QByteArray &payload, bool retain);

    QList<Message> messages() const;
    void clear();
    // The first recorded message on `topic` (with `payload`, when given), waiting for it while the event
    // loop runs; nothing when it has not come within `timeoutMs`.
    std::optional<Message> waitFor(const QString &topic,
                                   const std::optional<QByteArray> &payload = std::nullopt,
                                   int timeoutMs = 5000);

private:
    std::optional<Message> find(const QString &topic, const std::optional<QByteArray> &payload) const;

    static void onConnect(mosquitto *mosq, void *self, int code);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    mosquitto *m_mosq = nullptr;
    QByteArray m_topicFilter;
    bool m_looping = false;
    mutable std::mutex m_mutex;
    bool m_subscribed = false;
    QList<Message> m_messages;
};
