/*
 * Tests the BLE link provider through AppRig on virtual time: the connected flag, notifier state
 * and names, the signal strength, the automatic connect at start, and the reconnection after a
 * drop. Each test builds its own rig, calls start() with the background work it needs, then
 * advances the virtual clock and checks state and captured log lines. Connect attempts are counted
 * from the log, so clearing the log also resets that count. The timings checked assume the
 * simulated refusal takes about 0.2 s and an out-of-reach attempt waits out a 10 s timeout.
 */
#include "app_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Each connect the provider runs logs a line with this prefix. Counting those lines gives the
// number of attempts since the last rig.log.clear(), whoever started them.
int connectAttempts(const AppRig &rig)
{
    return rig.log.count(QStringLiteral("[BLE] connecting to "));
}

// Starts the automatic connection and reconnection as the window does.
void startAutomatic(AppRig &rig)
{
    // Polling and signal strength stay off here, so only the automatic connect and the
    // always-running reconnection act on the link.
    rig.state.start(AppRig::kAutomaticConnection);
}

} // namespace

class TestBleProvider : public QObject
{
    Q_OBJECT

private slots:
    // Without start() or any connect, the notifier holds a plain false value, not a loading state,
    // and no name or id.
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
        // With these simulation options the connect resolves false, and the notifier settles back
        // to value(false) rather than staying loading.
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
        // Records every state change as loading, true or false. The expected sequence shows the
        // disconnect's loading comes only after the connect's true.
        QObject::connect(&notifier, &BleNotifier::stateChanged, [&] {
            states << (notifier.state().isLoading() ? "loading" : notifier.isLinked() ? "true" : "false");
        });
        // Both calls are issued before any clock time passes. Awaiting only the disconnect is
        // enough, because it finishes after the connect.
        QFuture<bool> connecting = notifier.connectById(AppRig::kBoardId, AppRig::kBoardName);
        QFuture<void> disconnecting = notifier.disconnect();
        rig.await(disconnecting);
        QVERIFY(connecting.isFinished() && connecting.result());
        QCOMPARE(states, QStringList({"loading", "true", "loading", "false"}));
        QVERIFY(!rig.state.isConnectedProvider().value());
        // The simulated central has no link either, so the disconnect really reached the board.
        QVERIFY(!rig.central.isConnected(AppRig::kBoardId));
    }

    void rssiFollowsTheLink()
    {
        AppRig rig;
        auto &rssi = rig.state.rssiProvider();
        rig.state.start(AppRig::kSignalStrength);
        // The zero reading is published as soon as start() runs and stays while unlinked. Only a
        // live link gives a negative reading within 3 s.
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
        // Every attempt is refused. Trace: the adapter is seen by 0.1 s, so the first attempt
        // comes at about 1.0 to 1.05 s. It fails 0.2 s later, and the retry comes 2 s after that,
        // at about 3.2 to 3.35 s.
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
        // After the second refusal nothing more happens for a minute. No link was ever up, so
        // there is no drop for the reconnection to follow.
        rig.clock.advance(60s);
        QCOMPARE(connectAttempts(rig), 2);
        QVERIFY(!rig.state.isConnectedProvider().value());
    }

    void autoConnectSucceeds()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        // Five seconds covers the adapter state at about 0.1 s, the 1 s wait and one connect.
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 1);
    }

    // The home shell offers Unbind during both waits of the automatic connect: a board unbound (or
    // replaced by another binding) during either wait is not linked after it.
    void bindingChangedDuringAWaitIsNotLinked_data()
    {
        // The attempts column is the number of connect lines expected: none if the binding changes
        // in the first wait, one (the refused attempt) if it changes in the retry wait.
        QTest::addColumn<bool>("duringRetryWait"); // else during the first wait of 1 s
        QTest::addColumn<bool>("rebound");         // else unbound
        QTest::addColumn<int>("attempts");
        QTest::newRow("unbound in the 1 s wait") << false << false << 0;
        QTest::newRow("bound to another board in the 1 s wait") << false << true << 0;
        QTest::newRow("unbound in the 2 s wait") << true << false << 1;
        QTest::newRow("bound to another board in the 2 s wait") << true << true << 1;
    }
    void bindingChangedDuringAWaitIsNotLinked()
    {
        QFETCH(bool, duringRetryWait);
        QFETCH(bool, rebound);
        QFETCH(int, attempts);
        AppRig rig(AppRig::bound());
        if (duringRetryWait)
            rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        startAutomatic(rig);
        // The adapter is seen on at about 0.1 s; a refused first attempt ends at about 1.3 s.
        rig.clock.advance(duringRetryWait ? 2000ms : 500ms);
        QCOMPARE(connectAttempts(rig), duringRetryWait ? 1 : 0);
        // The fault is cleared so that any attempt the change failed to cancel would succeed. The
        // final not-connected check then proves no attempt ran.
        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::None);
        rig.state.boundDeviceProvider().set(
            rebound
                ? std::optional(BoundDevice{QStringLiteral("BMS-OTHER"), QStringLiteral("C0:FF:EE:00:00:77")})
                : std::nullopt);
        // Twenty seconds is far past both waits, so any stale attempt would have shown by now.
        rig.clock.advance(20s);
        QCOMPARE(connectAttempts(rig), attempts);
        QVERIFY(!rig.state.isConnectedProvider().value());
    }

    void noBindingNoAutoConnectEvenLater()
    {
        AppRig rig;
        startAutomatic(rig);
        rig.clock.advance(2s);
        // The binding arrives 2 s after start, once the adapter has been seen on. The test expects
        // no attempt in the next 20 s.
        rig.state.boundDeviceProvider().set(BoundDevice{AppRig::kBoardName, AppRig::kBoardId});
        rig.clock.advance(20s);
        QCOMPARE(connectAttempts(rig), 0);
    }

    void adapterOffThenOnAllowsAnotherAttempt()
    {
        AppRig rig(AppRig::bound());
        // With the adapter off at start, no attempt is made for 10 s. Powering it on starts the
        // same automatic connect as at start.
        rig.central.setAdapterPowered(false);
        startAutomatic(rig);
        rig.clock.advance(10s);
        QCOMPARE(connectAttempts(rig), 0);
        rig.central.setAdapterPowered(true);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 1);

        // Powering off drops the link, but no attempt is logged while the adapter is off. Powering
        // on again brings exactly one more attempt, which links.
        rig.central.setAdapterPowered(false); // drops the link too
        rig.clock.advance(20s);
        QVERIFY(!rig.state.isConnectedProvider().value());
        QCOMPARE(connectAttempts(rig), 1);
        rig.central.setAdapterPowered(true);
        rig.clock.advance(5s);
        QCOMPARE(connectAttempts(rig), 2);
        QVERIFY(rig.state.isConnectedProvider().value());
    }

    // Three quick attempts, then one every 8 s for as long as it takes; the going on is logged once.
    void reconnectAfterDropAt2And4And8SecondsThenEvery8()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        rig.log.clear();

        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        rig.central.dropLink();
        rig.clock.advance(100ms);
        // The flag follows the dropped link itself, without any connect or disconnect call through
        // the notifier.
        QVERIFY(!rig.state.isConnectedProvider().value()); // no BleNotifier operation ran
        const QString goingOn = QStringLiteral("[BLE] reconnect failed after 3 attempts; trying every 8 s");
        // Steps the clock in 100 ms slices, up to 20 s, until the steady-retry line appears.
        // Attempts come at 2, 6.2 and 14.4 s after the drop, each refused 0.2 s later.
        advanceUntil(
            rig.clock, [&] { return rig.log.count(goingOn) > 0; }, 100ms, 20s);
        QCOMPARE(rig.log.lines().filter("[BLE]").filter(QRegularExpression("reconnect|unexpected")),
                 QStringList({"[BLE] unexpected disconnect, starting auto-reconnect",
                              "[BLE] reconnect attempt, delay=2s", "[BLE] reconnect attempt, delay=4s",
                              "[BLE] reconnect attempt, delay=8s", goingOn}));
        // The first steady attempt comes 8 s after the third refusal. It has not happened at 7.8 s
        // and has by 8.2 s. The line was noticed up to 100 ms late, hence the margin.
        rig.clock.advance(7800ms);
        QCOMPARE(connectAttempts(rig), 3);
        rig.clock.advance(400ms);
        QCOMPARE(connectAttempts(rig), 4);
        // Each refusal takes 0.2 s: about 73 more attempts in 10 minutes, each after 8 s.
        rig.clock.advance(10min);
        const int later = connectAttempts(rig) - 4;
        QVERIFY2(later >= 70 && later <= 75, qPrintable(QString::number(later)));
        // The delay=8s lines are the third quick attempt's, the fourth attempt's and one for each
        // later attempt.
        QCOMPARE(rig.log.count("[BLE] reconnect attempt, delay=8s"), 2 + later);
        QCOMPARE(rig.log.count(goingOn), 1);
        QVERIFY(!rig.state.isConnectedProvider().value());
    }

    // A board out of reach for longer than the quick attempts last is linked again once it is back.
    void boardBackAfterALongOutageIsRelinked_data()
    {
        // Both outages outlast the three quick attempts, because each attempt at an absent board
        // waits out its 10 s timeout.
        QTest::addColumn<int>("outageSeconds");
        QTest::newRow("45 s") << 45;
        QTest::newRow("3 minutes") << 180;
    }

    void boardBackAfterALongOutageIsRelinked()
    {
        QFETCH(int, outageSeconds);
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());

        rig.central.setBoardInReach(false);
        rig.clock.advance(std::chrono::seconds(outageSeconds));
        QVERIFY(!rig.state.isConnectedProvider().value());
        rig.central.setBoardInReach(true);
        // The attempt waiting for the board links it; else the next one, at most 8 s later.
        rig.clock.advance(9s);
        QVERIFY(rig.state.isConnectedProvider().value());
        QCOMPARE(rig.log.count("[BLE] reconnect success"), 1);
        QCOMPARE(rig.log.count("[BLE] reconnect failed after 3 attempts; trying every 8 s"), 1);
    }

    // Past the quick attempts, the reconnection still ends when the link is no longer for it to bring
    // back: whatever the user does instead is left alone.
    void longReconnectionEndsWhenNoLongerWanted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("lastLine");
        // An empty lastLine skips the final check. Only switching the adapter off logs an abort
        // line.
        QTest::newRow("user connects") << "connect"
                                       << "";
        QTest::newRow("user disconnects") << "disconnect"
                                          << "";
        QTest::newRow("board unbound") << "unbind"
                                       << "";
        QTest::newRow("scan sheet opened") << "scan"
                                           << "";
        QTest::newRow("adapter off") << "adapter"
                                     << "[BLE] reconnect aborted: adapter off";
    }

    void longReconnectionEndsWhenNoLongerWanted()
    {
        QFETCH(QString, how);
        QFETCH(QString, lastLine);
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        rig.central.setBoardInReach(false);
        rig.clock.advance(50s); // each attempt waits out its 10 s timeout: the first 8 s one starts at 52 s
        QCOMPARE(rig.log.count("[BLE] reconnect failed after 3 attempts; trying every 8 s"), 1);
        QCOMPARE(rig.log.count("[BLE] reconnect attempt"), 3);

        BleNotifier &link = rig.state.bleNotifierProvider();
        if (how == "connect") {
            rig.state.manualDisconnectProvider().set(false);
            // The result is ignored. This connect fails while the board is away; the test checks
            // only that the reconnection stops.
            link.connectById(AppRig::kBoardId, AppRig::kBoardName); // fails: the board is still away
        } else if (how == "disconnect") {
            rig.state.manualDisconnectProvider().set(true);
            link.disconnect();
        } else if (how == "unbind") {
            rig.state.boundDeviceProvider().set(std::nullopt);
        } else if (how == "scan") {
            rig.state.userScanActiveProvider().set(true);
        } else {
            rig.central.setAdapterPowered(false);
        }
        // The baseline is taken after the action, so the user's own connect attempt is not counted
        // against the reconnection.
        const int attempts = connectAttempts(rig);
        rig.clock.advance(2min);
        // Every reconnect attempt, quick or steady, logs this prefix. Staying at 3 means no steady
        // attempt ran in the two minutes.
        QCOMPARE(rig.log.count("[BLE] reconnect attempt"), 3);
        QCOMPARE(connectAttempts(rig), attempts);
        QVERIFY(!rig.state.isConnectedProvider().value());
        if (!lastLine.isEmpty())
            QCOMPARE(rig.log.lines().filter("reconnect").last(), lastLine);
    }

    void reconnectTimingAndSuccess()
    {
        AppRig rig(AppRig::bound());
        startAutomatic(rig);
        rig.clock.advance(5s);
        rig.log.clear();
        rig.central.dropLink();
        // The first reconnect attempt comes 2 s after the drop: none at 1.9 s, one by 2.1 s.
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

    // In every case the drop is expected, so no unexpected-disconnect line is logged and no
    // attempt is made. For the flag cases, the flag is set before the drop.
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
        // The manual flag is set before the disconnect. Cycling the adapter then brings an
        // automatic connect, and its success clears the flag.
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
    // request, and the reconnection treats it as any lost link: attempts after 2, 4 and 8 s, and on.
    void unansweringLinkIsLeftToTheReconnection()
    {
        // Notifications are refused, and polling is on so status requests go out that are never
        // answered.
        AppRig rig(AppRig::bound(), SimulationOptions{.faults = {SimulationFault::NotificationsRefused}});
        BleNotifier &notifier = rig.state.bleNotifierProvider();
        QSignalSpy changes(&notifier, &BleNotifier::stateChanged);
        rig.state.start({.autoConnect = true, .polling = true, .signalStrength = false});
        rig.clock.advance(5s);
        QVERIFY(rig.state.isConnectedProvider().value());
        // The link is up but still waiting for its first answer.
        QCOMPARE(notifier.linkHealth(), BleManager::LinkHealth::WaitingForAnswer);
        QVERIFY(rig.statusReads() > 0);

        // Later attempts are refused so the log shows the whole reconnection sequence, not a quick
        // relink.
        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        rig.log.clear();
        // The drop should come 10 s after the first request; 15 s in 100 ms steps leaves room for
        // it.
        advanceUntil(
            rig.clock, [&] { return !rig.state.isConnectedProvider().value(); }, 100ms, 15s);
        QCOMPARE(notifier.linkHealth(), BleManager::LinkHealth::NotAnswering);
        QVERIFY(changes.size() > 0);
        rig.clock.advance(60s);
        // Only the first six matching lines are compared. Later steady attempts add more delay=8s
        // lines.
        QCOMPARE(rig.log.lines()
                     .filter("[BLE]")
                     .filter(QRegularExpression("reconnect|unexpected|no answer"))
                     .first(6),
                 QStringList({"[BLE] no answer within 10 s of the first request (notifications refused): "
                              "the board is not answering, dropping the link",
                              "[BLE] unexpected disconnect, starting auto-reconnect",
                              "[BLE] reconnect attempt, delay=2s", "[BLE] reconnect attempt, delay=4s",
                              "[BLE] reconnect attempt, delay=8s",
                              "[BLE] reconnect failed after 3 attempts; trying every 8 s"}));
    }

    // The scan sheet opens 1 s into the 2 s wait before the first reconnect attempt.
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
        // The reconnection ends without an attempt and without logging anything beyond the drop
        // itself.
        QCOMPARE(connectAttempts(rig), 0);
        QCOMPARE(rig.log.lines(), QStringList({"[BLE] unexpected disconnect, starting auto-reconnect"}));
    }
};

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(TestBleProvider)
#include "tst_ble_provider.moc"
