/*
 * Keeps the R and D curves plus a collecting curve, and decides where each record's maximum point
 * goes. extend() either collects into m_temp while a new curve is pending, or appends directly to
 * the target curve. Once a pending collection has a target of R or D, the collected points replace
 * that curve in one go. statusChanged() moves points between curves as device tests start and end,
 * trims rest points, and rearms the pending state. Member functions hold m_mutex; the free helpers
 * work on whatever curve they are given.
 */
#include "curve_store.h"

#include <algorithm>
#include <cmath>

// Does nothing on an unallocated curve. A full curve shifts every point left by one and places the
// new point last, so Count stays at kCurvePoints.
void AppendPoint(TKWerte &c, double x, double y)
{
    if (!c.allocated()) return;
    if (c.Count >= kCurvePoints) {
        std::copy(c.X.begin() + 1, c.X.begin() + kCurvePoints, c.X.begin());
        std::copy(c.Y.begin() + 1, c.Y.begin() + kCurvePoints, c.Y.begin());
        c.X[kCurvePoints - 1] = x;
        c.Y[kCurvePoints - 1] = y;
        c.Count = kCurvePoints;
        return;
    }
    c.X[static_cast<size_t>(c.Count)] = x;
    c.Y[static_cast<size_t>(c.Count)] = y;
    ++c.Count;
}

// Uses exact floating-point equality, so only a bit-identical repeat of the last point counts as a
// duplicate.
bool IsDuplicatePoint(const TKWerte &c, double x, double y)
{
    if (c.Count <= 0 || !c.allocated()) return false;
    const size_t last = static_cast<size_t>(c.Count - 1);
    return c.X[last] == x && c.Y[last] == y;
}

void TCurveStore::allocate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_r.allocate();
    m_d.allocate();
    m_temp.allocate();
}

void TCurveStore::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_r.release();
    m_d.release();
    m_temp.release();
}

// Any id other than R or D selects the collecting curve. The caller must already hold m_mutex.
TKWerte &TCurveStore::curve(TCurveId id)
{
    return id == TCurveId::R ? m_r : id == TCurveId::D ? m_d : m_temp;
}

const TKWerte &TCurveStore::curve(TCurveId id) const
{
    return id == TCurveId::R ? m_r : id == TCurveId::D ? m_d : m_temp;
}

// While a new curve is pending, points collect in m_temp even with no target. The first point
// arriving with target R or D copies everything collected into that curve, replacing its contents,
// and empties m_temp. Only that switch returns a note.
TCurveNote TCurveStore::extend(double u, double i, const QString &xUnit, const QString &yUnit, int decimals)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_temp.allocated()) return TCurveNote::None;
    if (m_newCurvePending) {
        if (IsDuplicatePoint(m_temp, u, i)) return TCurveNote::None;
        AppendPoint(m_temp, u, i);
        m_temp.XUnit = xUnit;
        m_temp.YUnit = yUnit;
        if (m_target != kTargetR && m_target != kTargetD) return TCurveNote::None;
        // The collected points become the new curve as a whole.
        TKWerte &c = m_target == kTargetR ? m_r : m_d;
        std::copy_n(m_temp.X.begin(), m_temp.Count, c.X.begin());
        std::copy_n(m_temp.Y.begin(), m_temp.Count, c.Y.begin());
        c.Count = m_temp.Count;
        c.XUnit = m_temp.XUnit;
        c.YUnit = m_temp.YUnit;
        c.Decimals = decimals;
        m_newCurvePending = false;
        m_temp.Count = 0;
        m_curvesChanged = true;
        return m_target == kTargetR ? TCurveNote::TempToR : TCurveNote::TempToD;
    }
    if (m_target != kTargetR && m_target != kTargetD) return TCurveNote::None;
    TKWerte &c = m_target == kTargetR ? m_r : m_d;
    if (IsDuplicatePoint(c, u, i)) return TCurveNote::None;
    // Without the device's word, nothing recorded is pushed out of a full curve.
    if (m_keepRecorded && c.Count >= kCurvePoints) return TCurveNote::None;
    m_curvesChanged = true;
    AppendPoint(c, u, i);
    c.XUnit = xUnit;
    c.YUnit = yUnit;
    c.Decimals = decimals;
    return TCurveNote::None;
}

// Scans back from the last point past every point at rest. For example, Count 5 with the last two
// points at rest gives last 2, so 2 points are dropped and Count becomes 3. An empty curve returns
// 0.
int DropRestPoints(TKWerte &c, double uBand, double iBand)
{
    if (uBand < 0 || iBand < 0 || !c.allocated()) return 0;
    const auto atRest = [&](int k) {
        return std::fabs(c.X[size_t(k)]) <= uBand && std::fabs(c.Y[size_t(k)]) <= iBand;
    };
    int last = c.Count - 1;
    while (last >= 0 && atRest(last)) --last;
    // A curve at rest throughout is what the test gave: it stays as it is.
    if (last < 0) return 0;
    const int dropped = c.Count - 1 - last;
    c.Count = last + 1;
    return dropped;
}

namespace {

// All points of `from` become the curve `to` (units along); `from` is emptied.
void MoveCurve(TKWerte &from, TKWerte &to)
{
    // Guards against moving a curve onto itself, which would otherwise end with the curve's Count
    // set to 0.
    if (&from == &to) return;
    std::copy_n(from.X.begin(), from.Count, to.X.begin());
    std::copy_n(from.Y.begin(), from.Count, to.Y.begin());
    to.Count = from.Count;
    to.XUnit = from.XUnit;
    to.YUnit = from.YUnit;
    from.Count = 0;
}

}  // namespace

// An active device hands any start curve over to collection and lets a pending curve follow the
// method. Otherwise the curve of the test that just ended is trimmed of rest points, and
// collection is rearmed with no target.
TCurveStore::TStatusChange TCurveStore::statusChanged(bool deviceActive, int pruefmethodeIndex,
                                                      bool letztesBildLoeschen, int frequenzIndex,
                                                      TRestBand rest, bool testEnded)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TStatusChange result;
    const bool curveMethod = pruefmethodeIndex == 0 || pruefmethodeIndex == 1;
    if (deviceActive) {
        if (m_startCurve) {
            // The curve the program started with holds its records from before
            // any test: they are collected points, and the device's first test
            // starts a curve of its own method with them.
            m_startCurve = false;
            if (!m_newCurvePending) MoveCurve(m_r, m_temp);
            m_newCurvePending = true;
            m_curvesChanged = true;
        }
        m_testSeen = true;
        // Methods 0 and 1 map directly to kTargetR and kTargetD, since those constants share the
        // values; any other method collects with no target.
        if (m_newCurvePending) m_target = curveMethod ? pruefmethodeIndex : kTargetNone;
        return result;
    }
    TKWerte *ended = nullptr;  // the curve of the test that ended, if any
    if (m_testSeen) {
        if (!m_newCurvePending && (m_target == kTargetR || m_target == kTargetD))
            ended = m_target == kTargetR ? &m_r : &m_d;
    } else if (testEnded && curveMethod) {
        // A test so short that no status reply saw it running: its records are
        // in the collecting curve (R while the program's start curve still
        // collects) and become the curve of the method the device ran.
        ended = pruefmethodeIndex == 0 ? &m_r : &m_d;
        if (m_newCurvePending)
            MoveCurve(m_temp, *ended);
        else if (m_startCurve)
            MoveCurve(m_r, *ended);
        m_curvesChanged = true;
    }
    if (ended) {
        result.restPointsDropped = DropRestPoints(*ended, rest.u, rest.i);
        if (result.restPointsDropped > 0) m_curvesChanged = true;
    }
    m_startCurve = false;
    m_testSeen = false;
    result.newCurve = true;
    m_newCurvePending = true;
    m_target = kTargetNone;
    m_temp.Count = 0;
    if (letztesBildLoeschen && curveMethod && frequenzIndex == 5) {
        // That last picture is the switched-off device's: gone already when the
        // rest points were taken off.
        TKWerte &c = pruefmethodeIndex == 0 ? m_r : m_d;
        // No point is dropped when the rest-point trim has already shortened the curve;
        // droppedLast is reported either way.
        if (c.Count > 0 && result.restPointsDropped == 0) --c.Count;
        result.droppedLast = true;
    }
    return result;
}

// Methods 0 and 1 store the text with their curve, 2 and 3 store it as direct texts, and any other
// method is ignored.
void TCurveStore::storeResult(int pruefmethodeIndex, const QString &statustext)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (pruefmethodeIndex) {
        case 0:
            m_r.Info = statustext;
            break;
        case 1:
            m_d.Info = statustext;
            break;
        case 2:
            m_direktR = statustext;
            break;
        case 3:
            m_direktD = statustext;
            break;
        default:
            break;
    }
}

// Only the counts and texts are reset; units, target and pending flags keep their values.
void TCurveStore::clearAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_r.Count = 0;
    m_d.Count = 0;
    m_temp.Count = 0;
    m_r.Info.clear();
    m_d.Info.clear();
    m_direktR.clear();
    m_direktD.clear();
}

TKWerte TCurveStore::copy(TCurveId id) const
{
    TKWerte out;
    copyInto(id, out);
    return out;
}

// Copies the whole arrays, not just Count points, so `into` matches the stored size. assign can
// reuse into's existing capacity.
void TCurveStore::copyInto(TCurveId id, TKWerte &into) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const TKWerte &c = curve(id);
    into.X.assign(c.X.begin(), c.X.end());
    into.Y.assign(c.Y.begin(), c.Y.end());
    into.Count = c.Count;
    into.XUnit = c.XUnit;
    into.YUnit = c.YUnit;
    into.Info = c.Info;
    into.Decimals = c.Decimals;
}

int TCurveStore::count(TCurveId id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return curve(id).Count;
}

int TCurveStore::curveTarget() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_target;
}

void TCurveStore::setCurveTarget(int target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
}

void TCurveStore::setKeepRecorded(bool keep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepRecorded = keep;
}

bool TCurveStore::newCurvePending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newCurvePending;
}

void TCurveStore::setNewCurvePending(bool pending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newCurvePending = pending;
}

// Reading and clearing happen under one lock, so a change flagged in between cannot be lost.
bool TCurveStore::takeCurvesChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed = m_curvesChanged;
    m_curvesChanged = false;
    return changed;
}

bool TCurveStore::curvesChanged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_curvesChanged;
}

void TCurveStore::setCurvesChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_curvesChanged = true;
}

QString TCurveStore::direktRText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_direktR;
}

QString TCurveStore::direktDText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_direktD;
}

// Allocates only when the arrays are too small. The last two points both sit at the origin, so the
// outline closes there.
void BuildLimitCurve(TLimitdaten &limit, double ulim, double ilim)
{
    if (limit.X.size() < static_cast<size_t>(kLimitPoints)) limit.allocate();
    const double xs[kLimitPoints] = {0, ulim, ulim, 0, 0};
    const double ys[kLimitPoints] = {ilim, ilim, 0, 0, 0};
    for (int k = 0; k < kLimitPoints; ++k) {
        limit.X[static_cast<size_t>(k)] = xs[k];
        limit.Y[static_cast<size_t>(k)] = ys[k];
    }
}
