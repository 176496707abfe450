// Physical model of the simulated bench: the test signal of the test set, the device
// under test and the measuring ranges. Used by the simulated driver (to draw records)
// and by the test-set simulator (to decide limits and report measured values), so both
// see the same component.
#pragma once

#include <cstdint>
#include <string>

namespace tk419sim {

enum class Preset : int32_t { Diode1200 = 0, Thyristor1600 = 1, Varistor = 2, Open = 3, Short = 4 };
constexpr int kPresetCount = 5;

const char *presetName(Preset preset);
// Accepts the names of presetName() (e.g. "diode1200") and short forms ("diode", "open").
bool presetFromName(const std::string &name, Preset *preset);

// Part-to-part spread of one inserted component (factors around 1).
struct PartSpread {
    double knee = 1.0;         // breakdown / knee voltage
    double leakage = 1.0;      // leakage current
    double capacitance = 1.0;  // junction capacitance
};

// Static current-voltage law of one test direction.
struct Characteristic {
    enum class Kind { Blocking, Conducting, PowerLaw, Resistor };
    Kind kind = Kind::Blocking;
    double leakage = 0;  // Blocking: leakage conductance, uA per V
    double vbr = 0;      // Blocking: avalanche knee, V
    double vs = 1;       // Blocking: knee softness, V
    double rd = 1;       // Blocking: dynamic resistance above the knee, ohm
    double vf = 0;       // Conducting: threshold voltage, V
    double nvt = 1;      // Conducting: knee softness, V
    double rs = 1;       // Conducting: series resistance, ohm
    double v1 = 1;       // PowerLaw: voltage at current i1, V
    double i1 = 0;       // PowerLaw: current at v1, uA
    double alpha = 1;    // PowerLaw: exponent
    double r = 1;        // Resistor: ohm
};

// Static current in uA at voltage v (V); odd in v.
double staticCurrent(const Characteristic &c, double v);

struct DutModel {
    Characteristic reverse;  // methods 0 and 2
    Characteristic forward;  // methods 1 and 3
    double capacitancePf = 0;

    static DutModel make(Preset preset, const PartSpread &spread = PartSpread());
    const Characteristic &forMethod(int method) const
    {
        return (method == 1 || method == 3) ? forward : reverse;
    }
    // Current in uA through the component for voltage v (V) changing at dvdt (V/s).
    double current(int method, double v, double dvdt) const
    {
        return staticCurrent(forMethod(method), v) + capacitancePf * 1e-6 * dvdt;
    }
};

// Test signal. Curve methods (0, 1) apply half-waves at the chosen frequency (codes 0..4);
// frequency code 5 and the direct methods (2, 3) apply a DC level. Time 0 is the start of
// a positive half-wave (the rising edge the scope triggers on).
double frequencyForCode(int frequencyCode);  // Hz; 0 for DC or an unknown code
bool isDcSignal(int method, int frequencyCode);

// Amplitude of the test set's output over time: a linear ramp from a0 at t0 with slope
// (V/s), held between a0 and target.
struct RampSegment {
    int64_t t0Ns = 0;  // CLOCK_MONOTONIC, ns
    double a0 = 0;
    double slope = 0;
    double target = 0;

    double at(int64_t tNs) const;
    bool rampingAt(int64_t tNs) const;  // slope in effect (not held at an end)
};

// Everything the scope needs to know about what the test set applies.
struct BenchState {
    Preset preset = Preset::Diode1200;
    PartSpread spread;
    int32_t method = 0;
    int32_t frequencyCode = 0;
    double voltageRange = 1500;  // V at full scale of channel 2
    double currentRange = 100;   // uA at full scale of channel 1
    RampSegment amplitude;
    bool outputOn = true;
};

// The free-running bench the scope shows without a test set: the 1200 V diode near its
// knee at 50 Hz.
BenchState freeRunningBench();

// Voltage (V) and its slope (V/s) applied at time t (s after a trigger at tTriggerNs).
struct SignalPoint {
    double v;
    double dvdt;
};
SignalPoint signalAt(const BenchState &bench, int64_t tTriggerNs, double t);

// Peak voltage and current over one period at time tNs (what the test set measures).
struct PeakValues {
    double voltage;
    double current;
};
PeakValues peakValuesAt(const BenchState &bench, int64_t tNs);

// Range tables of the test set (the same as the tracer's default range lists).
extern const double kCurrentRangesUa[10];
extern const double kVoltageRangesV[3];
// Smallest range that holds limit, or the largest one.
double selectRange(const double *ranges, int count, double limit);
inline double selectCurrentRange(double limitUa)
{
    return selectRange(kCurrentRangesUa, 10, limitUa);
}
inline double selectVoltageRange(double limitV)
{
    return selectRange(kVoltageRangesV, 3, limitV);
}

int64_t monotonicNs();

}  // namespace tk419sim
