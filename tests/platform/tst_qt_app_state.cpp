// The application state over the real Qt Bluetooth stack and the fake bluetoothd: a bound board is
// connected automatically and its first status answer decoded.
#include "fake_bluez_test_main.h"
#include "future_wait.h"
#include "platform/qt_ble_central.h"
#include "platform/system_clock.h"
#include "providers/app_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString bridgeId = QStringLiteral("C0:FF:EE:00:00:01");

} // namespace

class TestQtAppState : public QObject
{
    Q_OBJECT

public:
    explicit TestQtAppState(FakeBluezEnvironment &environment) : m_environment(environment) {}

private slots:
    void boundBoardConnectsAndDecodes()
    {
        QString error;
        QVERIFY2(m_environment.ensureBluez({}, &error), qPrintable(error));
        QtBleCentral central;
        SystemClock clock;
        AppState state(central, clock,
                       StartupSeeds{BoundDevice{QStringLiteral("PACK-V16-FAKE"), bridgeId}, {}});

        // The board was seen in a scan before, as after binding it from the scan sheet.
        QSignalSpy results(&state.bleManagerProvider(), &BleManager::scanResults);
        QVERIFY(waitForFuture(state.bleNotifierProvider().startScan(), 5s));
        QTRY_VERIFY_WITH_TIMEOUT(
            !results.isEmpty() && !results.last().first().value<QList<BleDevice>>().isEmpty(), 5000);
        QVERIFY(waitForFuture(state.bleNotifierProvider().stopScan(), 5s));

        BmsNotifier &bms = state.bmsProvider();
        state.start();

        QTRY_VERIFY_WITH_TIMEOUT(state.isConnectedProvider().value(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(bms.state().overview.has_value(), 5000);
        const BmsOverview &overview = *bms.state().overview;
        QVERIFY(overview.totalVoltage() > 40 && overview.totalVoltage() < 60);
        QCOMPARE(overview.sysStatus().size(), 15);
        QCOMPARE(bms.state().detail->cellVoltages().size(), 16);
        QVERIFY(state.lastUpdateTimeProvider().value().has_value());

        QVERIFY(waitForFuture(state.bleNotifierProvider().disconnect(), 5s));
    }

private:
    FakeBluezEnvironment &m_environment;
};

int main(int argc, char **argv)
{
    return runTestOnFakeBluez<TestQtAppState>(argc, argv, QStringLiteral(OHMTRAIL_FAKE_BLUETOOTHD_PATH));
}

#include "tst_qt_app_state.moc"
