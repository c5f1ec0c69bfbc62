/*
 * Starts the window program. It answers --help before any display is needed, sets the names Qt
 * uses for settings paths and the desktop, parses the options and picks the graphics backend. It
 * then runs the host in Qt's event loop until the window closes or a termination signal arrives.
 * The exit code is 0 for help or a normal end, 2 for bad options and 1 when the host fails to
 * start.
 */
#include "app.h"
#include "cli/termination_signals.h"
#include "guarded_application.h"

#include <QFontDatabase>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstring>

// Links the statically built QML modules in, so their types can be found at run time.
Q_IMPORT_QML_PLUGIN(Ohmtrail_AppPlugin)
Q_IMPORT_QML_PLUGIN(Ohmtrail_WidgetsPlugin)

namespace {

const char *const kUsage =
    "usage: ohmtrail [--simulate [--sim-group N] [--sim-unbound] [--sim-fault NAME]...\n"
    "                [--sim-bridge NAME]... [--sim-mtu N] [--sim-scenario NAME] [--sim-packs N]\n"
    "                [--sim-history DAYSd]]\n"
    "                [--route PATH] [--theme light|dark|system] "
    "[--renderer software|gpu]\n"
    "                [--screenshot FILE] [--history-file PATH] [--adapter NAME]\n";

} // namespace

int main(int argc, char *argv[])
{
    // Before the application: the usage needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    GuardedApplication app(argc, argv);
    installDebugLogOutput();
    QCoreApplication::setOrganizationName(QStringLiteral("Ohmtrail"));
    QCoreApplication::setApplicationName(QStringLiteral("Ohmtrail"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OHMTRAIL_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ohmtrail"));
    // Wayland desktops find the window's desktop file, and so its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.ohmtrail.Ohmtrail"));

    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name so the parser sees only the options.
    arguments.removeFirst();
    const AppOptions options = parseAppOptions(arguments);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "ohmtrail: %s\n%s", qPrintable(options.error), kUsage);
        return 2;
    }

    // Whether the user already named a backend through Qt's environment variables.
    // rendererToRequest weighs this against the options, and with no request Qt's default stays.
    const bool environmentNamesRenderer =
        qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    if (const auto renderer = rendererToRequest(options, environmentNamesRenderer)) {
        // Any request other than Software asks for OpenGL.
        QQuickWindow::setGraphicsApi(*renderer == AppOptions::Renderer::Software
                                         ? QSGRendererInterface::Software
                                         : QSGRendererInterface::OpenGL);
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // A signal to end ends the window as closing it does: the host goes down in order and commits the
    // last batch of history.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app,
                     [] { QCoreApplication::quit(); });
    AppHost host(options);
    // A failed start ends with 1 before the event loop ever runs.
    if (!host.start())
        return 1;
    return app.exec();
}
