#pragma once

#include "core/mqtt/mqtt_client.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

struct mosquitto;
struct mosquitto_message;

// One libmosquitto handle: one attempt to reach a broker and the session that follows it. run() does the
// blocking connect and then the network loop on the calling (worker) thread until the session fails or
// finish() is called; it never reconnects. What happens is handed to the report function on that thread.
class MosquittoSession
{
public:
    // How long finish() may take to hand what is queued to the network and say DISCONNECT.
    static constexpr std::chrono::milliseconds kCloseTime{2000};

    enum class Event { Connected, ConnectFailed, ConnectionLost, Message };
    struct Report
    {
        Event event = Event::Connected;
        QString text; // why, for ConnectFailed and ConnectionLost; the topic for Message
        QByteArray payload;
        MqttClient::Failure failure = MqttClient::Failure::Passing; // for ConnectFailed
    };
    using ReportFunction = std::function<void(const Report &)>;

    // A handle set up from `options`, or nullptr with `why` when they cannot be used (a file that cannot be
    // read, a certificate without its key), and `failure`: whether they may work later (a file that
    // becomes readable) or never (options the library refuses). Touches no network.
    static std::unique_ptr<MosquittoSession> create(const MqttConnectOptions &options, ReportFunction report,
                                                    QString *why, MqttClient::Failure *failure);
    ~MosquittoSession();

    MosquittoSession(const MosquittoSession &) = delete;
    MosquittoSession &operator=(const MosquittoSession &) = delete;

    // On the worker thread: returns once the session has failed or has been finished.
    void run();

    // From any thread, while run() goes on: false when libmosquitto does not take it.
    bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos);
    bool subscribe(const QString &topicFilter, int qos);

    // From any thread: no report after this returns; run() then hands what is queued to the network,
    // disconnects cleanly (so the broker drops the will) and returns, within kCloseTime.
    void finish();
    // Whether run() has returned (or never will run), waiting at most `limit`.
    bool waitEnded(std::chrono::milliseconds limit);

private:
    explicit MosquittoSession(const MqttConnectOptions &options, ReportFunction report);

    void connectAndLoop();
    void disconnectCleanly();
    int loopOnce(std::chrono::milliseconds timeout);
    void report(Report report);
    QStringList errors();
    bool awaitingAcknowledgements();

    static void onConnect(mosquitto *, void *self, int code);
    static void onDisconnect(mosquitto *, void *self, int code);
    static void onPublish(mosquitto *, void *self, int messageId);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    MqttConnectOptions m_options; // the password is kept only in the handle, not here
    mosquitto *m_mosq = nullptr;

    std::mutex m_reportMutex;
    ReportFunction m_report;

    std::atomic<bool> m_finishing{false};
    // Worker thread only.
    bool m_connected = false;
    bool m_disconnected = false;
    int m_refusal = 0;

    // QoS 1 messages the broker has not acknowledged yet. libmosquitto 2.0.11 garbles the stream when
    // DISCONNECT is queued while QoS 1 messages are in flight (the broker then drops the client without a
    // clean end), so finish() waits for these first.
    std::mutex m_unacknowledgedMutex;
    std::unordered_set<int> m_unacknowledged;

    std::mutex m_errorsMutex;
    QStringList m_errors; // libmosquitto's last error log lines (OpenSSL's reasons)

    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
    bool m_ended = false;
};
