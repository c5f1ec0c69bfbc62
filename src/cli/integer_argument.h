#pragma once

#include "cli/parsed.h"

#include <QString>
#include <cstdint>

// An integer argument: decimal digits, or "0x" and hex digits; a leading '-' is read so that a negative
// number is reported as out of range instead of as a typo. Values too large for 64 bits saturate.
Parsed<qint64> parseInteger(const QString &text);

// An integer argument within min..max. `what` names it in messages ("register", "value").
Parsed<qint64> parseIntegerInRange(const QString &text, qint64 min, qint64 max, const QString &what);

// A register address, register value or raw register content: 0..65535.
Parsed<std::uint16_t> parseRegisterValue(const QString &text, const QString &what);

// Index into the parameter block: 0..76.
Parsed<int> parseParamIndex(const QString &text);
