// CPU the alarm engine adds to each status answer (polled once a second): the reading taken from the
// answer's register data and every condition checked, for a quiet 16-cell pack and for one whose cells
// keep crossing their limits, so that events with their texts are made.

#include "core/alarms/alarm_engine.h"
#include "core/l10n/strings.h"
#include "sim/default_parameters.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

void putU16(QByteArray &data, qsizetype offset, std::uint16_t value)
{
    data[offset] = static_cast<char>(value >> 8);
    data[offset + 1] = static_cast<char>(value & 0xFF);
}

// Register data of a 16-cell pack's status answer, every cell at `cellTenthsOfMv`.
QByteArray statusData(std::uint16_t cellTenthsOfMv)
{
    QByteArray data(184, '\0');
    putU16(data, 70, 6543); // 65.43 %
    putU16(data, 100, 4);
    const int temps[4] = {315, 251, 262, 248};
    for (int i = 0; i < 4; ++i)
        putU16(data, 102 + 2 * i, static_cast<std::uint16_t>(temps[i]));
    putU16(data, 118, 16);
    for (int i = 0; i < 16; ++i)
        putU16(data, 120 + 2 * i, static_cast<std::uint16_t>(cellTenthsOfMv + 3 * i));
    return data;
}

AlarmEngine linkedEngine()
{
    S::setLocale(QStringLiteral("en"));
    AlarmEngine engine;
    engine.setDevice(QStringLiteral("C0:FF:EE:00:00:01"));
    engine.setParameters(defaultParameterRegisters());
    engine.onLinkUp(0);
    return engine;
}

void BM_AlarmEngineQuietReading(benchmark::State &state)
{
    AlarmEngine engine = linkedEngine();
    const QByteArray data = statusData(33000);
    qint64 nowMs = 0;
    for (auto _ : state) {
        nowMs += 1000;
        QList<AlarmEvent> events = engine.onReading(nowMs, alarmReadingFrom(data));
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_AlarmEngineQuietReading);

// All 16 cells above the over-voltage limit for 10 s, then back for 10 s: 16 raised and 16 cleared
// events every 20 readings.
void BM_AlarmEngineCrossingReading(benchmark::State &state)
{
    AlarmEngine engine = linkedEngine();
    const QByteArray high = statusData(36100);
    const QByteArray low = statusData(35000);
    qint64 nowMs = 0;
    for (auto _ : state) {
        nowMs += 1000;
        const QByteArray &data = (nowMs / 10000) % 2 ? high : low;
        QList<AlarmEvent> events = engine.onReading(nowMs, alarmReadingFrom(data));
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_AlarmEngineCrossingReading);

} // namespace

BENCHMARK_MAIN();
