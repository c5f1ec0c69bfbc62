#pragma once

#include "core/l10n/strings.h"

#include <QList>
#include <QString>
#include <cstdint>

// One remote command of the board, as the remote-control card shows it and ohmtrail-cli's command
// sends it.
struct RemoteCommand
{
    enum class Kind {
        MosSwitch, // written with 1 (on) or 0 (off), then the status is read back; never confirmed
        OneShot,   // written with `value` after the user confirmed it
    };

    Kind kind;
    QString name;             // ohmtrail-cli's action: "charge-mos", "reset", ...
    std::uint16_t reg;        // the command register
    std::uint16_t value;      // what a one-shot command writes
    QString S::*label;        // the card's button or switch row
    QString S::*title;        // the confirmation's title, and the "sent" message's subject
    QString S::*confirmation; // the confirmation's text; nullptr for the MOS switches
    QString icon;             // icon name of the card's button
    quint32 color;            // ARGB of the card's button
    QString flagKey;          // MOS switches: the system-status flag that shows the state

    bool asksForConfirmation() const { return confirmation != nullptr; }
};

// Every remote command: the two MOS switches, then the four confirmed one-shot commands in the card's
// order.
const QList<RemoteCommand> &remoteCommands();
// The confirmed one-shot commands only, in the card's order.
QList<RemoteCommand> oneShotCommands();
