// Throughput of the storage formats at the sizes a save produces: curves of
// 1000 points, a result document with 999 value lines, a value table of 1008 rows.
#include "crv.h"
#include "mes_workflow.h"
#include "uxml.h"
#include "xlsworkbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A 1000-point curve with X in steps of 6 and Y rising linearly from 0.01 to 369.64.
TKennlinienDaten Curve()
{
    TKennlinienDaten c;
    for (int i = 0; i < 1000; ++i) {
        c.X.append(i * 6.0);
        c.Y.append(i * 0.37 + 0.01);
    }
    c.Count = 1000;
    return c;
}

TXMLAuftrag Order(int duts)
{
    TXMLAuftrag o;
    o.ProductNo = "P-100";
    o.LotNo = "L7";
    // The DUT list is emplaced before the loop, so even an order with no DUTs has an empty list.
    o.DUTs.emplace();
    for (int k = 0; k < duts; ++k) {
        TDut d;
        d.DMX = QString("A%1").arg(k);
        TMeasurementresult r;
        // Each DUT gets one result with four details, VR, IR, VD and ID, each holding one
        // condition and upper limit 2000.
        for (const char *source : {"VR", "IR", "VD", "ID"}) {
            TMeasurementdetail detail;
            detail.Parameter = source;
            detail.Source = source;
            detail.RangeMode = 3;
            detail.UpperLimit = 2000;
            detail.Conditions = std::vector<TCondition>{{"Freqeuncy", 50, 50, "Hz", 0}};
            r.MeasurementDetails.push_back(detail);
        }
        d.MeasurementResults.push_back(r);
        o.DUTs->push_back(d);
    }
    return o;
}

void BM_CrvFile(benchmark::State &state)
{
    const TKennlinienDaten c = Curve();
    // The fixed date keeps every iteration's output identical.
    for (auto _ : state) benchmark::DoNotOptimize(BuildCrvFile(c, "Serie", true, QDate(2024, 5, 17)));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CrvFile);

void BM_MesResultDocument(benchmark::State &state)
{
    TXMLAuftrag o = Order(1);
    TXMLMessung m;
    // Applies an empty measurement with the same curve as both R and D to DUT "A0". Only the
    // document build is timed.
    o.ApplyMeasurement("A0", m, Curve(), Curve());
    for (auto _ : state) benchmark::DoNotOptimize(o.BuildDocument("A0"));
}
BENCHMARK(BM_MesResultDocument);

void BM_MesReadOrder(benchmark::State &state)
{
    TXMLAuftrag o = Order(int(state.range(0)));
    // Builds the whole order with an empty DUT name, then parses it on each iteration. Bytes
    // processed is that document's size per pass.
    const QByteArray doc = o.BuildDocument(QString());
    for (auto _ : state) {
        TXMLAuftrag read;
        benchmark::DoNotOptimize(read.ParseOrder(doc));
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}
BENCHMARK(BM_MesReadOrder)->Arg(10)->Arg(500);

// The save's MES step: the measurement into an order of N DUTs and its three
// documents (archive, result, working copy) written to disk.
void BM_MesSaveStep(benchmark::State &state)
{
    QTemporaryDir dir;
    TMesWorkflow flow;
    // Sets the export, import and local file paths. The order of N DUTs is saved to the local file
    // and linked once, before timing starts.
    flow.Files = {dir.path() + "/XMLExport.xml", dir.path() + "/XMLImport", dir.path() + "/Auftrag.xml"};
    Order(int(state.range(0))).SaveOrder(QString(), flow.Files.LocalFilename);
    flow.Link();
    TXMLMessung m;
    m.DUT = "A0";
    m.TimeStamp = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59));
    const TKennlinienDaten c = Curve();
    for (auto _ : state)
        benchmark::DoNotOptimize(flow.WriteMesResult("L7", m, c, c, dir.path(), DefaultSourceSymbols()));
}
BENCHMARK(BM_MesSaveStep)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

// F6 with a hand-over file of N DUTs: read, checked, copied, deleted.
void BM_MesTakeOver(benchmark::State &state)
{
    QTemporaryDir dir;
    TMesWorkflow flow;
    flow.Files = {dir.path() + "/XMLExport.xml", dir.path() + "/XMLImport", dir.path() + "/Auftrag.xml"};
    const QByteArray doc = Order(int(state.range(0))).BuildDocument(QString());
    for (auto _ : state) {
        // Link() consumes the hand-over file, so it is rewritten before every pass with timing
        // paused.
        state.PauseTiming();
        QFile f(flow.Files.ExportFilename);
        f.open(QIODevice::WriteOnly);
        f.write(doc);
        f.close();
        state.ResumeTiming();
        benchmark::DoNotOptimize(flow.Link());
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}
BENCHMARK(BM_MesTakeOver)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_XlsTable(benchmark::State &state)
{
    TWorkbookTable t;
    // 1008 rows by 9 columns: even columns hold text "r,c" and odd columns numbers, giving 5 text
    // and 4 number cells per row.
    for (int r = 0; r < 1008; ++r)
        for (int c = 0; c < 9; ++c) {
            if (c % 2)
                t.setNumber(r, c, r * 0.5 + c);
            else
                t.setText(r, c, QString("%1,%2").arg(r).arg(c));
        }
    for (auto _ : state) benchmark::DoNotOptimize(BuildXlsWorkbook(t));
}
BENCHMARK(BM_XlsTable);

}  // namespace

BENCHMARK_MAIN();
