// The recorded week that `ohmtrail --simulate --sim-history 7d` generates at start, into a new in-memory
// history as the window opens it (goal: well under a second, so the window still opens at once).
#include "platform/history_file.h"
#include "sim/recorded_history.h"

#include <QCoreApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>

static void BM_RecordedWeek(benchmark::State &state)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto _ : state) {
        const std::unique_ptr<HistoryStore> store = openHistoryStore(QString::fromLatin1(kInMemoryHistory));
        const RecordedHistory recorded = generateRecordedHistory(*store, SimulationOptions{}, now, 7);
        benchmark::DoNotOptimize(recorded.readings);
        state.counters["readings"] = double(recorded.readings);
    }
}
BENCHMARK(BM_RecordedWeek)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
