#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the simulated serial bridge passes the board's answers on (--sim-bridge NAME in both programs).
// At an MTU below an answer's length every answer arrives in pieces anyway; these add what real bridges
// do on top of that.
enum class SimulationBridge {
    // The pieces of an answer arrive 40 ms apart.
    PiecesDelayed,
    // Every 4th answer, when it is a read answer, waits in the bridge for the next one (at most 1.5 s, less
    // than a poll's wait), and both go out together: one notification then carries bytes of two answers.
    // Write echoes are never held, so a write's wait for its echo is not stretched.
    Coalesced,
    // Every 3rd answer comes with a stray byte before it.
    Noise,
    // One piece of every 20th answer that comes in pieces never arrives.
    LostPiece,
};

// The option names, in the order of the enumeration.
QStringList simulationBridgeNames();
std::optional<SimulationBridge> simulationBridgeNamed(const QString &name);
// "unknown --sim-bridge 'x'; known: pieces-delayed, ..." for an unknown name.
QString unknownSimulationBridgeMessage(const QString &name);
