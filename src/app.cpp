#include "app.h"

#include "core/ble/device_binding.h"
#include "core/l10n/locale_storage.h"
#include "core/storage/memory_key_value_store.h"
#include "pages/han_font.h"
#include "pages/qml_types.h"
#include "pages/string_fields.h"
#include "platform/qt_ble_central.h"
#include "platform/settings_key_value_store.h"
#include "platform/system_clock.h"
#include "sim/simulated_ble_central.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <exception>

using namespace std::chrono_literals;

StartupSeeds loadStartupSeeds(const KeyValueStore &store)
{
    StartupSeeds seeds;
    seeds.boundDevice = DeviceBinding(const_cast<KeyValueStore &>(store)).load();
    seeds.locale = loadLocale(store);
    if (seeds.locale)
        S::setLocale(*seeds.locale);
    return seeds;
}

bool isHandledUncaughtError(const QString &text)
{
    return text.contains(QLatin1String("is not a subtype of type 'String'"));
}

void reportUncaughtError(const QString &text)
{
    if (isHandledUncaughtError(text))
        return;
    std::fprintf(stderr, "Ohmtrail: unhandled error: %s\n", qPrintable(text));
    std::fflush(stderr);
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportUncaughtError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportUncaughtError(QStringLiteral("unknown exception"));
    }
    return false;
}

const QStringList &Router::paths()
{
    static const QStringList kPaths{QStringLiteral("/overview"), QStringLiteral("/detail"),
                                    QStringLiteral("/settings")};
    return kPaths;
}

Router::Router(const QString &initialRoute, QObject *parent) : QObject(parent), m_path(paths().first())
{
    if (!initialRoute.isEmpty() && initialRoute != QLatin1String("/"))
        go(initialRoute);
}

int Router::index() const
{
    return std::max<int>(0, int(paths().indexOf(m_path)));
}

void Router::go(const QString &path)
{
    if (!paths().contains(path) || path == m_path)
        return;
    m_path = path;
    emit pathChanged();
}

ScreenLanguage::ScreenLanguage(AppState &state, QStringList systemLanguages, QObject *parent)
    : QObject(parent), m_state(state), m_systemLanguages(std::move(systemLanguages))
{
    connect(&m_state.localeProvider(), &CellBase::changed, this, &ScreenLanguage::rebuild);
    rebuild();
}

QString ScreenLanguage::resolve(const std::optional<QString> &chosen, const QStringList &systemLanguages)
{
    static const QStringList kSupported{QStringLiteral("zh"), QStringLiteral("en")};
    const auto languageOf = [](const QString &name) {
        return name.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    };
    if (chosen && kSupported.contains(languageOf(*chosen)))
        return languageOf(*chosen);
    for (const QString &preferred : systemLanguages) {
        const QString code = languageOf(preferred).toLower();
        if (kSupported.contains(code))
            return code;
    }
    return kSupported.first();
}

void ScreenLanguage::rebuild()
{
    const std::optional<QString> &chosen = m_state.localeProvider().value();
    if (chosen)
        S::setLocale(*chosen);
    m_code = resolve(chosen, m_systemLanguages);
    emit changed();
}

AppOptions parseAppOptions(const QStringList &arguments)
{
    AppOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments.at(++i);
        };
        if (argument == QLatin1String("--simulate")) {
            options.simulate = true;
        } else if (argument == QLatin1String("--sim-unbound")) {
            options.simUnbound = true;
        } else if (argument == QLatin1String("--sim-group")) {
            bool ok = false;
            const std::optional<QString> value = next();
            const int group = value ? value->toInt(&ok) : 0;
            if (!ok || group < 0 || group > 4)
                options.error = QStringLiteral("--sim-group takes a number from 0 to 4");
            options.simGroup = group;
        } else if (argument == QLatin1String("--route")) {
            options.initialRoute = next().value_or(QString());
        } else if (argument == QLatin1String("--theme")) {
            const QString value = next().value_or(QString());
            if (value == QLatin1String("light"))
                options.theme = AppOptions::Theme::Light;
            else if (value == QLatin1String("dark"))
                options.theme = AppOptions::Theme::Dark;
            else if (value == QLatin1String("system"))
                options.theme = AppOptions::Theme::System;
            else
                options.error = QStringLiteral("--theme takes light, dark or system");
        } else if (argument == QLatin1String("--renderer")) {
            const QString value = next().value_or(QString());
            if (value == QLatin1String("software"))
                options.renderer = AppOptions::Renderer::Software;
            else if (value == QLatin1String("gpu"))
                options.renderer = AppOptions::Renderer::Gpu;
            else
                options.error = QStringLiteral("--renderer takes software or gpu");
        } else if (argument == QLatin1String("--screenshot")) {
            options.screenshotPath = next().value_or(QString());
            if (options.screenshotPath.isEmpty())
                options.error = QStringLiteral("--screenshot takes a file name");
        } else {
            options.error = QStringLiteral("unknown argument: ") + argument;
        }
    }
    return options;
}

std::optional<AppOptions::Renderer> rendererToRequest(const AppOptions &options, bool environmentNamesOne)
{
    if (options.renderer)
        return options.renderer;
    if (environmentNamesOne)
        return std::nullopt;
    return AppOptions::Renderer::Software;
}

AppHost::AppHost(const AppOptions &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_clock = std::make_unique<SystemClock>();
    if (options.simulate) {
        // The simulated run keeps its settings in memory, so trying things out never touches the
        // user's real binding or language.
        auto store = std::make_unique<MemoryKeyValueStore>();
        SimulationOptions simulation;
        simulation.uuidGroup = options.simGroup;
        if (!options.simUnbound)
            DeviceBinding(*store).save(simulation.deviceName, simulation.deviceId);
        m_store = std::move(store);
        m_central = std::make_unique<SimulatedBleCentral>(*m_clock, simulation);
    } else {
        m_store = std::make_unique<SettingsKeyValueStore>();
        m_central = std::make_unique<QtBleCentral>();
    }

    m_state = std::make_unique<AppState>(*m_central, *m_clock, loadStartupSeeds(*m_store));
    m_state->setUncaughtErrorHandler(reportUncaughtError);
    m_router = std::make_unique<Router>(options.initialRoute);
    m_language = std::make_unique<ScreenLanguage>(*m_state, QLocale::system().uiLanguages());
    m_shell = std::make_unique<HomeShellModel>(*m_state, *m_store, *m_router, *m_language,
                                               QCoreApplication::applicationVersion());
    m_overview = std::make_unique<OverviewModel>(*m_state, *m_language);
    m_detail = std::make_unique<DetailModel>(*m_state, *m_language);
    m_settings = std::make_unique<SettingsModel>(*m_state, *m_store, *m_language);
    m_scan = std::make_unique<ScanModel>(*m_state, *m_store, *m_language);

    // A start on another page behaves as if its tab had been chosen.
    m_state->currentPageProvider().set(m_router->path().mid(1));
    if (m_router->index() == 2)
        m_state->reportUnawaited(m_state->readParameters());

    QmlInstance<Router>::instance = m_router.get();
    QmlInstance<ScreenLanguage>::instance = m_language.get();
    QmlInstance<HomeShellModel>::instance = m_shell.get();
    QmlInstance<OverviewModel>::instance = m_overview.get();
    QmlInstance<DetailModel>::instance = m_detail.get();
    QmlInstance<SettingsModel>::instance = m_settings.get();
    QmlInstance<ScanModel>::instance = m_scan.get();
    HanFont::install();
    m_icons = std::make_unique<IconFont>(IconFont::installed());
    QmlInstance<IconFont>::instance = m_icons.get();
}

AppHost::~AppHost()
{
    // The window goes first: its bindings read the models below.
    m_engine.reset();
}

bool AppHost::start()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setInitialProperties({{QStringLiteral("themeChoice"), int(m_options.theme)}});
    m_engine->load(QUrl(QStringLiteral("qrc:/Ohmtrail/App/Main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    if (!m_options.screenshotPath.isEmpty())
        takeScreenshotWhenLive();
    return true;
}

QQuickWindow *AppHost::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
}

void AppHost::takeScreenshotWhenLive()
{
    auto *poll = new QTimer(this);
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        const bool ready = m_router->index() == 2 ? m_settings->body() != SettingsModel::Body::Loading
                                                  : m_overview->hasRecord();
        if (!ready)
            return;
        poll->stop();
        // Let the page settle for a moment (gauge wave, list layout) before grabbing.
        QTimer::singleShot(1500, this, [this] {
            QQuickWindow *w = window();
            const bool saved = w && w->grabWindow().save(m_options.screenshotPath);
            if (!saved)
                std::fprintf(stderr, "Ohmtrail: could not save %s\n", qPrintable(m_options.screenshotPath));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    poll->start();
}
