/*
 * Programs the oscilloscope from the stored settings and turns each finished record into converted
 * samples in the shared ring. The free functions compute the record length, the conversion
 * factors, a single conversion pass with maximum statistics, and the choice of the maximum index.
 * TAcquisition chains them together. setup() works on copies of the guarded set-up, measure state
 * and time base, programs the instrument, and writes back only the read-back values and the time
 * base. It then restarts the ring and starts the ADC. Each step() polls the instrument, fetches a
 * record, restarts the ADC, converts the record into a ring slot, extends the curves with the
 * chosen maximum point and publishes the slot.
 */
#include "acquisition.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "orvlib_ini.h"
#include "orvlib_translate.h"

// ---------------------------------------------------------------- pure parts

long long RoundHalfEven(double value)
{
    // The default rounding mode rounds halves to even.
    return static_cast<long long>(std::nearbyint(value));
}

// Only methods with index 2 or above and a duration of at most 0.401 s use the duration. For
// example, index 2 with 0.25 s gives 250 ms, index 2 with 0.5 s gives sampleTimeMs, and index 1
// always gives sampleTimeMs.
int RecordTimeFor(int pruefmethodeIndex, double dauerSeconds, int sampleTimeMs)
{
    if (pruefmethodeIndex >= 2 && dauerSeconds <= 0.401)
        return static_cast<int>(RoundHalfEven(dauerSeconds * 1000));
    return sampleTimeMs;
}

// Example: 100000 Hz and 50 ms give 5000 samples, and 10 % pretrigger gives 500 pre and 4500 post
// samples. Post samples are the difference, so pre plus post always equals the length.
void ComputeRecordLength(int sampleFreq, int recordTimeMs, int pretriggerPercent, TTimeBase &tb)
{
    // Multiplying in double avoids int overflow of frequency times milliseconds. The clamp keeps
    // the narrowing to int in range for negative or oversized products.
    long long length = RoundHalfEven(static_cast<double>(sampleFreq) * recordTimeMs / 1000);
    length = std::clamp<long long>(length, 0, kMaxSamples);
    tb.RecordLength = static_cast<int>(length);
    tb.PreSamples =
        static_cast<int>(RoundHalfEven(static_cast<double>(tb.RecordLength) * pretriggerPercent / 100));
    tb.PostSamples = tb.RecordLength - tb.PreSamples;
}

// Each factor spreads twice the range over 65535 counts and then applies the channel gain. For
// example, 100 uA with gain 1 gives about 0.00305 uA per count. The window is 0.05 ms either side
// of maxwertZeitpunkt.
TConversion MakeConversion(const TAdcSetup &adc, double stromBereich, double spannungsBereich, int sampleFreq,
                           int preSamples, double maxwertZeitpunkt)
{
    TConversion c;
    // 65535, not 65536: raw 0 and 65535 land symmetrically just outside and
    // inside the range.
    c.kI = stromBereich * 2 / 65535 * adc.Gain_Ch1;
    c.kU = spannungsBereich * 2 / 65535 * adc.Gain_Ch2;
    c.offsetAbsI = adc.OffsetAbs_Ch1;
    c.offsetAbsU = adc.OffsetAbs_Ch2;
    c.offsetBinI = adc.OffsetBin_Ch1;
    c.offsetBinU = adc.OffsetBin_Ch2;
    c.preSamples = preSamples;
    // A frequency of zero or less yields 0 ms per sample rather than a division by zero, so every
    // sample time becomes 0.
    c.msPerSample = sampleFreq > 0 ? 1000.0 / sampleFreq : 0.0;
    c.windowLow = maxwertZeitpunkt - 0.05;
    c.windowHigh = maxwertZeitpunkt + 0.05;
    return c;
}

// n must be at least 1, because sample 0 is read before the loop, and all four output arrays must
// hold n values. Sample k lies at (k - pre) * dt ms, so the trigger sample is at 0 ms. With pre
// 500 and dt 0.01, T[0] is -5 ms. Step is the (U, I) distance to the previous sample, and Step[0]
// is 0.
void ConvertRecord(const uint16_t *ch1, const uint16_t *ch2, int n, const TConversion &c, double *U,
                   double *I, double *T, double *Step, TRecordStats &stats)
{
    const double kI = c.kI, kU = c.kU, offI = c.offsetAbsI, offU = c.offsetAbsU;
    const double dt = c.msPerSample, lo = c.windowLow, hi = c.windowHigh;
    // The stored bin offsets are shifted by 32768 before being added to the raw counts. An
    // offsetBin of 32768 leaves the counts unchanged.
    const int binI = c.offsetBinI - 32768, binU = c.offsetBinU - 32768;
    const int pre = c.preSamples;

    int rawI = static_cast<int>(ch1[0]) + binI;
    int rawU = static_cast<int>(ch2[0]) + binU;
    double prevI = rawI * kI + offI;
    double prevU = rawU * kU + offU;
    double t = static_cast<double>(0 - pre) * dt;
    I[0] = prevI;
    U[0] = prevU;
    T[0] = t;
    Step[0] = 0;

    int idxU = 0, idxI = 0, idxGeo = 0, winCount = 0;
    int64_t winSum = 0;
    // The geometric maximum compares squared raw counts, not scaled values, so kI and kU do not
    // weight it. int64 is needed because two squared counts near 65535 exceed int32.
    int64_t maxSq = static_cast<int64_t>(rawI) * rawI + static_cast<int64_t>(rawU) * rawU;
    double maxU = prevU, maxI = prevI, maxStep = 0;
    // Sample 0 counts toward the window but adds nothing to the index sum, since its index is 0.
    if (lo < t && t < hi) winCount = 1;

    for (int k = 1; k < n; ++k) {
        rawI = static_cast<int>(ch1[k]) + binI;
        rawU = static_cast<int>(ch2[k]) + binU;
        const double iv = rawI * kI + offI;
        const double uv = rawU * kU + offU;
        const double tv = static_cast<double>(k - pre) * dt;
        const double du = uv - prevU, di = iv - prevI;
        const double step = std::sqrt(du * du + di * di);
        I[k] = iv;
        U[k] = uv;
        T[k] = tv;
        Step[k] = step;
        maxStep = step > maxStep ? step : maxStep;
        if (lo < tv && tv < hi) {
            ++winCount;
            winSum += k;
        }
        const int64_t q = static_cast<int64_t>(rawI) * rawI + static_cast<int64_t>(rawU) * rawU;
        // The strict comparison keeps the earliest index when values tie; the current and voltage
        // maxima below behave the same way.
        if (q > maxSq) {
            maxSq = q;
            idxGeo = k;
        }
        if (iv > maxI) {
            maxI = iv;
            idxI = k;
        }
        if (uv > maxU) {
            maxU = uv;
            idxU = k;
        }
        prevU = uv;
        prevI = iv;
    }

    stats.IdxU = idxU;
    stats.IdxI = idxI;
    stats.IdxGeo = idxGeo;
    stats.MaxSq = maxSq;
    stats.WinCount = winCount;
    stats.WinSum = winSum;
    stats.MaxU = maxU;
    stats.MaxI = maxI;
    stats.MaxStep = maxStep;
}

// The returned index may still need clamping by the caller. Case 0 uses the geometric maximum when
// the current maximum lies strictly between 4 and 8 ms, and the voltage maximum otherwise.
int SelectMaxIndex(int maxwertMethode, const TRecordStats &s, const double *T)
{
    switch (maxwertMethode) {
        case 0: {
            const double t = T[s.IdxI];
            return (t > 4 && t < 8) ? s.IdxGeo : s.IdxU;
        }
        case 1:
            return s.IdxGeo;
        case 2:
            return s.IdxU;
        case 3:
            return s.IdxI;
        case 4: {
            // No sample inside the window: the voltage maximum.
            if (s.WinCount <= 0) return s.IdxU;
            const int64_t q = s.WinSum / s.WinCount;
            // Rounds the mean window index half to even using integer arithmetic. For example,
            // indexes 10 to 13 give sum 46 and count 4, so q is 11 and twiceRest is 4. That equals
            // the count and q is odd, so the result is 12.
            const int64_t twiceRest = 2 * (s.WinSum % s.WinCount);
            if (twiceRest > s.WinCount || (twiceRest == s.WinCount && (q & 1)))
                return static_cast<int>(q + 1);
            return static_cast<int>(q);
        }
        default:
            return s.IdxU;
    }
}

// ---------------------------------------------------------------- acquisition

TAcquisition::TAcquisition(THs3Binding &scope, TSampleRing &ring, TCurveStore &curves)
    : m_scope(scope), m_ring(ring), m_curves(curves)
{
    // The time base starts from the default set-up's frequency until setAdcSetup replaces it.
    m_tb.SampleFreqInEffect = m_adc.Samplefreq_Hz;
}

void TAcquisition::setReporters(TReport error, TNote note)
{
    m_error = std::move(error);
    m_note = std::move(note);
}

// Resetting SampleFreqInEffect means the next set-up starts from the requested frequency, not from
// one an earlier set-up cut down to the instrument's maximum.
void TAcquisition::setAdcSetup(const TAdcSetup &adc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adc = adc;
    m_tb.SampleFreqInEffect = adc.Samplefreq_Hz;
}

TAdcSetup TAcquisition::adcSetup() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adc;
}

void TAcquisition::setMeasureState(const TMeasureState &state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

TMeasureState TAcquisition::measureState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

TTimeBase TAcquisition::timeBase() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tb;
}

void TAcquisition::reportError(const QString &text)
{
    if (m_error) m_error(text);
}

// Order matters here: the frequency is set and read back first, and only the frequency in effect
// feeds the record length. For example, a request of 200000 Hz on an instrument with a 100000 Hz
// maximum is cut to 100000 Hz before the length is computed.
void TAcquisition::setupTimeBase(TAdcSetup &adc, const TMeasureState &state, TTimeBase &tb,
                                 uint32_t &driverLength)
{
    const THs3Binding &d = m_scope;
    tb.RecordTimeMs = RecordTimeFor(state.PruefmethodeIndex, state.Dauer, adc.SampleTime_Ms);
    // Capping at INT_MAX keeps the narrowing to int non-negative.
    tb.MaxSampleFreq = static_cast<int>(std::min<uint32_t>(d.GetMaxSampleFrequency(), INT_MAX));
    if (tb.SampleFreqInEffect > tb.MaxSampleFreq) tb.SampleFreqInEffect = tb.MaxSampleFreq;
    // At least 1 Hz is requested, so a zero or negative setting never reaches the driver as 0 or
    // wraps around.
    uint32_t freq = static_cast<uint32_t>(std::max(tb.SampleFreqInEffect, 1));
    d.SetSampleFrequency(&freq);
    tb.SampleFreqInEffect = static_cast<int>(std::min<uint32_t>(d.GetSampleFrequency(), INT_MAX));
    ComputeRecordLength(tb.SampleFreqInEffect, tb.RecordTimeMs, adc.Pretrigger_Proz, tb);
    d.SetPostSamples(static_cast<uint32_t>(tb.PostSamples));
    d.SetRecordLength(static_cast<uint32_t>(tb.RecordLength));
    d.SetPostSamples(static_cast<uint32_t>(tb.PostSamples));
    // Pre and post samples stay as computed; the length in effect is the driver's,
    // cut to what the ring holds.
    driverLength = d.GetRecordLength();
    tb.RecordLength = static_cast<int>(std::min<uint32_t>(driverLength, kMaxSamples));
}

// Does nothing until the scope is bound. Driver calls run on local copies so the mutex is not held
// during them.
void TAcquisition::setup()
{
    if (m_scope.scopeState() < kScopeBound) return;
    const THs3Binding &d = m_scope;
    TAdcSetup adc;
    TMeasureState state;
    TTimeBase tb;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        adc = m_adc;
        state = m_state;
        tb = m_tb;
    }

    double list[HS3_AVAILABLE_LIST_COUNT] = {};
    d.GetAvailableResolutions(list);
    d.GetAvailableSensitivities(list);
    d.SetMeasureMode(HS3_MEASURE_BOTH);
    d.SetTriggerSource(adc.Triggersource);
    d.SetTriggerMode(adc.Triggerdir);
    // Trigger sources 0, 3 and 4 involve channel 1, and 1, 3 and 4 involve channel 2. With both
    // channels active, channel 2 receives the hysteresis and level values read back from channel
    // 1.
    const bool ch1 = adc.Triggersource == 0 || adc.Triggersource == 3 || adc.Triggersource == 4;
    const bool ch2 = adc.Triggersource == 1 || adc.Triggersource == 3 || adc.Triggersource == 4;
    if (ch1) {
        d.SetTriggerHys(1, adc.TriggerHyst);
        d.GetTriggerHys(1, &adc.TriggerHyst);
    }
    if (ch2) {
        d.SetTriggerHys(2, adc.TriggerHyst);
        d.GetTriggerHys(2, &adc.TriggerHyst);
    }
    if (ch1) {
        d.SetTriggerLevel(1, adc.TriggerLevel);
        d.GetTriggerLevel(1, &adc.TriggerLevel);
    }
    if (ch2) {
        d.SetTriggerLevel(2, adc.TriggerLevel);
        d.GetTriggerLevel(2, &adc.TriggerLevel);
    }
    d.SetAutoRanging(1, 0);
    d.SetAutoRanging(2, 0);
    d.SetCoupling(1, adc.Kopplung_A);
    // Each Set is followed by a Get so that the copy holds what the instrument actually accepted.
    d.GetCoupling(1, &adc.Kopplung_A);
    d.SetCoupling(2, adc.Kopplung_B);
    d.GetCoupling(2, &adc.Kopplung_B);
    d.SetSensitivity(1, &adc.Sense_A);
    d.GetSensitivity(1, &adc.Sense_A);
    d.SetSensitivity(2, &adc.Sense_B);
    d.GetSensitivity(2, &adc.Sense_B);
    d.SetDcLevel(1, adc.Offset_A);
    d.GetDcLevel(1, &adc.Offset_A);
    d.SetDcLevel(2, adc.Offset_B);
    d.GetDcLevel(2, &adc.Offset_B);
    d.SetResolution(adc.Resolution);
    d.GetResolution(&adc.Resolution);

    uint32_t driverLength = 0;
    setupTimeBase(adc, state, tb, driverLength);
    // The driver fills its whole record length, which may exceed the ring's.
    const size_t rawSize = std::max<size_t>(kMaxSamples + 2, static_cast<size_t>(driverLength) + 2);
    // The buffers only grow, and they are filled with 32768 when resized.
    if (m_raw1.size() < rawSize) {
        m_raw1.assign(rawSize, 32768);
        m_raw2.assign(rawSize, 32768);
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only what the instrument read back; the rest stays as the window set it.
        m_adc.TriggerHyst = adc.TriggerHyst;
        m_adc.TriggerLevel = adc.TriggerLevel;
        m_adc.Kopplung_A = adc.Kopplung_A;
        m_adc.Kopplung_B = adc.Kopplung_B;
        m_adc.Sense_A = adc.Sense_A;
        m_adc.Sense_B = adc.Sense_B;
        m_adc.Offset_A = adc.Offset_A;
        m_adc.Offset_B = adc.Offset_B;
        m_adc.Resolution = adc.Resolution;
        m_tb = tb;
    }

    // The ring restarts only after the new time base is stored.
    m_ring.restart();
    // In simulation the library starts its first acquisition itself.
    if (!state.Simulation && d.ADC_Start() != HS3_OK)
        reportError(TranslateText(QStringLiteral("ADC kann nicht gestartet werden")));
}

// Unbound also covers the case where setup() never sized the raw buffers. A stopped ADC clears the
// running flag; a running but unfinished one leaves the flag set and waits.
TAcquisition::TStep TAcquisition::step()
{
    if (m_scope.scopeState() < kScopeBound || !m_ring.allocated() || m_raw1.empty()) return TStep::Unbound;
    const THs3Binding &d = m_scope;
    if (d.ADC_Running() != 1) {
        m_adcRunning.store(false);
        return TStep::Waiting;
    }
    m_adcRunning.store(true);
    if (d.ADC_Ready() != 1) return TStep::Waiting;

    TAdcSetup adc;
    TMeasureState state;
    TTimeBase tb;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        adc = m_adc;
        state = m_state;
        tb = m_tb;
    }
    // Only up to kMaxSamples samples are converted, even when the driver delivered more.
    const int n = std::clamp(tb.RecordLength, 0, kMaxSamples);
    d.ADC_GetData(m_raw1.data(), m_raw2.data());
    // The conversion is built from this step's snapshot, so the record is converted with the
    // settings it was taken under.
    const TConversion conv = MakeConversion(adc, state.StromBereich, state.SpannungsBereich,
                                            tb.SampleFreqInEffect, tb.PreSamples, state.MaxwertZeitpunkt);

    // The instrument acquires the next record while this one is converted.
    if (!ProgramEnding.load() && d.ADC_Start() != HS3_OK)
        reportError(TranslateText(QStringLiteral("ADC kann nicht gestartet werden")));

    const int s = m_ring.beginWrite();
    TSample &r = m_ring.slot(s);
    r.SampleFreq = tb.SampleFreqInEffect;
    r.PretriggerPercent = adc.Pretrigger_Proz;
    r.PreSamples = tb.PreSamples;
    r.Count = n;
    r.XUnit = state.XUnit;
    r.YUnit = state.YUnit;
    r.URange = state.SpannungsBereich;
    r.IRange = state.StromBereich;
    // The maxima are zeroed so that a record with no samples publishes zeros rather than the
    // slot's earlier values.
    r.MaxStep = 0;
    r.MaxIndex = 0;
    r.MaxU = 0;
    r.MaxI = 0;

    TCurveNote note = TCurveNote::None;
    if (n > 0) {
        TRecordStats stats;
        ConvertRecord(m_raw1.data(), m_raw2.data(), n, conv, r.U.data(), r.I.data(), r.T.data(),
                      r.Step.data(), stats);
        r.MaxStep = stats.MaxStep;
        r.MaxU = stats.MaxU;
        r.MaxI = stats.MaxI;
        // The clamp keeps the chosen index inside the record whichever method produced it.
        r.MaxIndex = std::clamp(SelectMaxIndex(state.MaxwertMethode, stats, r.T.data()), 0, n - 1);
    }
    // Every fetched record is counted, including one without samples.
    m_scanCount.fetch_add(1);
    // A record without samples has no maximum point.
    if (n > 0) {
        const size_t m = static_cast<size_t>(r.MaxIndex);
        note = m_curves.extend(r.U[m], r.I[m], state.XUnit, state.YUnit, state.StromDezimalen);
    }
    // The slot is published after the curves are extended, and the note is reported only after
    // publishing.
    m_ring.publish(s);
    if (note != TCurveNote::None && m_note) m_note(note);
    return TStep::Record;
}
