#include "alarm_reading.h"

#include <algorithm>

namespace {
namespace alarm_status_layout {

// Register data layout of the status answer (big-endian words), as BmsParser reads it.
constexpr qsizetype kSocAt = 70;
constexpr qsizetype kProtection1At = 92;
constexpr qsizetype kProtection2At = 94;
constexpr qsizetype kProtection3At = 96;
constexpr qsizetype kTemperatureCountAt = 100;
constexpr qsizetype kTemperaturesAt = 102;
constexpr int kCellSensorSlots = 3; // after the MOS sensor
constexpr qsizetype kCellCountAt = 118;
constexpr qsizetype kCellsAt = 120;
constexpr int kMaxCells = 32;

bool hasWord(QByteArrayView data, qsizetype offset)
{
    return offset + 2 <= data.size();
}

std::uint16_t wordAt(QByteArrayView data, qsizetype offset)
{
    return std::uint16_t(std::uint8_t(data[offset]) << 8 | std::uint8_t(data[offset + 1]));
}

std::uint16_t wordOr0(QByteArrayView data, qsizetype offset)
{
    return hasWord(data, offset) ? wordAt(data, offset) : 0;
}

} // namespace alarm_status_layout
} // namespace

AlarmReading alarmReadingFrom(QByteArrayView data)
{
    using namespace alarm_status_layout;
    AlarmReading r;
    r.soc = wordOr0(data, kSocAt);
    r.protection1 = wordOr0(data, kProtection1At);
    r.protection2 = wordOr0(data, kProtection2At);
    r.protection3 = wordOr0(data, kProtection3At);
    const int sensors = std::min<int>(wordOr0(data, kTemperatureCountAt), 1 + kCellSensorSlots);
    for (int i = 0; i < sensors && hasWord(data, kTemperaturesAt + 2 * i); ++i) {
        const int tenths = std::int16_t(wordAt(data, kTemperaturesAt + 2 * i));
        if (i == 0)
            r.mosTemperature = tenths;
        else
            r.cellTemperatures.append(tenths);
    }
    if (hasWord(data, kCellCountAt)) {
        const int count = std::min<int>(wordAt(data, kCellCountAt), kMaxCells);
        r.cellVoltages.reserve(count);
        for (int i = 0; i < count && hasWord(data, kCellsAt + 2 * i); ++i)
            r.cellVoltages.append(wordAt(data, kCellsAt + 2 * i));
    }
    return r;
}
