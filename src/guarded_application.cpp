/*
 * Sends the program's debug log lines straight to stderr while other messages still reach the
 * handler Qt had before. Exceptions that escape event delivery become one stderr line.
 */
#include "guarded_application.h"

#include "core/log/debug_log.h"

#include <cstdio>
#include <exception>

namespace {

// The handler that qInstallMessageHandler replaced; null until installDebugLogOutput runs.
QtMessageHandler g_qtOutput = nullptr;

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isDebugLogCategory(context.category)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::fflush(stderr);
        return;
    }
    if (g_qtOutput)
        g_qtOutput(type, context, message);
}

} // namespace

void reportUncaughtError(const QString &text)
{
    std::fprintf(stderr, "Ohmtrail: unhandled error: %s\n", qPrintable(text));
    std::fflush(stderr);
}

void installDebugLogOutput()
{
    g_qtOutput = qInstallMessageHandler(&writeMessage);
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
    // After an exception has been reported, the event counts as not handled.
    return false;
}
