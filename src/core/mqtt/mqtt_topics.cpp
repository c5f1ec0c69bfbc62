#include "mqtt_topics.h"

#include <QStringList>
#include <algorithm>

QString packIdFromDeviceId(const QString &deviceId)
{
    QString id;
    id.reserve(deviceId.size());
    for (const QChar c : deviceId) {
        const char16_t lower = c.toLower().unicode();
        if ((lower >= u'0' && lower <= u'9') || (lower >= u'a' && lower <= u'z'))
            id.append(QChar(lower));
    }
    return id;
}

bool isValidTopicLevel(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c == u'/' || c == u'+' || c == u'#' || c == QChar(u'\0'))
            return false;
    }
    return true;
}

bool isValidTopicPrefix(const QString &text)
{
    if (text.startsWith(u'$'))
        return false;
    const QStringList levels = text.split(u'/');
    return std::all_of(levels.cbegin(), levels.cend(), isValidTopicLevel);
}

QString MqttTopics::bridgeStatus() const
{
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
    return prefix + u'/' + pack + QStringLiteral("/set/") + switchName;
}

QString MqttTopics::bankState() const
{
    return prefix + QStringLiteral("/bank/") + bridgeId + QStringLiteral("/state");
}

QString MqttTopics::homeAssistantStatus() const
{
    return discoveryPrefix + QStringLiteral("/status");
}

QString MqttTopics::discoveryConfig(const QString &component, const QString &node,
                                    const QString &object) const
{
    return discoveryPrefix + u'/' + component + u'/' + node + u'/' + object + QStringLiteral("/config");
}
