// The characteristic curves R and D, the collecting curve between tests and the
// bookkeeping of which curve receives new points. The acquisition thread
// extends the curves; the window thread starts new curves, stores the device's
// results, clears, and copies curves for drawing. One mutex guards all of it.
#pragma once

#include <QString>

#include <mutex>

#include "tracer_types.h"

enum class TCurveId { R = 0, D = 1, Temp = 2 };

// CurveTarget values.
constexpr int kTargetR = 0;
constexpr int kTargetD = 1;
constexpr int kTargetNone = 2;

// What an extension asks the window to show.
enum class TCurveNote { None, TempToR, TempToD };

// Appends a point; a full curve drops its oldest point.
void AppendPoint(TKWerte &curve, double x, double y);
// The curve's last point is exactly (x, y).
bool IsDuplicatePoint(const TKWerte &curve, double x, double y);
// Takes the points at rest (|U| <= uBand and |I| <= iBand) off the curve's end,
// unless the whole curve is at rest. Returns how many were taken off.
int DropRestPoints(TKWerte &curve, double uBand, double iBand);

// A switched-off device: voltage and current both within these bounds (V, uA).
// The device's end is seen only at the next status reply; the records taken in
// between show the device at rest and are no part of its test, so they are
// taken off the end of the curve that the test extended. Negative: nothing is.
struct TRestBand {
    double u = -1;
    double i = -1;
};

class TCurveStore {
public:
    void allocate();
    void release();  // only while no thread extends

    // ---- acquisition thread
    // Adds the maximum point (u, i) of a record.
    TCurveNote extend(double u, double i, const QString &xUnit, const QString &yUnit, int decimals);

    // ---- window thread
    // The device changed its status. Returns true when the last point of the
    // current method's curve was dropped (the caller redraws and shows the
    // record before the newest).
    struct TStatusChange {
        bool newCurve = false;     // "Neue Kennlinie" to be noted
        bool droppedLast = false;  // a point was dropped
        int restPointsDropped = 0;  // see TRestBand
    };
    // `testEnded`: the device reports the end of a test (status 4 to 9); one that
    // no status reply saw running takes the points collected meanwhile.
    TStatusChange statusChanged(bool deviceActive, int pruefmethodeIndex, bool letztesBildLoeschen,
                                int frequenzIndex, TRestBand rest = TRestBand(), bool testEnded = false);
    // Status 4..10: the device's result text goes with the method's curve.
    void storeResult(int pruefmethodeIndex, const QString &statustext);
    // Status 11: empties R, D and the collecting curve and all result texts.
    void clearAll();

    TKWerte copy(TCurveId id) const;
    void copyInto(TCurveId id, TKWerte &into) const;  // reuses into's arrays
    int count(TCurveId id) const;

    int curveTarget() const;
    void setCurveTarget(int target);
    // While the device does not answer, its test may have ended unseen and the
    // records may show it at rest: a full curve then takes no more points
    // instead of dropping its oldest (the start of the test).
    void setKeepRecorded(bool keep);
    bool newCurvePending() const;
    void setNewCurvePending(bool pending);
    // Reads and clears CurvesChanged.
    bool takeCurvesChanged();
    bool curvesChanged() const;
    void setCurvesChanged();
    QString direktRText() const;
    QString direktDText() const;

private:
    TKWerte &curve(TCurveId id);
    const TKWerte &curve(TCurveId id) const;

    mutable std::mutex m_mutex;
    TKWerte m_r;
    TKWerte m_d;
    TKWerte m_temp;
    int m_target = kTargetR;
    bool m_newCurvePending = true;
    bool m_curvesChanged = true;
    // The program's start made R the target before any test was seen (so that
    // the scope alone traces a curve); no status change has come since.
    bool m_startCurve = true;
    // The device was seen testing since its last end.
    bool m_testSeen = false;
    bool m_keepRecorded = false;
    QString m_direktR;
    QString m_direktD;
};

// The limit rectangle for the voltage and current limits:
// (0, Ilim), (Ulim, Ilim), (Ulim, 0), (0, 0), (0, 0).
void BuildLimitCurve(TLimitdaten &limit, double ulim, double ilim);
