// Helpers of the series history's tests and benchmarks: a series made from its
// index, a comparison of two series, and a plain connection to a database file.
#pragma once

#include "series_history.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>

// Series k with n points per curve; every field and point depends on k.
inline TSeriesRecord MakeTestSeries(int k, int n)
{
    TSeriesRecord s;
    // Time is the base instant plus k seconds, so each k gets its own, increasing time: k = 5
    // gives 08:00:05 on the base day.
    s.Time = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(k);
    // The index is padded with zeros to four digits, so k = 7 gives "Probe_0007". An index above
    // 9999 simply gets more digits.
    s.FileStem = QStringLiteral("Probe_%1").arg(k, 4, 10, QLatin1Char('0'));
    s.Title = QStringLiteral("Serie %1").arg(k);
    s.TestName = QStringLiteral("Probe");
    s.Index = k;
    // Method cycles through 1, 2, 3 as k grows: k = 4 gives 1 + 1 = 2.
    s.Method = 1 + k % 3;
    // Nine parameter texts, each p * 100 + k: k = 3 gives "3 V", "103 V", up to "803 V".
    for (int p = 0; p < 9; ++p) s.ParameterTexts << QStringLiteral("%1 V").arg(p * 100 + k);
    s.ParameterSet = QStringLiteral("Satz %1").arg(k % 4);
    s.ResultTexts = QStringList{QStringLiteral("UR=%1 V").arg(k), QStringLiteral("ID=%1 uA").arg(k)};
    s.DirectValues = QStringList{QStringLiteral("%1").arg(k * 0.5)};
    s.LotNo = QStringLiteral("L%1").arg(k % 7);
    s.DUT = QStringLiteral("D%1").arg(k);
    s.R.Info = QStringLiteral("R ok %1").arg(k);
    s.D.Info = QStringLiteral("D ok %1").arg(k);
    s.D.UnitI = QStringLiteral("mA");
    // Each of the four vectors gets n values, so n = 0 leaves every curve empty. For k = 2 and p =
    // 1 the point is R.U = -3.5, R.I = -0.25, D.U = 2.001 and D.I = 0.125.
    for (int p = 0; p < n; ++p) {
        s.R.U << -(p * 1.5) - k;
        s.R.I << -(p * 0.25);
        s.D.U << p * 0.001 + k;
        s.D.I << p * 0.125;
    }
    // Odd k gives "i.O." and even k gives "n.i.O.", so consecutive series alternate verdicts.
    s.Verdict = k % 2 ? QStringLiteral("i.O.") : QStringLiteral("n.i.O.");
    // This is built from FileStem, so it must come after FileStem is set.
    s.Files = QStringList{QStringLiteral("/data/%1.xls").arg(s.FileStem)};
    return s;
}

// EXPECT_EQ is used rather than ASSERT, so every differing field of the curve is reported and the
// test goes on.
inline void ExpectSameCurve(const THistoryCurve &a, const THistoryCurve &b)
{
    EXPECT_EQ(a.U, b.U);
    EXPECT_EQ(a.I, b.I);
    EXPECT_EQ(a.UnitU, b.UnitU);
    EXPECT_EQ(a.UnitI, b.UnitI);
    EXPECT_EQ(a.Info, b.Info);
}

// MesMode and ProcessStep are compared as well, although MakeTestSeries leaves them at their
// defaults.
inline void ExpectSameSeries(const TSeriesRecord &a, const TSeriesRecord &b)
{
    EXPECT_EQ(a.Time, b.Time);
    EXPECT_EQ(a.FileStem, b.FileStem);
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.TestName, b.TestName);
    EXPECT_EQ(a.Index, b.Index);
    EXPECT_EQ(a.Method, b.Method);
    EXPECT_EQ(a.ParameterTexts, b.ParameterTexts);
    EXPECT_EQ(a.ParameterSet, b.ParameterSet);
    EXPECT_EQ(a.ResultTexts, b.ResultTexts);
    EXPECT_EQ(a.DirectValues, b.DirectValues);
    EXPECT_EQ(a.MesMode, b.MesMode);
    EXPECT_EQ(a.LotNo, b.LotNo);
    EXPECT_EQ(a.DUT, b.DUT);
    EXPECT_EQ(a.ProcessStep, b.ProcessStep);
    EXPECT_EQ(a.Verdict, b.Verdict);
    EXPECT_EQ(a.Files, b.Files);
    ExpectSameCurve(a.R, b.R);
    ExpectSameCurve(a.D, b.D);
}

// A plain connection of the test's own (SQLite unless a driver is named).
struct TTestDb {
    QSqlDatabase db;
    explicit TTestDb(const QString &name, const QString &driver = QStringLiteral("QSQLITE"))
    {
        // The counter gives each connection its own name ("test_1", "test_2", …), so several
        // TTestDb objects alive at once never replace each other's connection. It is atomic so
        // that threads never draw the same number.
        static std::atomic<int> counter{0};
        db = QSqlDatabase::addDatabase(driver, QStringLiteral("test_%1").arg(++counter));
        db.setDatabaseName(name);
    }
    ~TTestDb()
    {
        // The name is copied first and the handle is dropped before removeDatabase, because Qt
        // warns about, and keeps, a connection that a QSqlDatabase object still refers to.
        const QString name = db.connectionName();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // The database is opened on first use. An open connection is reported as true without opening
    // it again.
    bool open() { return db.isOpen() || db.open(); }
    void exec(const char *sql)
    {
        // ASSERT_TRUE in a void member returns from exec only; the failure is still recorded for
        // the running test.
        ASSERT_TRUE(open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
    }
    // Returns the first column of the first row. An invalid QVariant comes back when opening
    // fails, the query fails or there is no row, so these cases look alike to the caller.
    QVariant scalar(const char *sql)
    {
        if (!open()) return QVariant();
        QSqlQuery q(db);
        if (!q.exec(QString::fromUtf8(sql)) || !q.next()) return QVariant();
        return q.value(0);
    }
};
