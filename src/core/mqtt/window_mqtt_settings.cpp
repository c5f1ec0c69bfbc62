/*
 * Maps the MQTT card's fields to and from string entries in a key-value store, and into the
 * bridge's list of named options. Flags are stored as "1" or "0", and load reads any other or
 * absent value as off. Absent strings come back empty, except the two prefixes, which keep their
 * defaults.
 */
#include "window_mqtt_settings.h"

#include "core/storage/key_value_store.h"

namespace {

const QString kEnabled = QStringLiteral("mqtt_enabled");
const QString kUrl = QStringLiteral("mqtt_url");
const QString kUser = QStringLiteral("mqtt_user");
const QString kPasswordFile = QStringLiteral("mqtt_password_file");
const QString kCaFile = QStringLiteral("mqtt_tls_ca");
const QString kBridgeId = QStringLiteral("mqtt_bridge_id");
const QString kTopicPrefix = QStringLiteral("mqtt_topic_prefix");
const QString kDiscoveryPrefix = QStringLiteral("mqtt_discovery_prefix");
const QString kAllowCommands = QStringLiteral("mqtt_allow_commands");

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

WindowMqttSettings WindowMqttSettings::load(const KeyValueStore &store)
{
    WindowMqttSettings settings;
    settings.enabled = store.value(kEnabled) == QLatin1String("1");
    settings.url = store.value(kUrl).value_or(QString());
    settings.userName = store.value(kUser).value_or(QString());
    settings.passwordFile = store.value(kPasswordFile).value_or(QString());
    settings.caFile = store.value(kCaFile).value_or(QString());
    settings.bridgeId = store.value(kBridgeId).value_or(QString());
    // An absent key keeps the default, but a stored empty string replaces it, and values() then
    // leaves that prefix out.
    settings.topicPrefix = store.value(kTopicPrefix).value_or(settings.topicPrefix);
    settings.discoveryPrefix = store.value(kDiscoveryPrefix).value_or(settings.discoveryPrefix);
    settings.allowCommands = store.value(kAllowCommands) == QLatin1String("1");
    return settings;
}

void WindowMqttSettings::save(KeyValueStore &store) const
{
    store.setValue(kEnabled, flag(enabled));
    store.setValue(kUrl, url);
    store.setValue(kUser, userName);
    store.setValue(kPasswordFile, passwordFile);
    store.setValue(kCaFile, caFile);
    store.setValue(kBridgeId, bridgeId);
    store.setValue(kTopicPrefix, topicPrefix);
    store.setValue(kDiscoveryPrefix, discoveryPrefix);
    store.setValue(kAllowCommands, flag(allowCommands));
}

BridgeSettingValues WindowMqttSettings::values() const
{
    // The url entry comes first and is added even when empty.
    BridgeSettingValues values{{QStringLiteral("mqtt"), url}};
    const auto add = [&values](const char *name, const QString &value) {
        // A whitespace-only value counts as empty, but a value that is kept is passed untrimmed.
        if (!value.trimmed().isEmpty())
            values.append({QString::fromLatin1(name), value});
    };
    add("mqtt-user", userName);
    add("mqtt-password-file", passwordFile);
    add("tls-ca", caFile);
    add("bridge-id", bridgeId);
    add("topic-prefix", topicPrefix);
    add("discovery-prefix", discoveryPrefix);
    // Unlike the fields above, this one is in every list, as "true" or "false".
    values.append(
        {QStringLiteral("allow-commands"), allowCommands ? QStringLiteral("true") : QStringLiteral("false")});
    return values;
}
