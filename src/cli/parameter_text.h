#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class BmsParameters;

// The parameter block by category in catalogue order, as the settings page lists it: per parameter its
// index, name, value and unit. Names come from S::current().
QByteArray parametersAsText(const BmsParameters &parameters);

// {"registers", "parameters"}: the same members the decode command writes for a parameter answer.
QByteArray parametersAsJson(const BmsParameters &parameters);

// "[INDEX] NAME: TEXT UNIT" of one register value of the parameter at `index`.
QString parameterValueText(int index, std::uint16_t value);
