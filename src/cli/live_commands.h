#pragma once

#include "cli/live_context.h"

#include <QList>

// Commands that talk to a BMS over the link, through the same state cells and holders as the window.
LiveCommand scanCommand();
LiveCommand statusCommand();
LiveCommand paramsCommand();
LiveCommand setCommand();
LiveCommand remoteCommand();
LiveCommand diffCommand();
LiveCommand restoreCommand();
LiveCommand alarmsCommand();

QList<LiveCommand> liveCommands();
