/*
 * Builds reference curves from raw points, reads and writes the reference and display settings in
 * the INI file, and judges measured curves against a reference. Linear interpolation on the sorted
 * reference underlies everything else: ReferenceRange finds the lowest and highest reference
 * current over a voltage window, ReferenceEnvelope widens that range by the allowed current
 * deviation, ReferenceBand samples the envelope for drawing, and CompareWithReference tests each
 * measured point against it, then checks the breakdown voltage at the test current. The text
 * functions turn verdicts, counts and comparisons into translated lines.
 */
#include "reference.h"

#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <algorithm>
#include <numeric>
#include <vector>

const char *const kSectionReferenz = "Referenz";

TReferenceCurve MakeReference(const double *u, const double *i, int n, TCurveId kind)
{
    TReferenceCurve ref;
    ref.Kind = kind;
    std::vector<int> order;
    // A point is dropped when either coordinate is NaN or infinite.
    for (int k = 0; k < n; ++k)
        if (std::isfinite(u[k]) && std::isfinite(i[k])) order.push_back(k);
    // The sort is stable, so points of equal voltage keep their input order before they are
    // merged.
    std::stable_sort(order.begin(), order.end(), [u](int a, int b) { return u[a] < u[b]; });
    for (size_t k = 0; k < order.size();) {
        size_t end = k;
        double sum = 0;
        while (end < order.size() && u[order[end]] == u[order[k]]) sum += i[order[end++]];
        ref.U.push_back(u[order[k]]);
        ref.I.push_back(sum / double(end - k));
        k = end;
    }
    return ref;
}

TReferenzSettings ReadReferenzSettings()
{
    const QString sec = QLatin1String(kSectionReferenz);
    TReferenzSettings s;
    // Datei is read here but not written by WriteReferenzSettings; TReferenceStore::remember
    // writes it.
    s.Datei = IniReadString(sec, QStringLiteral("Datei"), s.Datei);
    s.Ordner = IniReadString(sec, QStringLiteral("Ordner"), s.Ordner);
    s.ToleranzStrom_uA = IniReadFloat(sec, QStringLiteral("ToleranzStrom_uA"), s.ToleranzStrom_uA);
    s.ToleranzStrom_Prozent = IniReadFloat(sec, QStringLiteral("ToleranzStrom_Prozent"), s.ToleranzStrom_Prozent);
    s.Pruefstrom_uA = IniReadFloat(sec, QStringLiteral("Pruefstrom_uA"), s.Pruefstrom_uA);
    s.ToleranzSpannung_V = IniReadFloat(sec, QStringLiteral("ToleranzSpannung_V"), s.ToleranzSpannung_V);
    return s;
}

void WriteReferenzSettings(const TReferenzSettings &s)
{
    const QString sec = QLatin1String(kSectionReferenz);
    const std::pair<const char *, double> numbers[] = {{"ToleranzStrom_uA", s.ToleranzStrom_uA},
                                                       {"ToleranzStrom_Prozent", s.ToleranzStrom_Prozent},
                                                       {"ToleranzSpannung_V", s.ToleranzSpannung_V},
                                                       {"Pruefstrom_uA", s.Pruefstrom_uA}};
    for (const auto &n : numbers) IniWriteString(sec, QLatin1String(n.first), FloatToStrGeneral(n.second));
    IniWriteString(sec, QStringLiteral("Ordner"), s.Ordner);
}

TAnzeigeSettings ReadAnzeigeSettings()
{
    TAnzeigeSettings s;
    // A negative value in the file is clamped to 0, which turns persistence off.
    s.Nachleuchten_ms = std::max(0, IniReadInteger(QStringLiteral("Anzeige"), QStringLiteral("Nachleuchten_ms"), 0));
    return s;
}

double AllowedDeviation(double referenceCurrent, const TReferenzSettings &tol)
{
    // For example, with 2 uA and 10 %, a reference current of 50 uA allows max(2, 5) = 5 uA, and
    // 10 uA allows max(2, 1) = 2 uA. Negative settings count by their magnitude.
    return std::max(std::abs(tol.ToleranzStrom_uA), std::abs(tol.ToleranzStrom_Prozent) / 100.0 *
                                                        std::abs(referenceCurrent));
}

bool InterpolateReference(const TReferenceCurve &ref, double u, double *current)
{
    // The negated comparison also rejects a NaN voltage.
    if (!ref.usable() || !(u >= ref.U.front() && u <= ref.U.back())) return false;
    // lower_bound finds the first voltage not below u; when that voltage is not equal to u, u lies
    // above front, so k is at least 1 and k - 1 is valid.
    const auto hi = std::lower_bound(ref.U.begin(), ref.U.end(), u);
    const int k = int(hi - ref.U.begin());
    if (ref.U[k] == u) {
        *current = ref.I[k];
        return true;
    }
    // For example, U {0, 10} and I {0, 5} at u = 4 give t = 0.4 and a current of 2.
    const double t = (u - ref.U[k - 1]) / (ref.U[k] - ref.U[k - 1]);
    *current = ref.I[k - 1] + t * (ref.I[k] - ref.I[k - 1]);
    return true;
}

double BreakdownVoltage(const QVector<double> &u, const QVector<double> &i, double current)
{
    for (int k = 0; k < u.size(); ++k) {
        // The curve must rise in voltage; the first point at or above the current ends the search.
        // For example, i {2, 8, 14} with current 10 gives k = 2 and t = (10 - 8) / (14 - 8) = 1/3
        // of the way between u[1] and u[2].
        if (i[k] < current) continue;
        // Already at or above the current at the first point: its voltage is returned without
        // extrapolation.
        if (k == 0) return u[0];
        const double t = (current - i[k - 1]) / (i[k] - i[k - 1]);
        return u[k - 1] + t * (u[k] - u[k - 1]);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// The lowest and highest reference current over [from, to] within the span.
bool ReferenceRange(const TReferenceCurve &ref, double from, double to, double *lo, double *hi)
{
    // The window is clipped to the reference's span, so interpolation at its ends can succeed.
    from = std::max(from, ref.U.front());
    to = std::min(to, ref.U.back());
    double a = 0, b = 0;
    // !(from <= to) also catches a window that lies wholly outside the span and NaN limits.
    if (!(from <= to) || !InterpolateReference(ref, from, &a) || !InterpolateReference(ref, to, &b)) return false;
    *lo = std::min(a, b);
    *hi = std::max(a, b);
    // Piecewise linear: the extremes inside lie on the points.
    for (auto k = std::upper_bound(ref.U.begin(), ref.U.end(), from); k != ref.U.end() && *k < to; ++k) {
        const double i = ref.I[int(k - ref.U.begin())];
        *lo = std::min(*lo, i);
        *hi = std::max(*hi, i);
    }
    return true;
}

}  // namespace

bool ReferenceEnvelope(const TReferenceCurve &ref, const TReferenzSettings &tol, double u, double *lower,
                       double *upper)
{
    if (!ref.usable() || !(u >= ref.U.front() && u <= ref.U.back())) return false;
    // The voltage tolerance counts by its magnitude; with 0 the window is the single voltage u.
    const double du = std::abs(tol.ToleranzSpannung_V);
    double lo = 0, hi = 0;
    if (!ReferenceRange(ref, u - du, u + du, &lo, &hi)) return false;
    // Each edge moves with its current (the relative tolerance never exceeds 100 %
    // in practice), so the band's edges come from the range's ends.
    *lower = lo - AllowedDeviation(lo, tol);
    *upper = hi + AllowedDeviation(hi, tol);
    return true;
}

void ReferenceBand(const TReferenceCurve &ref, const TReferenzSettings &tol, QVector<double> &u,
                   QVector<double> &lower, QVector<double> &upper)
{
    u.clear();
    lower.clear();
    upper.clear();
    if (!ref.usable()) return;
    const double du = std::abs(tol.ToleranzSpannung_V);
    std::vector<double> at;
    for (double v : ref.U) {
        at.push_back(v);
        // The window edges v - du and v + du are clipped to the span; there the window starts or
        // stops covering a reference point, so the envelope can bend.
        if (du > 0) at.push_back(std::max(ref.U.front(), v - du)), at.push_back(std::min(ref.U.back(), v + du));
    }
    std::sort(at.begin(), at.end());
    // Sorting and then removing duplicates leaves each voltage once, in ascending order.
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (double v : at) {
        double lo = 0, hi = 0;
        // Voltages for which the envelope cannot be computed are left out of the band.
        if (!ReferenceEnvelope(ref, tol, v, &lo, &hi)) continue;
        u << v;
        lower << lo;
        upper << hi;
    }
}

TComparison CompareWithReference(const double *u, const double *i, int n, const TReferenceCurve &ref,
                                 const TReferenzSettings &tol)
{
    TComparison c;
    if (!ref.usable()) return c;
    // Starting below any possible ratio lets the first judged point set the worst values even when
    // its ratio is 0.
    double worstRatio = -1;
    for (int k = 0; k < n; ++k) {
        double iref = 0, lower = 0, upper = 0;
        // Points with a non-finite current or outside the reference's span are skipped and do not
        // count in Judged.
        if (!std::isfinite(i[k]) || !InterpolateReference(ref, u[k], &iref) ||
            !ReferenceEnvelope(ref, tol, u[k], &lower, &upper))
            continue;
        ++c.Judged;
        // allowed is the distance from the reference to the band edge on the side of the
        // deviation. For example, reference 50 uA with a band of 45 to 55 and a measurement of 53
        // gives dev 3, allowed 5 and a ratio of 0.6.
        const double dev = i[k] - iref, allowed = dev >= 0 ? upper - iref : iref - lower;
        const double ratio = allowed > 0 ? std::abs(dev) / allowed
                                         : (dev != 0 ? std::numeric_limits<double>::infinity() : 0);
        if (ratio > worstRatio) {
            worstRatio = ratio;
            c.WorstDeviation_uA = dev;
            c.WorstAllowed_uA = allowed;
            c.WorstAt_V = u[k];
        }
        // Failure is decided by the band edges, separately from which point is the worst.
        if (i[k] < lower || i[k] > upper) c.CurrentFailed = true;
    }
    // With too few points the breakdown check is skipped, so BreakdownChecked stays false.
    if (c.Judged < kMinJudgedPoints) {
        c.Verdict = TVerdict::TooFewPoints;
        return c;
    }
    if (tol.Pruefstrom_uA > 0) {
        c.BreakdownReference_V = BreakdownVoltage(ref.U, ref.I, tol.Pruefstrom_uA);
        // A reference that never reaches the test current gives nothing to compare with.
        if (std::isfinite(c.BreakdownReference_V)) {
            // The measured points are rebuilt with MakeReference so that they are sorted by
            // voltage with merged duplicates, as BreakdownVoltage requires.
            const TReferenceCurve measured = MakeReference(u, i, n, ref.Kind);
            c.BreakdownChecked = true;
            c.BreakdownMeasured_V = BreakdownVoltage(measured.U, measured.I, tol.Pruefstrom_uA);
            // A measurement that never reaches the test current fails; otherwise the two voltages
            // may differ by at most the voltage tolerance's magnitude.
            c.BreakdownFailed = !std::isfinite(c.BreakdownMeasured_V) ||
                                std::abs(c.BreakdownMeasured_V - c.BreakdownReference_V) >
                                    std::abs(tol.ToleranzSpannung_V);
        }
    }
    // A breakdown that was not checked does not count as failed.
    c.Verdict = c.CurrentFailed || c.BreakdownFailed ? TVerdict::Fail : TVerdict::Pass;
    return c;
}

QString VerdictText(const TComparison &c)
{
    switch (c.Verdict) {
        case TVerdict::Pass:
            return TranslateText(QStringLiteral("i.O."));
        case TVerdict::Fail:
            return TranslateText(QStringLiteral("n.i.O."));
        case TVerdict::TooFewPoints:
            return TranslateText(QStringLiteral("zu wenige Punkte"));
        case TVerdict::NoReference:
            break;
    }
    // NoReference, and any value not listed above, reads "keine Referenz".
    return TranslateText(QStringLiteral("keine Referenz"));
}

QString CountsText(const TVerdictCounts &counts)
{
    QString text = TranslateText(QStringLiteral("i.O.")) + QStringLiteral(" %1   ").arg(counts.Pass) +
                   TranslateText(QStringLiteral("n.i.O.")) + QStringLiteral(" %1").arg(counts.Fail);
    // The yield line appears only after at least one pass or fail.
    if (counts.judged() > 0)
        text += QLatin1Char('\n') + TranslateText(QStringLiteral("Ausbeute")) + QLatin1Char(' ') +
                FormatFloat(QStringLiteral("0.0"), counts.yieldPercent()) + QStringLiteral(" %");
    return text;
}

namespace {
QString Volts(double v)
{
    // A NaN from BreakdownVoltage is shown as "nicht erreicht".
    return std::isfinite(v) ? FormatFloat(QStringLiteral("0 V"), v) : TranslateText(QStringLiteral("nicht erreicht"));
}
}  // namespace

QString ComparisonLine(const TComparison &c)
{
    QString line = TranslateText(QStringLiteral("Referenzvergleich")) + QStringLiteral(": ") + VerdictText(c);
    // Without a reference, the line stops after the verdict.
    if (c.Verdict == TVerdict::NoReference) return line;
    line += QStringLiteral(", ") + QString::number(c.Judged) + QLatin1Char(' ') +
            TranslateText(QStringLiteral("Punkte bewertet"));
    // With too few points, the worst deviation is still shown as long as some point was judged.
    if (c.Judged > 0)
        line += QStringLiteral(", ") + TranslateText(QString::fromUtf8("größte Abweichung")) + QLatin1Char(' ') +
                FormatFloat(QStringLiteral("0.00 uA"), c.WorstDeviation_uA) + QLatin1Char(' ') +
                TranslateText(QStringLiteral("bei")) + QLatin1Char(' ') + Volts(c.WorstAt_V) + QStringLiteral(" (") +
                TranslateText(QStringLiteral("erlaubt")) + QLatin1Char(' ') +
                FormatFloat(QStringLiteral("0.00 uA"), c.WorstAllowed_uA) + QLatin1Char(')');
    if (c.BreakdownChecked)
        line += QStringLiteral(", ") + TranslateText(QStringLiteral("Durchbruch")) + QLatin1Char(' ') +
                Volts(c.BreakdownMeasured_V) + QStringLiteral(" (") + TranslateText(QStringLiteral("Referenz")) +
                QLatin1Char(' ') + Volts(c.BreakdownReference_V) + QLatin1Char(')');
    return line;
}
