// The bridge's configuration file as `ohmtrail-cli bridge --config FILE` takes it: the bytes as UTF-8
// text, parsed into name/value pairs, made into the bridge's settings, and those into its topics and
// connect options. Whatever the file holds:
// - a refusal names the line it stopped at, and no error holds a control character, since every one
//   reaches a terminal or the journal (a file's line escaped, never echoed raw);
// - what is accepted holds only known names (so no password), and its settings make topics without
//   wildcards and connect options that name the broker.
#include "core/mqtt/bridge_settings.h"
#include "fuzz_check.h"

#include <QRegularExpression>
#include <cstdint>

namespace {

bool holdsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

void checkParseError(const QString &error, qsizetype lineCount)
{
    static const QRegularExpression linePrefix(QStringLiteral("^line (\\d+): "));
    const QRegularExpressionMatch match = linePrefix.match(error);
    FUZZ_CHECK(match.hasMatch(), error);
    const qsizetype line = match.captured(1).toLongLong();
    FUZZ_CHECK(line >= 1 && line <= lineCount, error);
    FUZZ_CHECK(!holdsControlCharacter(error), error);
}

void checkTopicLevels(const QString &topic)
{
    FUZZ_CHECK(!topic.contains(u'+') && !topic.contains(u'#') && !topic.startsWith(u'$'), topic);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    QString error;
    const std::optional<BridgeSettingValues> values = parseBridgeConfig(text, &error);
    if (!values) {
        checkParseError(error, text.count(u'\n') + 1);
        return 0;
    }
    const QStringList names = bridgeSettingNames();
    for (const auto &[name, value] : *values)
        FUZZ_CHECK(names.contains(name), name);

    const std::optional<BridgeSettings> settings =
        readBridgeSettings(*values, QStringLiteral("fuzz-host"), &error);
    if (!settings) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(!holdsControlCharacter(error), error);
        return 0;
    }
    FUZZ_CHECK(!settings->devices.isEmpty());
    FUZZ_CHECK(settings->broker.port >= 1 && settings->broker.port <= 65535);
    FUZZ_CHECK(settings->certFile.isEmpty() == settings->keyFile.isEmpty());
    const MqttTopics topics = bridgeTopics(*settings);
    checkTopicLevels(topics.bridgeStatus());
    for (const QString &device : settings->devices)
        FUZZ_CHECK(device == device.toUpper(), device);
    const MqttConnectOptions options =
        bridgeConnectOptions(*settings, QStringLiteral("secret"), QStringLiteral("ohmtrail-bridge-fuzz"));
    FUZZ_CHECK(options.host == settings->broker.host);
    FUZZ_CHECK(options.password.has_value() == !settings->userName.isEmpty());
    FUZZ_CHECK(options.willTopic == topics.bridgeStatus());
    return 0;
}
