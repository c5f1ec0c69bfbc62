// What the fault-injection soak found, kept as short deterministic cases.
#include "providers/app_rig.h"

#include <QTest>

using namespace std::chrono_literals;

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
        rig.state.bleAdapterOnProvider();
        rig.state.autoConnectProvider();
        rig.state.autoReconnectProvider();
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());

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
        rig.state.pollingProvider();
        rig.clock.advance(3s);
        QVERIFY(rig.statusReads() > before);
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
