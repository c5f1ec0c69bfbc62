#pragma once

#include "core/modbus/crc16.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

// Read answers as the BMS sends them, with a value in every field that differs from its neighbours, so that a
// field shown under the wrong name cannot go unnoticed.
namespace answer_frames {

inline void putU16(QByteArray &data, int offset, std::uint16_t value)
{
    data[offset] = static_cast<char>(value >> 8);
    data[offset + 1] = static_cast<char>(value & 0xFF);
}

inline void putU32(QByteArray &data, int offset, std::uint32_t value)
{
    putU16(data, offset, static_cast<std::uint16_t>(value >> 16));
    putU16(data, offset + 2, static_cast<std::uint16_t>(value));
}

// Serial texts go two characters to a register, the second character in the high byte.
inline void putSerial(QByteArray &data, int offset, const QByteArray &text)
{
    for (int i = 0; i + 1 < text.size(); i += 2) {
        data[offset + i] = text[i + 1];
        data[offset + i + 1] = text[i];
    }
}

inline QByteArray readAnswer(const QByteArray &registerData)
{
    QByteArray frame;
    frame.append(char(0xFE));
    frame.append(char(0x03));
    frame.append(static_cast<char>(registerData.size()));
    frame.append(registerData);
    const std::uint16_t crc = crc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

inline QByteArray statusBlockData()
{
    QByteArray data(184, '\0');
    putSerial(data, 0, "BMS-0042");
    putSerial(data, 32, "PACK-7");
    putU16(data, 64, 5312);                              // 53.12 V
    putU32(data, 66, static_cast<std::uint32_t>(-1500)); // -1.5 A
    putU16(data, 70, 8550);
    putU16(data, 72, 9870);
    putU16(data, 74, 1000);
    putU16(data, 76, 12);
    putU16(data, 78, 34);
    putU32(data, 80, 100000);
    putU32(data, 84, 0xFFFFFFFF);
    putU16(data, 92, 0x0005); // level 1: total and cell over-voltage
    putU16(data, 94, 0x0200); // level 2: short circuit
    putU16(data, 96, 0x0002); // level 3: discharge MOS fault
    putU16(data, 98, 0x0031); // charge MOS, charging, discharging
    putU16(data, 100, 4);
    const QList<std::int16_t> temperatures{355, 251, -52, 270, 0, 0, 0, 0};
    for (int i = 0; i < temperatures.size(); ++i)
        putU16(data, 102 + 2 * i, static_cast<std::uint16_t>(temperatures[i]));
    putU16(data, 118, 4);
    const QList<std::uint16_t> cells{33001, 33205, 32987, 33100};
    for (int i = 0; i < cells.size(); ++i)
        putU16(data, 120 + 2 * i, cells[i]);
    return data;
}

// Register i holds 100 * i + 7, except the two set apart for the checks of display texts.
inline QList<std::uint16_t> parameterRegisters()
{
    QList<std::uint16_t> registers;
    for (int i = 0; i < 77; ++i)
        registers.append(static_cast<std::uint16_t>(100 * i + 7));
    registers[5] = 1;    // "OV Chg Enable" on
    registers[6] = 5840; // "OV Chg Threshold" 58.40 V
    return registers;
}

inline QByteArray parameterBlockData()
{
    QByteArray data(154, '\0');
    const QList<std::uint16_t> registers = parameterRegisters();
    for (int i = 0; i < registers.size(); ++i)
        putU16(data, 2 * i, registers[i]);
    return data;
}

} // namespace answer_frames
