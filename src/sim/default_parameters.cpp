#include "default_parameters.h"

#include "core/models/bms_parameters.h"

// Values are raw register contents in the catalogue's scales: pack voltages in 10 mV, cell voltages in
// mV, currents in 100 mA, "ms" delays in 10 ms steps, other delays in s, temperatures in whole °C.
// The temperature thresholds stay at or above 0 °C because the settings page shows registers unsigned.
QList<std::uint16_t> defaultParameterRegisters(std::uint16_t designCapacityDeciAh)
{
    // Each line after the first is one protection: enable, threshold, delay, release (or release delay).
    // clang-format off
    QList<std::uint16_t> registers{
        254, 1000, 16, 500, 3, // Modbus address, design capacity 100.0 Ah, 16 cells, shunt 500 uΩ, alarm bits
        1, 5840, 200, 5440,    // pack over-voltage 58.40 V, 2000 ms, released at 54.40 V
        1, 4480, 200, 4960,    // pack under-voltage 44.80 V
        1, 3650, 100, 3400,    // cell over-voltage 3.650 V, 1000 ms
        1, 2800, 100, 3100,    // cell under-voltage 2.800 V
        1, 2500, 300, 2900,    // deep under-voltage
        1, 300, 500, 150,      // cell voltage difference 0.300 V
        1, 600, 100, 60,       // charge over-current 60.0 A, released after 60 s
        1, 1100, 200, 60,      // discharge over-current 1: 110.0 A
        1, 2000, 10, 60,       // discharge over-current 2: 200.0 A, 100 ms
        1, 85, 5, 70,          // MOS over-temperature 85 °C, 5 s
        1, 65, 5, 55,          // environment over-temperature
        1, 55, 5, 50,          // charge over-temperature
        1, 60, 5, 55,          // discharge over-temperature
        1, 0, 5, 5,            // charge under-temperature
        1, 0, 5, 3,            // discharge under-temperature
        1, 15, 5, 10,          // cell temperature difference
        0, 3, 0, 10,           // heating off; charging allowed from 3 °C; heat from 0 °C to 10 °C
        1, 20, 10, 30,         // SOC alarms at 20 % and 10 %, cleared at 30 %
    };
    // clang-format on
    Q_ASSERT(registers.size() == BmsParameters::kCount);
    registers[1] = designCapacityDeciAh;
    return registers;
}
