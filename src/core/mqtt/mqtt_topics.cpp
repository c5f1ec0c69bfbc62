/*
 * Builds the bridge's topic strings by plain concatenation and checks the configured parts before
 * they go into topics. The level and prefix checks look at structure first, then hand off to
 * topicTextProblem, which tests the UTF-8 length and the characters. They return the first problem
 * found as text, or an empty string when there is none.
 */
#include "mqtt_topics.h"

#include <QStringList>
#include <algorithm>

QString packIdFromDeviceId(const QString &deviceId)
{
    QString id;
    id.reserve(deviceId.size());
    for (const QChar c : deviceId) {
        // Each character is lowered before the test, so "C0:FF" gives "c0ff". Characters whose
        // lower case is not ASCII are dropped.
        const char16_t lower = c.toLower().unicode();
        if ((lower >= u'0' && lower <= u'9') || (lower >= u'a' && lower <= u'z'))
            id.append(QChar(lower));
    }
    return id;
}

QString topicTextProblem(const QString &text, qsizetype maxBytes)
{
    // Counted in UTF-8 bytes: "é" counts as 2.
    const qsizetype bytes = text.toUtf8().size();
    if (bytes > maxBytes)
        return QStringLiteral("is %1 bytes long; at most %2 are taken").arg(bytes).arg(maxBytes);
    // Rejects unpaired surrogates, so in the loop below a high surrogate is followed by its low
    // half.
    if (!text.isValidUtf16())
        return QStringLiteral("is not valid UTF-8");
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t c = it->unicode();
        // A surrogate pair is joined into one code point, and the loop skips its second half.
        if (it->isHighSurrogate() && it + 1 != text.cend()) {
            c = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if (c == 0xFFFD)
            return QStringLiteral("is not valid UTF-8 (it holds U+FFFD, what broken UTF-8 is read as)");
        // Covers C0 with NUL, DEL and C1.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return QStringLiteral("holds a control character (U+%1), which MQTT does not take")
                .arg(uint(c), 4, 16, QLatin1Char('0'));
        if (QChar::isNonCharacter(c))
            return QStringLiteral("holds a Unicode non-character (U+%1), which MQTT does not take")
                .arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return {};
}

QString topicLevelProblem(const QString &text, qsizetype maxBytes)
{
    if (text.isEmpty())
        return QStringLiteral("is empty");
    // The structural check comes before the text check, so its message wins.
    if (text.contains(u'/') || text.contains(u'+') || text.contains(u'#'))
        return QStringLiteral("must be one topic level, without '/', '+' or '#'");
    return topicTextProblem(text, maxBytes);
}

QString topicPrefixProblem(const QString &text, qsizetype maxBytes)
{
    // Only the first character is tested for '$'.
    if (text.startsWith(u'$'))
        return QStringLiteral("must not start with '$' (brokers keep those topics for themselves)");
    if (text.contains(u'+') || text.contains(u'#'))
        return QStringLiteral("must not hold the wildcards '+' or '#'");
    // split keeps empty parts, so "", "/a", "a/" and "a//b" each give an empty level.
    const QStringList levels = text.split(u'/');
    if (std::any_of(levels.cbegin(), levels.cend(), [](const QString &level) { return level.isEmpty(); }))
        return QStringLiteral("must not have empty levels (a leading, trailing or doubled '/')");
    return topicTextProblem(text, maxBytes);
}

bool isValidTopicLevel(const QString &text)
{
    return topicLevelProblem(text).isEmpty();
}

bool isValidTopicPrefix(const QString &text)
{
    return topicPrefixProblem(text).isEmpty();
}

QString MqttTopics::bridgeStatus() const
{
    // Bridge and bank topics carry the bridge id; pack topics do not, as pack ids come from the
    // devices.
    return prefix + QStringLiteral("/bridge/") + bridgeId + QStringLiteral("/status");
}

QString MqttTopics::packAvailability(const QString &pack) const
{
    return prefix + u'/' + pack + QStringLiteral("/availability");
}

QString MqttTopics::packState(const QString &pack) const
{
    return prefix + u'/' + pack + QStringLiteral("/state");
}

QString MqttTopics::packAlarms(const QString &pack) const
{
    return prefix + u'/' + pack + QStringLiteral("/alarms");
}

QString MqttTopics::packCommand(const QString &pack, const QString &switchName) const
{
    // judgeMqttCommand parses this exact layout back.
    return prefix + u'/' + pack + QStringLiteral("/set/") + switchName;
}

QString MqttTopics::bankState() const
{
    return prefix + QStringLiteral("/bank/") + bridgeId + QStringLiteral("/state");
}

QString MqttTopics::bankAvailability() const
{
    return prefix + QStringLiteral("/bank/") + bridgeId + QStringLiteral("/availability");
}

QString MqttTopics::homeAssistantStatus() const
{
    return discoveryPrefix + QStringLiteral("/status");
}

QString MqttTopics::discoveryConfig(const QString &component, const QString &node,
                                    const QString &object) const
{
    // Example: "homeassistant/sensor/<node>/soc/config".
    return discoveryPrefix + u'/' + component + u'/' + node + u'/' + object + QStringLiteral("/config");
}
