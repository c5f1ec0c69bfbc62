/*
 * Builds Modbus RTU request frames for the BMS: a 0x03 read of the status or parameter block, a
 * 0x10 write of the whole parameter block, and a one-register 0x10 write. Register fields go high
 * byte first, and the CRC over the frame is appended low byte first.
 */
#include "modbus_cmd.h"

#include "crc16.h"

namespace {

void appendU16(QByteArray &frame, std::uint16_t value)
{
    frame.append(static_cast<char>(value >> 8));
    frame.append(static_cast<char>(value & 0xFF));
}

void appendCrc(QByteArray &frame)
{
    const std::uint16_t crc = crc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
}

QByteArray _read(std::uint16_t start, std::uint16_t count)
{
    QByteArray frame;
    frame.reserve(8);
    frame.append(static_cast<char>(kBmsSlaveAddress));
    frame.append(char(0x03));
    appendU16(frame, start);
    appendU16(frame, count);
    // The CRC must come last, because it covers every byte before it.
    appendCrc(frame);
    return frame;
}

} // namespace

QByteArray buildReadBmsCmd()
{
    return _read(kStatusBlockStart, kStatusBlockRegisters);
}

QByteArray buildReadParamCmd()
{
    return _read(kParamBlockStart, kParamBlockRegisters);
}

QByteArray buildWriteParamCmd(const QList<std::uint16_t> &values)
{
    const auto n = static_cast<std::uint16_t>(values.size());
    QByteArray frame;
    // 9 is address, function, start, count, byte count and CRC: 1 + 1 + 2 + 2 + 1 + 2.
    frame.reserve(9 + 2 * values.size());
    frame.append(static_cast<char>(kBmsSlaveAddress));
    frame.append(char(0x10));
    appendU16(frame, kParamBlockStart);
    appendU16(frame, n);
    frame.append(static_cast<char>(2 * n));
    for (std::uint16_t v : values)
        appendU16(frame, v);
    appendCrc(frame);
    return frame;
}

QByteArray buildMosCmd(std::uint16_t reg, std::uint16_t value)
{
    QByteArray frame;
    frame.reserve(11);
    frame.append(static_cast<char>(kBmsSlaveAddress));
    frame.append(char(0x10));
    appendU16(frame, reg);
    appendU16(frame, 1);
    // Byte count 2, for the single register value that follows.
    frame.append(char(0x02));
    appendU16(frame, value);
    appendCrc(frame);
    return frame;
}
