#include "app_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

int connectAttempts(const AppRig &rig)
{
    return rig.log.count(QStringLiteral("[BLE] connecting to "));
}

// Starts the automatic connection and reconnection as the window does.
void startAutomatic(AppRig &rig)
{
    rig.state.start(AppRig::kAutomaticConnection);
}

} // namespace

class TestBleProvider : public QObject
{
    Q_OBJECT

private slots:
    void startsDisconnected()
    {
        AppRig rig;
        BleNotifier &notifier = rig.state.bleNotifierProvider();
        QCOMPARE(rig.state.isConnectedProvider().value(), false);
        QCOMPARE(notifier.state(), AsyncValue<bool>::value(false));
        QCOMPARE(notifier.deviceName(), QString());
        QCOMPARE(notifier.deviceId(), QString());
    }

    void connectSetsFlagAndName()
    {
        AppRig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(rig.state.bleNotifierProvider().deviceId(), AppRig::kBoardId);
        // Never scanned: the platform has no name, so the bound name is shown.
        QCOMPARE(rig.state.bleNotifierProvider().deviceName(), AppRig::kBoardName);
    }

    void failedConnectLeavesFlagFalse()
    {
        AppRig rig({}, SimulationOptions{.uuidGroup = 0});
        QVERIFY(!rig.connect());
        QVERIFY(!rig.state.isConnectedProvider().value());
        QCOMPARE(rig.state.bleNotifierProvider().state(), AsyncValue<bool>::value(false));
    }

    // A disconnect asked for while a connect runs starts only after that connect has finished.
    void disconnectWaitsForTheConnectInFlight()
    {
        AppRig rig;
        BleNotifier &notifier = rig.state.bleNotifierProvider();
        QStringList states;
        QObject::connect(&notifier, &BleNotifier::stateChanged, [&] {
            states << (notifier.state().isLoading() ? "loading" : notifier.isLinked() ? "true" : "false");
        });
        QFuture<bool> connecting = notifier.connectById(AppRig::kBoardId, AppRig::kBoardName);
        QFuture<void> disconnecting = notifier.disconnect();
        rig.await(disconnecting);
        QVERIFY(connecting.isFinished() && connecting.result());
        QCOMPARE(states, QStringList({"loading", "true", "loading", "false"}));
        QVERIFY(!rig.state.isConnectedProvider().value());
        QVERIFY(!rig.central.isConnected(AppRig::kBoardId));
    }

    void rssiFollowsTheLink()
    {
        AppRig rig;
        auto &rssi = rig.state.rssiProvider();
        rig.state.start(AppRig::kSignalStrength);
        QCOMPARE(rssi.value(), AsyncValue<int>::value(0)); // published at once
        rig.clock.advance(3s);
        QCOMPARE(rssi.value(), AsyncValue<int>::value(0));
        QVERIFY(rig.connect());
        rig.clock.advance(3s);
        QVERIFY(rssi.value().data < 0);
    }

    void autoConnectAtStartRetriesOnceThenStops()
    {
        AppRig rig(AppRig::bound());
        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        startAutomatic(rig);
        rig.clock.advance(100ms); // adapter state arrives
        QCOMPARE(rig.log.lines().filter("[BLE] adapter on, auto-connect to: BMS-V16").size(), 1);
        rig.clock.advance(850ms);
        QCOMPARE(connectAttempts(rig), 0);
        rig.clock.advance(100ms);
        QCOMPARE(connectAttempts(rig), 1); // one second after the adapter was seen on
        rig.clock.advance(2100ms);
        QCOMPARE(connectAttempts(rig), 1); // the retry waits two seconds after the failure
        rig.clock.advance(200ms);
        QCOMPARE(connectAttempts(rig), 2);
        rig.clock.advance(60s);
        QCOMPARE(connectAttempts(rig), 2);
        QVERIFY(!rig.state.isConnectedProvider().value());
    }

    void autoConnectSucceeds()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 1);
    }

    void noBindingNoAutoConnectEvenLater()
    {
        AppRig rig;
        startAutomatic(rig);
        rig.clock.advance(2s);
        rig.state.boundDeviceProvider().set(BoundDevice{AppRig::kBoardName, AppRig::kBoardId});
        rig.clock.advance(20s);
        QCOMPARE(connectAttempts(rig), 0);
    }

    void adapterOffThenOnAllowsAnotherAttempt()
    {
        AppRig rig(AppRig::bound());
        rig.central.setAdapterPowered(false);
        startAutomatic(rig);
        rig.clock.advance(10s);
        QCOMPARE(connectAttempts(rig), 0);
        rig.central.setAdapterPowered(true);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 1);

        rig.central.setAdapterPowered(false); // drops the link too
        rig.clock.advance(20s);
        QVERIFY(!rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 1);
        rig.central.setAdapterPowered(true);
        rig.clock.advance(5s);
        QCOMPARE(connectAttempts(rig), 2);
        QVERIFY(rig.state.isConnectedProvider().value());
    }

    void reconnectAfterDropAt2And4And8Seconds()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        rig.log.clear();

        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        rig.central.dropLink();
        rig.clock.advance(100ms);
        QVERIFY(!rig.state.isConnectedProvider().value()); // no BleNotifier operation ran
        rig.clock.advance(60s);
        QCOMPARE(
            rig.log.lines().filter("[BLE]").filter(QRegularExpression("reconnect|unexpected")),
            QStringList({"[BLE] unexpected disconnect, starting auto-reconnect",
                         "[BLE] reconnect attempt, delay=2s", "[BLE] reconnect attempt, delay=4s",
                         "[BLE] reconnect attempt, delay=8s", "[BLE] reconnect failed after 3 attempts"}));
    }

    void reconnectTimingAndSuccess()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        rig.log.clear();
        rig.central.dropLink();
        rig.clock.advance(1900ms);
        QCOMPARE(connectAttempts(rig), 0);
        rig.clock.advance(200ms);
        QCOMPARE(connectAttempts(rig), 1);
        rig.clock.advance(3s);
        QVERIFY(rig.log.lines().contains("[BLE] reconnect success"));
        QVERIFY(rig.state.isConnectedProvider().value());
    }

    void noReconnectAfterUserDisconnectOrDuringScan_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("user disconnect") << "disconnect";
        QTest::newRow("manual flag set") << "manual";
        QTest::newRow("scan sheet open") << "scan";
    }

    void noReconnectAfterUserDisconnectOrDuringScan()
    {
        QFETCH(QString, how);
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        rig.log.clear();
        if (how == "disconnect") {
            rig.state.manualDisconnectProvider().set(true);
            rig.await(rig.state.bleNotifierProvider().disconnect());
        } else {
            (how == "manual" ? rig.state.manualDisconnectProvider() : rig.state.userScanActiveProvider())
                .set(true);
            rig.central.dropLink();
        }
        rig.clock.advance(30s);
        QVERIFY(!rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 0);
        QCOMPARE(rig.log.count("[BLE] unexpected disconnect"), 0);
    }

    // Whoever connects, a successful connect means the link is wanted: a later drop is reconnected.
    void autoConnectAfterUserDisconnectClearsTheManualFlag()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        rig.state.manualDisconnectProvider().set(true);
        rig.await(rig.state.bleNotifierProvider().disconnect());

        rig.central.setAdapterPowered(false);
        rig.clock.advance(1s);
        rig.central.setAdapterPowered(true);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QVERIFY(!rig.state.manualDisconnectProvider().value());

        rig.log.clear();
        rig.central.dropLink();
        rig.clock.advance(5s);
        QVERIFY(rig.log.lines().contains("[BLE] unexpected disconnect, starting auto-reconnect"));
        QVERIFY(rig.log.lines().contains("[BLE] reconnect success"));
        QVERIFY(rig.state.isConnectedProvider().value());
    }

    // A board that never answers on a link without notifications is dropped 10 s after the first
    // request, and the reconnection treats it as any lost link: attempts after 2, 4 and 8 s.
    void unansweringLinkIsLeftToTheReconnection()
    {
        AppRig rig(AppRig::bound(), SimulationOptions{.faults = {SimulationFault::NotificationsRefused}});
        BleNotifier &notifier = rig.state.bleNotifierProvider();
        QSignalSpy changes(&notifier, &BleNotifier::stateChanged);
        rig.state.start({.autoConnect = true, .polling = true, .signalStrength = false});
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(notifier.linkHealth(), BleManager::LinkHealth::WaitingForAnswer);
        QVERIFY(rig.statusReads() > 0);

        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        rig.log.clear();
        advanceUntil(
            rig.clock, [&] { return !rig.state.isConnectedProvider().value(); }, 100ms, 15s);
        QCOMPARE(notifier.linkHealth(), BleManager::LinkHealth::NotAnswering);
        QVERIFY(changes.size() > 0);
        rig.clock.advance(60s);
        QCOMPARE(
            rig.log.lines().filter("[BLE]").filter(QRegularExpression("reconnect|unexpected|no answer")),
            QStringList({"[BLE] no answer within 10 s of the first request (notifications refused): "
                         "the board is not answering, dropping the link",
                         "[BLE] unexpected disconnect, starting auto-reconnect",
                         "[BLE] reconnect attempt, delay=2s", "[BLE] reconnect attempt, delay=4s",
                         "[BLE] reconnect attempt, delay=8s", "[BLE] reconnect failed after 3 attempts"}));
    }

    void scanOpenedDuringReconnectWaitEndsItSilently()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        rig.log.clear();
        rig.central.dropLink();
        rig.clock.advance(1s);
        rig.state.userScanActiveProvider().set(true);
        rig.clock.advance(30s);
        QCOMPARE(connectAttempts(rig), 0);
        QCOMPARE(rig.log.lines(), QStringList({"[BLE] unexpected disconnect, starting auto-reconnect"}));
    }
};

QTEST_GUILESS_MAIN(TestBleProvider)
#include "tst_ble_provider.moc"
