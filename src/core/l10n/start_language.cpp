/*
 * Picks the start language. systemLanguages gathers the environment's wishes in gettext order, and
 * startLanguage reduces the saved choice and those wishes to a supported code. Both compare only
 * the part before the first '-', '_', '.' or '@', lowercased. The no-argument overload reads the
 * process environment through the same lookup.
 */
#include "start_language.h"

#include <QRegularExpression>

namespace {

// Order matters: the first entry is the fallback when nothing else matches.
const QStringList kSupported{QStringLiteral("zh"), QStringLiteral("en")};

// "zh_CN.UTF-8@x", "zh-TW" or "zh" give "zh".
QString languageCode(const QString &name)
{
    return name.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
}

bool namesNoLanguage(const QString &locale)
{
    const QString code = languageCode(locale);
    return code.isEmpty() || code == QLatin1String("c") || code == QLatin1String("posix");
}

} // namespace

QStringList systemLanguages(const EnvironmentLookup &environment)
{
    // C and POSIX (a service's or a script's usual LC_ALL) choose no language, so the next variable
    // that names one decides.
    QString messages;
    // When none of the three names a language, messages ends holding LANG's value, which the check
    // below rejects.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = environment(QString::fromLatin1(name)).value_or(QString());
        if (!namesNoLanguage(messages))
            break;
    }
    if (namesNoLanguage(messages))
        return {};
    QStringList languages =
        environment(QStringLiteral("LANGUAGE")).value_or(QString()).split(u':', Qt::SkipEmptyParts);
    // For LANGUAGE="en:de" and LANG="zh_CN.UTF-8" the result is en, de, zh_CN.UTF-8.
    languages << messages;
    return languages;
}

QStringList systemLanguages()
{
    return systemLanguages([](const QString &name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name.toLatin1().constData()))
            return std::nullopt;
        return qEnvironmentVariable(name.toLatin1().constData());
    });
}

QString startLanguage(const std::optional<QString> &saved, const QStringList &systemLanguages)
{
    if (saved && kSupported.contains(languageCode(*saved)))
        return languageCode(*saved);
    for (const QString &preferred : systemLanguages) {
        if (const QString code = languageCode(preferred); kSupported.contains(code))
            return code;
    }
    return kSupported.first();
}
