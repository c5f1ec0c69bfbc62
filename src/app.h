#pragma once

#include "app_options.h"

#include <QObject>
#include <memory>

class AlarmLog;
class AlarmNotifier;
class AlarmsModel;
class AppState;
class DesktopNotifications;
class BleCentral;
class Clock;
class KeyValueStore;
class QQmlApplicationEngine;
class QQuickWindow;
class Router;
class ScreenLanguage;
class HomeShellModel;
class OverviewModel;
class DetailModel;
class CellBarsModel;
class HistoryModel;
class HistoryStore;
class SettingsVisit;
class ParameterEditorModel;
class AdminPasswordModel;
class RemoteControlModel;
class LanguageChoiceModel;
class MqttCardModel;
class KeepHistoryModel;
class MqttPublishing;
class ScanModel;
class LinkPanelModel;
class IconFont;
class HistoryRecorder;
class AlarmLog;
class AlarmMonitor;

// The window's composition root: builds the link, the clock, the store, the state, the view models and
// the QML engine, wires them once, and starts the background work and the window in start().
class AppHost : public QObject
{
    Q_OBJECT

public:
    explicit AppHost(const AppOptions &options, QObject *parent = nullptr);
    ~AppHost() override;

    // Starts the state's background work, then loads the window; false when QML failed to load.
    bool start();

    AppState &state() { return *m_state; }
    OverviewModel &overview() { return *m_overview; }
    HistoryModel &history() { return *m_history; }
    CellBarsModel &cellBars() { return *m_cellBars; }
    HomeShellModel &shell() { return *m_shell; }
    SettingsVisit &settingsVisit() { return *m_settingsVisit; }
    ParameterEditorModel &parameters() { return *m_parameters; }
    AdminPasswordModel &adminPassword() { return *m_adminPassword; }
    RemoteControlModel &remoteControl() { return *m_remoteControl; }
    LanguageChoiceModel &languageChoice() { return *m_languageChoice; }
    ScanModel &scan() { return *m_scan; }
    KeepHistoryModel &keepHistory() { return *m_keepHistory; }
    LinkPanelModel &linkPanel() { return *m_linkPanel; }
    BleCentral &central() { return *m_central; }
    KeyValueStore &store() { return *m_store; }
    // The history the window records into and the History page reads (it may be off; see
    // HistoryStore::problem()).
    HistoryStore &historyStore() { return *m_historyStore; }
    HistoryRecorder &historyRecorder() { return *m_recorder; }
    // The alarms of this run, which the banner, the alarm list and the desktop notifications show.
    AlarmLog &alarmLog() { return *m_alarmLog; }
    AlarmsModel &alarms() { return *m_alarms; }
    AlarmMonitor &alarmMonitor() { return *m_alarmMonitor; }
    QQuickWindow *window() const;

private:
    void takeScreenshotWhenLive();
    // The name of the board with this identifier, when the link or the binding knows it.
    QString boardName(const QString &id) const;

    AppOptions m_options;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<BleCentral> m_central;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<HistoryStore> m_historyStore;
    std::unique_ptr<HistoryRecorder> m_recorder;
    std::unique_ptr<AlarmLog> m_alarmLog;
    std::unique_ptr<DesktopNotifications> m_desktopNotifications;
    std::unique_ptr<AlarmNotifier> m_alarmNotifier;
    std::unique_ptr<AlarmMonitor> m_alarmMonitor;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<ScreenLanguage> m_language;
    std::unique_ptr<HomeShellModel> m_shell;
    std::unique_ptr<OverviewModel> m_overview;
    std::unique_ptr<DetailModel> m_detail;
    std::unique_ptr<CellBarsModel> m_cellBars;
    std::unique_ptr<HistoryModel> m_history;
    std::unique_ptr<SettingsVisit> m_settingsVisit;
    std::unique_ptr<ParameterEditorModel> m_parameters;
    std::unique_ptr<AdminPasswordModel> m_adminPassword;
    std::unique_ptr<RemoteControlModel> m_remoteControl;
    std::unique_ptr<LanguageChoiceModel> m_languageChoice;
    std::unique_ptr<MqttPublishing> m_mqtt;
    std::unique_ptr<MqttCardModel> m_mqttCard;
    std::unique_ptr<KeepHistoryModel> m_keepHistory;
    std::unique_ptr<ScanModel> m_scan;
    std::unique_ptr<AlarmsModel> m_alarms;
    std::unique_ptr<LinkPanelModel> m_linkPanel;
    std::unique_ptr<IconFont> m_icons;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
