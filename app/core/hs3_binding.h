// Binding of the oscilloscope driver library (libhs3.so, or libhs3simu.so for
// the simulated bench), loaded at run time with QLibrary.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "hs3.h"

class QLibrary;

// Progress of the binding.
enum TScopeState : int {
    kScopeNotLoaded = 0,       // library not loaded
    kScopeNotInitialised = 1,  // InitInstrument failed
    kScopeInitialised = 2,     // instrument initialised, entry points not all bound
    kScopeBound = 3,           // every entry point bound
};

class THs3Binding {
public:
    using TNotify = std::function<void(const QString &text)>;

    THs3Binding();
    ~THs3Binding();  // the library stays loaded: the driver may still run threads of its own
    THs3Binding(const THs3Binding &) = delete;
    THs3Binding &operator=(const THs3Binding &) = delete;

    // Loads "hs3" (or "hs3simu" in simulation) by name, else from programFolder,
    // initialises the instrument and binds every entry point. Notices (already
    // translated) go to `notify`. Returns the scope state. Runs once; a second
    // call returns the state reached by the first.
    int bind(bool simulation, const QString &programFolder, const TNotify &notify);

    int scopeState() const { return m_state.load(std::memory_order_acquire); }
    QString libraryFileName() const { return m_fileName; }

    // Values the driver returned on initialisation; 0 when not delivered.
    int32_t serialNumber() const { return m_serial; }
    uint32_t calibrationDate() const { return m_calDate; }
    int calibrationYear() const { return static_cast<int>(m_calDate & 0xFFFFu); }
    int calibrationMonth() const { return static_cast<int>((m_calDate >> 16) & 0xFFu); }
    int calibrationDay() const { return static_cast<int>((m_calDate >> 24) & 0xFFu); }

    // Calls ExitInstrument (once) when every entry point is bound.
    void exitInstrument();

    // The entry points; null until bound. The acquisition calls them only while
    // the state is kScopeBound.
#define TK419_HS3_DECLARE(name) Hs3##name##Fn name = nullptr;
    HS3_ALL_ENTRY_POINTS(TK419_HS3_DECLARE)
#undef TK419_HS3_DECLARE

private:
    bool loadLibrary(bool simulation, const QString &programFolder, const TNotify &notify);
    void *resolve(const char *name) const;
    void setState(int state)
    {
        m_state.store(state, std::memory_order_release);
    }

    std::unique_ptr<QLibrary> m_library;
    QString m_fileName;
    std::atomic<int> m_state{kScopeNotLoaded};
    bool m_bindCalled = false;
    bool m_exited = false;
    int32_t m_serial = 0;
    uint32_t m_calDate = 0;
};
