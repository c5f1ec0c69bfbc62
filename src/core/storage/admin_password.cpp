/*
 * Reads, checks and stores the administrator password through a KeyValueStore. It also tells from
 * a salvaged settings file whether a stored password may have been lost.
 */
#include "admin_password.h"

#include "ini_salvage.h"
#include "key_value_store.h"

AdminPassword readAdminPassword(const KeyValueStore &store)
{
    // The lost mark wins over any stored password: while the mark is present, nothing unlocks,
    // whatever adminPassword holds.
    if (store.value(QString::fromLatin1(kAdminPasswordLostKey)))
        return {AdminPassword::State::Lost, QString()};
    if (const std::optional<QString> stored = store.value(QString::fromLatin1(kAdminPasswordKey)))
        return {AdminPassword::State::Known, *stored};
    return {AdminPassword::State::FactoryDefault, QString::fromLatin1(kDefaultAdminPassword)};
}

bool adminPasswordLostIn(const IniSalvage &salvage)
{
    const QString key = QString::fromLatin1(kAdminPasswordKey);
    return salvage.lostKeys.contains(key) ||
           salvage.lostKeys.contains(QString::fromLatin1(kAdminPasswordLostKey)) ||
           (salvage.unnamedDamagedLines > 0 && !salvage.settings.contains(key));
}

NewPasswordProblem checkNewAdminPassword(const QString &password)
{
    if (password.isEmpty())
        return NewPasswordProblem::Empty;
    // The length counts UTF-16 units, so a character outside the BMP counts as two.
    if (password.size() > kAdminPasswordMaxLength)
        return NewPasswordProblem::TooLong;
    for (const QChar c : password) {
        // Other_Control covers tab, newline and the other C0 and C1 codes; the two Unicode
        // separators also break lines.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return NewPasswordProblem::ControlCharacters;
    }
    return NewPasswordProblem::None;
}

void storeAdminPassword(KeyValueStore &store, const QString &password)
{
    store.setValue(QString::fromLatin1(kAdminPasswordKey), password);
    // If the mark were not removed, readAdminPassword would keep reporting Lost, because it checks
    // the mark before the stored value.
    store.remove(QString::fromLatin1(kAdminPasswordLostKey));
}
