#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

// Request builders for the BMS (Modbus RTU slave 0xFE). Each call returns a new frame with its CRC.
// Addresses and values are sent as their low 16 bits, high byte first.

inline constexpr std::uint8_t kBmsSlaveAddress = 0xFE;
inline constexpr std::uint16_t kStatusBlockStart = 0x1000;
inline constexpr std::uint16_t kStatusBlockRegisters = 92;
inline constexpr std::uint16_t kParamBlockStart = 0x1100;
inline constexpr std::uint16_t kParamBlockRegisters = 77;
// Register data of a read answer of either block: two bytes per register. Answers are told apart by
// this length alone (184 and 154 bytes).
inline constexpr qsizetype kStatusBlockBytes = 2 * kStatusBlockRegisters;
inline constexpr qsizetype kParamBlockBytes = 2 * kParamBlockRegisters;
// The byte count of a write frame is one byte, so one frame carries at most 127 registers.
inline constexpr int kMaxWriteRegisters = 127;

QByteArray buildReadBmsCmd();
QByteArray buildReadParamCmd();
// values[0] goes to register 0x1100. Callers keep the list within kMaxWriteRegisters.
QByteArray buildWriteParamCmd(const QList<std::uint16_t> &values);
QByteArray buildMosCmd(std::uint16_t reg, std::uint16_t value);

// The command registers written by buildMosCmd.
namespace CommandRegister {
inline constexpr std::uint16_t reset = 0x1800;
inline constexpr std::uint16_t shutdown = 0x1801;
inline constexpr std::uint16_t factoryReset = 0x1802;
inline constexpr std::uint16_t currentCalibration = 0x1803;
inline constexpr std::uint16_t chargeMos = 0x1806;
inline constexpr std::uint16_t dischargeMos = 0x1807;
} // namespace CommandRegister
