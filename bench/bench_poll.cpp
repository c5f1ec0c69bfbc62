// One poll's road on the simulated board: the status read built and sent, the board's answer
// notified, both records decoded, the cells updated and their observers told.
#include "providers/app_state.h"
#include "sim/simulated_ble_central.h"
#include "sim/virtual_clock.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

static void BM_OnePoll(benchmark::State &bench)
{
    VirtualClock clock;
    SimulatedBleCentral central(clock);
    AppState state(central, clock);
    BmsNotifier &bms = state.bmsProvider();
    state.start({.autoConnect = false, .polling = true, .signalStrength = false});
    int observed = 0;
    QObject::connect(&bms, &BmsNotifier::stateChanged, [&observed] { ++observed; });
    QObject::connect(&state.lastUpdateTimeProvider(), &CellBase::changed, [&observed] { ++observed; });

    QFuture<bool> connected = state.bleNotifierProvider().connectById("C0:FF:EE:00:00:01", "BMS-V16");
    for (int i = 0; i < 100 && !connected.isFinished(); ++i)
        clock.advance(100ms);
    if (!connected.isFinished() || !connected.result()) {
        bench.SkipWithError("no link");
        return;
    }
    clock.advance(2s);
    const int before = observed;
    for (auto _ : bench)
        clock.advance(1s); // exactly one poll and its answer per second of virtual time
    if (observed - before < 2 * int(bench.iterations()))
        bench.SkipWithError("an answer was not decoded");
}
BENCHMARK(BM_OnePoll)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
