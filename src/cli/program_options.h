#pragma once

#include "cli/command_line.h"
#include "cli/parsed.h"
#include "sim/simulation_options.h"

#include <QStringList>
#include <optional>

// How the live commands reach a BMS: the system's Bluetooth adapter, or the virtual BMS.
struct ProgramOptions
{
    bool simulate = false;
    bool verbose = false;
    SimulationOptions simulation; // the first simulated board; the others follow from it
    int simPacks = 1;             // --sim-packs: how many boards the simulation holds
    bool simulationTuned = false; // a --sim-* option was given (they need --simulate)
    // --history-file PATH: where the history is kept and read.
    std::optional<QString> historyFile;
    // --adapter NAME: the Bluetooth adapter to work through, hciN or its address.
    std::optional<QString> adapter;
};

// The options that apply to the whole program, given before the command or among a live command's options.
QStringList programValueOptions();
QStringList programFlagOptions();

// The program options given in `line` on top of `base`.
Parsed<ProgramOptions> readProgramOptions(const CommandLine &line, ProgramOptions base = {});

// Splits the arguments into the leading program options and the rest, which starts with the command (or
// with the first argument that is no program option).
struct LeadingOptions
{
    QStringList options;
    QStringList rest;
};
LeadingOptions splitLeadingOptions(const QStringList &arguments);

// The lines of the top-level help that describe the program options.
QString programOptionsUsage();
