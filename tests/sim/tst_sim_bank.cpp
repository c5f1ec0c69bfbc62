#include "core/ble/ble_config.h"
#include "core/ble/ble_manager.h"
#include "core/ble/ble_manager_factory.h"
#include "core/modbus/modbus_cmd.h"
#include "core/parser/bms_parser.h"
#include "sim/simulated_bank.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_bms.h"
#include "sim/virtual_clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QString packId(int pack)
{
    return QStringLiteral("C0:FF:EE:00:00:0%1").arg(pack);
}

// Lets virtual time pass until the future is finished (at most a minute).
template <typename T> QFuture<T> finish(VirtualClock &clock, QFuture<T> future)
{
    for (int step = 0; step < 6000 && !future.isFinished(); ++step)
        clock.advance(10ms);
    return future;
}

template <typename T> bool failedWithBleError(QFuture<T> future)
{
    if (!future.isFinished())
        return false;
    try {
        future.waitForFinished();
    } catch (const BleError &) {
        return true;
    }
    return false;
}

// One BleManager per board on one shared bank, as the bridge runs them, every frame each receives kept.
struct LinkedBank
{
    explicit LinkedBank(int packs, int linked) : bank(clock, SimulationOptions{}, packs)
    {
        QList<QFuture<bool>> connecting;
        for (int pack = 1; pack <= linked; ++pack) {
            managers.push_back(createBleManager(bank, clock));
            frames.append(QList<QByteArray>());
            QObject::connect(
                managers.back().get(), &BleManager::dataStream,
                [this, index = pack - 1](const QByteArray &frame) { frames[index].append(frame); });
            connecting.append(managers.back()->connectById(packId(pack)));
        }
        // All connects run at the same time.
        for (const QFuture<bool> &link : std::as_const(connecting))
            allLinked = finish(clock, link).result() && allLinked;
    }

    BleManager &manager(int pack) { return *managers.at(std::size_t(pack - 1)); }

    // Every linked manager asks its board for the status block; each answer is left in `frames`.
    void readStatusEverywhere()
    {
        for (auto &manager : managers)
            finish(clock, manager->sendData(buildReadBmsCmd()));
        clock.advance(300ms);
    }

    VirtualClock clock;
    SimulatedBank bank;
    std::vector<std::unique_ptr<BleManager>> managers;
    QList<QList<QByteArray>> frames;
    bool allLinked = true;
};

BmsOverview decodedOverview(const QByteArray &frame)
{
    return BmsParser::parseOverview(BmsParser::extractRegisterData(frame).value_or(QByteArray()));
}

} // namespace

class TestSimulatedBank : public QObject
{
    Q_OBJECT

private slots:
    void packOptions_data()
    {
        QTest::addColumn<QString>("firstId");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("capacity");

        QTest::newRow("first as given") << "C0:FF:EE:00:00:01" << 0 << "C0:FF:EE:00:00:01"
                                        << "BMS-V16" << 1000;
        QTest::newRow("second") << "C0:FF:EE:00:00:01" << 1 << "C0:FF:EE:00:00:02"
                                << "BMS-V16-2" << 2000;
        QTest::newRow("last") << "C0:FF:EE:00:00:01" << 7 << "C0:FF:EE:00:00:08"
                              << "BMS-V16-8" << 3040;
        QTest::newRow("carry into the next octet") << "AA:BB:CC:DD:EE:FE" << 3 << "AA:BB:CC:DD:EF:01"
                                                   << "BMS-V16-4" << 500;
        QTest::newRow("no MAC address") << "bench" << 2 << "bench-3"
                                        << "BMS-V16-3" << 2800;
    }

    // Further packs differ in identity, seed and capacity; make, MTU and faults stay shared, the scenario
    // stays with the first.
    void packOptions()
    {
        QFETCH(QString, firstId);
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, capacity);
        SimulationOptions first;
        first.deviceId = firstId;
        first.seed = 40;
        first.uuidGroup = 3;
        first.mtu = 100;
        first.faults = {SimulationFault::WriteRefused};
        first.scenario = SimulationScenario::Overheat;

        const SimulationOptions pack = simulatedPackOptions(first, index);
        QCOMPARE(pack.deviceId, id);
        QCOMPARE(pack.deviceName, name);
        QVERIFY(BleConfig::isValidDevice(pack.deviceName));
        QCOMPARE(pack.seed, 40u + std::uint32_t(index));
        QCOMPARE(int(pack.designCapacityDeciAh), capacity);
        QCOMPARE(pack.uuidGroup, 3);
        QCOMPARE(pack.mtu, 100);
        QCOMPARE(pack.faults, first.faults);
        QCOMPARE(pack.scenario.has_value(), index == 0);
    }

    // One pack is the single simulated board of old, not a bank around it.
    void factoryKeepsOnePackAsItWas()
    {
        VirtualClock clock;
        QVERIFY(qobject_cast<SimulatedBleCentral *>(makeSimulatedCentral(clock, {}, 1).get()));
        const std::unique_ptr<BleCentral> bank = makeSimulatedCentral(clock, {}, 3);
        QVERIFY(qobject_cast<SimulatedBank *>(bank.get()));
        QCOMPARE(qobject_cast<SimulatedBank *>(bank.get())->packCount(), 3);
    }

    // A scan through the application's manager offers every board of the bank, each once, by its name.
    void scanOffersEveryBoard()
    {
        VirtualClock clock;
        SimulatedBank bank(clock, {}, SimulationOptions::kLastPackCount);
        bank.board(0).addBystander({QStringLiteral("5A:11:22:33:44:55"), QString(), -80});
        QSignalSpy lists(&bank, &BleCentral::scanResultsChanged);
        const std::unique_ptr<BleManager> manager = createBleManager(bank, clock);
        QList<BleDevice> offered;
        QObject::connect(manager.get(), &BleManager::scanResults,
                         [&](const QList<BleDevice> &devices) { offered = devices; });

        QVERIFY(!failedWithBleError(finish(clock, manager->startScan())));
        clock.advance(3s);
        const auto merged = lists.last().first().value<QList<ScanResult>>();
        QCOMPARE(merged.size(), SimulationOptions::kLastPackCount + 1); // with the bystander
        QStringList offeredIds;
        for (const BleDevice &device : std::as_const(offered))
            offeredIds.append(device.id);
        QStringList expected;
        for (int pack = 1; pack <= SimulationOptions::kLastPackCount; ++pack)
            expected.append(packId(pack));
        QCOMPARE(offeredIds, expected);
        QCOMPARE(offered.at(4).name, "BMS-V16-5");
        QCOMPARE(bank.platformName(packId(5)), "BMS-V16-5");

        // A new scan starts from an empty list: a board out of reach is not in it.
        finish(clock, bank.stopScan());
        bank.board(2).setBoardInReach(false);
        finish(clock, bank.startScan(3s));
        clock.advance(3s);
        const auto again = lists.last().first().value<QList<ScanResult>>();
        QCOMPARE(again.size(), SimulationOptions::kLastPackCount);
        QVERIFY(std::none_of(again.cbegin(), again.cend(),
                             [](const ScanResult &r) { return r.id == packId(3); }));
    }

    // Three managers linked at the same time each get only their own board's answers: the capacities
    // and serials the status blocks carry are those of three different packs.
    void boardsLinkAtOnceEachWithItsOwnAnswers()
    {
        LinkedBank linked(4, 3);
        QVERIFY(linked.allLinked);
        for (int pack = 1; pack <= 3; ++pack)
            QVERIFY(linked.bank.isConnected(packId(pack)));
        QVERIFY(!linked.bank.isConnected(packId(4)));
        QList<int> requests(4);
        for (int index = 0; index < 4; ++index)
            connect(&linked.bank.board(index).bms(), &VirtualBms::requestReceived, this,
                    [&requests, index] { ++requests[index]; });

        linked.readStatusEverywhere();
        QCOMPARE(requests, QList<int>({1, 1, 1, 0}));
        const QList<std::pair<double, double>> capacities{{97, 100}, {194, 200}, {271.6, 280}};
        QSet<QString> serials;
        for (int index = 0; index < 3; ++index) {
            QCOMPARE(linked.frames[index].size(), 1);
            const BmsOverview overview = decodedOverview(linked.frames[index].first());
            QVERIFY2(overview.capacity() > capacities[index].first &&
                         overview.capacity() <= capacities[index].second,
                     qPrintable(QString::number(overview.capacity())));
            serials.insert(overview.bmsSn());
        }
        QCOMPARE(serials.size(), 3);
    }

    // Out of reach, one board loses its link; the others stay linked and go on answering.
    void boardOutOfReachDropsOnlyItsLink()
    {
        LinkedBank linked(3, 3);
        QVERIFY(linked.allLinked);
        QSignalSpy second(&linked.manager(2), &BleManager::connectionStateStream);
        QSignalSpy others(&linked.manager(1), &BleManager::connectionStateStream);
        QSignalSpy third(&linked.manager(3), &BleManager::connectionStateStream);

        linked.bank.board(1).setBoardInReach(false);
        linked.clock.advance(100ms);
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.first().first().toBool(), false);
        QVERIFY(!linked.bank.isConnected(packId(2)));
        QCOMPARE(others.size() + third.size(), 0);

        linked.readStatusEverywhere();
        QCOMPARE(linked.frames[0].size(), 1);
        QCOMPARE(linked.frames[1].size(), 0);
        QCOMPARE(linked.frames[2].size(), 1);
    }

    // The adapter is one for all boards: off drops every link, reported once; on lets them link again.
    void adapterIsShared()
    {
        LinkedBank linked(3, 3);
        QSignalSpy adapter(&linked.bank, &BleCentral::adapterStateChanged);
        QSignalSpy links(&linked.bank, &BleCentral::connectionStateChanged);
        linked.bank.setAdapterPowered(false);
        VirtualClock::settle();
        QCOMPARE(adapter.size(), 1);
        QCOMPARE(links.size(), 3);
        QCOMPARE(linked.bank.adapterState(), AdapterState::Off);
        QVERIFY(failedWithBleError(finish(linked.clock, linked.bank.connectToDevice(packId(3), 10s))));
        QVERIFY(failedWithBleError(finish(linked.clock, linked.bank.startScan(3s))));

        linked.bank.setAdapterPowered(true);
        VirtualClock::settle();
        QCOMPARE(adapter.size(), 2);
        QVERIFY(!failedWithBleError(finish(linked.clock, linked.bank.connectToDevice(packId(3), 10s))));
    }

    // A connect to a device no board is fails at once as not found, without abandoning a connect to a
    // board under way.
    void unknownDeviceFailsAlone()
    {
        VirtualClock clock;
        SimulatedBank bank(clock, {}, 2);
        QFuture<void> board = bank.connectToDevice(packId(1), 10s);
        QFuture<void> nobody = bank.connectToDevice(packId(9), 2s);
        VirtualClock::settle();
        QVERIFY(nobody.isFinished());
        QVERIFY(failedWithBleError(nobody));
        QVERIFY(!board.isFinished());
        clock.advance(1s);
        QVERIFY(board.isFinished() && !failedWithBleError(board));
        QVERIFY(failedWithBleError(finish(clock, bank.readRssi(packId(9)))));
        QVERIFY(!failedWithBleError(finish(clock, bank.disconnectFromDevice(packId(9)))));
        QVERIFY(bank.isConnected(packId(1)));
    }

    // The scenario plays on the first board only: the flaky link's first outage at 40 s leaves the
    // others in reach.
    void scenarioOnlyOnTheFirstBoard()
    {
        VirtualClock clock;
        SimulationOptions options;
        options.scenario = SimulationScenario::FlakyLink;
        SimulatedBank bank(clock, options, 3);
        clock.advance(41s);
        QVERIFY(!bank.board(0).isBoardInReach());
        QVERIFY(bank.board(1).isBoardInReach());
        QVERIFY(bank.board(2).isBoardInReach());
    }
};

QTEST_GUILESS_MAIN(TestSimulatedBank)
#include "tst_sim_bank.moc"
