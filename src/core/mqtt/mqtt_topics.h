#pragma once

#include <QString>

// "C0:FF:EE:00:00:01" -> "c0ffee000001": lower case, only ASCII [0-9a-z] kept. Empty when the id holds
// none of them.
QString packIdFromDeviceId(const QString &deviceId);

// How long the configured parts of topics may be, in bytes of UTF-8. A bridge id is also part of the
// client id ("ohmtrail-bridge-" before it), which then stays within the 64 bytes that brokers commonly
// take; with these, the longest topic stays far below MQTT's 65535 bytes.
inline constexpr qsizetype kMaxBridgeIdBytes = 48;
inline constexpr qsizetype kMaxTopicPrefixBytes = 256;

// Why `text` cannot stand as one topic level (a bridge id, each level of a prefix), or empty when it
// can: it must be non-empty, without '/', '+' or '#', and a string MQTT takes (topicTextProblem).
QString topicLevelProblem(const QString &text, qsizetype maxBytes = kMaxBridgeIdBytes);

// Why `text` cannot stand as a topic prefix of one or more levels, or empty when it can: levels as
// above (so no leading, trailing or doubled '/'), not starting with '$', which brokers keep for
// themselves, at most `maxBytes` in all.
QString topicPrefixProblem(const QString &text, qsizetype maxBytes = kMaxTopicPrefixBytes);

// Why `text` is not a string MQTT takes in a topic or client id, or empty: valid UTF-8 (text decoded
// from broken UTF-8 holds U+FFFD), no NUL or other control characters (C0, DEL, C1), no Unicode
// non-characters, at most `maxBytes` bytes of UTF-8.
QString topicTextProblem(const QString &text, qsizetype maxBytes);

bool isValidTopicLevel(const QString &text);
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
    QString bankAvailability() const;    // <prefix>/bank/<bridgeId>/availability
    QString homeAssistantStatus() const; // <discoveryPrefix>/status
    // <discoveryPrefix>/<component>/<node>/<object>/config
    QString discoveryConfig(const QString &component, const QString &node, const QString &object) const;
};
