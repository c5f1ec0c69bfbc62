#pragma once

#include "core/l10n/strings.h"
#include "core/storage/admin_password.h"
#include "pages/string_fields.h"
#include "providers/app_state.h"

#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <memory>

class BleCentral;
class Clock;
class KeyValueStore;
class QQmlApplicationEngine;
class QQuickWindow;
class HomeShellModel;
class OverviewModel;
class DetailModel;
class SettingsModel;
class ScanModel;
class IconFont;


// Restores the bound board and the saved language. A saved language is applied to S::current() at once,
// so records decoded before the first frame already use it.
StartupSeeds loadStartupSeeds(const KeyValueStore &store);

// The one test applied to errors nobody caught: a text-cast failure is known noise and is swallowed.
bool isHandledUncaughtError(const QString &text);
// Swallows what isHandledUncaughtError accepts and writes everything else to stderr.
void reportUncaughtError(const QString &text);

// Routes an exception that escapes an event handler or slot to reportUncaughtError instead of letting it
// unwind through Qt's event loop, where it would end the program without a word.
class GuardedApplication : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// The path router of the one shell: three paths, the current one, and going between them.
class Router : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(int index READ index NOTIFY pathChanged)

public:
    static const QStringList &paths();

    // `initialRoute` is what the platform asked for; empty or "/" opens the overview.
    explicit Router(const QString &initialRoute = {}, QObject *parent = nullptr);

    QString path() const { return m_path; }
    // Index of the path in paths(); a path outside them counts as the first.
    int index() const;

    // Goes to one of the three paths; anything else is ignored.
    Q_INVOKABLE void go(const QString &path);

signals:
    void pathChanged();

private:
    QString m_path;
};

// One language's texts for QML: a property for every text of S, so QML reads them by name and qmllint
// knows the names.
class ScreenTexts : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
#define OHMTRAIL_TEXT_PROPERTY(name) Q_PROPERTY(QString name READ name CONSTANT FINAL)
    OHMTRAIL_STRING_FIELDS(OHMTRAIL_TEXT_PROPERTY)
#undef OHMTRAIL_TEXT_PROPERTY

public:
    explicit ScreenTexts(const S &texts, QObject *parent = nullptr) : QObject(parent), m_texts(texts) {}

#define OHMTRAIL_TEXT_GETTER(name) \
    QString name() const { return m_texts.name; }
    OHMTRAIL_STRING_FIELDS(OHMTRAIL_TEXT_GETTER)
#undef OHMTRAIL_TEXT_GETTER

private:
    const S &m_texts;
};

// The language screens are shown in, and its texts for QML. Follows localeProvider; while it holds
// nothing (or something unsupported) the system's preferred languages decide among "zh" and "en", and
// Chinese when none matches.
class ScreenLanguage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(ScreenTexts *s READ strings NOTIFY changed)

public:
    ScreenLanguage(AppState &state, QStringList systemLanguages, QObject *parent = nullptr);

    static QString resolve(const std::optional<QString> &chosen, const QStringList &systemLanguages);

    QString code() const { return m_code; }
    const S &texts() const { return S::of(m_code); }
    ScreenTexts *strings() { return &texts() == &S::en() ? &m_english : &m_chinese; }

signals:
    void changed();

private:
    void rebuild();

    AppState &m_state;
    QStringList m_systemLanguages;
    QString m_code;
    ScreenTexts m_english{S::en()};
    ScreenTexts m_chinese{S::zh()};
};

// How the program was started.
struct AppOptions
{
    bool simulate = false;
    int simGroup = 1;
    // The simulated run starts with the virtual board bound, so it connects by itself like a returning
    // user's machine; this starts it unbound instead.
    bool simUnbound = false;
    QString initialRoute;
    // Values of the Material style's theme enumeration, as the window's themeChoice takes them.
    enum class Theme { Light = 0, Dark = 1, System = 2 };
    Theme theme = Theme::System;
    // The window's scene graph. Unset unless --renderer names one.
    enum class Renderer { Software, Gpu };
    std::optional<Renderer> renderer;
    // Grab the window to this file once live data shows, then quit.
    QString screenshotPath;
    QString error; // set when the arguments could not be read
};

AppOptions parseAppOptions(const QStringList &arguments);

// The scene graph to ask Qt for: the one --renderer names; else nothing when the environment names
// one (QT_QUICK_BACKEND, QSG_RHI_BACKEND); else the software scene graph. The window is small and
// mostly still: the software scene graph repaints only the gauge's square each frame, where the GPU
// path redraws the whole window, on the CPU wherever the only OpenGL is Mesa's llvmpipe (virtual
// machines, remote desktops), and it starts faster with a third of the memory.
std::optional<AppOptions::Renderer> rendererToRequest(const AppOptions &options, bool environmentNamesOne);

// Builds and owns everything the window needs: the link, the clock, the store, the state, the view
// models and the QML engine, wired once.
class AppHost : public QObject
{
    Q_OBJECT

public:
    explicit AppHost(const AppOptions &options, QObject *parent = nullptr);
    ~AppHost() override;

    // Loads the window; false when QML failed to load.
    bool start();

    AppState &state() { return *m_state; }
    OverviewModel &overview() { return *m_overview; }
    HomeShellModel &shell() { return *m_shell; }
    SettingsModel &settings() { return *m_settings; }
    ScanModel &scan() { return *m_scan; }
    BleCentral &central() { return *m_central; }
    QQuickWindow *window() const;

private:
    void takeScreenshotWhenLive();

    AppOptions m_options;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<BleCentral> m_central;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<ScreenLanguage> m_language;
    std::unique_ptr<HomeShellModel> m_shell;
    std::unique_ptr<OverviewModel> m_overview;
    std::unique_ptr<DetailModel> m_detail;
    std::unique_ptr<SettingsModel> m_settings;
    std::unique_ptr<ScanModel> m_scan;
    std::unique_ptr<IconFont> m_icons;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
