// The History page's charts of a 16-cell pack from the kept rows to painted images, without a window:
//
//   cold month: a new view model over the store, the 30-day span read (hour rows), every line made and
//               the six charts painted at 600 x 150 (the wide layout's size). Goal: under 100 ms.
//   switch span: an existing model moved to the next span (1 h raw, 24 h minute, 7 d and 30 d hour
//               rows, round and round) and the six charts painted again. Goal: under 50 ms.
//
//   cold file:  with --month-file PATH (a file of 30 days recorded by `bench_history --keep-month PATH`),
//               the same from opening that SQLite file: the whole way from a cold open to drawn charts.
//               Goal: under 100 ms.
//
//   QT_QPA_PLATFORM=offscreen build-bench/bench_history_chart [--month-file PATH]
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Without a file the rows come from the in-memory store of the page's tests, holding what each span asks
// for: an hour of readings, a day of minute rows and 30 days of hour rows.
#include "pages/history/history_model.h"
#include "pages/page_rig.h"
#include "platform/sqlite_history_store.h"
#include "providers/state_registry.h"
#include "sim/virtual_clock.h"
#include "support/generated_history.h"
#include "support/memory_history_store.h"
#include "widgets/chart_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr qint64 kHour = qint64(3600) * 1000;
const QString kBoard = QStringLiteral("AA:BB:CC:00:00:01");

struct Fixture
{
    Fixture()
    {
        const qint64 now = rig.app.clock.now().toMSecsSinceEpoch();
        store.insert(kBoard, HistoryTier::Raw, generatedRows(now - kHour, now, HistoryTier::Raw));
        store.insert(kBoard, HistoryTier::Minute, generatedRows(now - 24 * kHour, now, HistoryTier::Minute));
        store.insert(kBoard, HistoryTier::Hour, generatedRows(now - 30 * 24 * kHour, now, HistoryTier::Hour));
        rig.state().currentPageProvider().set(Page::History);
    }

    PageRig rig;
    MemoryHistoryStore store;
};

void paintCharts(HistoryModel &model, QImage &image)
{
    const ChartStyle style;
    for (const ChartData *chart : {model.packVoltageChart(), model.currentChart(), model.socChart(),
                                   model.cellsChart(), model.spreadChart(), model.temperatureChart()}) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        ChartPainter::paint(painter, image.size(), *chart, style, std::nan(""));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void coldMonth(benchmark::State &bench)
{
    Fixture fixture;
    QImage image(600, 150, QImage::Format_ARGB32_Premultiplied);
    qint64 points = 0;
    for (auto _ : bench) {
        HistoryModel model(fixture.store, fixture.rig.state(), fixture.rig.language, fixture.rig.app.clock);
        model.setSpanIndex(int(HistorySpan::Month));
        paintCharts(model, image);
        points = model.rows().size();
    }
    bench.counters["rows"] = double(points);
}

void switchSpan(benchmark::State &bench)
{
    Fixture fixture;
    QImage image(600, 150, QImage::Format_ARGB32_Premultiplied);
    HistoryModel model(fixture.store, fixture.rig.state(), fixture.rig.language, fixture.rig.app.clock);
    const std::array<HistorySpan, 4> spans{HistorySpan::Hour, HistorySpan::Day, HistorySpan::Week,
                                           HistorySpan::Month};
    std::size_t next = 0;
    for (auto _ : bench) {
        model.setSpanIndex(int(spans[next++ % spans.size()]));
        paintCharts(model, image);
    }
}

// The file's newest reading is "now" for the model, so that the 30-day span holds the whole month.
void coldFile(benchmark::State &bench, const QString &path)
{
    Fixture fixture;
    QImage image(600, 150, QImage::Format_ARGB32_Premultiplied);
    qint64 lastMs = 0;
    {
        SqliteHistoryStore store(path);
        for (const HistoryBoard &board : store.boards())
            lastMs = std::max(lastMs, board.lastMs);
        if (!store.isEnabled() || lastMs == 0) {
            bench.SkipWithError("the file holds no readings");
            return;
        }
    }
    VirtualClock clock(QDateTime::fromMSecsSinceEpoch(lastMs, Qt::UTC));
    qint64 points = 0;
    for (auto _ : bench) {
        SqliteHistoryStore store(path);
        HistoryModel model(store, fixture.rig.state(), fixture.rig.language, clock);
        model.setSpanIndex(int(HistorySpan::Month));
        paintCharts(model, image);
        points = model.rows().size();
    }
    bench.counters["rows"] = double(points);
}

} // namespace

BENCHMARK(coldMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(switchSpan)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Google Benchmark refuses flags it does not know: --month-file and its value are taken out.
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--month-file" && i + 1 < argc) {
            const QString path = QString::fromLocal8Bit(argv[++i]);
            benchmark::RegisterBenchmark("coldFile", [path](benchmark::State &bench) {
                coldFile(bench, path);
            })->Unit(benchmark::kMillisecond);
        } else {
            args.push_back(argv[i]);
        }
    }
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
