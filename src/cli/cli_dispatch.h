#pragma once

#include "cli/cli_command.h"

#include <QList>
#include <QStringList>

// Runs the command named by the first argument. `arguments` excludes the program name.
CliResult runCli(const QStringList &arguments, const CliContext &context, const QList<CliCommand> &commands);

// The top-level --help text: how to call the program and the list of commands.
QString programUsage(const QList<CliCommand> &commands);
