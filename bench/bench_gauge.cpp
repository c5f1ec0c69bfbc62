// One frame of the overview's gauge as its Quick item paints it: size 120 into a cleared 144 x 144
// premultiplied image with the item's render hints, the sphere and the centre text, the phase a step further
// on every iteration as the animation clock moves it. Goal: under 0.5 ms median.
//
//   build-bench/bench_gauge --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// The gauge puts its frame together on a thread of Qt's pool, so the CPU column is the whole process's
// CPU time per frame; the time column is the wall-clock time the painting thread waits for a frame.
#include "widgets/soc_wave.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <numbers>

namespace {

constexpr int kCanvas = 144;
// One frame at 60 Hz of the four-second turn.
constexpr qreal kPhaseStep = 2 * std::numbers::pi / (4 * 60);

void paintFrames(benchmark::State &bench, auto &&paintOne)
{
    QImage image(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
    qreal phase = 0;
    int frame = 0;
    for (auto _ : bench) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // What QQuickPaintedItem sets for an antialiased item.
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        paintOne(painter, phase, frame++);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        phase += kPhaseStep;
    }
}

// What the item paints while the charge holds still: water, meridians, rim line and text, the rest
// from its cached layers.
void BM_GaugeFrame(benchmark::State &bench)
{
    SocWave gauge;
    gauge.setGaugeSize(120);
    gauge.setSoc(double(bench.range(0)));
    paintFrames(bench, [&](QPainter &painter, qreal phase, int) {
        gauge.setPhase(phase);
        gauge.paint(&painter);
    });
}
BENCHMARK(BM_GaugeFrame)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The frame after a poll brought a new charge: the cached layers are painted again first.
void BM_GaugeFrameNewCharge(benchmark::State &bench)
{
    SocWave gauge;
    gauge.setGaugeSize(120);
    const double soc = double(bench.range(0));
    paintFrames(bench, [&](QPainter &painter, qreal phase, int frame) {
        gauge.setSoc(frame % 2 ? soc : soc - 0.5);
        gauge.setPhase(phase);
        gauge.paint(&painter);
    });
}
BENCHMARK(BM_GaugeFrameNewCharge)
    ->Arg(1)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// The sphere painted from scratch, as every frame was before the layers were cached.
void BM_SphereUncached(benchmark::State &bench)
{
    const double soc = double(bench.range(0));
    paintFrames(bench, [&](QPainter &painter, qreal phase, int) {
        SpherePainter(soc, phase).paint(painter, QSizeF(kCanvas, kCanvas));
    });
}
BENCHMARK(BM_SphereUncached)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a platform; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
