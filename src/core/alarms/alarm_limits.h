#pragma once

#include "alarm_settings.h"

#include <QList>
#include <cstdint>
#include <optional>

// The limits in force, in the units of AlarmReading (0.1 mV, 0.1 °C, 0.01 %); none where the condition is
// off or its limit is not known: one taken from the board waits until its parameters have been read.
struct AlarmLimits
{
    std::optional<int> cellHigh;
    std::optional<int> cellLow;
    std::optional<int> spread;
    std::optional<int> cellTemperatureHigh;
    std::optional<int> cellTemperatureLow;
    std::optional<int> mosTemperatureHigh;
    std::optional<int> socLow;

    bool operator==(const AlarmLimits &) const = default;
};

// `parameters`: the board's 77-register parameter block, empty while unknown. The board's thresholds
// less the margins: cell over- and under-voltage and the voltage difference less the voltage margin, MOS
// over-temperature, the lower of the charge and discharge over-temperatures and the higher of their
// under-temperatures less the temperature margin. A threshold register of 0 mV counts as unknown.
AlarmLimits alarmLimits(const AlarmSettings &settings, const QList<std::uint16_t> &parameters);
