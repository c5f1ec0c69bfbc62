#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// An environment variable's value, nullopt when unset.
using EnvironmentLookup = std::function<std::optional<QString>(const QString &name)>;

// The languages the system asks for, most wanted first: the locale of messages (the first of LC_ALL,
// LC_MESSAGES and LANG that names a language; C and POSIX name none), preceded by the list in LANGUAGE.
// Empty when none names a language (LANGUAGE alone is ignored then, as gettext does).
QStringList systemLanguages(const EnvironmentLookup &environment);
// The same, from this process's environment.
QStringList systemLanguages();

// The language a program starts in, "zh" or "en", the same for the window and ohmtrail-cli: the saved
// choice when it is one of them, else the first of the system's languages that is, else Chinese.
// Everything the program shows, writes or publishes follows it until the user picks another.
QString startLanguage(const std::optional<QString> &saved, const QStringList &systemLanguages);
