/*
 * Gathers the eight live commands into one list for dispatch.
 */
#include "live_commands.h"

QList<LiveCommand> liveCommands()
{
    return {scanCommand(),   statusCommand(), paramsCommand(),  setCommand(),
            remoteCommand(), diffCommand(),   restoreCommand(), alarmsCommand()};
}
