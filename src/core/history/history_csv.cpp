/*
 * Turns history rows into CSV text: historyCsvHeader names the columns, historyCsvRow writes one
 * row in the same order, and historyCsv puts the header before every row. Both build their numeric
 * part from one fixed list of 47 numbers per sample (7 pack values, 8 temperature slots, 32 cell
 * slots). numberColumns names that list and numbers fills it, so the two must keep the same order.
 * Protection and status words become text through BmsParser, and text fields are quoted where CSV
 * needs it.
 */
#include "history_csv.h"

#include "core/parser/bms_parser.h"

#include <QDateTime>
#include <QStringList>

namespace {

constexpr int kTemperatureColumns = 8;
constexpr int kCellColumns = 32;

const QStringList kPackColumns{
    QStringLiteral("totalVoltage"),   QStringLiteral("totalCurrent"),   QStringLiteral("soc"),
    QStringLiteral("capacity"),       QStringLiteral("maxCellVoltage"), QStringLiteral("minCellVoltage"),
    QStringLiteral("maxVoltageDiff"),
};

// Eight significant digits hold every kept value to its register's resolution (0.1 mV, 1 mA, 0.01 %) and
// leave out the noise of scaling from register units (18.458000000000002).
QString number(double value)
{
    return QString::number(value, 'g', 8);
}

// Quotes only when the text holds a comma, a quote or a line break, and doubles inner quotes:
// a,"b" becomes "a,""b""".
QString field(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The numbers of one sample in column order; cells and temperatures padded with blanks.
QStringList numbers(const HistorySample &s)
{
    // With no cells, the max, min and difference columns read 0 rather than blank.
    double highest = 0;
    double lowest = 0;
    if (!s.cellVoltages.isEmpty()) {
        highest = *std::max_element(s.cellVoltages.begin(), s.cellVoltages.end());
        lowest = *std::min_element(s.cellVoltages.begin(), s.cellVoltages.end());
    }
    QStringList out{number(s.packVoltage), number(s.current), number(s.soc),           number(s.remainingAh),
                    number(highest),       number(lowest),    number(highest - lowest)};
    // Slots past the reading's own count stay empty, so every row has the same 47 numbers whatever
    // the board.
    for (int i = 0; i < kTemperatureColumns; ++i)
        out << (i < s.temperatures.size() ? number(s.temperatures.at(i)) : QString());
    for (int i = 0; i < kCellColumns; ++i)
        out << (i < s.cellVoltages.size() ? number(s.cellVoltages.at(i)) : QString());
    return out;
}

QStringList numberColumns()
{
    QStringList out = kPackColumns;
    for (int i = 1; i <= kTemperatureColumns; ++i)
        out << QStringLiteral("temp%1").arg(i);
    for (int i = 1; i <= kCellColumns; ++i)
        out << QStringLiteral("cell%1").arg(i);
    return out;
}

QString level3Text(std::uint16_t value)
{
    // The word goes in as two bytes, high byte first, and is parsed from offset 0.
    const char bytes[2] = {char(value >> 8), char(value & 0xFF)};
    return BmsParser::_parseLv3(QByteArrayView(bytes, 2), 0);
}

} // namespace

QByteArray historyCsvHeader(HistoryTier tier)
{
    const QStringList numbered = numberColumns();
    QStringList columns{QStringLiteral("time")};
    // The 47 names are split around the text and count columns: 7 pack names, then 8 temperatures
    // after tempCount, then 32 cells after cellCount, so a raw header has 54 columns.
    columns << numbered.mid(0, kPackColumns.size());
    columns << QStringLiteral("protLevel1") << QStringLiteral("protLevel2") << QStringLiteral("protLevel3")
            << QStringLiteral("sysStatusText") << QStringLiteral("tempCount");
    columns << numbered.mid(kPackColumns.size(), kTemperatureColumns);
    columns << QStringLiteral("cellCount");
    columns << numbered.mid(kPackColumns.size() + kTemperatureColumns);
    // Summary tiers add count and then a Min and Max pair for each of the 47 numbers, 95 more
    // columns in all.
    if (tier != HistoryTier::Raw) {
        columns << QStringLiteral("count");
        for (const QString &name : numbered)
            columns << name + QStringLiteral("Min") << name + QStringLiteral("Max");
    }
    return columns.join(u',').toUtf8() + '\n';
}

QByteArray historyCsvRow(const HistoryRow &row, HistoryTier tier)
{
    const HistorySample &mean = row.mean;
    // Summaries keep the protection and status bits of the whole period in `max`.
    const HistorySample &flags = tier == HistoryTier::Raw ? row.mean : row.max;
    const QStringList values = numbers(mean);
    QStringList fields{QDateTime::fromMSecsSinceEpoch(row.startMs, Qt::UTC).toString(Qt::ISODateWithMs)};
    fields << values.mid(0, kPackColumns.size());
    fields << field(BmsParser::_protBits(flags.protection1, false))
           << field(BmsParser::_protBits(flags.protection2, true)) << field(level3Text(flags.protection3))
           << field(BmsParser::_parseSysStr(flags.statusBits)) << QString::number(mean.temperatures.size());
    fields << values.mid(kPackColumns.size(), kTemperatureColumns);
    fields << QString::number(mean.cellVoltages.size());
    fields << values.mid(kPackColumns.size() + kTemperatureColumns);
    if (tier != HistoryTier::Raw) {
        fields << QString::number(row.count);
        // Lows and highs come from numbers() in the same column order and are interleaved to match
        // the Min/Max pairs of the header.
        const QStringList lows = numbers(row.min);
        const QStringList highs = numbers(row.max);
        for (qsizetype i = 0; i < lows.size(); ++i)
            fields << lows.at(i) << highs.at(i);
    }
    return fields.join(u',').toUtf8() + '\n';
}

QByteArray historyCsv(const QList<HistoryRow> &rows, HistoryTier tier)
{
    QByteArray out = historyCsvHeader(tier);
    for (const HistoryRow &row : rows)
        out += historyCsvRow(row, tier);
    return out;
}
