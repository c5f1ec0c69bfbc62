// Latency of the BLE link as the application sees it: QtBleCentral through the real Qt Bluetooth stack
// and D-Bus to the fake bluetoothd on a private bus, whose bridge answers like the BMS.
//
//   round trip      writing the 8-byte status read until its 189-byte answer arrives as a notification
//                   (goal: median under 5 ms; the application polls once a second)
//   first answer    connect, discover services, MTU, enable notifications, status read, answer
//
// A measured program rather than a Google Benchmark: it needs its own bus, bluetoothd and event loop.
// Usage: bench_ble_round_trip [round trips, default 200] [links, default 20]

#include "fake_bluez_environment.h"
#include "future_wait.h"
#include "platform/qt_ble_central.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString bridgeId = QStringLiteral("C0:FF:EE:00:00:01");
const QString bridgeService = QStringLiteral("0000fff0-0000-1000-8000-00805f9b34fb");
const QString writeCharacteristic = QStringLiteral("0000fff2-0000-1000-8000-00805f9b34fb");
const QString notifyCharacteristic = QStringLiteral("0000fff1-0000-1000-8000-00805f9b34fb");
const QByteArray statusRead = QByteArray::fromHex("FE031000005C553C");
constexpr qsizetype statusAnswerSize = 189;
constexpr auto stepLimit = 5s;

struct Failure
{
    QString what;
};

template <typename T> T settle(const QFuture<T> &future, const char *step)
{
    if (!waitForFuture(future, stepLimit))
        throw Failure{QStringLiteral("%1: no answer within %2 s").arg(step).arg(stepLimit.count())};
    const QString error = futureError(future);
    if (!error.isEmpty())
        throw Failure{QStringLiteral("%1: %2").arg(step, error)};
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// Writes the status read and runs the event loop until its answer has come back as one notification.
void statusRoundTrip(QtBleCentral &central)
{
    QEventLoop loop;
    bool answered = false;
    const auto connection = QObject::connect(&central, &BleCentral::notificationReceived, &loop,
                                             [&](const QString &, const QString &, const QByteArray &value) {
                                                 answered = value.size() == statusAnswerSize;
                                                 loop.quit();
                                             });
    settle(central.writeWithoutResponse(bridgeId, bridgeService, writeCharacteristic, statusRead), "write");
    if (!answered) {
        QTimer::singleShot(stepLimit, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(connection);
    if (!answered)
        throw Failure{QStringLiteral("no complete status answer")};
}

void openLink(QtBleCentral &central)
{
    settle(central.connectToDevice(bridgeId, 10s), "connect");
    settle(central.discoverServices(bridgeId), "discover services");
    settle(central.requestMtu(bridgeId), "MTU");
    settle(central.enableNotifications(bridgeId, bridgeService, notifyCharacteristic), "notifications");
}

void report(const char *name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double share) {
        return ms[std::min(ms.size() - 1, size_t(share * double(ms.size())))];
    };
    std::printf("%-14s n=%-4zu median %7.3f ms   p90 %7.3f ms   p99 %7.3f ms   min %7.3f ms   max %7.3f ms\n",
                name, ms.size(), at(0.5), at(0.9), at(0.99), ms.front(), ms.back());
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void run(QtBleCentral &central, int roundTrips, int links)
{
    // The bridge must be known to BlueZ before it can be linked by its identifier.
    settle(central.startScan(10s), "scan");
    QEventLoop found;
    QObject::connect(&central, &BleCentral::scanResultsChanged, &found,
                     [&](const QList<ScanResult> &results) {
                         if (!results.isEmpty())
                             found.quit();
                     });
    QTimer::singleShot(stepLimit, &found, &QEventLoop::quit);
    found.exec();
    settle(central.stopScan(), "stop scan");

    std::vector<double> firstAnswer;
    for (int i = 0; i < links; ++i) {
        QElapsedTimer timer;
        timer.start();
        openLink(central);
        statusRoundTrip(central);
        firstAnswer.push_back(elapsedMs(timer));
        settle(central.disconnectFromDevice(bridgeId), "disconnect");
    }

    openLink(central);
    for (int i = 0; i < 10; ++i) // warm-up
        statusRoundTrip(central);
    std::vector<double> roundTrip;
    for (int i = 0; i < roundTrips; ++i) {
        QElapsedTimer timer;
        timer.start();
        statusRoundTrip(central);
        roundTrip.push_back(elapsedMs(timer));
    }
    settle(central.disconnectFromDevice(bridgeId), "disconnect");

    report("round trip", roundTrip);
    report("first answer", firstAnswer);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int roundTrips = arguments.size() > 1 ? arguments.at(1).toInt() : 200;
    const int links = arguments.size() > 2 ? arguments.at(2).toInt() : 20;
    if (roundTrips < 1 || links < 1) {
        std::fprintf(stderr, "usage: bench_ble_round_trip [round trips] [links]\n");
        return 2;
    }

    FakeBluezEnvironment environment(QStringLiteral(OHMTRAIL_FAKE_BLUETOOTHD_PATH));
    QString error;
    if (!environment.startBus(&error) || !environment.startBluez({}, &error)) {
        std::fprintf(stderr, "cannot set up the fake bluetoothd: %s\n", qPrintable(error));
        return 1;
    }
    try {
        QtBleCentral central;
        run(central, roundTrips, links);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench_ble_round_trip: %s\n", qPrintable(failure.what));
        return 1;
    }
    return 0;
}
