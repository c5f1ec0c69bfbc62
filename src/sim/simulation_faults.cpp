#include "simulation_faults.h"

namespace {

struct NamedFault
{
    const char *name;
    SimulationFault fault;
};

constexpr NamedFault kFaults[] = {
    {"write-refused", SimulationFault::WriteRefused},
    {"write-ignores-one", SimulationFault::WriteIgnoresOne},
    {"write-reverts", SimulationFault::WriteReverts},
    {"notifications-refused", SimulationFault::NotificationsRefused},
};

} // namespace

QStringList simulationFaultNames()
{
    QStringList names;
    for (const NamedFault &entry : kFaults)
        names << QString::fromLatin1(entry.name);
    return names;
}

std::optional<SimulationFault> simulationFaultNamed(const QString &name)
{
    for (const NamedFault &entry : kFaults) {
        if (name == QLatin1String(entry.name))
            return entry.fault;
    }
    return std::nullopt;
}

QString unknownSimulationFaultMessage(const QString &name)
{
    return QStringLiteral("unknown --sim-fault '%1'; known: %2")
        .arg(name, simulationFaultNames().join(QStringLiteral(", ")));
}
