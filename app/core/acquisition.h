// The acquisition: oscilloscope set-up with read-backs, time base, and the
// step that collects a record, converts it, finds its maximum point, extends the
// curves and publishes the record in the ring. setup() and step() run on the
// acquisition thread; the setters and getters are for the window thread.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "curve_store.h"
#include "hs3_binding.h"
#include "sample_ring.h"
#include "tracer_settings.h"

// ---------------------------------------------------------------- pure parts

// Nearest integer, halves to the even neighbour.
long long RoundHalfEven(double value);

// Record length in ms: the duration for a direct method (index 2 and above) of
// at most 0.401 s, else SampleTime_Ms.
int RecordTimeFor(int pruefmethodeIndex, double dauerSeconds, int sampleTimeMs);

// Time base in force (written by the set-up).
struct TTimeBase {
    int RecordTimeMs = -1;  // -1: none in force yet
    int SampleFreqInEffect = 0;
    int MaxSampleFreq = 0;
    int RecordLength = 0;
    int PreSamples = 0;
    int PostSamples = 0;
};

// Record length and pre/post samples for a frequency and record time; the
// length is cut to kMaxSamples.
void ComputeRecordLength(int sampleFreq, int recordTimeMs, int pretriggerPercent, TTimeBase &tb);

// Factors and offsets of one record's conversion.
struct TConversion {
    double kI = 0;  // uA per converter step
    double kU = 0;  // V per converter step
    double offsetAbsI = 0;
    double offsetAbsU = 0;
    int offsetBinI = 0;
    int offsetBinU = 0;
    int preSamples = 0;
    double msPerSample = 0;
    double windowLow = 0;   // ms, exclusive
    double windowHigh = 0;  // ms, exclusive
};
TConversion MakeConversion(const TAdcSetup &adc, double stromBereich, double spannungsBereich, int sampleFreq,
                           int preSamples, double maxwertZeitpunkt);

// Per-record bookkeeping of the maximum detection.
struct TRecordStats {
    int IdxU = 0;
    int IdxI = 0;
    int IdxGeo = 0;
    int64_t MaxSq = 0;
    int WinCount = 0;
    int64_t WinSum = 0;  // exact: at most 1e5 indexes below 1e5
    double MaxU = 0;
    double MaxI = 0;
    double MaxStep = 0;
};

// Converts n >= 1 raw sample pairs (channel 1 current, channel 2 voltage) into
// U, I, T and Step and gathers the statistics, in one pass without allocation.
void ConvertRecord(const uint16_t *ch1, const uint16_t *ch2, int n, const TConversion &c, double *U,
                   double *I, double *T, double *Step, TRecordStats &stats);

// MaxwertMethode: 0 automatic, 1 geometric, 2 voltage, 3 current, 4 time window;
// others take the voltage maximum. An empty time window takes the voltage maximum.
int SelectMaxIndex(int maxwertMethode, const TRecordStats &stats, const double *T);

// ---------------------------------------------------------------- acquisition

// What the window sets and the acquisition reads.
struct TMeasureState {
    double StromBereich = 0;      // uA
    double SpannungsBereich = 0;  // V
    QString XUnit;
    QString YUnit;
    int StromDezimalen = 2;
    int PruefmethodeIndex = 0;
    double Dauer = 0;  // s, the duration field
    int MaxwertMethode = 0;
    double MaxwertZeitpunkt = 5.5;
    bool Simulation = false;
};

class TAcquisition {
public:
    using TReport = std::function<void(const QString &text)>;
    using TNote = std::function<void(TCurveNote note)>;

    TAcquisition(THs3Binding &scope, TSampleRing &ring, TCurveStore &curves);

    // Called from the acquisition thread; the callee hands texts to the window.
    void setReporters(TReport error, TNote note);

    // ---- window thread
    // A new set-up (also SampleFreqInEffect := Samplefreq_Hz); applied on the
    // thread's next start.
    void setAdcSetup(const TAdcSetup &adc);
    TAdcSetup adcSetup() const;
    void setMeasureState(const TMeasureState &state);
    TMeasureState measureState() const;
    template <class F>
    void updateMeasureState(F &&change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_state);
    }
    TTimeBase timeBase() const;
    bool adcRunning() const { return m_adcRunning.load(); }
    int scanCount() const { return m_scanCount.load(); }
    int takeScanCount() { return m_scanCount.exchange(0); }

    // ---- acquisition thread
    void setup();
    enum class TStep {
        Unbound,  // no bound driver: nothing done
        Waiting,  // no finished record yet
        Record,   // a record was published
    };
    TStep step();

private:
    void reportError(const QString &text);
    void setupTimeBase(TAdcSetup &adc, const TMeasureState &state, TTimeBase &tb, uint32_t &driverLength);

    THs3Binding &m_scope;
    TSampleRing &m_ring;
    TCurveStore &m_curves;
    TReport m_error;
    TNote m_note;

    mutable std::mutex m_mutex;  // guards the three below
    TAdcSetup m_adc;
    TMeasureState m_state;
    TTimeBase m_tb;

    std::vector<uint16_t> m_raw1;  // acquisition thread only
    std::vector<uint16_t> m_raw2;
    std::atomic<bool> m_adcRunning{false};
    std::atomic<int> m_scanCount{0};
};
