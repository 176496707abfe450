// Records of 100 000 samples per second from the simulated driver with pacing off:
// it must stay far above what the program can take (records every 12 ms).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include "hs3.h"
#include "hs3simu_ext.h"

namespace {

// Holds one function pointer per name in HS3_CALLED_ENTRY_POINTS, each typed Hs3<name>Fn, plus the
// simulator's two extra controls. ok says whether loading got far enough to run.
struct Api {
#define DECLARE(name) Hs3##name##Fn name = nullptr;
    HS3_CALLED_ENTRY_POINTS(DECLARE)
#undef DECLARE
    Hs3Simu_SetPacingFn setPacing = nullptr;
    Hs3Simu_SetNoiseFn setNoise = nullptr;
    bool ok = false;
};

const Api &api()
{
    // The static is initialised by the lambda on first call only. If dlopen fails, the default Api
    // comes back with ok false.
    static Api a = [] {
        Api r;
        void *h = dlopen(TK419_BUILD_DIR "/libhs3simu.so", RTLD_NOW | RTLD_LOCAL);
        if (!h) return r;
#define RESOLVE(name) r.name = reinterpret_cast<Hs3##name##Fn>(dlsym(h, #name));
        HS3_CALLED_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
        r.setPacing = reinterpret_cast<Hs3Simu_SetPacingFn>(dlsym(h, "Hs3Simu_SetPacing"));
        r.setNoise = reinterpret_cast<Hs3Simu_SetNoiseFn>(dlsym(h, "Hs3Simu_SetNoise"));
        // Only these four symbols are checked; the other resolved entry points are used without a
        // null test.
        r.ok = r.setPacing && r.setNoise && r.InitInstrument && r.ADC_GetData;
        return r;
    }();
    return a;
}

// state.range(0): 1 with noise, 0 without.
void BM_Records100k(benchmark::State &state)
{
    const Api &a = api();
    if (!a.ok) {
        state.SkipWithError("libhs3simu.so not loadable");
        return;
    }
    unsetenv("TK419_BENCH");  // free-running 50 Hz signal of the diode near its knee
    // Pacing 0 lets records come as fast as the driver produces them. Both extras get -1 after the
    // run.
    a.setPacing(0);
    a.setNoise(static_cast<int>(state.range(0)));
    a.InitInstrument(0);
    a.SetMeasureMode(HS3_MEASURE_BOTH);
    a.SetResolution(16);
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        double s = 8;
        a.SetSensitivity(ch, &s);
        a.SetCoupling(ch, HS3_COUPLING_DC);
    }
    uint32_t fs = 312500;
    a.SetSampleFrequency(&fs);
    const uint32_t n = 100000;
    // 90 000 of the 100 000 samples are post-trigger samples.
    a.SetPostSamples(n - n / 10);
    a.SetRecordLength(n);
    std::vector<uint16_t> ch1(n), ch2(n);
    for (auto _ : state) {
        a.ADC_Start();
        // Every record must report running, then ready, then deliver its data. Any failure ends
        // the loop with an error, so empty passes are not timed.
        if (a.ADC_Running() != 1 || a.ADC_Ready() != 1 || a.ADC_GetData(ch1.data(), ch2.data()) != HS3_OK) {
            state.SkipWithError("no record");
            break;
        }
        benchmark::DoNotOptimize(ch1.data());
        benchmark::DoNotOptimize(ch2.data());
    }
    state.SetItemsProcessed(state.iterations());  // items = records
    // The library divides iterations * 100 000 by the elapsed time, giving samples per second.
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
    // Shut down after each argument, so the next one starts from a fresh InitInstrument.
    a.ExitInstrument();
    a.setPacing(-1);
    a.setNoise(-1);
}
BENCHMARK(BM_Records100k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
