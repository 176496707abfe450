// One F3 of a 1000-point R and D series with every writer on: the save flow
// with the value table (the export window's write; its 2 s timer is not
// counted), both CRV files, the curve picture and the screen picture. Each
// writer also on its own, for its share of the total.
#include "crv.h"
#include "livetrace.h"
#include "orvlib_ini.h"
#include "pictures.h"
#include "save_flow.h"
#include "ufoexcelexport.h"
#include "value_table.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Builds one 1000-point curve. X runs from 0 to 1598.4 in steps of 1.6, and Y grows as scale *
// 0.01 * e^(k/150), so with scale 1 the last point is about 0.01 * e^6.66 ≈ 7.8. Count is set to
// the 1000 points appended.
TKennlinienDaten Curve(double scale)
{
    TKennlinienDaten c;
    for (int k = 0; k < 1000; ++k) {
        c.X << 1.6 * k;
        c.Y << scale * std::exp(k / 150.0) * 0.01;
    }
    c.Count = 1000;
    c.Decimals = 2;
    c.Info = QStringLiteral("Sperrtest i.O.");
    return c;
}

// The main chart with both curves and a 10 000-point live record.
struct TBench {
    TBench()
    {
        // Datapath is assigned here rather than as a member, so every writer's files go to the
        // temporary directory and are removed with it.
        Datapath = dir.path();
        input.CurveR = Curve(1);
        // The D curve is the R curve at half height.
        input.CurveD = Curve(0.5);
        input.Testtitel = QStringLiteral("Serie");
        input.ParamText = QStringLiteral("manuell");
        plot.resize(1100, 800);
        auto *grid = new QwtPlotGrid;
        grid->attach(&plot);
        // curves[0] is R and curves[1] is D; picture() relies on this order when it swaps their
        // colours.
        for (const TKennlinienDaten *c : {&input.CurveR, &input.CurveD}) {
            auto *curve = new QwtPlotCurve;
            curve->setSamples(c->X, c->Y);
            curve->attach(&plot);
            curves.push_back(curve);
        }
        for (int k = 0; k < 10000; ++k) {
            const double p = M_PI * k / 10000;
            u.push_back(1600 * std::sin(p));
            i.push_back(60 * std::cos(p) + 20);
            step.push_back(1);
        }
        // Passes 1 as the largest step and 5000 as the index of the midpoint, where the sine peaks
        // at U = 1600.
        live->setRawSamples(u.data(), i.data(), step.data(), 10000, 1, 5000);
        live->attach(&plot);
        plot.setAxisScale(QwtPlot::xBottom, 0, 1650);
        plot.setAxisScale(QwtPlot::yLeft, 0, 100);
        // Replotted once here so the picture writers render a chart that is already laid out at
        // 1100 x 800.
        plot.replot();
    }

    // Fills the export window with the value table, sets its folder and file stem, then calls
    // accept() straight after open(), so the 2 s delay is not part of the measurement.
    void xls()
    {
        excel.Fill(BuildValueTable(input), ValueTableRowCount(input), kValueTableColumns);
        excel.Zielpfad = Datapath;
        excel.Dateiname = stem;
        excel.open();
        excel.accept();  // what the timer does after its 2 s
    }
    void crv()
    {
        WriteCrvFiles(input.CurveR, input.CurveD, input.Testtitel, Datapath, stem, QDate::currentDate());
    }
    // With curvesOnly the live trace is hidden and the colours are set with D first and R second.
    // The suffix keeps the two pictures apart: Probe_0001 with ".jpg" or with "xy.jpg".
    void picture(const char *suffix, bool curvesOnly)
    {
        live->setVisible(!curvesOnly);
        TPrintLook look(&plot, {QStringLiteral("Test : ") + stem}, false);
        if (curvesOnly) look.setCurveColours(curves[1], curves[0]);
        WriteJpeg(RenderChart(&plot), SeriesFileName(Datapath, stem, QLatin1String(suffix)), nullptr);
    }

    QTemporaryDir dir;
    QString stem = QStringLiteral("Probe_0001");
    TValueTableInput input;
    QwtPlot plot;
    std::vector<QwtPlotCurve *> curves;
    TLiveTraceItem *live = new TLiveTraceItem;
    std::vector<double> u, i, step;
    TFoExcelExport excel;
};

// Answers every prompt with yes and ignores errors and hints, so RunSave runs without input. Each
// writer maps to one TBench method; MesResult does nothing and still reports success.
class TBenchHost : public TSaveHost {
public:
    explicit TBenchHost(TBench &b) : m_b(b) {}
    bool InputText(const QString &, QString &) override { return true; }
    bool AskYesNo(const QString &) override { return true; }
    void ReportError(const QString &) override {}
    void ReportHint(const QString &) override {}
    void ShowState(const TSaveState &) override {}
    bool RunWriter(TSaveWriter writer, const TSaveState &, QString *) override
    {
        switch (writer) {
            case TSaveWriter::Xls: m_b.xls(); break;
            case TSaveWriter::Crv: m_b.crv(); break;
            case TSaveWriter::CurveJpg: m_b.picture(".jpg", true); break;
            case TSaveWriter::PictureJpg: m_b.picture("xy.jpg", false); break;
            case TSaveWriter::MesResult: break;
        }
        return true;
    }

private:
    TBench &m_b;
};

// Each iteration starts from a fresh TSaveState with the same header and path. Because the stem is
// fixed, every save rewrites the same files.
void BM_SaveSeries(benchmark::State &state)
{
    TBench b;
    TBenchHost host(b);
    TSaveSettings settings;
    settings.Titeleingeben = false;
    settings.DateiAutomatik = false;
    settings.Speichern_XYT = false;  // the X-Y-T window is closed
    for (auto _ : state) {
        TSaveState s;
        s.Testheader = QStringLiteral("Probe");
        s.DataPath = Datapath;
        RunSave(host, s, settings);
    }
}
BENCHMARK(BM_SaveSeries)->Unit(benchmark::kMillisecond);

void BM_Writer(benchmark::State &state)
{
    TBench b;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: b.xls(); break;
            case 1: b.crv(); break;
            case 2: b.picture(".jpg", true); break;
            default: b.picture("xy.jpg", false); break;
        }
    }
    // Indexed by range(0), which DenseRange(0, 3) keeps within the four names.
    const char *names[] = {"xls", "crv", "curve_jpg", "xy_jpg"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Writer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, so widgets and the plot render without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
