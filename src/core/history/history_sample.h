#pragma once

#include "history_types.h"

#include <QByteArrayView>
#include <QList>
#include <cstdint>

// The reading decoded from the register data of a status answer (the 184 bytes after address, function
// and byte count), with the offsets and scales of BmsParser. Fields whose bytes are missing stay zero;
// the eight temperature slots and the cells the block counts (at most 32) are kept.
HistorySample historySampleFrom(qint64 timeMs, QByteArrayView statusData);

// A reading in the units of the registers (10 mV, mA, 0.01 %, 0.1 Ah, 0.1 mV per cell, 0.1 °C): the
// form the history stores, and whole numbers, so summaries add up exactly.
struct HistoryUnits
{
    qint64 timeMs = 0;
    qint64 packVoltage = 0;
    qint64 current = 0;
    qint64 soc = 0;
    qint64 remainingAh = 0;
    QList<qint64> cellVoltages;
    QList<qint64> temperatures;
    std::uint16_t protection1 = 0;
    std::uint16_t protection2 = 0;
    std::uint16_t protection3 = 0;
    std::uint16_t statusBits = 0;

    bool operator==(const HistoryUnits &) const = default;
};

// Register units per value (100 units of 10 mV to the volt): values are units divided by these, which
// gives the double nearest the decimal (3.3455 V, never 3.3455000000000004).
namespace HistoryScale {
inline constexpr double packVoltage = 100;
inline constexpr double current = 1000;
inline constexpr double soc = 100;
inline constexpr double remainingAh = 10;
inline constexpr double cellVoltage = 10000;
inline constexpr double temperature = 10;
} // namespace HistoryScale

// Values are rounded to the nearest unit; a sample decoded from register data comes back unchanged.
HistoryUnits historyUnitsOf(const HistorySample &sample);
HistorySample historySampleOf(const HistoryUnits &units);
