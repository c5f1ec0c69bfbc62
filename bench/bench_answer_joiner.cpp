// Cost of the data stream per status answer: the answer arriving whole in one notification against the
// same answer in 20-byte pieces (a bridge that grants no MTU above 23). Goal: at most 2x.
//
// "Stream": from the central's notifications through the BLE manager to the frame delivered on its data
// stream (the queued hand-over included). "Join": the joiner alone, the part the pieces add.

#include "core/ble/answer_joiner.h"
#include "core/ble/ble_manager_native.h"
#include "core/modbus/crc16.h"
#include "sim/simulated_ble_central.h"
#include "support/virtual_await.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

QByteArray statusAnswer()
{
    QByteArray frame = QByteArray::fromHex("FE03B8");
    for (int i = 0; i < 184; ++i)
        frame.append(char(i * 37 + 11));
    const std::uint16_t crc = crc16(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

QList<QByteArray> piecesOf(const QByteArray &bytes, qsizetype size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

void feedAnswers(benchmark::State &state, const QList<QByteArray> &notifications)
{
    AnswerJoiner joiner;
    qint64 nowMs = 0;
    for (auto _ : state) {
        nowMs += 1000; // one status answer a second
        for (const QByteArray &notification : notifications) {
            JoinedPieces out = joiner.feed(notification, nowMs);
            benchmark::DoNotOptimize(out);
        }
    }
}

void BM_JoinStatusAnswerWhole(benchmark::State &state)
{
    feedAnswers(state, {statusAnswer()});
}
BENCHMARK(BM_JoinStatusAnswerWhole);

void BM_JoinStatusAnswerIn20BytePieces(benchmark::State &state)
{
    feedAnswers(state, piecesOf(statusAnswer(), 20));
}
BENCHMARK(BM_JoinStatusAnswerIn20BytePieces);

void streamAnswers(benchmark::State &state, qsizetype pieceSize)
{
    VirtualClock clock;
    SimulationOptions options;
    SimulatedBleCentral central(clock, options);
    BleManagerImpl manager(central, clock);
    if (!awaitOnClock(clock, manager.connectById(options.deviceId), 50ms, 60s)) {
        state.SkipWithError("the simulated board did not link");
        return;
    }
    const QString notify = simulatedGatt(options.uuidGroup, options.upperCaseUuids).notifyCharacteristic;
    const QList<QByteArray> pieces = piecesOf(statusAnswer(), pieceSize);
    qint64 frames = 0;
    QObject::connect(&manager, &BleManager::dataStream, [&frames](const QByteArray &) { ++frames; });
    for (auto _ : state) {
        clock.advance(1s); // one status answer a second
        for (const QByteArray &piece : pieces)
            emit central.notificationReceived(options.deviceId, notify, piece);
        QCoreApplication::sendPostedEvents();
    }
    if (frames != qint64(state.iterations()))
        state.SkipWithError("not every answer reached the data stream");
}

void BM_StreamStatusAnswerWhole(benchmark::State &state)
{
    streamAnswers(state, 1000);
}
BENCHMARK(BM_StreamStatusAnswerWhole);

void BM_StreamStatusAnswerIn20BytePieces(benchmark::State &state)
{
    streamAnswers(state, 20);
}
BENCHMARK(BM_StreamStatusAnswerIn20BytePieces);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
