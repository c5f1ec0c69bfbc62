#pragma once

#include <QByteArrayView>
#include <cstdint>

// Where the status answer's values sit in its register data (big-endian words), as BmsParser reads them,
// and the word readers for code that needs a few of them in register units.
namespace StatusWords {

inline constexpr qsizetype kPackVoltageAt = 64;
inline constexpr qsizetype kCurrentAt = 66; // two words, signed
inline constexpr qsizetype kSocAt = 70;
inline constexpr qsizetype kRemainingAt = 74;
inline constexpr qsizetype kProtection1At = 92;
inline constexpr qsizetype kProtection2At = 94;
inline constexpr qsizetype kProtection3At = 96;
inline constexpr qsizetype kStatusAt = 98;
inline constexpr qsizetype kTemperatureCountAt = 100;
inline constexpr qsizetype kTemperaturesAt = 102; // eight slots; the first is the MOS sensor
inline constexpr int kTemperatureSlots = 8;
inline constexpr qsizetype kCellCountAt = 118;
inline constexpr qsizetype kCellsAt = 120;
inline constexpr int kMaxCells = 32;

inline bool hasWord(QByteArrayView data, qsizetype offset)
{
    return offset + 2 <= data.size();
}

inline std::uint16_t wordAt(QByteArrayView data, qsizetype offset)
{
    return static_cast<std::uint16_t>(std::uint8_t(data[offset]) << 8 | std::uint8_t(data[offset + 1]));
}

inline std::uint16_t wordOr0(QByteArrayView data, qsizetype offset)
{
    return hasWord(data, offset) ? wordAt(data, offset) : 0;
}

} // namespace StatusWords
