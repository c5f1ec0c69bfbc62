#pragma once

#include <QGuiApplication>
#include <QString>

// Writes an error nobody caught to stderr.
void reportUncaughtError(const QString &text);

// Writes the program's own debug log lines ("[BLE] ...", "[Settings] ...") as they are, without the
// logging category in front; every other message goes to Qt's usual output.
void installDebugLogOutput();

// Routes an exception that escapes an event handler or slot to reportUncaughtError instead of letting it
// unwind through Qt's event loop, where it would end the program without a word.
class GuardedApplication : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
