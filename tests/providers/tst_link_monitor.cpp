#include "app_rig.h"
#include "core/modbus/modbus_answer.h"
#include "providers/link_monitor.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<SimulationBridge>)

using namespace std::chrono_literals;

class TstLinkMonitor : public QObject
{
    Q_OBJECT

    static constexpr BackgroundWork kEverything{};

private slots:
    // Once a second a status read and its answer: the counts agree, the bridge is the one chosen, and
    // the signal is read as the link comes up.
    void pollingOnAHealthyLink()
    {
        AppRig rig;
        rig.state.start(kEverything);
        QVERIFY(rig.connect());
        rig.clock.advance(100ms);
        LinkFigures figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.state, LinkState::Connected);
        QCOMPARE(figures.uuidGroup, std::optional<int>(1));
        QCOMPARE(figures.payloadSize, std::optional<int>(244));
        // Read as the link came up, about 1 s in: the 3-second loop alone would have nothing yet.
        QVERIFY(rig.clock.elapsedMs() < 3000);
        QVERIFY(figures.rssi && *figures.rssi < 0);
        QVERIFY2(*figures.rssiAgeMs < 200, qPrintable(QString::number(*figures.rssiAgeMs)));

        rig.clock.advance(9950ms); // 10 s of polling: 11 reads, each answered within 50 ms
        figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.requests, rig.statusReads());
        QCOMPARE(figures.requests, 11);
        QCOMPARE(figures.answers, 11);
        QCOMPARE(figures.rejected, 0);
        QVERIFY(*figures.lastAnswerAgeMs < 1000);
        QVERIFY(*figures.rssiAgeMs < 3000);
    }

    // Answers the program cannot take are rejected, an answer in pieces is joined and taken; answers that
    // never come leave requests unanswered.
    void rejectedAndMissingAnswers()
    {
        AppRig rig;
        rig.state.start(kEverything);
        QVERIFY(rig.connect());
        rig.clock.advance(500ms);
        rig.central.sendGarbageNotification();
        rig.central.splitNextAnswers(1);
        rig.clock.advance(1s);
        rig.central.swallowNextAnswers(2);
        rig.clock.advance(3s);
        const LinkFigures figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.requests, 5);
        QCOMPARE(figures.answers, 3);
        QCOMPARE(figures.rejected, 1); // the garbage
        QCOMPARE(figures.joined, 1);   // the split answer
        QCOMPARE(figures.piecesDropped, 0);
    }

    // Over a bridge that grants no MTU above 23, every answer comes in pieces, with each behaviour of
    // such bridges on top: the answers are joined and taken, no wrong frame reaches the readers, and
    // with a lost piece the torn answers are dropped and counted while polling goes on.
    void answersInPiecesAtMtu23_data()
    {
        QTest::addColumn<QList<SimulationBridge>>("bridges");
        QTest::addColumn<bool>("losesPieces");
        QTest::newRow("plain") << QList<SimulationBridge>{} << false;
        QTest::newRow("pieces-delayed") << QList{SimulationBridge::PiecesDelayed} << false;
        QTest::newRow("coalesced") << QList{SimulationBridge::Coalesced} << false;
        QTest::newRow("noise") << QList{SimulationBridge::Noise} << false;
        QTest::newRow("lost-piece") << QList{SimulationBridge::LostPiece} << true;
        QTest::newRow("all of them") << QList{SimulationBridge::PiecesDelayed, SimulationBridge::Coalesced,
                                              SimulationBridge::Noise, SimulationBridge::LostPiece}
                                     << true;
    }

    void answersInPiecesAtMtu23()
    {
        QFETCH(QList<SimulationBridge>, bridges);
        QFETCH(bool, losesPieces);
        SimulationOptions options;
        options.mtu = 23;
        options.bridges = bridges;
        AppRig rig({}, options);
        int wrongFrames = 0;
        QObject::connect(&rig.state.bleManagerProvider(), &BleManager::dataStream,
                         [&wrongFrames](const QByteArray &frame) {
                             if (!bmsAnswerCrcHolds(frame) || bmsAnswerLength(frame) != frame.size())
                                 ++wrongFrames;
                         });
        rig.state.start(kEverything);
        QVERIFY(rig.connect());
        rig.clock.advance(2min);

        const LinkFigures figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.payloadSize, std::optional<int>(20));
        QCOMPARE(wrongFrames, 0);
        QCOMPARE(figures.rejected, 0);
        QVERIFY(figures.requests >= 100);
        QCOMPARE(figures.joined, figures.answers);
        QVERIFY2(*figures.lastAnswerAgeMs < 2000, qPrintable(QString::number(*figures.lastAnswerAgeMs)));
        if (losesPieces) {
            // At most one status answer in 20 loses a piece (fewer where a coalescing bridge sent it along
            // with the next): each such answer is missing, its pieces dropped.
            const int torn = figures.requests - figures.answers;
            QVERIFY2(torn >= 1 && torn <= figures.requests / 15,
                     qPrintable(QStringLiteral("%1 of %2").arg(torn).arg(figures.requests)));
            QVERIFY2(figures.piecesDropped >= torn * 5,
                     qPrintable(QStringLiteral("%1 pieces, %2 torn, %3 answers")
                                    .arg(figures.piecesDropped)
                                    .arg(torn)
                                    .arg(figures.answers)));
        } else {
            QVERIFY(figures.requests - figures.answers <= 1); // the latest may be on its way
            QCOMPARE(figures.piecesDropped, 0);
        }
    }

    // A drop the user did not ask for is an outage until the reconnection brings the link back; the
    // user's own disconnect is none. A new link starts from the default payload size when its MTU
    // request fails, whatever the link before had.
    void dropsReconnectsAndOutages()
    {
        AppRig rig(AppRig::bound());
        rig.state.bleAdapterOnProvider();
        rig.state.start(kEverything);
        QVERIFY(rig.connect());
        rig.clock.advance(1s);
        QCOMPARE(rig.state.linkMonitor().figures().payloadSize, std::optional<int>(244));

        rig.central.setMtuRefused(true);
        rig.central.dropLink();
        rig.clock.advance(1s);
        LinkFigures figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.state, LinkState::Lost);
        QCOMPARE(figures.uuidGroup, std::nullopt);
        QVERIFY(figures.longestOutageMs >= 900 && figures.longestOutageMs <= 1000);
        rig.clock.advance(1500ms); // the first attempt, 2 s after the drop
        QCOMPARE(rig.state.linkMonitor().figures().state, LinkState::Connecting);
        advanceUntil(
            rig.clock, [&] { return rig.state.isConnectedProvider().value(); }, 50ms, 10s);
        figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.state, LinkState::Connected);
        QCOMPARE(figures.reconnects, 1);
        QVERIFY2(figures.longestOutageMs > 2000 && figures.longestOutageMs < 4000,
                 qPrintable(QString::number(figures.longestOutageMs)));
        QCOMPARE(figures.payloadSize, std::optional<int>(20));
        const qint64 outage = figures.longestOutageMs;

        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());
        rig.clock.advance(30s);
        figures = rig.state.linkMonitor().figures();
        QCOMPARE(figures.state, LinkState::Disconnected);
        QCOMPARE(figures.reconnects, 1);
        QCOMPARE(figures.longestOutageMs, outage);
        QVERIFY(figures.rssi.has_value()); // the latest known reading, growing old
        QVERIFY(*figures.rssiAgeMs >= 30000);
    }

    // A board whose notifications were refused waits for its first answer, and is then dropped as not
    // answering; the adapter switched off shows as such.
    void waitingNotAnsweringAndAdapterOff()
    {
        AppRig rig;
        rig.central.refuseNotifications(2);
        rig.central.setAnswersSwallowed(true);
        rig.state.start(kEverything);
        QVERIFY(rig.connect());
        rig.clock.advance(100ms);
        QCOMPARE(rig.state.linkMonitor().figures().state, LinkState::WaitingForAnswer);
        rig.clock.advance(11s);
        QCOMPARE(rig.state.linkMonitor().figures().state, LinkState::NotAnswering);
        QCOMPARE(rig.state.linkMonitor().figures().lastAnswerAgeMs, std::nullopt);

        rig.central.setAdapterPowered(false);
        rig.clock.advance(100ms);
        QCOMPARE(rig.state.linkMonitor().figures().state, LinkState::AdapterOff);
    }

    // Nothing is counted before start().
    void countsOnlyOnceStarted()
    {
        AppRig rig;
        rig.state.start(
            {.autoConnect = false, .polling = true, .signalStrength = false, .linkFigures = false});
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        QVERIFY(!rig.state.linkMonitor().isStarted());
        QCOMPARE(rig.state.linkMonitor().figures(), LinkFigures{});
    }
};

QTEST_GUILESS_MAIN(TstLinkMonitor)
#include "tst_link_monitor.moc"
