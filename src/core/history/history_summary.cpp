/*
 * Summarises readings in register units into per-period HistorySummary values and turns those into
 * rows and stored blobs. historySummarise groups readings by historyPeriodStart and add()s each
 * one. merge() folds summaries together, as when minute summaries build an hour. row() yields min,
 * mean and max samples, and historyPack and historyUnpack convert to and from the blobs of
 * history_packing.
 */
#include "history_summary.h"

#include <algorithm>

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;

void addTo(HistoryRange &range, qint64 value)
{
    // A count of 0 marks an empty range, so the first value sets min, max and sum alike.
    if (range.count == 0) {
        range = {value, value, value, 1};
        return;
    }
    range.min = std::min(range.min, value);
    range.max = std::max(range.max, value);
    range.sum += value;
    ++range.count;
}

void mergeInto(HistoryRange &range, const HistoryRange &other)
{
    if (other.count == 0)
        return;
    if (range.count == 0) {
        range = other;
        return;
    }
    range.min = std::min(range.min, other.min);
    range.max = std::max(range.max, other.max);
    range.sum += other.sum;
    range.count += other.count;
}

void addAll(QList<HistoryRange> &ranges, const QList<qint64> &values)
{
    // Lists grow to the longest seen. A cell absent from some readings ends with a count below the
    // summary's, for example 59 of 60, which historyPackRanges stores as a missing count.
    if (ranges.size() < values.size())
        ranges.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        addTo(ranges[i], values[i]);
}

void mergeAll(QList<HistoryRange> &ranges, const QList<HistoryRange> &other)
{
    if (ranges.size() < other.size())
        ranges.resize(other.size());
    for (qsizetype i = 0; i < other.size(); ++i)
        mergeInto(ranges[i], other[i]);
}

double meanOf(const HistoryRange &range)
{
    // An empty range gives 0. Example: a sum of 2007030 over 60 readings is 33450.5 units, which
    // sampleFrom turns into 3.34505 V for a cell.
    return range.count ? double(range.sum) / double(range.count) : 0.0;
}

// One of the three samples of a row: each value picked from its range and scaled.
template <typename Pick> HistorySample sampleFrom(const HistorySummary &s, qint64 startMs, Pick pick)
{
    HistorySample sample;
    sample.timeMs = startMs;
    sample.packVoltage = pick(s.values[0]) / HistoryScale::packVoltage;
    sample.current = pick(s.values[1]) / HistoryScale::current;
    sample.soc = pick(s.values[2]) / HistoryScale::soc;
    sample.remainingAh = pick(s.values[3]) / HistoryScale::remainingAh;
    sample.cellVoltages.reserve(s.cells.size());
    for (const HistoryRange &r : s.cells)
        sample.cellVoltages.append(pick(r) / HistoryScale::cellVoltage);
    sample.temperatures.reserve(s.temperatures.size());
    for (const HistoryRange &r : s.temperatures)
        sample.temperatures.append(pick(r) / HistoryScale::temperature);
    return sample;
}

void setFlags(HistorySample &sample, const std::array<std::uint16_t, 4> &flags)
{
    sample.protection1 = flags[0];
    sample.protection2 = flags[1];
    sample.protection3 = flags[2];
    sample.statusBits = flags[3];
}

} // namespace

qint64 historyPeriodMs(HistoryTier tier)
{
    switch (tier) {
    case HistoryTier::Raw:
        return 0;
    case HistoryTier::Minute:
        return kMinuteMs;
    case HistoryTier::Hour:
        return kHourMs;
    }
    return 0;
}

qint64 historyPeriodStart(qint64 timeMs, HistoryTier tier)
{
    const qint64 period = historyPeriodMs(tier);
    if (period == 0)
        return timeMs;
    const qint64 remainder = timeMs % period;
    // Floors toward minus infinity so that times before the epoch land in the right period: -1 ms
    // has remainder -1, which becomes 59999, giving a minute start of -60000.
    return timeMs - (remainder < 0 ? remainder + period : remainder);
}

void HistorySummary::add(const HistoryUnits &r)
{
    const std::array<std::uint16_t, 4> flags{r.protection1, r.protection2, r.protection3, r.statusBits};
    // A reading at the same or a later time than any before it replaces the latest flags, so
    // readings may arrive out of order, and a tie goes to the one added last.
    if (count == 0 || r.timeMs >= lastMs) {
        lastMs = r.timeMs;
        lastFlags = flags;
    }
    for (std::size_t i = 0; i < flags.size(); ++i)
        anyFlags[i] |= flags[i];
    addTo(values[0], r.packVoltage);
    addTo(values[1], r.current);
    addTo(values[2], r.soc);
    addTo(values[3], r.remainingAh);
    addAll(cells, r.cellVoltages);
    addAll(temperatures, r.temperatures);
    ++count;
}

void HistorySummary::merge(const HistorySummary &other)
{
    if (other.count == 0)
        return;
    // Same latest-time rule as add(), with a tie going to other.
    if (count == 0 || other.lastMs >= lastMs) {
        lastMs = other.lastMs;
        lastFlags = other.lastFlags;
    }
    for (std::size_t i = 0; i < anyFlags.size(); ++i)
        anyFlags[i] |= other.anyFlags[i];
    for (std::size_t i = 0; i < values.size(); ++i)
        mergeInto(values[i], other.values[i]);
    mergeAll(cells, other.cells);
    mergeAll(temperatures, other.temperatures);
    count += other.count;
}

HistoryRow HistorySummary::row(qint64 startMs) const
{
    HistoryRow row;
    row.startMs = startMs;
    row.count = int(count);
    row.min = sampleFrom(*this, startMs, [](const HistoryRange &r) { return double(r.min); });
    row.mean = sampleFrom(*this, startMs, meanOf);
    row.max = sampleFrom(*this, startMs, [](const HistoryRange &r) { return double(r.max); });
    // Min and mean carry the latest flags, while max carries those OR-ed over the period, which is
    // what CSV export reads for summary tiers.
    setFlags(row.min, lastFlags);
    setFlags(row.mean, lastFlags);
    setFlags(row.max, anyFlags);
    return row;
}

QMap<qint64, HistorySummary> historySummarise(const QList<HistoryUnits> &readings, HistoryTier tier)
{
    QMap<qint64, HistorySummary> periods;
    for (const HistoryUnits &r : readings)
        periods[historyPeriodStart(r.timeMs, tier)].add(r);
    return periods;
}

HistoryPackedSummary historyPack(const HistorySummary &s)
{
    // Latest flags come first, then the OR-ed ones; historyUnpack reads index i and i + 4 in that
    // order.
    QList<qint64> flags;
    for (std::uint16_t f : s.lastFlags)
        flags.append(f);
    for (std::uint16_t f : s.anyFlags)
        flags.append(f);
    // Every range list is packed against the summary's own count, so historyUnpack must be given
    // that same count to rebuild the counts and sums.
    return {historyPackRanges(QList<HistoryRange>(s.values.begin(), s.values.end()), s.count),
            historyPackRanges(s.cells, s.count), historyPackRanges(s.temperatures, s.count),
            historyPackVarints(flags)};
}

std::optional<HistorySummary> historyUnpack(qint64 count, qint64 lastMs, const HistoryPackedSummary &packed)
{
    const auto values = historyUnpackRanges(packed.values, count);
    auto cells = historyUnpackRanges(packed.cells, count);
    auto temperatures = historyUnpackRanges(packed.temperatures, count);
    const auto flags = historyUnpackVarints(packed.flags);
    // Count and latest time are kept outside the blobs. A count of zero or less, a value list
    // other than four ranges, or a flag list other than eight entries refuses the whole summary.
    if (count <= 0 || !values || values->size() != 4 || !cells || !temperatures || !flags ||
        flags->size() != 8)
        return std::nullopt;
    HistorySummary s;
    s.count = count;
    s.lastMs = lastMs;
    std::copy(values->begin(), values->end(), s.values.begin());
    s.cells = std::move(*cells);
    s.temperatures = std::move(*temperatures);
    for (std::size_t i = 0; i < 4; ++i) {
        s.lastFlags[i] = std::uint16_t(flags->at(qsizetype(i)));
        s.anyFlags[i] = std::uint16_t(flags->at(qsizetype(i + 4)));
    }
    return s;
}
