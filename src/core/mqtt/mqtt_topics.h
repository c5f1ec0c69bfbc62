#pragma once

#include <QString>

// "C0:FF:EE:00:00:01" -> "c0ffee000001": lower case, only ASCII [0-9a-z] kept. Empty when the id holds
// none of them.
QString packIdFromDeviceId(const QString &deviceId);

// Whether a text can stand as one topic level (a bridge id, each level of a prefix): non-empty, without
// '/', '+', '#' or NUL.
bool isValidTopicLevel(const QString &text);

// Whether a text can stand as a topic prefix of one or more levels: every level valid as above (so no
// leading, trailing or doubled '/'), and not starting with '$', which brokers keep for themselves.
bool isValidTopicPrefix(const QString &text);

// The topics the bridge publishes and listens on. Plain concatenation: the parts are checked where they
// are configured (isValidTopicPrefix, isValidTopicLevel), pack ids come from packIdFromDeviceId.
struct MqttTopics
{
    QString prefix = QStringLiteral("ohmtrail"); // may hold several levels
    QString discoveryPrefix = QStringLiteral("homeassistant");
    QString bridgeId;

    QString bridgeStatus() const;                        // <prefix>/bridge/<bridgeId>/status
    QString packAvailability(const QString &pack) const; // <prefix>/<pack>/availability
    QString packState(const QString &pack) const;        // <prefix>/<pack>/state
    QString packAlarms(const QString &pack) const;       // <prefix>/<pack>/alarms
    // <prefix>/<pack>/set/<switchName>; switch names "charge_mos", "discharge_mos".
    QString packCommand(const QString &pack, const QString &switchName) const;
    QString bankState() const;           // <prefix>/bank/<bridgeId>/state
    QString homeAssistantStatus() const; // <discoveryPrefix>/status
    // <discoveryPrefix>/<component>/<node>/<object>/config
    QString discoveryConfig(const QString &component, const QString &node, const QString &object) const;
};
