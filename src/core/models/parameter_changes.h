#pragma once

#include <QList>
#include <QString>
#include <cstdint>

struct S;

// The parameter that holds the board's MODBUS address. This program only talks to slave 0xFE, so a
// write that changes it cuts the program off from the board.
inline constexpr int kModbusAddressParameter = 0;

// One parameter whose value differs between two blocks.
struct ParameterChange
{
    int index = 0;
    std::uint16_t from = 0;
    std::uint16_t to = 0;

    bool operator==(const ParameterChange &) const = default;
};

// Every parameter whose value differs between the blocks, in block order. Blocks of other sizes than 77
// compare over the common part.
QList<ParameterChange> parameterChanges(const QList<std::uint16_t> &from, const QList<std::uint16_t> &to);

// A protection whose release value lies on the wrong side of its threshold: over-voltage and
// over-temperature releases belong below their thresholds, under-voltage and under-temperature
// releases above; a release equal to its threshold is wrong both ways.
struct ReleaseConflict
{
    int threshold = 0;
    int release = 0;
    bool releaseBelow = true; // where the release belongs

    bool operator==(const ReleaseConflict &) const = default;
};

QList<ReleaseConflict> releaseConflicts(const QList<std::uint16_t> &values);
// E.g. "Cell OV Release (3.650 V) should be below Cell OV Threshold (3.600 V)", names from S::current().
QString describeConflict(const ReleaseConflict &conflict, const QList<std::uint16_t> &values, const S &texts);

// The value as a number on the display scale; temperatures are signed 16-bit.
double parameterDisplayValue(int index, std::uint16_t raw);
// The display text with its unit, e.g. "3.650 V".
QString parameterValueWithUnit(int index, std::uint16_t raw);
