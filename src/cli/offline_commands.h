#pragma once

#include "cli/cli_command.h"

#include <QList>

// Commands that work without a device: frames, CRC, decoding and the parameter catalogue.
CliCommand frameCommand();
CliCommand crcCommand();
CliCommand decodeCommand();
CliCommand catalogueCommand();
CliCommand formatCommand();
CliCommand toRegisterCommand();
// Reads the history file; the only one of these that touches a file.
CliCommand historyCommand();

QList<CliCommand> offlineCommands();
