/*
 * Saves a chosen language to the store. While the settings visit is shown, it also applies the
 * language to the locale provider and S, so the confirmation reads in the new language.
 */
#include "language_choice_model.h"

#include "core/l10n/locale_storage.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "settings_visit.h"

LanguageChoiceModel::LanguageChoiceModel(AppState &state, KeyValueStore &store, ScreenLanguage &language,
                                         SettingsVisit &visit, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_language(language), m_visit(visit)
{}

void LanguageChoiceModel::switchLanguage(const QString &code)
{
    saveLocale(m_store, code);
    // Once the page has gone, the choice is only saved and nothing on screen changes.
    if (!m_visit.isShown())
        return;
    m_state.localeProvider().set(code);
    S::setLocale(code);
    // In the language just chosen, as everything else on the page now is.
    emit message(m_language.texts().languageUpdated);
}
