// Simulated two-channel oscilloscope behind the driver entry points of hs3.h.
//
// The instrument keeps its settings, snaps requests to what it can do and reads back
// the value in effect. Records are drawn from the bench model: channel 1 the current
// through the component, channel 2 the voltage across it, both scaled to the test set's
// ranges (full scale of the test set's monitor outputs is 8 V, so a sensitivity of 8 V
// maps the range onto the whole converter span).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_model.h"
#include "bench_state.h"
#include "hs3.h"
#include "hs3simu_ext.h"

using namespace tk419sim;

namespace {

// Every declaration of the header must match its pointer type.
#define HS3_CHECK_TYPE(name) [[maybe_unused]] constexpr Hs3##name##Fn kTypeCheck##name = &name;
// Each expansion takes the address of one declared entry point as a constexpr value of its
// matching Hs3…Fn pointer type, so a signature that differs from its typedef stops the build
// instead of failing at run-time binding.
HS3_ALL_ENTRY_POINTS(HS3_CHECK_TYPE)
#undef HS3_CHECK_TYPE

constexpr uint32_t kBaseClockHz = 50000000;  // sample clock, divided by an integer
// Caps both the record length and the post-sample count, so a request above 131072 is cut down
// rather than rejected.
constexpr uint32_t kMemorySamples = 131072;  // per channel
constexpr double kMonitorFullScaleV = 8.0;   // test set output at full range
constexpr int32_t kSerialNumber = 41952;
constexpr uint32_t kCalibrationDate = 2024u | (3u << 16) | (15u << 24);  // 15 March 2024
const double kResolutions[] = {8, 12, 14, 16};
const double kSensitivities[] = {0.2, 0.4, 0.8, 2, 4, 8, 20, 40, 80};
// Noise is given in 16-bit converter steps at the input. At coarser resolutions FrontEnd::quantise
// rounds it away together with the signal.
constexpr double kNoiseLsbU = 3.0;  // rms noise of the voltage channel, converter steps at 16 bit
// The rms noise of the current channel, channel 1, in the same 16-bit steps.
constexpr double kNoiseLsbI = 4.0;

// Per-channel settings as InitInstrument leaves them: the largest full scale in kSensitivities, DC
// coupling, no offset and no trigger level. The trigger fields and autoRanging are stored and read
// back but are not used when records are drawn.
struct Channel {
    double sensitivity = 80;
    double dcLevel = 0;
    uint8_t coupling = HS3_COUPLING_DC;
    double triggerHys = 0;
    double triggerLevel = 0;
    uint8_t autoRanging = 0;
};

// Static current of the component, tabulated over the voltage range for speed.
class CurrentTable {
public:
    // Rebuilds the table only when the characteristic's bytes or the voltage range change, so
    // records drawn repeatedly under an unchanged bench cost one comparison. The table spans 0 to
    // 1.25 times the range in 65536 equal steps.
    void prepare(const DutModel &dut, int method, double voltageRange)
    {
        const Characteristic &c = dut.forMethod(method);
        // Compares the raw bytes of the Characteristic against the cached copy, so any change to
        // the model's parameters forces a rebuild.
        if (valid_ && std::memcmp(&c, &key_, sizeof c) == 0 && voltageRange == keyRange_) return;
        key_ = c;
        keyRange_ = voltageRange;
        valid_ = true;
        // A conducting junction bends within a fraction of a volt: evaluate it directly.
        tabulated_ = c.kind != Characteristic::Kind::Conducting;
        if (!tabulated_) return;
        vmax_ = voltageRange * 1.25;
        y_.resize(kPoints + 1);
        for (int k = 0; k <= kPoints; ++k) y_[k] = staticCurrent(c, vmax_ * k / kPoints);
        invH_ = kPoints / vmax_;
    }
    // Within [0, vmax_) the value is read from the table by linear interpolation. Negative
    // voltages, voltages at or above vmax_, and untabulated characteristics call staticCurrent
    // directly. For a range of 10, vmax_ is 12.5 and invH_ is 5242.88, so v = 1 gives k = 5242 and
    // f = 0.88.
    double operator()(double v) const
    {
        if (tabulated_ && v >= 0 && v < vmax_) {
            double x = v * invH_;
            int k = static_cast<int>(x);
            double f = x - k;
            return y_[k] + f * (y_[k + 1] - y_[k]);
        }
        return staticCurrent(key_, v);
    }

private:
    static constexpr int kPoints = 1 << 16;
    Characteristic key_;
    double keyRange_ = 0;
    bool valid_ = false;
    bool tabulated_ = false;
    double vmax_ = 0;
    double invH_ = 0;
    std::vector<double> y_;
};

// A fixed table of 4096 standard normal values built once per Scope, plus a stateless step
// function. Callers keep their own generator state and index the table with bits of each draw.
class NoiseSource {
public:
    NoiseSource()
    {
        // Standard normal values by Box-Muller from a fixed generator.
        uint64_t s = 0x9e3779b97f4a7c15ull;
        for (int k = 0; k < kSize; k += 2) {
            // Adding 1 before scaling keeps u1 in (0, 1], so the logarithm never sees zero. u2
            // stays in [0, 1).
            double u1 = (static_cast<double>(next(s) >> 11) + 1.0) * 0x1.0p-53;
            double u2 = static_cast<double>(next(s) >> 11) * 0x1.0p-53;
            double r = std::sqrt(-2 * std::log(u1));
            table_[k] = static_cast<float>(r * std::cos(2 * M_PI * u2));
            table_[k + 1] = static_cast<float>(r * std::sin(2 * M_PI * u2));
        }
    }
    // Updates the state in place with three shift-xor steps and returns the state multiplied by a
    // constant. The state itself is never multiplied.
    static uint64_t next(uint64_t &s)
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545f4914f6cdd1dull;
    }
    // Masking with kSize - 1 is a valid index only because kSize is a power of two.
    float at(uint64_t r) const { return table_[r & (kSize - 1)]; }

private:
    static constexpr int kSize = 4096;
    float table_[kSize];
};

// Converter front end of one channel: raw = x * gain + offset, rounded, clipped.
struct FrontEnd {
    // Converter steps per unit of the test set's range reading. frontEnd derives it from the
    // channel's sensitivity and the range.
    double gain = 0;
    // The raw value for a zero reading. frontEnd shifts it by the DC level and, under AC coupling,
    // by the record mean.
    double offset = 32768;
    int step = 1;  // 2^(16 - resolution)
    double noiseSigma = 0;

    uint16_t quantise(double y) const
    {
        y = std::clamp(y, 0.0, 65535.0);
        // At 16 bits each raw value is reachable, so plain rounding suffices. The clamp above
        // keeps 65535.5 from rounding past the top.
        if (step == 1) return static_cast<uint16_t>(y + 0.5);
        int q = static_cast<int>(y / step + 0.5) * step;
        // Rounding to a coarse step can reach 65536. With step 16, for example, 65535/16 + 0.5
        // truncates to 4096, and 4096 * 16 = 65536, so the result is capped at 65535.
        return static_cast<uint16_t>(std::min(q, 65535));
    }
};

// Everything forEachSample needs for one record. table points at Scope::table and is valid only
// while the scope's mutex is held.
struct Synthesis {
    BenchState bench;
    DutModel dut;
    const CurrentTable *table = nullptr;
    int64_t triggerNs = 0;  // absolute time of t = 0
    double t0 = 0;          // time of sample 0 relative to the trigger, s
    double fs = 1;
    uint32_t count = 0;
    double phase0 = 0;  // 0: trigger on the rising edge; pi: on the falling edge
};

// Calls sink(i, u, iUa) with the noise-free voltage and current of every sample.
template <class Sink>
void forEachSample(const Synthesis &p, Sink &&sink)
{
    const BenchState &b = p.bench;
    const RampSegment &r = b.amplitude;
    const double lo = std::min(r.a0, r.target), hi = std::max(r.a0, r.target);
    // Extrapolates the amplitude ramp from its own start to the trigger instant, so sample times t
    // relative to the trigger continue the same ramp.
    const double aTrigger = r.a0 + r.slope * static_cast<double>(p.triggerNs - r.t0Ns) * 1e-9;
    // For example, 100 pF at 1e6 V/s gives 100e-6 * 1e6 = 100 uA.
    const double capacitance = p.dut.capacitancePf * 1e-6;  // uA per V/s
    const double dt = 1.0 / p.fs;
    const CurrentTable &table = *p.table;

    // With the test set's output off, both channels read exactly zero before noise and offset are
    // added.
    if (!b.outputOn) {
        for (uint32_t i = 0; i < p.count; ++i) sink(i, 0.0, 0.0);
        return;
    }
    if (isDcSignal(b.method, b.frequencyCode)) {
        for (uint32_t i = 0; i < p.count; ++i) {
            double t = p.t0 + i * dt;
            double a = aTrigger + r.slope * t;
            // The ramp contributes displacement current only while the amplitude is strictly
            // between its start and target. Once clamped, the amplitude is constant and the slope
            // is zero.
            double slope = (a > lo && a < hi) ? r.slope : 0.0;
            a = std::clamp(a, lo, hi);
            sink(i, a, table(a) + capacitance * slope);
        }
        return;
    }
    // Half-waves: a rotating phasor, re-aligned every block against rounding drift.
    const double w = 2 * M_PI * frequencyForCode(b.frequencyCode);
    // The phasor (c, s) is advanced by the angle w*dt for each sample with these two constants,
    // one complex multiply instead of a sin and a cos per sample.
    const double cd = std::cos(w * dt), sd = std::sin(w * dt);
    constexpr uint32_t kBlock = 256;
    double c = 1, s = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        double t = p.t0 + i * dt;
        // Every 256 samples the phasor is recomputed from the absolute phase, so rounding error
        // from repeated rotation cannot grow beyond one block.
        if (i % kBlock == 0) {
            double phi = std::fmod(w * t + p.phase0, 2 * M_PI);
            c = std::cos(phi);
            s = std::sin(phi);
        } else {
            double cn = c * cd - s * sd;
            s = s * cd + c * sd;
            c = cn;
        }
        double a = aTrigger + r.slope * t;
        double slope = (a > lo && a < hi) ? r.slope : 0.0;
        a = std::clamp(a, lo, hi);
        // Only the positive half of the sine drives the component. The negative half yields zero
        // voltage and zero current.
        if (s > 0) {
            double v = a * s;
            // The current is the static current at v plus C times dv/dt, where v = a*sin gives
            // dv/dt = a*w*cos + slope*sin.
            sink(i, v, table(v) + capacitance * (a * w * c + slope * s));
        } else {
            sink(i, 0.0, 0.0);
        }
    }
}

struct Scope {
    std::mutex mutex;
    bool initialised = false;
    // With pacing, a record becomes ready only after its real duration has passed since the start.
    // Without pacing, it is ready at once.
    bool pacing = true;
    bool noise = true;
    // A value of -1 means the environment decides at each InitInstrument. A value of 0 or 1 is set
    // by Hs3Simu_SetPacing and takes precedence.
    int pacingOverride = -1;
    int noiseOverride = -1;

    uint8_t resolution = 12;
    uint8_t measureMode = HS3_MEASURE_BOTH;
    uint8_t triggerSource = 0;
    uint8_t triggerMode = 0;
    uint32_t triggerTimeOut = 0;
    Channel channels[2];
    uint32_t sampleFrequency = 1000000;
    uint32_t recordLength = 1000;
    uint32_t postSamples = 1000;

    bool running = false;
    int64_t startNs = 0;
    // Serves as the noise seed of a record. ADC_Start increments it, so each started record gets
    // fresh noise, while repeated reads of one record get the same noise draws.
    uint64_t recordNumber = 0;

    uint8_t funcGenOn = 0;
    uint8_t funcGenType = 0;
    double funcGenFrequency = 1000;
    double funcGenAmplitude = 1;
    double funcGenOffset = 0;

    std::string benchPath;
    BenchFile bench;
    int64_t nextBenchAttemptNs = 0;
    CurrentTable table;
    NoiseSource noiseSource;

    // Leaves the overrides, the bench file and path, startNs, and the function generator's type,
    // frequency, amplitude and offset as they were.
    void resetSettings()
    {
        resolution = 12;
        measureMode = HS3_MEASURE_BOTH;
        triggerSource = 0;
        triggerMode = 0;
        triggerTimeOut = 0;
        channels[0] = Channel();
        channels[1] = Channel();
        sampleFrequency = 1000000;
        recordLength = 1000;
        postSamples = 1000;
        running = false;
        recordNumber = 0;
        funcGenOn = 0;
    }

    // The samples before the trigger. A post-sample count at or above the record length gives 0.
    // Record 1000 with 600 post samples gives 400.
    uint32_t preSamples() const { return recordLength - std::min(postSamples, recordLength); }
    // The real duration of one record. For example, 1000 samples at 1 MHz last 1e6 ns.
    int64_t recordNs() const { return static_cast<int64_t>(1e9 * recordLength / sampleFrequency); }
    bool ready(int64_t now) const { return running && (!pacing || now >= startNs + recordNs()); }

    BenchState currentBench(int64_t now)
    {
        // An empty path, from an unset environment variable, skips the bench file entirely and
        // always uses freeRunningBench().
        if (!benchPath.empty()) {
            BenchState s;
            if (bench.isOpen() && bench.read(&s, now)) return s;
            // Missing, ended or stale: look again now and then (the simulator may start later).
            bench.close();
            // After a failed read, reopening is tried at most once every 100000000 ns. Calls in
            // between fall straight through to the free-running bench.
            if (now >= nextBenchAttemptNs) {
                nextBenchAttemptNs = now + 100000000;
                if (bench.openExisting(benchPath) && bench.read(&s, now)) return s;
            }
        }
        BenchState free = freeRunningBench();
        return free;
    }

    FrontEnd frontEnd(int channel, double range, double record_mean) const
    {
        const Channel &ch = channels[channel];
        FrontEnd f;
        // Half the converter span per full-scale volt. For example, sensitivity 8 gives 4095.9375
        // steps per volt.
        double perVolt = 32767.5 / ch.sensitivity;  // converter steps per input volt
        // The test set puts out kMonitorFullScaleV at full range. With range 10 and sensitivity 8,
        // the gain is 0.8 * 4095.9375 = 3276.75, so a reading of 10 lands 32767.5 steps above the
        // zero.
        f.gain = kMonitorFullScaleV / range * perVolt;
        f.offset = 32768 + ch.dcLevel * perVolt - record_mean * f.gain;
        // For example, 12 bits gives a step of 16 raw counts.
        f.step = 1 << (16 - resolution);
        f.noiseSigma = noise ? (channel == 0 ? kNoiseLsbI : kNoiseLsbU) : 0.0;
        return f;
    }

    // Draws `count` samples starting t0 seconds after a trigger at triggerNs.
    void synthesise(int64_t triggerNs, double t0, uint32_t count, uint64_t seed, uint16_t *ch1, uint16_t *ch2)
    {
        Synthesis p;
        p.bench = currentBench(monotonicNs());
        p.dut = DutModel::make(p.bench.preset, p.bench.spread);
        table.prepare(p.dut, p.bench.method, p.bench.voltageRange);
        p.table = &table;
        p.triggerNs = triggerNs;
        p.t0 = t0;
        p.fs = sampleFrequency;
        p.count = count;
        // Trigger mode 1 starts the phasor at pi. Every other mode starts it at 0.
        p.phase0 = triggerMode == 1 ? M_PI : 0.0;

        // AC coupling needs the record mean, so a first pass runs the whole synthesis once without
        // noise. A count of 0 would divide by zero here, but SetRecordLength rejects 0 and
        // GetOneMeasurement passes 1.
        double meanI = 0, meanU = 0;
        if (channels[0].coupling == HS3_COUPLING_AC || channels[1].coupling == HS3_COUPLING_AC) {
            forEachSample(p, [&](uint32_t, double u, double i) {
                meanU += u;
                meanI += i;
            });
            meanU /= count;
            meanI /= count;
        }
        const FrontEnd fi =
            frontEnd(0, p.bench.currentRange, channels[0].coupling == HS3_COUPLING_AC ? meanI : 0.0);
        const FrontEnd fu =
            frontEnd(1, p.bench.voltageRange, channels[1].coupling == HS3_COUPLING_AC ? meanU : 0.0);
        const bool wantI = ch1 && (measureMode & HS3_MEASURE_CH1);
        const bool wantU = ch2 && (measureMode & HS3_MEASURE_CH2);
        // A fresh generator state per record is derived from the seed, so the noise of one record
        // does not depend on any other record.
        uint64_t rng = seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull;
        const NoiseSource &ns = noiseSource;
        forEachSample(p, [&](uint32_t i, double u, double cur) {
            uint64_t r = NoiseSource::next(rng);
            // Both channels take their noise from one draw, using different bit fields (above 20
            // and above 40) as table indices.
            if (wantI) ch1[i] = fi.quantise(cur * fi.gain + fi.offset + fi.noiseSigma * ns.at(r >> 20));
            if (wantU) ch2[i] = fu.quantise(u * fu.gain + fu.offset + fu.noiseSigma * ns.at(r >> 40));
        });
        // A channel left out by the measure mode reads as zero.
        if (ch1 && !wantI) std::fill(ch1, ch1 + count, uint16_t(32768));
        if (ch2 && !wantU) std::fill(ch2, ch2 + count, uint16_t(32768));
    }
};

// A single shared instance, created on the first call to any entry point. Every entry point
// reaches the settings through it.
Scope &scope()
{
    static Scope s;
    return s;
}

// An unset or empty variable gives the fallback. "0", and "off", "no" or "false" in any letter
// case, give false. Any other text, such as "yes" or "2", gives true.
bool envFlag(const char *name, bool fallback)
{
    const char *v = std::getenv(name);
    if (!v || !*v) return fallback;
    return !(std::strcmp(v, "0") == 0 || strcasecmp(v, "off") == 0 || strcasecmp(v, "no") == 0 ||
             strcasecmp(v, "false") == 0);
}

// A driver that stops returning (tests of the program's end): with
// TK419_SIM_HANG_AFTER=N the call after the N-th record never comes back.
void hangWhenTold()
{
    // Read once per process. An unset or empty variable gives -1, which never hangs.
    static const long limit = [] {
        const char *v = std::getenv("TK419_SIM_HANG_AFTER");
        return v && *v ? std::atol(v) : -1L;
    }();
    static std::atomic<long> calls{0};
    // Counts every call to ADC_GetData, including calls that return HS3_E_NO_DATA or
    // HS3_E_NOT_INITIALISED. With a limit of 2, the third call sleeps for ever. It does so before
    // taking the mutex, so other entry points keep answering.
    if (limit < 0 || calls.fetch_add(1) < limit) return;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool validChannel(uint8_t channel)
{
    return channel == 1 || channel == 2;
}

double nearestOf(const double *list, size_t n, double value)
{
    // When two entries are equally near, the later, larger one wins because of <=. Asking for 10
    // bits from {8, 12, 14, 16} gives 12.
    double best = list[0];
    for (size_t k = 0; k < n; ++k)
        if (std::fabs(list[k] - value) <= std::fabs(best - value)) best = list[k];
    return best;
}

void fillList(double *out, const double *list, size_t n)
{
    // Always writes exactly HS3_AVAILABLE_LIST_COUNT doubles, so the caller's buffer must hold
    // HS3_AVAILABLE_LIST_BYTES. Unused entries are zeroed.
    for (size_t k = 0; k < HS3_AVAILABLE_LIST_COUNT; ++k) out[k] = k < n ? list[k] : 0.0;
}

// Holds the mutex until the calling entry point returns and rejects each call made before a
// successful InitInstrument. It declares sc for the body.
#define LOCKED_SCOPE                            \
    Scope &sc = scope();                        \
    std::lock_guard<std::mutex> lock(sc.mutex); \
    if (!sc.initialised) return HS3_E_NOT_INITIALISED

// Must follow LOCKED_SCOPE, since it uses sc. It maps channel 1 or 2 to index 0 or 1 and binds ch.
#define CHANNEL_OR_FAIL(channel)                              \
    if (!validChannel(channel)) return HS3_E_INVALID_CHANNEL; \
    Channel &ch = sc.channels[(channel)-1]

}  // namespace

extern "C" {

uint16_t InitInstrument(uint16_t address)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    // Pacing and noise are settled before the address check, so they change even when
    // initialisation fails.
    sc.pacing = sc.pacingOverride >= 0 ? sc.pacingOverride != 0 : envFlag("TK419_SIM_PACING", true);
    sc.noise = sc.noiseOverride >= 0 ? sc.noiseOverride != 0 : envFlag("TK419_SIM_NOISE", true);
    const char *bench = std::getenv(kBenchEnv);
    std::string path = bench ? bench : "";
    // A new path drops the open bench file. The retry time is reset so the next record looks for
    // the file at once.
    if (path != sc.benchPath) sc.bench.close();
    sc.benchPath = path;
    sc.nextBenchAttemptNs = 0;
    // Only address 0 finds the instrument, and TK419_SIM_NO_INSTRUMENT can hide it. A failed call
    // also de-initialises an instrument opened earlier.
    if (address != 0 || envFlag("TK419_SIM_NO_INSTRUMENT", false)) {
        sc.initialised = false;
        return HS3_E_NO_INSTRUMENT;
    }
    sc.resetSettings();
    sc.initialised = true;
    // The simulated instrument is acquiring from the moment it is opened, so a program
    // that leaves the first start to it receives records without calling ADC_Start.
    sc.running = true;
    sc.startNs = monotonicNs();
    return HS3_OK;
}

uint16_t ExitInstrument(void)
{
    LOCKED_SCOPE;
    // Settings stay in memory, but every locked call fails until the next InitInstrument, which
    // resets them.
    sc.initialised = false;
    sc.running = false;
    sc.bench.close();
    return HS3_OK;
}

uint16_t GetCalibrationDate(uint32_t *date)
{
    LOCKED_SCOPE;
    if (!date) return HS3_E_INVALID_VALUE;
    *date = kCalibrationDate;
    return HS3_OK;
}

uint16_t GetSerialNumber(int32_t *serial)
{
    LOCKED_SCOPE;
    if (!serial) return HS3_E_INVALID_VALUE;
    *serial = kSerialNumber;
    return HS3_OK;
}

uint16_t GetAvailableResolutions(double *list)
{
    LOCKED_SCOPE;
    if (!list) return HS3_E_INVALID_VALUE;
    fillList(list, kResolutions, std::size(kResolutions));
    return HS3_OK;
}

uint16_t GetAvailableSensitivities(double *list)
{
    LOCKED_SCOPE;
    if (!list) return HS3_E_INVALID_VALUE;
    fillList(list, kSensitivities, std::size(kSensitivities));
    return HS3_OK;
}

uint16_t SetResolution(uint8_t bits)
{
    LOCKED_SCOPE;
    // Snaps to the nearest available resolution and never fails. GetResolution reports the value
    // in effect.
    sc.resolution = static_cast<uint8_t>(nearestOf(kResolutions, std::size(kResolutions), bits));
    return HS3_OK;
}

uint16_t GetResolution(uint8_t *bits)
{
    LOCKED_SCOPE;
    if (!bits) return HS3_E_INVALID_VALUE;
    *bits = sc.resolution;
    return HS3_OK;
}

uint16_t SetMeasureMode(uint8_t mode)
{
    LOCKED_SCOPE;
    // 0 and values above 3 are rejected. Mode 1 or 2 makes the other channel read 32768.
    if (mode < HS3_MEASURE_CH1 || mode > HS3_MEASURE_BOTH) return HS3_E_INVALID_VALUE;
    sc.measureMode = mode;
    return HS3_OK;
}

uint16_t SetTriggerSource(uint8_t source)
{
    LOCKED_SCOPE;
    // Values 0 to 4 are accepted and stored.
    if (source > 4) return HS3_E_INVALID_VALUE;  // ch1, ch2, external, ch1 or ch2, ch1 and ch2
    sc.triggerSource = source;
    return HS3_OK;
}

uint16_t SetTriggerMode(uint8_t mode)
{
    LOCKED_SCOPE;
    if (mode > 3) return HS3_E_INVALID_VALUE;  // rising, falling, in window, out of window
    sc.triggerMode = mode;
    return HS3_OK;
}

// Trigger level and hysteresis are percentages of full scale.
uint16_t SetTriggerHys(uint8_t channel, double hysteresis)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!std::isfinite(hysteresis)) return HS3_E_INVALID_VALUE;
    // Values outside 0 to 100 are clamped, not rejected. Only NaN and infinity fail.
    ch.triggerHys = std::clamp(hysteresis, 0.0, 100.0);
    return HS3_OK;
}

uint16_t GetTriggerHys(uint8_t channel, double *hysteresis)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!hysteresis) return HS3_E_INVALID_VALUE;
    *hysteresis = ch.triggerHys;
    return HS3_OK;
}

uint16_t SetTriggerLevel(uint8_t channel, double level)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!std::isfinite(level)) return HS3_E_INVALID_VALUE;
    ch.triggerLevel = std::clamp(level, -100.0, 100.0);
    return HS3_OK;
}

uint16_t GetTriggerLevel(uint8_t channel, double *level)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!level) return HS3_E_INVALID_VALUE;
    *level = ch.triggerLevel;
    return HS3_OK;
}

// DC level: an offset in volts at the input, within the channel's full scale.
uint16_t SetDcLevel(uint8_t channel, double level)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!std::isfinite(level)) return HS3_E_INVALID_VALUE;
    // Clamped to the sensitivity in effect now. SetSensitivity clamps it again if the full scale
    // shrinks later.
    ch.dcLevel = std::clamp(level, -ch.sensitivity, ch.sensitivity);
    return HS3_OK;
}

uint16_t GetDcLevel(uint8_t channel, double *level)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!level) return HS3_E_INVALID_VALUE;
    *level = ch.dcLevel;
    return HS3_OK;
}

// The smallest full scale that holds the request, or the largest one.
uint16_t SetSensitivity(uint8_t channel, double *sensitivity)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!sensitivity || !std::isfinite(*sensitivity)) return HS3_E_INVALID_VALUE;
    // The sign of the request is ignored. 1.5 gives 2, -3 gives 4, and 100 gives 80. The small
    // tolerance lets a request like 0.8 plus rounding error still select 0.8.
    double wanted = std::fabs(*sensitivity);
    double chosen = kSensitivities[std::size(kSensitivities) - 1];
    for (double s : kSensitivities)
        if (wanted <= s * (1 + 1e-9)) {
            chosen = s;
            break;
        }
    ch.sensitivity = chosen;
    ch.dcLevel = std::clamp(ch.dcLevel, -chosen, chosen);
    *sensitivity = chosen;
    return HS3_OK;
}

uint16_t GetSensitivity(uint8_t channel, double *sensitivity)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!sensitivity) return HS3_E_INVALID_VALUE;
    *sensitivity = ch.sensitivity;
    return HS3_OK;
}

uint16_t SetAutoRanging(uint8_t channel, uint8_t on)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    // Any nonzero value is stored as 1.
    ch.autoRanging = on ? 1 : 0;
    return HS3_OK;
}

uint16_t SetCoupling(uint8_t channel, uint8_t coupling)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (coupling != HS3_COUPLING_AC && coupling != HS3_COUPLING_DC) return HS3_E_INVALID_VALUE;
    ch.coupling = coupling;
    return HS3_OK;
}

uint16_t GetCoupling(uint8_t channel, uint8_t *coupling)
{
    LOCKED_SCOPE;
    CHANNEL_OR_FAIL(channel);
    if (!coupling) return HS3_E_INVALID_VALUE;
    *coupling = ch.coupling;
    return HS3_OK;
}

uint32_t GetMaxSampleFrequency(void)
{
    // A constant, so it answers even before InitInstrument and takes no lock.
    return kBaseClockHz;
}

// Achievable frequencies are the base clock divided by an integer.
uint16_t SetSampleFrequency(uint32_t *frequency)
{
    LOCKED_SCOPE;
    if (!frequency || *frequency == 0) return HS3_E_INVALID_VALUE;
    // For example, 3 MHz gives 50e6 / 3e6 = 16.67, rounded to 17, so the frequency in effect is
    // 50000000 / 17 = 2941176. A request above 100 MHz rounds to 0 and is raised to 1, giving 50
    // MHz.
    uint32_t divider = static_cast<uint32_t>(std::llround(static_cast<double>(kBaseClockHz) / *frequency));
    divider = std::clamp<uint32_t>(divider, 1, kBaseClockHz);
    sc.sampleFrequency = kBaseClockHz / divider;
    *frequency = sc.sampleFrequency;
    return HS3_OK;
}

uint32_t GetSampleFrequency(void)
{
    // Reports the stored frequency without the initialisation check, so before InitInstrument it
    // returns the default 1000000.
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    return sc.sampleFrequency;
}

uint16_t SetPostSamples(uint32_t count)
{
    LOCKED_SCOPE;
    // May exceed the record length. preSamples then yields 0 and the trigger falls on sample 0.
    sc.postSamples = std::min(count, kMemorySamples);
    return HS3_OK;
}

uint16_t SetRecordLength(uint32_t count)
{
    LOCKED_SCOPE;
    if (count == 0) return HS3_E_INVALID_VALUE;
    sc.recordLength = std::min(count, kMemorySamples);
    return HS3_OK;
}

uint32_t GetRecordLength(void)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    return sc.recordLength;
}

uint16_t ADC_Start(void)
{
    LOCKED_SCOPE;
    // Restarts the record's clock. Under pacing, ADC_Ready stays 0 until recordNs() has passed
    // from this moment.
    sc.running = true;
    sc.startNs = monotonicNs();
    ++sc.recordNumber;
    return HS3_OK;
}

uint16_t ADC_Running(void)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    // Stays 1 from InitInstrument or ADC_Start until ExitInstrument or ADC_Abort. Reading data
    // does not clear it.
    return sc.initialised && sc.running ? 1 : 0;
}

uint16_t ADC_Ready(void)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    return sc.initialised && sc.ready(monotonicNs()) ? 1 : 0;
}

uint16_t ADC_GetData(uint16_t *ch1, uint16_t *ch2)
{
    hangWhenTold();
    LOCKED_SCOPE;
    // Reading does not stop the acquisition, so the same record can be read again and is drawn
    // anew from the bench at that moment.
    if (!sc.ready(monotonicNs())) return HS3_E_NO_DATA;
    uint32_t pre = sc.preSamples();
    // With 400 pre-samples at 1 MHz, the trigger lies 400 us after the start, and sample 0 is
    // placed at t = -400 us.
    int64_t triggerNs = sc.startNs + static_cast<int64_t>(1e9 * pre / sc.sampleFrequency);
    sc.synthesise(triggerNs, -static_cast<double>(pre) / sc.sampleFrequency, sc.recordLength, sc.recordNumber,
                  ch1, ch2);
    return HS3_OK;
}

uint16_t GetOneMeasurement(uint16_t *ch1, uint16_t *ch2)
{
    LOCKED_SCOPE;
    int64_t now = monotonicNs();
    // Place "now" within the period of the test signal (the phase is free-running here).
    int64_t periodNs = 20000000;
    int64_t sinceTrigger = now % periodNs;
    sc.synthesise(now - sinceTrigger, sinceTrigger * 1e-9, 1, static_cast<uint64_t>(now), ch1, ch2);
    return HS3_OK;
}

uint16_t SetTriggerTimeOut(uint32_t ms)
{
    LOCKED_SCOPE;
    sc.triggerTimeOut = ms;
    return HS3_OK;
}

uint16_t GetTriggerTimeOut(uint32_t *ms)
{
    LOCKED_SCOPE;
    if (!ms) return HS3_E_INVALID_VALUE;
    *ms = sc.triggerTimeOut;
    return HS3_OK;
}

uint16_t GetTriggerSource(uint8_t *source)
{
    LOCKED_SCOPE;
    if (!source) return HS3_E_INVALID_VALUE;
    *source = sc.triggerSource;
    return HS3_OK;
}

uint16_t GetTriggerMode(uint8_t *mode)
{
    LOCKED_SCOPE;
    if (!mode) return HS3_E_INVALID_VALUE;
    *mode = sc.triggerMode;
    return HS3_OK;
}

uint16_t ADC_Abort(void)
{
    LOCKED_SCOPE;
    sc.running = false;
    return HS3_OK;
}

uint16_t ADC_Triggered(void)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    if (!sc.initialised || !sc.running) return 0;
    // Without pacing, a running acquisition counts as triggered at once. Otherwise it counts once
    // the pre-trigger samples' time has passed.
    if (!sc.pacing) return 1;
    int64_t triggerNs = sc.startNs + static_cast<int64_t>(1e9 * sc.preSamples() / sc.sampleFrequency);
    return monotonicNs() >= triggerNs ? 1 : 0;
}

uint16_t SetFuncGenOutputOn(uint8_t on)
{
    LOCKED_SCOPE;
    sc.funcGenOn = on ? 1 : 0;
    return HS3_OK;
}

uint16_t GetFuncGenOutputOn(uint8_t *on)
{
    LOCKED_SCOPE;
    if (!on) return HS3_E_INVALID_VALUE;
    *on = sc.funcGenOn;
    return HS3_OK;
}

uint16_t SetFuncGenSignalType(uint8_t type)
{
    LOCKED_SCOPE;
    if (type > 3) return HS3_E_INVALID_VALUE;  // sine, triangle, square, DC
    sc.funcGenType = type;
    return HS3_OK;
}

uint16_t SetFuncGenFrequency(double *frequency)
{
    LOCKED_SCOPE;
    if (!frequency || !std::isfinite(*frequency)) return HS3_E_INVALID_VALUE;
    // Clamped to 0.001 Hz to 2 MHz. The caller receives the value in effect.
    sc.funcGenFrequency = std::clamp(*frequency, 0.001, 2e6);
    *frequency = sc.funcGenFrequency;
    return HS3_OK;
}

uint16_t SetFuncGenAmplitude(double amplitude)
{
    LOCKED_SCOPE;
    if (!std::isfinite(amplitude)) return HS3_E_INVALID_VALUE;
    sc.funcGenAmplitude = std::clamp(amplitude, 0.0, 12.0);
    return HS3_OK;
}

uint16_t SetFuncGenDCOffset(double offset)
{
    LOCKED_SCOPE;
    if (!std::isfinite(offset)) return HS3_E_INVALID_VALUE;
    sc.funcGenOffset = std::clamp(offset, -12.0, 12.0);
    return HS3_OK;
}

void Hs3Simu_SetPacing(int on)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    // A negative value clears the override and leaves the current setting until the next
    // InitInstrument reads the environment. 0 or 1 takes effect at once and survives later
    // InitInstrument calls.
    sc.pacingOverride = on < 0 ? -1 : (on != 0);
    if (on >= 0) sc.pacing = on != 0;
}

void Hs3Simu_SetNoise(int on)
{
    Scope &sc = scope();
    std::lock_guard<std::mutex> lock(sc.mutex);
    // Same rules as Hs3Simu_SetPacing. The change applies to the next record drawn, since frontEnd
    // reads the flag for each record.
    sc.noiseOverride = on < 0 ? -1 : (on != 0);
    if (on >= 0) sc.noise = on != 0;
}

}  // extern "C"
