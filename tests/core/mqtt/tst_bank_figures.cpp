#include "core/l10n/strings.h"
#include "core/mqtt/bank_figures.h"
#include "core/parser/bms_parser.h"
#include "support/status_block.h"

#include <QTest>

namespace {

using PackList = QList<std::pair<QString, std::optional<PackReading>>>;

PackReading reading(const QString &id, qint64 takenMs, double soc, double capacityAh, double voltage,
                    double current, QList<double> cells)
{
    return {id, takenMs, soc, capacityAh, voltage, current, std::move(cells)};
}

// Now is 100 s on the bridge's clock; readings go stale after 30 s.
constexpr qint64 kNow = 100000;

// aa and bb fresh, cc asleep for 40 s, dd never answered; given in the order aa, cc, bb, dd.
PackList threePacksOneStale()
{
    return {
        {"aa", reading("aa", 95000, 80, 100, 52.0, 10, {3.30, 3.32, 3.28})},
        // The lowest cell of all, and a low state of charge on the largest pack: both must stay out.
        {"cc", reading("cc", 60000, 20, 280, 50.0, 0, {3.00})},
        {"bb", reading("bb", 100000, 50, 200, 51.0, -5, {3.25, 3.35})},
        {"dd", std::nullopt},
    };
}

} // namespace

class TestBankFigures : public QObject
{
    Q_OBJECT

private slots:
    void weightsByCapacityAndLeavesStalePacksOut()
    {
        const BankFigures bank = computeBank(threePacksOneStale(), kNow);

        QCOMPARE(bank.packsCounted, (QStringList{"aa", "bb"}));
        QCOMPARE(bank.packsLeftOut, (QStringList{"cc", "dd"}));
        // (80 % * 100 Ah + 50 % * 200 Ah) / (100 Ah + 200 Ah) = 18000 / 300 = 60 %.
        // The plain mean would be 65 %; counting the sleeping cc, 23600 / 580 = 40.7 %.
        QVERIFY(bank.soc);
        QCOMPARE(*bank.soc, 60.0);
        // 10 A + (-5 A) = 5 A.
        QCOMPARE(bank.current, 5.0);
        // 52 V * 10 A + 51 V * (-5 A) = 520 W - 255 W = 265 W; not the mean voltage times the sum (257.5 W).
        QCOMPARE(bank.power, 265.0);
        // (52 V + 51 V) / 2 = 51.5 V.
        QVERIFY(bank.voltage);
        QCOMPARE(*bank.voltage, 51.5);
        // cc's 3.00 V is older than the limit; the lowest fresh cell is bb's first, the highest bb's second.
        QVERIFY(bank.lowestCell && bank.highestCell);
        QCOMPARE(bank.lowestCell->packId, "bb");
        QCOMPARE(bank.lowestCell->cell, 1);
        QCOMPARE(bank.lowestCell->voltage, 3.25);
        QCOMPARE(bank.highestCell->packId, "bb");
        QCOMPARE(bank.highestCell->cell, 2);
        QCOMPARE(bank.highestCell->voltage, 3.35);
    }

    void nothingToCount_data()
    {
        QTest::addColumn<PackList>("packs");
        QTest::addColumn<QStringList>("leftOut");

        QTest::newRow("no packs") << PackList{} << QStringList{};
        QTest::newRow("all stale or silent")
            << PackList{{"aa", reading("aa", 0, 80, 100, 52, 3, {3.3})}, {"bb", std::nullopt}}
            << QStringList{"aa", "bb"};
    }
    void nothingToCount()
    {
        QFETCH(PackList, packs);
        QFETCH(QStringList, leftOut);

        const BankFigures bank = computeBank(packs, kNow);
        QVERIFY(bank.packsCounted.isEmpty());
        QCOMPARE(bank.packsLeftOut, leftOut);
        QVERIFY(!bank.soc);
        QVERIFY(!bank.voltage);
        QVERIFY(!bank.lowestCell);
        QVERIFY(!bank.highestCell);
        QCOMPARE(bank.current, 0.0);
        QCOMPARE(bank.power, 0.0);
    }

    void staleness_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<qint64>("staleAfterMs");
        QTest::addColumn<bool>("counted");

        QTest::newRow("just taken") << qint64(0) << qint64(30000) << true;
        QTest::newRow("exactly at the limit") << qint64(30000) << qint64(30000) << true;
        QTest::newRow("one ms past") << qint64(30001) << qint64(30000) << false;
        QTest::newRow("shorter limit") << qint64(5001) << qint64(5000) << false;
    }
    void staleness()
    {
        QFETCH(qint64, ageMs);
        QFETCH(qint64, staleAfterMs);
        QFETCH(bool, counted);

        const PackList packs{{"aa", reading("aa", kNow - ageMs, 80, 100, 52, 1, {3.3})}};
        QCOMPARE(computeBank(packs, kNow, staleAfterMs).packsCounted.size(), counted ? 1 : 0);
    }

    // A pack whose capacity reads 0 still counts for current, power, voltage and cells; the state of
    // charge has nothing to weigh by.
    void noCapacityNoStateOfCharge()
    {
        const BankFigures bank = computeBank({{"aa", reading("aa", kNow, 80, 0, 52, 2, {3.3})}}, kNow);
        QCOMPARE(bank.packsCounted, QStringList{"aa"});
        QVERIFY(!bank.soc);
        QCOMPARE(bank.voltage.value_or(0), 52.0);
        QCOMPARE(bank.power, 104.0);
    }

    void equalCellsKeepTheFirst()
    {
        const BankFigures bank = computeBank({{"aa", reading("aa", kNow, 50, 100, 52, 0, {3.3, 3.3})},
                                              {"bb", reading("bb", kNow, 50, 100, 52, 0, {3.3})}},
                                             kNow);
        QCOMPARE(bank.lowestCell->packId, "aa");
        QCOMPARE(bank.lowestCell->cell, 1);
        QCOMPARE(bank.highestCell->packId, "aa");
        QCOMPARE(bank.highestCell->cell, 1);
    }

    void readingFromRecords()
    {
        S::setLocale(QStringLiteral("en"));
        StatusBlock b;
        b.u16(64, 5312)          // 53.12 V
            .u32(66, 0xFFFFFC18) // -1.000 A
            .u16(70, 8750)       // 87.50 %
            .u16(74, 2800)       // 280.0 Ah
            .u16(118, 2)
            .u16(120, 33000)
            .u16(122, 33250);
        const PackReading r = PackReading::fromRecords("aa", 1234, BmsParser::parseDetail(b.data()));
        QCOMPARE(r.packId, "aa");
        QCOMPARE(r.takenMs, 1234);
        QCOMPARE(r.voltage, 53.12);
        QCOMPARE(r.current, -1.0);
        QCOMPARE(r.soc, 87.5);
        QCOMPARE(r.capacityAh, 280.0);
        QCOMPARE(r.cellVoltages, (QList<double>{3.3, 3.325}));
    }

    void stateJson_data()
    {
        QTest::addColumn<BankFigures>("figures");
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("three packs, one stale")
            << computeBank(threePacksOneStale(), kNow)
            << QByteArray(
                   R"({"time":"2024-05-01T12:00:00.000Z","soc":60,"current":5,"power":265,"voltage":51.5,)"
                   R"("lowestCell":{"pack":"bb","cell":1,"voltage":3.25},)"
                   R"("highestCell":{"pack":"bb","cell":2,"voltage":3.35},)"
                   R"("packsCounted":2,"packs":["aa","bb"],"packsLeftOut":["cc","dd"]})");

        // 200 / 3 = 66.67 % -> 66.7; -0.004 A -> 0, not -0; 123.456 W -> 123.5; 51.23456 V -> 51.235.
        BankFigures rounded;
        rounded.soc = 200.0 / 3;
        rounded.current = -0.004;
        rounded.power = 123.456;
        rounded.voltage = 51.23456;
        rounded.packsCounted = {"aa"};
        QTest::newRow("rounded")
            << rounded
            << QByteArray(
                   R"({"time":"2024-05-01T12:00:00.000Z","soc":66.7,"current":0,"power":123.5,"voltage":51.235,)"
                   R"("lowestCell":null,"highestCell":null,"packsCounted":1,"packs":["aa"],"packsLeftOut":[]})");

        QTest::newRow("nothing counted")
            << computeBank({{"dd", std::nullopt}}, kNow)
            << QByteArray(
                   R"({"time":"2024-05-01T12:00:00.000Z","soc":null,"current":0,"power":0,"voltage":null,)"
                   R"("lowestCell":null,"highestCell":null,"packsCounted":0,"packs":[],"packsLeftOut":["dd"]})");
    }
    void stateJson()
    {
        QFETCH(BankFigures, figures);
        QFETCH(QByteArray, json);
        // Two hours east of UTC: written in UTC, as status --json writes a UTC time.
        const QDateTime time(QDate(2024, 5, 1), QTime(14, 0), Qt::OffsetFromUTC, 2 * 3600);
        QCOMPARE(bankStateJson(figures, time), json);
    }
};

QTEST_GUILESS_MAIN(TestBankFigures)
#include "tst_bank_figures.moc"
