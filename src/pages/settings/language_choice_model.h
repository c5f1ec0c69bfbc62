#pragma once

#include <QObject>

class AppState;
class KeyValueStore;
class ScreenLanguage;
class SettingsVisit;

// The settings page's language dialog: saves the choice and switches the screens to it.
class LanguageChoiceModel : public QObject
{
    Q_OBJECT

public:
    LanguageChoiceModel(AppState &state, KeyValueStore &store, ScreenLanguage &language, SettingsVisit &visit,
                        QObject *parent = nullptr);

    // "zh" or "en". Saved at once; applied, with "Language updated" in the new language, only while the
    // page is still shown.
    Q_INVOKABLE void switchLanguage(const QString &code);

signals:
    // A transient message for the user.
    void message(const QString &text);

private:
    AppState &m_state;
    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    SettingsVisit &m_visit;
};
