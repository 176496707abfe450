// Drawing a shaded 100 000-point record into a 1280 x 900 chart area (the
// background fill before each draw is not counted); the third argument is the
// persistence in ms (0: off).
#include "livetrace.h"

#include <qwt_scale_map.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A breakdown loop like the bench delivers: rising and falling half-wave with
// a knee, a little capacitance and noise.
struct Record {
    std::vector<double> u, i, step;
    double maxStep = 0;
    int maxIndex = 0;
    explicit Record(int n)
    {
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0, 0.3);
        u.resize(n), i.resize(n), step.assign(n, 0);
        double best = -1;
        for (int k = 0; k < n; ++k) {
            const double phase = M_PI * k / n;
            const double v = 1250 * std::sin(phase);
            const double cap = 30 * std::cos(phase);
            const double leak = v > 1150 ? (v - 1150) * 0.9 : v * 0.005;
            u[k] = v + noise(rng);
            i[k] = leak + cap + noise(rng);
            if (k > 0) step[k] = std::hypot(u[k] - u[k - 1], i[k] - i[k - 1]);
            maxStep = std::max(maxStep, step[k]);
            if (i[k] > best) best = i[k], maxIndex = k;
        }
    }
};

void BM_DrawShadedRecord(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Record rec(n);
    TLiveTraceItem item;
    TTraceShading shading;
    shading.enabled = state.range(1) != 0;
    item.setShading(shading);
    item.setPersistence(int(state.range(2)));
    item.setRawSamples(rec.u.data(), rec.i.data(), rec.step.data(), n, rec.maxStep, rec.maxIndex);
    QImage img(1280, 900, QImage::Format_RGB32);
    QwtScaleMap xm, ym;
    xm.setScaleInterval(-30, 1530);
    xm.setPaintInterval(0, 1279);
    ym.setScaleInterval(-4, 204);
    ym.setPaintInterval(899, 0);
    for (auto _ : state) {
        // The chart's background is painted before the record, not by it.
        state.PauseTiming();
        img.fill(Qt::black);
        state.ResumeTiming();
        QPainter p(&img);
        item.draw(&p, xm, ym, QRectF(0, 0, 1280, 900));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ms_per_record"] = benchmark::Counter(
        double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawShadedRecord)
    ->Args({100000, 1, 0})
    ->Args({100000, 0, 0})
    ->Args({3750, 1, 0})
    ->Args({100000, 1, 500})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
