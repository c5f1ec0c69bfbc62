#pragma once

#include <QByteArray>
#include <cstdint>

// Register data of a status-block answer, built field by field at byte offsets.
class StatusBlock
{
public:
    explicit StatusBlock(qsizetype size = 184) : m_data(size, '\0') {}

    StatusBlock &u16(qsizetype offset, std::uint16_t value)
    {
        m_data[offset] = char(value >> 8);
        m_data[offset + 1] = char(value & 0xFF);
        return *this;
    }
    StatusBlock &u32(qsizetype offset, std::uint32_t value)
    {
        return u16(offset, std::uint16_t(value >> 16)).u16(offset + 2, std::uint16_t(value & 0xFFFF));
    }
    StatusBlock &bytes(qsizetype offset, const QByteArray &raw)
    {
        m_data.replace(offset, raw.size(), raw);
        return *this;
    }

    const QByteArray &data() const { return m_data; }

    // The whole function-0x03 answer around the data: address, function, byte count, data, CRC.
    QByteArray answer() const;

private:
    QByteArray m_data;
};

#include "core/modbus/crc16.h"

inline QByteArray StatusBlock::answer() const
{
    QByteArray frame;
    frame.append(char(0xFE)).append(char(0x03)).append(char(m_data.size())).append(m_data);
    const std::uint16_t crc = crc16(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}
