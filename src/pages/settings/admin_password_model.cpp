/*
 * Backs the settings page's administrator-password prompt. Each query reads the stored password
 * state from the key-value store again. change() validates in a fixed order and keeps the last
 * refusal's text in m_problem, which problemChanged announces. stateChanged covers lost,
 * needsCurrent and lostText, and a language switch re-emits it so the texts follow.
 */
#include "admin_password_model.h"

#include "core/log/printable_text.h"
#include "core/storage/admin_password.h"
#include "core/storage/key_value_store.h"
#include "pages/screen_language.h"

QString lostPasswordText(const S &texts, const KeyValueStore &store)
{
    // An empty store location means there is no settings file to name, so the in-memory text is
    // used instead.
    return texts.passwordLost.arg(store.location().isEmpty() ? texts.settingsInMemory
                                                             : printableText(store.location()));
}

AdminPasswordModel::AdminPasswordModel(KeyValueStore &store, ScreenLanguage &language, QObject *parent)
    : QObject(parent), m_store(store), m_language(language)
{
    connect(&m_language, &ScreenLanguage::changed, this, &AdminPasswordModel::stateChanged);
}

bool AdminPasswordModel::lost() const
{
    return readAdminPassword(m_store).state == AdminPassword::State::Lost;
}

bool AdminPasswordModel::needsCurrent() const
{
    // Every state except Lost requires the current password.
    return readAdminPassword(m_store).state != AdminPassword::State::Lost;
}

QString AdminPasswordModel::lostText() const
{
    return lost() ? lostPasswordText(m_language.texts(), m_store) : QString();
}

void AdminPasswordModel::begin()
{
    if (!m_problem.isEmpty()) {
        m_problem.clear();
        emit problemChanged();
    }
}

AdminPasswordModel::Result AdminPasswordModel::refuse(Result result, const QString &problem)
{
    m_problem = problem;
    emit problemChanged();
    return result;
}

AdminPasswordModel::Result AdminPasswordModel::change(const QString &current, const QString &next,
                                                      const QString &repeat)
{
    const S &texts = m_language.texts();
    const AdminPassword password = readAdminPassword(m_store);
    // Checks run in order: the current password, then the form of the new one, then the repeat.
    // Only the first failure is reported.
    if (password.state != AdminPassword::State::Lost && !password.unlocks(current))
        return refuse(Result::WrongCurrent, texts.wrongPassword);
    switch (checkNewAdminPassword(next)) {
    case NewPasswordProblem::None:
        break;
    case NewPasswordProblem::Empty:
        return refuse(Result::Invalid, texts.passwordEmpty);
    case NewPasswordProblem::TooLong:
    case NewPasswordProblem::ControlCharacters:
        // Too long and control characters share one message, filled with the maximum length.
        return refuse(Result::Invalid, texts.passwordInvalid.arg(kAdminPasswordMaxLength));
    }
    if (repeat != next)
        return refuse(Result::Differ, texts.passwordsDiffer);

    storeAdminPassword(m_store, next);
    // Clears any earlier refusal, so the prompt shows no problem after a success.
    begin();
    emit stateChanged();
    // changesSaved decides whether the password reached the file. Otherwise the message says it
    // lasts for this run only, naming the file when there is one.
    if (m_store.changesSaved()) {
        emit message(texts.passwordSaved);
        return Result::Saved;
    }
    emit message(m_store.location().isEmpty()
                     ? texts.passwordInMemory
                     : texts.passwordForThisRun.arg(printableText(m_store.location())));
    return Result::SavedForThisRun;
}
