#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// An environment variable's value, nullopt when unset.
using EnvironmentLookup = std::function<std::optional<QString>(const QString &name)>;

// The languages the system asks for, most wanted first, as gettext reads them: the locale of messages
// (LC_ALL, else LC_MESSAGES, else LANG), preceded by the list in LANGUAGE. The C and POSIX locales name
// no language, and gettext ignores LANGUAGE under them: the list is then empty.
QStringList systemLanguages(const EnvironmentLookup &environment);
// The same, from this process's environment.
QStringList systemLanguages();

// The language a program starts in, "zh" or "en", the same for the window and ohmtrail-cli: the saved
// choice when it is one of them, else the first of the system's languages that is, else Chinese.
// Everything the program shows, writes or publishes follows it until the user picks another.
QString startLanguage(const std::optional<QString> &saved, const QStringList &systemLanguages);
