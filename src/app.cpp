/*
 * Builds and tears down the windowed program. The constructor chooses a simulated or a real
 * Bluetooth central and key-value store from the options, builds the shared AppState on them, and
 * then builds the history, alarm, MQTT and view models, which take references into that state, and
 * publishes each model as the one instance QML reads. start() must follow construction: it checks
 * the adapter choice, starts the background work, loads the QML window, and only then starts the
 * history recorder. The destructor stops things in a fixed order so that the window and the
 * workers go before the state they read. A screenshot mode polls until the page has data, grabs
 * the window and quits.
 */
#include "app.h"

#include "core/alarms/alarm_log.h"
#include "core/alarms/alarm_notifier.h"
#include "core/ble/device_binding.h"
#include "core/history/history_store.h"
#include "core/l10n/start_language.h"
#include "core/storage/memory_key_value_store.h"
#include "guarded_application.h"
#include "pages/han_font.h"
#include "pages/qml_types.h"
#include "platform/freedesktop_notifications.h"
#include "platform/history_file.h"
#include "platform/mosquitto_client.h"
#include "platform/qt_ble_central.h"
#include "platform/settings_key_value_store.h"
#include "platform/system_clock.h"
#include "providers/alarm_monitor.h"
#include "providers/app_state.h"
#include "providers/history_recorder.h"
#include "providers/mqtt_publishing.h"
#include "providers/parameter_reader.h"
#include "sim/recorded_history.h"
#include "sim/simulated_adapter.h"
#include "sim/simulated_bank.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>

AppHost::AppHost(const AppOptions &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_clock = std::make_unique<SystemClock>();
    // Stays default-constructed in the simulated branch, because only the real settings store has
    // a report to give; the shell receives it in both cases further down.
    SettingsFileReport settingsReport;
    if (options.simulate) {
        // The simulated run keeps its settings in memory, so trying things out never touches the
        // user's real binding or language.
        auto store = std::make_unique<MemoryKeyValueStore>();
        SimulationOptions simulation;
        simulation.uuidGroup = options.simGroup;
        simulation.faults = options.simFaults;
        simulation.scenario = options.simScenario;
        // Without --sim-mtu the MTU keeps the default that SimulationOptions already carries.
        simulation.mtu = options.simMtu.value_or(simulation.mtu);
        simulation.bridges = options.simBridges;
        // The binding is written into the fresh in-memory store before the state reads its startup
        // seeds from that store, so the simulated run begins with a bound board unless
        // --sim-unbound was given.
        if (!options.simUnbound)
            DeviceBinding(*store).save(simulation.deviceName, simulation.deviceId);
        m_store = std::move(store);
        m_central = makeSimulatedCentral(*m_clock, simulation, options.simPacks);
    } else {
        auto store = std::make_unique<SettingsKeyValueStore>();
        settingsReport = store->report();
        m_store = std::move(store);
        // When --adapter was not given, the central receives an empty name.
        m_central = std::make_unique<QtBleCentral>(options.adapter.value_or(QString()));
    }

    // The state must exist before everything below, because nearly every later object takes a
    // reference to it.
    m_state = std::make_unique<AppState>(*m_central, *m_clock, loadStartupSeeds(*m_store, systemLanguages()));
    m_state->setUncaughtErrorHandler(reportUncaughtError);
    // A simulated run keeps its history in memory unless a file is named, so a demo never fills the
    // user's real history.
    m_historyStore = openHistoryStore(options.historyFile.value_or(
        options.simulate ? QString::fromLatin1(kInMemoryHistory) : defaultHistoryFilePath()));
    // parseAppOptions rejects --sim-history without --simulate or together with --history-file, so
    // this only ever fills the in-memory history. The days end at the clock's current time and use
    // default simulation options rather than this run's group, faults or scenario.
    if (options.simulate && options.simHistoryDays > 0)
        generateRecordedHistory(*m_historyStore, SimulationOptions{}, m_clock->now().toMSecsSinceEpoch(),
                                options.simHistoryDays);
    m_recorder = std::make_unique<HistoryRecorder>(*m_state, *m_historyStore, &decodeHistorySample);
    m_alarmLog = std::make_unique<AlarmLog>();
    m_alarmMonitor = std::make_unique<AlarmMonitor>(*m_state, *m_alarmLog, AlarmSettings::load(*m_store));
    // The recorder is created first so the monitor can be handed a pointer to it; the destructor
    // resets the monitor before the recorder for the same reason.
    m_alarmMonitor->setHistoryRecorder(m_recorder.get());
    m_router = std::make_unique<Router>(options.initialRoute);
    m_language = std::make_unique<ScreenLanguage>(*m_state, systemLanguages());
    m_shell = std::make_unique<HomeShellModel>(*m_state, *m_store, *m_router, *m_language,
                                               QCoreApplication::applicationVersion());
    m_shell->setSettingsReport(settingsReport);
    m_overview = std::make_unique<OverviewModel>(*m_state, *m_language);
    m_detail = std::make_unique<DetailModel>(*m_state, *m_language);
    m_cellBars = std::make_unique<CellBarsModel>(*m_state, *m_language);
    m_history = std::make_unique<HistoryModel>(*m_historyStore, *m_state, *m_language, *m_clock);
    // One SettingsVisit is shared by the parameter editor, remote control and language choice
    // models, so all three work with the same visit to the settings.
    m_settingsVisit = std::make_unique<SettingsVisit>();
    m_parameters = std::make_unique<ParameterEditorModel>(*m_state, *m_store, *m_language, *m_settingsVisit);
    m_adminPassword = std::make_unique<AdminPasswordModel>(*m_store, *m_language);
    m_remoteControl = std::make_unique<RemoteControlModel>(*m_state, *m_language, *m_settingsVisit);
    m_languageChoice =
        std::make_unique<LanguageChoiceModel>(*m_state, *m_store, *m_language, *m_settingsVisit);
    // Publishing receives a factory rather than a client, so it can create a new MosquittoClient
    // whenever it needs one. It also receives the alarm log, the app version and the host name.
    m_mqtt = std::make_unique<MqttPublishing>(
        *m_state, m_alarmLog.get(), [] { return std::make_unique<MosquittoClient>(); },
        QCoreApplication::applicationVersion(), QSysInfo::machineHostName());
    m_mqttCard = std::make_unique<MqttCardModel>(*m_mqtt, *m_store, *m_language);
    m_keepHistory = std::make_unique<KeepHistoryModel>(*m_state, *m_store);
    m_scan = std::make_unique<ScanModel>(*m_state, *m_store, *m_language);
    m_alarms = std::make_unique<AlarmsModel>(*m_alarmLog, *m_language);
    m_desktopNotifications = std::make_unique<FreedesktopNotifications>();
    // The board name and the texts are fetched through callbacks when a notification is built, so
    // a language chosen later is used, and a board whose link has dropped can still be named
    // through boardName().
    m_alarmNotifier = std::make_unique<AlarmNotifier>(
        *m_alarmLog, *m_desktopNotifications, [this](const QString &id) { return boardName(id); },
        [this]() -> const S & { return m_language->texts(); });
    m_linkPanel = std::make_unique<LinkPanelModel>(*m_state, *m_language);
    // The window shows a store that is off once, as a transient message.
    connect(m_recorder.get(), &HistoryRecorder::storeProblem, m_remoteControl.get(),
            &RemoteControlModel::message);

    // These static pointers are set here, before start() creates the engine that loads Main.qml,
    // and they point at objects this host owns.
    QmlInstance<Router>::instance = m_router.get();
    QmlInstance<ScreenLanguage>::instance = m_language.get();
    QmlInstance<HomeShellModel>::instance = m_shell.get();
    QmlInstance<OverviewModel>::instance = m_overview.get();
    QmlInstance<DetailModel>::instance = m_detail.get();
    QmlInstance<CellBarsModel>::instance = m_cellBars.get();
    QmlInstance<HistoryModel>::instance = m_history.get();
    QmlInstance<SettingsVisit>::instance = m_settingsVisit.get();
    QmlInstance<ParameterEditorModel>::instance = m_parameters.get();
    QmlInstance<AdminPasswordModel>::instance = m_adminPassword.get();
    QmlInstance<RemoteControlModel>::instance = m_remoteControl.get();
    QmlInstance<LanguageChoiceModel>::instance = m_languageChoice.get();
    QmlInstance<MqttCardModel>::instance = m_mqttCard.get();
    QmlInstance<ScanModel>::instance = m_scan.get();
    QmlInstance<KeepHistoryModel>::instance = m_keepHistory.get();
    QmlInstance<AlarmsModel>::instance = m_alarms.get();
    QmlInstance<LinkPanelModel>::instance = m_linkPanel.get();
    HanFont::install();
    m_icons = std::make_unique<IconFont>(IconFont::installed());
    QmlInstance<IconFont>::instance = m_icons.get();
}

AppHost::~AppHost()
{
    // The window goes first: its bindings read the models below.
    m_engine.reset();
    m_mqtt->stop(); // offline for the board and the bridge, while the state still stands
    // The monitor goes before the recorder because it holds the pointer it was given to the
    // recorder.
    m_alarmMonitor.reset();
    m_recorder.reset(); // the last batch, while the state still stands
}

bool AppHost::start()
{
    // The cast gives null for the simulated central, and that branch never uses it; a real run
    // always has a QtBleCentral, so the empty-string fallback only covers a central of another
    // type.
    const auto *bluetooth = dynamic_cast<const QtBleCentral *>(m_central.get());
    const QString adapterProblem = m_options.simulate ? simulatedAdapterProblem(m_options.adapter)
                                   : bluetooth        ? bluetooth->adapterChoiceProblem()
                                                      : QString();
    if (!adapterProblem.isEmpty()) {
        std::fprintf(stderr, "ohmtrail: %s\n", qPrintable(adapterProblem));
        // Nothing has been started yet at this point, so failing here leaves no background work
        // running.
        return false;
    }
    m_alarmMonitor->start();
    m_state->start();
    m_mqttCard->startSaved();
    // A start on another page behaves as if its tab had been chosen.
    openPage(*m_state, *m_router, m_router->page());

    // The engine is created only after every model and QmlInstance exists. themeChoice is passed
    // as the int value of AppOptions::Theme, whose values follow the style's enumeration.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setInitialProperties({{QStringLiteral("themeChoice"), int(m_options.theme)}});
    m_engine->load(QUrl(QStringLiteral("qrc:/Ohmtrail/App/Main.qml")));
    // An engine without root objects means Main.qml failed to load; in that case the recorder is
    // never started, and window() returns null.
    if (m_engine->rootObjects().isEmpty())
        return false;
    // Once the window listens, so that a store that is off from the start is shown.
    m_recorder->start();
    if (!m_options.screenshotPath.isEmpty())
        takeScreenshotWhenLive();
    return true;
}

// The live link's name wins when the link is to this board and it has a name; otherwise the bound
// board's name is used, and otherwise the result is empty. Example: the link is to "A" with no
// name yet and the bound board is "A", named "Pack 1", so the result is "Pack 1".
QString AppHost::boardName(const QString &id) const
{
    const BleNotifier &link = m_state->bleNotifierProvider();
    if (link.deviceId() == id && !link.deviceName().isEmpty())
        return link.deviceName();
    // The link may be gone (the alarm may be about exactly that); the bound board keeps its name.
    const std::optional<BoundDevice> bound = m_state->boundDeviceProvider().value();
    return bound && bound->id == id ? bound->name : QString();
}

QQuickWindow *AppHost::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    // The result is null when the first root object is not a QQuickWindow.
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
}

void AppHost::takeScreenshotWhenLive()
{
    // The timer is a child of the host, so it is only stopped, never deleted, and it stays alive
    // until the host is destroyed.
    auto *poll = new QTimer(this);
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        // The Settings page counts as ready once the parameter editor has left its Loading body;
        // every other page counts as ready once the overview has a record.
        const bool ready = m_router->page() == Page::Settings
                               ? m_parameters->body() != ParameterEditorModel::Body::Loading
                               : m_overview->hasRecord();
        if (!ready)
            return;
        poll->stop();
        // Let the page settle for a moment (gauge wave, list layout) before grabbing.
        QTimer::singleShot(1500, this, [this] {
            QQuickWindow *w = window();
            // saved is false both when there is no window and when the image cannot be written;
            // the exit code is 0 or 1 to match.
            const bool saved = w && w->grabWindow().save(m_options.screenshotPath);
            if (!saved)
                std::fprintf(stderr, "Ohmtrail: could not save %s\n", qPrintable(m_options.screenshotPath));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    poll->start();
}
