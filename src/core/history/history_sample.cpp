/*
 * Decodes a status answer's register data into a HistorySample, and converts samples to and from
 * HistoryUnits, the whole-number register units the history stores. Decoding fills HistoryUnits
 * first and scales them through historySampleOf. A decoded sample and a stored one therefore go
 * through the same division, and historyUnitsOf gives back the same units.
 */
#include "history_sample.h"

#include "core/parser/status_words.h"

#include <algorithm>
#include <cmath>

namespace {

qint64 unitsOf(double value, double scale)
{
    // std::llround rounds to the nearest whole number with halves away from zero, so 3.3455 V
    // times 10000 comes to 33455 even when the product is a hair off.
    return std::llround(value * scale);
}

QList<qint64> unitsOf(const QList<double> &values, double scale)
{
    QList<qint64> units;
    units.reserve(values.size());
    for (double v : values)
        units.append(unitsOf(v, scale));
    return units;
}

QList<double> valuesOf(const QList<qint64> &units, double scale)
{
    QList<double> values;
    values.reserve(units.size());
    for (qint64 u : units)
        values.append(double(u) / scale);
    return values;
}

} // namespace

HistorySample historySampleFrom(qint64 timeMs, QByteArrayView data)
{
    using namespace StatusWords;
    HistoryUnits u;
    u.timeMs = timeMs;
    u.packVoltage = wordOr0(data, kPackVoltageAt);
    // Current spans two words, high word first, and is read only when the second word is there:
    // 0xFFFF then 0xFC18 makes 0xFFFFFC18, which is -1000 mA, or -1 A.
    if (hasWord(data, kCurrentAt + 2))
        u.current =
            std::int32_t(std::uint32_t(wordAt(data, kCurrentAt)) << 16 | wordAt(data, kCurrentAt + 2));
    u.soc = wordOr0(data, kSocAt);
    u.remainingAh = wordOr0(data, kRemainingAt);
    u.protection1 = wordOr0(data, kProtection1At);
    u.protection2 = wordOr0(data, kProtection2At);
    u.protection3 = wordOr0(data, kProtection3At);
    u.statusBits = wordOr0(data, kStatusAt);
    // Only the board's own sensors: the slots beyond its count hold no reading.
    const int sensors = std::min<int>(wordOr0(data, kTemperatureCountAt), kTemperatureSlots);
    for (int i = 0; i < sensors && hasWord(data, kTemperaturesAt + 2 * i); ++i)
        u.temperatures.append(std::int16_t(wordAt(data, kTemperaturesAt + 2 * i)));
    if (hasWord(data, kCellCountAt)) {
        // Both counts are capped, and both loops stop at the first missing word, so short data
        // yields fewer values.
        const int count = std::min<int>(wordAt(data, kCellCountAt), kMaxCells);
        for (int i = 0; i < count && hasWord(data, kCellsAt + 2 * i); ++i)
            u.cellVoltages.append(wordAt(data, kCellsAt + 2 * i));
    }
    return historySampleOf(u);
}

HistoryUnits historyUnitsOf(const HistorySample &s)
{
    HistoryUnits u;
    u.timeMs = s.timeMs;
    u.packVoltage = unitsOf(s.packVoltage, HistoryScale::packVoltage);
    u.current = unitsOf(s.current, HistoryScale::current);
    u.soc = unitsOf(s.soc, HistoryScale::soc);
    u.remainingAh = unitsOf(s.remainingAh, HistoryScale::remainingAh);
    u.cellVoltages = unitsOf(s.cellVoltages, HistoryScale::cellVoltage);
    u.temperatures = unitsOf(s.temperatures, HistoryScale::temperature);
    u.protection1 = s.protection1;
    u.protection2 = s.protection2;
    u.protection3 = s.protection3;
    u.statusBits = s.statusBits;
    return u;
}

HistorySample historySampleOf(const HistoryUnits &u)
{
    HistorySample s;
    s.timeMs = u.timeMs;
    s.packVoltage = double(u.packVoltage) / HistoryScale::packVoltage;
    s.current = double(u.current) / HistoryScale::current;
    s.soc = double(u.soc) / HistoryScale::soc;
    s.remainingAh = double(u.remainingAh) / HistoryScale::remainingAh;
    s.cellVoltages = valuesOf(u.cellVoltages, HistoryScale::cellVoltage);
    s.temperatures = valuesOf(u.temperatures, HistoryScale::temperature);
    s.protection1 = u.protection1;
    s.protection2 = u.protection2;
    s.protection3 = u.protection3;
    s.statusBits = u.statusBits;
    return s;
}
