#pragma once

#include <QList>
#include <cstdint>

// The parameter block (77 registers at 0x1100) of a 16-cell 100 Ah LiFePO4 pack as it leaves the factory.
QList<std::uint16_t> defaultParameterRegisters();
