#include "app_rig.h"
#include "support/status_block.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

QByteArray readAnswer(qsizetype dataBytes)
{
    return StatusBlock(dataBytes).u16(64, 5312).answer();
}

} // namespace

class TestBmsProvider : public QObject
{
    Q_OBJECT

private slots:
    void pollsOncePerSecondWhileLinked()
    {
        AppRig rig;
        rig.state.bmsProvider();
        rig.state.start(AppRig::kPolling);
        rig.clock.advance(5s);
        QCOMPARE(rig.statusReads(), 0); // no link, no reads
        QVERIFY(rig.connect());
        rig.clock.advance(100ms);
        QCOMPARE(rig.statusReads(), 1); // one at once when the link comes up
        rig.clock.advance(3s);
        QCOMPARE(rig.statusReads(), 4);
        const auto &live = rig.state.bmsProvider().state();
        QVERIFY(live.overview && live.detail);
        QCOMPARE(live.detail->cellCount(), 16);
        QVERIFY(rig.state.lastUpdateTimeProvider().value().has_value());
    }

    void pageChangesStopAndResume()
    {
        AppRig rig;
        rig.state.start(AppRig::kPolling);
        QVERIFY(rig.connect());
        rig.clock.advance(1500ms);
        QCOMPARE(rig.statusReads(), 2);

        rig.state.currentPageProvider().set(Page::Detail); // no extra read, rhythm kept
        rig.clock.advance(400ms);
        QCOMPARE(rig.statusReads(), 2);
        rig.clock.advance(200ms);
        QCOMPARE(rig.statusReads(), 3);

        rig.state.currentPageProvider().set(Page::Settings);
        rig.clock.advance(10s);
        QCOMPARE(rig.statusReads(), 3);

        rig.state.currentPageProvider().set(Page::Overview); // one read at once on leaving settings
        rig.clock.advance(100ms);
        QCOMPARE(rig.statusReads(), 4);
        rig.clock.advance(1s);
        QCOMPARE(rig.statusReads(), 5);
    }

    void linkBackOnSettingsPageStaysQuiet()
    {
        AppRig rig(AppRig::bound());
        rig.state.bleAdapterOnProvider();
        rig.state.start(AppRig::kPolling);
        QVERIFY(rig.connect());
        rig.state.currentPageProvider().set(Page::Settings);
        rig.clock.advance(1s);
        const int before = rig.statusReads();
        rig.central.dropLink();
        rig.clock.advance(10s); // reconnects after 2 s
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(rig.statusReads(), before);
        rig.state.currentPageProvider().set(Page::Detail);
        rig.clock.advance(100ms);
        QCOMPARE(rig.statusReads(), before + 1);
    }

    void recordsSurviveADisconnect()
    {
        AppRig rig;
        rig.state.start(AppRig::kPolling);
        rig.state.bmsProvider();
        QVERIFY(rig.connect());
        rig.clock.advance(2s);
        const auto stamped = rig.state.lastUpdateTimeProvider().value();
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.clock.advance(5s);
        QVERIFY(rig.state.bmsProvider().state().overview.has_value());
        QCOMPARE(rig.state.lastUpdateTimeProvider().value(), stamped);
    }

    void answersByLength_data()
    {
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("status block") << 184 << true << true;
        QTest::newRow("parameter block stamps only") << 154 << false << true;
        QTest::newRow("one byte short") << 183 << false << false;
        QTest::newRow("one byte long") << 185 << false << false;
    }

    void answersByLength()
    {
        QFETCH(int, dataBytes);
        AppRig rig;
        BmsNotifier &bms = rig.state.bmsProvider();
        bms.updateFromRaw(readAnswer(dataBytes));
        QTEST(bms.state().overview.has_value(), "decoded");
        QTEST(bms.state().detail.has_value(), "decoded");
        QTEST(rig.state.lastUpdateTimeProvider().value().has_value(), "stamped");
        if (bms.state().overview)
            QCOMPARE(bms.state().overview->totalVoltage(), 53.12);
    }
};

QTEST_GUILESS_MAIN(TestBmsProvider)
#include "tst_bms_provider.moc"
