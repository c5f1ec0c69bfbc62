// QtBleCentral through the real Qt Bluetooth stack, against the fake bluetoothd on a private bus.

#include "core/parser/bms_parser.h"
#include "fake_bluez_test_main.h"
#include "future_wait.h"
#include "platform/qt_ble_central.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// waitLimit bounds every future wait in AWAIT_OK, AWAIT_FAILURE and cleanup. signalWaitMs is the
// same five seconds in the millisecond form the QTRY_ macros take. Every expected signal or state
// change in this file must arrive within it.
constexpr auto waitLimit = 5s;
constexpr int signalWaitMs = 5000;

// The address under which bluetoothd's default bridge advertises. The scan test shows platformName
// also finds it when written in lower case.
const QString bridgeId = QStringLiteral("C0:FF:EE:00:00:01");
const QString bridgeName = QStringLiteral("PACK-V16-FAKE");
const QString deviceInformationService = QStringLiteral("0000180a-0000-1000-8000-00805f9b34fb");
const QString bridgeService = QStringLiteral("0000fff0-0000-1000-8000-00805f9b34fb");
const QString writeCharacteristic = QStringLiteral("0000fff2-0000-1000-8000-00805f9b34fb");
const QString notifyCharacteristic = QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb");
// The request written to the bridge's write characteristic. Each whole write of it is answered by
// one notification of statusAnswerSize bytes, and BmsParser::extractRegisterData cuts that answer
// down to 184 bytes of register data.
const QByteArray statusRead = QByteArray::fromHex("FE031000005C553C");
constexpr int statusAnswerSize = 189;

// Waits for the future and fails the test function when it times out or fails.
#define AWAIT_OK(future)                                                                                     \
    do {                                                                                                     \
        QVERIFY2(waitForFuture(future, waitLimit), "the operation did not finish in time");                  \
        const QString error_ = futureError(future);                                                          \
        QVERIFY2(error_.isEmpty(), qPrintable(error_));                                                      \
    } while (false)

// Waits for the future and fails the test function unless it failed; the error text is left in `error`.
#define AWAIT_FAILURE(future, error)                                                                         \
    do {                                                                                                     \
        QVERIFY2(waitForFuture(future, waitLimit), "the operation did not finish in time");                  \
        error = futureError(future);                                                                         \
        QVERIFY2(!error.isEmpty(), "the operation succeeded");                                               \
    } while (false)

// Reads a property of the hci0 adapter straight from bluetoothd over the system bus, past
// QtBleCentral. Tests use it to check what the central really did to the adapter, such as whether
// discovery is running.
QVariant adapterProperty(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.bluez.Adapter1"), name});
    // Blocks for at most 5000 ms. If no argument comes back, value(0) yields an invalid QVariant,
    // the cast gives an empty QDBusVariant, and toBool() on the result reads false.
    const QDBusMessage answer = QDBusConnection::systemBus().call(get, QDBus::Block, 5000);
    return qvariant_cast<QDBusVariant>(answer.arguments().value(0)).variant();
}

} // namespace

// Runs each slot against a freshly reset bluetoothd and a new QtBleCentral built in init(). Tests
// that restart bluetoothd also rebuild m_central, so the central never outlives the daemon state
// it was made for.
class TestQtBleCentral : public QObject
{
    Q_OBJECT

public:
    explicit TestQtBleCentral(FakeBluezEnvironment &environment) : m_environment(environment) {}

private slots:
    // QtTest calls init() before and cleanup() after every test function, including each row of a
    // data-driven one.
    void init();
    void cleanup();

    void adapterFollowsBluetoothdComingAndGoing();
    void adapterOffStopsScanningAndLinks();
    void adapterFollowsHotplug();

    // Scanning tests read the whole device list from the last scanResultsChanged emission, because
    // each emission carries the complete list.
    void scanListsDistinctDevicesWithLatestRssi();
    void scanEndsByItselfAfterTheLimit();

    void statusReadRoundTrip();
    void relinkWorksWithFreshServices();
    void groupFourBridge();

    void deviceDropReportsLinkDown();
    void connectTimesOutAndLeavesNoLink();
    // Each _data function builds a row table that the test of the same name reads back with
    // QFETCH. That test runs once per row, with init and cleanup around each run.
    void connectFailures_data();
    void connectFailures();
    void disconnectCancelsPendingConnect();
    void connectFindsADeviceBlueZForgot();
    void locatingEndsWithoutTheDevice_data();
    void locatingEndsWithoutTheDevice();

    void mtuComesFromBluez();
    void writesLongerThanTheLinkTakesFail();
    void refusedNotificationsFailAndCanBeRetried();
    void operationsNeedALinkAndKnownAttributes_data();
    void operationsNeedALinkAndKnownAttributes();
    void rssiIsKnownWhileScanning();

private:
    // The helpers fail through QVERIFY, which returns only from the helper. A caller goes on
    // unless it checks QTest::currentTestFailed(), as linkBridge does after findBridge.
    void control(const QString &member, const QVariantList &arguments = {});
    void findBridge();
    void linkBridge();
    void openNotifications();

    // Not owned here; the object is handed in by runTestOnFakeBluez's caller.
    FakeBluezEnvironment &m_environment;
    // A unique_ptr so tests can destroy the central and build a new one around a bluetoothd
    // restart. It is null only between cleanup and the next init.
    std::unique_ptr<QtBleCentral> m_central;
};

// Tests such as groupFourBridge leave bluetoothd stopped, so init starts it again with default
// arguments before anything else.
void TestQtBleCentral::init()
{
    QString error;
    QVERIFY2(m_environment.ensureBluez({}, &error), qPrintable(error));
    // The reset brings back default devices, RSSI, MTU and connect and notify behaviour. Each
    // control call a test made is undone, and bluetoothd again knows no devices.
    QVERIFY2(m_environment.reset(&error), qPrintable(error));
    // Built last, once bluetoothd is up, because Qt picks its BlueZ backend once per process.
    m_central = std::make_unique<QtBleCentral>();
}

void TestQtBleCentral::cleanup()
{
    // Qt warns about a controller deleted while linked.
    if (m_central && m_central->isConnected(bridgeId))
        waitForFuture(m_central->disconnectFromDevice(bridgeId), waitLimit);
    // The central is destroyed here, before the next init resets the daemon under it.
    m_central.reset();
}

// Forwards a named control call with its arguments to the fake daemon. A failed call marks the
// test failed, but the calling test keeps running.
void TestQtBleCentral::control(const QString &member, const QVariantList &arguments)
{
    QString error;
    QVERIFY2(m_environment.control(member, arguments, &error), qPrintable(error));
}

// Scans until the bridge is listed; the scan keeps running.
void TestQtBleCentral::findBridge()
{
    // The spy is created before startScan so it also catches the empty list a new scan emits
    // first.
    QSignalSpy results(m_central.get(), &BleCentral::scanResultsChanged);
    // The 10 s limit outlasts any wait in these tests, so callers can rely on the scan still
    // running.
    const QFuture<void> scan = m_central->startScan(10s);
    AWAIT_OK(scan);
    const auto listed = [&] {
        const QList<ScanResult> latest =
            results.isEmpty() ? QList<ScanResult>() : results.last().at(0).value<QList<ScanResult>>();
        return std::any_of(latest.cbegin(), latest.cend(),
                           [](const ScanResult &r) { return r.id == bridgeId; });
    };
    // Polls the lambda until the bridge appears in the latest list or signalWaitMs passes.
    QTRY_VERIFY_WITH_TIMEOUT(listed(), signalWaitMs);
}

void TestQtBleCentral::linkBridge()
{
    findBridge();
    // Stops here if no scan result listed the bridge, so the connect below is never attempted
    // blindly.
    if (QTest::currentTestFailed())
        return;
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 10s);
    AWAIT_OK(link);
    QVERIFY(m_central->isConnected(bridgeId));
}

void TestQtBleCentral::openNotifications()
{
    // Services must be discovered first; without that, enableNotifications fails with "no
    // discovered service".
    const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
    AWAIT_OK(services);
    const QFuture<void> notifications =
        m_central->enableNotifications(bridgeId, bridgeService, notifyCharacteristic);
    AWAIT_OK(notifications);
}

// --- adapter ---------------------------------------------------------------------------------------

// Qt settles on its BlueZ backend once per process, so the central must not touch Qt Bluetooth before
// bluetoothd is there: a desktop session may start before it.
void TestQtBleCentral::adapterFollowsBluetoothdComingAndGoing()
{
    // The old central is destroyed before bluetoothd stops, and the new one is built while the
    // daemon is absent.
    m_central.reset();
    m_environment.stopBluez();
    m_central = std::make_unique<QtBleCentral>();
    QCOMPARE(m_central->adapterState(), AdapterState::Unavailable);
    // Told apart from a missing adapter: the window says to start the service.
    QVERIFY(!m_central->serviceRunning());
    QCOMPARE(bluetoothProblem(m_central->adapterState(), m_central->serviceRunning()),
             BluetoothProblem::NoService);
    // Created after construction, so it counts only changes from here on: one when bluetoothd
    // appears and one when it goes.
    QSignalSpy service(m_central.get(), &BleCentral::serviceRunningChanged);
    QString error;
    const QFuture<void> scan = m_central->startScan(1s);
    AWAIT_FAILURE(scan, error);
    QVERIFY2(error.contains("unavailable"), qPrintable(error));
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 1s);
    // A connect fails too while the service is missing; only the fact of failure is checked.
    AWAIT_FAILURE(link, error);

    QSignalSpy states(m_central.get(), &BleCentral::adapterStateChanged);
    QVERIFY2(m_environment.startBluez({}, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(m_central->adapterState(), AdapterState::On, signalWaitMs);
    // Exactly one adapterStateChanged signal on the way from Unavailable to On, with no Off state
    // reported in between.
    QCOMPARE(states.count(), 1);
    QVERIFY(m_central->serviceRunning());
    QCOMPARE(service.count(), 1);
    // Shows that Qt Bluetooth works even though the central was built before bluetoothd existed.
    findBridge();

    m_environment.stopBluez();
    QTRY_COMPARE_WITH_TIMEOUT(m_central->adapterState(), AdapterState::Unavailable, signalWaitMs);
    QVERIFY(!m_central->serviceRunning());
    // A count of 2 means one signal for coming and one for going.
    QCOMPARE(service.count(), 2);
}

void TestQtBleCentral::adapterOffStopsScanningAndLinks()
{
    // The state after init is On, because init brings the daemon up and resets it.
    QCOMPARE(m_central->adapterState(), AdapterState::On);
    linkBridge();
    QSignalSpy states(m_central.get(), &BleCentral::adapterStateChanged);
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);

    // Powering the adapter off must report Off once and drop the link once.
    control("SetPowered", {false});
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 1, signalWaitMs);
    QCOMPARE(states.at(0).at(0).value<AdapterState>(), AdapterState::Off);
    QCOMPARE(m_central->adapterState(), AdapterState::Off);
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, signalWaitMs);
    // connectionStateChanged carries the device id and whether it is now linked.
    QCOMPARE(links.at(0), QVariantList({bridgeId, false}));
    QVERIFY(!m_central->isConnected(bridgeId));

    QString error;
    const QFuture<void> scan = m_central->startScan(10s);
    AWAIT_FAILURE(scan, error);
    // "powered off" is a different message from "unavailable" and "no adapter", so callers can
    // tell the three cases apart.
    QVERIFY2(error.contains("powered off"), qPrintable(error));

    control("SetPowered", {true});
    QTRY_COMPARE_WITH_TIMEOUT(m_central->adapterState(), AdapterState::On, signalWaitMs);
    const QFuture<void> again = m_central->startScan(10s);
    // After power returns, scanning works without building a new central.
    AWAIT_OK(again);
}

void TestQtBleCentral::adapterFollowsHotplug()
{
    linkBridge();
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    // Removes the adapter while bluetoothd keeps running, so the state becomes Unavailable but
    // serviceRunning() stays true.
    control("SetAdapterPresent", {false});
    QTRY_COMPARE_WITH_TIMEOUT(m_central->adapterState(), AdapterState::Unavailable, signalWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, signalWaitMs);
    QCOMPARE(links.at(0), QVariantList({bridgeId, false}));
    QString error;
    const QFuture<void> scan = m_central->startScan(10s);
    AWAIT_FAILURE(scan, error);
    QVERIFY2(error.contains("no adapter"), qPrintable(error));
    QVERIFY(m_central->serviceRunning());
    // With the service up and no adapter, bluetoothProblem reports NoAdapter rather than
    // NoService.
    QCOMPARE(bluetoothProblem(m_central->adapterState(), m_central->serviceRunning()),
             BluetoothProblem::NoAdapter);

    QSignalSpy states(m_central.get(), &BleCentral::adapterStateChanged);
    control("SetAdapterPresent", {true});
    QTRY_COMPARE_WITH_TIMEOUT(m_central->adapterState(), AdapterState::On, signalWaitMs);
    QCOMPARE(states.count(), 1);
    findBridge();
}

// --- scanning --------------------------------------------------------------------------------------

void TestQtBleCentral::scanListsDistinctDevicesWithLatestRssi()
{
    // Adds a second advertiser with an empty name and RSSI -71, next to the default bridge.
    control("AddAdvertiser", {"C0:FF:EE:00:00:02", "", -71});
    QSignalSpy results(m_central.get(), &BleCentral::scanResultsChanged);
    const QFuture<void> scan = m_central->startScan(10s);
    AWAIT_OK(scan);
    const auto latest = [&] {
        return results.isEmpty() ? QList<ScanResult>() : results.last().at(0).value<QList<ScanResult>>();
    };
    QTRY_COMPARE_WITH_TIMEOUT(latest().size(), 2, signalWaitMs);
    // The first emission is the empty list that opens every new scan.
    QCOMPARE(results.first().at(0).value<QList<ScanResult>>(),
             QList<ScanResult>()); // a new scan starts empty
    const QList<ScanResult> first = latest();
    // The bridge's default advertising values are its name and RSSI -58.
    QVERIFY(first.contains(ScanResult{bridgeId, bridgeName, -58}));
    QVERIFY(first.contains(ScanResult{"C0:FF:EE:00:00:02", "", -71}));
    QCOMPARE(m_central->platformName(bridgeId), bridgeName);
    QCOMPARE(m_central->platformName("c0:ff:ee:00:00:01"), bridgeName);
    // A device advertised without a name gives an empty platform name.
    QCOMPARE(m_central->platformName("C0:FF:EE:00:00:02"), QString());

    // A changed RSSI replaces the device's entry rather than adding a new one, so the list stays
    // at two entries.
    control("SetRssi", {bridgeId, -44});
    QTRY_VERIFY_WITH_TIMEOUT(latest().contains(ScanResult{bridgeId, bridgeName, -44}), signalWaitMs);
    QCOMPARE(latest().size(), 2);
    QCOMPARE(latest().at(0).id, first.at(0).id); // order of first sighting stays

    // A device that shows up later goes to the end.
    control("AddAdvertiser", {"C0:FF:EE:00:00:03", "HL-LATE", -80});
    QTRY_COMPARE_WITH_TIMEOUT(latest().size(), 3, signalWaitMs);
    QCOMPARE(latest().at(2), (ScanResult{"C0:FF:EE:00:00:03", "HL-LATE", -80}));

    // stopScan must end discovery in bluetoothd itself, not only in the central.
    const QFuture<void> stop = m_central->stopScan();
    AWAIT_OK(stop);
    QCOMPARE(adapterProperty("Discovering").toBool(), false);
    // Stopping when no scan runs succeeds with no error.
    const QFuture<void> stopAgain = m_central->stopScan();
    AWAIT_OK(stopAgain);
}

void TestQtBleCentral::scanEndsByItselfAfterTheLimit()
{
    // The future resolves with discovery already on, as the next check shows. After 300 ms the
    // central turns it off without any stopScan call.
    const QFuture<void> scan = m_central->startScan(300ms);
    AWAIT_OK(scan);
    QCOMPARE(adapterProperty("Discovering").toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(adapterProperty("Discovering").toBool(), false, signalWaitMs);
}

// --- the link --------------------------------------------------------------------------------------

void TestQtBleCentral::statusReadRoundTrip()
{
    // Created before linkBridge so the up signal from the connect is counted.
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    linkBridge();
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, signalWaitMs);
    QCOMPARE(links.at(0), QVariantList({bridgeId, true}));

    const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
    AWAIT_OK(services);
    // Compared as a whole list, so service order and characteristic order both matter: the notify
    // characteristic is listed before the write characteristic.
    const QList<GattServiceInfo> expected{
        {deviceInformationService, {"00002a29-0000-1000-8000-00805f9b34fb"}},
        {bridgeService, {notifyCharacteristic, writeCharacteristic}},
    };
    QCOMPARE(services.result(), expected);

    const QFuture<int> mtu = m_central->requestMtu(bridgeId);
    AWAIT_OK(mtu);
    // 247 is the MTU bluetoothd reports after a reset.
    QCOMPARE(mtu.result(), 247);

    const QFuture<void> notifications =
        m_central->enableNotifications(bridgeId, bridgeService, notifyCharacteristic);
    AWAIT_OK(notifications);
    // Created after notifications are on, so it counts only answers to the writes below.
    QSignalSpy received(m_central.get(), &BleCentral::notificationReceived);
    const QFuture<void> write =
        m_central->writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic, statusRead);
    AWAIT_OK(write);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, signalWaitMs);
    QCOMPARE(received.at(0).at(0).toString(), bridgeId);
    QCOMPARE(received.at(0).at(1).toString(), notifyCharacteristic);
    const QByteArray answer = received.at(0).at(2).toByteArray();
    QCOMPARE(answer.size(), statusAnswerSize);
    const std::optional<QByteArray> data = BmsParser::extractRegisterData(answer);
    QVERIFY(data);
    QCOMPARE(data->size(), 184);
    const BmsOverview overview = BmsParser::parseOverview(*data);
    // Only plausible ranges are checked, not exact values.
    QVERIFY2(overview.totalVoltage() > 10 && overview.totalVoltage() < 100,
             qPrintable(QString::number(overview.totalVoltage())));
    QVERIFY(overview.soc() >= 0 && overview.soc() <= 100);
    QVERIFY(overview.maxCellVoltage() >= overview.minCellVoltage() && overview.minCellVoltage() > 2);

    // The same request in two chunks, then whole again: two answers, never joined.
    for (const QByteArray &chunk : {statusRead.left(3), statusRead.mid(3), statusRead}) {
        const QFuture<void> written =
            m_central->writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic, chunk);
        AWAIT_OK(written);
    }
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, signalWaitMs);
    QCOMPARE(received.at(1).at(2).toByteArray().size(), statusAnswerSize);
    QCOMPARE(received.at(2).at(2).toByteArray().size(), statusAnswerSize);

    const QFuture<void> down = m_central->disconnectFromDevice(bridgeId);
    AWAIT_OK(down);
    QVERIFY(!m_central->isConnected(bridgeId));
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 2, signalWaitMs);
    QCOMPARE(links.at(1), QVariantList({bridgeId, false}));
    // Disconnecting a device that is already down succeeds.
    const QFuture<void> downAgain = m_central->disconnectFromDevice(bridgeId);
    AWAIT_OK(downAgain);
}

// Every link gets its own QLowEnergyService objects: a second link works like the first.
void TestQtBleCentral::relinkWorksWithFreshServices()
{
    linkBridge();
    openNotifications();
    // The disconnect runs on the first central. The link made next must not reuse its services.
    const QFuture<void> down = m_central->disconnectFromDevice(bridgeId);
    AWAIT_OK(down);

    // Connected by identifier alone, by a central that never saw the device: BlueZ knows it, so no
    // discovery runs, and the name is the one bluetoothd keeps (a recording names the board by it).
    m_central = std::make_unique<QtBleCentral>();
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 10s);
    AWAIT_OK(link);
    QCOMPARE(m_central->platformName(bridgeId), bridgeName);
    openNotifications();
    QSignalSpy received(m_central.get(), &BleCentral::notificationReceived);
    const QFuture<void> write =
        m_central->writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic, statusRead);
    AWAIT_OK(write);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, signalWaitMs);
    QCOMPARE(received.at(0).at(2).toByteArray().size(), statusAnswerSize);
}

void TestQtBleCentral::groupFourBridge()
{
    // The central goes before bluetoothd is restarted with the extra arguments and is rebuilt
    // after, as in the other restart tests.
    m_central.reset();
    QString error;
    QVERIFY2(m_environment.startBluez({"--group", "4"}, &error), qPrintable(error));
    m_central = std::make_unique<QtBleCentral>();
    linkBridge();
    const QString service = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
    const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
    AWAIT_OK(services);
    // at(1) is the bridge's own service in this setup. It is compared in the lower case it was
    // discovered in.
    QCOMPARE(services.result().at(1),
             (GattServiceInfo{
                 service, {"6e400002-b5a3-f393-e0a9-e50e24dcca9e", "6e400003-b5a3-f393-e0a9-e50e24dcca9e"}}));
    const QFuture<void> notifications =
        m_central->enableNotifications(bridgeId, service, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    AWAIT_OK(notifications);
    QSignalSpy received(m_central.get(), &BleCentral::notificationReceived);
    const QFuture<void> write = m_central->writeWithoutResponse(
        bridgeId, service, "6e400003-b5a3-f393-e0a9-e50e24dcca9e", statusRead);
    AWAIT_OK(write);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, signalWaitMs);
    // Notifications report the characteristic in its discovered lower-case form.
    QCOMPARE(received.at(0).at(1).toString(), "6e400002-b5a3-f393-e0a9-e50e24dcca9e");
    m_environment.stopBluez(); // the next test gets the default bridge again
}

void TestQtBleCentral::deviceDropReportsLinkDown()
{
    linkBridge();
    openNotifications();
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    // The device ends the link from its side, not through the central.
    control("DropLink");
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, signalWaitMs);
    QCOMPARE(links.at(0), QVariantList({bridgeId, false}));
    QVERIFY(!m_central->isConnected(bridgeId));

    QString error;
    const QFuture<void> write =
        m_central->writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic, statusRead);
    AWAIT_FAILURE(write, error);
    QVERIFY2(error.contains("not linked"), qPrintable(error));
    const QFuture<void> down = m_central->disconnectFromDevice(bridgeId);
    AWAIT_OK(down);
    // Disconnecting after the drop succeeds and emits no second down signal.
    QCOMPARE(links.count(), 1);
}

void TestQtBleCentral::connectTimesOutAndLeavesNoLink()
{
    findBridge();
    // "hang" makes the device never answer a connect.
    control("SetConnectBehaviour", {"hang"});
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    QElapsedTimer clock;
    clock.start();
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 500ms);
    QString error;
    AWAIT_FAILURE(link, error);
    // The lower bound allows timer slack under 500 ms. The upper bound shows that the 500 ms
    // argument ended the attempt, not some later limit.
    QVERIFY2(clock.elapsed() >= 450 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(error.contains("500 ms"), qPrintable(error));
    QVERIFY(!m_central->isConnected(bridgeId));

    // Nothing is left half-open: the device connects normally at once.
    control("SetConnectBehaviour", {"normal"});
    const QFuture<void> again = m_central->connectToDevice(bridgeId, 10s);
    AWAIT_OK(again);
    // The timed-out attempt emitted nothing, so the only signal is the up signal of this second
    // connect.
    QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, signalWaitMs);
    QCOMPARE(links.at(0), QVariantList({bridgeId, true}));
}

void TestQtBleCentral::connectFailures_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<bool>("scanFirst");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("errorPart");
    // The first row has the device refuse after a scan found it. The second row passes an id that
    // is not an address and runs no scan first.
    QTest::newRow("refused by the device") << "fail" << true << bridgeId << "UnknownError";
    QTest::newRow("not an address") << "normal" << false << "PACK-V16"
                                    << "not a Bluetooth address";
}

void TestQtBleCentral::connectFailures()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, scanFirst);
    QFETCH(QString, id);
    QFETCH(QString, errorPart);
    if (scanFirst)
        findBridge();
    control("SetConnectBehaviour", {behaviour});
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    QString error;
    const QFuture<void> link = m_central->connectToDevice(id, 10s);
    AWAIT_FAILURE(link, error);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(!m_central->isConnected(id));
    // Gives a late connectionStateChanged time to arrive before checking that none came.
    QTest::qWait(50);
    QCOMPARE(links.count(), 0);
}

void TestQtBleCentral::disconnectCancelsPendingConnect()
{
    findBridge();
    control("SetConnectBehaviour", {"hang"});
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 10s);
    // Lets the connect get under way before it is cancelled.
    QTest::qWait(50);
    const QFuture<void> down = m_central->disconnectFromDevice(bridgeId);
    AWAIT_OK(down);
    QString error;
    // Cancelling makes the pending connect fail rather than stay open.
    AWAIT_FAILURE(link, error);
    QVERIFY2(error.contains("cancelled"), qPrintable(error));
    QVERIFY(!m_central->isConnected(bridgeId));
    QTest::qWait(50);
    QCOMPARE(links.count(), 0);
}

// bluetoothd forgets unpaired devices a while after discovery and on restart; after the fake's reset it
// knows none. A connect by identifier then discovers the device itself, which is no scan.
void TestQtBleCentral::connectFindsADeviceBlueZForgot()
{
    // Watches that the discovery the connect runs on its own never shows up as scan results.
    QSignalSpy results(m_central.get(), &BleCentral::scanResultsChanged);
    QElapsedTimer clock;
    clock.start();
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 10s);
    AWAIT_OK(link);
    // Well under the 10 s limit, so the device was found quickly rather than at the timeout.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_central->isConnected(bridgeId));
    QCOMPARE(m_central->platformName(bridgeId), bridgeName);
    // The discovery the connect started is switched off once the link is up.
    QTRY_COMPARE_WITH_TIMEOUT(adapterProperty("Discovering").toBool(), false, signalWaitMs);
    QCOMPARE(results.count(), 0);

    openNotifications();
    QSignalSpy received(m_central.get(), &BleCentral::notificationReceived);
    const QFuture<void> write =
        m_central->writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic, statusRead);
    AWAIT_OK(write);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, signalWaitMs);
    QCOMPARE(received.at(0).at(2).toByteArray().size(), statusAnswerSize);
}

void TestQtBleCentral::locatingEndsWithoutTheDevice_data()
{
    QTest::addColumn<bool>("userScan");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("errorPart");
    // The first row times out after 500 ms. The second row is cancelled within its 10 s limit, so
    // its failure can only come from the disconnect. The third row has a user scan running during
    // the connect.
    QTest::newRow("timeout") << false << false << "C0:FF:EE:00:00:09 was not found";
    QTest::newRow("cancelled") << false << true << "cancelled";
    QTest::newRow("timeout during a scan") << true << false << "was not found";
}

// A device that never shows up: the connect fails within its timeout (or when cancelled), and the
// discovery it ran ends with it, while a scan of the user's goes on.
void TestQtBleCentral::locatingEndsWithoutTheDevice()
{
    QFETCH(bool, userScan);
    QFETCH(bool, cancel);
    QFETCH(QString, errorPart);
    const QString absent = QStringLiteral("C0:FF:EE:00:00:09");
    if (userScan)
        findBridge();
    QSignalSpy links(m_central.get(), &BleCentral::connectionStateChanged);
    const QFuture<void> link = m_central->connectToDevice(absent, cancel ? 10s : 500ms);
    // Waits until discovery is on, so a cancel lands while the device is still being located.
    QTRY_VERIFY_WITH_TIMEOUT(adapterProperty("Discovering").toBool(), signalWaitMs);
    if (cancel) {
        const QFuture<void> down = m_central->disconnectFromDevice(absent);
        AWAIT_OK(down);
    }
    QString error;
    AWAIT_FAILURE(link, error);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(!m_central->isConnected(absent));
    if (userScan) {
        // The user's scan must still be running once the failed connect has ended its own
        // discovery.
        QTest::qWait(100);
        QCOMPARE(adapterProperty("Discovering").toBool(), true);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(adapterProperty("Discovering").toBool(), false, signalWaitMs);
    }
    // A device that was never linked emits no link signals.
    QCOMPARE(links.count(), 0);
}

// --- after linking ---------------------------------------------------------------------------------

void TestQtBleCentral::mtuComesFromBluez()
{
    // Set before linking so that the link reports 185.
    control("SetMtu", {185});
    linkBridge();
    const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
    AWAIT_OK(services);
    const QFuture<int> mtu = m_central->requestMtu(bridgeId);
    AWAIT_OK(mtu);
    QCOMPARE(mtu.result(), 185);

    const QFuture<void> down = m_central->disconnectFromDevice(bridgeId);
    AWAIT_OK(down);
    // bluetoothd then no longer exposes the MTU, and requestMtu fails with a message naming it
    // instead of returning a number.
    control("SetMtuVisible", {false});
    const QFuture<void> link = m_central->connectToDevice(bridgeId, 10s);
    AWAIT_OK(link);
    const QFuture<int> hidden = m_central->requestMtu(bridgeId);
    QString error;
    AWAIT_FAILURE(hidden, error);
    QVERIFY2(error.contains("MTU"), qPrintable(error));
}

void TestQtBleCentral::writesLongerThanTheLinkTakesFail()
{
    linkBridge();
    openNotifications();
    // Writes the given number of zero bytes to the bridge's write characteristic.
    const auto write = [&](qsizetype size) {
        return m_central->writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic,
                                               QByteArray(size, '\0'));
    };

    // With the MTU unknown, BlueZ's late refusal of a long chunk fails the next write.
    const QFuture<void> tooLong = write(245);
    AWAIT_OK(tooLong);
    QString error;
    // Writes single bytes 5 ms apart, up to 200 times, until one fails, because the refusal
    // arrives after the long write has already completed.
    for (int attempt = 0; attempt < 200 && error.isEmpty(); ++attempt) {
        const QFuture<void> next = write(1);
        QVERIFY(waitForFuture(next, waitLimit));
        error = futureError(next);
        QTest::qWait(5);
    }
    QVERIFY2(error.contains("CharacteristicWriteError"), qPrintable(error));
    // Only one write carries the refusal; the next one succeeds again.
    const QFuture<void> afterwards = write(1);
    AWAIT_OK(afterwards);

    // With the MTU known, the central refuses at once.
    const QFuture<int> mtu = m_central->requestMtu(bridgeId);
    AWAIT_OK(mtu);
    const QFuture<void> refused = write(245);
    AWAIT_FAILURE(refused, error);
    // The limit of 244 is the 247-byte MTU minus the 3-byte ATT write header.
    QVERIFY2(error.contains("244"), qPrintable(error));
    const QFuture<void> fits = write(244);
    AWAIT_OK(fits);
}

void TestQtBleCentral::refusedNotificationsFailAndCanBeRetried()
{
    // The device refuses to enable notifications from the start of this link.
    control("SetNotifyRefused", {true});
    linkBridge();
    const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
    AWAIT_OK(services);
    QString error;
    const QFuture<void> refused =
        m_central->enableNotifications(bridgeId, bridgeService, notifyCharacteristic);
    AWAIT_FAILURE(refused, error);
    QVERIFY2(error.contains("DescriptorWriteError"), qPrintable(error));

    control("SetNotifyRefused", {false});
    // A refused enable leaves nothing in the way; the same call succeeds once the device accepts.
    const QFuture<void> retry = m_central->enableNotifications(bridgeId, bridgeService, notifyCharacteristic);
    AWAIT_OK(retry);
}

void TestQtBleCentral::operationsNeedALinkAndKnownAttributes_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("characteristic");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("not linked") << false << bridgeService << writeCharacteristic << "not linked";
    // The linked rows discover services first, so their failures come from the unknown attributes,
    // not from a missing discovery.
    QTest::newRow("unknown service") << true << "0000ffe0-0000-1000-8000-00805f9b34fb" << writeCharacteristic
                                     << "no discovered service";
    QTest::newRow("unknown characteristic") << true << bridgeService << "0000fff9-0000-1000-8000-00805f9b34fb"
                                            << "no characteristic";
}

void TestQtBleCentral::operationsNeedALinkAndKnownAttributes()
{
    QFETCH(bool, linked);
    QFETCH(QString, service);
    QFETCH(QString, characteristic);
    QFETCH(QString, errorPart);
    if (linked) {
        linkBridge();
        const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
        AWAIT_OK(services);
    }
    QString error;
    const QFuture<void> write =
        m_central->writeWithoutResponse(bridgeId, service, characteristic, statusRead);
    AWAIT_FAILURE(write, error);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    const QFuture<void> notifications = m_central->enableNotifications(bridgeId, service, characteristic);
    AWAIT_FAILURE(notifications, error);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    if (!linked) {
        // Only the unlinked row checks these, since MTU, RSSI and discovery take no attribute to
        // be unknown.
        for (const QFuture<int> &future : {m_central->requestMtu(bridgeId), m_central->readRssi(bridgeId)}) {
            AWAIT_FAILURE(future, error);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
        }
        const QFuture<QList<GattServiceInfo>> services = m_central->discoverServices(bridgeId);
        // Only the failure of the unlinked discovery is checked, not its message.
        AWAIT_FAILURE(services, error);
    }
}

// bluetoothd keeps a signal strength only while it discovers; after the scan there is none to read.
void TestQtBleCentral::rssiIsKnownWhileScanning()
{
    linkBridge();
    // findBridge's scan is still running, so bluetoothd has the default RSSI of -58.
    const QFuture<int> first = m_central->readRssi(bridgeId);
    AWAIT_OK(first);
    QCOMPARE(first.result(), -58);
    control("SetRssi", {bridgeId, -67});
    // The lambda returns 0 when a read fails, which never equals -67, so QTRY keeps polling until
    // the new value is read.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            const QFuture<int> rssi = m_central->readRssi(bridgeId);
            return waitForFuture(rssi, waitLimit) && futureError(rssi).isEmpty() ? rssi.result() : 0;
        }(),
        -67, signalWaitMs);

    const QFuture<void> stop = m_central->stopScan();
    AWAIT_OK(stop);
    QString error;
    // Polls until a read fails, because bluetoothd may drop the stored value some time after
    // discovery stops.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QFuture<int> rssi = m_central->readRssi(bridgeId);
            waitForFuture(rssi, waitLimit);
            error = futureError(rssi);
            return !error.isEmpty();
        }(),
        signalWaitMs);
    QVERIFY2(error.contains("RSSI"), qPrintable(error));
}

int main(int argc, char **argv)
{
    // Runs the test class against the fake bluetoothd at the path the macro gives.
    return runTestOnFakeBluez<TestQtBleCentral>(argc, argv, QStringLiteral(OHMTRAIL_FAKE_BLUETOOTHD_PATH));
}

#include "tst_qt_ble_central.moc"
