#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

// Where and how to reach an MQTT broker. Secrets stay in memory only: nothing here is ever logged.
struct MqttConnectOptions
{
    QString host;
    int port = 1883;
    bool tls = false;
    QString clientId;
    QString userName;                // empty: no user name
    std::optional<QString> password; // sent only with a user name
    int keepAliveSeconds = 30;
    QString caFile;   // TLS: the CA that signed the broker's certificate; empty: the system's CAs
    QString certFile; // TLS: the client's certificate and key, both or neither
    QString keyFile;
    // The last will, published by the broker when the link ends without a clean close.
    QString willTopic; // empty: no will
    QByteArray willPayload;
    bool willRetain = true;
};

// The platform's MQTT client, reduced to what the bridge needs. Runs on the caller's event loop: every
// signal is emitted there, in a later turn than the call that caused it, never from inside a call.
//
// open() starts one attempt to reach the broker with `options` and ends with exactly one of connected()
// (the broker accepted the session) or connectFailed(why, failure), whose `failure` says whether trying
// again can help. A session that ends without close() gives
// connectionLost(why). The client never reconnects by itself: whoever owns it decides when to open()
// again. close() ends the session cleanly (no last will) after what was published before it has been
// handed to the network, or abandons an attempt in progress; it gives no further signal.
//
// publish() and subscribe() act on the current session and return false when there is none. QoS 0 and
// 1 only. Nothing is queued while there is no session: a message published then is dropped, and
// whatever was outstanding when a session ended is dropped with it.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    enum class Failure {
        Passing, // the network or the broker is away or busy: the same settings may work later
        Refused, // the broker refused the user name or password, or this client: until its users change
        Lasting, // these settings can never make a session (the library or the broker says so)
    };
    Q_ENUM(Failure)

    virtual void open(const MqttConnectOptions &options) = 0;
    virtual void close() = 0;
    virtual bool isConnected() const = 0;

    virtual bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 0) = 0;
    virtual bool subscribe(const QString &topicFilter, int qos = 0) = 0;

signals:
    void connected();
    void connectFailed(const QString &why, MqttClient::Failure failure = MqttClient::Failure::Passing);
    void connectionLost(const QString &why);
    void messageReceived(const QString &topic, const QByteArray &payload);
};
