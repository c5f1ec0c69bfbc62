#pragma once

#include <QStringList>

// The whole program: program options, then a live command on this machine, or an offline command.
// Gives the exit status.
//
// Live commands run on the system's Bluetooth adapter (QtBleCentral, real time, the user's settings
// file), or with --simulate on the virtual BMS, in real time too. For tests, OHMTRAIL_SIM_CLOCK=virtual
// runs a simulated session on a virtual clock that jumps ahead whenever the program is idle, so a run
// that takes seconds of simulated time ends in milliseconds.
int runProgram(const QStringList &arguments);
