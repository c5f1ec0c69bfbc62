// What the fault-injection soak found, kept as short deterministic cases.
#include "providers/app_rig.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The state as the window starts it, bound to the board, which it connects by itself.
bool autoConnected(AppRig &rig)
{
    rig.state.bleAdapterOnProvider();
    rig.state.start();
    rig.clock.advance(5s);
    return rig.state.isConnectedProvider().value();
}

} // namespace

class TestSoakFindings : public QObject
{
    Q_OBJECT

private slots:
    // The board dropped the link during the one-second wait before the notification retry. The retry
    // failed for want of a link, the connect went on "without notifications" and reported success:
    // the flag stayed true on a dead link, the new link's first connection event (false) changed
    // nothing, and no reconnection ever started (soak seed 1, at 41 virtual minutes).
    void dropDuringTheNotificationRetryIsNoLink()
    {
        AppRig rig(AppRig::bound());
        QVERIFY(autoConnected(rig));

        rig.central.refuseNotifications(1);
        rig.central.dropLink();
        const QString refused = QStringLiteral("[BLE] enabling notifications failed");
        for (int waited = 0; rig.log.count(refused) == 0 && waited < 10000; waited += 10)
            rig.clock.advance(10ms);
        QCOMPARE(rig.log.count(refused), 1);
        QVERIFY(rig.central.isConnected(AppRig::kBoardId));
        QVERIFY(rig.state.bleNotifierProvider().isLoading());

        rig.central.dropLink(); // inside the retry wait
        rig.clock.advance(1500ms);
        QVERIFY(!rig.state.bleNotifierProvider().isLoading());
        QVERIFY(!rig.state.isConnectedProvider().value());
        QVERIFY(!rig.central.isConnected(AppRig::kBoardId));
        QCOMPARE(rig.log.count(QStringLiteral("[BLE] connect error: the link was lost")), 1);

        // The reconnection goes on with its next attempt and gets a working link.
        rig.clock.advance(10s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QVERIFY(rig.central.isConnected(AppRig::kBoardId));
        const int before = rig.statusReads();
        rig.clock.advance(3s);
        QVERIFY(rig.statusReads() > before);
    }

    // The lost link's connection-state subscription stayed in place until the next connect finished,
    // so it forwarded the reconnecting link's events: up, then down when that link dropped during its
    // set-up. The "established link lost" that this looked like started a second reconnection beside
    // the first (soak: 40 to 72 per virtual day, connects queued behind each other).
    void aDropWhileReconnectingStartsNoSecondReconnection()
    {
        AppRig rig(AppRig::bound());
        QVERIFY(autoConnected(rig));

        rig.central.dropLink();
        rig.central.refuseNotifications(1);
        const QString refused = QStringLiteral("[BLE] enabling notifications failed");
        for (int waited = 0; rig.log.count(refused) == 0 && waited < 10000; waited += 10)
            rig.clock.advance(10ms);
        QVERIFY(rig.central.isConnected(AppRig::kBoardId)); // the new link is up, not yet usable
        rig.central.dropLink();
        rig.clock.advance(60s);

        const QString unexpected = QStringLiteral("[BLE] unexpected disconnect, starting auto-reconnect");
        QCOMPARE(rig.log.count(unexpected), 1);
        QCOMPARE(rig.log.count(QStringLiteral("[BLE] reconnect attempt, delay=2s")), 1);
        QCOMPARE(rig.log.count(QStringLiteral("[BLE] reconnect attempt, delay=4s")), 1);
        QCOMPARE(rig.log.count(QStringLiteral("[BLE] reconnect success")), 1);
        QVERIFY(rig.state.isConnectedProvider().value());

        // The new link reports its own loss as before.
        rig.central.dropLink();
        rig.clock.advance(1s);
        QCOMPARE(rig.log.count(unexpected), 2);
        QVERIFY(!rig.state.isConnectedProvider().value());
        rig.clock.advance(30s);
        QVERIFY(rig.state.isConnectedProvider().value());
    }

    // A reconnection waiting out its delay went ahead after the user had connected by hand in the
    // meantime and then disconnected: the attempt undid the user's disconnect.
    void aUserDisconnectDuringAReconnectionWaitIsKept()
    {
        AppRig rig(AppRig::bound());
        QVERIFY(autoConnected(rig));

        rig.central.dropLink();
        rig.clock.advance(100ms);
        QVERIFY(!rig.state.isConnectedProvider().value());

        // Inside the first 2 s wait, as the home shell's Connect and Disconnect do it.
        rig.state.manualDisconnectProvider().set(false);
        QFuture<bool> connecting =
            rig.state.bleNotifierProvider().connectById(AppRig::kBoardId, AppRig::kBoardName);
        for (int waited = 0; !connecting.isFinished() && waited < 1800; waited += 10)
            rig.clock.advance(10ms);
        QVERIFY(connecting.isFinished());
        QVERIFY(connecting.result());
        rig.state.manualDisconnectProvider().set(true);
        QFuture<void> disconnecting = rig.state.bleNotifierProvider().disconnect();
        rig.clock.advance(50ms);
        QVERIFY(disconnecting.isFinished());
        QVERIFY(!rig.state.isConnectedProvider().value());

        rig.clock.advance(60s);
        QCOMPARE(rig.log.count(QStringLiteral("[BLE] reconnect attempt")), 0);
        QVERIFY(!rig.state.isConnectedProvider().value());
        QVERIFY(!rig.central.isConnected(AppRig::kBoardId));
    }

    // A retry that fails on a link that is still up keeps the link, as before: the board may answer
    // without notifications being confirmed.
    void refusedNotificationsOnALiveLinkStillConnect()
    {
        AppRig rig;
        rig.central.refuseNotifications(2);
        QVERIFY(rig.connect());
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(rig.log.count(QStringLiteral("[BLE] enabling notifications retry failed")), 1);
    }
};

QTEST_GUILESS_MAIN(TestSoakFindings)
#include "tst_soak_findings.moc"
