#include "screen_language.h"

#include "core/l10n/start_language.h"
#include "providers/app_state.h"

ScreenLanguage::ScreenLanguage(AppState &state, QStringList systemLanguages, QObject *parent)
    : QObject(parent), m_state(state), m_systemLanguages(std::move(systemLanguages))
{
    connect(&m_state.localeProvider(), &CellBase::changed, this, &ScreenLanguage::rebuild);
    rebuild();
}

void ScreenLanguage::rebuild()
{
    // Texts made away from the screens (decoded records, the catalogue, alarms, history, MQTT) follow the
    // screens' language, so the program never shows two at once.
    m_code = startLanguage(m_state.localeProvider().value(), m_systemLanguages);
    S::setLocale(m_code);
    emit changed();
}
