#pragma once

#include "cli/cli_command.h"
#include "cli/live_context.h"

#include <QList>
#include <QStringList>

// Runs the command named by the first argument. `arguments` excludes the program name.
CliResult runCli(const QStringList &arguments, const CliContext &context, const QList<CliCommand> &commands);

// The top-level --help text: how to call the program, the list of commands and, when there are live
// commands, the program options that go with them.
// `more` are further live commands by name and summary, listed after `live`.
QString programUsage(const QList<CliCommand> &commands, const QList<LiveCommand> &live = {},
                     const QList<std::pair<QString, QString>> &more = {});
