// Curve extension, new curves on status changes, device results and the limit curve.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "curve_store.h"
#include "tracer_core.h"

namespace {

class CurveStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store.allocate(); }
    TCurveNote add(double u, double i, int decimals = 2) { return store.extend(u, i, "V", "uA", decimals); }
    TCurveStore store;
};

}  // namespace

TEST(AppendPoint, TheThousandAndFirstPointDropsTheFirst)
{
    TKWerte c;
    c.allocate();
    for (int k = 0; k < 1001; ++k) AppendPoint(c, k, 10.0 * k);
    EXPECT_EQ(c.Count, 1000);
    EXPECT_DOUBLE_EQ(c.X[0], 1);
    EXPECT_DOUBLE_EQ(c.Y[0], 10);
    EXPECT_DOUBLE_EQ(c.X[999], 1000);
    EXPECT_DOUBLE_EQ(c.Y[999], 10000);
    AppendPoint(c, -1, -1);
    EXPECT_EQ(c.Count, 1000);
    EXPECT_DOUBLE_EQ(c.X[0], 2);
    EXPECT_DOUBLE_EQ(c.X[999], -1);
}

TEST(AppendPoint, DuplicateNeedsTheSameVoltageAndCurrent)
{
    TKWerte c;
    c.allocate();
    EXPECT_FALSE(IsDuplicatePoint(c, 0, 0));  // empty curve
    AppendPoint(c, 1, 2);
    EXPECT_TRUE(IsDuplicatePoint(c, 1, 2));
    EXPECT_FALSE(IsDuplicatePoint(c, 1, 2.0000001));
    EXPECT_FALSE(IsDuplicatePoint(c, 1.5, 2));
}

TEST_F(CurveStoreTest, StartingStateTurnsTheFirstPointIntoCurveR)
{
    EXPECT_TRUE(store.newCurvePending());
    EXPECT_EQ(store.curveTarget(), kTargetR);
    EXPECT_EQ(add(100, 1, 1), TCurveNote::TempToR);
    EXPECT_FALSE(store.newCurvePending());
    EXPECT_EQ(store.count(TCurveId::R), 1);
    EXPECT_EQ(store.count(TCurveId::Temp), 0);
    const TKWerte r = store.copy(TCurveId::R);
    EXPECT_DOUBLE_EQ(r.X[0], 100);
    EXPECT_EQ(r.XUnit, "V");
    EXPECT_EQ(r.YUnit, "uA");
    EXPECT_EQ(r.Decimals, 1);
    EXPECT_TRUE(store.takeCurvesChanged());
    EXPECT_FALSE(store.takeCurvesChanged());

    // Extending: straight into R; a repeated point is dropped.
    EXPECT_EQ(add(110, 2), TCurveNote::None);
    EXPECT_TRUE(store.takeCurvesChanged());
    EXPECT_EQ(add(110, 2), TCurveNote::None);
    EXPECT_FALSE(store.takeCurvesChanged());
    EXPECT_EQ(store.count(TCurveId::R), 2);
    EXPECT_EQ(store.copy(TCurveId::R).Decimals, 2);
}

// The program starts with R as the target (the scope alone traces a curve), but
// the device's first test fills the curve of its own method, whichever it is:
// seen running by a status reply, or so short that only its end was seen.
TEST_F(CurveStoreTest, EachTestLandsInTheCurveOfItsMethod)
{
    // afterAnEnd: an earlier status change left the program's start state;
    // seenRunning: a status reply saw the test running.
    const TRestBand band{15, 1};
    for (const int method : {0, 1, 2})
        for (const bool afterAnEnd : {false, true})
            for (const bool seenRunning : {false, true}) {
                SCOPED_TRACE(testing::Message() << "method " << method << (afterAnEnd ? ", after an end" : "")
                                                << (seenRunning ? ", seen running" : ""));
                TCurveStore s;
                s.allocate();
                if (afterAnEnd) s.statusChanged(false, method, false, 0, band);
                for (int k = 0; k < 5; ++k) s.extend(0.1 * k, 0.01, "V", "uA", 2);  // idle records
                if (seenRunning) {
                    s.statusChanged(true, method, false, 0, band);
                    EXPECT_EQ(s.count(TCurveId::R), 0) << "the records before the test are no curve of their own";
                }
                for (const double u : {100.0, 200.0, 0.2}) s.extend(u, u / 100, "V", "uA", 2);
                s.takeCurvesChanged();
                s.statusChanged(false, method, false, 0, band, true);
                // The idle records lead the curve, as the collected points of every
                // test do; then the test's two points; the switched-off record is gone.
                // A direct test makes no curve (R keeps the program's start curve
                // when no test was seen before).
                if (method < 2 || afterAnEnd || seenRunning) {
                    EXPECT_EQ(s.count(TCurveId::R), method == 0 ? 7 : 0);
                }
                EXPECT_EQ(s.count(TCurveId::D), method == 1 ? 7 : 0);
                const TKWerte c = s.copy(method == 1 ? TCurveId::D : TCurveId::R);
                if (method < 2) {
                    EXPECT_EQ(c.X[size_t(c.Count - 1)], 200);
                    EXPECT_EQ(c.XUnit, "V");
                }
                // The next test starts its curve as before.
                s.statusChanged(true, 0, false, 0, band);
                EXPECT_EQ(s.curveTarget(), kTargetR);
                EXPECT_TRUE(s.newCurvePending());
            }
}

TEST_F(CurveStoreTest, CollectingBetweenTestsThenStartingCurveD)
{
    add(1, 1);  // R gets its first point
    // The device ends its test: collect in the temporary curve.
    auto change = store.statusChanged(false, 0, false, 0);
    EXPECT_TRUE(change.newCurve);
    EXPECT_FALSE(change.droppedLast);
    EXPECT_TRUE(store.newCurvePending());
    EXPECT_EQ(store.curveTarget(), kTargetNone);
    add(5, 5);
    add(5, 5);  // duplicate of the collecting curve
    add(6, 6);
    EXPECT_EQ(store.count(TCurveId::Temp), 2);
    EXPECT_EQ(store.count(TCurveId::R), 1);

    // The device becomes active with method 1: D is the target; the next point
    // joins the collected ones and they become curve D as a whole.
    change = store.statusChanged(true, 1, false, 0);
    EXPECT_FALSE(change.newCurve);
    EXPECT_EQ(store.curveTarget(), kTargetD);
    EXPECT_EQ(add(7, 7), TCurveNote::TempToD);
    const TKWerte d = store.copy(TCurveId::D);
    ASSERT_EQ(d.Count, 3);
    EXPECT_DOUBLE_EQ(d.X[0], 5);
    EXPECT_DOUBLE_EQ(d.X[2], 7);
    EXPECT_EQ(store.count(TCurveId::Temp), 0);
    EXPECT_EQ(store.count(TCurveId::R), 1);

    // A change from one active status to the other does nothing.
    store.statusChanged(true, 0, false, 0);
    EXPECT_EQ(store.curveTarget(), kTargetD);
    add(8, 8);
    EXPECT_EQ(store.count(TCurveId::D), 4);
}

TEST_F(CurveStoreTest, DuplicateOfTheCollectingCurveEndsTheExtension)
{
    store.statusChanged(false, 0, false, 0);
    add(3, 3);
    store.statusChanged(true, 0, false, 0);
    // The same point again: nothing happens, the curve is not started yet.
    EXPECT_EQ(add(3, 3), TCurveNote::None);
    EXPECT_TRUE(store.newCurvePending());
    EXPECT_EQ(add(4, 4), TCurveNote::TempToR);
    EXPECT_EQ(store.count(TCurveId::R), 2);
}

TEST_F(CurveStoreTest, DirectMethodCollectsNoCurve)
{
    store.statusChanged(false, 2, false, 0);
    store.statusChanged(true, 2, false, 0);
    EXPECT_EQ(store.curveTarget(), kTargetNone);
    add(1, 1);
    add(2, 2);
    EXPECT_TRUE(store.newCurvePending());
    EXPECT_EQ(store.count(TCurveId::R), 0);
    EXPECT_EQ(store.count(TCurveId::D), 0);
    EXPECT_EQ(store.count(TCurveId::Temp), 2);
}

TEST_F(CurveStoreTest, LetztesBildLoeschenDropsTheLastPointAfterADcTest)
{
    struct Case {
        bool flag;
        int method;
        int frequenz;
        int rCount;
        int dCount;
        bool dropped;
    };
    const Case cases[] = {
        {true, 0, 5, 2, 3, true},   {true, 1, 5, 3, 2, true},  {true, 0, 0, 3, 3, false},
        {false, 0, 5, 3, 3, false}, {true, 2, 5, 3, 3, false},
    };
    for (const Case &c : cases) {
        TCurveStore s;
        s.allocate();
        for (int target : {kTargetR, kTargetD}) {
            s.setCurveTarget(target);
            s.setNewCurvePending(false);
            for (int k = 0; k < 3; ++k) s.extend(k, k, "V", "uA", 2);
        }
        const auto change = s.statusChanged(false, c.method, c.flag, c.frequenz);
        EXPECT_EQ(change.droppedLast, c.dropped);
        EXPECT_EQ(s.count(TCurveId::R), c.rCount);
        EXPECT_EQ(s.count(TCurveId::D), c.dCount);
    }
    // An empty curve stays empty.
    TCurveStore empty;
    empty.allocate();
    EXPECT_TRUE(empty.statusChanged(false, 0, true, 5).droppedLast);
    EXPECT_EQ(empty.count(TCurveId::R), 0);
}

TEST(DropRestPoints, OnlyTheTrailingRestPointsOfACurveThatLeftRestGo)
{
    struct Case {
        const char *what;
        std::vector<std::pair<double, double>> points;  // (V, uA)
        int kept;
    };
    // Band: 15 V and 1 uA.
    const Case cases[] = {
        {"limit stop", {{0.2, 0.01}, {600, 0.5}, {1353, 100}, {0.46, 0.02}, {0.14, -0.03}}, 3},
        {"rest at the start stays", {{0.1, 0}, {0.3, 0.1}, {700, 1.5}}, 3},
        {"snap-back is measured, not rest", {{1600, 2}, {40, 95000}}, 2},
        {"low voltage, high current (forward curve)", {{0.7, 5000}, {0.2, 0.5}}, 1},
        {"at rest throughout", {{0.1, 0.1}, {0.2, 0.2}}, 2},
        {"empty", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKWerte curve;
        curve.allocate();
        for (const auto &p : c.points) AppendPoint(curve, p.first, p.second);
        EXPECT_EQ(DropRestPoints(curve, 15, 1), int(c.points.size()) - c.kept);
        EXPECT_EQ(curve.Count, c.kept);
    }
}

TEST_F(CurveStoreTest, TheEndedTestsCurveLosesItsRestPointsOnce)
{
    const TRestBand band{15, 1};
    for (const bool dcDrop : {false, true}) {
        SCOPED_TRACE(dcDrop);
        TCurveStore s;
        s.allocate();
        // A D test whose curve stayed at rest throughout keeps it.
        s.statusChanged(true, 1, false, 0, band);
        s.extend(0.1, 0.1, "V", "uA", 2);
        EXPECT_EQ(s.statusChanged(false, 1, false, 0, band, true).restPointsDropped, 0);
        // An R test up to its limit, then two records of the switched-off device.
        s.statusChanged(true, 0, false, 0, band);
        for (const double u : {5.0, 800.0, 1350.0, 0.3, 0.2}) s.extend(u, u > 1 ? u / 20 : 0.01, "V", "uA", 2);
        s.takeCurvesChanged();
        const auto change = s.statusChanged(false, 0, dcDrop, 5, band, true);
        EXPECT_EQ(change.restPointsDropped, 2);
        EXPECT_EQ(change.droppedLast, dcDrop);
        EXPECT_TRUE(s.takeCurvesChanged());
        // The switched-off picture is gone already; the DC setting takes no second point.
        EXPECT_EQ(s.count(TCurveId::R), 3);
        EXPECT_EQ(s.count(TCurveId::D), 1);
        // A further status change without a test takes nothing more.
        EXPECT_EQ(s.statusChanged(false, 0, false, 0, band).restPointsDropped, 0);
        EXPECT_EQ(s.count(TCurveId::R), 3);
    }
}

// Without the device's word a full curve keeps its first points: records of a
// test that may have ended unseen must not push out the start of the test.
TEST_F(CurveStoreTest, WhileTheDeviceIsSilentAFullCurveKeepsItsStart)
{
    store.statusChanged(true, 0, false, 0);
    for (int k = 0; k < kCurvePoints; ++k) add(k, 1);
    store.setKeepRecorded(true);
    add(5000, 2);
    TKWerte r = store.copy(TCurveId::R);
    EXPECT_EQ(r.X[0], 0);
    EXPECT_EQ(r.X[size_t(kCurvePoints - 1)], kCurvePoints - 1);
    store.setKeepRecorded(false);  // it answers again: the newest points as always
    add(5001, 2);
    r = store.copy(TCurveId::R);
    EXPECT_EQ(r.X[0], 1);
    EXPECT_EQ(r.X[size_t(kCurvePoints - 1)], 5001);
}

TEST_F(CurveStoreTest, ResultsAndStatusElevenClearing)
{
    add(1, 1);
    store.storeResult(0, "R gut");
    store.storeResult(1, "D gut");
    store.storeResult(2, "R direkt");
    store.storeResult(3, "D direkt");
    store.storeResult(4, "ignoriert");
    EXPECT_EQ(store.copy(TCurveId::R).Info, "R gut");
    EXPECT_EQ(store.copy(TCurveId::D).Info, "D gut");
    EXPECT_EQ(store.direktRText(), "R direkt");
    EXPECT_EQ(store.direktDText(), "D direkt");
    store.clearAll();
    EXPECT_EQ(store.count(TCurveId::R), 0);
    EXPECT_EQ(store.count(TCurveId::D), 0);
    EXPECT_EQ(store.count(TCurveId::Temp), 0);
    EXPECT_TRUE(store.copy(TCurveId::R).Info.isEmpty());
    EXPECT_TRUE(store.copy(TCurveId::D).Info.isEmpty());
    EXPECT_TRUE(store.direktRText().isEmpty());
    EXPECT_TRUE(store.direktDText().isEmpty());
}

TEST(CoreCurves, DeviceResultsByStatus)
{
    TracerCore core;
    core.allocate();
    core.setPruefmethodeIndex(1);
    for (int status : {4, 7, 10}) {
        EXPECT_FALSE(core.deviceResults(status, QString("Ergebnis %1").arg(status)));
        EXPECT_EQ(core.curve(TCurveId::D).Info, QString("Ergebnis %1").arg(status));
    }
    EXPECT_FALSE(core.deviceResults(3, "nicht"));
    EXPECT_FALSE(core.deviceResults(12, "nicht"));
    EXPECT_EQ(core.curve(TCurveId::D).Info, "Ergebnis 10");
    EXPECT_TRUE(core.deviceResults(11, QString()));
    EXPECT_TRUE(core.curve(TCurveId::D).Info.isEmpty());
}

TEST(CoreCurves, NewCurveNoteAndNoSampleToShowWithoutRecords)
{
    struct Sink : TTracerMessages {
        void showHint(const QString &) override {}
        void showError(const QString &, bool) override {}
        void addInfo(const QString &line) override { lines << line; }
        QStringList lines;
    } sink;
    TracerCore core;
    core.setMessages(&sink);
    core.allocate();
    core.settings().LetztesBildLoeschen = true;
    core.setPruefmethodeIndex(0);
    core.setFrequenzIndex(5);
    const auto action = core.statusChanged(0);
    EXPECT_EQ(sink.lines, QStringList{"Neue Kennlinie"});
    EXPECT_TRUE(action.redrawCurves);
    EXPECT_EQ(action.sampleToShow, -1);
    EXPECT_EQ(core.curveTarget(), kTargetNone);
    core.statusChanged(1);
    EXPECT_EQ(core.curveTarget(), kTargetR);
    EXPECT_EQ(sink.lines.size(), 1);
}

TEST(LimitCurve, RectangleClosedAlongTheVoltageAxis)
{
    TracerCore core;
    core.allocate();
    EXPECT_TRUE(core.limitsChanged());
    core.rebuildLimitCurve(1200, 50);
    EXPECT_FALSE(core.limitsChanged());
    const TLimitdaten &l = core.limitCurve();
    const double xs[] = {0, 1200, 1200, 0, 0};
    const double ys[] = {50, 50, 0, 0, 0};
    ASSERT_EQ(l.X.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_DOUBLE_EQ(l.X[k], xs[k]) << k;
        EXPECT_DOUBLE_EQ(l.Y[k], ys[k]) << k;
    }
}
