/*
 * Models the bench physics: each test direction's current-voltage law, the test signal and the
 * measuring ranges. DutModel::make turns a preset and its part spread into reverse and forward
 * Characteristics plus a capacitance, and staticCurrent mirrors positiveCurrent to make the law
 * odd in v. signalAt and peakValuesAt both read the amplitude ramp at an absolute monotonic time,
 * then return either a DC level or a positive sine half-wave, so the driver's traces and the test
 * set's peak readings come from one model.
 */
#include "bench_model.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tk419sim {

namespace {

// Indexed by the Preset value, so this order must match the enum for presetName and
// presetFromName.
const char *const kPresetNames[kPresetCount] = {"diode1200", "thyristor1600", "varistor", "open", "short"};

// ln(1 + e^x) without overflow.
double softplus(double x)
{
    // Above 35 ln(1+e^x) equals x in double precision, and below -40 it equals e^x; this keeps e^x
    // from overflowing for large x.
    if (x > 35) return x;
    if (x < -40) return std::exp(x);
    return std::log1p(std::exp(x));
}

double positiveCurrent(const Characteristic &c, double v)
{
    switch (c.kind) {
        // With the default 1200 V diode the leakage term gives 1.2 uA at 1200 V; at the knee (1380
        // V) softplus(0) is about 0.693, so the avalanche term adds 12/20e3 A, i.e. 600 uA, times
        // 0.693, about 416 uA.
        case Characteristic::Kind::Blocking:
            // Leakage plus an avalanche that starts exponentially and turns into the
            // dynamic resistance well above the knee.
            return c.leakage * v + c.vs / c.rd * 1e6 * softplus((v - c.vbr) / c.vs);
        case Characteristic::Kind::Conducting:
            // Subtracting softplus(-vf/nvt) makes the current exactly 0 at v = 0; well above vf
            // the slope tends to 1/rs, and the factor 1e6 turns volts over ohms into uA.
            return c.nvt / c.rs * 1e6 * (softplus((v - c.vf) / c.nvt) - softplus(-c.vf / c.nvt));
        case Characteristic::Kind::PowerLaw:
            // At v1 the current is i1; for the varistor, 10% above 900 V gives 1.1^25, about 10.8
            // times 1000 uA.
            return c.i1 * std::pow(v / c.v1, c.alpha);
        case Characteristic::Kind::Resistor:
            // Ohm's law in uA: the 1 ohm short draws 1e6 uA per volt.
            return v / c.r * 1e6;
    }
    return 0;
}

Characteristic blocking(double leakageUaPerV, double vbr, double vs, double rd)
{
    Characteristic c;
    c.kind = Characteristic::Kind::Blocking;
    c.leakage = leakageUaPerV;
    c.vbr = vbr;
    c.vs = vs;
    c.rd = rd;
    return c;
}

}  // namespace

const double kCurrentRangesUa[10] = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
const double kVoltageRangesV[3] = {1500, 3000, 6000};

const char *presetName(Preset preset)
{
    int i = static_cast<int>(preset);
    return (i >= 0 && i < kPresetCount) ? kPresetNames[i] : "unknown";
}

bool presetFromName(const std::string &name, Preset *preset)
{
    std::string n;
    // Lower-casing makes the match case-insensitive.
    for (char ch : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (int i = 0; i < kPresetCount; ++i) {
        std::string full = kPresetNames[i];
        // "diode" for "diode1200", "thyristor" for "thyristor1600"
        std::string stem = full.substr(0, full.find_first_of("0123456789"));
        // A name also matches its decimal index, e.g. "3" selects Open; names without digits have
        // stem equal to full.
        if (n == full || n == stem || n == std::to_string(i)) {
            *preset = static_cast<Preset>(i);
            return true;
        }
    }
    return false;
}

double staticCurrent(const Characteristic &c, double v)
{
    // Negative voltages use the same law mirrored, so each Characteristic only describes v >= 0.
    return v >= 0 ? positiveCurrent(c, v) : -positiveCurrent(c, -v);
}

// Spread factors scale knee, leakage and capacitance of every preset; the default PartSpread
// leaves the nominal values.
DutModel DutModel::make(Preset preset, const PartSpread &spread)
{
    DutModel m;
    switch (preset) {
        case Preset::Diode1200: {
            // 1200 V rectifier: about 1.2 uA leakage at its rating, knee near 1380 V.
            m.reverse = blocking(1e-3 * spread.leakage, 1380 * spread.knee, 12, 20e3);
            m.forward.kind = Characteristic::Kind::Conducting;
            m.forward.vf = 0.8;
            m.forward.nvt = 0.1;
            m.forward.rs = 20;
            m.capacitancePf = 40 * spread.capacitance;
            break;
        }
        case Preset::Thyristor1600:
            // Blocks in both directions; forward breakover a little above the reverse knee.
            m.reverse = blocking(2e-3 * spread.leakage, 1720 * spread.knee, 15, 15e3);
            m.forward = blocking(2.5e-3 * spread.leakage, 1780 * spread.knee, 10, 5e3);
            m.capacitancePf = 60 * spread.capacitance;
            break;
        case Preset::Varistor: {
            Characteristic c;
            c.kind = Characteristic::Kind::PowerLaw;
            c.v1 = 900 * spread.knee;  // 1 mA at 900 V
            c.i1 = 1000 * spread.leakage;
            c.alpha = 25;
            m.reverse = c;
            m.forward = c;
            m.capacitancePf = 300 * spread.capacitance;
            break;
        }
        case Preset::Open:
            // Nothing in the socket: only the leakage of the fixture and its stray capacitance.
            m.reverse = blocking(1e-5 * spread.leakage, 1e6, 1, 1);
            m.forward = m.reverse;
            m.capacitancePf = 3 * spread.capacitance;
            break;
        case Preset::Short: {
            Characteristic c;
            c.kind = Characteristic::Kind::Resistor;
            c.r = 1.0;
            m.reverse = c;
            m.forward = c;
            // No capacitance, so the short draws no displacement current.
            m.capacitancePf = 0;
            break;
        }
    }
    return m;
}

double frequencyForCode(int frequencyCode)
{
    // Codes 0..4 pick these frequencies; every other code, including 5, gives 0 and so a DC
    // signal.
    static const double kHz[5] = {50, 25, 12.5, 6.25, 2};
    return (frequencyCode >= 0 && frequencyCode < 5) ? kHz[frequencyCode] : 0.0;
}

bool isDcSignal(int method, int frequencyCode)
{
    // Methods 2 and 3 are always DC; methods 0 and 1 only with a code outside 0..4.
    return method >= 2 || frequencyForCode(frequencyCode) <= 0;
}

double RampSegment::at(int64_t tNs) const
{
    // The clamp holds a0 before t0 and target after the ramp for either slope sign: a0 1000, slope
    // 500 V/s, target 1340 gives 1250 after 0.5 s and 1340 (not 1500) after 1 s.
    double a = a0 + slope * static_cast<double>(tNs - t0Ns) * 1e-9;
    double lo = std::min(a0, target), hi = std::max(a0, target);
    return std::clamp(a, lo, hi);
}

bool RampSegment::rampingAt(int64_t tNs) const
{
    if (slope == 0 || tNs < t0Ns) return false;
    double a = a0 + slope * static_cast<double>(tNs - t0Ns) * 1e-9;
    // Same unclamped value as at(); ramping lasts until target is reached in the slope's
    // direction.
    return slope > 0 ? a < target : a > target;
}

BenchState freeRunningBench()
{
    BenchState b;
    // A constant 1340 V, as a0 equals target and slope stays 0.
    b.amplitude.a0 = 1340;
    b.amplitude.target = 1340;
    return b;
}

SignalPoint signalAt(const BenchState &bench, int64_t tTriggerNs, double t)
{
    if (!bench.outputOn) return {0, 0};
    // Adding t in ns puts the ramp lookup on the same monotonic clock as t0Ns.
    int64_t tNs = tTriggerNs + static_cast<int64_t>(std::llround(t * 1e9));
    double a = bench.amplitude.at(tNs);
    // The ramp's slope adds to dv/dt only while it is ramping, so a held level adds no capacitive
    // current.
    double aSlope = bench.amplitude.rampingAt(tNs) ? bench.amplitude.slope : 0.0;
    if (isDcSignal(bench.method, bench.frequencyCode)) return {a, aSlope};
    double w = 2 * M_PI * frequencyForCode(bench.frequencyCode);
    double s = std::sin(w * t);
    // Only positive half-waves are applied; the negative half gives 0 V with no slope.
    if (s <= 0) return {0, 0};
    // Product rule: the derivative of a(t)·sin(wt) is a·w·cos(wt) + a'·sin(wt).
    return {a * s, a * w * std::cos(w * t) + aSlope * s};
}

PeakValues peakValuesAt(const BenchState &bench, int64_t tNs)
{
    if (!bench.outputOn) return {0, 0};
    // Rebuilt on each call from preset and spread, so a published change counts at once.
    DutModel dut = DutModel::make(bench.preset, bench.spread);
    double a = bench.amplitude.at(tNs);
    double aSlope = bench.amplitude.rampingAt(tNs) ? bench.amplitude.slope : 0.0;
    if (isDcSignal(bench.method, bench.frequencyCode)) return {a, dut.current(bench.method, a, aSlope)};
    double w = 2 * M_PI * frequencyForCode(bench.frequencyCode);
    double peakI = 0;
    const int kSteps = 360;
    // 361 samples half a degree apart cover the positive half-wave including its capacitive
    // current a·w·cos(phi); the largest sample is the peak, and since peakI starts at 0 a purely
    // negative current reports 0.
    for (int k = 0; k <= kSteps; ++k) {
        double phi = M_PI * k / kSteps;
        double i = dut.current(bench.method, a * std::sin(phi), a * w * std::cos(phi));
        peakI = std::max(peakI, i);
    }
    return {a, peakI};
}

double selectRange(const double *ranges, int count, double limit)
{
    // Expects ascending ranges: a limit of 150 uA selects 200, and anything above 10000 gets the
    // largest, 10000.
    for (int i = 0; i < count; ++i)
        if (limit <= ranges[i]) return ranges[i];
    return ranges[count - 1];
}

int64_t monotonicNs()
{
    timespec ts;
    // CLOCK_MONOTONIC is system-wide, so simulator and driver compare times on one clock.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace tk419sim
