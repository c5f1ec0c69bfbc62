#pragma once

#include "core/mqtt/mqtt_client.h"
#include "core/mqtt/mqtt_topics.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// A broker address as the bridge takes it: mqtt://host[:port] or mqtts://host[:port].
struct BrokerUrl
{
    QString host;
    int port = 1883;
    bool tls = false;

    QString text() const;
};

// nullopt with `error` set when `text` is not such an address. Credentials in the address are refused:
// they would sit in the process list and the shell's history.
std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString *error);

// One bridge run: which boards, which broker, how to publish.
struct BridgeSettings
{
    QStringList devices; // identifiers as the platform writes them (upper case), each once
    BrokerUrl broker;
    QString userName;
    QString passwordFile; // empty: the password from the environment, if any
    QString caFile;
    QString certFile;
    QString keyFile;
    int keepAliveSeconds = 30;
    QString bridgeId;
    QString topicPrefix = QStringLiteral("ohmtrail");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool allowCommands = false;
    QString language; // empty: the program's default
    // Keep every pack's readings and events in the history (as status --watch --record does); the file
    // is historyFile, else the program's default.
    bool record = false;
    QString historyFile;
    QString adapter; // hciN or an adapter's address; empty: the system's default adapter
};

// The settings as name/value pairs, in the order given: the names of the bridge's command-line options
// without their dashes ("device", "mqtt", "mqtt-user", "mqtt-password-file", "tls-ca", "tls-cert",
// "tls-key", "mqtt-keepalive", "bridge-id", "topic-prefix", "discovery-prefix", "allow-commands",
// "lang", "record", "history-file", "adapter"). "device" may repeat and may hold several identifiers
// separated by commas or blanks; for the others the last value counts.
using BridgeSettingValues = QList<std::pair<QString, QString>>;

QStringList bridgeSettingNames();

// nullopt with `error` set (worded for the user, naming the option) when the values do not make a
// bridge. `hostName` is the bridge id when none is given. Without `devicesRequired` (the window, which
// publishes the board it links) no device need be named.
std::optional<BridgeSettings> readBridgeSettings(const BridgeSettingValues &values, const QString &hostName,
                                                 QString *error, bool devicesRequired = true);

// The environment variable the broker password may come from.
inline constexpr char kMqttPasswordVariable[] = "OHMTRAIL_MQTT_PASSWORD";

// The topics of a bridge with these settings.
MqttTopics bridgeTopics(const BridgeSettings &settings);

// How to reach the broker with these settings: address, TLS files, keepalive, the user name with
// `password` (sent only with a user name), and the bridge's status topic as the last will ("offline",
// retained).
MqttConnectOptions bridgeConnectOptions(const BridgeSettings &settings,
                                        const std::optional<QString> &password, const QString &clientId);

// The broker password: the first line of the password file when the settings name one, else
// `fromEnvironment` (the value of kMqttPasswordVariable), else none. nullopt with `error` set when the
// file cannot be read, or is refused unread (not a regular file, or more than kPasswordFileLimit bytes:
// `refused` then set).
std::optional<std::optional<QString>> readBrokerPassword(const BridgeSettings &settings,
                                                         const std::optional<QString> &fromEnvironment,
                                                         QString *error, bool *refused = nullptr);

// The values of a configuration file: an INI text with an optional [bridge] section, "name = value"
// lines, comments from '#' or ';' at the start of a line, blank lines. nullopt with `error` set (with
// the line number) for anything else, an unknown name, or a password (which belongs in the password
// file or the environment).
std::optional<BridgeSettingValues> parseBridgeConfig(const QString &text, QString *error);
