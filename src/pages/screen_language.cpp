#include "screen_language.h"

#include "providers/app_state.h"

#include <QRegularExpression>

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
