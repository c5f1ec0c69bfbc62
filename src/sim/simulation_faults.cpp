/*
 * Maps the --sim-fault option names to SimulationFault values through the shared option helpers.
 * The table below serves the name list, the lookup by name and the unknown-name message, and its
 * order sets the order of the listed names.
 */
#include "simulation_faults.h"

#include "sim/option_names.h"

namespace {

constexpr NamedOption<SimulationFault> kFaults[] = {
    {"write-refused", SimulationFault::WriteRefused},
    {"write-ignores-one", SimulationFault::WriteIgnoresOne},
    {"write-reverts", SimulationFault::WriteReverts},
    {"notifications-refused", SimulationFault::NotificationsRefused},
};

} // namespace

QStringList simulationFaultNames()
{
    return optionNames<SimulationFault>(kFaults);
}

std::optional<SimulationFault> simulationFaultNamed(const QString &name)
{
    return optionNamed<SimulationFault>(kFaults, name);
}

QString unknownSimulationFaultMessage(const QString &name)
{
    return unknownOptionMessage("--sim-fault", name, simulationFaultNames());
}
