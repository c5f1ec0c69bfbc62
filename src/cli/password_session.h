#pragma once

#include <QStringList>

// `ohmtrail-cli password` on this machine: the user's settings file, the terminal and standard input.
int runPasswordProgram(const QStringList &arguments);
