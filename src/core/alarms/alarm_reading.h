#pragma once

#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <optional>

// What the alarm engine reads of one status answer, in the units of the registers so that limits compare
// exactly: cell voltages in 0.1 mV, temperatures in 0.1 °C, state of charge in 0.01 %.
struct AlarmReading
{
    QList<int> cellVoltages; // cell 1 first
    std::optional<int> mosTemperature;
    QList<int> cellTemperatures; // the cell sensors, temperature slots 2..4 of the block
    int soc = 0;
    std::uint16_t protection1 = 0;
    std::uint16_t protection2 = 0;
    std::uint16_t protection3 = 0;
};

// From the register data of a status answer (the 184 bytes after address, function and byte count).
// Only the temperature slots the block counts are taken; fields whose bytes are missing stay empty or 0.
AlarmReading alarmReadingFrom(QByteArrayView statusData);
