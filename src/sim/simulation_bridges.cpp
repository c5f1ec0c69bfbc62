#include "simulation_bridges.h"

namespace {

struct NamedBridge
{
    const char *name;
    SimulationBridge bridge;
};

constexpr NamedBridge kBridges[] = {
    {"pieces-delayed", SimulationBridge::PiecesDelayed},
    {"coalesced", SimulationBridge::Coalesced},
    {"noise", SimulationBridge::Noise},
    {"lost-piece", SimulationBridge::LostPiece},
};

} // namespace

QStringList simulationBridgeNames()
{
    QStringList names;
    for (const NamedBridge &entry : kBridges)
        names << QString::fromLatin1(entry.name);
    return names;
}

std::optional<SimulationBridge> simulationBridgeNamed(const QString &name)
{
    for (const NamedBridge &entry : kBridges) {
        if (name == QLatin1String(entry.name))
            return entry.bridge;
    }
    return std::nullopt;
}

QString unknownSimulationBridgeMessage(const QString &name)
{
    return QStringLiteral("unknown --sim-bridge '%1'; known: %2")
        .arg(name, simulationBridgeNames().join(QStringLiteral(", ")));
}
