/*
 * Tests a simulated BLE central run on a virtual clock: scanning, connect outcomes, the GATT
 * tables of each UUID group, answers chunked to the payload size, bridge behaviours, injected
 * faults, link drops, reach and adapter power, and the application's manager on top of it. No test
 * waits on real time: `finish` advances the clock in 10 ms steps until a future completes, and
 * `failedWithBleError` reads the outcome of a finished future. `LinkedBoard` brings a board up the
 * way the manager does: connect, ask for the MTU, discover services, pick a group with
 * `BleConfig::examineGroups`, then enable notifications. Each notification is recorded, so tests
 * only have to write chunks and advance time.
 */
#include "core/ble/ble_config.h"
#include "core/ble/ble_manager_native.h"
#include "core/modbus/modbus_cmd.h"
#include "core/parser/bms_parser.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"

#include <QSignalSpy>
#include <QTest>

// Needed so `QList<SimulationBridge>` can be a QTest data column and be fetched in
// `bridgeBehaviours`.
Q_DECLARE_METATYPE(QList<SimulationBridge>)

using namespace std::chrono_literals;

namespace {

// The address of the one simulated board; a connect to any other id fails as an unknown device.
const QString kBoard = QStringLiteral("C0:FF:EE:00:00:01");

// Lets virtual time pass until the future is finished (at most a minute).
template <typename T> QFuture<T> finish(VirtualClock &clock, QFuture<T> future)
{
    // 6000 steps of 10 ms give a 60 s virtual-time cap; a future still pending after that is
    // returned unfinished rather than failing here.
    for (int step = 0; step < 6000 && !future.isFinished(); ++step)
        clock.advance(10ms);
    // Returning the future lets callers chain `.result()` or `.waitForFinished()` once it is done.
    return future;
}

template <typename T> bool failedWithBleError(QFuture<T> future)
{
    // A pending future counts as not failed, so this helper never waits on time the test has not
    // advanced.
    if (!future.isFinished())
        return false;
    try {
        // QFuture rethrows the stored exception here; only `BleError` counts as a failure, and any
        // other exception passes out of the helper.
        future.waitForFinished();
    } catch (const BleError &) {
        // A caught `BleError` means the operation failed in the expected way.
        return true;
    }
    // The future finished without throwing, so the operation succeeded.
    return false;
}

// A central with the board linked the way the manager links it, and every notification recorded.
struct LinkedBoard
{
    // With `grantMtu` false the central refuses the MTU request, and the link keeps the 20-byte
    // payload; `answersAreChunkedToThePayloadSize` relies on this.
    explicit LinkedBoard(const SimulationOptions &options = {}, bool grantMtu = true)
        : central(clock, options)
    {
        // Connected before the link comes up, so no notification is missed; `notifiedOn[i]` and
        // `notifications[i]` always describe the same notification.
        QObject::connect(&central, &BleCentral::notificationReceived,
                         [this](const QString &, const QString &characteristic, const QByteArray &value) {
                             notifiedOn.append(characteristic);
                             notifications.append(value);
                         });
        // This must be set before `requestMtu` below, or the refusal would not apply to this link.
        central.setMtuRefused(!grantMtu);
        // `waitForFinished` rethrows a failed connect, so a board that did not link never reaches
        // the later steps.
        finish(clock, central.connectToDevice(kBoard, 10s)).waitForFinished();
        // The MTU outcome is left unchecked on purpose: a refusal is a valid setup.
        finish(clock, central.requestMtu(kBoard));
        services = finish(clock, central.discoverServices(kBoard)).result();
        // The last candidate is taken as the chosen serial service; `groupIndex` counts from zero,
        // so adding one gives the group numbering of `options.uuidGroup` (1 to 4). The write and
        // notify UUIDs are dereferenced, so this assumes a usable candidate, which `uuidGroup` 0
        // does not offer.
        const GroupCandidate chosen = BleConfig::examineGroups(services).last();
        group = chosen.groupIndex + 1;
        service = chosen.service->uuid;
        writeUuid = *chosen.writeUuid;
        notifyUuid = *chosen.notifyUuid;
        // Without this step the board's answers never reach the central (see
        // `notificationsNeedEnabling`).
        finish(clock, central.enableNotifications(kBoard, service, notifyUuid)).waitForFinished();
    }

    // Sends one unacknowledged write to the chosen write characteristic; a chunk longer than the
    // payload fails.
    QFuture<void> writeChunk(const QByteArray &chunk)
    {
        return central.writeWithoutResponse(kBoard, service, writeUuid, chunk);
    }

    // Writes a frame in chunks of `chunkSize` and lets the board answer.
    void send(const QByteArray &frame, int chunkSize)
    {
        // For example, a 10-byte frame with `chunkSize` 3 goes out as chunks of 3, 3, 3 and 1.
        // Each chunk finishes before the next one starts, so the bytes keep their order.
        for (qsizetype at = 0; at < frame.size(); at += chunkSize)
            finish(clock, writeChunk(frame.mid(at, chunkSize))).waitForFinished();
        // 200 ms is enough for an undelayed answer; tests that set an answer delay advance the
        // clock further themselves.
        clock.advance(200ms);
    }

    // Declared before `central` so it is built first: the constructor passes it to `central(clock,
    // options)`.
    VirtualClock clock;
    SimulatedBleCentral central;
    QList<GattServiceInfo> services;
    int group = 0;
    QString service;
    QString writeUuid;
    QString notifyUuid;
    QStringList notifiedOn;
    QList<QByteArray> notifications;
};

} // namespace

class TestSimulatedBleCentral : public QObject
{
    Q_OBJECT

private slots:
    // Checks that a scan adds results only as virtual time passes, lists the board before the
    // bystander, gives a varying RSSI, learns the platform name and stops by itself when its
    // duration is up.
    void scanSeesTheBoardFirstAndEndsByItself()
    {
        VirtualClock clock;
        SimulatedBleCentral central(clock);
        central.addBystander({QStringLiteral("5A:11:22:33:44:55"), QString(), -80});
        QList<QList<ScanResult>> lists;
        connect(&central, &BleCentral::scanResultsChanged, this,
                [&](const QList<ScanResult> &results) { lists.append(results); });

        // The board's platform name is empty until a scan has seen it.
        QVERIFY(central.platformName(kBoard).isEmpty());
        QFuture<void> started = central.startScan(10s);
        VirtualClock::settle();
        QVERIFY(started.isFinished() && !failedWithBleError(started));
        // The start completes at once, but no result list is published before virtual time passes.
        QVERIFY(lists.isEmpty());

        clock.advance(10s);
        QVERIFY(!central.isScanning());
        // Ten seconds of scanning publish at least two result lists, so the RSSI can be compared
        // across them.
        QVERIFY(lists.size() >= 2);
        QSet<int> boardRssi;
        for (const auto &list : std::as_const(lists)) {
            QCOMPARE(list.size(), 2);
            QCOMPARE(list[0].id, kBoard);
            QCOMPARE(list[0].name, "BMS-V16");
            QVERIFY(list[0].rssi < -45 && list[0].rssi > -80);
            QCOMPARE(list[1].name, QString());
            boardRssi.insert(list[0].rssi);
        }
        QVERIFY2(boardRssi.size() > 1, "the signal strength should vary");
        QCOMPARE(central.platformName(kBoard), "BMS-V16");

        // Once the 10 s scan has ended by itself, five more seconds bring no new lists.
        const qsizetype seen = lists.size();
        clock.advance(5s);
        QCOMPARE(lists.size(), seen);

        // A new scan starts from an empty list; a board that does not advertise is not in it.
        central.setBoardAdvertising(false);
        // A restart clears the list: one second later only the bystander is listed.
        finish(clock, central.startScan(10s));
        clock.advance(1s);
        QCOMPARE(lists.last().size(), 1);
        QCOMPARE(lists.last()[0].id, "5A:11:22:33:44:55");
        finish(clock, central.stopScan());
        QVERIFY(!central.isScanning());
    }

    // Both a forced start failure and a powered-off adapter fail the start, and neither leaves a
    // scan running.
    void scanStartFailures()
    {
        VirtualClock clock;
        SimulatedBleCentral central(clock);
        central.setScanStartFails(true);
        QVERIFY(failedWithBleError(finish(clock, central.startScan(10s))));
        central.setScanStartFails(false);
        central.setAdapterPowered(false);
        QVERIFY(failedWithBleError(finish(clock, central.startScan(10s))));
        QVERIFY(!central.isScanning());
    }

    // `settledAfterMs` is the virtual time at which the connect future completes under a 3 s
    // timeout. With 0 it must complete within the first millisecond; "never comes up" ends at the
    // timeout, 3000 ms.
    void connectOutcomes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<SimulatedBleCentral::ConnectFault>("fault");
        QTest::addColumn<bool>("adapterOn");
        QTest::addColumn<int>("settledAfterMs");
        QTest::addColumn<bool>("linked");

        using Fault = SimulatedBleCentral::ConnectFault;
        QTest::newRow("link comes up") << kBoard << Fault::None << true << 600 << true;
        QTest::newRow("never comes up") << kBoard << Fault::NeverUp << true << 3000 << false;
        QTest::newRow("refused") << kBoard << Fault::Refused << true << 200 << false;
        // The simulated platform knows it has no such device: no connect timeout to wait for.
        QTest::newRow("unknown device")
            << QStringLiteral("00:00:00:00:00:09") << Fault::None << true << 0 << false;
        QTest::newRow("adapter off") << kBoard << Fault::None << false << 0 << false;
    }

    void connectOutcomes()
    {
        QFETCH(QString, id);
        QFETCH(SimulatedBleCentral::ConnectFault, fault);
        QFETCH(bool, adapterOn);
        QFETCH(int, settledAfterMs);
        QFETCH(bool, linked);

        VirtualClock clock;
        SimulatedBleCentral central(clock);
        central.setConnectFault(fault);
        central.setAdapterPowered(adapterOn);
        QSignalSpy states(&central, &BleCentral::connectionStateChanged);
        QFuture<void> connecting = central.connectToDevice(id, 3s);
        // Checking that the future is pending one millisecond earlier and finished at the mark
        // pins the exact moment. For "refused", the future is pending at 199 ms and has failed at
        // 200 ms.
        if (settledAfterMs > 0) {
            clock.advance(std::chrono::milliseconds(settledAfterMs - 1));
            QVERIFY(!connecting.isFinished());
        }
        clock.advance(1ms);
        QVERIFY(connecting.isFinished());
        QCOMPARE(failedWithBleError(connecting), !linked);
        // The check is on `kBoard` even for the unknown-device row, so that row also confirms the
        // real board was not linked.
        QCOMPARE(central.isConnected(kBoard), linked);
        // Only a link that comes up reports a state change; each failed connect reports none.
        QCOMPARE(states.size(), linked ? 1 : 0);
        if (linked)
            QCOMPARE(states.first(), QVariantList({kBoard, true}));
    }

    // Each row gives the UUIDs a group must resolve to. `upperCase` makes the board report them in
    // upper case, and selection must return them exactly as reported; group 2 uses the short form.
    void gattTablesMatchTheirGroup_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("upperCase");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("notify");

        QTest::newRow("1") << 1 << false << "0000fff0-0000-1000-8000-00805f9b34fb"
                           << "0000fff2-0000-1000-8000-00805f9b34fb"
                           << "0000fff1-0000-1000-8000-00805f9b34fb";
        QTest::newRow("1, upper case") << 1 << true << "0000FFF0-0000-1000-8000-00805F9B34FB"
                                       << "0000FFF2-0000-1000-8000-00805F9B34FB"
                                       << "0000FFF1-0000-1000-8000-00805F9B34FB";
        QTest::newRow("2") << 2 << false << "fff0"
                           << "fff2"
                           << "fff1";
        QTest::newRow("3") << 3 << false << "55535343-fe7d-4ae5-8fa9-9fafd205e455"
                           << "49535343-8841-43f4-a8d4-ecbe34729bb3"
                           << "49535343-1e4d-4bd9-ba61-23c647249616";
        QTest::newRow("4") << 4 << true << "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"
                           << "6E400003-B5A3-F393-E0A9-E50E24DCCA9E"
                           << "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
    }

    // The application's own group selection finds the serial service behind the generic ones, and the
    // board takes writes and gives notifications on exactly the characteristics it selects.
    void gattTablesMatchTheirGroup()
    {
        QFETCH(int, group);
        QFETCH(bool, upperCase);
        QFETCH(QString, service);
        QFETCH(QString, write);
        QFETCH(QString, notify);

        SimulationOptions options;
        options.uuidGroup = group;
        options.upperCaseUuids = upperCase;
        LinkedBoard board(options);
        QVERIFY(board.central.isConnected(kBoard));
        QCOMPARE(board.service, service);
        QCOMPARE(board.writeUuid, write);
        QCOMPARE(board.notifyUuid, notify);
        QCOMPARE(board.group, group);
        // Generic services come before the serial one in discovery, so selection has to skip past
        // them.
        QVERIFY2(board.services.first().uuid != service, "generic services come first");

        // The board checks characteristic roles: writing to the notify characteristic fails, and
        // so does enabling notifications on the write characteristic.
        QVERIFY(failedWithBleError(finish(
            board.clock, board.central.writeWithoutResponse(kBoard, service, notify, buildReadParamCmd()))));
        QVERIFY(failedWithBleError(
            finish(board.clock, board.central.enableNotifications(kBoard, service, write))));
        // 244 is the payload at the granted MTU of 247 (three bytes go to the ATT header), so the
        // command goes in one write. Its 159-byte answer then fits in one notification on the
        // notify characteristic.
        board.send(buildReadParamCmd(), 244);
        QCOMPARE(board.notifications.size(), 1);
        QCOMPARE(board.notifiedOn, QStringList{notify});
        QCOMPARE(board.notifications[0].size(), 159);
    }

    // With group 0 the board offers only generic services, so selection finds no candidate or only
    // an unusable one.
    void boardWithoutSerialServiceMatchesNoGroup()
    {
        VirtualClock clock;
        SimulationOptions options;
        options.uuidGroup = 0;
        SimulatedBleCentral central(clock, options);
        finish(clock, central.connectToDevice(kBoard, 10s));
        const auto services = finish(clock, central.discoverServices(kBoard)).result();
        QVERIFY(services.size() >= 2);
        const auto examined = BleConfig::examineGroups(services);
        QVERIFY(examined.isEmpty() || !examined.last().usable());
    }

    // The status answer is 189 bytes. At the granted MTU it arrives whole; with the MTU refused it
    // comes as 20-byte pieces, 9 × 20 + 9 = 189.
    void answersAreChunkedToThePayloadSize_data()
    {
        QTest::addColumn<bool>("grantMtu");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("MTU 247 granted") << true << QList<int>{189};
        QTest::newRow("MTU refused") << false << QList<int>{20, 20, 20, 20, 20, 20, 20, 20, 20, 9};
    }

    void answersAreChunkedToThePayloadSize()
    {
        QFETCH(bool, grantMtu);
        QFETCH(QList<int>, sizes);
        LinkedBoard board({}, grantMtu);
        const int payload = grantMtu ? 244 : 20;
        // One byte over the payload is refused, which shows the central enforces the negotiated
        // size.
        QVERIFY(failedWithBleError(finish(board.clock, board.writeChunk(QByteArray(payload + 1, '\0')))));

        QSignalSpy requests(&board.central.bms(), &VirtualBms::requestReceived);
        // A request written 3 bytes at a time still reaches the BMS as exactly one request.
        board.send(buildReadBmsCmd(), 3);
        QCOMPARE(requests.size(), 1);
        QList<int> received;
        for (const QByteArray &n : std::as_const(board.notifications))
            received.append(int(n.size()));
        QCOMPARE(received, sizes);
        QCOMPARE(board.notifications.join().size(), 189);
        // Register data can be taken from the first notification only when that notification holds
        // the whole frame.
        QCOMPARE(BmsParser::extractRegisterData(board.notifications.first()).has_value(), grantMtu);
    }

    // Twenty status reads a second apart at MTU 23, through each bridge behaviour: what arrives, in how
    // many notifications, and how far apart the pieces of the first answer are.
    void bridgeBehaviours_data()
    {
        QTest::addColumn<QList<SimulationBridge>>("bridges");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<qint64>("pieceSpacingMs");
        // 20 answers of 189 bytes make 3780 bytes. At MTU 23 the pieces are 20 bytes, so each
        // answer takes 10 notifications and 20 reads take 200. Noise adds 6 bytes, and a lost
        // piece removes 20 bytes and one notification.
        const int whole = 20 * 189;
        QTest::newRow("none") << QList<SimulationBridge>{} << whole << 200 << qint64(0);
        QTest::newRow("pieces-delayed")
            << QList{SimulationBridge::PiecesDelayed} << whole << 200 << qint64(40);
        // Answers 4, 8, 12 and 16 go out with the next one: each pair shares a notification (19 for 378
        // bytes, not 20); the 20th goes alone when its hold is up.
        QTest::newRow("coalesced") << QList{SimulationBridge::Coalesced} << whole << 196 << qint64(0);
        QTest::newRow("noise") << QList{SimulationBridge::Noise} << whole + 6 << 200 << qint64(0);
        QTest::newRow("lost-piece") << QList{SimulationBridge::LostPiece} << whole - 20 << 199 << qint64(0);
    }

    void bridgeBehaviours()
    {
        QFETCH(QList<SimulationBridge>, bridges);
        QFETCH(int, bytes);
        QFETCH(int, notifications);
        QFETCH(qint64, pieceSpacingMs);
        SimulationOptions options;
        options.mtu = 23;
        options.bridges = bridges;
        LinkedBoard board(options);
        QList<qint64> times;
        QObject::connect(&board.central, &BleCentral::notificationReceived,
                         [&] { times.append(board.clock.elapsedMs()); });
        // 200 ms inside `send` plus 800 ms here puts the reads one second apart; the final 2 s
        // lets a held coalesced answer go out.
        for (int read = 0; read < 20; ++read) {
            board.send(buildReadBmsCmd(), 20);
            board.clock.advance(800ms);
        }
        board.clock.advance(2s);
        QCOMPARE(int(board.notifications.join().size()), bytes);
        QCOMPARE(int(board.notifications.size()), notifications);
        // `pieceSpacingMs` is the gap between consecutive pieces of the first answer. With pieces
        // delayed it is 40 ms, so the 10th piece comes 360 ms after the first.
        QCOMPARE(times[1] - times[0], pieceSpacingMs);
        QCOMPARE(times[9] - times[0], 9 * pieceSpacingMs);
        if (bridges.contains(SimulationBridge::Noise))
            QCOMPARE(board.notifications[20].first(2), QByteArray::fromHex("00FE")); // the 3rd answer
    }

    // Each injected answer fault is checked in turn on one link: a split answer, a delayed answer,
    // swallowed answers and an unrequested notification.
    void answerFaults()
    {
        LinkedBoard board;
        // One answer is split into two notifications, but the total stays 159 bytes.
        board.central.splitNextAnswers(1);
        board.send(buildReadParamCmd(), 8);
        QCOMPARE(board.notifications.size(), 2);
        QCOMPARE(board.notifications.join().size(), 159);
        board.notifications.clear();

        // The 2 s delay outlasts the 200 ms `send` waits, so nothing arrives until the clock is
        // advanced further.
        board.central.setAnswerDelay(2s);
        board.send(buildReadParamCmd(), 8);
        QVERIFY(board.notifications.isEmpty());
        board.clock.advance(2s);
        QCOMPARE(board.notifications.size(), 1);
        board.notifications.clear();

        // Swallowed answers still reach the BMS as a request; only the notification is withheld.
        board.central.setAnswersSwallowed(true);
        QSignalSpy requests(&board.central.bms(), &VirtualBms::requestReceived);
        board.send(buildReadParamCmd(), 8);
        board.clock.advance(5s);
        QCOMPARE(requests.size(), 1);
        QVERIFY(board.notifications.isEmpty());

        // A garbage notification is delivered exactly as given, without any framing check.
        board.central.sendGarbageNotification("\x01\x02\x03");
        board.clock.advance(100ms);
        QCOMPARE(board.notifications, QList<QByteArray>{"\x01\x02\x03"});
    }

    // Before discovery the characteristics are unknown and writes fail. After discovery writes
    // succeed, but answers stay silent until notifications are enabled.
    void notificationsNeedEnabling()
    {
        VirtualClock clock;
        SimulatedBleCentral central(clock);
        QSignalSpy notifications(&central, &BleCentral::notificationReceived);
        finish(clock, central.connectToDevice(kBoard, 10s));
        const QString service = QStringLiteral("0000fff0-0000-1000-8000-00805f9b34fb");
        const QString write = QStringLiteral("0000fff2-0000-1000-8000-00805f9b34fb");
        const QString notify = QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb");
        QVERIFY2(failedWithBleError(finish(clock, central.writeWithoutResponse(kBoard, service, write, "x"))),
                 "characteristics are unknown before discovery");
        finish(clock, central.discoverServices(kBoard));

        finish(clock, central.writeWithoutResponse(kBoard, service, write, buildReadParamCmd()))
            .waitForFinished();
        clock.advance(1s);
        QCOMPARE(notifications.size(), 0);

        // The next two enable attempts are refused, and the third succeeds.
        central.refuseNotifications(2);
        QVERIFY(failedWithBleError(finish(clock, central.enableNotifications(kBoard, service, notify))));
        QVERIFY(failedWithBleError(finish(clock, central.enableNotifications(kBoard, service, notify))));
        finish(clock, central.enableNotifications(kBoard, service, notify)).waitForFinished();
        finish(clock, central.writeWithoutResponse(kBoard, service, write, buildReadParamCmd()))
            .waitForFinished();
        clock.advance(1s);
        QByteArray answer; // 20-byte pieces: no MTU was asked for
        // In the spy's arguments (device, characteristic, value) the value is at index 2; the
        // pieces are joined because no MTU was requested.
        for (const QVariantList &n : std::as_const(notifications))
            answer += n.at(2).toByteArray();
        QCOMPARE(answer.size(), 159);
    }

    // The board refuses every notification request and sends nothing, unless its bridge sends unasked.
    void notificationsRefusedFault()
    {
        // The fault refuses every enable attempt, three are tried here. Requests still reach the
        // BMS, but no answer is notified.
        VirtualClock clock;
        SimulatedBleCentral central(clock,
                                    SimulationOptions{.faults = {SimulationFault::NotificationsRefused}});
        QSignalSpy notifications(&central, &BleCentral::notificationReceived);
        finish(clock, central.connectToDevice(kBoard, 10s));
        finish(clock, central.discoverServices(kBoard));
        const QString service = QStringLiteral("0000fff0-0000-1000-8000-00805f9b34fb");
        const QString write = QStringLiteral("0000fff2-0000-1000-8000-00805f9b34fb");
        const QString notify = QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb");
        for (int attempt = 0; attempt < 3; ++attempt)
            QVERIFY(failedWithBleError(finish(clock, central.enableNotifications(kBoard, service, notify))));
        QSignalSpy requests(&central.bms(), &VirtualBms::requestReceived);
        const auto sendCommand = [&] {
            finish(clock, central.writeWithoutResponse(kBoard, service, write,
                                                       buildMosCmd(CommandRegister::chargeMos, 1)))
                .waitForFinished();
            clock.advance(1s);
        };
        sendCommand();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(notifications.size(), 0);

        // With unasked sending on, the bridge delivers the answer even though notifications were
        // never enabled.
        central.setSendsUnasked(true);
        sendCommand();
        QCOMPARE(notifications.size(), 1);
    }

    // After a drop, then a reconnect and a disconnect, three states are expected: down from the
    // drop, up from the reconnect, down from the disconnect.
    void dropAndDisconnect()
    {
        LinkedBoard board;
        QSignalSpy states(&board.central, &BleCentral::connectionStateChanged);
        const int rssi = finish(board.clock, board.central.readRssi(kBoard)).result();
        QVERIFY(rssi < -45 && rssi > -80);

        // An answer on its way when the link drops never arrives.
        board.central.setAnswerDelay(1s);
        // The write completes, and its answer is due one second later, after the drop below.
        finish(board.clock, board.writeChunk(buildReadParamCmd())).waitForFinished();
        board.central.dropLink();
        QVERIFY(!board.central.isConnected(kBoard));
        // `settle` runs the event loop, where the drop is reported.
        QCOMPARE(states.size(), 0); // reported from the event loop, not inside the call
        VirtualClock::settle();
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first(), QVariantList({kBoard, false}));
        QVERIFY(failedWithBleError(finish(board.clock, board.writeChunk(buildReadParamCmd()))));
        QVERIFY(failedWithBleError(finish(board.clock, board.central.readRssi(kBoard))));
        board.clock.advance(5s);
        QVERIFY(board.notifications.isEmpty());

        // A disconnect reports the link down; a second one, and one while no link is up, are harmless.
        finish(board.clock, board.central.connectToDevice(kBoard, 10s)).waitForFinished();
        QFuture<void> down = finish(board.clock, board.central.disconnectFromDevice(kBoard));
        QVERIFY(!failedWithBleError(down));
        QVERIFY(!board.central.isConnected(kBoard));
        QCOMPARE(states.size(), 3);
        QCOMPARE(states.last(), QVariantList({kBoard, false}));
        QVERIFY(!failedWithBleError(finish(board.clock, board.central.disconnectFromDevice(kBoard))));
        // A disconnect while no link is up reports nothing.
        QCOMPARE(states.size(), 3);

        // A disconnect while a connect is still waiting abandons the connect.
        QFuture<void> connecting = board.central.connectToDevice(kBoard, 10s);
        board.clock.advance(100ms);
        finish(board.clock, board.central.disconnectFromDevice(kBoard));
        QVERIFY(failedWithBleError(finish(board.clock, connecting)));
        QVERIFY(!board.central.isConnected(kBoard));
    }

    // Out of reach the link drops and scans miss the board; a connect waits for it within its timeout.
    void boardOutOfReach()
    {
        // Going out of reach drops the link with one state change, and scans then report nothing.
        // A connect made while the board is away fails only at its timeout.
        LinkedBoard board;
        QSignalSpy states(&board.central, &BleCentral::connectionStateChanged);
        board.central.setBoardInReach(false);
        VirtualClock::settle();
        QCOMPARE(states.size(), 1);
        QVERIFY(!board.central.isConnected(kBoard));
        QSignalSpy seen(&board.central, &BleCentral::scanResultsChanged);
        finish(board.clock, board.central.startScan(3s));
        board.clock.advance(3s);
        QCOMPARE(seen.size(), 0);

        QVERIFY(failedWithBleError(finish(board.clock, board.central.connectToDevice(kBoard, 10s))));
        // The board returns at 7 s and linking takes 600 ms, so at 7.5 s the connect is still
        // pending; it completes at about 7.6 s, inside the 10 s timeout.
        QFuture<void> connecting = board.central.connectToDevice(kBoard, 10s);
        board.clock.advance(7s);
        board.central.setBoardInReach(true);
        board.clock.advance(500ms);
        QVERIFY(!connecting.isFinished()); // links as usual once it is back: 600 ms
        QVERIFY(!failedWithBleError(finish(board.clock, connecting)));
        QVERIFY(board.central.isConnected(kBoard));

        // Back too late for the connect's timeout.
        board.central.setBoardInReach(false);
        // Back at 9.7 s, the 600 ms link would end at 10.3 s, past the 10 s timeout, so the
        // connect fails.
        connecting = board.central.connectToDevice(kBoard, 10s);
        board.clock.advance(9700ms);
        board.central.setBoardInReach(true);
        QVERIFY(failedWithBleError(finish(board.clock, connecting)));
    }

    // The flaky-link scenario takes the board out of reach on its own schedule, from the start.
    void flakyLinkScenarioOutages()
    {
        SimulationOptions options;
        options.scenario = SimulationScenario::FlakyLink;
        LinkedBoard board(options);
        QList<std::pair<qint64, bool>> changes;
        bool inReach = true;
        // Reach is sampled every 100 ms for 300 s of virtual time, and each change is rounded down
        // to a 100 ms mark. The outages start at 40, 80, 120 and 200 s; the one at 120 s lasts 45
        // s, the others 4.4 s.
        for (qint64 ms = 0; ms < 300'000; ms += 100) {
            if (board.central.isBoardInReach() != inReach) {
                inReach = !inReach;
                changes.append({board.clock.elapsedMs() / 100 * 100, inReach});
            }
            board.clock.advance(100ms);
        }
        QCOMPARE(changes, (QList<std::pair<qint64, bool>>{{40'000, false},
                                                          {44'400, true},
                                                          {80'000, false},
                                                          {84'400, true},
                                                          {120'000, false},
                                                          {165'000, true},
                                                          {200'000, false},
                                                          {204'400, true}}));
    }

    // Turning the adapter off gives one Off report and one link-down report, ends the running scan
    // and fails connects; turning it back on reports On and allows linking again.
    void adapterOffDropsTheLink()
    {
        LinkedBoard board;
        QSignalSpy adapter(&board.central, &BleCentral::adapterStateChanged);
        QSignalSpy states(&board.central, &BleCentral::connectionStateChanged);
        finish(board.clock, board.central.startScan(10s));
        board.central.setAdapterPowered(false);
        VirtualClock::settle();
        QCOMPARE(board.central.adapterState(), AdapterState::Off);
        QCOMPARE(adapter.size(), 1);
        QCOMPARE(adapter.first().first().value<AdapterState>(), AdapterState::Off);
        QCOMPARE(states.size(), 1);
        QVERIFY(!board.central.isScanning());
        QVERIFY(failedWithBleError(finish(board.clock, board.central.connectToDevice(kBoard, 10s))));

        board.central.setAdapterPowered(true);
        VirtualClock::settle();
        QCOMPARE(adapter.last().first().value<AdapterState>(), AdapterState::On);
        QVERIFY(!failedWithBleError(finish(board.clock, board.central.connectToDevice(kBoard, 10s))));
    }

    // The application's BLE manager over the simulation: every bridge make links and a status read
    // comes back as one frame the decoder takes.
    void managerLinksEveryGroup()
    {
        // Group 0 has no serial service, so `connectById` yields false and the central stays
        // unlinked. Groups 1–4 link with a payload of 244, and the manager turns the status answer
        // into one frame whose register data is 184 of its 189 bytes.
        for (int group = 0; group <= 4; ++group) {
            VirtualClock clock;
            SimulationOptions options;
            options.uuidGroup = group;
            SimulatedBleCentral central(clock, options);
            BleManagerImpl manager(central, clock);
            QList<QByteArray> frames;
            QObject::connect(&manager, &BleManager::dataStream,
                             [&](const QByteArray &frame) { frames.append(frame); });

            const bool linked = finish(clock, manager.connectById(kBoard)).result();
            QCOMPARE(linked, group != 0);
            QCOMPARE(central.isConnected(kBoard), group != 0);
            if (!linked)
                continue;
            QCOMPARE(manager.payloadSize(), 244);
            finish(clock, manager.sendData(buildReadBmsCmd()));
            clock.advance(200ms);
            QCOMPARE(frames.size(), 1);
            QCOMPARE(BmsParser::extractRegisterData(frames[0])->size(), 184);
        }
    }
};

// The suite runs without a GUI application; the `.moc` include is needed because the `Q_OBJECT`
// test class is defined in this `.cpp` file.
QTEST_GUILESS_MAIN(TestSimulatedBleCentral)
#include "tst_sim_ble_central.moc"
