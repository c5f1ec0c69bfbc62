/*
 * Maps the --sim-bridge option names to SimulationBridge values through the shared option helpers.
 * The table below drives the name list, the lookup and the unknown-name message, so its order is
 * the order of the listed names.
 */
#include "simulation_bridges.h"

#include "sim/option_names.h"

namespace {

constexpr NamedOption<SimulationBridge> kBridges[] = {
    {"pieces-delayed", SimulationBridge::PiecesDelayed},
    {"coalesced", SimulationBridge::Coalesced},
    {"noise", SimulationBridge::Noise},
    {"lost-piece", SimulationBridge::LostPiece},
};

} // namespace

QStringList simulationBridgeNames()
{
    return optionNames<SimulationBridge>(kBridges);
}

std::optional<SimulationBridge> simulationBridgeNamed(const QString &name)
{
    return optionNamed<SimulationBridge>(kBridges, name);
}

QString unknownSimulationBridgeMessage(const QString &name)
{
    return unknownOptionMessage("--sim-bridge", name, simulationBridgeNames());
}
