#pragma once

#include "sim/simulation_bridges.h"
#include "sim/simulation_faults.h"
#include "sim/simulation_scenario.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the program was started.
struct AppOptions
{
    bool simulate = false;
    int simGroup = 1;
    // --sim-packs N: how many simulated boards are in range; the first is the one bound at start.
    int simPacks = 1;
    // The simulated run starts with the virtual board bound, so it connects by itself like a returning
    // user's machine; this starts it unbound instead.
    bool simUnbound = false;
    // --sim-fault NAME, repeatable: how the simulated board misbehaves.
    QList<SimulationFault> simFaults;
    // --sim-scenario NAME: a scripted course of the simulated board.
    std::optional<SimulationScenario> simScenario;
    // --sim-mtu N: the ATT MTU the simulated board grants; --sim-bridge NAME, repeatable: how its serial
    // bridge passes answers on.
    std::optional<int> simMtu;
    QList<SimulationBridge> simBridges;
    // --sim-history Nd: days of generated history of the first board in the in-memory history, 0: none.
    int simHistoryDays = 0;
    static constexpr int kMaxSimHistoryDays = 60;
    QString initialRoute;
    // Values of the Material style's theme enumeration, as the window's themeChoice takes them.
    enum class Theme { Light = 0, Dark = 1, System = 2 };
    Theme theme = Theme::System;
    // The window's scene graph. Unset unless --renderer names one.
    enum class Renderer { Software, Gpu };
    std::optional<Renderer> renderer;
    // Grab the window to this file once live data shows, then quit.
    QString screenshotPath;
    // --history-file PATH: where the history is kept. Unset: the app's data folder, or in memory when
    // simulating.
    std::optional<QString> historyFile;
    // --adapter NAME: the Bluetooth adapter to use, hciN or its address. Unset: the system's default.
    std::optional<QString> adapter;
    bool help = false; // --help: print the usage and end
    QString error;     // set when the arguments could not be read
};

AppOptions parseAppOptions(const QStringList &arguments);

// The scene graph to ask Qt for: the one --renderer names; else nothing when the environment names
// one (QT_QUICK_BACKEND, QSG_RHI_BACKEND); else the software scene graph. The window is small and
// mostly still: the software scene graph repaints only the gauge's square each frame, where the GPU
// path redraws the whole window, on the CPU wherever the only OpenGL is Mesa's llvmpipe (virtual
// machines, remote desktops), and it starts faster with a third of the memory.
std::optional<AppOptions::Renderer> rendererToRequest(const AppOptions &options, bool environmentNamesOne);
