/* Entry points of the two-channel USB oscilloscope driver library (libhs3.so, or
 * libhs3simu.so for the simulated bench).
 *
 * This is the one header that both the program's binding and the simulated library
 * include. The program loads the library at run time and resolves every name below;
 * the function-pointer typedefs carry the exact argument and result widths.
 *
 * Conventions:
 * - Channels are numbered 1 and 2: channel 1 carries the current signal, channel 2
 *   the voltage signal.
 * - Results of type uint16_t are status codes (HS3_OK = 0 on success) unless noted;
 *   ADC_Running, ADC_Ready and ADC_Triggered return 1 for yes and 0 for no.
 * - Samples are 16-bit unsigned, 32768 at zero.
 */
#ifndef TK419_SIM_HS3_H
#define TK419_SIM_HS3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HS3_API __attribute__((visibility("default")))

/* Status codes. */
#define HS3_OK 0u
#define HS3_E_NOT_INITIALISED 1u /* InitInstrument has not succeeded */
#define HS3_E_INVALID_CHANNEL 2u
#define HS3_E_INVALID_VALUE 3u /* value outside the instrument's capabilities; previous value kept */
#define HS3_E_NO_DATA 4u       /* no record has been acquired */
#define HS3_E_NO_INSTRUMENT 5u /* InitInstrument found no instrument */

/* Size of the buffers handed to GetAvailableResolutions and GetAvailableSensitivities.
 * Each is filled with up to HS3_AVAILABLE_LIST_COUNT doubles in ascending order; unused
 * entries are 0. */
#define HS3_AVAILABLE_LIST_BYTES 160
#define HS3_AVAILABLE_LIST_COUNT (HS3_AVAILABLE_LIST_BYTES / 8)

/* SetMeasureMode: bit 0 channel 1, bit 1 channel 2; 3 reads both channels. */
#define HS3_MEASURE_CH1 1u
#define HS3_MEASURE_CH2 2u
#define HS3_MEASURE_BOTH 3u

/* Coupling codes. */
#define HS3_COUPLING_AC 0u
#define HS3_COUPLING_DC 1u

/* ---- called by the program ------------------------------------------------------- */

/* address: 0 for the first instrument found. Returns HS3_OK when an instrument is ready. */
HS3_API uint16_t InitInstrument(uint16_t address);
HS3_API uint16_t ExitInstrument(void);
/* date: year in bits 0-15, month in bits 16-23, day in bits 24-31. */
HS3_API uint16_t GetCalibrationDate(uint32_t *date);
HS3_API uint16_t GetSerialNumber(int32_t *serial);
HS3_API uint16_t GetAvailableResolutions(double *list);   /* HS3_AVAILABLE_LIST_BYTES */
HS3_API uint16_t GetAvailableSensitivities(double *list); /* HS3_AVAILABLE_LIST_BYTES */
HS3_API uint16_t SetResolution(uint8_t bits);
HS3_API uint16_t GetResolution(uint8_t *bits);
HS3_API uint16_t SetMeasureMode(uint8_t mode);
HS3_API uint16_t SetTriggerSource(uint8_t source);
HS3_API uint16_t SetTriggerMode(uint8_t mode);
HS3_API uint16_t SetTriggerHys(uint8_t channel, double hysteresis);
HS3_API uint16_t GetTriggerHys(uint8_t channel, double *hysteresis);
HS3_API uint16_t SetTriggerLevel(uint8_t channel, double level);
HS3_API uint16_t GetTriggerLevel(uint8_t channel, double *level);
HS3_API uint16_t SetDcLevel(uint8_t channel, double level);
HS3_API uint16_t GetDcLevel(uint8_t channel, double *level);
/* sensitivity: full-scale input in volts; in: requested, out: value in effect. */
HS3_API uint16_t SetSensitivity(uint8_t channel, double *sensitivity);
HS3_API uint16_t GetSensitivity(uint8_t channel, double *sensitivity);
HS3_API uint16_t SetAutoRanging(uint8_t channel, uint8_t on);
HS3_API uint16_t SetCoupling(uint8_t channel, uint8_t coupling);
HS3_API uint16_t GetCoupling(uint8_t channel, uint8_t *coupling);
/* Hz. */
HS3_API uint32_t GetMaxSampleFrequency(void);
/* frequency: in: requested Hz, out: the achievable frequency now in effect. */
HS3_API uint16_t SetSampleFrequency(uint32_t *frequency);
HS3_API uint32_t GetSampleFrequency(void);
HS3_API uint16_t SetPostSamples(uint32_t count);
HS3_API uint16_t SetRecordLength(uint32_t count);
HS3_API uint32_t GetRecordLength(void);
/* HS3_OK when a new acquisition has been started. */
HS3_API uint16_t ADC_Start(void);
HS3_API uint16_t ADC_Running(void);
HS3_API uint16_t ADC_Ready(void);
/* Fills each non-null buffer with GetRecordLength() samples of its channel. */
HS3_API uint16_t ADC_GetData(uint16_t *ch1, uint16_t *ch2);

/* ---- looked up by the program but never called ------------------------------------ */

/* One sample of each channel, taken now (no trigger, no record). */
HS3_API uint16_t GetOneMeasurement(uint16_t *ch1, uint16_t *ch2);
/* Trigger time-out in milliseconds; 0 waits for a trigger for ever. */
HS3_API uint16_t SetTriggerTimeOut(uint32_t ms);
HS3_API uint16_t GetTriggerTimeOut(uint32_t *ms);
HS3_API uint16_t GetTriggerSource(uint8_t *source);
HS3_API uint16_t GetTriggerMode(uint8_t *mode);
HS3_API uint16_t ADC_Abort(void);
HS3_API uint16_t ADC_Triggered(void);
HS3_API uint16_t SetFuncGenOutputOn(uint8_t on);
HS3_API uint16_t GetFuncGenOutputOn(uint8_t *on);
HS3_API uint16_t SetFuncGenSignalType(uint8_t type);
HS3_API uint16_t SetFuncGenFrequency(double *frequency);
HS3_API uint16_t SetFuncGenAmplitude(double amplitude);
HS3_API uint16_t SetFuncGenDCOffset(double offset);

/* ---- function-pointer types for run-time binding ---------------------------------- */

typedef uint16_t (*Hs3InitInstrumentFn)(uint16_t address);
typedef uint16_t (*Hs3ExitInstrumentFn)(void);
typedef uint16_t (*Hs3GetCalibrationDateFn)(uint32_t *date);
typedef uint16_t (*Hs3GetSerialNumberFn)(int32_t *serial);
typedef uint16_t (*Hs3GetAvailableResolutionsFn)(double *list);
typedef uint16_t (*Hs3GetAvailableSensitivitiesFn)(double *list);
typedef uint16_t (*Hs3SetResolutionFn)(uint8_t bits);
typedef uint16_t (*Hs3GetResolutionFn)(uint8_t *bits);
typedef uint16_t (*Hs3SetMeasureModeFn)(uint8_t mode);
typedef uint16_t (*Hs3SetTriggerSourceFn)(uint8_t source);
typedef uint16_t (*Hs3SetTriggerModeFn)(uint8_t mode);
typedef uint16_t (*Hs3SetTriggerHysFn)(uint8_t channel, double hysteresis);
typedef uint16_t (*Hs3GetTriggerHysFn)(uint8_t channel, double *hysteresis);
typedef uint16_t (*Hs3SetTriggerLevelFn)(uint8_t channel, double level);
typedef uint16_t (*Hs3GetTriggerLevelFn)(uint8_t channel, double *level);
typedef uint16_t (*Hs3SetDcLevelFn)(uint8_t channel, double level);
typedef uint16_t (*Hs3GetDcLevelFn)(uint8_t channel, double *level);
typedef uint16_t (*Hs3SetSensitivityFn)(uint8_t channel, double *sensitivity);
typedef uint16_t (*Hs3GetSensitivityFn)(uint8_t channel, double *sensitivity);
typedef uint16_t (*Hs3SetAutoRangingFn)(uint8_t channel, uint8_t on);
typedef uint16_t (*Hs3SetCouplingFn)(uint8_t channel, uint8_t coupling);
typedef uint16_t (*Hs3GetCouplingFn)(uint8_t channel, uint8_t *coupling);
typedef uint32_t (*Hs3GetMaxSampleFrequencyFn)(void);
typedef uint16_t (*Hs3SetSampleFrequencyFn)(uint32_t *frequency);
typedef uint32_t (*Hs3GetSampleFrequencyFn)(void);
typedef uint16_t (*Hs3SetPostSamplesFn)(uint32_t count);
typedef uint16_t (*Hs3SetRecordLengthFn)(uint32_t count);
typedef uint32_t (*Hs3GetRecordLengthFn)(void);
typedef uint16_t (*Hs3ADC_StartFn)(void);
typedef uint16_t (*Hs3ADC_RunningFn)(void);
typedef uint16_t (*Hs3ADC_ReadyFn)(void);
typedef uint16_t (*Hs3ADC_GetDataFn)(uint16_t *ch1, uint16_t *ch2);

typedef uint16_t (*Hs3GetOneMeasurementFn)(uint16_t *ch1, uint16_t *ch2);
typedef uint16_t (*Hs3SetTriggerTimeOutFn)(uint32_t ms);
typedef uint16_t (*Hs3GetTriggerTimeOutFn)(uint32_t *ms);
typedef uint16_t (*Hs3GetTriggerSourceFn)(uint8_t *source);
typedef uint16_t (*Hs3GetTriggerModeFn)(uint8_t *mode);
typedef uint16_t (*Hs3ADC_AbortFn)(void);
typedef uint16_t (*Hs3ADC_TriggeredFn)(void);
typedef uint16_t (*Hs3SetFuncGenOutputOnFn)(uint8_t on);
typedef uint16_t (*Hs3GetFuncGenOutputOnFn)(uint8_t *on);
typedef uint16_t (*Hs3SetFuncGenSignalTypeFn)(uint8_t type);
typedef uint16_t (*Hs3SetFuncGenFrequencyFn)(double *frequency);
typedef uint16_t (*Hs3SetFuncGenAmplitudeFn)(double amplitude);
typedef uint16_t (*Hs3SetFuncGenDCOffsetFn)(double offset);

/* ---- name lists ----------------------------------------------------------------------
 * X(name) is expanded once per entry point, so a binding can declare its pointers and
 * resolve them in one place, e.g.
 *   #define DECLARE(name) Hs3##name##Fn name = nullptr;
 *   HS3_ALL_ENTRY_POINTS(DECLARE)
 * InitInstrument comes first: it is resolved and called before the others are looked up. */
#define HS3_CALLED_ENTRY_POINTS(X) \
    X(InitInstrument)              \
    X(ExitInstrument)              \
    X(GetCalibrationDate)          \
    X(GetSerialNumber)             \
    X(GetAvailableResolutions)     \
    X(GetAvailableSensitivities)   \
    X(SetResolution)               \
    X(GetResolution)               \
    X(SetMeasureMode)              \
    X(SetTriggerSource)            \
    X(SetTriggerMode)              \
    X(SetTriggerHys)               \
    X(GetTriggerHys)               \
    X(SetTriggerLevel)             \
    X(GetTriggerLevel)             \
    X(SetDcLevel)                  \
    X(GetDcLevel)                  \
    X(SetSensitivity)              \
    X(GetSensitivity)              \
    X(SetAutoRanging)              \
    X(SetCoupling)                 \
    X(GetCoupling)                 \
    X(GetMaxSampleFrequency)       \
    X(SetSampleFrequency)          \
    X(GetSampleFrequency)          \
    X(SetPostSamples)              \
    X(SetRecordLength)             \
    X(GetRecordLength)             \
    X(ADC_Start)                   \
    X(ADC_Running)                 \
    X(ADC_Ready)                   \
    X(ADC_GetData)

#define HS3_UNCALLED_ENTRY_POINTS(X) \
    X(GetOneMeasurement)             \
    X(SetTriggerTimeOut)             \
    X(GetTriggerTimeOut)             \
    X(GetTriggerSource)              \
    X(GetTriggerMode)                \
    X(ADC_Abort)                     \
    X(ADC_Triggered)                 \
    X(SetFuncGenOutputOn)            \
    X(GetFuncGenOutputOn)            \
    X(SetFuncGenSignalType)          \
    X(SetFuncGenFrequency)           \
    X(SetFuncGenAmplitude)           \
    X(SetFuncGenDCOffset)

#define HS3_ALL_ENTRY_POINTS(X) HS3_CALLED_ENTRY_POINTS(X) HS3_UNCALLED_ENTRY_POINTS(X)

#ifdef __cplusplus
}
#endif

#endif /* TK419_SIM_HS3_H */
