/*
 * Runs a libmosquitto client on its own network thread, to watch and feed a broker during tests.
 * The constructor registers static callbacks with this object as user data. connect starts the
 * loop thread: its connect callback subscribes, and its subscribe callback sets the flag that
 * connect polls for. The message callback appends to a list under the mutex. find, waitFor,
 * messages and clear read or reset that list from the test thread while the Qt event loop keeps
 * running.
 */
#include "broker_probe.h"

#include <QTest>
#include <mosquitto.h>

BrokerProbe::BrokerProbe()
{
    mosquitto_lib_init();
    // Clean session, with this object as user data; each static callback casts it back.
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_mosq, &BrokerProbe::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &BrokerProbe::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &BrokerProbe::onMessage);
}

BrokerProbe::~BrokerProbe()
{
    // Disconnect first, because a non-forced loop_stop waits for the network thread to end.
    if (m_looping) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
    }
    mosquitto_destroy(m_mosq);
}

bool BrokerProbe::connect(const QString &host, int port, const QString &topicFilter, QString *error,
                          const QString &userName, const QString &password)
{
    // Kept as a member because onConnect subscribes from the network thread, and again after each
    // reconnect.
    m_topicFilter = topicFilter.toUtf8();
    if (!userName.isEmpty())
        mosquitto_username_pw_set(m_mosq, userName.toUtf8().constData(), password.toUtf8().constData());
    // Keepalive of 10 s. The loop thread starts only after the connect call succeeds, and
    // m_looping tells the destructor whether to stop it.
    int result = mosquitto_connect(m_mosq, host.toUtf8().constData(), port, 10);
    if (result == MOSQ_ERR_SUCCESS) {
        result = mosquitto_loop_start(m_mosq);
        m_looping = result == MOSQ_ERR_SUCCESS;
    }
    // A failed connect and a failed loop start both end here, with libmosquitto's error text.
    if (result != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("probe cannot connect to %1:%2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(QString::fromUtf8(mosquitto_strerror(result)));
        return false;
    }
    // Polls the flag under the mutex for up to 5000 ms, while qWaitFor keeps processing events.
    if (!QTest::qWaitFor(
            [this] {
                std::lock_guard lock(m_mutex);
                return m_subscribed;
            },
            5000)) {
        *error = QStringLiteral("probe's subscription to %1 was not granted").arg(topicFilter);
        return false;
    }
    return true;
}

bool BrokerProbe::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // QoS 1, and no message id is asked for; the payload size is narrowed to int.
    return mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
}

QList<BrokerProbe::Message> BrokerProbe::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void BrokerProbe::clear()
{
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

std::optional<BrokerProbe::Message>
BrokerProbe::waitFor(const QString &topic, const std::optional<QByteArray> &payload, int timeoutMs)
{
    std::optional<Message> found;
    (void)QTest::qWaitFor([&] { return (found = find(topic, payload)).has_value(); }, timeoutMs);
    return found;
}

std::optional<BrokerProbe::Message> BrokerProbe::find(const QString &topic,
                                                      const std::optional<QByteArray> &payload) const
{
    std::lock_guard lock(m_mutex);
    for (const Message &message : m_messages) {
        // An absent payload matches any payload. The earliest recorded match is returned.
        if (message.topic == topic && (!payload || message.payload == *payload))
            return message;
    }
    return std::nullopt;
}

void BrokerProbe::onConnect(mosquitto *mosq, void *self, int code)
{
    auto *probe = static_cast<BrokerProbe *>(self);
    // Subscribes only when the connect result is 0; this runs again on every reconnect.
    if (code == 0)
        mosquitto_subscribe(mosq, nullptr, probe->m_topicFilter.constData(), 1);
}

void BrokerProbe::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *probe = static_cast<BrokerProbe *>(self);
    std::lock_guard lock(probe->m_mutex);
    // Granted QoS values are not checked: any acknowledgement counts as granted.
    probe->m_subscribed = true;
}

void BrokerProbe::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *probe = static_cast<BrokerProbe *>(self);
    std::lock_guard lock(probe->m_mutex);
    // Copies the topic and payload bytes, because libmosquitto frees the message once the callback
    // returns.
    probe->m_messages.append({QString::fromUtf8(message->topic),
                              QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                              message->retain});
}
