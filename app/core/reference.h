// A reference curve with its tolerance band, and the comparison of a measured
// curve against it. Pure functions on plain arrays (V and uA), so the rules are
// tested without windows, files or threads.
#pragma once

#include "curve_store.h"

#include <QString>
#include <QVector>

#include <cmath>
#include <limits>

// A reference curve, sorted by voltage with no voltage twice.
struct TReferenceCurve {
    QVector<double> U;  // V, ascending
    QVector<double> I;  // uA
    TCurveId Kind = TCurveId::R;
    QString Path;  // the CRV file it came from

    int count() const { return U.size(); }
    // Fewer than two points span no voltage range: nothing can be judged.
    bool usable() const { return U.size() >= 2; }
};

// Sorts the points by voltage; points of equal voltage become one with their
// mean current; points that are not finite are dropped.
TReferenceCurve MakeReference(const double *u, const double *i, int n, TCurveId kind);

// Section "Referenz" of FALKNER.INI.
struct TReferenzSettings {
    QString Datei;                      // the reference's CRV file; empty: none
    // A folder of references, one per product: "<type>_Ur.crv" / "_Ud.crv".
    // Set, the reference is chosen by the order's product or the parameter
    // set's name; empty: one reference for everything.
    QString Ordner;
    double ToleranzStrom_uA = 2;        // absolute current tolerance
    double ToleranzStrom_Prozent = 10;  // relative current tolerance
    double Pruefstrom_uA = 10;          // test current of the breakdown check; 0: no check
    double ToleranzSpannung_V = 30;     // allowed breakdown voltage difference
};
TReferenzSettings ReadReferenzSettings();
// Writes the tolerances, the test current and the folder (not the file, which
// the reference itself remembers).
void WriteReferenzSettings(const TReferenzSettings &s);
extern const char *const kSectionReferenz;  // "Referenz"

// Section "Anzeige" of FALKNER.INI.
struct TAnzeigeSettings {
    int Nachleuchten_ms = 0;  // persistence of the live picture; 0: off
};
TAnzeigeSettings ReadAnzeigeSettings();

// The larger of the absolute and the relative tolerance at a reference current.
double AllowedDeviation(double referenceCurrent, const TReferenzSettings &tol);

// The reference's current at voltage u, linear between its points; false
// outside its voltage span.
bool InterpolateReference(const TReferenceCurve &ref, double u, double *current);

// The lowest voltage at which a voltage-sorted curve reaches `current`, linear
// between the last point below and the first at or above it; NaN when never.
double BreakdownVoltage(const QVector<double> &u, const QVector<double> &i, double current);

// The band in both axes: a point at voltage u passes when the reference,
// shifted by up to the voltage tolerance along U, comes within the current
// tolerance of it. Its edges at u: the lowest reference current over
// [u - dU, u + dU] (clipped to the reference's span) minus its allowed
// deviation, and the highest plus its allowed deviation. False outside the span.
bool ReferenceEnvelope(const TReferenceCurve &ref, const TReferenzSettings &tol, double u, double *lower,
                       double *upper);

// The band drawn around the reference: its edges at the reference's voltages
// and at those shifted by the voltage tolerance (where the edges bend).
void ReferenceBand(const TReferenceCurve &ref, const TReferenzSettings &tol, QVector<double> &u,
                   QVector<double> &lower, QVector<double> &upper);

// Fewer judged points than this give no verdict.
constexpr int kMinJudgedPoints = 3;

enum class TVerdict { Pass, Fail, TooFewPoints, NoReference };

struct TComparison {
    TVerdict Verdict = TVerdict::NoReference;
    int Judged = 0;  // points inside the reference's voltage span
    // The judged point closest to (or furthest beyond) its band.
    bool CurrentFailed = false;
    double WorstDeviation_uA = 0;  // signed: measured minus reference at the same voltage
    double WorstAllowed_uA = 0;    // the band's reach from the reference there, on that side
    double WorstAt_V = 0;
    // Breakdown check (with a test current above 0).
    bool BreakdownChecked = false;
    bool BreakdownFailed = false;
    double BreakdownMeasured_V = std::numeric_limits<double>::quiet_NaN();
    double BreakdownReference_V = std::numeric_limits<double>::quiet_NaN();
};

TComparison CompareWithReference(const double *u, const double *i, int n, const TReferenceCurve &ref,
                                 const TReferenzSettings &tol);

// The verdicts of a lot (since an order was taken over, or since the start).
struct TVerdictCounts {
    int Pass = 0, Fail = 0;
    void add(TVerdict verdict)
    {
        if (verdict == TVerdict::Pass) ++Pass;
        if (verdict == TVerdict::Fail) ++Fail;
    }
    int judged() const { return Pass + Fail; }
    double yieldPercent() const { return judged() > 0 ? 100.0 * Pass / judged() : 0; }
};
// "i.O. 5   n.i.O. 1", on a second line "Ausbeute 83,3 %" (translated; no
// yield before the first verdict).
QString CountsText(const TVerdictCounts &counts);

// "i.O.", "n.i.O." or the reason there is no verdict (translated).
QString VerdictText(const TComparison &c);
// One line for the info window and the log: the verdict, the worst deviation
// and the breakdown voltages (translated).
QString ComparisonLine(const TComparison &c);
