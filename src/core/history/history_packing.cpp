/*
 * Packs the list values of readings and their summaries into byte blobs and reads them back. Cells
 * and temperatures take two fixed little-endian bytes each, other lists take zigzagged LEB128
 * varints, and summary ranges are varints of small differences. Each unpacker returns nullopt on a
 * blob it cannot read to its last byte, with VarintReader tracking the position and any failure.
 */
#include "history_packing.h"

#include <algorithm>
#include <cstdint>

namespace {

void appendVarint(QByteArray &out, quint64 value)
{
    // Seven bits at a time, lowest first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

quint64 zigzag(qint64 value)
{
    // Interleaves signs so small magnitudes stay small: 0→0, -1→1, 1→2, -2→3. The shift by 63
    // gives all ones for a negative value and zero otherwise.
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// Reads varints from the front of a blob; fails (and stays failed) on a truncated or overlong one.
class VarintReader
{
public:
    explicit VarintReader(QByteArrayView blob) : m_blob(blob) {}

    std::optional<quint64> next()
    {
        quint64 value = 0;
        // At most ten bytes (shifts 0 to 63). Running out of bytes, or a tenth byte that still has
        // its high bit, marks the reader failed.
        for (int shift = 0; shift < 64 && m_pos < m_blob.size(); shift += 7) {
            const auto byte = std::uint8_t(m_blob[m_pos++]);
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        m_failed = true;
        return std::nullopt;
    }
    std::optional<qint64> nextSigned()
    {
        const auto value = next();
        return value ? std::optional(unzigzag(*value)) : std::nullopt;
    }
    bool atEnd() const { return !m_failed && m_pos == m_blob.size(); }

private:
    QByteArrayView m_blob;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

QByteArray packFixed16(const QList<qint64> &units, qint64 lowest, qint64 highest)
{
    QByteArray blob;
    blob.reserve(units.size() * 2);
    for (qint64 u : units) {
        // Clamping comes before the cast so that a signed temperature keeps its two's-complement
        // bits: -25 is stored as 0xFFE7, bytes E7 FF, and reads back through int16_t as -25.
        const auto word = std::uint16_t(std::clamp(u, lowest, highest));
        blob.append(char(word & 0xFF)).append(char(word >> 8));
    }
    return blob;
}

template <typename Word> std::optional<QList<qint64>> unpackFixed16(QByteArrayView blob)
{
    if (blob.size() % 2)
        return std::nullopt;
    QList<qint64> units;
    units.reserve(blob.size() / 2);
    for (qsizetype i = 0; i < blob.size(); i += 2)
        units.append(Word(std::uint8_t(blob[i]) | std::uint8_t(blob[i + 1]) << 8));
    return units;
}

} // namespace

QByteArray historyPackCells(const QList<qint64> &units)
{
    return packFixed16(units, 0, 0xFFFF);
}

std::optional<QList<qint64>> historyUnpackCells(QByteArrayView blob)
{
    return unpackFixed16<std::uint16_t>(blob);
}

QByteArray historyPackTemperatures(const QList<qint64> &units)
{
    return packFixed16(units, INT16_MIN, INT16_MAX);
}

std::optional<QList<qint64>> historyUnpackTemperatures(QByteArrayView blob)
{
    return unpackFixed16<std::int16_t>(blob);
}

QByteArray historyPackVarints(const QList<qint64> &values)
{
    QByteArray blob;
    for (qint64 v : values)
        appendVarint(blob, zigzag(v));
    return blob;
}

std::optional<QList<qint64>> historyUnpackVarints(QByteArrayView blob)
{
    VarintReader reader(blob);
    QList<qint64> values;
    while (!reader.atEnd()) {
        const auto value = reader.nextSigned();
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

QByteArray historyPackRanges(const QList<HistoryRange> &ranges, qint64 rowCount)
{
    // A single range whose count differs from rowCount makes every range carry its missing count,
    // so one flag tells the reader the layout.
    const bool withCounts = std::any_of(ranges.begin(), ranges.end(),
                                        [rowCount](const HistoryRange &r) { return r.count != rowCount; });
    QByteArray blob;
    appendVarint(blob, quint64(ranges.size()));
    // A single byte, 0 or 1, which is also a valid one-byte varint, so the reader takes it with
    // next().
    blob.append(char(withCounts ? 1 : 0));
    qint64 previousMin = 0;
    for (const HistoryRange &r : ranges) {
        // Example with rowCount 60: a cell with min 33450, max 33452 and sum 33450*60+30 writes
        // 66900, 4 and 60, taking three, one and one bytes. A next cell with min 33455 writes its
        // step of 5 as 10, in one byte.
        appendVarint(blob, zigzag(r.min - previousMin));
        appendVarint(blob, zigzag(r.max - r.min));
        appendVarint(blob, zigzag(r.sum - r.min * r.count));
        if (withCounts)
            appendVarint(blob, zigzag(rowCount - r.count));
        previousMin = r.min;
    }
    return blob;
}

std::optional<QList<HistoryRange>> historyUnpackRanges(QByteArrayView blob, qint64 rowCount)
{
    VarintReader reader(blob);
    const auto size = reader.next();
    const auto withCounts = reader.next();
    // Each range takes at least three bytes, which bounds what a damaged size can ask for.
    if (!size || !withCounts || *withCounts > 1 || *size > quint64(blob.size()))
        return std::nullopt;
    QList<HistoryRange> ranges;
    ranges.reserve(qsizetype(*size));
    qint64 previousMin = 0;
    for (quint64 i = 0; i < *size; ++i) {
        const auto min = reader.nextSigned();
        const auto spread = reader.nextSigned();
        const auto excess = reader.nextSigned();
        const auto missing = *withCounts ? reader.nextSigned() : std::optional<qint64>(0);
        if (!min || !spread || !excess || !missing)
            return std::nullopt;
        HistoryRange r;
        r.min = previousMin + *min;
        r.max = r.min + *spread;
        // Count is rebuilt before sum, since the sum is stored relative to min * count.
        r.count = rowCount - *missing;
        r.sum = r.min * r.count + *excess;
        ranges.append(r);
        previousMin = r.min;
    }
    // Trailing bytes mean the size or layout was wrong, so the whole blob is refused.
    if (!reader.atEnd())
        return std::nullopt;
    return ranges;
}
