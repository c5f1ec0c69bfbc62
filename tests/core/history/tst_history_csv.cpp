/*
 * Tests historyCsvHeader and historyCsvRow. For each tier, a row gives exactly one field per
 * header column, so a field is found by its column name. Raw rows carry one sample. Summary tiers
 * such as Minute add a count column and Min and Max columns taken from the row's other two
 * samples. The English locale is set first, because protection and status fields are localized
 * texts.
 */
#include "core/history/history_csv.h"
#include "core/l10n/strings.h"

#include <QTest>

namespace {

// The cells come out as base, base + 20 and base + 10 mV. For 3300 that is 3.3, 3.32 and 3.31, so
// the maximum and minimum sit at different cells.
HistorySample sample(int cellBaseMv)
{
    HistorySample s;
    s.packVoltage = 52.5;
    s.current = -3.25;
    s.soc = 81.5;
    s.remainingAh = 90;
    s.cellVoltages = {cellBaseMv / 1000.0, (cellBaseMv + 20) / 1000.0, (cellBaseMv + 10) / 1000.0};
    s.temperatures = {25.5, 26};
    return s;
}

// The line ending is trimmed before the split. A comma inside any field would shift every later
// column, and the size checks below would catch it.
QStringList columnsOf(const QByteArray &line)
{
    return QString::fromUtf8(line.trimmed()).split(u',');
}

} // namespace

class TstHistoryCsv : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { S::setLocale(QStringLiteral("en")); }

    void aRawRowFillsTheLiveColumnsItKeeps()
    {
        HistorySample s = sample(3300);
        // Bits 0 and 2 give two protection names joined by " | ", with no comma that could split
        // the field.
        s.protection1 = 0b101; // two protections: a text with the separator, but no comma
        // The same sample fills all three places; a raw row writes only one of them, and no count
        // column.
        const HistoryRow row{1767268800000, 1, s, s, s};
        const QStringList header = columnsOf(historyCsvHeader(HistoryTier::Raw));
        const QStringList fields = columnsOf(historyCsvRow(row, HistoryTier::Raw));
        QCOMPARE(fields.size(), header.size());
        // Looks each field up by its header name, so the test does not depend on the column order.
        const auto at = [&](const char *column) { return fields.at(header.indexOf(QLatin1String(column))); };
        QCOMPARE(at("time"), QStringLiteral("2026-01-01T12:00:00.000Z"));
        QCOMPARE(at("totalCurrent"), QStringLiteral("-3.25"));
        QCOMPARE(at("maxCellVoltage"), QStringLiteral("3.32"));
        QCOMPARE(at("minCellVoltage"), QStringLiteral("3.3"));
        QCOMPARE(at("protLevel1"), S::en().totalOv + QStringLiteral(" | ") + S::en().cellOv);
        QCOMPARE(at("protLevel2"), S::en().none);
        QCOMPARE(at("tempCount"), QStringLiteral("2"));
        QCOMPARE(at("temp2"), QStringLiteral("26"));
        // With only two temperatures, the columns past tempCount are left empty rather than
        // dropped, which keeps the column count fixed.
        QCOMPARE(at("temp3"), QString());
        QCOMPARE(at("cellCount"), QStringLiteral("3"));
        QCOMPARE(at("cell3"), QStringLiteral("3.31"));
        QCOMPARE(at("cell4"), QString());
        QVERIFY(!header.contains(QStringLiteral("count")));
    }

    void summaryRowsAddCountMinimumAndMaximum()
    {
        // The row's samples are used for the Min, plain and Max columns in that order: cell1Min
        // 3.29 from the first, cell1 3.3 from the second, cell1Max 3.31 from the third.
        HistoryRow row{1767268800000, 60, sample(3290), sample(3300), sample(3310)};
        // Only max carries the status bits here, so sysStatusText can show charge MOS only if it
        // is read from max.
        row.max.statusBits = 0x3; // the period's bits are those of `max`
        const QStringList header = columnsOf(historyCsvHeader(HistoryTier::Minute));
        const QStringList fields = columnsOf(historyCsvRow(row, HistoryTier::Minute));
        QCOMPARE(fields.size(), header.size());
        const auto at = [&](const char *column) { return fields.at(header.indexOf(QLatin1String(column))); };
        QCOMPARE(at("count"), QStringLiteral("60"));
        QCOMPARE(at("cell1"), QStringLiteral("3.3"));
        QCOMPARE(at("cell1Min"), QStringLiteral("3.29"));
        QCOMPARE(at("cell1Max"), QStringLiteral("3.31"));
        QCOMPARE(at("cell4Min"), QString());
        QVERIFY(at("sysStatusText").contains(S::en().statusChargeMos));
    }
};

QTEST_GUILESS_MAIN(TstHistoryCsv)
#include "tst_history_csv.moc"
