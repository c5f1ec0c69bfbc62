#pragma once

#include "sim/default_parameters.h"
#include "sim/simulation_bridges.h"
#include "sim/simulation_faults.h"
#include "sim/simulation_scenario.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// How the simulated board presents itself; main() fills it from --simulate and the --sim-* options.
struct SimulationOptions
{
    // Serial bridge make, as the application's UUID groups number them (1..4); 0 gives a board with only
    // unrelated services, which no group matches. Both programs' --sim-group take this range.
    static constexpr int kFirstGroup = 0;
    static constexpr int kLastGroup = 4;
    int uuidGroup = 1;
    // How many boards one simulation may hold (--sim-packs); both programs take this range.
    static constexpr int kFirstPackCount = 1;
    static constexpr int kLastPackCount = 8;
    // Report UUIDs in upper case (clients differ in this).
    bool upperCaseUuids = false;
    QString deviceName = QStringLiteral("BMS-V16");
    QString deviceId = QStringLiteral("C0:FF:EE:00:00:01");
    // Seed of the pack's live values and of the signal strength.
    std::uint32_t seed = 1;
    // The pack's design capacity in 0.1 Ah, as its parameter block holds it, also after a factory reset.
    std::uint16_t designCapacityDeciAh = kDefaultDesignCapacityDeciAh;
    // ATT MTU granted to an MTU request.
    int mtu = 247;
    // Misbehaviours of the board (--sim-fault), none by default.
    QList<SimulationFault> faults = {};
    // How the serial bridge passes answers on (--sim-bridge), none by default.
    QList<SimulationBridge> bridges = {};
    // A scripted course of values and link (--sim-scenario), none by default.
    std::optional<SimulationScenario> scenario = std::nullopt;

    bool hasFault(SimulationFault fault) const { return faults.contains(fault); }
    // ATT allows 23..517; both programs' --sim-mtu take this range.
    static constexpr int kMinMtu = 23;
    static constexpr int kMaxMtu = 517;
};
