// Conversion and statistics of one 100000-sample record: the single pass of
// the acquisition step that writes U, I, T and Step and gathers the maxima.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "acquisition.h"

namespace {

struct RecordBuffers {
    explicit RecordBuffers(int n) : ch1(n), ch2(n), U(n), I(n), T(n), Step(n + 1)
    {
        // 50 Hz half-waves with a little noise, as the bench delivers them.
        uint32_t seed = 12345;
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const double s = std::sin(2 * M_PI * 50 * k / 312500.0);
            const double v = s > 0 ? s : 0;
            const int noise = static_cast<int>(seed >> 29) - 4;
            ch2[k] = static_cast<uint16_t>(32768 + v * 30000 + noise);
            ch1[k] = static_cast<uint16_t>(32768 + v * v * 20000 - noise);
        }
    }
    std::vector<uint16_t> ch1, ch2;
    std::vector<double> U, I, T, Step;
};

void BM_ConvertRecord(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    RecordBuffers b(n);
    TAdcSetup adc;
    const TConversion conv = MakeConversion(adc, 100, 1500, 312500, 0, 5.5);
    TRecordStats stats;
    for (auto _ : state) {
        ConvertRecord(b.ch1.data(), b.ch2.data(), n, conv, b.U.data(), b.I.data(), b.T.data(), b.Step.data(),
                      stats);
        benchmark::DoNotOptimize(SelectMaxIndex(0, stats, b.T.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * (2 * 2 + 4 * 8));
}
BENCHMARK(BM_ConvertRecord)->Arg(100000)->Arg(3750)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
