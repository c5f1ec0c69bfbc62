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
    // Cell 7 climbs past 3.600 V (the default over-voltage threshold of 3.650 V less the alarm margin)
    // within the first minute, stays at 3.640 V for a minute while the other cells stay about 0.2 V
    // lower, then falls back.
    CellOvervoltage,
    // The MOS temperature climbs to 84 °C (past 82 °C, below the board's own 85 °C) and cools again.
    Overheat,
    // The board raises a level-1 protection (charge over-current) from 60 s to 90 s.
    Protection,
    // The board goes out of reach every 40 s, at 40, 80, 120 and 200 s: for about 5 s, and at 120 s for
    // about 45 s (out of reach for 43 s, so that the third reconnection attempt, which gives up 44 s after
    // the drop, finds it again).
    FlakyLink,
};

QStringList simulationScenarioNames();
std::optional<SimulationScenario> simulationScenarioNamed(const QString &name);
// "unknown --sim-scenario 'x'; known: cell-overvoltage, ..." for an unknown name.
QString unknownSimulationScenarioMessage(const QString &name);

// Changes the pack's own status block (92 registers) as the scenario has it `sinceStartMs` into its course.
void applyScenarioCourse(SimulationScenario scenario, qint64 sinceStartMs,
                         QList<std::uint16_t> &statusRegisters);

// A span during which the board cannot be reached: the link drops at its start and no connection gets
// through before its end.
struct OutOfReach
{
    qint64 fromMs = 0;
    qint64 untilMs = 0;
};
QList<OutOfReach> scenarioOutages(SimulationScenario scenario);
