/*
 * On each apply(), builds a fresh client, BrokerLink and MqttBridge with one pack from the
 * window's settings. It reports progress as a Status with detail text, driven by the broker's
 * session, outage and give-up signals. stop() tears down the bridge first, then the broker, then
 * the client, so the bridge can publish offline through parts that still exist.
 */
#include "mqtt_publishing.h"

#include "app_state.h"
#include "core/mqtt/broker_link.h"
#include "core/mqtt/mqtt_client.h"
#include "mqtt_bridge.h"

MqttPublishing::MqttPublishing(AppState &state, AlarmLog *alarms, ClientFactory makeClient,
                               QString softwareVersion, QString hostName, QObject *parent)
    : QObject(parent), m_state(state), m_alarms(alarms), m_makeClient(std::move(makeClient)),
      m_softwareVersion(std::move(softwareVersion)), m_hostName(std::move(hostName))
{}

MqttPublishing::~MqttPublishing()
{
    // The bridge is stopped before its parts go, so its retained offline states can still be sent.
    stop();
}

void MqttPublishing::stop()
{
    if (m_bridge)
        m_bridge->stop();
    m_bridge.reset();
    m_broker.reset();
    m_client.reset();
}

void MqttPublishing::apply(const WindowMqttSettings &windowSettings)
{
    // Any previous bridge ends before the settings are read, so invalid settings leave publishing
    // stopped.
    stop();
    if (!windowSettings.enabled) {
        setStatus(Status::Off);
        return;
    }
    QString error;
    const std::optional<BridgeSettings> settings =
        readBridgeSettings(windowSettings.values(), m_hostName, &error, false);
    if (!settings) {
        setStatus(Status::Invalid, error);
        return;
    }
    std::optional<QString> fromEnvironment;
    // The environment's password is passed whenever the variable is set, even if it is empty.
    if (qEnvironmentVariableIsSet(kMqttPasswordVariable))
        fromEnvironment = qEnvironmentVariable(kMqttPasswordVariable);
    // An empty outer value means an error in error; the inner value is the password or none.
    const std::optional<std::optional<QString>> password =
        readBrokerPassword(*settings, fromEnvironment, &error);
    if (!password) {
        setStatus(Status::Invalid, error);
        return;
    }

    m_brokerText = settings->broker.text();
    m_client = m_makeClient();
    m_broker = std::make_unique<BrokerLink>(
        *m_client, m_state.clock(),
        bridgeConnectOptions(*settings, *password,
                             QStringLiteral("ohmtrail-window-%1").arg(settings->bridgeId)));
    m_bridge = std::make_unique<MqttBridge>(
        *m_broker, m_state.clock(),
        MqttBridge::Options{bridgeTopics(*settings), settings->allowCommands, m_softwareVersion});
    m_bridge->addPack(m_state, m_alarms);
    connect(m_broker.get(), &BrokerLink::sessionStarted, this, [this] { setStatus(Status::Publishing); });
    connect(m_broker.get(), &BrokerLink::outageBegan, this, [this](const QString &why, bool refused) {
        setStatus(refused ? Status::Refused : Status::Unreachable, why);
    });
    connect(m_broker.get(), &BrokerLink::gaveUp, this,
            [this](const QString &why) { setStatus(Status::Invalid, why); });
    setStatus(Status::Connecting);
    m_bridge->start();
}

void MqttPublishing::setStatus(Status status, const QString &detail)
{
    // The same status and detail emit nothing.
    if (status == m_status && detail == m_detail)
        return;
    m_status = status;
    m_detail = detail;
    emit statusChanged();
}
