/*
 * Turns libmosquitto's outcomes into English sentences that name the broker, and sorts them into
 * kinds of failure. connectFailure picks a sentence by MOSQ_ERR_* code and hands the TLS codes to
 * tlsFailure, which reads the error log lines libmosquitto passed on. refusal and refusalKind do
 * the same for a CONNACK code, and connectionLost covers a session the broker had accepted. No
 * helper keeps state: each call works only from its arguments.
 */
#include "mosquitto_reasons.h"

#include <QtGlobal>
#include <mosquitto.h>

namespace MosquittoReasons {

namespace {

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" -> "certificate verify failed"
QString openSslReason(const QStringList &logErrors)
{
    // Walks the lines from last to first, so the last OpenSSL line wins; its reason is the text
    // after the final colon, trimmed.
    for (auto it = logErrors.crbegin(); it != logErrors.crend(); ++it) {
        if (it->startsWith(QLatin1String("OpenSSL Error")))
            return it->section(QLatin1Char(':'), -1).trimmed();
    }
    // Empty when no line starts with OpenSSL's prefix; callers then fall back to other text.
    return {};
}

// A case-insensitive substring match over every line; false for an empty list.
bool mentions(const QStringList &logErrors, QLatin1String words)
{
    for (const QString &line : logErrors) {
        if (line.contains(words, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString tlsFailure(const MqttConnectOptions &options, const QStringList &logErrors)
{
    const QString prefix =
        QStringLiteral("TLS handshake with the broker at %1 failed").arg(brokerAddress(options));
    // The host name failure is looked for in any line, not only in an OpenSSL-prefixed one, and is
    // checked before the OpenSSL reason.
    if (mentions(logErrors, QLatin1String("host name verification failed")))
        return QStringLiteral(
                   "%1: the broker's certificate is not made out to %2 (host name verification failed)")
            .arg(prefix, options.host);
    const QString reason = openSslReason(logErrors);
    if (reason.contains(QLatin1String("certificate verify failed"))) {
        // Without a CA file, create() points libmosquitto at the system CA directory, so the
        // sentence blames the system's CAs instead of a file.
        if (options.caFile.isEmpty())
            return QStringLiteral(
                       "%1: the broker's certificate is not signed by a CA this system trusts (%2)")
                .arg(prefix, reason);
        return QStringLiteral("%1: the broker's certificate is not signed by the CA in %2 (%3)")
            .arg(prefix, options.caFile, reason);
    }
    // A plain listener reads the ClientHello as a broken MQTT packet and hangs up.
    if (reason.contains(QLatin1String("unexpected eof")))
        return QStringLiteral("%1: the broker closed the connection (%2; is it a TLS port?)")
            .arg(prefix, reason);
    // Any other OpenSSL reason is passed on as it stands, after the prefix.
    if (!reason.isEmpty())
        return QStringLiteral("%1: %2").arg(prefix, reason);
    // Set-up errors ("Error: Unable to load client key file ...") come without OpenSSL's prefix.
    if (!logErrors.isEmpty()) {
        // Only the last log line is used; a leading "Error: " (7 characters) is cut, so "Error:
        // Unable to load client key file" becomes "Unable to load client key file".
        QString last = logErrors.constLast();
        if (last.startsWith(QLatin1String("Error: ")))
            last.remove(0, 7);
        return QStringLiteral("%1: %2").arg(prefix, last);
    }
    // No log lines at all: only the address and that the handshake failed.
    return prefix;
}

QString systemError(int error)
{
    // error is the errno saved right after the libmosquitto call; zero means none was recorded, so
    // there is no system text to show.
    return error != 0 ? qt_error_string(error) : QStringLiteral("unknown system error");
}

} // namespace

QString brokerAddress(const MqttConnectOptions &options)
{
    // A host with a colon gets brackets so the port stays apart from it; host mqtt and port 1883
    // give "mqtt:1883".
    if (options.host.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(options.host).arg(options.port);
    return QStringLiteral("%1:%2").arg(options.host).arg(options.port);
}

QString connectFailure(const MqttConnectOptions &options, int result, int error, const QStringList &logErrors)
{
    const QString address = brokerAddress(options);
    switch (result) {
    // MOSQ_ERR_ERRNO puts the cause in errno, so the system's text for that number is the reason.
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("cannot reach the broker at %1: %2").arg(address, systemError(error));
    // Both name lookup codes give the same sentence, naming the host.
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("cannot reach the broker at %1: the host name %2 was not found")
            .arg(address, options.host);
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return tlsFailure(options, logErrors);
    // Lost before CONNACK: with TLS and log lines present it is read as a failed handshake; the
    // TLS port hint is added only when TLS is off.
    case MOSQ_ERR_CONN_LOST:
        if (options.tls && !logErrors.isEmpty())
            return tlsFailure(options, logErrors);
        return QStringLiteral("the broker at %1 closed the connection before accepting the session%2")
            .arg(address, options.tls ? QString() : QStringLiteral(" (is it a TLS port?)"));
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker at %1 did not answer the connection request").arg(address);
    case MOSQ_ERR_INVAL:
        return QStringLiteral("cannot connect to the broker at %1: invalid host, port or keepalive")
            .arg(address);
    default:
        return QStringLiteral("cannot connect to the broker at %1: %2")
            .arg(address, QString::fromUtf8(mosquitto_strerror(result)));
    }
}

QString refusal(const MqttConnectOptions &options, int connackCode)
{
    const QString address = brokerAddress(options);
    // 4: bad user name or password; 5: not authorised (what mosquitto answers for both).
    if (connackCode == 4 || connackCode == 5) {
        // Without a user name the refusal is put down to its absence, with the library's CONNACK
        // text; with one, to the user name or password.
        if (options.userName.isEmpty())
            return QStringLiteral("the broker at %1 refused a connection without a user name (%2)")
                .arg(address, QString::fromUtf8(mosquitto_connack_string(connackCode)));
        return QStringLiteral("the broker at %1 refused the user name or password").arg(address);
    }
    // For codes 1 and 2 the client id is shown, since code 2 means the identifier was rejected.
    if (connackCode == 1 || connackCode == 2)
        return QStringLiteral("the broker at %1 refused the connection for good: %2 (client id %3)")
            .arg(address, QString::fromUtf8(mosquitto_connack_string(connackCode)), options.clientId);
    return QStringLiteral("the broker at %1 refused the connection: %2")
        .arg(address, QString::fromUtf8(mosquitto_connack_string(connackCode)));
}

MqttClient::Failure connectFailureKind(int result)
{
    // Only the listed codes are Lasting; every other code, lookups and TLS included, counts as
    // Passing, so a later attempt may work.
    switch (result) {
    // Arguments the library refuses every time (a host name it cannot take, broken UTF-8).
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_NOT_SUPPORTED:
        return MqttClient::Failure::Lasting;
    default:
        return MqttClient::Failure::Passing;
    }
}

MqttClient::Failure refusalKind(int connackCode)
{
    switch (connackCode) {
    case 1: // unacceptable protocol version
    case 2: // identifier rejected
        return MqttClient::Failure::Lasting;
    case 4: // bad user name or password
    case 5: // not authorised
        return MqttClient::Failure::Refused;
    default: // 3: server unavailable, and anything newer
        return MqttClient::Failure::Passing;
    }
}

QString connectionLost(const MqttConnectOptions &options, int result, int error, const QStringList &logErrors)
{
    const QString prefix =
        QStringLiteral("lost the connection to the broker at %1").arg(brokerAddress(options));
    switch (result) {
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("%1: the connection was closed").arg(prefix);
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("%1: no answer within the keepalive time").arg(prefix);
    case MOSQ_ERR_ERRNO:
        return QStringLiteral("%1: %2").arg(prefix, systemError(error));
    // The OpenSSL reason is added in parentheses only when a log line had one; otherwise the
    // sentence ends at "TLS error".
    case MOSQ_ERR_TLS: {
        const QString reason = openSslReason(logErrors);
        return QStringLiteral("%1: TLS error%2")
            .arg(prefix, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
    }
    default:
        return QStringLiteral("%1: %2").arg(prefix, QString::fromUtf8(mosquitto_strerror(result)));
    }
}

} // namespace MosquittoReasons
