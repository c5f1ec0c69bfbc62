/*
 * Tests the BMS provider against a simulated board, with time driven by a virtual clock in an
 * AppRig. Each test starts the app state's background work, links, advances the clock and counts
 * the status reads the simulated board received. The cases cover the once-a-second rhythm while
 * linked, page switches, pauses while parameter reads, writes or remote commands are under way,
 * records kept after a disconnect, and which answer lengths are decoded or only time-stamped.
 */
#include "app_rig.h"
#include "providers/parameter_reader.h"
#include "providers/parameter_writer.h"
#include "sim/default_parameters.h"
#include "support/status_block.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

QByteArray readAnswer(qsizetype dataBytes)
{
    // Builds a status-block answer of the given data length with 5312 written as a 16-bit value at
    // offset 64, which the decoding test expects back as a total voltage of 53.12.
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
        // Without a link, five seconds of polling time produce no status reads.
        rig.clock.advance(5s);
        QCOMPARE(rig.statusReads(), 0); // no link, no reads
        QVERIFY(rig.connect());
        rig.clock.advance(100ms);
        QCOMPARE(rig.statusReads(), 1); // one at once when the link comes up
        rig.clock.advance(3s);
        // One read came at link-up, then one per second: 1 + 3 = 4.
        QCOMPARE(rig.statusReads(), 4);
        const auto &live = rig.state.bmsProvider().state();
        QVERIFY(live.overview && live.detail);
        QCOMPARE(live.detail->cellCount(), 16);
        QVERIFY(rig.state.lastUpdateTimeProvider().value().has_value());
    }

    // Every page keeps the reads going in their rhythm: the history, the alarms and MQTT live on them.
    void everyPageKeepsPolling()
    {
        AppRig rig;
        rig.state.start(AppRig::kPolling);
        QVERIFY(rig.connect());
        rig.clock.advance(1500ms);
        // 1500 ms after the link comes up there are reads at 0 and 1 s, giving 2.
        QCOMPARE(rig.statusReads(), 2);
        for (const Page page : kPageOrder) {
            rig.state.currentPageProvider().set(page); // no extra read, rhythm kept
            rig.clock.advance(1s);
        }
        QCOMPARE(rig.statusReads(), 6);
        rig.state.currentPageProvider().set(Page::Settings);
        rig.clock.advance(10s);
        // Ten more seconds on one page add one read per second: 6 + 10 = 16.
        QCOMPARE(rig.statusReads(), 16);
    }

    // A parameter read or write or a remote command pauses the reads while it is on its way (the slow
    // answer makes it span a tick), and the reads go on at once when it ends, not a tick later.
    void linkWorkPausesPolling_data()
    {
        QTest::addColumn<int>("work");
        QTest::addColumn<int>("reason");
        QTest::newRow("parameter read") << 0 << int(PollingPause::ParameterRead);
        QTest::newRow("parameter write") << 1 << int(PollingPause::ParameterWrite);
        QTest::newRow("remote command") << 2 << int(PollingPause::RemoteCommand);
    }

    void linkWorkPausesPolling()
    {
        QFETCH(int, work);
        QFETCH(int, reason);
        AppRig rig;
        rig.state.start(AppRig::kPolling);
        rig.state.currentPageProvider().set(Page::Settings);
        QVERIFY(rig.connect());
        // The 1200 ms answer delay makes the link work outlast a one-second poll tick, so a missed
        // read would show in the count.
        rig.central.setAnswerDelay(1200ms);
        rig.clock.advance(1500ms);
        const int before = rig.statusReads();
        QCOMPARE(before, 2);

        QFuture<void> running;
        std::optional<WriteInFlight> command;
        if (work == 0) {
            running = rig.state.parameterReader().read();
        } else if (work == 1) {
            QFuture<ParameterWriteResult> write =
                rig.state.parameterWriter().write(defaultParameterRegisters());
            running = write.then([](const ParameterWriteResult &) {});
        } else {
            // As every sender of a command holds it (window, MQTT).
            command.emplace(rig.state, PollingPause::RemoteCommand);
            running = rig.state.bleNotifierProvider().send(buildMosCmd(CommandRegister::chargeMos, 0));
        }
        // While the work runs, exactly one pause is listed, with the reason matching the row.
        QCOMPARE(rig.state.pollingPausesProvider().value(), QList<PollingPause>{PollingPause(reason)});
        // Steps 10 ms at a time, capped at 1000 steps (10 s), until the work's future finishes.
        for (int step = 0; step < 1000 && !running.isFinished(); ++step)
            rig.clock.advance(10ms);
        QVERIFY(running.isFinished());
        if (work == 2)
            rig.clock.advance(2s); // the command's own wait, as the window's is
        QCOMPARE(rig.statusReads(), before);
        // For the parameter rows the optional is empty, so this does nothing and the pause must
        // already be gone.
        command.reset();
        QVERIFY(rig.state.pollingPausesProvider().value().isEmpty());
        rig.clock.advance(100ms);
        // The first read comes within 100 ms of the pause ending, not on the next tick.
        QCOMPARE(rig.statusReads(), before + 1);
        rig.clock.advance(1s);
        QCOMPARE(rig.statusReads(), before + 2);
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
        // The last-update time stays as it was, because no answers arrive after the disconnect.
        QCOMPARE(rig.state.lastUpdateTimeProvider().value(), stamped);
    }

    void answersByLength_data()
    {
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("status block") << 184 << true << true;
        // A 154-byte answer sets the update time but is not decoded as status; one byte more or
        // less than 184 is neither decoded nor stamped.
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
        // The voltage is only compared in the decoded row.
        if (bms.state().overview)
            QCOMPARE(bms.state().overview->totalVoltage(), 53.12);
    }
};

QTEST_GUILESS_MAIN(TestBmsProvider)
#include "tst_bms_provider.moc"
