#pragma once

#include <cmath>

// The register units the alarm engine compares in: 0.1 mV, 0.1 °C, 0.01 %.
namespace AlarmUnits {

inline constexpr double perVolt = 10000;
inline constexpr double perCelsius = 10;
inline constexpr double perPercent = 100;

inline int of(double value, double perUnit)
{
    return int(std::lround(value * perUnit));
}

} // namespace AlarmUnits
