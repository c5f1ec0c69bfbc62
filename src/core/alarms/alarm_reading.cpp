/*
 * Reads the alarm-relevant fields out of a status answer's register data at the StatusWords
 * offsets. A missing word reads as 0 or ends the loop that reads it, so short data gives fewer
 * values instead of failing.
 */
#include "alarm_reading.h"

#include "core/parser/status_words.h"

#include <algorithm>

namespace {

constexpr int kCellSensorSlots = 3; // after the MOS sensor

} // namespace

AlarmReading alarmReadingFrom(QByteArrayView data)
{
    using namespace StatusWords;
    AlarmReading r;
    r.soc = wordOr0(data, kSocAt);
    r.protection1 = wordOr0(data, kProtection1At);
    r.protection2 = wordOr0(data, kProtection2At);
    r.protection3 = wordOr0(data, kProtection3At);
    // The slot count is capped at the MOS sensor plus three cell sensors; a count of 6 reads only
    // 4 slots.
    const int sensors = std::min<int>(wordOr0(data, kTemperatureCountAt), 1 + kCellSensorSlots);
    // The loop also stops at the first slot whose bytes are missing, so cellTemperatures may hold
    // fewer entries than counted.
    for (int i = 0; i < sensors && hasWord(data, kTemperaturesAt + 2 * i); ++i) {
        // The value is taken as signed 16-bit tenths of a degree, so temperatures below zero come
        // out negative.
        const int tenths = std::int16_t(wordAt(data, kTemperaturesAt + 2 * i));
        if (i == 0)
            r.mosTemperature = tenths;
        else
            r.cellTemperatures.append(tenths);
    }
    if (hasWord(data, kCellCountAt)) {
        // The cell count is capped at kMaxCells. Without the count word, cellVoltages stays empty.
        const int count = std::min<int>(wordAt(data, kCellCountAt), kMaxCells);
        r.cellVoltages.reserve(count);
        for (int i = 0; i < count && hasWord(data, kCellsAt + 2 * i); ++i)
            r.cellVoltages.append(wordAt(data, kCellsAt + 2 * i));
    }
    return r;
}
