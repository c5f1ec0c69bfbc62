/*
 * Wraps one libmosquitto handle. create() checks the options and the TLS files and sets up the
 * handle with callbacks, credentials, will and TLS, without touching the network; run() on a
 * worker thread connects, loops until a refusal, a failure or finish(), then ends an accepted
 * session with DISCONNECT. The callbacks run on that worker inside mosquitto_loop and pass results
 * on through the report function, which finish() clears under m_reportMutex. Unacknowledged
 * message ids, log lines and the end flag are shared with other threads, each under its own mutex.
 */
#include "mosquitto_session.h"

#include "core/storage/bounded_file.h"
#include "mosquitto_reasons.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <mosquitto.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Each loop pass waits at most this long, so a finish() from another thread is noticed within
// about 100 ms.
constexpr auto kLoopTimeout = 100ms;
// libmosquitto refuses keepalives below 5 s.
constexpr int kMinKeepAliveSeconds = 5;
// MQTT carries the keepalive in 16 bits, so 65535 s is its largest value.
constexpr int kMaxKeepAliveSeconds = 65535;
// Without a CA file, the system's CAs (Debian's ca-certificates).
const char kSystemCaPath[] = "/etc/ssl/certs";

void initLibraryOnce()
{
    static std::once_flag once;
    // mosquitto_lib_init is process-wide; call_once keeps it to one call even when sessions are
    // created from several threads.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A passphrase-protected key fails to load instead of OpenSSL asking for the passphrase on the terminal.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

// Checked before libmosquitto opens the file, which would wait on a FIFO or read a device without end.
bool readable(const QString &path, const QString &what, QString *why)
{
    // The file is read up to kTlsFileLimit only to learn that it can be; its contents are dropped.
    const BoundedFileRead file = readBoundedFile(path, kTlsFileLimit);
    if (file.ok())
        return true;
    *why = file.refused()
               ? describeBoundedFileProblem(file, QStringLiteral("the ") + what, path, kTlsFileLimit)
               : QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.detail);
    return false;
}

QByteArray fileName(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

MosquittoSession::MosquittoSession(const MqttConnectOptions &options, ReportFunction report)
    : m_options(options), m_report(std::move(report))
{
    // create() hands the password to the handle from its own argument, so this copy never needs
    // it.
    m_options.password.reset();
}

MosquittoSession::~MosquittoSession()
{
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

std::unique_ptr<MosquittoSession> MosquittoSession::create(const MqttConnectOptions &options,
                                                           ReportFunction report, QString *why,
                                                           MqttClient::Failure *failure)
{
    *failure = MqttClient::Failure::Lasting;
    if (options.tls) {
        // True when exactly one of the certificate and the key is given.
        if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
            *why =
                QStringLiteral("the client certificate and key for the broker at %1 must be given together")
                    .arg(MosquittoReasons::brokerAddress(options));
            return nullptr;
        }
        // Checked in the order CA, certificate, key; the first unreadable file fills why and the
        // rest are not checked.
        if ((!options.caFile.isEmpty() && !readable(options.caFile, QStringLiteral("CA file"), why)) ||
            (!options.certFile.isEmpty() &&
             !readable(options.certFile, QStringLiteral("client certificate file"), why)) ||
            (!options.keyFile.isEmpty() &&
             !readable(options.keyFile, QStringLiteral("client key file"), why))) {
            *failure = MqttClient::Failure::Passing;
            return nullptr;
        }
    }

    initLibraryOnce();
    std::unique_ptr<MosquittoSession> session(new MosquittoSession(options, std::move(report)));
    const QByteArray clientId = options.clientId.toUtf8();
    // An empty client id is passed as nullptr so libmosquitto makes one up; the session pointer is
    // the userdata that each static callback casts back.
    session->m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, session.get());
    if (!session->m_mosq) {
        *why = QStringLiteral("cannot set up a client for the broker at %1: %2")
                   .arg(MosquittoReasons::brokerAddress(options), qt_error_string(errno));
        return nullptr;
    }
    mosquitto *mosq = session->m_mosq;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Tells libmosquitto that threads are in use while this code drives the loop itself.
    mosquitto_threaded_set(mosq, true);
    mosquitto_connect_callback_set(mosq, &MosquittoSession::onConnect);
    mosquitto_disconnect_callback_set(mosq, &MosquittoSession::onDisconnect);
    mosquitto_publish_callback_set(mosq, &MosquittoSession::onPublish);
    mosquitto_message_callback_set(mosq, &MosquittoSession::onMessage);
    mosquitto_log_callback_set(mosq, &MosquittoSession::onLog);

    int result = MOSQ_ERR_SUCCESS;
    // A password is set only together with a user name; an absent password goes as nullptr, not as
    // an empty string, so the two cases stay apart.
    if (!options.userName.isEmpty()) {
        const QByteArray password = options.password.value_or(QString()).toUtf8();
        result = mosquitto_username_pw_set(mosq, options.userName.toUtf8().constData(),
                                           options.password ? password.constData() : nullptr);
    }
    // The will is always sent at QoS 1, retained as the options say.
    if (result == MOSQ_ERR_SUCCESS && !options.willTopic.isEmpty()) {
        result =
            mosquitto_will_set(mosq, options.willTopic.toUtf8().constData(), int(options.willPayload.size()),
                               options.willPayload.constData(), 1, options.willRetain);
    }
    if (result == MOSQ_ERR_SUCCESS && options.tls) {
        const QByteArray ca = fileName(options.caFile);
        const QByteArray cert = fileName(options.certFile);
        const QByteArray key = fileName(options.keyFile);
        // With no CA file the system CA directory is given instead, as libmosquitto needs one of
        // the two; certificate and key are both set or both nullptr, as checked above.
        result = mosquitto_tls_set(mosq, ca.isEmpty() ? nullptr : ca.constData(),
                                   ca.isEmpty() ? kSystemCaPath : nullptr,
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
        // Each step runs only when the one before succeeded; the peer must be verified and host
        // name checking stays on.
        if (result == MOSQ_ERR_SUCCESS)
            result = mosquitto_tls_opts_set(mosq, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr);
        if (result == MOSQ_ERR_SUCCESS)
            result = mosquitto_tls_insecure_set(mosq, false);
    }
    // Any failure here is Lasting, as set at the start, and the unique_ptr's destructor destroys
    // the handle on return.
    if (result != MOSQ_ERR_SUCCESS) {
        *why =
            QStringLiteral("cannot set up a client for the broker at %1: %2")
                .arg(MosquittoReasons::brokerAddress(options), QString::fromUtf8(mosquitto_strerror(result)));
        return nullptr;
    }
    return session;
}

void MosquittoSession::run()
{
    // A session finished before its worker ran never connects, but still marks itself ended so
    // that waitEnded() returns.
    if (!m_finishing)
        connectAndLoop();
    {
        // Set under the mutex and notified after, so a waiter cannot miss it between checking and
        // sleeping.
        std::lock_guard lock(m_endMutex);
        m_ended = true;
    }
    m_endChanged.notify_all();
}

void MosquittoSession::connectAndLoop()
{
    const QByteArray host = m_options.host.toUtf8();
    // Clamped to 5..65535 s: 0 or 2 become 5, 100000 becomes 65535.
    const int keepAlive = std::clamp(m_options.keepAliveSeconds, kMinKeepAliveSeconds, kMaxKeepAliveSeconds);
    // Cleared first so that an errno left over from earlier is not shown as the reason when the
    // library sets none.
    errno = 0;
    // Blocks through name lookup, TCP and TLS; CONNECT is only queued here and is sent by the loop
    // below.
    const int connected = mosquitto_connect(m_mosq, host.constData(), m_options.port, keepAlive);
    const int error = errno;
    if (connected != MOSQ_ERR_SUCCESS) {
        report({Event::ConnectFailed,
                MosquittoReasons::connectFailure(m_options, connected, error, errors()),
                {},
                MosquittoReasons::connectFailureKind(connected)});
        return;
    }
    // Until here CONNECT is only queued: an attempt abandoned now never reached the broker.
    if (m_finishing)
        return;
    while (!m_finishing) {
        errno = 0;
        // During this pass the callbacks may set m_connected, m_refusal or report messages.
        const int result = loopOnce(kLoopTimeout);
        const int error = errno;
        // Checked before the loop result, so a refused CONNACK is reported as a refusal even when
        // the same pass also failed.
        if (m_refusal != 0) {
            report({Event::ConnectFailed,
                    MosquittoReasons::refusal(m_options, m_refusal),
                    {},
                    MosquittoReasons::refusalKind(m_refusal)});
            return;
        }
        if (result != MOSQ_ERR_SUCCESS) {
            // Before CONNACK a failure is a connect failure with its kind; after it, a lost
            // connection, which carries no kind.
            if (m_connected)
                report({Event::ConnectionLost,
                        MosquittoReasons::connectionLost(m_options, result, error, errors()),
                        {}});
            else
                report({Event::ConnectFailed,
                        MosquittoReasons::connectFailure(m_options, result, error, errors()),
                        {},
                        MosquittoReasons::connectFailureKind(result)});
            return;
        }
    }
    // Reached only through finish(), so the report function is already cleared.
    disconnectCleanly();
}

void MosquittoSession::disconnectCleanly()
{
    // One deadline covers all three phases below; remaining() gives each pass what is left,
    // between 0 and kLoopTimeout.
    const auto deadline = std::chrono::steady_clock::now() + kCloseTime;
    const auto remaining = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return std::clamp(left, 0ms, kLoopTimeout);
    };
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < deadline; };
    // An attempt whose CONNECT went out may still be accepted: end that session with DISCONNECT too, or
    // the broker would publish the will when the socket closes.
    while (!m_connected && m_refusal == 0 && timeLeft()) {
        // Any loop error ends the close at once: with the connection gone there is nothing left to
        // hand over.
        if (loopOnce(remaining()) != MOSQ_ERR_SUCCESS)
            return;
    }
    // Refused, or no CONNACK within kCloseTime: there is no session to disconnect.
    if (!m_connected)
        return;
    // Waits until libmosquitto has nothing left to write and every recorded message is
    // acknowledged, or the deadline passes.
    while ((mosquitto_want_write(m_mosq) || awaitingAcknowledgements()) && timeLeft()) {
        if (loopOnce(remaining()) != MOSQ_ERR_SUCCESS)
            return;
    }
    if (mosquitto_disconnect(m_mosq) != MOSQ_ERR_SUCCESS)
        return;
    // m_disconnected is set by onDisconnect from inside the loop, so waiting for it gives
    // DISCONNECT the chance to be sent before run() returns.
    while (!m_disconnected && timeLeft()) {
        if (loopOnce(remaining()) != MOSQ_ERR_SUCCESS)
            return;
    }
}

int MosquittoSession::loopOnce(std::chrono::milliseconds timeout)
{
    // One pass of libmosquitto's network loop: waits up to timeout on the socket, reads and writes
    // what it can and runs callbacks on this thread.
    return mosquitto_loop(m_mosq, int(timeout.count()), 1);
}

bool MosquittoSession::publish(const QString &topic, const QByteArray &payload, bool retain, int qos)
{
    const QByteArray topicBytes = topic.toUtf8();
    // QoS 0 gets no acknowledgement, so no id is recorded.
    if (qos == 0) {
        return mosquitto_publish(m_mosq, nullptr, topicBytes.constData(), int(payload.size()),
                                 payload.constData(), 0, retain) == MOSQ_ERR_SUCCESS;
    }
    // Held across the call, so that an acknowledgement arriving at once finds the id already recorded.
    std::lock_guard lock(m_unacknowledgedMutex);
    int messageId = 0;
    if (mosquitto_publish(m_mosq, &messageId, topicBytes.constData(), int(payload.size()),
                          payload.constData(), qos, retain) != MOSQ_ERR_SUCCESS)
        return false;
    // onPublish erases the id again when the broker acknowledges it.
    m_unacknowledged.insert(messageId);
    return true;
}

bool MosquittoSession::subscribe(const QString &topicFilter, int qos)
{
    return mosquitto_subscribe(m_mosq, nullptr, topicFilter.toUtf8().constData(), qos) == MOSQ_ERR_SUCCESS;
}

void MosquittoSession::finish()
{
    {
        std::lock_guard lock(m_reportMutex);
        // Taking the lock waits for a report already running, so none runs once finish() returns;
        // m_finishing is set after, and the loop sees it on its next pass.
        m_report = nullptr;
    }
    m_finishing = true;
}

bool MosquittoSession::waitEnded(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_endMutex);
    // True at once when run() has already returned; false when limit passes first.
    return m_endChanged.wait_for(lock, limit, [this] { return m_ended; });
}

void MosquittoSession::report(Report report)
{
    std::lock_guard lock(m_reportMutex);
    // Empty after finish(): the report is dropped.
    if (m_report)
        m_report(report);
}

bool MosquittoSession::awaitingAcknowledgements()
{
    std::lock_guard lock(m_unacknowledgedMutex);
    return !m_unacknowledged.empty();
}

QStringList MosquittoSession::errors()
{
    std::lock_guard lock(m_errorsMutex);
    return m_errors;
}

void MosquittoSession::onConnect(mosquitto *, void *self, int code)
{
    auto *session = static_cast<MosquittoSession *>(self);
    // A nonzero code is the broker's refusal; it is only stored, and connectAndLoop reports it
    // after the pass returns.
    if (code != 0) {
        session->m_refusal = code;
        return;
    }
    session->m_connected = true;
    session->report({Event::Connected, {}, {}});
}

void MosquittoSession::onDisconnect(mosquitto *, void *self, int)
{
    static_cast<MosquittoSession *>(self)->m_disconnected = true;
}

void MosquittoSession::onPublish(mosquitto *, void *self, int messageId)
{
    auto *session = static_cast<MosquittoSession *>(self);
    std::lock_guard lock(session->m_unacknowledgedMutex);
    // An id that was never recorded (a QoS 0 message) erases nothing.
    session->m_unacknowledged.erase(messageId);
}

void MosquittoSession::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    // Topic and payload are copied, as libmosquitto's message lasts only for the callback.
    static_cast<MosquittoSession *>(self)->report(
        {Event::Message, QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char *>(message->payload), message->payloadlen)});
}

void MosquittoSession::onLog(mosquitto *, void *self, int level, const char *text)
{
    // Only error lines are kept; connectFailure and connectionLost read them.
    if (level != MOSQ_LOG_ERR)
        return;
    auto *session = static_cast<MosquittoSession *>(self);
    std::lock_guard lock(session->m_errorsMutex);
    session->m_errors.append(QString::fromUtf8(text));
    // Keeps the last 8 lines, dropping the oldest first.
    if (session->m_errors.size() > 8)
        session->m_errors.removeFirst();
}
