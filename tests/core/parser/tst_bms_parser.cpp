/*
 * Tests BmsParser, which decodes the register block of a BMS status answer into BmsOverview and
 * BmsDetail values, and historySampleFrom, which builds a HistorySample from the same block.
 * typicalBlock fills a StatusBlock at fixed byte offsets. Its data() gives the bare register bytes
 * and its answer() the whole reply frame, so the extraction rows use frames and the parse tests
 * use data. Further slots probe the static helpers one by one, cut-off and oversized input,
 * shortest-decimal printing, and texts in two languages. init sets English before every test, so a
 * slot that switches language cannot leak into the next one.
 */
#include "core/history/history_sample.h"
#include "core/l10n/strings.h"
#include "core/parser/bms_parser.h"
#include "support/status_block.h"

#include <QTest>

namespace {

// QByteArray::fromHex skips the blanks, so byte lists can be written spaced out.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A full block as a 16-cell pack sends it.
StatusBlock typicalBlock()
{
    // Offsets count bytes of register data; fullOverview and fullDetail read these values back.
    StatusBlock b;
    // Among the values read back: 9900 gives SOH 99.0, 123 and 140 give the cycle and charge
    // counts, 0x0204 feeds both protection levels, 0x0005 level 3, 0x0013 the status flags, and 4
    // the temperature count.
    b.bytes(0, hex("4D 42 32 53 30 30 31 30")) // "BMS20001" with each register's bytes swapped on the wire
        .bytes(32, hex("41 50 4B 43 00 00 00 31"))
        .u16(64, 5312)       // 53.12 V
        .u32(66, 0xFFFFFC18) // -1.000 A
        .u16(70, 8750)       // 87.50 %
        .u16(72, 9900)
        .u16(74, 2800) // 280.0 Ah
        .u16(76, 123)
        .u16(78, 140)
        .u32(80, 100000)     // 10000.0 Ah
        .u32(84, 0xFFFFFFFF) // unsigned: 429496729.5 Ah
        .u16(92, 0x0204)
        .u16(94, 0x0204)
        .u16(96, 0x0005)
        .u16(98, 0x0013)
        .u16(100, 4);
    // Temperatures are tenths of a degree stored as signed 16-bit values. -100 goes into the block
    // as 0xFF9C and reads back as -10.0.
    const int temps[8] = {300, 250, 265, 240, -100, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        b.u16(102 + 2 * i, std::uint16_t(std::int16_t(temps[i])));
    // All 32 cell slots are filled, so only the cell count of 16 keeps slots 16 to 31 out of the
    // results.
    b.u16(118, 16);
    // 33100 is 3.31 V at 0.0001 V per unit. Cells 3 and 9 give the minimum 3.3 and the maximum
    // 3.325.
    for (int i = 0; i < 32; ++i)
        b.u16(120 + 2 * i, 33100);
    b.u16(120 + 2 * 3, 33000).u16(120 + 2 * 9, 33250);
    b.u16(120 + 2 * 20, 60000); // beyond the cell count: must not be read
    return b;
}

} // namespace

class TestBmsParser : public QObject
{
    Q_OBJECT

private slots:
    void init() { S::setLocale(QStringLiteral("en")); }
    void cleanupTestCase() { S::setLocale(QStringLiteral("zh")); }

    void extraction_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("data");

        // Both calls build a fresh block, so the frame and the expected data agree byte for byte.
        const QByteArray block = typicalBlock().data();
        const QByteArray answer = typicalBlock().answer();
        // Byte 188 lies past the 187 bytes of header and data, so flipping it damages only the
        // CRC.
        QByteArray badCrc = answer;
        badCrc[188] = char(badCrc[188] ^ 0xFF);
        QByteArray otherAddress = answer;
        otherAddress[0] = 0x01;

        QTest::newRow("status answer") << answer << true << block;
        QTest::newRow("damaged CRC still taken") << badCrc << true << block;
        QTest::newRow("address not checked") << otherAddress << true << block;
        // 187 bytes hold the header and all the announced data, so a missing CRC is accepted. At
        // 186 bytes the data is incomplete and the frame is refused.
        QTest::newRow("no CRC at all") << answer.first(187) << true << block;
        QTest::newRow("one data byte missing") << answer.first(186) << false << QByteArray();
        // Five bytes are the smallest frame accepted; as the trailing-bytes row also shows, the
        // third byte sets how many data bytes are taken.
        QTest::newRow("smallest answer") << hex("FE 03 02 12 34") << true << hex("12 34");
        QTest::newRow("four bytes") << hex("FE 03 02 12") << false << QByteArray();
        // An exception answer and a write echo yield no data, even though they are well-formed
        // replies.
        QTest::newRow("exception answer") << hex("FE 83 02 C0 F1") << false << QByteArray();
        QTest::newRow("write echo") << hex("FE 10 11 00 00 4D D4 E5") << false << QByteArray();
        // Each piece alone is refused: the first lacks data and the second lacks a header, so
        // pieces must be joined before extraction.
        QTest::newRow("first piece of a split answer") << answer.first(120) << false << QByteArray();
        QTest::newRow("second piece of a split answer") << answer.sliced(120) << false << QByteArray();
        // Bytes after the announced data are dropped and do not invalidate the frame.
        QTest::newRow("trailing bytes dropped") << hex("FE 03 02 12 34 AA BB CC") << true << hex("12 34");
    }

    void extraction()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, data);
        const auto result = BmsParser::extractRegisterData(frame);
        QCOMPARE(result.has_value(), accepted);
        if (accepted)
            QCOMPARE(*result, data);
    }

    void serialText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Bytes are swapped within each two-byte register and zero bytes are dropped, which gives
        // AB1 here.
        QTest::newRow("byte order within a register") << hex("42 41 00 31") << "AB1";
        QTest::newRow("blanks trimmed") << hex("20 20 42 41 20 20") << "AB";
        // A serial made only of zero bytes reads as N/A.
        QTest::newRow("only zeros") << QByteArray(32, '\0') << "N/A";
        // A trailing odd byte is not a full register, so it is ignored.
        QTest::newRow("odd last byte ignored") << hex("42 41 43") << "AB";
        // Unprintable bytes are skipped, not replaced.
        QTest::newRow("unprintable skipped") << hex("7F 41 42 1F") << "AB";
    }

    void serialText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(BmsParser::_parseSn(bytes), text);
    }

    void signedCurrent()
    {
        // _i32 reads four bytes as a signed big-endian value: FF FF FC 18 is -1000, and times
        // 0.001 that gives -1.0 A.
        QCOMPARE(BmsParser::_i32(hex("FF FF FC 18"), 0) * 0.001, -1.0);
        QCOMPARE(BmsParser::_i32(hex("00 00 13 88"), 0) * 0.001, 5.0);
        // The most negative 32-bit value must come through unchanged.
        QCOMPARE(BmsParser::_i32(hex("80 00 00 00"), 0), -2147483648.0);
    }

    void protectionTexts()
    {
        // The same bits read differently per level: with the flag true, the bit that reads Temp
        // Diff. at level 1 reads Short Circuit instead.
        QCOMPARE(BmsParser::_protBits(0x0204, false), QStringLiteral("Cell OV | Temp Diff."));
        QCOMPARE(BmsParser::_protBits(0x0204, true), QStringLiteral("Cell OV | Short Circuit"));
        // No bit set gives None, not an empty text.
        QCOMPARE(BmsParser::_protBits(0, true), QStringLiteral("None"));
        // Bit 15 and bit 0 both have texts at level 1.
        QCOMPARE(BmsParser::_protBits(0x8001, false), QStringLiteral("Total OV | Discharge Low Temp"));
        QCOMPARE(BmsParser::_parseLv3(hex("00 05"), 0),
                 QStringLiteral("Charge MOS Fault | Sensor Disconnected"));
        // A set bit with no level-3 text reads as None, as if it were unset; the next row shows
        // the same for a bit in the high byte.
        QCOMPARE(BmsParser::_parseLv3(hex("00 08"), 0), QStringLiteral("None"));
        QCOMPARE(BmsParser::_parseLv3(hex("01 00"), 0), QStringLiteral("None"));
    }

    void statusFlags()
    {
        // 0x0013 sets bits 0, 1 and 4, which come out as CMOS_FLAG, DMOS_FLAG and CSG_FLAG. The
        // list holds 15 entries whether each is active or not.
        const auto bits = BmsParser::_parseSysStatus(0x0013);
        QCOMPARE(bits.size(), 15);
        QStringList active;
        for (const auto &bit : bits) {
            if (bit.active())
                active << bit.key();
        }
        QCOMPARE(active, QStringList({"CMOS_FLAG", "DMOS_FLAG", "CSG_FLAG"}));
        QCOMPARE(bits[14].key(), QStringLiteral("FACTORY_FLAG"));
        QCOMPARE(bits[0].label(), QStringLiteral("Charge MOS"));

        // Bit 15 has no entry, so a value with only that bit set leaves every flag inactive.
        const auto onlyBit15 = BmsParser::_parseSysStatus(0x8000);
        QCOMPARE(onlyBit15.size(), 15);
        QVERIFY(std::none_of(onlyBit15.begin(), onlyBit15.end(), [](const auto &b) { return b.active(); }));

        // _parseSysStr gives Standby for zero and an empty string when only bits without a text
        // are set.
        QCOMPARE(BmsParser::_parseSysStr(0), QStringLiteral("Standby"));
        QCOMPARE(BmsParser::_parseSysStr(0x0030), QStringLiteral("Charging | Discharging"));
        QCOMPARE(BmsParser::_parseSysStr(0x8000), QString());
    }

    void fullOverview()
    {
        const BmsOverview o = BmsParser::parseOverview(typicalBlock().data());
        QCOMPARE(o.bmsSn(), QStringLiteral("BMS20001"));
        QCOMPARE(o.packSn(), QStringLiteral("PACK1"));
        QCOMPARE(o.totalVoltage(), 53.12);
        // 0xFFFFFC18 read as signed is -1000, scaled by 0.001.
        QCOMPARE(o.totalCurrent(), -1.0);
        QCOMPARE(o.soc(), 87.5);
        QCOMPARE(o.soh(), 99.0);
        QCOMPARE(o.capacity(), 280.0);
        QCOMPARE(o.cycleCount(), 123);
        QCOMPARE(o.protLevel1(), QStringLiteral("Cell OV | Temp Diff."));
        QCOMPARE(o.protLevel2(), QStringLiteral("Cell OV | Short Circuit"));
        QCOMPARE(o.sysStatus().size(), 15);
        QVERIFY(o.statusFlag(u"CMOS_FLAG")->active());
        QVERIFY(!o.statusFlag(u"HEAT_FLAG")->active());
        QCOMPARE(o.mosTemp(), 30.0);
        QCOMPARE(o.maxCellTemp(), 26.5); // value 1 is the MOS, never a cell
        QCOMPARE(o.minCellTemp(), 24.0); // value 5 (-10.0) is not a cell temperature
        // Only the first 16 of the 32 cell slots count, so the 60000 in slot 20 does not become
        // the maximum.
        QCOMPARE(o.maxCellVoltage(), 3.325);
        QCOMPARE(o.minCellVoltage(), 3.3);
        // 0.025 is the result of 3.325 minus 3.3, so it is compared fuzzily rather than exactly.
        QVERIFY(qFuzzyCompare(o.maxVoltageDiff(), 0.025));
    }

    void fullDetail()
    {
        const BmsDetail d = BmsParser::parseDetail(typicalBlock().data());
        QCOMPARE(d.totalVoltage(), 53.12);
        QCOMPARE(d.totalCurrent(), -1.0);
        QCOMPARE(d.cycleCount(), 123);
        QCOMPARE(d.chargeCount(), 140);
        QCOMPARE(d.totalCharged(), 10000.0);
        // 0xFFFFFFFF read as unsigned and scaled by 0.1 gives 429496729.5; a signed read would
        // give -0.1.
        QCOMPARE(d.totalDischarged(), 429496729.5);
        QCOMPARE(d.protLevel3(), QStringLiteral("Charge MOS Fault | Sensor Disconnected"));
        QCOMPARE(d.sysStatusText(), QStringLiteral("Charge MOS | Discharge MOS | Charging"));
        QCOMPARE(d.tempCount(), 4);
        QCOMPARE(d.temperatures().size(), 8); // the count does not limit the list
        // Index 4 holds the -100 from typicalBlock, so sign extension also reaches the detail
        // list.
        QCOMPARE(d.temperatures()[4], -10.0);
        QCOMPARE(d.cellCount(), 16);
        QCOMPARE(d.cellVoltages().size(), 16);
        QCOMPARE(d.cellVoltages()[9], 3.325);
    }

    // Values are printed at their shortest (CSV, JSON): each must be the double nearest its decimal.
    void valuesPrintAsTheirDecimals()
    {
        // Worked values: 5344 gives 53.44 V, 16454 gives 16.454 A, 7553 gives 75.53 %, 974 gives
        // 97.4 Ah and 311 gives 31.1. Cells 0 and 1 are the maximum 3.3455 and the minimum 3.3373,
        // and the rest read 3.34.
        StatusBlock b = typicalBlock();
        b.u16(64, 5344).u32(66, 16454).u16(70, 7553).u16(74, 974).u16(102, 311);
        b.u16(120, 33455).u16(122, 33373);
        for (int i = 2; i < 16; ++i)
            b.u16(120 + 2 * i, 33400);
        // FloatingPointShortest prints the fewest digits that read back as the same double, so a
        // value one step away from its decimal would show a long tail.
        const auto shortest = [](double v) {
            return QString::number(v, 'g', QLocale::FloatingPointShortest);
        };
        const BmsOverview o = BmsParser::parseOverview(b.data());
        const BmsDetail d = BmsParser::parseDetail(b.data());
        // The history sample is built from the same block, so it must scale exactly like the
        // parser.
        const HistorySample h = historySampleFrom(0, b.data());
        const QStringList got{shortest(o.totalVoltage()),
                              shortest(o.totalCurrent()),
                              shortest(o.soc()),
                              shortest(o.capacity()),
                              shortest(o.mosTemp()),
                              shortest(o.maxCellVoltage()),
                              shortest(o.minCellVoltage()),
                              shortest(o.maxVoltageDiff()),
                              shortest(d.cellVoltages()[0]),
                              shortest(d.temperatures()[0]),
                              shortest(h.cellVoltages[0]),
                              shortest(h.packVoltage),
                              shortest(h.current)};
        // 0.0082 is 3.3455 minus 3.3373, and the spread must also be the double nearest its
        // decimal.
        const QStringList want{"53.44",  "16.454", "75.53", "97.4",   "31.1",  "3.3455", "3.3373",
                               "0.0082", "3.3455", "31.1",  "3.3455", "53.44", "16.454"};
        QCOMPARE(got, want);
    }

    void cellCounts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("read");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("sixteen") << 16 << 16;
        // A count of 50 is reported as given, but only the 32 slots the block holds are read.
        QTest::newRow("more than the block holds") << 50 << 32;
    }

    void cellCounts()
    {
        QFETCH(int, count);
        QFETCH(int, read);
        StatusBlock b = typicalBlock();
        b.u16(118, std::uint16_t(count));
        const BmsDetail d = BmsParser::parseDetail(b.data());
        QCOMPARE(d.cellCount(), count);
        QCOMPARE(d.cellVoltages().size(), read);
        const BmsOverview o = BmsParser::parseOverview(b.data());
        // With 32 cells read, slot 20's 60000 (6.0 V) becomes the maximum; with none read, both
        // extremes are 0.0.
        QCOMPARE(o.maxCellVoltage(), read == 0 ? 0.0 : (read > 20 ? 6.0 : 3.325));
        QCOMPARE(o.minCellVoltage(), read == 0 ? 0.0 : 3.3);
    }

    void shortData()
    {
        // With only 40 bytes every overview field falls back: the serials to --, numbers to 0.0,
        // the protection text to None, and the status list to empty.
        const QByteArray forty = typicalBlock().data().first(40);
        const BmsOverview o = BmsParser::parseOverview(forty);
        QCOMPARE(o.bmsSn(), QStringLiteral("--"));
        QCOMPARE(o.packSn(), QStringLiteral("--"));
        QCOMPARE(o.totalVoltage(), 0.0);
        QCOMPARE(o.protLevel1(), QStringLiteral("None"));
        QVERIFY(o.sysStatus().isEmpty());
        QCOMPARE(o.mosTemp(), 0.0);

        // At 100 bytes the status word at offset 98 is complete but the temperature count at
        // offset 100 is not. So the status text is decoded while the counts and lists stay empty.
        const BmsDetail d = BmsParser::parseDetail(typicalBlock().data().first(100));
        QCOMPARE(d.sysStatusText(), QStringLiteral("Charge MOS | Discharge MOS | Charging"));
        QCOMPARE(d.tempCount(), 0);
        QVERIFY(d.temperatures().isEmpty());
        QVERIFY(d.cellVoltages().isEmpty());
        QCOMPARE(d.cellCount(), 0);
    }

    // Every length must decode without reading past the data (the sanitizer build checks the reads).
    void everyLengthDecodes()
    {
        const QByteArray full = typicalBlock().data();
        // Every cut from 0 to the full size is parsed, so each field's bounds check is met on both
        // sides of its edge.
        for (qsizetype length = 0; length <= full.size(); ++length) {
            const QByteArray data = full.first(length);
            const BmsOverview o = BmsParser::parseOverview(data);
            const BmsDetail d = BmsParser::parseDetail(data);
            QVERIFY(d.cellVoltages().size() <= 32);
            // The status list is all or nothing: empty when the word is cut off, otherwise 15
            // entries.
            QVERIFY(o.sysStatus().isEmpty() || o.sysStatus().size() == 15);
        }
    }

    void textsFollowTheLanguageAtDecodeTime()
    {
        // Texts are fixed when parsing runs, so an overview decoded in Chinese keeps its Chinese
        // texts after the language changes back.
        S::setLocale(QStringLiteral("zh"));
        const BmsOverview chinese = BmsParser::parseOverview(typicalBlock().data());
        S::setLocale(QStringLiteral("en"));
        QCOMPARE(chinese.protLevel1(), QStringLiteral("单体过充 | 温差保护"));
        QCOMPARE(chinese.sysStatus()[0].label(), QStringLiteral("充电MOS"));
        QCOMPARE(BmsParser::parseOverview(typicalBlock().data()).protLevel1(),
                 QStringLiteral("Cell OV | Temp Diff."));
    }
};

QTEST_GUILESS_MAIN(TestBmsParser)
#include "tst_bms_parser.moc"
