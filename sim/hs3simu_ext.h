/* Extra exports of the simulated driver libhs3simu.so, for tests and benchmarks only.
 * The program never uses them; it switches the same things through the environment:
 *   TK419_SIM_PACING=0        records are ready at once instead of one record time later
 *   TK419_SIM_NOISE=0         records carry no noise (quantisation only)
 *   TK419_SIM_NO_INSTRUMENT=1 InitInstrument reports that no instrument was found
 *   TK419_BENCH=<file>        bench state shared with gm528sim (see bench_state.h)
 * The environment is read by InitInstrument; the calls below override it until the
 * library is unloaded (a negative value returns to the environment's choice). */
#ifndef TK419_SIM_HS3SIMU_EXT_H
#define TK419_SIM_HS3SIMU_EXT_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) void Hs3Simu_SetPacing(int on);
__attribute__((visibility("default"))) void Hs3Simu_SetNoise(int on);

typedef void (*Hs3Simu_SetPacingFn)(int on);
typedef void (*Hs3Simu_SetNoiseFn)(int on);

#ifdef __cplusplus
}
#endif

#endif /* TK419_SIM_HS3SIMU_EXT_H */
