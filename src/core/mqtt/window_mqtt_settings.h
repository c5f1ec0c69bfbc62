#pragma once

#include "core/mqtt/bridge_settings.h"

#include <QString>

class KeyValueStore;

// The window's "MQTT" card, kept in the settings store under mqtt_enabled, mqtt_url, mqtt_user,
// mqtt_password_file, mqtt_tls_ca, mqtt_bridge_id, mqtt_topic_prefix, mqtt_discovery_prefix and
// mqtt_allow_commands. No password is kept: it comes from the file named, or from the environment.
struct WindowMqttSettings
{
    bool enabled = false;
    QString url;
    QString userName;
    QString passwordFile;
    QString caFile;
    QString bridgeId; // empty: the host name
    QString topicPrefix = QStringLiteral("ohmtrail");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool allowCommands = false;

    static WindowMqttSettings load(const KeyValueStore &store);
    void save(KeyValueStore &store) const;

    // As the bridge's options name them; empty fields are left out so that the defaults apply.
    BridgeSettingValues values() const;
};
