/*
 * Drives the native BLE manager against a simulated board on virtual time, checking connection,
 * chunked writes, answer-health tracking, scanning and teardown through its futures, signals and
 * log lines. Each test builds a Rig that owns the log capture, the clock, the simulated central
 * and the manager. Time moves only when a test advances the clock, so timers such as the answer
 * deadline fire just as a test steps past them. Futures are settled by Rig::await, which steps the
 * clock until they finish.
 */
#include "core/ble/ble_manager_native.h"
#include "core/modbus/modbus_cmd.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"
#include "support/log_capture.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kBoardId = QStringLiteral("C0:FF:EE:00:00:01");

// The manager over a simulated board, on virtual time, with the link's log captured.
struct Rig
{
    // Members are built in declaration order, not in the order written here, so the log capture
    // and the clock exist before the central and the manager that use them. Destruction runs the
    // other way, removing the manager before the central it was given.
    explicit Rig(SimulationOptions options = {}) : central(clock, options), manager(central, clock) {}

    template <typename T> T await(QFuture<T> future, std::chrono::milliseconds limit = 30s)
    {
        // Time passes only through this loop, in 100 ms steps up to the limit. A result can
        // therefore arrive up to 100 ms of virtual time late, and an operation that never ends
        // throws instead of hanging the test.
        for (auto waited = 0ms; !future.isFinished() && waited < limit; waited += 100ms)
            clock.advance(100ms);
        if (!future.isFinished())
            throw std::runtime_error("operation did not finish");
        // A void future has no result to read. Waiting on it lets a stored exception, such as the
        // BleError the failure tests expect, reach the caller.
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();
        else
            return future.result();
    }

    bool connect() { return await(manager.connectById(kBoardId)); }

    QList<int> chunksOf(const QByteArray &frame)
    {
        QList<int> sizes;
        // The connection lasts for this one send only, so chunks from other writes are not
        // counted. The 45-byte case below shows that every chunk of the frame has been emitted by
        // the time the future finishes.
        auto c = QObject::connect(&central, &SimulatedBleCentral::chunkWritten,
                                  [&sizes](const QByteArray &chunk) { sizes << int(chunk.size()); });
        await(manager.sendData(frame));
        QObject::disconnect(c);
        return sizes;
    }

    // The tests compare exact log text and counts, so the wording of these lines is part of what
    // they check.
    LogCapture log{"ohmtrail.ble"};
    VirtualClock clock;
    SimulatedBleCentral central;
    BleManagerImpl manager;
};

SimulationOptions group(int number)
{
    SimulationOptions options;
    // uuidGroup picks which UUID group the simulated board offers. The tests use 1 to 4 for the
    // known groups and 0 for one that matches none.
    options.uuidGroup = number;
    return options;
}

} // namespace

class TestBleManager : public QObject
{
    Q_OBJECT

private slots:
    void connectsAndLogsTheWay()
    {
        Rig rig;
        QSignalSpy states(&rig.manager, &BleManager::connectionStateStream);
        QVERIFY(rig.connect());
        QCOMPARE(rig.manager.connectedDeviceId(), kBoardId);
        // The granted MTU of 244 becomes the payload size. With the MTU refused, the writes below
        // fall back to 20-byte chunks.
        QCOMPARE(rig.manager.payloadSize(), 244);
        const QStringList &log = rig.log.lines();
        QCOMPARE(log.first(), QStringLiteral("[BLE] connecting to ...")); // never scanned: no name yet
        QVERIFY(log.contains("[BLE] connected"));
        QVERIFY(log.contains("[BLE] mtu=244"));
        QCOMPARE(rig.log.count("[BLE] services("), 1);
        QCOMPARE(rig.log.count("[BLE] matched service: "), 1);
        QCOMPARE(log.last(), QStringLiteral("[BLE] connect success"));
        rig.clock.advance(100ms);
        QCOMPARE(states.size(), 1); // a fresh link reports its current state at once
        QCOMPARE(states.first().first().toBool(), true);
    }

    void writesInChunksOfThePayloadSize()
    {
        Rig rig;
        rig.central.setMtuRefused(true);
        QVERIFY(rig.connect());
        QCOMPARE(rig.log.count("[BLE] mtu failed: "), 1);
        QCOMPARE(rig.chunksOf(QByteArray(17, 'a')), QList<int>({17}));
        // 45 bytes split as 20 + 20 + 5: each chunk is filled to the payload size, and only the
        // last one is short. An empty frame writes no chunk at all.
        QCOMPARE(rig.chunksOf(QByteArray(45, 'a')), QList<int>({20, 20, 5}));
        QCOMPARE(rig.chunksOf(QByteArray()), QList<int>());

        Rig granted;
        QVERIFY(granted.connect());
        // The 77 two-byte registers make up 154 of the frame's 163 bytes, which fit in one
        // 244-byte payload.
        QCOMPARE(granted.chunksOf(buildWriteParamCmd(QList<std::uint16_t>(77, 1))), QList<int>({163}));
    }

    void sendWithoutLinkWritesNothing()
    {
        Rig rig;
        // Without a link, nothing is written and signal strength reads as 0 instead of failing.
        QCOMPARE(rig.chunksOf(buildReadBmsCmd()), QList<int>());
        QCOMPARE(rig.await(rig.manager.readRssi()), 0);
    }

    // The link stays up, but only as waiting for an answer; without one within 10 s of the first frame
    // it is reported as not answering and dropped like a lost link.
    void notificationsRefusedTwiceWaitForAnAnswer()
    {
        Rig rig;
        rig.central.refuseNotifications(2);
        QSignalSpy health(&rig.manager, &BleManager::linkHealthStream);
        QSignalSpy states(&rig.manager, &BleManager::connectionStateStream);
        QVERIFY(rig.connect());
        // Two refusals give one retry, and then the connect goes ahead without notifications.
        QCOMPARE(rig.log.lines().filter(", retrying...").size(), 1);
        QCOMPARE(rig.log.lines().filter(", proceeding without").size(), 1);
        QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::WaitingForAnswer);

        rig.clock.advance(30s); // nothing sent yet: no deadline runs
        QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::WaitingForAnswer);
        rig.await(rig.manager.sendData(buildReadBmsCmd()));
        rig.clock.advance(2s);
        rig.await(rig.manager.sendData(buildReadBmsCmd())); // a later frame does not move the deadline
        // Counted from the first send, 2 s plus the second send's await plus 7.7 s stays just
        // under 10 s. The next 200 ms crosses the deadline.
        rig.clock.advance(7700ms);
        QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::WaitingForAnswer);
        QVERIFY(rig.central.isConnected(kBoardId));
        rig.clock.advance(200ms);
        QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::NotAnswering);
        QCOMPARE(rig.log.count("[BLE] no answer within 10 s of the first request"), 1);
        // NotAnswering is reported first, and the link is closed one clock step later.
        rig.clock.advance(100ms);
        QVERIFY(!rig.central.isConnected(kBoardId));
        QCOMPARE(rig.manager.connectedDeviceId(), kBoardId); // kept, as after a drop
        QCOMPARE(states.size(), 2);                          // the link's going down, as a drop gives it
        QCOMPARE(states.last().first().toBool(), false);
        QCOMPARE(health.size(), 2);
        QCOMPARE(health.last().first().value<BleManager::LinkHealth>(), BleManager::LinkHealth::NotAnswering);

        // The next connect starts afresh.
        QVERIFY(rig.connect());
        // A new link starts in Working health and keeps nothing of the old link's state.
        QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::Working);
    }

    void aValidAnswerMakesTheLinkWork_data()
    {
        QTest::addColumn<QByteArray>("unasked"); // what the bridge sends before the answer
        QTest::addColumn<int>("splitAnswers");
        QTest::newRow("answer") << QByteArray() << 0;
        QTest::newRow("garbage, then an answer in two pieces")
            << QByteArray::fromHex("FE101100004D0000") /* an echo with a wrong CRC */ << 1;
    }

    void aValidAnswerMakesTheLinkWork()
    {
        QFETCH(QByteArray, unasked);
        QFETCH(int, splitAnswers);
        Rig rig;
        rig.central.refuseNotifications(2);
        // Notifications are refused twice, yet the board still sends answers, so only a valid
        // answer can move the link out of WaitingForAnswer.
        rig.central.setSendsUnasked(true);
        QVERIFY(rig.connect());
        QSignalSpy states(&rig.manager, &BleManager::connectionStateStream);
        if (!unasked.isEmpty()) {
            // A frame with a wrong CRC is not a valid answer, so health stays WaitingForAnswer.
            rig.central.sendGarbageNotification(unasked);
            rig.clock.advance(100ms);
            QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::WaitingForAnswer);
        }
        // With splitAnswers at 1, the answer comes in two pieces, so only the joined frame can
        // count as the valid answer.
        rig.central.splitNextAnswers(splitAnswers);
        rig.await(rig.manager.sendData(buildReadBmsCmd()));
        rig.clock.advance(500ms);
        QCOMPARE(rig.manager.linkHealth(), BleManager::LinkHealth::Working);
        rig.clock.advance(30s);
        QVERIFY(rig.central.isConnected(kBoardId));
        // This spy was attached after connecting, so its zero count shows the deadline did not
        // drop a link that had answered.
        QCOMPARE(states.size(), 0); // no drop
    }

    // Two frames sent at once go out one after the other, each whole: a 163-byte parameter write in
    // nine 20-byte chunks and a command tapped meanwhile.
    void framesAreNeverInterleaved()
    {
        Rig rig;
        rig.central.setMtuRefused(true);
        QVERIFY(rig.connect());
        QList<int> chunks;
        QObject::connect(&rig.central, &SimulatedBleCentral::chunkWritten,
                         [&chunks](const QByteArray &chunk) { chunks << int(chunk.size()); });
        QSignalSpy requests(&rig.central.bms(), &VirtualBms::requestReceived);
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        const QByteArray write = buildWriteParamCmd(rig.central.bms().parameterRegisters());
        const QByteArray command = buildMosCmd(CommandRegister::chargeMos, 0);
        // Each future completes with its own frame: the chunks written by then tell which.
        QList<qsizetype> chunksAtCompletion;
        QFutureWatcher<void> writeDone;
        QFutureWatcher<void> commandDone;
        for (QFutureWatcher<void> *watcher : {&writeDone, &commandDone})
            QObject::connect(watcher, &QFutureWatcherBase::finished,
                             [&] { chunksAtCompletion << chunks.size(); });
        writeDone.setFuture(rig.manager.sendData(write));
        commandDone.setFuture(rig.manager.sendData(command));
        rig.await(commandDone.future());
        rig.clock.advance(500ms);

        // Eight full chunks plus 3 bytes carry the 163-byte write, and one 11-byte chunk then
        // carries the command. No chunk of the command falls among the write's chunks.
        QCOMPARE(chunks, QList<int>({20, 20, 20, 20, 20, 20, 20, 20, 3, 11}));
        // The write's future completes after the ninth chunk and the command's after the tenth, so
        // each future completes with its own frame.
        QCOMPARE(chunksAtCompletion, QList<qsizetype>({9, 10}));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].first().toByteArray(), write);
        QCOMPARE(requests[1].first().toByteArray(), command);
        QCOMPARE(data.size(), 2); // both echoed
        // The command, sent with value 0, took effect on the board and turned the charge MOS off.
        QVERIFY(!rig.central.bms().chargeMosOn());
    }

    // A frame whose write fails lets the ones behind it go.
    void aFailedFrameDoesNotHoldUpTheNext()
    {
        Rig rig;
        rig.central.setMtuRefused(true);
        QVERIFY(rig.connect());
        QFuture<void> first = rig.manager.sendData(buildWriteParamCmd(QList<std::uint16_t>(77, 1)));
        QFuture<void> second = rig.manager.sendData(buildReadBmsCmd());
        // Dropping the link while the first frame is still being chunked fails that write. The
        // queued second frame fails too, instead of waiting for ever.
        rig.central.dropLink(); // the first frame's next chunk fails
        QVERIFY_THROWS_EXCEPTION(BleError, rig.await(first));
        QVERIFY_THROWS_EXCEPTION(BleError, rig.await(second));

        // After reconnecting, a new send goes out and is answered, so the failed frames left
        // nothing stuck in the queue.
        QVERIFY(rig.connect());
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        rig.await(rig.manager.sendData(buildMosCmd(CommandRegister::chargeMos, 1)));
        rig.clock.advance(500ms);
        QCOMPARE(data.size(), 1);
    }

    void notificationsRefusedOnceRecover()
    {
        Rig rig;
        rig.central.refuseNotifications(1);
        QVERIFY(rig.connect());
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        rig.await(rig.manager.sendData(buildReadBmsCmd()));
        rig.clock.advance(500ms);
        QCOMPARE(data.size(), 1);
        // A single refusal is overcome by the retry, and a read answer then arrives as one
        // 189-byte frame.
        QCOMPARE(data.first().first().toByteArray().size(), 189);
    }

    void noMatchingGroupDropsTheLink()
    {
        Rig rig(group(0));
        QVERIFY(!rig.connect());
        // When no group matches, the connect fails, the link is closed and no device is recorded.
        QVERIFY(rig.log.lines().contains("[BLE] no matching UUID group found"));
        QVERIFY(!rig.central.isConnected(kBoardId));
        QCOMPARE(rig.manager.connectedDeviceId(), QString());
    }

    // A failure after the link came up must not leave an open link that nothing can close.
    void failureAfterLinkUpTearsTheLinkDown()
    {
        Rig rig;
        rig.central.setDiscoveryFails(true);
        QVERIFY(!rig.connect());
        // The error text is logged with a trailing newline, which the count matches exactly.
        QCOMPARE(rig.log.count("[BLE] connect error: service discovery failed\n"), 1);
        QVERIFY(!rig.central.isConnected(kBoardId));
        QCOMPARE(rig.manager.connectedDeviceId(), QString());
    }

    void connectTimeoutGivesFalse()
    {
        Rig rig;
        rig.central.setConnectFault(SimulatedBleCentral::ConnectFault::NeverUp);
        QFuture<bool> result = rig.manager.connectById(kBoardId);
        // At 9.9 s the connect is still pending. await then steps on until it ends with false, not
        // with an exception.
        rig.clock.advance(9900ms);
        QVERIFY(!result.isFinished());
        QCOMPARE(rig.await(result), false);
        QCOMPARE(rig.log.count("[BLE] connect error: "), 1);
    }

    void groupsAreMatchedByTheirOwnCharacteristics_data()
    {
        QTest::addColumn<int>("group");
        for (int g = 1; g <= 4; ++g)
            QTest::addRow("group %d", g) << g;
    }

    void groupsAreMatchedByTheirOwnCharacteristics()
    {
        QFETCH(int, group);
        Rig rig(::group(group));
        QVERIFY(rig.connect());
        // uuidGroups is indexed from 0, and the comparison ignores case. The last writeChar line
        // is the one logged for this link.
        const QString expected = uuidGroups[group - 1].writeUuid.toLower();
        const QString line = rig.log.lines().filter("[BLE] writeChar=").last();
        QVERIFY2(line.toLower().contains("writechar=" + expected), qPrintable(line));
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        rig.await(rig.manager.sendData(buildReadBmsCmd()));
        rig.clock.advance(500ms);
        QCOMPARE(data.size(), 1);
    }

    // An answer in pieces reaches the stream as one frame, its join counted before it.
    void piecesOfAnAnswerAreJoined()
    {
        Rig rig;
        QVERIFY(rig.connect());
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        QSignalSpy joins(&rig.manager, &BleManager::piecesJoined);
        rig.central.splitNextAnswers(1);
        rig.await(rig.manager.sendData(buildReadBmsCmd()));
        rig.clock.advance(500ms);
        QCOMPARE(data.size(), 1);
        QCOMPARE(data[0].first().toByteArray().size(), 189);
        QCOMPARE(joins.size(), 1);
        // The signal's arguments read as one join and no pieces dropped.
        QCOMPARE(joins[0], (QList<QVariant>{1, 0}));
    }

    // Half an answer of a lost link is forgotten: the next link's first answer comes whole, nothing dropped.
    void aNewLinkForgetsHalfAnAnswer()
    {
        Rig rig;
        QVERIFY(rig.connect());
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        QSignalSpy joins(&rig.manager, &BleManager::piecesJoined);
        // The head of a status answer leaves the joiner gathering. The disconnect and reconnect
        // must clear it, or the next answer would be taken as its continuation.
        rig.central.sendGarbageNotification(QByteArray::fromHex("FE03B8010203")); // a status answer's head
        rig.clock.advance(100ms);
        QCOMPARE(data.size(), 0);
        rig.await(rig.manager.disconnect());
        QVERIFY(rig.connect());
        rig.await(rig.manager.sendData(buildReadBmsCmd()));
        rig.clock.advance(500ms);
        QCOMPARE(data.size(), 1);
        QCOMPARE(data[0].first().toByteArray().size(), 189);
        // No join was counted, so the new answer arrived whole and the old head was discarded
        // without being reported.
        QCOMPARE(joins.size(), 0);
    }

    void userDisconnectIsSilentDeviceDropIsNot()
    {
        Rig rig;
        QVERIFY(rig.connect());
        rig.clock.advance(100ms);
        QSignalSpy states(&rig.manager, &BleManager::connectionStateStream);
        rig.await(rig.manager.disconnect());
        rig.clock.advance(1s);
        // A disconnect the user asked for emits no state change and forgets the device id.
        QCOMPARE(states.size(), 0);
        QCOMPARE(rig.manager.connectedDeviceId(), QString());

        QVERIFY(rig.connect());
        rig.clock.advance(100ms);
        states.clear();
        rig.central.dropLink();
        rig.clock.advance(100ms);
        // A drop by the device emits exactly one false state.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().first().toBool(), false);
        // The manager keeps the device after a drop; writes now fail in the client.
        QCOMPARE(rig.manager.connectedDeviceId(), kBoardId);
        QVERIFY_THROWS_EXCEPTION(BleError, rig.await(rig.manager.sendData(buildReadBmsCmd())));
        QCOMPARE(rig.await(rig.manager.readRssi()), 0);
    }

    void readsSignalStrengthWhileLinked()
    {
        Rig rig;
        QVERIFY(rig.connect());
        const int rssi = rig.await(rig.manager.readRssi());
        // The simulated signal strength must lie strictly between -100 and 0.
        QVERIFY2(rssi < 0 && rssi > -100, qPrintable(QString::number(rssi)));
    }

    void scanOffersOnlyValidNames()
    {
        Rig rig;
        // One bystander has no name and the other a lower-case name. Both fail the name filter,
        // which leaves only the board.
        rig.central.addBystander(ScanResult{QStringLiteral("11:22:33:44:55:66"), QString(), -70});
        rig.central.addBystander(
            ScanResult{QStringLiteral("11:22:33:44:55:77"), QStringLiteral("pack-volt"), -60});
        QSignalSpy results(&rig.manager, &BleManager::scanResults);
        rig.await(rig.manager.startScan());
        rig.clock.advance(3s);
        QVERIFY(!results.isEmpty());
        const auto devices = results.last().first().value<QList<BleDevice>>();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.first().id, kBoardId);
        QCOMPARE(devices.first().name, QStringLiteral("BMS-V16"));
        // The scan logs the adapter state before its start and its completion.
        QCOMPARE(rig.log.lines().mid(0, 3),
                 QStringList({"[BLE] adapterState=on", "[BLE] startScan begin", "[BLE] startScan done"}));
        rig.await(rig.manager.stopScan());

        // After a scan the platform knows the name, so a connect by identifier logs it.
        rig.log.clear();
        QVERIFY(rig.connect());
        QCOMPARE(rig.log.lines().first(), QStringLiteral("[BLE] connecting to BMS-V16..."));
        QCOMPARE(rig.manager.connectedDeviceName(), QStringLiteral("BMS-V16"));
    }

    void scanThatCannotStartFails()
    {
        Rig rig;
        rig.central.setScanStartFails(true);
        // A scan that cannot start fails its future with BleError.
        QVERIFY_THROWS_EXCEPTION(BleError, rig.await(rig.manager.startScan()));
    }

    void adapterStateStream()
    {
        Rig rig;
        QVERIFY(rig.manager.isAdapterOn());
        QSignalSpy adapter(&rig.manager, &BleManager::adapterStateStream);
        rig.central.setAdapterPowered(false);
        // The adapter change reaches the manager only after the clock moves, and it then emits a
        // single false.
        rig.clock.advance(100ms);
        QVERIFY(!rig.manager.isAdapterOn());
        QCOMPARE(adapter.size(), 1);
        QCOMPARE(adapter.first().first().toBool(), false);
    }

    void disposeEndsTheStreams()
    {
        Rig rig;
        QVERIFY(rig.connect());
        QSignalSpy data(&rig.manager, &BleManager::dataStream);
        // After dispose, neither a notification nor an adapter change produces anything on
        // dataStream.
        rig.manager.dispose();
        rig.central.sendGarbageNotification();
        rig.central.setAdapterPowered(false);
        rig.clock.advance(1s);
        QCOMPARE(data.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBleManager)
#include "tst_ble_manager.moc"
