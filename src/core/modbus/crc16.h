#pragma once

#include <QByteArrayView>
#include <cstdint>

// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001, no final xor.
// On the wire the result goes low byte first.
std::uint16_t crc16(QByteArrayView bytes);
