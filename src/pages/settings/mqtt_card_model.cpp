/*
 * Holds the MQTT card's settings, loaded once from the store, and turns the publishing status into
 * a localized line and a tone word. apply() trims the text fields, saves them, refreshes the
 * fields and hands the settings to the publishing. Both status changes and language changes
 * re-emit statusChanged, so the line follows either.
 */
#include "mqtt_card_model.h"

#include "core/storage/key_value_store.h"
#include "pages/screen_language.h"
#include "providers/mqtt_publishing.h"

MqttCardModel::MqttCardModel(MqttPublishing &publishing, KeyValueStore &store, ScreenLanguage &language,
                             QObject *parent)
    : QObject(parent), m_publishing(publishing), m_store(store), m_language(language),
      m_settings(WindowMqttSettings::load(store))
{
    connect(&m_publishing, &MqttPublishing::statusChanged, this, &MqttCardModel::statusChanged);
    connect(&m_language, &ScreenLanguage::changed, this, &MqttCardModel::statusChanged);
}

void MqttCardModel::startSaved()
{
    // Saved settings that are disabled start nothing.
    if (m_settings.enabled)
        m_publishing.apply(m_settings);
}

QString MqttCardModel::statusText() const
{
    const S &s = m_language.texts();
    switch (m_publishing.status()) {
    case MqttPublishing::Status::Off:
        return s.mqttOff;
    case MqttPublishing::Status::Invalid:
        // Invalid, Unreachable and Refused show the publishing's detail; Connecting and Publishing
        // show the broker instead.
        return s.mqttInvalid.arg(m_publishing.detail());
    case MqttPublishing::Status::Connecting:
        return s.mqttConnecting.arg(m_publishing.brokerText());
    case MqttPublishing::Status::Publishing:
        return s.mqttPublishing.arg(m_publishing.brokerText());
    case MqttPublishing::Status::Unreachable:
        return s.mqttUnreachable.arg(m_publishing.detail());
    case MqttPublishing::Status::Refused:
        return s.mqttRefused.arg(m_publishing.detail());
    }
    // Reached only for a status outside the cases above, and the text is then empty.
    return {};
}

QString MqttCardModel::statusTone() const
{
    switch (m_publishing.status()) {
    case MqttPublishing::Status::Off:
        return QStringLiteral("off");
    case MqttPublishing::Status::Connecting:
        return QStringLiteral("busy");
    case MqttPublishing::Status::Publishing:
        return QStringLiteral("ok");
    case MqttPublishing::Status::Invalid:
    case MqttPublishing::Status::Unreachable:
    case MqttPublishing::Status::Refused:
        return QStringLiteral("error");
    }
    return {};
}

void MqttCardModel::apply(bool enabled, const QString &url, const QString &userName,
                          const QString &passwordFile, const QString &caFile, const QString &bridgeId,
                          bool allowCommands)
{
    m_settings.enabled = enabled;
    // Surrounding spaces are dropped from every text field, so the saved and applied values are
    // trimmed.
    m_settings.url = url.trimmed();
    m_settings.userName = userName.trimmed();
    m_settings.passwordFile = passwordFile.trimmed();
    m_settings.caFile = caFile.trimmed();
    m_settings.bridgeId = bridgeId.trimmed();
    m_settings.allowCommands = allowCommands;
    // The settings are saved and the fields refreshed before the publishing is restarted with
    // them.
    m_settings.save(m_store);
    emit settingsChanged();
    m_publishing.apply(m_settings);
}
