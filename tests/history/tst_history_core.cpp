/*
 * Unit tests of the history core: decoding a BMS status block into a sample and comparing it with
 * BmsParser, packing of fixed-width values, varints and ranges, period starts per tier, and
 * summaries. Inputs come from packBlock, a status block with known registers, and reading, which
 * fills units from a time, a voltage and cell values. summariesOfSummaries checks that minute
 * summaries, packed, unpacked and merged, equal the hour summarised directly. No test keeps state
 * for another, and no application object is needed.
 */
#include "core/history/history_packing.h"
#include "core/history/history_sample.h"
#include "core/history/history_summary.h"
#include "core/parser/bms_parser.h"
#include "support/status_block.h"

#include <QTest>
#include <limits>

namespace {

// A 16-cell pack discharging, with five temperature sensors (one negative) of the eight slots and bits in
// every flag register.
StatusBlock packBlock()
{
    StatusBlock b;
    // The u32 at 66 takes two registers, so the next field sits at 70.
    b.u16(64, 5312).u32(66, 0xFFFFFC17).u16(70, 8750).u16(74, 2800); // 53.12 V, -1.001 A, 87.5 %, 280 Ah
    // Offsets 92 to 98 are the four flag registers that decodingKeepsRawFlags reads back, and 100
    // holds the sensor count, 5.
    b.u16(92, 0x0204).u16(94, 0x0200).u16(96, 0x0005).u16(98, 0x0013).u16(100, 5);
    // Only the first five slots count; the 0 and 700 beyond the sensor count must not show up as
    // readings.
    const int temps[8] = {300, 250, 265, 240, -105, 0, 0, 700};
    for (int i = 0; i < 8; ++i)
        b.u16(102 + 2 * i, std::uint16_t(std::int16_t(temps[i])));
    b.u16(118, 16);
    // Fills all 32 cell slots, 120 to 183, with 33100 upward, so each decoded cell can be matched
    // to its slot.
    for (int i = 0; i < 32; ++i)
        b.u16(120 + 2 * i, std::uint16_t(33100 + i));
    // Slot 20 is beyond the 16 counted cells, so the 60000 would appear only if the decoder read
    // past the count.
    b.u16(120 + 2 * 20, 60000); // beyond the cell count
    return b;
}

// The current is the negated voltage, so the reading with the highest voltage gives a period's
// lowest current, as summaryRow checks with -5300.
HistoryUnits reading(qint64 timeMs, qint64 voltage, QList<qint64> cells, std::uint16_t protection1 = 0)
{
    HistoryUnits r;
    r.timeMs = timeMs;
    r.packVoltage = voltage;
    r.current = -voltage;
    r.soc = 5000;
    r.remainingAh = 1000;
    r.cellVoltages = std::move(cells);
    r.temperatures = {-50, 250};
    r.protection1 = protection1;
    return r;
}

} // namespace

class TestHistoryCore : public QObject
{
    Q_OBJECT

private slots:
    // The decoder agrees with the detail page's decoding of the same bytes, value for value.
    void decodingMatchesTheParser_data()
    {
        // Each row changes one register in a copy of packBlock or cuts the bytes short: 130 bytes
        // keep five cells, 109 bytes end halfway through the fourth temperature, and 72 bytes end
        // right after the state of charge at 70.
        QTest::addColumn<QByteArray>("data");
        const QByteArray full = packBlock().data();
        QTest::newRow("16 cells") << full;
        QTest::newRow("cell count above 32") << StatusBlock(packBlock()).u16(118, 40).data();
        QTest::newRow("cells cut off") << full.first(130);
        QTest::newRow("sensor count above the slots") << StatusBlock(packBlock()).u16(100, 12).data();
        QTest::newRow("no sensors") << StatusBlock(packBlock()).u16(100, 0).data();
        QTest::newRow("ends inside the temperatures") << full.first(109);
        QTest::newRow("ends after the state of charge") << full.first(72);
        QTest::newRow("empty") << QByteArray();
    }

    void decodingMatchesTheParser()
    {
        QFETCH(QByteArray, data);
        const HistorySample s = historySampleFrom(1234, data);
        const BmsDetail d = BmsParser::parseDetail(data);
        QCOMPARE(s.timeMs, 1234);
        QCOMPARE(s.packVoltage, d.totalVoltage());
        QCOMPARE(s.current, d.totalCurrent());
        QCOMPARE(s.soc, d.soc());
        QCOMPARE(s.remainingAh, d.capacity());
        // Only the board's own sensors: the slots beyond its count read 0 °C and are no readings.
        QCOMPARE(s.temperatures, d.temperatures().mid(0, d.tempCount()));
        QCOMPARE(s.cellVoltages, d.cellVoltages());
        // Sample and units convert into each other without loss.
        QCOMPARE(historySampleOf(historyUnitsOf(s)), s);
    }

    void decodingKeepsRawFlags()
    {
        // Temperatures come out in tenths of a degree, 300 as 30 and -105 as -10.5, and only the
        // five counted sensors appear; the current unit equals the signed register value -1001.
        const HistorySample s = historySampleFrom(0, packBlock().data());
        QCOMPARE(s.protection1, 0x0204);
        QCOMPARE(s.protection2, 0x0200);
        QCOMPARE(s.protection3, 0x0005);
        QCOMPARE(s.statusBits, 0x0013);
        QCOMPARE(s.cellVoltages.size(), 16);
        QCOMPARE(s.temperatures, (QList<double>{30, 25, 26.5, 24, -10.5}));
        QCOMPARE(historyUnitsOf(s).current, -1001);
    }

    void fixedPacking_data()
    {
        // Each value packs into two bytes: cells as unsigned 0 to 65535, temperatures as signed
        // -32768 to 32767, with values outside clamped to the nearest end.
        QTest::addColumn<bool>("cells");
        QTest::addColumn<QList<qint64>>("units");
        QTest::addColumn<QList<qint64>>("unpacked");
        QTest::newRow("cells") << true << QList<qint64>{0, 33000, 65535} << QList<qint64>{0, 33000, 65535};
        QTest::newRow("cells clamped") << true << QList<qint64>{-1, 70000} << QList<qint64>{0, 65535};
        QTest::newRow("temperatures")
            << false << QList<qint64>{-32768, -1, 0, 32767} << QList<qint64>{-32768, -1, 0, 32767};
        QTest::newRow("temperatures clamped")
            << false << QList<qint64>{-40000, 40000} << QList<qint64>{-32768, 32767};
        QTest::newRow("none") << true << QList<qint64>{} << QList<qint64>{};
    }

    void fixedPacking()
    {
        QFETCH(bool, cells);
        QFETCH(QList<qint64>, units);
        QFETCH(QList<qint64>, unpacked);
        const QByteArray blob = cells ? historyPackCells(units) : historyPackTemperatures(units);
        QCOMPARE(blob.size(), units.size() * 2);
        const auto back = cells ? historyUnpackCells(blob) : historyUnpackTemperatures(blob);
        QVERIFY(back);
        QCOMPARE(*back, unpacked);
        // Appending one byte makes the length odd, which the cell unpacker must refuse.
        QVERIFY(!historyUnpackCells(blob + 'x'));
    }

    void varints()
    {
        const QList<qint64> values{0,
                                   1,
                                   -1,
                                   63,
                                   -64,
                                   64,
                                   300000,
                                   std::numeric_limits<qint64>::max(),
                                   std::numeric_limits<qint64>::min()};
        const QByteArray blob = historyPackVarints(values);
        QCOMPARE(historyUnpackVarints(blob), values);
        // 0, 63 and -64 pack into three bytes, one each, so small values of either sign take a
        // single byte.
        QCOMPARE(historyPackVarints({0, 63, -64}).size(), 3);
        QVERIFY(!historyUnpackVarints(blob.chopped(1)));
        // Eleven bytes with every bit set never end a value within the length a 64-bit number
        // allows, so they are refused.
        QVERIFY(!historyUnpackVarints(QByteArray(11, char(0xFF))));
    }

    void ranges()
    {
        const QList<HistoryRange> steady{{33000, 33020, 33000 * 60 + 400, 60},
                                         {32990, 33000, 32990 * 60, 60}};
        QByteArray blob = historyPackRanges(steady, 60);
        // Two steady ranges must pack into at most 12 bytes; the hex text is shown on failure.
        QVERIFY2(blob.size() <= 2 + 2 * 5, blob.toHex().constData());
        QCOMPARE(historyUnpackRanges(blob, 60), steady);

        const QList<HistoryRange> gap{{-20, 15, -100, 59}, {0, 0, 0, 60}}; // one value missed a reading
        QCOMPARE(historyUnpackRanges(historyPackRanges(gap, 60), 60), gap);

        QVERIFY(!historyUnpackRanges(blob.chopped(1), 60));
        // A trailing byte is refused as well as a missing one, so the length must match exactly.
        QVERIFY(!historyUnpackRanges(blob + '\0', 60));
        blob[0] = char(0x7F); // more ranges than the bytes could hold
        QVERIFY(!historyUnpackRanges(blob, 60));
        QVERIFY(!historyUnpackRanges(QByteArray(), 60));
    }

    // Raw keeps the time; minute and hour round down, also before the epoch, where -1 belongs to
    // the minute starting at -60000 rather than to minute zero.
    void periodStarts_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("tier");
        QTest::addColumn<qint64>("start");
        QTest::newRow("raw keeps the time") << qint64(61'234) << int(HistoryTier::Raw) << qint64(61'234);
        QTest::newRow("minute") << qint64(61'234) << int(HistoryTier::Minute) << qint64(60'000);
        QTest::newRow("minute boundary") << qint64(120'000) << int(HistoryTier::Minute) << qint64(120'000);
        QTest::newRow("hour") << qint64(7'199'999) << int(HistoryTier::Hour) << qint64(3'600'000);
        QTest::newRow("before the epoch") << qint64(-1) << int(HistoryTier::Minute) << qint64(-60'000);
        QTest::newRow("before the epoch, boundary")
            << qint64(-3'600'000) << int(HistoryTier::Hour) << qint64(-3'600'000);
    }

    void periodStarts()
    {
        QFETCH(qint64, time);
        QFETCH(int, tier);
        QFETCH(qint64, start);
        QCOMPARE(historyPeriodStart(time, HistoryTier(tier)), start);
    }

    void summaryRow()
    {
        // Out of order on purpose: the flags of min and mean come from the latest reading by time.
        const QList<HistoryUnits> readings{
            reading(10'000, 5000, {33000, 33100}, 0x0001),
            reading(30'000, 5300, {33003, 33100}, 0x0000),
            reading(20'000, 5100, {33001, 33100}, 0x0004),
        };
        // All three readings, at 10, 20 and 30 seconds, fall in the minute from 0, so there is one
        // period with count 3.
        const auto periods = historySummarise(readings, HistoryTier::Minute);
        QCOMPARE(periods.size(), 1);
        const HistoryRow row = periods.first().row(0);
        QCOMPARE(row.startMs, 0);
        QCOMPARE(row.count, 3);
        QCOMPARE(row.min.packVoltage, 5000 / HistoryScale::packVoltage);
        QCOMPARE(row.max.packVoltage, 5300 / HistoryScale::packVoltage);
        // The mean is (5000 + 5100 + 5300) / 3 = 15400 / 3 units, scaled like the other voltages.
        QCOMPARE(row.mean.packVoltage, 15400 / 3.0 / HistoryScale::packVoltage);
        QCOMPARE(row.min.current, -5300 / HistoryScale::current);
        QCOMPARE(row.mean.cellVoltages, (QList<double>{99004 / 3.0 * 0.0001, 33100 * 0.0001}));
        QCOMPARE(row.max.cellVoltages.first(), 33003 / HistoryScale::cellVoltage);
        QCOMPARE(row.min.temperatures, (QList<double>{-50 * 0.1, 250 * 0.1}));
        QCOMPARE(row.min.protection1, 0x0000);
        QCOMPARE(row.mean.protection1, 0x0000);
        // The max flags are the OR of all readings, 0x0001 | 0x0004, while min and mean take the
        // 0x0000 of the reading at 30 seconds.
        QCOMPARE(row.max.protection1, 0x0005);
        QCOMPARE(row.mean.timeMs, 0);
    }

    // An hour summed up from its minutes is the hour summed up from its readings, to the unit; and the
    // stored form gives the same summary back.
    void summariesOfSummaries()
    {
        QList<HistoryUnits> readings;
        // Readings every 7 s give 515 over the hour and at least one in each of its 60 minutes;
        // wobble runs 0 to 12 by reading index.
        for (qint64 t = 0; t < 3'600'000; t += 7'000) {
            const qint64 wobble = (t / 7'000) % 13;
            QList<qint64> cells{33000 + wobble, 32990 - wobble, 33010};
            // Times divisible by 70000 from 0 to 3570000 give 52 readings with a fourth cell, the
            // count checked below.
            if (t % 70'000 == 0)
                cells.append(31000); // a fourth value that only some readings have
            readings.append(reading(t, 5200 + wobble, cells, std::uint16_t(wobble == 5 ? 0x0100 : 0)));
        }
        const auto hour = historySummarise(readings, HistoryTier::Hour);
        QCOMPARE(hour.size(), 1);
        HistorySummary fromMinutes;
        const auto minutes = historySummarise(readings, HistoryTier::Minute);
        QCOMPARE(minutes.size(), 60);
        for (const HistorySummary &minute : minutes) {
            const HistoryPackedSummary packed = historyPack(minute);
            // The count and last time are passed beside the packed form, so they must match what
            // was packed.
            const auto stored = historyUnpack(minute.count, minute.lastMs, packed);
            QVERIFY(stored);
            QCOMPARE(*stored, minute);
            fromMinutes.merge(*stored);
        }
        QCOMPARE(fromMinutes, hour.first());
        QCOMPARE(fromMinutes.cells.at(3).count, 52);
        QCOMPARE(fromMinutes.row(0).mean.cellVoltages.at(3), 31000 / HistoryScale::cellVoltage);
        // The 0x0100 set only by readings with wobble 5 survives the merge into the hour's flags.
        QCOMPARE(fromMinutes.anyFlags[0], 0x0100);
    }

    void damagedSummaryRefused()
    {
        const HistorySummary s = historySummarise({reading(0, 5000, {33000})}, HistoryTier::Minute).first();
        HistoryPackedSummary packed = historyPack(s);
        QVERIFY(historyUnpack(1, 0, packed));
        // A count of 0 does not match the packed contents and must be refused, like the flags cut
        // short below.
        QVERIFY(!historyUnpack(0, 0, packed));
        packed.flags.chop(1);
        QVERIFY(!historyUnpack(1, 0, packed));
    }
};

QTEST_APPLESS_MAIN(TestHistoryCore)
#include "tst_history_core.moc"
