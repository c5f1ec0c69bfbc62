#pragma once

#include "core/mqtt/window_mqtt_settings.h"

#include <QObject>
#include <QString>

class KeyValueStore;
class MqttPublishing;
class ScreenLanguage;

// The settings page's "MQTT" card: the saved settings for its fields, a line saying what the
// publishing does now, and apply() which saves the fields and restarts the publishing with them.
class MqttCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY settingsChanged)
    Q_PROPERTY(QString url READ url NOTIFY settingsChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY settingsChanged)
    Q_PROPERTY(QString passwordFile READ passwordFile NOTIFY settingsChanged)
    Q_PROPERTY(QString caFile READ caFile NOTIFY settingsChanged)
    Q_PROPERTY(QString bridgeId READ bridgeId NOTIFY settingsChanged)
    Q_PROPERTY(bool allowCommands READ allowCommands NOTIFY settingsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // "ok", "busy", "error" or "off", for the status line's colour.
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY statusChanged)

public:
    MqttCardModel(MqttPublishing &publishing, KeyValueStore &store, ScreenLanguage &language,
                  QObject *parent = nullptr);

    // Starts publishing when the saved settings have it on; the composition root calls it once.
    void startSaved();

    bool enabled() const { return m_settings.enabled; }
    QString url() const { return m_settings.url; }
    QString userName() const { return m_settings.userName; }
    QString passwordFile() const { return m_settings.passwordFile; }
    QString caFile() const { return m_settings.caFile; }
    QString bridgeId() const { return m_settings.bridgeId; }
    bool allowCommands() const { return m_settings.allowCommands; }
    QString statusText() const;
    QString statusTone() const;

    Q_INVOKABLE void apply(bool enabled, const QString &url, const QString &userName,
                           const QString &passwordFile, const QString &caFile, const QString &bridgeId,
                           bool allowCommands);

signals:
    void settingsChanged();
    void statusChanged();

private:
    MqttPublishing &m_publishing;
    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    WindowMqttSettings m_settings;
};
