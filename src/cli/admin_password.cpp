#include "admin_password.h"

#include "cli/live_context.h"
#include "cli/terminal.h"
#include "core/storage/key_value_store.h"

PasswordCheck checkAdminPassword(LiveContext &context)
{
    QString given;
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
    return given == adminPassword(context.store) ? PasswordCheck::Accepted : PasswordCheck::Wrong;
}
