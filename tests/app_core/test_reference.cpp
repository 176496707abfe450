// The reference comparison (tables of curves), the reference's band, its CRV
// round trip and the settings of sections "Referenz" and "Anzeige".
#include "reference_store.h"

#include "crv.h"
#include "station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

// A 1200 V diode: leakage, then a knee at `knee` volts.
double Diode(double u, double knee = 1150)
{
    // The leakage is 0.005 uA per volt. Above the knee, 0.9 uA is added per volt. So 10 uA is
    // reached near 1154.7 V for the default knee.
    return 0.005 * u + (u > knee ? 0.9 * (u - knee) : 0.0);
}

struct Points {
    std::vector<double> u, i;
    int n() const { return int(u.size()); }
};

Points Sweep(double from, double to, double step, const std::function<double(double)> &f)
{
    Points p;
    // The 1e-9 slack keeps the end voltage despite the accumulated floating-point error of
    // repeated adding. Sweep(0, 1300, 25) yields 53 points.
    for (double u = from; u <= to + 1e-9; u += step) p.u.push_back(u), p.i.push_back(f(u));
    return p;
}

TReferenceCurve Ref(const Points &p, TCurveId kind = TCurveId::R)
{
    return MakeReference(p.u.data(), p.i.data(), p.n(), kind);
}

// The defaults are a 2 uA absolute and 10 % relative current tolerance, a 10 uA test current for
// the breakdown check, and 30 V along the voltage axis.
TReferenzSettings Tolerance(double absUa = 2, double relPercent = 10, double testUa = 10, double voltsV = 30)
{
    TReferenzSettings t;
    t.ToleranzStrom_uA = absUa;
    t.ToleranzStrom_Prozent = relPercent;
    t.Pruefstrom_uA = testUa;
    t.ToleranzSpannung_V = voltsV;
    return t;
}

// The reference's points shuffled, each voltage twice with currents 1 uA
// either side, so that their mean is the curve again.
Points ShuffledWithDuplicates(const Points &p)
{
    Points out;
    for (int k = 0; k < p.n(); ++k) {
        out.u.push_back(p.u[k]), out.i.push_back(p.i[k] - 1);
        out.u.push_back(p.u[k]), out.i.push_back(p.i[k] + 1);
    }
    std::vector<int> order(out.u.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    // The fixed seed makes the shuffle, and so the test, repeatable.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    Points s;
    for (int k : order) s.u.push_back(out.u[k]), s.i.push_back(out.i[k]);
    return s;
}

}  // namespace

TEST(Reference, ComparisonTable)
{
    // The reference runs from 0 to 1300 V in 25 V steps. Most measured curves run to 1250 V in 10
    // V steps.
    const Points diode = Sweep(0, 1300, 25, [](double u) { return Diode(u); });
    struct Case {
        const char *name;
        Points reference;
        Points measured;
        TReferenzSettings tol;
        TVerdict verdict;
        bool currentFailed, breakdownChecked, breakdownFailed;
    };
    // Each case gives the expected results as well. A 3 uA bump at 500 to 600 V exceeds max(2, 10
    // % of about 2.5). A relative tolerance of 1e6 % lets only the breakdown check fail the knee
    // shifts: 60 V is beyond 30 V, while 20 V is within it. Up to 1100 V the curve stays below 10
    // uA, so the breakdown fails. A test current of 0 turns that check off. The 800 V reference
    // never reaches 10 uA itself, and points above its span are not judged. Reversed index 40 is
    // 850 V, where +5 uA exceeds 2.
    const std::vector<Case> cases = {
        {"same part", diode, Sweep(0, 1250, 10, [](double u) { return Diode(u); }), Tolerance(),
         TVerdict::Pass, false, true, false},
        {"within the band", diode, Sweep(0, 1250, 10, [](double u) { return Diode(u) * 1.05 + 0.5; }),
         Tolerance(), TVerdict::Pass, false, true, false},
        {"more leakage at mid voltage", diode,
         Sweep(0, 1250, 10, [](double u) { return Diode(u) + (u >= 500 && u <= 600 ? 3 : 0); }), Tolerance(),
         TVerdict::Fail, true, true, false},
        {"knee 60 V lower", diode, Sweep(0, 1250, 10, [](double u) { return Diode(u, 1090); }),
         Tolerance(2, 1e6), TVerdict::Fail, false, true, true},
        {"knee 20 V lower, within 30 V", diode, Sweep(0, 1250, 10, [](double u) { return Diode(u, 1130); }),
         Tolerance(2, 1e6), TVerdict::Pass, false, true, false},
        {"test current never reached", diode, Sweep(0, 1100, 10, [](double u) { return Diode(u); }),
         Tolerance(), TVerdict::Fail, false, true, true},
        {"no breakdown check", diode, Sweep(0, 1100, 10, [](double u) { return Diode(u); }),
         Tolerance(2, 10, 0), TVerdict::Pass, false, false, false},
        {"reference shorter than the curve", Sweep(0, 800, 25, [](double u) { return Diode(u); }),
         Sweep(0, 1250, 10, [](double u) { return Diode(u) + (u > 800 ? 100 : 0); }), Tolerance(),
         TVerdict::Pass, false, false, false},
        {"unsorted and duplicate reference voltages", ShuffledWithDuplicates(diode),
         Sweep(0, 1250, 10, [](double u) { return Diode(u); }), Tolerance(), TVerdict::Pass, false, true, false},
        {"unsorted measured curve, one point off", diode,
         [] {
             Points p = Sweep(0, 1250, 10, [](double u) { return Diode(u); });
             std::reverse(p.u.begin(), p.u.end()), std::reverse(p.i.begin(), p.i.end());
             p.i[40] += 5;
             return p;
         }(),
         Tolerance(), TVerdict::Fail, true, true, false},
        {"empty reference", Points{}, Sweep(0, 1250, 10, [](double u) { return Diode(u); }), Tolerance(),
         TVerdict::NoReference, false, false, false},
        {"one-point reference", Points{{500}, {2.5}}, Sweep(0, 1250, 10, [](double u) { return Diode(u); }),
         Tolerance(), TVerdict::NoReference, false, false, false},
        {"two points inside the span", diode, Points{{100, 200, 1400, 1500}, {0.5, 1, 300, 400}}, Tolerance(),
         TVerdict::TooFewPoints, false, false, false},
        {"curve outside the span", diode, Sweep(1400, 1600, 10, [](double u) { return Diode(u); }),
         Tolerance(), TVerdict::TooFewPoints, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TComparison r =
            CompareWithReference(c.measured.u.data(), c.measured.i.data(), c.measured.n(), Ref(c.reference), c.tol);
        EXPECT_EQ(r.Verdict, c.verdict);
        EXPECT_EQ(r.CurrentFailed, c.currentFailed);
        EXPECT_EQ(r.BreakdownChecked, c.breakdownChecked);
        EXPECT_EQ(r.BreakdownFailed, c.breakdownFailed);
        // A pass requires the worst deviation to lie within its allowance, and a current failure
        // requires it to exceed the allowance.
        if (r.Verdict == TVerdict::Pass) {
            EXPECT_LE(std::abs(r.WorstDeviation_uA), r.WorstAllowed_uA);
        }
        if (r.CurrentFailed) {
            EXPECT_GT(std::abs(r.WorstDeviation_uA), r.WorstAllowed_uA);
        }
    }
}

// Judged counts only the measured points whose voltage lies from 100 to 800 V inclusive, here 71
// of 101.
TEST(Reference, OnlyPointsInsideTheReferenceSpanAreJudged)
{
    const Points ref = Sweep(100, 800, 50, [](double u) { return Diode(u); });
    const Points measured = Sweep(0, 1000, 10, [](double u) { return Diode(u); });
    const TComparison r = CompareWithReference(measured.u.data(), measured.i.data(), measured.n(), Ref(ref),
                                               Tolerance());
    EXPECT_EQ(r.Judged, int(std::count_if(measured.u.begin(), measured.u.end(),
                                          [](double u) { return u >= 100 && u <= 800; })));
}

// The reference is interpolated linearly: 150 V lies halfway between 10 and 30 uA, giving 20.
// Voltages outside 0 to 200 V give false. BreakdownVoltage returns the first voltage where the
// reference reaches the current. It returns 0 for 0 uA and NaN when the current is never reached.
TEST(Reference, WorstDeviationIsTheMeasuredMinusTheInterpolatedReference)
{
    const TReferenceCurve ref = Ref(Points{{0, 100, 200}, {0, 10, 30}});
    double i = 0;
    ASSERT_TRUE(InterpolateReference(ref, 150, &i));
    EXPECT_DOUBLE_EQ(i, 20);
    EXPECT_FALSE(InterpolateReference(ref, 200.5, &i));
    EXPECT_FALSE(InterpolateReference(ref, -0.5, &i));
    EXPECT_DOUBLE_EQ(BreakdownVoltage(ref.U, ref.I, 20), 150);
    EXPECT_DOUBLE_EQ(BreakdownVoltage(ref.U, ref.I, 0), 0);
    EXPECT_TRUE(std::isnan(BreakdownVoltage(ref.U, ref.I, 31)));

    const Points measured{{50, 150, 190}, {5, 24, 28}};
    // The allowance is 1 uA with 0 % relative tolerance. The deviations are 5 - 5 = 0 at 50 V, 24
    // - 20 = 4 at 150 V and 28 - 28 = 0 at 190 V. So the worst is +4 at 150 V.
    const TComparison r =
        CompareWithReference(measured.u.data(), measured.i.data(), 3, ref, Tolerance(1, 0, 0, 0));
    EXPECT_EQ(r.Verdict, TVerdict::Fail);
    EXPECT_DOUBLE_EQ(r.WorstDeviation_uA, 4);
    EXPECT_DOUBLE_EQ(r.WorstAt_V, 150);
    EXPECT_DOUBLE_EQ(r.WorstAllowed_uA, 1);
}

TEST(Reference, BandIsTheLargerOfAbsoluteAndRelativeTolerance)
{
    const TReferenceCurve ref = Ref(Points{{0, 100, 200}, {0, 10, 100}});
    QVector<double> u, lower, upper;
    // At each reference point the half-width is max(2 uA, 10 % of I). At 10 uA that is 2, giving 8
    // to 12. At 100 uA it is 10, giving 90 to 110.
    ReferenceBand(ref, Tolerance(2, 10, 10, 0), u, lower, upper);
    EXPECT_EQ(u, (QVector<double>{0, 100, 200}));
    EXPECT_EQ(lower, (QVector<double>{-2, 8, 90}));
    EXPECT_EQ(upper, (QVector<double>{2, 12, 110}));
}

// With a voltage tolerance the band reaches along U: its edges at u are those
// of the lowest and highest reference current within u -/+ dU, and it bends
// at the reference's points shifted by dU.
TEST(Reference, TheBandReachesAlongTheVoltageToo)
{
    const TReferenceCurve ref = Ref(Points{{0, 100, 200}, {0, 10, 100}});
    QVector<double> u, lower, upper;
    // Shifting the points 0, 100 and 200 V by 50 V adds 50 and 150 V. Shifts outside the 0 to 200
    // V span are dropped, leaving five voltages.
    ReferenceBand(ref, Tolerance(2, 10, 10, 50), u, lower, upper);
    EXPECT_EQ(u, (QVector<double>{0, 50, 100, 150, 200}));
    // At 100 V: the reference spans 5..55 uA over 50..150 V.
    EXPECT_DOUBLE_EQ(lower[2], 5 - 2);
    // The lower edge is 5 - max(2, 0.5) = 3, and the upper edge is 55 + max(2, 5.5) = 60.5.
    EXPECT_DOUBLE_EQ(upper[2], 55 + 5.5);
    // At 0 V only 0..50 V counts (the span's edge).
    EXPECT_DOUBLE_EQ(lower[0], -2);
    EXPECT_DOUBLE_EQ(upper[0], 5 + 2);
}

// A part of the same type whose knee lies a little higher or lower passes; the
// current band alone (no voltage tolerance) would fail it near the steep knee.
TEST(Reference, TwoAxisBandTable)
{
    // A 5 V reference step follows the steep knee closely.
    const Points diode = Sweep(0, 1300, 5, [](double u) { return Diode(u); });
    struct Case {
        const char *name;
        double kneeShift, leakage, voltsV;
        bool fails;
    };
    const Case cases[] = {
        {"same part", 0, 0, 30, false},
        {"knee 13 V higher, inside 30 V", 13, 0, 30, false},
        {"knee 13 V lower, inside 30 V", -13, 0, 30, false},
        {"knee 13 V higher, current band only", 13, 0, 0, true},
        {"knee 45 V higher, outside 30 V", 45, 0, 30, true},
        {"knee 45 V lower, outside 30 V", -45, 0, 30, true},
        {"leakage 1.5 uA higher, inside 2 uA", 0, 1.5, 30, false},
        {"leakage 3 uA higher, outside 2 uA", 0, 3, 30, true},
        {"both inside", 13, 1.5, 30, false},
        {"knee inside, leakage outside", 13, 3, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Points measured =
            Sweep(0, 1250, 10, [&](double u) { return Diode(u, 1150 + c.kneeShift) + c.leakage; });
        // The breakdown check off: the band alone decides.
        const TComparison r = CompareWithReference(measured.u.data(), measured.i.data(), measured.n(), Ref(diode),
                                                   Tolerance(2, 10, 0, c.voltsV));
        EXPECT_EQ(r.CurrentFailed, c.fails) << r.WorstDeviation_uA << " at " << r.WorstAt_V << " allowed "
                                            << r.WorstAllowed_uA;
        EXPECT_EQ(r.Verdict, c.fails ? TVerdict::Fail : TVerdict::Pass);
    }
}

TEST(Reference, CountsAndYieldOfTheVerdicts)
{
    TVerdictCounts counts;
    EXPECT_EQ(CountsText(counts), "i.O. 0   n.i.O. 0");
    for (TVerdict v : {TVerdict::Pass, TVerdict::Fail, TVerdict::TooFewPoints, TVerdict::Pass, TVerdict::NoReference})
        counts.add(v);
    // Only Pass and Fail count: 2 + 1 = 3 judged. The yield is 2 / 3, printed as 66,7 % with the
    // default decimal comma.
    EXPECT_EQ(counts.judged(), 3);  // no verdict counts neither way
    EXPECT_EQ(CountsText(counts), "i.O. 2   n.i.O. 1\nAusbeute 66,7 %");
}

TEST(Reference, TextsSayWhyThereIsNoVerdict)
{
    // The texts are expected to say why there is no verdict, or that the test current was not
    // reached at the reference's breakdown voltage.
    TComparison c;
    c.Verdict = TVerdict::TooFewPoints;
    c.Judged = 2;
    EXPECT_EQ(VerdictText(c), "zu wenige Punkte");
    EXPECT_NE(ComparisonLine(c).indexOf("zu wenige Punkte"), -1);
    c.Verdict = TVerdict::Fail;
    c.BreakdownChecked = true;
    c.BreakdownReference_V = 1155;
    EXPECT_NE(ComparisonLine(c).indexOf("nicht erreicht"), -1) << ComparisonLine(c).toStdString();
    EXPECT_NE(ComparisonLine(c).indexOf("1155 V"), -1);
}

// ---------------------------------------------------------------- store, files, settings

using ReferenceStore = StationTest;

TEST_F(ReferenceStore, NothingSetMeansNoReferenceAndNoPersistence)
{
    TReferenceStore store;
    QString error;
    // When nothing is stored, restore still succeeds without an error but holds no reference.
    // judge then returns no result, and every setting keeps its default.
    EXPECT_TRUE(store.restore(&error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(store.hasReference());
    TKWerte curve;
    curve.allocate();
    curve.Count = 10;
    EXPECT_FALSE(store.judge(curve, TCurveId::R).has_value());
    EXPECT_EQ(ReadAnzeigeSettings().Nachleuchten_ms, 0);
    const TReferenzSettings defaults;
    EXPECT_EQ(store.settings().Datei, "");
    EXPECT_EQ(store.settings().ToleranzStrom_uA, defaults.ToleranzStrom_uA);
    EXPECT_EQ(store.settings().ToleranzStrom_Prozent, defaults.ToleranzStrom_Prozent);
    EXPECT_EQ(store.settings().Pruefstrom_uA, defaults.Pruefstrom_uA);
    EXPECT_EQ(store.settings().ToleranzSpannung_V, defaults.ToleranzSpannung_V);
}

// With a reference folder the reference follows the product type: its file
// where there is one, none (and why) where not; F8 stores under the type's name.
TEST_F(ReferenceStore, AFolderGivesEachProductItsReference)
{
    const QString folder = Datapath + "/Referenzen";
    // Setting a folder makes the reference depend on the product type. The file is named after the
    // type plus _Ur.crv for curve R or _Ud.crv for curve D.
    writeIni("[Referenz]\r\nOrdner=" + folder.toUtf8() + "\r\n");
    TKWerte curve;
    curve.allocate();
    for (int k = 0; k < 5; ++k) curve.X[k] = 300.0 * k, curve.Y[k] = 0.5 * k;
    curve.Count = 5;
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    TReferenceStore store;
    ASSERT_TRUE(store.restore());
    QString error;
    // A type without a file fails and names the type in the error. takeForType then writes that
    // type's file.
    EXPECT_FALSE(store.selectType("BY1200-HV", &error));
    EXPECT_FALSE(store.hasReference());
    EXPECT_TRUE(error.contains("BY1200-HV")) << error.toStdString();
    ASSERT_TRUE(store.takeForType(curve, TCurveId::R, Datapath, now, &error)) << error.toStdString();
    EXPECT_EQ(store.reference().Path, folder + "/BY1200-HV_Ur.crv");

    EXPECT_FALSE(store.selectType("ZX 9"));
    EXPECT_FALSE(store.hasReference());
    ASSERT_TRUE(store.takeForType(curve, TCurveId::D, Datapath, now, &error)) << error.toStdString();
    EXPECT_EQ(store.reference().Path, folder + "/ZX 9_Ud.crv");
    EXPECT_EQ(store.reference().Kind, TCurveId::D);

    // The type name is trimmed before its file is looked up, so the padded name finds the file
    // written above.
    EXPECT_TRUE(store.selectType(" BY1200-HV "));
    EXPECT_EQ(store.reference().Path, folder + "/BY1200-HV_Ur.crv");
    // A type name never leaves the folder.
    EXPECT_FALSE(store.selectType("../BY1200-HV"));
    EXPECT_TRUE(store.typeFile("../x", TCurveId::R).startsWith(folder + "/"));

    // Without a folder one reference stands for everything, as before.
    writeIni("[Referenz]\r\n");
    // Clearing the loaded settings makes the next store read the settings file anew.
    SetSettingsLoaded(false);
    SettingsDocument().clear();
    TReferenceStore single;
    ASSERT_TRUE(single.restore());
    ASSERT_TRUE(single.take(curve, TCurveId::R, Datapath, now, &error));
    EXPECT_TRUE(single.selectType("ZX 9"));
    EXPECT_TRUE(single.hasReference());
}

TEST_F(ReferenceStore, StoredSettingsAreRead)
{
    // The ini values use a decimal comma, and 0,5 and 12,5 are read as 0.5 and 12.5.
    writeIni("[Referenz]\r\nToleranzStrom_uA=0,5\r\nToleranzStrom_Prozent=3\r\nPruefstrom_uA=20\r\n"
             "ToleranzSpannung_V=12,5\r\n[Anzeige]\r\nNachleuchten_ms=400\r\n");
    const TReferenzSettings s = ReadReferenzSettings();
    EXPECT_EQ(s.ToleranzStrom_uA, 0.5);
    EXPECT_EQ(s.ToleranzStrom_Prozent, 3);
    EXPECT_EQ(s.Pruefstrom_uA, 20);
    EXPECT_EQ(s.ToleranzSpannung_V, 12.5);
    EXPECT_EQ(ReadAnzeigeSettings().Nachleuchten_ms, 400);
}

TEST_F(ReferenceStore, TakenCurveMakesTheRoundTripThroughItsCrvFileAndARestart)
{
    for (const TCurveId kind : {TCurveId::R, TCurveId::D}) {
        SCOPED_TRACE(int(kind));
        TKWerte curve;
        curve.allocate();
        // The voltages are unsorted. The reference read back is compared with MakeReference of the
        // same arrays, within a relative 1e-6.
        const double u[] = {0, 300, 150, 1500, 1210.5};
        const double i[] = {0, 1.5, 0.75, 12.5, 6.125};
        for (int k = 0; k < 5; ++k) curve.X[k] = u[k], curve.Y[k] = i[k];
        curve.Count = 5;
        curve.XUnit = "V";
        curve.YUnit = "uA";
        TReferenceStore store;
        ASSERT_TRUE(store.restore());
        QString error;
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        ASSERT_TRUE(store.take(curve, kind, Datapath + "/Referenzen", now, &error)) << error.toStdString();
        // Without a type, the file name holds the taking time as yyyyMMdd_HHmmss, followed by the
        // curve kind's suffix.
        const QString expectedFile = Datapath + "/Referenzen/Referenz_20260304_050607" +
                                     (kind == TCurveId::R ? "_Ur.crv" : "_Ud.crv");
        EXPECT_EQ(store.reference().Path, expectedFile);
        EXPECT_TRUE(QFileInfo::exists(expectedFile));
        const TReferenceCurve expected = MakeReference(u, i, 5, kind);

        // A restart: the settings file names the reference, which is read again.
        SetSettingsLoaded(false);
        SettingsDocument().clear();
        TReferenceStore again;
        ASSERT_TRUE(again.restore(&error)) << error.toStdString();
        ASSERT_TRUE(again.hasReference());
        EXPECT_EQ(again.reference().Kind, kind);
        ASSERT_EQ(again.reference().count(), expected.count());
        for (int k = 0; k < expected.count(); ++k) {
            EXPECT_NEAR(again.reference().U[k], expected.U[k], std::abs(expected.U[k]) * 1e-6);
            EXPECT_NEAR(again.reference().I[k], expected.I[k], std::abs(expected.I[k]) * 1e-6);
        }
        // Judged only against a curve of its own kind.
        EXPECT_TRUE(again.judge(curve, kind).has_value());
        // A reference judges only curves of its own kind. The other kind gets no result.
        EXPECT_FALSE(again.judge(curve, kind == TCurveId::R ? TCurveId::D : TCurveId::R).has_value());
        EXPECT_EQ(again.judge(curve, kind)->Verdict, TVerdict::Pass);
    }
}

TEST_F(ReferenceStore, ADamagedFileLeavesThePreviousReference)
{
    TReferenceStore store;
    ASSERT_TRUE(store.restore());
    TKWerte curve;
    curve.allocate();
    for (int k = 0; k < 20; ++k) curve.X[k] = k * 50, curve.Y[k] = k * 0.5;
    curve.Count = 20;
    ASSERT_TRUE(store.take(curve, TCurveId::R, Datapath, QDateTime::currentDateTime()));
    const QString kept = store.reference().Path;

    struct Case {
        const char *name;
        QByteArray bytes;  // empty name of content: the file does not exist
    };
    const TReferenceCurve before = store.reference();
    // Each failed load must name the file in its error and leave the reference, its path and the
    // remembered file setting as they were.
    for (const Case &c : {Case{"garbage", "not a curve file\r\n"}, Case{"missing", QByteArray()},
                          Case{"no points", BuildCrvFile(TKennlinienDaten(), "x", true, QDate(2026, 1, 1))}}) {
        SCOPED_TRACE(c.name);
        const QString name = Datapath + "/" + c.name + "_Ur.crv";
        if (!c.bytes.isEmpty()) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        QString error;
        EXPECT_FALSE(store.load(name, &error));
        EXPECT_NE(error.indexOf(name), -1) << error.toStdString();
        EXPECT_EQ(store.reference().Path, kept);
        EXPECT_EQ(store.reference().U, before.U);
        EXPECT_EQ(store.settings().Datei, kept);
    }
    // The remembered file stays the one in force.
    SetSettingsLoaded(false);
    SettingsDocument().clear();
    EXPECT_EQ(ReadReferenzSettings().Datei, kept);

    // remove clears the reference and the remembered file, so a fresh read of the settings finds
    // none.
    store.remove();
    EXPECT_FALSE(store.hasReference());
    SetSettingsLoaded(false);
    SettingsDocument().clear();
    EXPECT_EQ(ReadReferenzSettings().Datei, "");
}

TEST_F(ReferenceStore, TakingAnEmptyCurveIsRefused)
{
    TReferenceStore store;
    ASSERT_TRUE(store.restore());
    TKWerte curve;
    curve.allocate();
    curve.X[0] = 100, curve.Y[0] = 1, curve.Count = 1;
    QString error;
    // A single point is too little for a reference. The take fails with an error, and no file is
    // written to the folder.
    EXPECT_FALSE(store.take(curve, TCurveId::R, Datapath, QDateTime::currentDateTime(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(Datapath).entryList(QDir::Files).isEmpty());
}
