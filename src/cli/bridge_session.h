#pragma once

#include "cli/program_options.h"

#include <QStringList>

// ohmtrail-cli bridge: `arguments` after the command's name, `options` the program options given before
// it. Gives the exit status.
int runBridgeCommand(const QStringList &arguments, const ProgramOptions &options);
