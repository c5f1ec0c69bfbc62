/*
 * Checks the administrator password for command-line use and builds the message for a lost one.
 * checkAdminPassword reads the expected password from the store first, so a lost password fails
 * before anything is asked. The environment variable wins over the terminal, and a missing or
 * interrupted terminal each give their own result.
 */
#include "admin_password.h"

#include "cli/live_context.h"
#include "cli/terminal.h"
#include "core/log/printable_text.h"
#include "core/storage/key_value_store.h"

PasswordCheck checkAdminPassword(LiveContext &context)
{
    const AdminPassword expected = readAdminPassword(context.store);
    if (expected.state == AdminPassword::State::Lost)
        return PasswordCheck::Lost;
    QString given;
    // A variable that is set but empty is still used as the given password, and the terminal is
    // not asked.
    if (const std::optional<QString> fromEnvironment =
            context.environment(QString::fromLatin1(kAdminPasswordVariable))) {
        given = *fromEnvironment;
    } else {
        const TerminalAnswer answer = context.terminal.readSecret(QStringLiteral("Administrator password: "));
        switch (answer.kind) {
        case TerminalAnswer::Kind::NoTerminal:
            return PasswordCheck::NoSource;
        case TerminalAnswer::Kind::Interrupted:
            return PasswordCheck::Interrupted;
        case TerminalAnswer::Kind::Text:
            given = answer.text;
            break;
        }
    }
    return expected.unlocks(given) ? PasswordCheck::Accepted : PasswordCheck::Wrong;
}

QString lostAdminPasswordMessage(const KeyValueStore &store)
{
    const QString file =
        store.location().isEmpty() ? QStringLiteral("the settings") : printableText(store.location());
    QString message = QStringLiteral("the saved administrator password could not be read from %1, so "
                                     "nothing is written until it is set again: run `ohmtrail-cli password`")
                          .arg(file);
    // The hint about the file is added only when the store reports unsaved changes and has a
    // location to name.
    if (!store.changesSaved() && !store.location().isEmpty())
        message +=
            QStringLiteral(" once %1 is a readable regular file in a folder that can be written").arg(file);
    return message;
}
