#pragma once

#include "cli/parsed.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// One INDEX=VALUE of the set command, with the register value it stands for.
struct ParameterAssignment
{
    int index = 0;
    std::uint16_t value = 0;
};

// INDEX is 0..76 (decimal or 0x-hex). VALUE is what the settings page's edit dialog takes: a display
// value, converted as the dialog converts it (parseDisplayNumber, then ParamDef::toRegister); for a
// switch parameter on, off, 1 or 0 instead. Each index at most once.
Parsed<QList<ParameterAssignment>> parseAssignments(const QStringList &arguments);
