#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Ways the simulated board misbehaves on request (--sim-fault NAME in both programs).
enum class SimulationFault {
    // Every write to the parameter block is answered with exception 0x04; nothing changes.
    WriteRefused,
    // A parameter write is acknowledged, but the lowest-index register it changed keeps its old value.
    WriteIgnoresOne,
    // A parameter write is taken, and 3 s later the board puts its previous block back.
    WriteReverts,
    // Every notification request is refused, and the board sends nothing.
    NotificationsRefused,
};

// The option names, in the order of the enumeration.
QStringList simulationFaultNames();
std::optional<SimulationFault> simulationFaultNamed(const QString &name);
// "--sim-fault takes one of write-refused, ..." for an unknown name.
QString unknownSimulationFaultMessage(const QString &name);
