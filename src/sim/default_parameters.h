#pragma once

#include <QList>
#include <cstdint>

// The design capacity of the simulated pack unless told otherwise: 100.0 Ah.
constexpr std::uint16_t kDefaultDesignCapacityDeciAh = 1000;

// The parameter block (77 registers at 0x1100) of a 16-cell LiFePO4 pack as it leaves the factory, of
// 100 Ah unless another design capacity (in 0.1 Ah) is given.
QList<std::uint16_t>
defaultParameterRegisters(std::uint16_t designCapacityDeciAh = kDefaultDesignCapacityDeciAh);
