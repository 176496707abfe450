// The series history's station database: created on first use, migrated,
// refusing files that are not its own without touching them, one transaction
// per series, a killed station, the browser's filters and the CSV export.
#include "orvlib_str.h"
#include "series_history.h"
#include "series_history_db.h"
#include "series_history_testing.h"
#include "small_disk.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

namespace {

// Hashes the whole file with SHA-256, or returns an empty array when the file cannot be opened.
// The tests compare the hash taken before and after the history has run, to show that a refused
// file was left byte for byte.
QByteArray FileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Collects the error texts the history reports (on its worker thread).
struct Errors {
    // Guards texts, because the handler appends from the history's worker thread while the test
    // thread reads through get().
    std::mutex lock;
    QStringList texts;
    void attach(TSeriesHistory &h)
    {
        // The handler captures this, so each report lands in this object's list.
        h.SetErrorHandler([this](const QString &text) {
            std::lock_guard<std::mutex> guard(lock);
            texts << text;
        });
    }
    // Returns a copy taken under the lock, so the caller's list does not change while the worker
    // reports more.
    QStringList get()
    {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }
};

// Each test gets a fresh temporary directory. file() points into a Data subfolder that does not
// exist yet, so the history has to create it. Tests that build a file by hand create the folder
// first.
class HistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("Data/tk419_series.sqlite")); }
    TDatenbankSettings settings() const
    {
        TDatenbankSettings s;
        s.Datei = file();
        s.Station = QStringLiteral("TK1");
        return s;
    }
};

TEST_F(HistoryTest, CreatedOnFirstUseInWalModeAtTheKnownSchema)
{
    // The precondition for "first use": no database file exists yet.
    ASSERT_FALSE(QFile::exists(file()));
    TSeriesHistory history(settings());
    history.Record(MakeTestSeries(1, 50));
    // Flush returns once the worker has handled what was recorded, so the file can be inspected
    // right after.
    history.Flush();
    EXPECT_TRUE(history.Status().LocalOk) << history.Status().LocalError.toStdString();
    TTestDb db(file());
    EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    EXPECT_EQ(db.scalar("SELECT MAX(version) FROM schema_version").toInt(), KnownHistorySchemaVersion());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM series").toInt(), 1);
    // MakeTestSeries gives each series two curves, so one series means two curve rows.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM curves").toInt(), 2);
    // Only checks that an origin value was written and is not empty. Its content is not checked.
    EXPECT_FALSE(db.scalar("SELECT value FROM history_info WHERE name = 'origin'").toString().isEmpty());
}

TEST_F(HistoryTest, ARecordedSeriesComesBackWhole)
{
    TSeriesRecord in = MakeTestSeries(7, 1000);
    // The texts hold quotes, a semicolon, a percent sign, underscores, an empty entry and an
    // umlaut. Any of these would come back changed if the values were pasted into SQL instead of
    // bound.
    in.Title = QStringLiteral("O'Brien; 100 % _x_ \"quoted\"");
    in.ParameterTexts = QStringList{QStringLiteral("a;b"), QStringLiteral("[\"x\"]"), QString(), QStringLiteral("ü")};
    in.Files = QStringList{QStringLiteral("/data/Probe_0007.xls"), QStringLiteral("/data/Probe_0007_Ur.crv")};
    in.MesMode = true;
    in.ProcessStep = QStringLiteral("P2");
    {
        TSeriesHistory history(settings());
        history.Record(in);
    }  // the destructor finishes what was handed over
    // A second history on the same file has to find the series that the first one's destructor
    // wrote.
    TSeriesHistory history(settings());
    const auto list = history.Query(THistoryFilter());
    ASSERT_EQ(list.size(), 1);
    TSeriesRecord out;
    QString error;
    ASSERT_TRUE(history.Load(list[0].Id, &out, &error)) << error.toStdString();
    ExpectSameSeries(in, out);
    // Both point counts equal the 1000 points per curve passed to MakeTestSeries.
    EXPECT_EQ(list[0].PointsR, 1000);
    EXPECT_EQ(list[0].PointsD, 1000);
}

// The steps run in order in one transaction; a failing step leaves the
// database at the version it had, with none of the earlier steps' changes.
TEST_F(HistoryTest, MigrationStepsRunInOrderAndAllOrNothing)
{
    // TTestDb opens the file directly, so the Data folder must exist beforehand.
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    {
        // A database of an earlier layout (version 1 of this test's list), with data.
        TTestDb db(file());
        db.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        db.exec("INSERT INTO schema_version VALUES (1)");
        db.exec("CREATE TABLE t (a INTEGER)");
        db.exec("INSERT INTO t VALUES (5)");
    }
    // The stored version is 1, so step 1 must be skipped. Step 2 adds b as a*2 (5 becomes 10), and
    // step 3 copies b into u, which is why u later holds 10.
    const QVector<THistoryMigration> good = {
        {1, {QStringLiteral("CREATE TABLE t (a INTEGER)")}},
        {2, {QStringLiteral("ALTER TABLE t ADD COLUMN b INTEGER NOT NULL DEFAULT 0"),
             QStringLiteral("UPDATE t SET b = a * 2")}},
        {3, {QStringLiteral("CREATE TABLE u AS SELECT b FROM t")}},  // needs step 2
    };
    // The failing list adds step 4, which creates v and then selects from a table that does not
    // exist.
    QVector<THistoryMigration> failing = good;
    failing << THistoryMigration{4, {QStringLiteral("CREATE TABLE v (x)"), QStringLiteral("SELECT * FROM missing")}};
    TTestDb db(file());
    ASSERT_TRUE(db.open());
    QString error;
    // Steps 2, 3 and 4 run in one transaction, so the error in step 4 has to undo v, u and column
    // b as well.
    EXPECT_FALSE(MigrateHistorySchema(db.db, THistoryDriver::Sqlite, failing, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(db.scalar("SELECT MAX(version) FROM schema_version").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('u', 'v')").toInt(), 0);
    // Column b is absent, which shows the ALTER TABLE of step 2 was rolled back too. SQLite keeps
    // schema changes inside the transaction.
    EXPECT_FALSE(db.db.record(QStringLiteral("t")).contains(QStringLiteral("b")));

    ASSERT_TRUE(MigrateHistorySchema(db.db, THistoryDriver::Sqlite, good, &error)) << error.toStdString();
    EXPECT_EQ(db.scalar("SELECT MAX(version) FROM schema_version").toInt(), 3);
    EXPECT_EQ(db.scalar("SELECT b FROM u").toInt(), 10);
    // At the last version nothing runs again.
    ASSERT_TRUE(MigrateHistorySchema(db.db, THistoryDriver::Sqlite, good, &error));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM schema_version").toInt(), 3);
}

// A file left at version 0 (its version table made, nothing else) is
// brought to the known schema and used.
TEST_F(HistoryTest, AVersionZeroFileIsMigrated)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    {
        TTestDb db(file());
        // Only the version table and version 0 exist. The history has to treat this as a file it
        // may migrate, not as a foreign database.
        db.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        db.exec("INSERT INTO schema_version VALUES (0)");
    }
    TSeriesHistory history(settings());
    history.Record(MakeTestSeries(1, 10));
    history.Flush();
    EXPECT_TRUE(history.Status().LocalOk) << history.Status().LocalError.toStdString();
    EXPECT_EQ(history.Query(THistoryFilter()).size(), 1);
    TTestDb db(file());
    EXPECT_EQ(db.scalar("SELECT MAX(version) FROM schema_version").toInt(), KnownHistorySchemaVersion());
}

// A file of the first layout: its series keep the server key they were sent
// under (station, file, local id), new ones get a key of their own.
TEST_F(HistoryTest, SeriesOfTheFirstLayoutKeepTheirServerKey)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    {
        TTestDb db(file());
        ASSERT_TRUE(db.open());
        QString error;
        // Applying only the first entry of HistoryMigrations() builds the first layout.
        ASSERT_TRUE(MigrateHistorySchema(db.db, THistoryDriver::Sqlite, HistoryMigrations().mid(0, 1), &error))
            << error.toStdString();
        // The series row is inserted into an empty table and is loaded below as id 1. Its origin
        // F1 matches the history_info row.
        db.exec("INSERT INTO history_info VALUES ('origin', 'F1')");
        db.exec("INSERT INTO series (station, origin, saved_at) VALUES ('TK1', 'F1', '2024-05-01T08:00:00.000')");
    }
    TSeriesHistory history(settings());
    history.Record(MakeTestSeries(2, 10));
    history.Flush();
    TSeriesRecord old, fresh;
    ASSERT_TRUE(history.Load(1, &old));
    ASSERT_TRUE(history.Load(2, &fresh));
    // The old series keeps the key derived from station TK1, origin F1 and local id 1.
    EXPECT_EQ(old.Uid, LegacySeriesUid(QStringLiteral("TK1"), QStringLiteral("F1"), 1));
    // Only the length of the new key is checked, 36 characters, so it is not the derived form.
    EXPECT_EQ(fresh.Uid.size(), 36) << fresh.Uid.toStdString();
}

// Files that are not this program's history: reported once with the file's
// name, left byte for byte, the series kept in memory for the next try.
TEST_F(HistoryTest, FilesNotOursAreRefusedAndLeftAlone)
{
    // Each case builds a file at the given path. The reason field is a fragment that the status
    // error must contain.
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        const char *reason;  // a part of the message
    } cases[] = {
        {"newer schema",
         [](const QString &f) {
             TTestDb db(f);
             db.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
             db.exec("INSERT INTO schema_version VALUES (99)");
             db.exec("CREATE TABLE series (id INTEGER PRIMARY KEY, future TEXT)");
         },
         "neueres Schema"},
        {"foreign database",
         [](const QString &f) {
             // A working SQLite database with no schema_version table.
             TTestDb db(f);
             db.exec("CREATE TABLE kunden (name TEXT)");
             db.exec("INSERT INTO kunden VALUES ('Meier')");
         },
         "keine Seriendatenbank"},
        {"damaged file",
         [](const QString &f) {
             // Writes 8192 bytes of a fixed, repeatable pattern instead of a database.
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             QByteArray junk(8192, '\0');
             for (int i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919) % 251);
             out.write(junk);
         },
         "keine lesbare Datenbank"},
        {"damaged header",
         [](const QString &f) {
             {
                 // A real database is made first, then its header is damaged. The test expects the
                 // same message as for the junk file.
                 TTestDb db(f);
                 db.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
             }
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::ReadWrite));
             // Overwrites bytes 20 through 79, which lie inside the 100-byte SQLite file header.
             out.seek(20);
             out.write(QByteArray(60, '\xff'));
         },
         "keine lesbare Datenbank"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, so no file or sidecar from one case is seen by
        // another.
        QTemporaryDir here;
        const QString f = here.filePath(QStringLiteral("history.sqlite"));
        c.make(f);
        const QByteArray before = FileHash(f);
        // An empty hash would mean the file is unreadable, and the before/after comparison would
        // then prove nothing.
        ASSERT_FALSE(before.isEmpty());
        TDatenbankSettings s;
        s.Datei = f;
        // Declared outside the block, so reports made while the history's destructor runs are
        // counted as well.
        Errors errors;
        {
            TSeriesHistory history(s);
            errors.attach(history);
            // Two series with two flushes: the second attempt must not report again, and both
            // series stay held.
            history.Record(MakeTestSeries(1, 10));
            history.Flush();
            history.Record(MakeTestSeries(2, 10));
            history.Flush();
            const THistoryStatus st = history.Status();
            EXPECT_FALSE(st.LocalOk);
            EXPECT_TRUE(st.LocalError.contains(QLatin1String(c.reason))) << st.LocalError.toStdString();
            // The message names the file's path, so the user can find the file that was refused.
            EXPECT_TRUE(st.LocalError.contains(f)) << st.LocalError.toStdString();
            EXPECT_EQ(st.Held, 2);
            QString error;
            // Querying a refused file has to fail with an error text, not return an empty result
            // as if it succeeded.
            EXPECT_TRUE(history.Query(THistoryFilter(), &error).isEmpty());
            EXPECT_FALSE(error.isEmpty());
        }
        // Once, whether found before the handler was set or after.
        ASSERT_EQ(errors.get().size(), 1);
        EXPECT_TRUE(errors.get()[0].contains(f));
        EXPECT_EQ(FileHash(f), before);
        // Opening the file in WAL mode would have created this sidecar. Its absence shows the file
        // was never opened for writing.
        EXPECT_FALSE(QFile::exists(f + QStringLiteral("-wal")));
    }
}

// A failure in the middle of a series (its second curve refused) leaves
// nothing of it; it is written with the next series once the fault is gone.
TEST_F(HistoryTest, OneTransactionPerSeries)
{
    TSeriesHistory history(settings());
    Errors errors;
    errors.attach(history);
    history.Record(MakeTestSeries(1, 100));
    history.Flush();
    ASSERT_TRUE(history.Status().LocalOk);
    {
        // The trigger aborts only the insert of curve D. By then the series row and its R curve
        // have already been inserted in the same transaction.
        TTestDb db(file());
        db.exec("CREATE TRIGGER refuse_d BEFORE INSERT ON curves WHEN NEW.curve = 'D'"
                " BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    history.Record(MakeTestSeries(2, 100));
    history.Flush();
    EXPECT_FALSE(history.Status().LocalOk);
    // The failed series 2 is kept in memory for the next try.
    EXPECT_EQ(history.Status().Held, 1);
    ASSERT_EQ(errors.get().size(), 1);
    EXPECT_TRUE(errors.get()[0].contains(QLatin1String("disk says no"))) << errors.get()[0].toStdString();
    {
        TTestDb db(file());
        // The counts are still those of series 1, so the series row and R curve of series 2 were
        // rolled back.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM series").toInt(), 1);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM curves").toInt(), 2);
        db.exec("DROP TRIGGER refuse_d");
    }
    // Recording series 3 writes the held series 2 first, then 3, which empties the queue.
    history.Record(MakeTestSeries(3, 100));
    history.Flush();
    EXPECT_TRUE(history.Status().LocalOk);
    EXPECT_EQ(history.Status().Held, 0);
    THistoryFilter f;
    f.Descending = false;
    const auto list = history.Query(f);
    // Ascending order gives indexes 1, 2, 3, each with its 100 D points, so series 2 arrived whole
    // and before 3.
    ASSERT_EQ(list.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(list[k].Index, k + 1);
        EXPECT_EQ(list[k].PointsD, 100);
    }
}

// A full disk: reported once, the series wait in memory, every series
// recorded before is whole.
TEST_F(HistoryTest, AFullDiskIsReportedOnceAndEarlierSeriesStayWhole)
{
    const QString mnt = dir.filePath(QStringLiteral("Data"));
    QDir().mkpath(mnt);
    // Mounts a small filesystem at the Data folder. Where that is not possible the test is skipped
    // with the reason.
    const TSmallDisk disk(mnt, "640k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    int recorded = 0;
    {
        TSeriesHistory history(settings());
        Errors errors;
        errors.attach(history);
        // About 32 kB a series, in the journal first: the disk is full after a few.
        while (recorded < 40) {
            history.Record(MakeTestSeries(recorded + 1, 1000));
            history.Flush();
            if (!history.Status().LocalOk) break;
            ++recorded;
        }
        // The loop must stop on a write failure before 40 series. Otherwise the disk was too large
        // for the test.
        ASSERT_LT(recorded, 40) << "the disk never filled";
        // At least two whole series must be written before the disk fills.
        ASSERT_GT(recorded, 1);
        // One more series on a full disk: held are the series that first failed plus this one, 2
        // in all.
        history.Record(MakeTestSeries(100, 1000));
        history.Flush();
        const THistoryStatus st = history.Status();
        EXPECT_EQ(st.Held, 2);
        // Both failed writes together produce a single report.
        ASSERT_EQ(errors.get().size(), 1) << errors.get().join('\n').toStdString();
        EXPECT_TRUE(errors.get()[0].contains(file())) << errors.get()[0].toStdString();
    }
    // Read a copy beside the full disk: opening the file there may need room.
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    ASSERT_TRUE(QFile::copy(file(), copy));
    // Committed series may still sit only in the WAL file, so it is copied together with the
    // database.
    if (QFile::exists(file() + "-wal")) {
        ASSERT_TRUE(QFile::copy(file() + "-wal", copy + "-wal"));
    }
    TTestDb db(copy);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM series").toInt(), recorded);
    // Each written series has two curves of 1000 points each, so twice the series count.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM curves WHERE n = 1000").toInt(), 2 * recorded);
}

// ---------------------------------------------------------------- filters

class HistoryFilterTest : public HistoryTest {
protected:
    // Writes six series on March 1 to 6, each at the last millisecond of its day, so an inclusive
    // end date must cover the whole day. The names, lots and DUTs contain mixed case, an umlaut,
    // percent, underscore, a quote and a semicolon.
    void SetUp() override
    {
        // Index, day, test name, lot, DUT, method, verdict.
        const struct {
            int index, day;
            const char *test, *lot, *dut;
            int method;
            const char *verdict;
        } rows[] = {
            {1, 1, "Diode_A", "L100", "D1", 1, ""},         {2, 2, "diode_b", "L100", "D2", 2, "i.O."},
            {3, 3, "Zener", "L200", "D1", 1, "n.i.O."},     {4, 4, "Äquator", "L200", "D3", 2, "i.O."},
            {5, 5, "O'Brien 100%_x", "L'3;", "D%", 1, ""}, {6, 6, "O'Brien 100x", "L3", "D_", 1, ""},
        };
        // The history is destroyed at the end of SetUp, and its destructor finishes the writes, so
        // each test's own history sees all six series.
        TSeriesHistory history(settings());
        for (const auto &r : rows) {
            TSeriesRecord s = MakeTestSeries(r.index, 5);
            s.Time = QDateTime(QDate(2024, 3, r.day), QTime(23, 59, 59, 999));
            s.TestName = QString::fromUtf8(r.test);
            s.LotNo = QString::fromUtf8(r.lot);
            s.DUT = QString::fromUtf8(r.dut);
            s.Method = r.method;
            s.Verdict = QString::fromUtf8(r.verdict);
            history.Record(s);
        }
    }
};

TEST_F(HistoryFilterTest, FiltersAndSorts)
{
    // Starts every case from a default filter set to ascending order, then applies the case's
    // changes.
    auto f = [](auto set) {
        THistoryFilter filter;
        filter.Descending = false;
        set(filter);
        return filter;
    };
    const struct {
        const char *name;
        THistoryFilter filter;
        std::vector<int> indexes;
    } cases[] = {
        {"none", f([](THistoryFilter &) {}), {1, 2, 3, 4, 5, 6}},
        {"newest first", f([](THistoryFilter &x) { x.Descending = true; }), {6, 5, 4, 3, 2, 1}},
        {"dates inclusive",
         f([](THistoryFilter &x) {
             // Day 4 is included even though its series is stamped 23:59:59.999.
             x.From = QDate(2024, 3, 2);
             x.To = QDate(2024, 3, 4);
         }),
         {2, 3, 4}},
        {"from only", f([](THistoryFilter &x) { x.From = QDate(2024, 3, 6); }), {6}},
        {"test name part, any case", f([](THistoryFilter &x) { x.TestName = QStringLiteral("DIODE"); }), {1, 2}},
        {"umlaut, any case", f([](THistoryFilter &x) { x.TestName = QStringLiteral("äQU"); }), {4}},
        {"percent is text", f([](THistoryFilter &x) { x.TestName = QStringLiteral("100%"); }), {5}},
        {"underscore is text", f([](THistoryFilter &x) { x.DUT = QStringLiteral("_"); }), {6}},
        {"quote and semicolon", f([](THistoryFilter &x) { x.LotNo = QStringLiteral("'3;"); }), {5}},
        {"sql stays text", f([](THistoryFilter &x) { x.LotNo = QStringLiteral("' OR 1=1 --"); }), {}},
        {"lot and dut", f([](THistoryFilter &x) {
             // Lot and DUT match by part and in any case, and both must hold, so only row 3
             // remains: row 4 has D3.
             x.LotNo = QStringLiteral("l200");
             x.DUT = QStringLiteral("d1");
         }),
         {3}},
        {"method", f([](THistoryFilter &x) { x.Method = 2; }), {2, 4}},
        {"verdict", f([](THistoryFilter &x) { x.Verdict = QStringLiteral("i.O."); }), {2, 4}},
        {"sort by test name", f([](THistoryFilter &x) {
             // diode_b comes before Äquator, so Ä sorts after the Latin letters, not beside A.
             x.Sort = THistorySort::TestName;
             x.Method = 2;
         }),
         {2, 4}},
        {"sort by verdict, newest first", f([](THistoryFilter &x) {
             // Within days 2 to 4, n.i.O. sorts above i.O., and the tie between rows 4 and 2 is
             // broken newest first.
             x.Sort = THistorySort::Verdict;
             x.Descending = true;
             x.From = QDate(2024, 3, 2);
             x.To = QDate(2024, 3, 4);
         }),
         {3, 4, 2}},
        {"limit", f([](THistoryFilter &x) { x.Limit = 2; }), {1, 2}},
    };
    // A fresh history on the file that SetUp wrote.
    TSeriesHistory history(settings());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        std::vector<int> got;
        for (const TSeriesSummary &s : history.Query(c.filter, &error)) got.push_back(s.Index);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(got, c.indexes);
    }
}

// Lot, DUT and step come from MES orders: no text becomes a formula in a
// spreadsheet, and none breaks the columns.
TEST(CsvExport, TextsNeverBecomeFormulasOrColumns)
{
    // Texts starting with =, +, -, @, a tab or a carriage return get a leading quote. A field
    // holding quotes, the separator or a line break is wrapped in quotes with inner quotes
    // doubled. A minus inside a text or an empty text leaves it as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"L200", "L200"},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"a;b", "\"a;b\""},
        {"D-0001", "D-0001"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvTextField(QString::fromUtf8(c.first)), QString::fromUtf8(c.second)) << c.first;
}

TEST_F(HistoryFilterTest, ExportsChosenSeriesAsCsv)
{
    TSeriesHistory history(settings());
    THistoryFilter filter;
    // The lot filter selects row 5 and the verdict filter row 3, so list[0] is row 5 and list[1]
    // is row 3.
    filter.LotNo = QStringLiteral("'3;");
    auto list = history.Query(filter);
    ASSERT_EQ(list.size(), 1);
    filter = THistoryFilter();
    filter.Verdict = QStringLiteral("n.i.O.");
    list += history.Query(filter);
    ASSERT_EQ(list.size(), 2);
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    // FormatSettings() is global state. The test sets a comma and restores it after the
    // decimal-point check.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    ASSERT_TRUE(history.ExportCsv({list[0].Id, list[1].Id}, csv, &error)) << error.toStdString();
    QFile in(csv);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One header line plus one line per point: two series with 5 R and 5 D points each give 21
    // lines.
    ASSERT_EQ(lines.size(), 1 + 2 * (5 + 5));
    EXPECT_TRUE(lines[0].contains(QLatin1String("Kurve;Punkt;U")));
    // The lot with a semicolon is one quoted field; each row has the same columns.
    EXPECT_TRUE(lines[1].contains(QLatin1String(";\"L'3;\";"))) << lines[1].toStdString();
    // Numbers with the station's decimal mark (a comma here), the method as the list shows it.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(";R;2;-6,5;V;-0,25;uA"))) << lines[2].toStdString();
    // Rows 5 and 3 both have method 1, which the export writes as D.
    EXPECT_TRUE(lines[2].contains(QStringLiteral(";5;D;"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[20].contains(QLatin1String(";Zener;3;D;L200;D1;;n.i.O.;D;5;"))) << lines[20].toStdString();
    // With a decimal point set, the point.
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    ASSERT_TRUE(history.ExportCsv({list[0].Id}, csv, &error)) << error.toStdString();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    QFile again(csv);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains(";R;2;-6.5;V;-0.25;uA\r\n"));
    // An id that is not there fails and leaves no file behind.
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    // An unknown id has to fail before any output file is created.
    EXPECT_FALSE(history.ExportCsv({999999}, missing, &error));
    EXPECT_FALSE(QFile::exists(missing));
}

// ---------------------------------------------------------------- SIGKILL

// The child side: records series until it is killed, telling the parent
// each series that is complete (Flush returned).
// Disabled: it runs only when started by HistoryKill.
TEST(HistoryChild, DISABLED_RecordsUntilKilled)
{
    // Set only by the parent test. Without it the child fails at once.
    const QString file = qEnvironmentVariable("TK419_HISTORY_CHILD_FILE");
    ASSERT_FALSE(file.isEmpty());
    TDatenbankSettings s;
    s.Datei = file;
    TSeriesHistory history(s);
    for (int k = 1;; ++k) {
        history.Record(MakeTestSeries(k, 1000));
        history.Flush();
        // Stops when a write fails, so the parent sees the child end by itself.
        if (!history.Status().LocalOk) return;
        // Printed only after Flush has returned, and flushed at once, so the parent never counts a
        // series that is not yet complete.
        std::printf("done %d\n", k);
        std::fflush(stdout);
    }
}

TEST(HistoryKill, EverySeriesReportedBeforeTheKillIsThereWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("killed.sqlite"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TK419_HISTORY_CHILD_FILE"), file);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Starts this same test binary, running only the disabled child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=HistoryChild.DISABLED_RecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    int reported = 0;
    QByteArray buffer;
    // Kill it while it is recording: after a good number of whole series.
    while (reported < 40 && child.state() == QProcess::Running) {
        child.waitForReadyRead(10000);
        buffer += child.readAllStandardOutput();
        int nl;
        // Handles whole lines only. A partial line stays in the buffer until its newline arrives.
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            if (line.startsWith("done ")) reported = line.mid(5).toInt();
        }
    }
    // A child that is no longer running stopped by itself, so the kill would test nothing. Its
    // stderr is shown.
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // SIGKILL gives the child no chance to run destructors or finish writes.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_GE(reported, 40);

    TTestDb db(file);
    // The file is checked as the kill left it, WAL included.
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    TDatenbankSettings s;
    s.Datei = file;
    TSeriesHistory history(s);
    THistoryFilter all;
    // The test needs at least reported rows back, so a limit of 0 must not cut the list.
    all.Limit = 0;
    all.Descending = false;
    const auto list = history.Query(all);
    // More rows than reported may exist: a series can commit before its "done" line is read.
    ASSERT_GE(list.size(), reported);
    for (int k = 1; k <= reported; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list[k - 1].Index, k);
        TSeriesRecord out;
        ASSERT_TRUE(history.Load(list[k - 1].Id, &out));
        // MakeTestSeries is rebuilt with the same arguments, and each reported series must equal
        // it exactly.
        ExpectSameSeries(MakeTestSeries(k, 1000), out);
    }
}

}  // namespace
