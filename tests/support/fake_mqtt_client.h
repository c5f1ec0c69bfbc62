/*
 * Stands in for MqttClient with an in-memory broker that tests steer through public fields. open
 * and dropSession emit their signals through queued calls. A generation counter, raised by open,
 * close and dropSession, makes a queued open do nothing once a later call has superseded it.
 * publish and subscribe refuse while not connected. deliver queues messageReceived when a
 * subscription matches, using the MQTT wildcard rules in matches.
 */
#pragma once

#include "core/mqtt/mqtt_client.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QStringList>

// An MQTT client whose broker is a list in memory: what was published, what is retained, what is
// subscribed. The broker can be taken away and given back; signals come in a later turn of the event
// loop, as the real client's do.
class FakeMqttClient : public MqttClient
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    // Read when a queued open runs, not when open is called. dropSession sets it to false, and
    // only a test sets it back.
    bool brokerUp = true;
    QString refusal = QStringLiteral("cannot reach the broker: Connection refused");
    // Emitted together with refusal through connectFailed.
    MqttClient::Failure failure = MqttClient::Failure::Passing; // what the refusal means
    int opens = 0;
    int closes = 0;
    MqttConnectOptions lastOptions;
    QList<Message> published;
    // Latest payload for each topic from retained publishes; no path here removes an entry.
    QHash<QString, QByteArray> retained;
    QStringList subscriptions;

    void open(const MqttConnectOptions &options) override
    {
        ++opens;
        lastOptions = options;
        // Tags this attempt. A later open or close raises m_generation, and the queued lambda then
        // returns without emitting.
        const quint64 attempt = ++m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, attempt] {
                if (attempt != m_generation)
                    return;
                if (!brokerUp) {
                    emit connectFailed(refusal, failure);
                    return;
                }
                m_connected = true;
                // Each new session starts with no subscriptions, so the code under test must
                // subscribe again after every connected.
                subscriptions.clear();
                emit connected();
            },
            Qt::QueuedConnection);
    }

    void close() override
    {
        ++closes;
        ++m_generation;
        m_connected = false;
    }

    bool isConnected() const override { return m_connected; }

    // The QoS argument is ignored.
    bool publish(const QString &topic, const QByteArray &payload, bool retain, int) override
    {
        if (!m_connected)
            return false;
        published.append({topic, payload, retain});
        if (retain)
            retained.insert(topic, payload);
        return true;
    }

    bool subscribe(const QString &topicFilter, int) override
    {
        if (!m_connected)
            return false;
        subscriptions.append(topicFilter);
        return true;
    }

    // The broker goes away under a running session.
    void dropSession()
    {
        brokerUp = false;
        // With no live session nothing is emitted. A queued open will then find brokerUp false and
        // emit connectFailed.
        if (!std::exchange(m_connected, false))
            return;
        // Cancels any open still queued, so only connectionLost reports this loss.
        ++m_generation;
        QMetaObject::invokeMethod(
            this, [this] { emit connectionLost(QStringLiteral("the broker closed the connection")); },
            Qt::QueuedConnection);
    }

    // A message from someone else, delivered when a subscription matches it.
    void deliver(const QString &topic, const QByteArray &payload)
    {
        if (!m_connected)
            return;
        for (const QString &filter : std::as_const(subscriptions)) {
            // Stops at the first matching filter, so overlapping subscriptions still deliver once.
            if (matches(filter, topic)) {
                QMetaObject::invokeMethod(
                    this, [this, topic, payload] { emit messageReceived(topic, payload); },
                    Qt::QueuedConnection);
                return;
            }
        }
    }

    // Publishes on exactly this topic, in the order they were made; wildcards are not applied.
    QList<Message> on(const QString &topic) const
    {
        QList<Message> result;
        for (const Message &message : published) {
            if (message.topic == topic)
                result.append(message);
        }
        return result;
    }

    // Example: "a/+" matches "a/b" but not "a/b/c", which fails the final size check. "a/#"
    // matches "a", "a/b" and "a/b/c", because "#" returns true before the topic's length is
    // checked.
    static bool matches(const QString &filter, const QString &topic)
    {
        const QStringList f = filter.split(u'/');
        const QStringList t = topic.split(u'/');
        for (qsizetype i = 0; i < f.size(); ++i) {
            if (f[i] == QLatin1String("#"))
                return true;
            // A topic with fewer levels than the filter fails, and so does any literal level that
            // differs; "+" accepts any single level.
            if (i >= t.size() || (f[i] != QLatin1String("+") && f[i] != t[i]))
                return false;
        }
        return f.size() == t.size();
    }

private:
    bool m_connected = false;
    quint64 m_generation = 0;
};
