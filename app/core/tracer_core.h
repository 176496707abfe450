// The headless tracer: settings and ranges, the oscilloscope binding, the
// acquisition thread with its sample ring, and the characteristic curves. The
// main window owns one TracerCore, connects its widgets to it and calls it from
// the window thread; everything the acquisition thread wants shown reaches the
// window thread through queued calls to TTracerMessages.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "acquisition.h"
#include "curve_store.h"
#include "hs3_binding.h"
#include "loop_thread.h"
#include "sample_ring.h"
#include "tracer_settings.h"
#include "tracer_types.h"

// Where the core's texts go: the message window and the info window. Called on
// the window thread only; texts are already translated.
class TTracerMessages {
public:
    virtual ~TTracerMessages() = default;
    // A hint (green), self-closing.
    virtual void showHint(const QString &text) = 0;
    // An error (red); keepOpen: stays until the operator closes it.
    virtual void showError(const QString &text, bool keepOpen) = 0;
    // A line in the info window.
    virtual void addInfo(const QString &line) = 0;
};

class TracerCore : public QObject {
    Q_OBJECT
public:
    explicit TracerCore(QObject *parent = nullptr);
    ~TracerCore() override;  // stops the thread; does not call ExitInstrument

    void setMessages(TTracerMessages *messages) { m_messages = messages; }

    // ---- first activation
    // Reads every key of the tracer's sections (filling an empty file with the
    // defaults) and hands the acquisition its part.
    void loadSettings();
    TTracerSettings &settings() { return m_settings; }
    const TTracerSettings &settings() const { return m_settings; }
    // After the window changed MaxwertMethode, MaxwertZeitpunkt or Simulation in settings().
    void applySettingsToAcquisition();
    // The sample ring, the three curves and the limit curve.
    void allocate();
    // Loads and initialises the driver and binds its entry points. programFolder
    // empty: the folder of the running program.
    int bindScope(const QString &programFolder = QString());
    int scopeState() const { return m_scope.scopeState(); }
    // "HS3 sn: <serial> Cal.date: <day>.<month>.<year>"
    QString scopeInfoText() const;
    // The start-up step's error for a scope that is missing or not ready.
    void reportScopeState();
    // ScanPrioritaet to the acquisition thread (now and on every start).
    void applyScanPriority();
    int scanPriority() const { return m_scanPriority; }

    // ---- measurement ranges (limit change handlers)
    // A failed selection (ok false) leaves the previous one in force.
    TRangeChoice selectStromBereich(double limitUa);
    TRangeChoice selectSpannungsBereich(double limitV);
    TCurrentFormat currentFormat() const { return m_currentFormat; }
    TMeasureState measureState() const { return m_acq.measureState(); }

    // ---- test method and record time
    void setPruefmethodeIndex(int index);
    int pruefmethodeIndex() const { return m_pruefmethodeIndex; }
    void setFrequenzIndex(int index) { m_frequenzIndex = index; }
    int frequenzIndex() const { return m_frequenzIndex; }
    void setDauer(double seconds);
    // Record time for the current method and duration.
    int recordTimeFor() const;
    int recordTimeMs() const { return m_acq.timeBase().RecordTimeMs; }
    // Restarts the acquisition when the record time changed (or none is in
    // force yet, which also starts it the first time). True when restarted.
    bool restartIfRecordTimeChanged();

    // ShortRecordNote for the method, frequency and record time in force.
    QString shortRecordNote() const;

    // ---- acquisition thread
    void startAcquisition() { m_thread.start(); }
    void stopAcquisition() { m_thread.stop(); }
    void terminateAcquisition() { m_thread.terminateAndWait(); }
    void requestAcquisitionEnd() { m_thread.requestStop(); }
    bool acquisitionTerminated() const { return m_thread.terminated(); }
    int acquisitionStarts() const { return m_thread.starts(); }
    // For the settings dialog: stop, set, start.
    TAdcSetup adcSetup() const { return m_acq.adcSetup(); }
    void setAdcSetup(const TAdcSetup &adc) { m_acq.setAdcSetup(adc); }
    TTimeBase timeBase() const { return m_acq.timeBase(); }
    bool adcRunning() const { return m_acq.adcRunning(); }
    int scanCount() const { return m_acq.scanCount(); }
    int takeScanCount() { return m_acq.takeScanCount(); }
    int stepErrors() const { return m_stepErrors.load(); }

    // ---- sample ring
    // When SampleReady: clears it and takes the newest record (held until the
    // next take, so the chart may draw from its arrays); -1 when none.
    int takeNewestSample() { return m_ring.takeNewest(); }
    bool takeSample(int index) { return m_ring.take(index); }
    void dropSample() { m_ring.drop(); }
    const TSample &sample(int index) const { return m_ring.sample(index); }
    int latestSample() const { return m_ring.latestSample(); }
    // The record the window thread holds (the one the chart draws); -1 when none.
    int heldSample() const { return m_ring.held(); }
    bool sampleReady() const { return m_ring.sampleReady(); }

Q_SIGNALS:
    // On the window thread, soon after one or more records were published.
    void recordsPublished();

public:
    // ---- curves
    TKWerte curve(TCurveId id) const { return m_curves.copy(id); }
    void copyCurve(TCurveId id, TKWerte &into) const { m_curves.copyInto(id, into); }
    int curveCount(TCurveId id) const { return m_curves.count(id); }
    bool takeCurvesChanged() { return m_curves.takeCurvesChanged(); }
    bool curvesChanged() const { return m_curves.curvesChanged(); }
    int curveTarget() const { return m_curves.curveTarget(); }
    void setCurveTarget(int target) { m_curves.setCurveTarget(target); }
    bool newCurvePending() const { return m_curves.newCurvePending(); }
    // New curves on a changed device status. For a DC test ending with
    // LetztesBildLoeschen: redraw the curves and show sampleToShow (taken).
    struct TNewCurveAction {
        bool redrawCurves = false;
        int sampleToShow = -1;
    };
    // The device reported a new status.
    TNewCurveAction statusChanged(int status);
    // A switched-off device reads within this share of both ranges.
    static constexpr double kRestShareOfRange = 0.01;
    // Device results by the last status: 4..10 store the status text, 11 clears
    // everything (true: the window empties the live picture and curve series).
    bool deviceResults(int status, const QString &statustext);
    // The S key on an idle device: all curve counts to zero, results emptied.
    void clearCurves() { m_curves.clearAll(); }
    // The GM528 does not answer (see TCurveStore::setKeepRecorded).
    void setDeviceSilent(bool silent) { m_curves.setKeepRecorded(silent); }
    QString direktRText() const { return m_curves.direktRText(); }
    QString direktDText() const { return m_curves.direktDText(); }

    // ---- limit curve
    bool limitsChanged() const { return m_limitsChanged; }
    void setLimitsChanged() { m_limitsChanged = true; }
    void rebuildLimitCurve(double ulim, double ilim);  // clears LimitsChanged
    const TLimitdaten &limitCurve() const { return m_limit; }

    // ---- window flags
    bool displayEnabled() const { return m_displayEnabled; }
    void setDisplayEnabled(bool on) { m_displayEnabled = on; }
    bool chartSetupPending() const { return m_chartSetupPending; }
    void setChartSetupPending(bool on) { m_chartSetupPending = on; }
    bool deviceActive() const { return m_deviceActive; }
    void setDeviceActive(bool on) { m_deviceActive = on; }

    // ---- shutdown: waits for the thread, releases lists and arrays, calls
    // ExitInstrument when bound. The chart must no longer show ring arrays.
    void shutdown();
    // Instead of shutdown() when the thread did not end when asked: it is left
    // to itself and nothing it may still touch is released.
    void abandonAcquisition();

private:
    void post(std::function<void()> call);
    void postError(const QString &text);
    void postNote(TCurveNote note);
    std::chrono::microseconds runStep();
    void noticeRecord();

    TTracerMessages *m_messages = nullptr;
    TTracerSettings m_settings;
    THs3Binding m_scope;
    TSampleRing m_ring;
    TCurveStore m_curves;
    TLimitdaten m_limit;
    TAcquisition m_acq;
    TLoopThread m_thread;

    TCurrentFormat m_currentFormat;
    int m_scanPriority = kPriorityNormal;
    int m_pruefmethodeIndex = 0;
    int m_frequenzIndex = 0;
    double m_dauer = 0;
    bool m_limitsChanged = true;
    bool m_displayEnabled = false;
    bool m_chartSetupPending = true;
    bool m_deviceActive = false;
    std::atomic<int> m_stepErrors{0};
    std::atomic<bool> m_recordNoticePosted{false};
};
