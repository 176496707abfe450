// The simulated driver, loaded with dlopen the way the program loads it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_model.h"
#include "bench_state.h"
#include "hs3.h"
#include "hs3simu_ext.h"

using namespace tk419sim;

namespace {

// Table of function pointers filled from the loaded library. HS3_ALL_ENTRY_POINTS gives one field
// per driver entry point, and the two extra fields hold the simulator's own controls. A field
// stays nullptr until its symbol is found.
struct Api {
// Turns each entry-point name into a field of type Hs3<name>Fn, for example InitInstrument into
// Hs3InitInstrumentFn InitInstrument.
#define DECLARE(name) Hs3##name##Fn name = nullptr;
    HS3_ALL_ENTRY_POINTS(DECLARE)
#undef DECLARE
    Hs3Simu_SetPacingFn setPacing = nullptr;
    Hs3Simu_SetNoiseFn setNoise = nullptr;
};

// Opens the library once per process, because the handle is a function-local static. RTLD_NOW
// resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols out of the global
// namespace. If dlopen fails, the handle is null and no later call tries again.
void *library()
{
    static void *handle = dlopen(TK419_BUILD_DIR "/libhs3simu.so", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

const Api &api()
{
    // Built once, on first use, by the lambda. If the library did not load, every pointer stays
    // nullptr, and SetUp's assertions report that.
    static Api a = [] {
        Api r;
        void *h = library();
        if (!h) return r;
// Looks each entry point up by its exact name string. A symbol the library does not export leaves
// its field nullptr, which EveryEntryPointResolves catches.
#define RESOLVE(name) r.name = reinterpret_cast<Hs3##name##Fn>(dlsym(h, #name));
        HS3_ALL_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
        r.setPacing = reinterpret_cast<Hs3Simu_SetPacingFn>(dlsym(h, "Hs3Simu_SetPacing"));
        r.setNoise = reinterpret_cast<Hs3Simu_SetNoiseFn>(dlsym(h, "Hs3Simu_SetNoise"));
        return r;
    }();
    return a;
}

// Program-side conversion of a raw sample (factor 2/65535, offset 32768).
double toPhysical(uint16_t raw, double range)
{
    // A raw value of 32768 gives 0. With range 8, raw 65535 gives 32767 × 16 / 65535 ≈ 7.99988 and
    // raw 0 gives −32768 × 16 / 65535 ≈ −8.00012, so full code spans about ±range.
    return (static_cast<int>(raw) - 32768) * (range * 2 / 65535);
}

// Every test starts from a freshly initialised instrument, with pacing and noise off and no bench
// in the environment.
class Hs3SimuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion here stops the test. The dlerror text says why dlopen failed.
        ASSERT_NE(library(), nullptr) << dlerror();
        ASSERT_NE(api().InitInstrument, nullptr);
        // Both variables are cleared before InitInstrument reads them, so a value left behind by
        // an earlier test cannot change this instrument.
        unsetenv(kBenchEnv);
        unsetenv("TK419_SIM_NO_INSTRUMENT");
        // With pacing at 0, ADC_Ready reports a finished record at once. acquire() relies on this.
        api().setPacing(0);
        api().setNoise(0);
        ASSERT_EQ(api().InitInstrument(0), HS3_OK);
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a fatal failure in SetUp, when the entry points can still
        // be null.
        if (api().ExitInstrument) api().ExitInstrument();
        api().setPacing(-1);
        api().setNoise(-1);
        unsetenv(kBenchEnv);
        // benchPath_ is set only by writeBench, so only tests that published a bench remove a
        // file.
        if (!benchPath_.empty()) unlink(benchPath_.c_str());
    }

    // Configures a record as the program's set-up does: 16 bit, 8 V sensitivity, DC.
    void configure(uint32_t frequency, uint32_t length, uint32_t preSamples)
    {
        const Api &a = api();
        // Both channels get the same DC coupling, 8 V sensitivity and zero DC level, so channel 1
        // and channel 2 samples share one scale.
        ASSERT_EQ(a.SetMeasureMode(HS3_MEASURE_BOTH), HS3_OK);
        for (uint8_t ch = 1; ch <= 2; ++ch) {
            ASSERT_EQ(a.SetCoupling(ch, HS3_COUPLING_DC), HS3_OK);
            double sens = 8;
            ASSERT_EQ(a.SetSensitivity(ch, &sens), HS3_OK);
            ASSERT_EQ(a.SetDcLevel(ch, 0), HS3_OK);
        }
        ASSERT_EQ(a.SetResolution(16), HS3_OK);
        // SetSampleFrequency writes the frequency it achieved back into f. The assertion therefore
        // requires a value the driver reaches exactly, such as 312500 or 1000.
        uint32_t f = frequency;
        ASSERT_EQ(a.SetSampleFrequency(&f), HS3_OK);
        ASSERT_EQ(f, frequency);
        // Post samples are set both before and after the record length, and the second call runs
        // with the new length in place. For length 100000 and preSamples 10000 both calls pass
        // 90000.
        ASSERT_EQ(a.SetPostSamples(length - preSamples), HS3_OK);
        ASSERT_EQ(a.SetRecordLength(length), HS3_OK);
        ASSERT_EQ(a.SetPostSamples(length - preSamples), HS3_OK);
        // A length above 131072 would be clamped (see RecordLengthIsLimitedByTheMemory), and this
        // assertion would fail.
        ASSERT_EQ(a.GetRecordLength(), length);
    }

    // One cycle from start to data. Both buffers must hold at least the record length, because the
    // driver writes that many samples into each.
    void acquire(std::vector<uint16_t> *ch1, std::vector<uint16_t> *ch2)
    {
        const Api &a = api();
        ASSERT_EQ(a.ADC_Start(), HS3_OK);
        ASSERT_EQ(a.ADC_Running(), 1);
        ASSERT_EQ(a.ADC_Ready(), 1);  // pacing is off
        ASSERT_EQ(a.ADC_GetData(ch1->data(), ch2->data()), HS3_OK);
    }

    // A bench written once (no heartbeat), as the test set would publish it.
    void writeBench(const BenchState &state)
    {
        // The process id in the name keeps parallel test processes from sharing one bench file.
        benchPath_ = ::testing::TempDir() + "hs3simu_bench_" + std::to_string(getpid());
        ASSERT_TRUE(writer_.create(benchPath_, state));
        writer_.setStatic(true);
        setenv(kBenchEnv, benchPath_.c_str(), 1);
        // SetUp already initialised the instrument without a bench. A second InitInstrument is
        // what makes the driver read kBenchEnv.
        ASSERT_EQ(api().InitInstrument(0), HS3_OK);  // takes the environment over
    }

    std::string benchPath_;
    BenchFile writer_;
};

// Checks the library directly with dlsym, independent of the Api table.
TEST_F(Hs3SimuTest, EveryEntryPointResolves)
{
    const char *names[] = {
#define NAME(name) #name,
        HS3_ALL_ENTRY_POINTS(NAME)
#undef NAME
    };
    // Pins the macro list at 45 names, so an entry added or dropped there shows up here.
    EXPECT_EQ(std::size(names), 45u);
    for (const char *name : names) EXPECT_NE(dlsym(library(), name), nullptr) << name;
}

TEST_F(Hs3SimuTest, InitReportsSerialNumberAndCalibrationDate)
{
    int32_t serial = 0;
    uint32_t date = 0;
    ASSERT_EQ(api().GetSerialNumber(&serial), HS3_OK);
    ASSERT_EQ(api().GetCalibrationDate(&date), HS3_OK);
    EXPECT_GT(serial, 0);
    // The date is packed with the year in the low 16 bits, the month in bits 16–23 and the day in
    // the top 8 bits.
    const uint32_t year = date & 0xffff, month = (date >> 16) & 0xff, day = date >> 24;
    EXPECT_GE(year, 2000u);
    EXPECT_GE(month, 1u);
    EXPECT_LE(month, 12u);
    EXPECT_GE(day, 1u);
    EXPECT_LE(day, 31u);
}

TEST_F(Hs3SimuTest, MissingInstrumentFailsInitAndAcquiresNothing)
{
    // Closes the instance SetUp opened, so the next InitInstrument starts from nothing.
    api().ExitInstrument();
    setenv("TK419_SIM_NO_INSTRUMENT", "1", 1);
    // After the failed init, acquisition is neither running nor startable.
    EXPECT_NE(api().InitInstrument(0), HS3_OK);
    EXPECT_EQ(api().ADC_Running(), 0);
    EXPECT_NE(api().ADC_Start(), HS3_OK);
    unsetenv("TK419_SIM_NO_INSTRUMENT");
}

TEST_F(Hs3SimuTest, ResolutionSnapsToAvailableValues)
{
    double list[HS3_AVAILABLE_LIST_COUNT];
    ASSERT_EQ(api().GetAvailableResolutions(list), HS3_OK);
    EXPECT_EQ(list[0], 8);
    struct Case {
        uint8_t request, expected;
    } cases[] = {{16, 16}, {12, 12}, {8, 8}, {9, 8}, {15, 16}, {255, 16}, {0, 8}};
    for (const Case &c : cases) {
        uint8_t got = 0;
        ASSERT_EQ(api().SetResolution(c.request), HS3_OK);
        ASSERT_EQ(api().GetResolution(&got), HS3_OK);
        EXPECT_EQ(got, c.expected) << int(c.request);
    }
}

TEST_F(Hs3SimuTest, SensitivityIsTheSmallestRangeThatHoldsTheRequest)
{
    double list[HS3_AVAILABLE_LIST_COUNT];
    ASSERT_EQ(api().GetAvailableSensitivities(list), HS3_OK);
    // The first nine entries are the ranges in ascending order. The zero at index 9 marks where
    // the used part of the list ends.
    EXPECT_TRUE(std::is_sorted(list, list + 9));
    EXPECT_EQ(list[9], 0.0);  // unused entries
    struct Case {
        double request, expected;
    } cases[] = {{8, 8}, {5, 8}, {0.1, 0.2}, {2, 2}, {100, 80}};
    for (uint8_t ch = 1; ch <= 2; ++ch)
        for (const Case &c : cases) {
            double inOut = c.request, back = 0;
            ASSERT_EQ(api().SetSensitivity(ch, &inOut), HS3_OK);
            EXPECT_EQ(inOut, c.expected);
            ASSERT_EQ(api().GetSensitivity(ch, &back), HS3_OK);
            EXPECT_EQ(back, c.expected);
        }
    double s = 8;
    // Only channels 1 and 2 exist. Channel 3 gets HS3_E_INVALID_CHANNEL rather than a generic
    // failure.
    EXPECT_EQ(api().SetSensitivity(3, &s), HS3_E_INVALID_CHANNEL);
}

TEST_F(Hs3SimuTest, CouplingTriggerAndDcLevelReadBack)
{
    const Api &a = api();
    // Starts at 9, a value no coupling code has, so a Get that left it unchanged would fail the
    // check.
    uint8_t coupling = 9;
    ASSERT_EQ(a.SetCoupling(2, HS3_COUPLING_AC), HS3_OK);
    EXPECT_NE(a.SetCoupling(2, 7), HS3_OK);  // unknown code: the previous one stays
    ASSERT_EQ(a.GetCoupling(2, &coupling), HS3_OK);
    EXPECT_EQ(coupling, HS3_COUPLING_AC);

    double sens = 2, level = 0, hys = 0;
    ASSERT_EQ(a.SetSensitivity(1, &sens), HS3_OK);
    ASSERT_EQ(a.SetDcLevel(1, 5.0), HS3_OK);  // beyond the 2 V full scale
    ASSERT_EQ(a.GetDcLevel(1, &level), HS3_OK);
    // The DC level clamps to the channel's full scale: 5 V asked on the 2 V range reads back as 2
    // V.
    EXPECT_EQ(level, 2.0);
    // Unlike the DC level, the trigger level and hysteresis read back exactly as set.
    ASSERT_EQ(a.SetTriggerLevel(2, 12.5), HS3_OK);
    ASSERT_EQ(a.GetTriggerLevel(2, &level), HS3_OK);
    EXPECT_EQ(level, 12.5);
    ASSERT_EQ(a.SetTriggerHys(1, 3), HS3_OK);
    ASSERT_EQ(a.GetTriggerHys(1, &hys), HS3_OK);
    EXPECT_EQ(hys, 3.0);

    uint8_t source = 0, mode = 0;
    ASSERT_EQ(a.SetTriggerSource(4), HS3_OK);
    ASSERT_EQ(a.SetTriggerMode(1), HS3_OK);
    ASSERT_EQ(a.GetTriggerSource(&source), HS3_OK);
    ASSERT_EQ(a.GetTriggerMode(&mode), HS3_OK);
    EXPECT_EQ(source, 4);
    EXPECT_EQ(mode, 1);
}

TEST_F(Hs3SimuTest, SampleFrequencySnapsToAchievableValues)
{
    const uint32_t max = api().GetMaxSampleFrequency();
    EXPECT_GE(max, 312500u);
    struct Case {
        uint32_t request;
        bool exact;
    } cases[] = {{312500, true}, {1000000, true}, {300000, false},
                 {777, false},   {max, true},     {max + 1000, false}};
    for (const Case &c : cases) {
        uint32_t f = c.request;
        ASSERT_EQ(api().SetSampleFrequency(&f), HS3_OK);
        EXPECT_EQ(api().GetSampleFrequency(), f);
        EXPECT_LE(f, max);
        if (c.exact)
            EXPECT_EQ(f, c.request);
        else
            EXPECT_LT(std::fabs(double(f) - c.request) / c.request, 0.01) << c.request;
    }
}

TEST_F(Hs3SimuTest, RecordLengthIsLimitedByTheMemory)
{
    struct Case {
        uint32_t request, expected;
    } cases[] = {{3750, 3750}, {100000, 100000}, {131072, 131072}, {500000, 131072}};
    for (const Case &c : cases) {
        ASSERT_EQ(api().SetRecordLength(c.request), HS3_OK);
        EXPECT_EQ(api().GetRecordLength(), c.expected);
    }
}

TEST_F(Hs3SimuTest, AcquisitionRunsWithoutAFirstStart)
{
    // Nothing but InitInstrument: the instrument is already acquiring.
    EXPECT_EQ(api().ADC_Running(), 1);
    // Data is ready straight after init with no ADC_Start, so the program can read a record it
    // never started.
    EXPECT_EQ(api().ADC_Ready(), 1);
    std::vector<uint16_t> ch1(1000), ch2(1000);
    EXPECT_EQ(api().ADC_GetData(ch1.data(), ch2.data()), HS3_OK);
}

TEST_F(Hs3SimuTest, PacedRecordIsNotReadyBeforeItsRecordTime)
{
    api().setPacing(1);
    // 131072 samples at 1000 Hz take 131.072 s, so the record cannot be ready during the test.
    configure(1000, 131072, 0);  // 131 s record
    ASSERT_EQ(api().ADC_Start(), HS3_OK);
    EXPECT_EQ(api().ADC_Running(), 1);
    EXPECT_EQ(api().ADC_Ready(), 0);
    std::vector<uint16_t> ch1(131072), ch2(131072);
    // While the record is not ready, GetData refuses with HS3_E_NO_DATA instead of handing back a
    // partial record.
    EXPECT_EQ(api().ADC_GetData(ch1.data(), ch2.data()), HS3_E_NO_DATA);
    EXPECT_EQ(api().ADC_Abort(), HS3_OK);
    EXPECT_EQ(api().ADC_Running(), 0);
}

TEST_F(Hs3SimuTest, PacedRecordBecomesReady)
{
    api().setPacing(1);
    // 3750 / 312500 = 12 ms.
    configure(312500, 3750, 0);  // 12 ms
    ASSERT_EQ(api().ADC_Start(), HS3_OK);
    // Polls every 1 ms for up to 5000 rounds, about 5 s, far longer than the 12 ms record.
    for (int i = 0; i < 5000 && api().ADC_Ready() != 1; ++i) usleep(1000);
    EXPECT_EQ(api().ADC_Ready(), 1);
}

TEST_F(Hs3SimuTest, BuffersAreFilledUpToTheRecordLength)
{
    configure(312500, 3750, 0);
    // The buffers are 10 samples longer than the record and pre-filled with 0xABCD, so any write
    // past index 3749 would change the tail.
    std::vector<uint16_t> ch1(3760, 0xABCD), ch2(3760, 0xABCD);
    acquire(&ch1, &ch2);
    for (size_t i = 3750; i < ch1.size(); ++i) {
        EXPECT_EQ(ch1[i], 0xABCD);
        EXPECT_EQ(ch2[i], 0xABCD);
    }
    // Makes sure the driver actually wrote inside the record, not just left everything untouched.
    EXPECT_NE(ch2[1000], 0xABCD);
}

// The trigger point (the start of a half-wave) sits at the pre-trigger share.
TEST_F(Hs3SimuTest, PretriggerPlacesTheRisingEdge)
{
    struct Case {
        uint32_t length, pre;
    } cases[] = {{3750, 0}, {3750, 1875}, {100000, 10000}, {10000, 9000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pre);
        configure(312500, c.length, c.pre);
        std::vector<uint16_t> ch1(c.length), ch2(c.length);
        acquire(&ch1, &ch2);
        // 50 Hz at 312500 Hz: 6250 samples a period, the positive half first.
        EXPECT_EQ(ch2[c.pre], 32768);
        // Channel 2 carries the voltage. Half a period is 3125 samples, so the positive half-wave
        // runs from pre to pre + 3124. The backward loop finds mid-code (0 V) over the same
        // distance before the trigger. Both loops test every 97th sample, the forward one stops at
        // the record end, and with pre 0 the backward loop is skipped.
        EXPECT_GT(ch2[c.pre + 1], 32768);
        for (uint32_t k = 1; k < 3125 && c.pre + k < c.length; k += 97) EXPECT_GT(ch2[c.pre + k], 32768);
        for (uint32_t k = 1; k <= 3124 && k <= c.pre; k += 97) EXPECT_EQ(ch2[c.pre - k], 32768) << k;
    }
}

TEST_F(Hs3SimuTest, MeasureModeAndResolutionShapeTheSamples)
{
    configure(312500, 3750, 0);
    // Measure mode and resolution are changed after configure, which set both channels at 16 bit.
    ASSERT_EQ(api().SetMeasureMode(HS3_MEASURE_CH1), HS3_OK);
    ASSERT_EQ(api().SetResolution(8), HS3_OK);
    std::vector<uint16_t> ch1(3750), ch2(3750);
    acquire(&ch1, &ch2);
    // In channel-1-only mode the unused channel 2 holds mid-code 32768 throughout.
    EXPECT_TRUE(std::all_of(ch2.begin(), ch2.end(), [](uint16_t v) { return v == 32768; }));
    // At 8 bit the low byte is zero, so every sample is a multiple of 256. The next check keeps
    // this from passing on a flat record of 32768.
    EXPECT_TRUE(std::all_of(ch1.begin(), ch1.end(), [](uint16_t v) { return v % 256 == 0; }));
    EXPECT_FALSE(std::all_of(ch1.begin(), ch1.end(), [](uint16_t v) { return v == 32768; }));
}

// One bench for the scaling test. name becomes the test's suffix, and the remaining fields are
// copied into BenchState.
struct ScalingCase {
    const char *name;
    Preset preset;
    int method;
    int frequencyCode;
    double voltageRange, currentRange, amplitude;
};

class Hs3SimuScaling : public Hs3SimuTest, public ::testing::WithParamInterface<ScalingCase> {};

// Converting raw samples as the program does gives back the model's voltage and current
// within half a converter step.
TEST_P(Hs3SimuScaling, RawToPhysicalRecoversTheModel)
{
    const ScalingCase &c = GetParam();
    BenchState bench;
    bench.preset = c.preset;
    bench.method = c.method;
    bench.frequencyCode = c.frequencyCode;
    bench.voltageRange = c.voltageRange;
    bench.currentRange = c.currentRange;
    // a0 and target both get the same amplitude.
    bench.amplitude.a0 = bench.amplitude.target = c.amplitude;
    writeBench(bench);
    // Samples run from t = −10000 / 312500 = −32 ms to (99999 − 10000) / 312500 ≈ 288 ms, with t =
    // 0 at sample pre.
    const uint32_t n = 100000, pre = 10000, fs = 312500;
    configure(fs, n, pre);
    std::vector<uint16_t> ch1(n), ch2(n);
    acquire(&ch1, &ch2);

    const DutModel dut = DutModel::make(c.preset);
    // Half a converter step, with 2 % of a step allowed for the tabulated characteristic.
    const double halfStepU = c.voltageRange / 65535 * 1.02, halfStepI = c.currentRange / 65535 * 1.02;
    const double w = 2 * M_PI * frequencyForCode(c.frequencyCode);
    int checked = 0;
    double maxI = 0;
    for (uint32_t i = 0; i < n; ++i) {
        double t = (static_cast<double>(i) - pre) / fs;
        // At the ends of a half-wave the capacitive current steps; a sample right there
        // belongs to either side.
        if (!isDcSignal(c.method, c.frequencyCode)) {
            // The phase of |ωt| is taken modulo π, and a sample is skipped only within 1e-6 rad of
            // a half-wave boundary. At 50 Hz one sample spans about 0.001 rad, so in practice only
            // samples falling exactly on a boundary are dropped, such as the one at t = 0.
            double phase = std::fmod(std::fabs(w * t), M_PI);
            if (std::min(phase, M_PI - phase) < 1e-6) continue;
        }
        SignalPoint sp = signalAt(bench, 0, t);
        double expectI = dut.current(c.method, sp.v, sp.dvdt);
        // Beyond full scale the raw value saturates and cannot match the model, so clipped samples
        // are left out.
        if (std::fabs(sp.v) >= c.voltageRange || std::fabs(expectI) >= c.currentRange) continue;  // clipped
        ASSERT_NEAR(toPhysical(ch2[i], c.voltageRange), sp.v, halfStepU) << i;
        ASSERT_NEAR(toPhysical(ch1[i], c.currentRange), expectI, halfStepI) << i;
        maxI = std::max(maxI, expectI);
        ++checked;
    }
    // More than 50000 of the 100000 samples must have passed the checks, so skipping cannot empty
    // the test.
    EXPECT_GT(checked, static_cast<int>(n) / 2);
    // For a 100 A current range, 20 half-steps come to about 0.031 A.
    EXPECT_GT(maxI, 20 * halfStepI);  // the case shows a current worth checking
}

// The cases cover five presets, methods 0–2 and several frequency codes. The lambda turns each
// case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Benches, Hs3SimuScaling,
    ::testing::Values(ScalingCase{"diode_knee_50Hz", Preset::Diode1200, 0, 0, 1500, 100, 1340},
                      ScalingCase{"thyristor_forward_12Hz", Preset::Thyristor1600, 1, 2, 3000, 50, 1700},
                      ScalingCase{"varistor_25Hz", Preset::Varistor, 0, 1, 1500, 2000, 930},
                      ScalingCase{"open_socket_2Hz", Preset::Open, 0, 4, 6000, 10, 5000},
                      ScalingCase{"diode_direct_dc", Preset::Diode1200, 2, 0, 1500, 10, 1200}),
    [](const ::testing::TestParamInfo<ScalingCase> &info) { return std::string(info.param.name); });

// With noise on, the record's largest voltage and current fall where the model has them.
TEST_F(Hs3SimuTest, MaximumPointLiesWhereTheModelPutsIt)
{
    // With noise on, the largest raw sample need not be the model's peak sample, so the checks
    // below compare values, not positions.
    api().setNoise(1);
    const BenchState bench = freeRunningBench();
    const uint32_t n = 6250, pre = 0, fs = 312500;  // one period of 50 Hz
    configure(fs, n, pre);
    std::vector<uint16_t> ch1(n), ch2(n);
    acquire(&ch1, &ch2);
    const DutModel dut = DutModel::make(bench.preset);

    // The model uses the same time base as the record, i / fs with pre = 0.
    std::vector<double> modelU(n), modelI(n);
    for (uint32_t i = 0; i < n; ++i) {
        SignalPoint sp = signalAt(bench, 0, double(i) / fs);
        modelU[i] = sp.v;
        modelI[i] = dut.current(bench.method, sp.v, sp.dvdt);
    }
    auto argmax = [](const auto &v) { return size_t(std::max_element(v.begin(), v.end()) - v.begin()); };
    const size_t gotU = argmax(ch2), gotI = argmax(ch1);
    // Anywhere the model comes within a few noise widths of its peak is a fair place.
    const double bandU = 8 * 3 * bench.voltageRange * 2 / 65535,
                 bandI = 8 * 4 * bench.currentRange * 2 / 65535;
    // bandU is 24 converter steps and bandI is 32, since one step is 2 × range / 65535.
    const double peakU = modelU[argmax(modelU)], peakI = modelI[argmax(modelI)];
    // The model value at the recorded maximum's position is compared with the model's peak. Any
    // sample whose model value comes within the band passes.
    EXPECT_GE(modelU[gotU], peakU - bandU)
        << "voltage maximum at " << gotU << ", model at " << argmax(modelU);
    EXPECT_GE(modelI[gotI], peakI - bandI)
        << "current maximum at " << gotI << ", model at " << argmax(modelI);
    // The voltage peaks at a quarter period; the capacitive current makes the current peak earlier.
    EXPECT_NEAR(double(gotU), 1562.5, 120);
    // The check above accepts 1562.5 ± 120 samples, a quarter of the 6250-sample period.
    EXPECT_LT(gotI, gotU);
}

TEST_F(Hs3SimuTest, EndedBenchFallsBackToTheFreeRunningSignal)
{
    BenchState off;
    // With the output off, the bench applies no voltage, so channel 2 never rises above mid-code.
    off.outputOn = false;
    writeBench(off);
    configure(312500, 6250, 0);
    std::vector<uint16_t> ch1(6250), ch2(6250);
    acquire(&ch1, &ch2);
    EXPECT_EQ(*std::max_element(ch2.begin(), ch2.end()), 32768);  // the test set applies nothing

    // The driver notices the ended mark at the next acquisition, with no new InitInstrument. The
    // settings from configure still hold.
    writer_.markEnded();
    acquire(&ch1, &ch2);
    const double peak =
        toPhysical(*std::max_element(ch2.begin(), ch2.end()), freeRunningBench().voltageRange);
    // The peak is converted with the free-running bench's own voltage range and must come within 1
    // V of its amplitude.
    EXPECT_NEAR(peak, freeRunningBench().amplitude.a0, 1.0);
}

// The program's acquisition thread runs while the window thread reads settings back.
TEST_F(Hs3SimuTest, AcquisitionAndSettingsFromTwoThreads)
{
    // Configured before the thread starts, so the record length read below is always 20000.
    configure(312500, 20000, 2000);
    std::atomic<bool> stop{false};
    std::atomic<int> records{0};
    std::thread acquisition([&] {
        std::vector<uint16_t> ch1(20000), ch2(20000);
        while (!stop.load()) {
            // The worker re-arms with ADC_Start after every ready record, even when GetData fails,
            // so records keep coming while settings change.
            if (api().ADC_Running() == 1 && api().ADC_Ready() == 1) {
                if (api().ADC_GetData(ch1.data(), ch2.data()) == HS3_OK) records.fetch_add(1);
                api().ADC_Start();
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Both 4 and 8 are exact ranges, so each read-back must equal the request even while
        // acquisition runs.
        double s = (i % 2) ? 8 : 4, back = 0;
        api().SetSensitivity(1, &s);
        api().GetSensitivity(1, &back);
        EXPECT_EQ(back, s);
        EXPECT_EQ(api().GetRecordLength(), 20000u);
    }
    while (records.load() < 20) std::this_thread::yield();
    stop = true;
    acquisition.join();
    EXPECT_GE(records.load(), 20);
}

}  // namespace
