#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// Compact blobs for the values of a reading that come in lists (cells, temperatures), and for their
// summaries. Every unpacker refuses a blob that does not parse to the end.

// Two bytes a value, little-endian: cell voltages unsigned (0..65535 units), temperatures signed;
// values out of range are clamped.
QByteArray historyPackCells(const QList<qint64> &units);
std::optional<QList<qint64>> historyUnpackCells(QByteArrayView blob);
QByteArray historyPackTemperatures(const QList<qint64> &units);
std::optional<QList<qint64>> historyUnpackTemperatures(QByteArrayView blob);

// Whole numbers of any size as LEB128 varints (signed ones zigzagged): small values take one byte.
QByteArray historyPackVarints(const QList<qint64> &values);
std::optional<QList<qint64>> historyUnpackVarints(QByteArrayView blob);

// Minimum, maximum and sum of one value over `count` readings.
struct HistoryRange
{
    qint64 min = 0;
    qint64 max = 0;
    qint64 sum = 0;
    qint64 count = 0;

    bool operator==(const HistoryRange &) const = default;
};

// The ranges of a summary row of `rowCount` readings. Each range is stored as its minimum (as a step
// from the previous one, since neighbouring cells are close), its spread and its sum above
// minimum * count, so a minute of a steady cell takes a few bytes; the counts are stored only where a
// value was missing from some readings of the row.
QByteArray historyPackRanges(const QList<HistoryRange> &ranges, qint64 rowCount);
std::optional<QList<HistoryRange>> historyUnpackRanges(QByteArrayView blob, qint64 rowCount);
