#include "page_rig.h"
#include "pages/home/home_shell_model.h"
#include "pages/overview/overview_model.h"

#include <QSignalSpy>
#include <QTest>

class TstOverviewModel : public QObject
{
    Q_OBJECT

    // A status block with hand-picked values at the decoder's offsets.
    static StatusBlock sample()
    {
        StatusBlock block;
        block
            .u16(64, 5320)                 // 53.20 V
            .u32(66, std::uint32_t(-5200)) // -5.200 A
            .u16(70, 8534)                 // SOC 85.34
            .u16(72, 10000)                // SOH 100.0
            .u16(74, 1005)                 // 100.5 Ah
            .u16(76, 12)                   // cycles
            .u16(100, 4)
            .u16(102, 235)                // MOS 23.5 °C
            .u16(104, std::uint16_t(-52)) // -5.2 °C
            .u16(106, 301)
            .u16(118, 2)
            .u16(120, 34567) // 3.4567 V
            .u16(122, 33000);
        return block;
    }

private slots:
    void init() { S::setLocale(QStringLiteral("zh")); }

    void formatsTheRecordAsTheDashboardShowsIt()
    {
        PageRig rig;
        OverviewModel model(rig.state(), rig.language);
        QVERIFY(!model.hasRecord());
        rig.feed(sample());
        QVERIFY(model.hasRecord());
        QCOMPARE(model.totalVoltage(), QStringLiteral("53.20"));
        QCOMPARE(model.totalCurrent(), QStringLiteral("-5.200"));
        QCOMPARE(model.maxCellVoltage(), QStringLiteral("3457 mV"));
        QCOMPARE(model.minCellVoltage(), QStringLiteral("3300 mV"));
        QCOMPARE(model.maxVoltageDiff(), QStringLiteral("157 mV"));
        QCOMPARE(model.mosTemp(), QStringLiteral("23.5 °C"));
        QCOMPARE(model.minCellTemp(), QStringLiteral("-5.2 °C"));
        QCOMPARE(model.maxCellTemp(), QStringLiteral("30.1 °C"));
        QCOMPARE(model.soh(), QStringLiteral("100.0%"));
        QCOMPARE(model.capacity(), QStringLiteral("100.5 Ah"));
        // English cycle unit is empty: the text ends in a blank.
        QCOMPARE(model.cycles(), QStringLiteral("12 "));
    }

    void noCellVoltagesShowZeroMillivolts()
    {
        PageRig rig;
        OverviewModel model(rig.state(), rig.language);
        rig.feed(StatusBlock().u16(118, 0));
        QCOMPARE(model.maxCellVoltage(), QStringLiteral("0 mV"));
        QCOMPARE(model.maxVoltageDiff(), QStringLiteral("0 mV"));
    }

    void chineseCycleUnit()
    {
        PageRig rig({}, {QStringLiteral("de-DE")}); // no supported system language: Chinese
        OverviewModel model(rig.state(), rig.language);
        rig.feed(sample());
        QCOMPARE(model.cycles(), QStringLiteral("12 次"));
    }

    void protectionHealthComparesWithTheCurrentRecord()
    {
        PageRig rig({}, {QStringLiteral("de-DE")}); // Chinese screens, and so Chinese records
        OverviewModel model(rig.state(), rig.language);
        rig.feed(StatusBlock().u16(92, 0x0003)); // two level-1 bits, decoded in Chinese
        QVERIFY(model.protLevel1().contains(QStringLiteral(" | ")));
        QVERIFY(!model.protLevel1Healthy());
        QCOMPARE(model.protLevel2(), S::zh().none);
        QVERIFY(model.protLevel2Healthy());

        // After a switch to English the old record's "无" no longer matches "None".
        rig.state().localeProvider().set(QStringLiteral("en"));
        QVERIFY(!model.protLevel2Healthy());
        rig.feed(StatusBlock());
        QCOMPARE(model.protLevel2(), QStringLiteral("None"));
        QVERIFY(model.protLevel2Healthy());
    }

    void statusGridColumnsAndPadding_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cells");
        QTest::newRow("narrow clamps to 2") << 100.0 << 2 << 16;
        QTest::newRow("300: 2 columns, 8 rows") << 300.0 << 2 << 16;
        QTest::newRow("420: 3") << 420.0 << 3 << 15;
        QTest::newRow("560: 4") << 560.0 << 4 << 16;
        QTest::newRow("1000 clamps to 5") << 1000.0 << 5 << 15;
    }
    void statusGridColumnsAndPadding()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QFETCH(int, cells);
        PageRig rig;
        OverviewModel model(rig.state(), rig.language);
        rig.feed(StatusBlock());
        StatusGridModel &grid = *model.statusGrid();
        grid.setWidth(width);
        QCOMPARE(grid.columns(), columns);
        QCOMPARE(grid.rowCount(), cells);
        for (int i = 0; i < cells; ++i)
            QCOMPARE(grid.data(grid.index(i), StatusGridModel::FillerRole).toBool(), i >= 15);
        QVERIFY(!grid.data(grid.index(0), StatusGridModel::LabelRole).toString().isEmpty());
    }

    void noFlagsLeaveTheGridEmpty()
    {
        // A record without the status register (short frame) has no flags: no cells, no fillers.
        StatusGridModel grid;
        grid.setWidth(300);
        grid.setFlags({});
        QCOMPARE(grid.rowCount(), 0);
    }

    // Values stop being live when the answers stop or the link goes; the model then says they are old
    // and when they were read. Answers coming again make them live at once.
    void oldValuesAreToldAsOld()
    {
        using namespace std::chrono_literals;
        PageRig rig;
        rig.state().start(AppRig::kPolling);
        OverviewModel model(rig.state(), rig.language);
        QVERIFY(rig.app.connect());
        rig.run(2s);
        QVERIFY(model.hasRecord());
        QVERIFY(!model.valuesOld());
        QVERIFY(model.lastReading().isEmpty());

        rig.app.central.setAnswersSwallowed(true);
        rig.run(2s); // two reads missed: not yet
        QVERIFY(!model.valuesOld());
        rig.run(2s);
        QVERIFY(model.valuesOld());
        QCOMPARE(model.lastReading(), S::en().lastReading.arg(HomeShellModel::formatUpdateTime(
                                          rig.state().lastUpdateTimeProvider().value())));
        rig.app.central.setAnswersSwallowed(false);
        rig.run(1500ms);
        QVERIFY(!model.valuesOld());

        QSignalSpy age(&model, &OverviewModel::ageChanged);
        rig.app.await(rig.state().bleNotifierProvider().disconnect());
        QVERIFY(model.valuesOld());
        QVERIFY(!age.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstOverviewModel)
#include "tst_overview_model.moc"
