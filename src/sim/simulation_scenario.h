#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Scripted courses of the simulated board (--sim-scenario NAME in both programs). Each plays out within
// its first 4 minutes, counted from the start of the simulation, and is calm afterwards; while one runs,
// the pack raises none of its own occasional warnings.
enum class SimulationScenario {
    // Cell 7 climbs to 20 mV past the board's own cell over-voltage threshold (3.670 V against the default
    // 3.650 V) from 15 s to 35 s, stays there until 100 s while the other cells stay about 0.2 V lower,
    // and is back down at 130 s. The board raises no protection of its own for it.
    CellOvervoltage,
    // The MOS temperature climbs to 84 °C (past 82 °C, below the board's own 85 °C) and cools again.
    Overheat,
    // The board raises a level-1 protection (charge over-current) from 60 s to 90 s.
    Protection,
    // The board goes out of reach every 40 s, at 40, 80, 120 and 200 s: for about 5 s, and at 120 s for
    // 45 s. The reconnection links it again at about 173 s, with its first attempt after the three quick
    // ones (one every 8 s), which the board is back for.
    FlakyLink,
};

QStringList simulationScenarioNames();
std::optional<SimulationScenario> simulationScenarioNamed(const QString &name);
// "unknown --sim-scenario 'x'; known: cell-overvoltage, ..." for an unknown name.
QString unknownSimulationScenarioMessage(const QString &name);

// Changes the pack's own status block (92 registers) as the scenario has it `sinceStartMs` into its course,
// on a board with these parameters (77 registers).
void applyScenarioCourse(SimulationScenario scenario, qint64 sinceStartMs,
                         const QList<std::uint16_t> &parameters, QList<std::uint16_t> &statusRegisters);

// A span during which the board cannot be reached: the link drops at its start and no connection gets
// through before its end.
struct OutOfReach
{
    qint64 fromMs = 0;
    qint64 untilMs = 0;
};
QList<OutOfReach> scenarioOutages(SimulationScenario scenario);
