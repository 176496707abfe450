// Controls of the scripted driver library used by the core's tests. The library
// exports every entry point of hs3.h (the "partial" build leaves ADC_GetData
// out) and these functions, looked up by the tests at run time.
#pragma once

#include <stdint.h>

extern "C" {
typedef void (*FakeHs3_ResetFn)(void);
// Results of InitInstrument and ADC_Start.
typedef void (*FakeHs3_SetResultsFn)(uint16_t init, uint16_t start);
// The record ADC_GetData delivers (copied); `driverLength` is what
// GetRecordLength reports after SetRecordLength (0: the length set).
typedef void (*FakeHs3_SetRecordFn)(const uint16_t *ch1, const uint16_t *ch2, uint32_t n);
typedef void (*FakeHs3_SetDriverLengthFn)(uint32_t driverLength);
typedef void (*FakeHs3_SetMaxFrequencyFn)(uint32_t hz);
// ADC_Running / ADC_Ready answers.
typedef void (*FakeHs3_SetStateFn)(int running, int ready);
// ADC_GetData throws a C++ exception for the next `count` calls.
typedef void (*FakeHs3_SetThrowFn)(int count);
// Calls so far, one per line ("SetTriggerHys 1 0"); copies at most size-1 chars.
typedef uint32_t (*FakeHs3_CallLogFn)(char *buffer, uint32_t size);
typedef uint32_t (*FakeHs3_CountFn)(const char *name);
}
