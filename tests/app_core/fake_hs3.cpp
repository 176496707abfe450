// Scripted driver: answers as the tests tell it, snaps a few settings the way an
// instrument would (so read-backs can be seen) and logs every call.
#include "fake_hs3.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "hs3.h"

namespace {

// State shared by every exported function: the results and script the tests set, the per-channel
// values each Set* stored after snapping, and the call log with its counts. Per-channel arrays are
// indexed by channel minus one, so only channels 1 and 2 reach them.
struct Fake {
    // Taken by LOCK at the start of every entry point, since the core's acquisition thread and the
    // test thread call in at the same time.
    std::mutex mutex;
    uint16_t initResult = HS3_OK;
    uint16_t startResult = HS3_OK;
    uint32_t maxFrequency = 50000000;
    uint32_t frequency = 0;
    uint32_t recordLength = 0;
    // When non-zero, overrides recordLength both in GetRecordLength and in how many samples
    // ADC_GetData writes.
    uint32_t driverLength = 0;
    uint32_t postSamples = 0;
    uint8_t resolution = 0;
    uint8_t coupling[2] = {0, 0};
    double sensitivity[2] = {0, 0};
    double dcLevel[2] = {0, 0};
    double hys[2] = {0, 0};
    double level[2] = {0, 0};
    // Both start at 1, so a step finds the instrument running and ready unless a test scripts
    // otherwise.
    int running = 1;
    int ready = 1;
    // How many further ADC_GetData calls throw; each throwing call lowers it by one.
    int throwCount = 0;
    // The scripted record; ADC_GetData repeats it cyclically when the length in effect is longer.
    std::vector<uint16_t> ch1, ch2;
    std::string log;
    // Calls per name; unlike the log, this also counts ADC_Running and ADC_Ready.
    std::map<std::string, uint32_t> counts;

    // Appends one log line "name args", e.g. note("SetTriggerHys", "1 2") adds "SetTriggerHys 1
    // 2"; the caller must already hold the mutex.
    void note(const char *name, const std::string &args = std::string())
    {
        log += name;
        if (!args.empty()) log += " " + args;
        log += "\n";
        ++counts[name];
    }
};

// Function-local static, built on first use, so the loaded library holds one instance that all
// entry points share.
Fake &fake()
{
    static Fake f;
    return f;
}

// Formats with %g, so whole numbers carry no decimals (312500 gives "312500", 1.5 gives "1.5");
// beyond six significant digits it switches to exponent form, 50000000 giving "5e+07".
std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Declares f and locks for the rest of the enclosing scope; it must open a function body, and that
// scope cannot declare another f or lock.
#define LOCK          \
    Fake &f = fake(); \
    std::lock_guard<std::mutex> lock(f.mutex)

// Channels are numbered 1 and 2; 0 and anything above 2 are rejected.
bool badChannel(uint8_t c)
{
    return c != 1 && c != 2;
}

}  // namespace

// Keeps the control functions' C names exported, so QLibrary::resolve finds them by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Restores the scripted answers, frequencies, lengths, state and log; the per-channel coupling,
// sensitivity, DC level, hysteresis and level keep their last values.
EXPORT void FakeHs3_Reset(void)
{
    LOCK;
    f.initResult = HS3_OK;
    f.startResult = HS3_OK;
    f.maxFrequency = 50000000;
    f.frequency = 0;
    f.recordLength = 0;
    f.driverLength = 0;
    f.postSamples = 0;
    f.resolution = 0;
    f.running = 1;
    f.ready = 1;
    f.throwCount = 0;
    f.ch1.clear();
    f.ch2.clear();
    f.log.clear();
    f.counts.clear();
}

EXPORT void FakeHs3_SetResults(uint16_t init, uint16_t start)
{
    LOCK;
    f.initResult = init;
    f.startResult = start;
}

// Copies n samples from each pointer, so both arrays must hold n values; an n of 0 leaves both
// channels empty, which ADC_GetData answers with mid-scale.
EXPORT void FakeHs3_SetRecord(const uint16_t *ch1, const uint16_t *ch2, uint32_t n)
{
    LOCK;
    f.ch1.assign(ch1, ch1 + n);
    f.ch2.assign(ch2, ch2 + n);
}

EXPORT void FakeHs3_SetDriverLength(uint32_t driverLength)
{
    LOCK;
    f.driverLength = driverLength;
}

EXPORT void FakeHs3_SetMaxFrequency(uint32_t hz)
{
    LOCK;
    f.maxFrequency = hz;
}

EXPORT void FakeHs3_SetState(int running, int ready)
{
    LOCK;
    f.running = running;
    f.ready = ready;
}

EXPORT void FakeHs3_SetThrow(int count)
{
    LOCK;
    f.throwCount = count;
}

// A size of 0 only reports the log's length, letting the caller allocate length plus one;
// otherwise it copies at most size-1 chars and terminates them. The return is the full length even
// when cut, e.g. a 40-char log with size 16 copies 15 and returns 40.
EXPORT uint32_t FakeHs3_CallLog(char *buffer, uint32_t size)
{
    LOCK;
    if (size == 0) return static_cast<uint32_t>(f.log.size());
    const size_t n = std::min<size_t>(f.log.size(), size - 1);
    std::memcpy(buffer, f.log.data(), n);
    buffer[n] = 0;
    return static_cast<uint32_t>(f.log.size());
}

// Names never called give 0.
EXPORT uint32_t FakeHs3_Count(const char *name)
{
    LOCK;
    auto it = f.counts.find(name);
    return it == f.counts.end() ? 0 : it->second;
}

extern "C" {

uint16_t InitInstrument(uint16_t address)
{
    LOCK;
    f.note("InitInstrument", num(address));
    return f.initResult;
}

uint16_t ExitInstrument(void)
{
    LOCK;
    f.note("ExitInstrument");
    return HS3_OK;
}

uint16_t GetCalibrationDate(uint32_t *date)
{
    LOCK;
    f.note("GetCalibrationDate");
    *date = 2023u | (11u << 16) | (7u << 24);
    return HS3_OK;
}

uint16_t GetSerialNumber(int32_t *serial)
{
    LOCK;
    f.note("GetSerialNumber");
    *serial = 12345;
    return HS3_OK;
}

uint16_t GetAvailableResolutions(double *list)
{
    LOCK;
    f.note("GetAvailableResolutions");
    std::fill(list, list + HS3_AVAILABLE_LIST_COUNT, 0.0);
    return HS3_OK;
}

uint16_t GetAvailableSensitivities(double *list)
{
    LOCK;
    f.note("GetAvailableSensitivities");
    std::fill(list, list + HS3_AVAILABLE_LIST_COUNT, 0.0);
    return HS3_OK;
}

// 16 bit is not available: 14 is taken instead.
uint16_t SetResolution(uint8_t bits)
{
    LOCK;
    f.note("SetResolution", num(bits));
    // Only values above 14 are lowered: 16 is stored as 14, 12 stays 12.
    f.resolution = bits > 14 ? 14 : bits;
    return HS3_OK;
}

uint16_t GetResolution(uint8_t *bits)
{
    LOCK;
    f.note("GetResolution");
    *bits = f.resolution;
    return HS3_OK;
}

uint16_t SetMeasureMode(uint8_t mode)
{
    LOCK;
    f.note("SetMeasureMode", num(mode));
    return HS3_OK;
}

uint16_t SetTriggerSource(uint8_t source)
{
    LOCK;
    f.note("SetTriggerSource", num(source));
    return HS3_OK;
}

uint16_t SetTriggerMode(uint8_t mode)
{
    LOCK;
    f.note("SetTriggerMode", num(mode));
    return HS3_OK;
}

// Hysteresis and level snap to whole percent.
uint16_t SetTriggerHys(uint8_t c, double v)
{
    LOCK;
    f.note("SetTriggerHys", num(c) + " " + num(v));
    // Logged before the channel check, so rejected calls appear in the log too.
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    // Adding 0.5 and truncating toward zero rounds 2.4 to 2 and 2.5 to 3; a negative value such as
    // -0.7 becomes 0.
    f.hys[c - 1] = static_cast<int>(v + 0.5);
    return HS3_OK;
}

uint16_t GetTriggerHys(uint8_t c, double *v)
{
    LOCK;
    f.note("GetTriggerHys", num(c));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    *v = f.hys[c - 1];
    return HS3_OK;
}

uint16_t SetTriggerLevel(uint8_t c, double v)
{
    LOCK;
    f.note("SetTriggerLevel", num(c) + " " + num(v));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    f.level[c - 1] = static_cast<int>(v + 0.5);
    return HS3_OK;
}

uint16_t GetTriggerLevel(uint8_t c, double *v)
{
    LOCK;
    f.note("GetTriggerLevel", num(c));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    *v = f.level[c - 1];
    return HS3_OK;
}

uint16_t SetDcLevel(uint8_t c, double v)
{
    LOCK;
    f.note("SetDcLevel", num(c) + " " + num(v));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    // With the set-up test's values, 3 reads back as 1.5 and -2 as -1.
    f.dcLevel[c - 1] = v / 2;  // half of what is asked
    return HS3_OK;
}

uint16_t GetDcLevel(uint8_t c, double *v)
{
    LOCK;
    f.note("GetDcLevel", num(c));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    *v = f.dcLevel[c - 1];
    return HS3_OK;
}

// Full scales of 4, 10 and 40.
uint16_t SetSensitivity(uint8_t c, double *v)
{
    LOCK;
    f.note("SetSensitivity", num(c) + " " + num(*v));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    // Rounds up to the next full scale: 4 stays 4, 8 becomes 10, and anything above 10, such as
    // 20, becomes 40. The snapped value is also written back through v.
    f.sensitivity[c - 1] = *v <= 4 ? 4 : *v <= 10 ? 10 : 40;
    *v = f.sensitivity[c - 1];
    return HS3_OK;
}

uint16_t GetSensitivity(uint8_t c, double *v)
{
    LOCK;
    f.note("GetSensitivity", num(c));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    *v = f.sensitivity[c - 1];
    return HS3_OK;
}

// No channel check; the call is only logged.
uint16_t SetAutoRanging(uint8_t c, uint8_t on)
{
    LOCK;
    f.note("SetAutoRanging", num(c) + " " + num(on));
    return HS3_OK;
}

// Only DC coupling.
uint16_t SetCoupling(uint8_t c, uint8_t coupling)
{
    LOCK;
    f.note("SetCoupling", num(c) + " " + num(coupling));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    // The requested coupling is not stored, but the log keeps it, e.g. "SetCoupling 2 1".
    f.coupling[c - 1] = HS3_COUPLING_DC;
    return HS3_OK;
}

uint16_t GetCoupling(uint8_t c, uint8_t *coupling)
{
    LOCK;
    f.note("GetCoupling", num(c));
    if (badChannel(c)) return HS3_E_INVALID_CHANNEL;
    *coupling = f.coupling[c - 1];
    return HS3_OK;
}

uint32_t GetMaxSampleFrequency(void)
{
    LOCK;
    f.note("GetMaxSampleFrequency");
    return f.maxFrequency;
}

// Stored as given, without clamping to maxFrequency, and *hz is left unchanged.
uint16_t SetSampleFrequency(uint32_t *hz)
{
    LOCK;
    f.note("SetSampleFrequency", num(*hz));
    f.frequency = *hz;
    return HS3_OK;
}

uint32_t GetSampleFrequency(void)
{
    LOCK;
    f.note("GetSampleFrequency");
    return f.frequency;
}

uint16_t SetPostSamples(uint32_t n)
{
    LOCK;
    f.note("SetPostSamples", num(n));
    f.postSamples = n;
    return HS3_OK;
}

uint16_t SetRecordLength(uint32_t n)
{
    LOCK;
    f.note("SetRecordLength", num(n));
    f.recordLength = n;
    return HS3_OK;
}

uint32_t GetRecordLength(void)
{
    LOCK;
    f.note("GetRecordLength");
    // With a driver length of 131072 set, this reports 131072 whatever SetRecordLength asked.
    return f.driverLength ? f.driverLength : f.recordLength;
}

uint16_t ADC_Start(void)
{
    LOCK;
    f.note("ADC_Start");
    return f.startResult;
}

// Counted but not logged, so polling leaves the call log's order of set-up calls intact.
uint16_t ADC_Running(void)
{
    LOCK;
    ++f.counts["ADC_Running"];
    return static_cast<uint16_t>(f.running);
}

// Counted but not logged, like ADC_Running.
uint16_t ADC_Ready(void)
{
    LOCK;
    ++f.counts["ADC_Ready"];
    return static_cast<uint16_t>(f.ready);
}

#ifndef FAKE_HS3_PARTIAL
// Compiled out when FAKE_HS3_PARTIAL is defined, giving a library without this entry point.
uint16_t ADC_GetData(uint16_t *ch1, uint16_t *ch2)
{
    LOCK;
    f.note("ADC_GetData");
    // SetThrow(3) makes the next three calls throw before writing any sample; the fourth fills the
    // buffers.
    if (f.throwCount > 0) {
        --f.throwCount;
        throw std::runtime_error("Datenpuffer defekt");
    }
    // Fills the whole length in effect, as a driver does.
    const uint32_t n = f.driverLength ? f.driverLength : f.recordLength;
    // Writes n samples to each buffer, repeating the script modulo its size: with a 3750-sample
    // script, sample 3750 gets the value of sample 0, and an empty channel gives 32768 throughout.
    for (uint32_t i = 0; i < n; ++i) {
        ch1[i] = f.ch1.empty() ? 32768 : f.ch1[i % f.ch1.size()];
        ch2[i] = f.ch2.empty() ? 32768 : f.ch2[i % f.ch2.size()];
    }
    return HS3_OK;
}
#endif

// Defines an entry point with unnamed parameters that only logs its name and returns HS3_OK,
// writing nothing through any pointer.
#define FAKE_UNCALLED(name, ...) \
    uint16_t name(__VA_ARGS__)   \
    {                            \
        LOCK;                    \
        f.note(#name);           \
        return HS3_OK;           \
    }
FAKE_UNCALLED(GetOneMeasurement, uint16_t *, uint16_t *)
FAKE_UNCALLED(SetTriggerTimeOut, uint32_t)
FAKE_UNCALLED(GetTriggerTimeOut, uint32_t *)
FAKE_UNCALLED(GetTriggerSource, uint8_t *)
FAKE_UNCALLED(GetTriggerMode, uint8_t *)
FAKE_UNCALLED(ADC_Abort, void)
FAKE_UNCALLED(ADC_Triggered, void)
FAKE_UNCALLED(SetFuncGenOutputOn, uint8_t)
FAKE_UNCALLED(GetFuncGenOutputOn, uint8_t *)
FAKE_UNCALLED(SetFuncGenSignalType, uint8_t)
FAKE_UNCALLED(SetFuncGenFrequency, double *)
FAKE_UNCALLED(SetFuncGenAmplitude, double)
FAKE_UNCALLED(SetFuncGenDCOffset, double)

}  // extern "C"
