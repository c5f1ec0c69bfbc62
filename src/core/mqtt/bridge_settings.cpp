/*
 * Turns the bridge's settings, given as name/value pairs from the command line or a configuration
 * file, into a checked BridgeSettings and derives the broker connection from it. parseBridgeConfig
 * turns INI text into pairs whose names must be in bridgeSettingNames. readBridgeSettings applies
 * the pairs in order and checks the whole once all are read. bridgeTopics and bridgeConnectOptions
 * map the result onto MqttTopics and MqttConnectOptions. readBrokerPassword picks the password
 * file's first line over the environment's value.
 */
#include "bridge_settings.h"

#include "core/log/printable_text.h"
#include "core/mqtt/mqtt_topics.h"
#include "core/storage/bounded_file.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr int kDefaultPort = 1883;
constexpr int kDefaultTlsPort = 8883;
// Both ends of the keepalive range are allowed.
constexpr int kShortestKeepAlive = 5;
constexpr int kLongestKeepAlive = 3600;

QString optionName(const QString &name)
{
    return QStringLiteral("--") + name;
}

// The value is trimmed and compared case-insensitively. An empty value counts as true, so "record
// =" turns recording on. Anything unrecognised sets *ok to false and returns false.
bool isTrue(const QString &value, bool *ok)
{
    const QString v = value.trimmed().toLower();
    *ok = true;
    if (v.isEmpty() || v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on") ||
        v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("off") ||
        v == QLatin1String("0"))
        return false;
    *ok = false;
    return false;
}

// A value as an error message shows it: escaped, and cut short when long.
QString shownValue(const QString &value)
{
    // The value is cut before escaping, so a 50-character value shows as its first 40 characters
    // escaped plus "...", and the escapes may still lengthen it.
    constexpr qsizetype kShown = 40;
    if (value.size() <= kShown)
        return printableText(value);
    return printableText(QStringView(value).left(kShown)) + QStringLiteral("...");
}

// Returns false so a caller can report and fail in one statement. `error` may be null.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

QString BrokerUrl::text() const
{
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString *error)
{
    const QString usage = QStringLiteral("--mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not '%1'");
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty()) {
        fail(error, usage.arg(printableText(text)));
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        fail(error, QStringLiteral("--mqtt: put no user name or password in the address; use --mqtt-user and "
                                   "OHMTRAIL_MQTT_PASSWORD or --mqtt-password-file"));
        return std::nullopt;
    }
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment()) {
        fail(error, usage.arg(printableText(text)));
        return std::nullopt;
    }
    BrokerUrl broker;
    broker.tls = scheme == QLatin1String("mqtts");
    broker.host = url.host();
    broker.port = url.port(broker.tls ? kDefaultTlsPort : kDefaultPort);
    // This range check catches an explicit ":0" and any other port outside 1 to 65535.
    if (broker.port < 1 || broker.port > 65535) {
        fail(error, usage.arg(printableText(text)));
        return std::nullopt;
    }
    return broker;
}

QStringList bridgeSettingNames()
{
    // parseBridgeConfig refuses any name not in this list.
    return {QStringLiteral("device"),
            QStringLiteral("mqtt"),
            QStringLiteral("mqtt-user"),
            QStringLiteral("mqtt-password-file"),
            QStringLiteral("tls-ca"),
            QStringLiteral("tls-cert"),
            QStringLiteral("tls-key"),
            QStringLiteral("mqtt-keepalive"),
            QStringLiteral("bridge-id"),
            QStringLiteral("topic-prefix"),
            QStringLiteral("discovery-prefix"),
            QStringLiteral("allow-commands"),
            QStringLiteral("lang"),
            QStringLiteral("record"),
            QStringLiteral("history-file"),
            QStringLiteral("adapter")};
}

std::optional<BridgeSettings> readBridgeSettings(const BridgeSettingValues &values, const QString &hostName,
                                                 QString *error, bool devicesRequired)
{
    BridgeSettings settings;
    // The host name is the bridge id until a bridge-id value replaces it.
    settings.bridgeId = hostName;
    std::optional<QString> url;
    // The static expression is compiled once. A run of commas or whitespace separates identifiers,
    // so "a1, b2  c3" gives three.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const auto &[name, rawValue] : values) {
        const QString value = rawValue.trimmed();
        if (name == QLatin1String("device")) {
            for (const QString &id : value.split(separators, Qt::SkipEmptyParts)) {
                // Identifiers are compared after upper-casing, so "ab" and "AB" make one entry,
                // kept where it first appeared.
                if (!settings.devices.contains(id.toUpper()))
                    settings.devices.append(id.toUpper());
            }
        } else if (name == QLatin1String("mqtt")) {
            // The address is only stored here and parsed after the loop, so only the last --mqtt
            // value is checked.
            url = value;
        } else if (name == QLatin1String("mqtt-user")) {
            settings.userName = value;
        } else if (name == QLatin1String("mqtt-password-file")) {
            settings.passwordFile = value;
        } else if (name == QLatin1String("tls-ca")) {
            settings.caFile = value;
        } else if (name == QLatin1String("tls-cert")) {
            settings.certFile = value;
        } else if (name == QLatin1String("tls-key")) {
            settings.keyFile = value;
        } else if (name == QLatin1String("mqtt-keepalive")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            // toInt refuses text such as "30s". The range from kShortestKeepAlive to
            // kLongestKeepAlive includes both ends.
            if (!ok || seconds < kShortestKeepAlive || seconds > kLongestKeepAlive) {
                fail(error, QStringLiteral("--mqtt-keepalive takes whole seconds from %1 to %2, not '%3'")
                                .arg(kShortestKeepAlive)
                                .arg(kLongestKeepAlive)
                                .arg(printableText(value)));
                return std::nullopt;
            }
            settings.keepAliveSeconds = seconds;
        } else if (name == QLatin1String("bridge-id")) {
            settings.bridgeId = value;
        } else if (name == QLatin1String("topic-prefix")) {
            settings.topicPrefix = value;
        } else if (name == QLatin1String("discovery-prefix")) {
            settings.discoveryPrefix = value;
        } else if (name == QLatin1String("allow-commands")) {
            bool ok = false;
            settings.allowCommands = isTrue(value, &ok);
            if (!ok) {
                fail(
                    error,
                    QStringLiteral("allow-commands takes true or false, not '%1'").arg(printableText(value)));
                return std::nullopt;
            }
        } else if (name == QLatin1String("lang")) {
            settings.language = value;
        } else if (name == QLatin1String("record")) {
            bool ok = false;
            settings.record = isTrue(value, &ok);
            if (!ok) {
                fail(error, QStringLiteral("record takes true or false, not '%1'").arg(printableText(value)));
                return std::nullopt;
            }
        } else if (name == QLatin1String("history-file")) {
            settings.historyFile = value;
        } else if (name == QLatin1String("adapter")) {
            settings.adapter = value;
        } else {
            // This catches names from the command-line side, which do not pass through
            // parseBridgeConfig.
            fail(error, QStringLiteral("unknown setting '%1'").arg(printableText(name)));
            return std::nullopt;
        }
    }
    // The checks run in a fixed order, so a missing device is reported before a missing or bad
    // address.
    if (devicesRequired && settings.devices.isEmpty()) {
        fail(error, QStringLiteral("missing --device ID (one for each board)"));
        return std::nullopt;
    }
    if (!url) {
        fail(error, QStringLiteral("missing --mqtt URL"));
        return std::nullopt;
    }
    // parseBrokerUrl fills `error` itself, so the message here is its own.
    const std::optional<BrokerUrl> broker = parseBrokerUrl(*url, error);
    if (!broker)
        return std::nullopt;
    settings.broker = *broker;
    // Settings that can never make a topic or a client id are refused here, not retried at the broker.
    if (const QString why = topicLevelProblem(settings.bridgeId); !why.isEmpty()) {
        fail(error, QStringLiteral("--bridge-id %1: '%2'; give a short name such as the host's")
                        .arg(why, shownValue(settings.bridgeId)));
        return std::nullopt;
    }
    // Both prefixes go through the same check, and optionName puts dashes on the name for the
    // message.
    for (const auto &[option, prefix] :
         {std::pair{QStringLiteral("topic-prefix"), settings.topicPrefix},
          std::pair{QStringLiteral("discovery-prefix"), settings.discoveryPrefix}}) {
        if (const QString why = topicPrefixProblem(prefix); !why.isEmpty()) {
            fail(error, QStringLiteral("%1 %2: '%3'; give topic levels such as home/batteries")
                            .arg(optionName(option), why, shownValue(prefix)));
            return std::nullopt;
        }
    }
    // The certificate and key must be given together; one without the other is refused.
    if (settings.certFile.isEmpty() != settings.keyFile.isEmpty()) {
        fail(error, QStringLiteral("--tls-cert and --tls-key go together"));
        return std::nullopt;
    }
    // The check above guarantees the key is given whenever the certificate is, so testing the CA
    // and the certificate covers all three files.
    const bool tlsFiles = !settings.caFile.isEmpty() || !settings.certFile.isEmpty();
    if (tlsFiles && !settings.broker.tls) {
        fail(error, QStringLiteral("--tls-ca, --tls-cert and --tls-key need an mqtts:// address"));
        return std::nullopt;
    }
    // A password file without a user name would give a password that bridgeConnectOptions never
    // sends.
    if (!settings.passwordFile.isEmpty() && settings.userName.isEmpty()) {
        fail(error, QStringLiteral("--mqtt-password-file needs --mqtt-user"));
        return std::nullopt;
    }
    return settings;
}

MqttTopics bridgeTopics(const BridgeSettings &settings)
{
    MqttTopics topics;
    topics.prefix = settings.topicPrefix;
    topics.discoveryPrefix = settings.discoveryPrefix;
    topics.bridgeId = settings.bridgeId;
    return topics;
}

MqttConnectOptions bridgeConnectOptions(const BridgeSettings &settings,
                                        const std::optional<QString> &password, const QString &clientId)
{
    MqttConnectOptions options;
    options.host = settings.broker.host;
    options.port = settings.broker.port;
    options.tls = settings.broker.tls;
    options.clientId = clientId;
    options.userName = settings.userName;
    // A password with no user name is dropped.
    if (password && !settings.userName.isEmpty())
        options.password = *password;
    options.keepAliveSeconds = settings.keepAliveSeconds;
    options.caFile = settings.caFile;
    options.certFile = settings.certFile;
    options.keyFile = settings.keyFile;
    // The will goes to the same status topic that bridgeTopics gives for these settings, so the
    // broker itself marks the bridge "offline" and keeps that message retained.
    options.willTopic = bridgeTopics(settings).bridgeStatus();
    options.willPayload = QByteArrayLiteral("offline");
    options.willRetain = true;
    return options;
}

std::optional<std::optional<QString>> readBrokerPassword(const BridgeSettings &settings,
                                                         const std::optional<QString> &fromEnvironment,
                                                         QString *error, bool *refused)
{
    // Without a password file, the environment's value is passed on as is, present or not.
    if (settings.passwordFile.isEmpty())
        return fromEnvironment;
    // On failure, `error` is written directly, and `refused` only when the caller passed one.
    const BoundedFileRead file = readBoundedFile(settings.passwordFile, kPasswordFileLimit);
    if (!file.ok()) {
        *error = describeBoundedFileProblem(file, QStringLiteral("the password file"), settings.passwordFile,
                                            kPasswordFileLimit);
        if (refused)
            *refused = file.refused();
        return std::nullopt;
    }
    // Only the first line counts. The bytes "secret\r\nmore" give "secret\r" from left(), and the
    // loop chops the "\r" to leave "secret".
    const qsizetype lineEnd = file.bytes.indexOf('\n');
    QByteArray line = lineEnd < 0 ? file.bytes : file.bytes.left(lineEnd);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The outer optional marks success and the inner one a password. An empty file gives an empty
    // password, which is present.
    return std::optional<QString>(QString::fromUtf8(line));
}

std::optional<BridgeSettingValues> parseBridgeConfig(const QString &text, QString *error)
{
    BridgeSettingValues values;
    const QStringList names = bridgeSettingNames();
    // Splitting on '\n' alone is enough, because trimming each line removes a trailing '\r'.
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // The lambda returns nullopt so that `return lineError(...)` ends the function. The
        // message counts lines from 1.
        const auto lineError = [&](const QString &message) {
            fail(error, QStringLiteral("line %1: %2").arg(i + 1).arg(message));
            return std::nullopt;
        };
        // Comments are recognised only at the start of a trimmed line, so "record = on # x" keeps
        // "on # x" as its value.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // The section name is compared case-insensitively. [bridge] may appear any number of times
        // or not at all, and any other section is refused.
        if (line.startsWith(u'[')) {
            if (line.compare(QLatin1String("[bridge]"), Qt::CaseInsensitive) != 0)
                return lineError(
                    QStringLiteral("only a [bridge] section is known, not %1").arg(printableText(line)));
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The check refuses both a line with no '=' (index -1) and a line starting with '=' (empty
        // name).
        if (equals <= 0)
            return lineError(QStringLiteral("expected name = value"));
        const QString name = line.left(equals).trimmed().toLower();
        QString value = line.mid(equals + 1).trimmed();
        // One pair of surrounding quotes is removed: "\"x\"" becomes x, while a lone quote
        // character is kept.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // Password names are checked before the list of known names, so they get this specific
        // message instead of "unknown setting".
        if (name == QLatin1String("mqtt-password") || name == QLatin1String("password"))
            return lineError(QStringLiteral("no password here; put it in the file that mqtt-password-file "
                                            "names, or in OHMTRAIL_MQTT_PASSWORD"));
        if (!names.contains(name))
            return lineError(QStringLiteral("unknown setting '%1'").arg(printableText(name)));
        // Values are not checked here; readBridgeSettings checks them.
        values.append({name, value});
    }
    return values;
}
