#pragma once

#include "cli/terminal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class KeyValueStore;

inline constexpr char kPasswordCommand[] = "password";
// Where scripts give the new password; the current one comes from OHMTRAIL_ADMIN_PASSWORD, as for set.
inline constexpr char kNewAdminPasswordVariable[] = "OHMTRAIL_NEW_ADMIN_PASSWORD";

// What `ohmtrail-cli password` works with, injected so tests can stand in for the machine.
struct PasswordCommandIo
{
    KeyValueStore &store;
    Terminal &terminal;
    // An environment variable, nullopt when unset.
    std::function<std::optional<QString>(const QString &name)> environment;
    // The first line of standard input without its end, as a terminal's answer: NoTerminal when it holds
    // none, Interrupted when a termination signal came first.
    std::function<TerminalAnswer()> standardInputLine;
    std::function<void(const QByteArray &)> out;
    std::function<void(const QByteArray &)> err;
};

QString passwordSummary();

// Sets the administrator password in the settings file: asks for the one in force (the factory default
// too; a lost password needs none), then for the new one twice. Exit status: 0 saved, 1 not saved (a wrong
// current password, a settings file that cannot be written), 2 bad usage (arguments, a new password
// that is empty, too long, holds control characters or was typed differently twice, no source for a
// password), 130 interrupted.
int runPasswordCommand(const QStringList &arguments, PasswordCommandIo &io);
