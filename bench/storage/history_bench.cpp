// The series history on the station's SQLite file: recording one saved series
// of 1000 R and 1000 D points (goal: under 5 ms), and the browser's filtered
// query over 100 000 recorded series (goal: under 100 ms).
#include "series_history.h"
#include "series_history_db.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

namespace {

// Builds a repeatable series for index k. Series are 5 minutes apart from 2024-01-01 08:00, so 100
// 000 of them span about 347 days. Stems and indices repeat every 10 000, test names every 50,
// lots every 200 and DUTs every 1000. Each k divisible by 5 gets n.i.O., the rest i.O.
TSeriesRecord Series(int k)
{
    TSeriesRecord s;
    s.Time = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(qint64(k) * 300);
    s.FileStem = QStringLiteral("Probe_%1").arg(k % 10000, 4, 10, QLatin1Char('0'));
    s.TestName = QStringLiteral("Typ%1").arg(k % 50);
    s.Index = k % 10000;
    s.Method = k % 3;
    // Nine parameter texts, from "0 V" to "800 V".
    for (int p = 0; p < 9; ++p) s.ParameterTexts << QStringLiteral("%1 V").arg(p * 100);
    s.LotNo = QStringLiteral("LOT%1").arg(k % 200);
    s.DUT = QStringLiteral("D%1").arg(k % 1000);
    s.Verdict = k % 5 ? QStringLiteral("i.O.") : QStringLiteral("n.i.O.");
    return s;
}

// Appends n points to each curve: R has non-positive U and I, and D non-negative ones.
void AddCurves(TSeriesRecord &s, int n)
{
    for (int p = 0; p < n; ++p) {
        s.R.U << -p * 1.2;
        s.R.I << -p * 0.01;
        s.D.U << p * 0.001;
        s.D.I << p * 0.5;
    }
}

// The worker's part of a Record: one transaction of the series and both curves.
void BM_RecordSeries1000(benchmark::State &state)
{
    QTemporaryDir dir;
    QString error;
    QSqlDatabase db = OpenLocalHistory(dir.filePath(QStringLiteral("h.sqlite")), false, &error);
    // On failure the open error text becomes the skip message.
    if (!db.isOpen()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    TSeriesRecord s = Series(1);
    AddCurves(s, 1000);
    for (auto _ : state) {
        // The same record is inserted again on every iteration. A failed insert marks the run as
        // errored, but the loop goes on.
        if (!InsertSeries(db, THistoryDriver::Sqlite, s, QStringLiteral("B"), QString(), 0, nullptr, nullptr, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    CloseHistory(db);
}
BENCHMARK(BM_RecordSeries1000)->Unit(benchmark::kMillisecond);

// Record() as the save calls it, and Flush() waiting for the worker's commit.
void BM_RecordAndFlush1000(benchmark::State &state)
{
    QTemporaryDir dir;
    TDatenbankSettings settings;
    settings.Datei = dir.filePath(QStringLiteral("h.sqlite"));
    TSeriesHistory history(settings);
    TSeriesRecord s = Series(1);
    AddCurves(s, 1000);
    for (auto _ : state) {
        // Each iteration times the hand-over and the wait for the commit together, so the goal
        // covers both.
        history.Record(s);
        history.Flush();
    }
}
BENCHMARK(BM_RecordAndFlush1000)->Unit(benchmark::kMillisecond);

// 100 000 series (10-point curves) written once, in one transaction.
const QString &BigDatabase()
{
    // Static, so the database is built once per process and shared by all three query arguments.
    // The early return skips rebuilding.
    static QTemporaryDir dir;
    static QString file;
    if (!file.isEmpty()) return file;
    file = dir.filePath(QStringLiteral("big.sqlite"));
    QString error;
    QSqlDatabase db = OpenLocalHistory(file, false, &error);
    // One explicit transaction wraps the 100 000 series rows and the 200 000 curve rows.
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO series (saved_at, file_stem, test_name, test_name_fold, test_index, method,"
                             " lot_no, lot_no_fold, dut, dut_fold, verdict, points_r, points_d)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 10, 10)"));
    QSqlQuery c(db);
    c.prepare(QStringLiteral("INSERT INTO curves (series_id, curve, n, u, i) VALUES (?, ?, 10, ?, ?)"));
    // One fixed 80-byte blob is used for u and i of every curve.
    const QByteArray blob(80, '\0');
    for (int k = 0; k < 100000; ++k) {
        const TSeriesRecord s = Series(k);
        // Values are bound in the order of the column list above, and the _fold columns get
        // case-folded copies of test name, lot and DUT.
        for (const QVariant &v : QVariantList{s.Time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), s.FileStem,
                                              s.TestName, s.TestName.toCaseFolded(), s.Index, s.Method, s.LotNo,
                                              s.LotNo.toCaseFolded(), s.DUT, s.DUT.toCaseFolded(), s.Verdict})
            q.addBindValue(v);
        q.exec();
        // Ties both curve rows of this series to the row id just inserted.
        const qint64 id = q.lastInsertId().toLongLong();
        for (const char *curve : {"R", "D"}) {
            c.addBindValue(id);
            c.addBindValue(QString::fromLatin1(curve));
            c.addBindValue(blob);
            c.addBindValue(blob);
            c.exec();
        }
    }
    QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    CloseHistory(db);
    return file;
}

void BM_Query100k(benchmark::State &state)
{
    TDatenbankSettings settings;
    settings.Datei = BigDatabase();
    TSeriesHistory history(settings);
    THistoryFilter f;
    switch (state.range(0)) {
    case 0:  // the newest 1000, no filter
        break;
    case 1:  // a month, a test name part, a method
        // March 2024 starts about 17 184 series after the first and covers about 8 928 series.
        f.From = QDate(2024, 3, 1);
        f.To = QDate(2024, 3, 31);
        f.TestName = QStringLiteral("typ1");
        f.Method = 1;
        break;
    case 2:  // a lot and its failures over the whole year, sorted by DUT
        f.LotNo = QStringLiteral("lot17");
        f.Verdict = QStringLiteral("n.i.O.");
        f.Sort = THistorySort::DUT;
        break;
    }
    size_t rows = 0;
    // Only the last query's row count is kept and reported, so each argument shows how many rows
    // it returns.
    for (auto _ : state) rows = size_t(history.Query(f).size());
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Query100k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
