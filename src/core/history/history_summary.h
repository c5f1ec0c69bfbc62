#pragma once

#include "history_packing.h"
#include "history_sample.h"
#include "history_types.h"

#include <QMap>
#include <array>
#include <optional>

// Length of a period of a summary tier (0 for raw readings), and the start of the period holding a
// time: periods are whole minutes and hours of UTC counted from the epoch, also before it.
qint64 historyPeriodMs(HistoryTier tier);
qint64 historyPeriodStart(qint64 timeMs, HistoryTier tier);

// The readings of one period summed up in register units, so that summaries of summaries (an hour of
// minutes) are exactly the summary of the readings.
struct HistorySummary
{
    qint64 count = 0;
    qint64 lastMs = 0; // time of the latest reading
    // Pack voltage, current, state of charge, remaining capacity.
    std::array<HistoryRange, 4> values{};
    QList<HistoryRange> cells;
    QList<HistoryRange> temperatures;
    // Protection levels 1..3 and status bits: of the latest reading, and OR-ed over the period.
    std::array<std::uint16_t, 4> lastFlags{};
    std::array<std::uint16_t, 4> anyFlags{};

    void add(const HistoryUnits &reading);
    void merge(const HistorySummary &other);
    // The row of the period starting at `startMs`: its samples carry `startMs` as their time.
    HistoryRow row(qint64 startMs) const;

    bool operator==(const HistorySummary &) const = default;
};

// Readings grouped into the periods of a summary tier, by period start.
QMap<qint64, HistorySummary> historySummarise(const QList<HistoryUnits> &readings, HistoryTier tier);

// The stored form of a summary besides its count and latest time: blobs of ranges and of flags.
struct HistoryPackedSummary
{
    QByteArray values;
    QByteArray cells;
    QByteArray temperatures;
    QByteArray flags;
};

HistoryPackedSummary historyPack(const HistorySummary &summary);
std::optional<HistorySummary> historyUnpack(qint64 count, qint64 lastMs, const HistoryPackedSummary &packed);
