/*
 * Tests the curve-file storage from several sides. Whole written files are compared with fixture
 * files, and BuildCrvFile's text is probed for single lines. WriteCrvFiles is checked for its
 * three outcomes, and the helpers for file names, unit factors, numbers and dates are tested on
 * their own. ParseCrvFile must return what BuildCrvFile wrote and must refuse damaged files. The
 * fixture saves the global FormatSettings in SetUp, sets comma decimals, dot date separators and a
 * DD.MM.YYYY date, and restores the saved copy in TearDown, because tests change these shared
 * settings per case.
 */
#include "crv.h"

#include "orvlib_str.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// A missing file yields a marker text naming it rather than empty bytes. That way two missing
// files, or a missing file and an empty one, never compare equal.
QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing " + name.toUtf8() + ">");
    return f.readAll();
}

QString Fixture(const QString &name)
{
    // TK419_TEST_DATA must be defined at build time as the test-data root.
    return QStringLiteral(TK419_TEST_DATA "/storage/") + name;
}

// The X and Y arrays are always 1000 slots, zero-filled. Count records how many leading slots hold
// points.
TKennlinienDaten Curve(const std::vector<std::pair<double, double>> &points, const QString &xUnit = "V",
                       const QString &yUnit = "uA")
{
    TKennlinienDaten c;
    c.X.fill(0.0, 1000);
    c.Y.fill(0.0, 1000);
    for (size_t i = 0; i < points.size(); ++i) {
        c.X[int(i)] = points[i].first;
        c.Y[int(i)] = points[i].second;
    }
    c.Count = int(points.size());
    c.XUnit = xUnit;
    c.YUnit = yUnit;
    return c;
}

class CrvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FormatSettings() returns shared settings by reference, so SetUp keeps a copy of them for
        // TearDown to restore.
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        FormatSettings().DateSeparator = QLatin1Char('.');
        FormatSettings().ShortDateFormat = QStringLiteral("DD.MM.YYYY");
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
    QTemporaryDir dir;
    // One fixed date serves every output, so the fixture files can contain it.
    const QDate date{2024, 5, 17};
};

struct CrvCase {
    const char *name;
    TKennlinienDaten r;
    TKennlinienDaten d;
    QString title;
    char separator;
    const char *expectedR;
    // expectedR and expectedD name files under the storage test-data folder.
    const char *expectedD;  // nullptr: not compared
};

std::vector<CrvCase> Cases()
{
    std::vector<std::pair<double, double>> many;
    // 1000 points with x from 0 to 5994 and y from 0.01 to 369.64, filling every slot of Curve's
    // arrays.
    for (int i = 0; i < 1000; ++i) many.emplace_back(i * 6.0, i * 0.37 + 0.01);
    return {
        {"counts", Curve({{0, 0}, {1500, 12.5}, {-12.5, -0.001}}), Curve({{2.5, 100}, {7.25, 2500}}),
         "Serie 7", ',', "crv_counts_Ur.crv", "crv_counts_Ud.crv"},
        {"onlyR", Curve({{100, 1}, {200, 3.5}}), Curve({}), QStringLiteral("Diode \u00e4"), ',',
         "crv_onlyR_Ur.crv", "crv_onlyR_Ud.crv"},
        {"emptyTitle", Curve({{1, 2}}), Curve({}), "", ',', "crv_emptytitle_Ur.crv", nullptr},
        {"thousandPoints", Curve(many), Curve({}), "Lang", ',', "crv_1000_Ur.crv", nullptr},
        {"units", Curve({{1.5, 0.0125}}, "kV", "mA"), Curve({{1500, 0.5}}, "MV", "A"), "Einheiten", ',',
         "crv_kV_Ur.crv", "crv_kV_Ud.crv"},
        {"pointSeparator", Curve({{1500, 12.5}}), Curve({}), "Punkt", '.', "crv_point_Ur.crv", nullptr},
    };
}

TEST_F(CrvTest, WholeFilesMatchExpected)
{
    for (const CrvCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Each case sets its decimal separator before writing. The pointSeparator case is the one
        // using '.'.
        FormatSettings().DecimalSeparator = QLatin1Char(c.separator);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        QString error;
        // The per-case folder does not exist beforehand, so this also covers WriteCrvFiles
        // creating it.
        ASSERT_EQ(WriteCrvFiles(c.r, c.d, c.title, folder, "Serie_001", date, &error), TCrvResult::Written)
            << error.toStdString();
        EXPECT_EQ(ReadAll(folder + "/Serie_001_Ur.crv"), ReadAll(Fixture(c.expectedR)));
        // Both files exist as soon as one curve has points.
        ASSERT_TRUE(QFileInfo::exists(folder + "/Serie_001_Ud.crv"));
        if (c.expectedD) {
            EXPECT_EQ(ReadAll(folder + "/Serie_001_Ud.crv"), ReadAll(Fixture(c.expectedD)));
        }
    }
}

TEST_F(CrvTest, EmptyCurveFileHasCountZeroAndNoPointRows)
{
    // false selects the Ud kind. Lines end in CRLF, and with no points the block between BEGIN and
    // END holds only blank lines.
    const QByteArray text = BuildCrvFile(Curve({}), "T", false, date);
    EXPECT_TRUE(text.contains("\r\nCOUNT  0\r\n"));
    EXPECT_TRUE(text.endsWith("\r\nBEGIN\r\n\r\n\r\nEND\r\n"));
}

TEST_F(CrvTest, EmptyTitleLeavesThreeBlanksBeforeCurveName)
{
    // true selects the UR kind.
    EXPECT_TRUE(BuildCrvFile(Curve({{1, 1}}), "", true, date).contains("\r\nTOPIC   UR\r\n"));
}

TEST_F(CrvTest, CountLargerThanArraysIsLimited)
{
    // The arrays are cut to 2 while Count claims 5, so COUNT must follow the arrays.
    TKennlinienDaten c = Curve({{1, 1}, {2, 2}});
    c.X.resize(2);
    c.Y.resize(2);
    c.Count = 5;
    EXPECT_TRUE(BuildCrvFile(c, "T", true, date).contains("\r\nCOUNT  2\r\n"));
}

TEST_F(CrvTest, NothingWrittenWhenBothCurvesEmpty)
{
    const QString folder = dir.filePath("none");
    // Called without the error argument. With both curves empty, no file is created at all.
    EXPECT_EQ(WriteCrvFiles(Curve({}), Curve({}), "T", folder, "S", date), TCrvResult::NothingToWrite);
    EXPECT_FALSE(QFileInfo::exists(folder + "/S_Ur.crv"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/S_Ud.crv"));
}

TEST_F(CrvTest, ReplacesExistingFile)
{
    const QString folder = dir.path();
    QFile old(folder + "/S_Ur.crv");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is 5000 bytes, longer than the new text, so a file left untruncated would fail
    // the comparison.
    old.write(QByteArray(5000, 'x'));
    old.close();
    ASSERT_EQ(WriteCrvFiles(Curve({{1, 1}}), Curve({}), "T", folder, "S", date), TCrvResult::Written);
    EXPECT_EQ(ReadAll(folder + "/S_Ur.crv"), BuildCrvFile(Curve({{1, 1}}), "T", true, date));
}

TEST_F(CrvTest, FailureReportedAndRFileKept)
{
    // A folder where the D file should go makes the second write fail.
    const QString folder = dir.path();
    // A directory with the Ud file's name cannot be opened as a file.
    ASSERT_TRUE(QDir(folder).mkdir("S_Ud.crv"));
    QString error;
    EXPECT_EQ(WriteCrvFiles(Curve({{1, 1}}), Curve({{2, 2}}), "T", folder, "S", date, &error),
              TCrvResult::Failed);
    EXPECT_TRUE(error.contains("S_Ud.crv")) << error.toStdString();
    // The Ur file is written before the failing Ud file and stays complete.
    EXPECT_EQ(ReadAll(folder + "/S_Ur.crv"), BuildCrvFile(Curve({{1, 1}}), "T", true, date));
}

TEST_F(CrvTest, DataFolderThatIsAFileFails)
{
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    // "plain" is a file, so the folder "plain/sub" cannot be created.
    EXPECT_EQ(WriteCrvFiles(Curve({{1, 1}}), Curve({}), "T", dir.filePath("plain/sub"), "S", date, &error),
              TCrvResult::Failed);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(CrvTest, FileNames)
{
    EXPECT_EQ(CrvFileName("/data/x", "Lauf_3", true), "/data/x/Lauf_3_Ur.crv");
    // A trailing slash on the folder gives no doubled separator.
    EXPECT_EQ(CrvFileName("/data/x/", "Lauf_3", false), "/data/x/Lauf_3_Ud.crv");
}

TEST_F(CrvTest, Factors)
{
    struct {
        const char *unit;
        double x, y;
    } cases[] = {{"KV", 1000, 1},  {"kv", 1000, 1},     {"mV", 0.001, 1},    {"V", 1, 1}, {"MA", 1, 0.001},
                 {"mA", 1, 0.001}, {"uA", 1, 0.000001}, {"UA", 1, 0.000001}, {"A", 1, 1}, {"", 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(CrvXFactor(c.unit), c.x);
        EXPECT_EQ(CrvYFactor(c.unit), c.y);
    }
}

TEST_F(CrvTest, NumberFormat)
{
    struct {
        double value;
        char separator;
        const char *text;
    } cases[] = {
        {1500, ',', "1,500000E+3"},      {12.5 * 0.000001, ',', "1,250000E-5"},
        {0, ',', "0,000000E+0"},         {-1500, ',', "-1,500000E+3"},
        {1500, '.', "1.500000E+3"},      {7, ',', "7,000000E+0"},
        {999999.96, ',', "1,000000E+6"}, {123456789, ',', "1,234568E+8"},
        {1e-300, ',', "1,000000E-300"},  {0.000123, ',', "1,230000E-4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        FormatSettings().DecimalSeparator = QLatin1Char(c.separator);
        EXPECT_EQ(FormatCrvNumber(c.value).toStdString(), c.text);
    }
}

TEST_F(CrvTest, ShortDateFormats)
{
    struct {
        const char *format;
        char separator;
        const char *text;
    } cases[] = {{"DD.MM.YYYY", '.', "17.05.2024"},
                 {"dd.MM.yyyy", '.', "17.05.2024"},
                 {"d/m/yy", '-', "17-5-24"},
                 {"yyyy-mm-dd", '.', "2024-05-17"},
                 {"dd'x'mm", '.', "17x05"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        FormatSettings().ShortDateFormat = QString::fromLatin1(c.format);
        FormatSettings().DateSeparator = QLatin1Char(c.separator);
        EXPECT_EQ(FormatShortDate(date).toStdString(), c.text);
    }
}

}  // namespace

// Both decimal separators and both curve kinds must round-trip. X comes back in volts, and Y,
// written in uA, comes back in amperes, so it is compared against Y × 1e-6.
TEST_F(CrvTest, ReadingBackGivesVoltsAndAmperesAndTheCurveKind)
{
    for (const char sep : {',', '.'}) {
        FormatSettings().DecimalSeparator = QLatin1Char(sep);
        for (const bool reverse : {true, false}) {
            const TKennlinienDaten c = Curve({{0, 0}, {1500, 12.5}, {-12.5, -0.001}, {250, 3.25}});
            TCrvContent got;
            QString error;
            ASSERT_TRUE(ParseCrvFile(BuildCrvFile(c, "Serie 7", reverse, date), got, &error))
                << error.toStdString();
            EXPECT_EQ(got.ReverseCurve, reverse);
            ASSERT_EQ(got.X.size(), c.Count);
            for (int k = 0; k < c.Count; ++k) {
                // The tolerance is relative to six decimals of mantissa, so the point at x = 0
                // must come back exactly 0.
                EXPECT_NEAR(got.X[k], c.X[k], std::abs(c.X[k]) * 1e-6);
                EXPECT_NEAR(got.Y[k], c.Y[k] * 1e-6, std::abs(c.Y[k]) * 1e-12);
            }
        }
    }
}

TEST_F(CrvTest, DamagedOrForeignFilesAreRefusedWithAReason)
{
    // Every damaged variant starts from this good two-point file and changes one thing.
    const QByteArray good = BuildCrvFile(Curve({{100, 1}, {200, 3.5}}), "T", true, date);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    QByteArray wrongCount = good, badNumber = good, noEnd = good, noTopicKind = good, milliVolts = good,
               threeFields = good;
    wrongCount.replace("COUNT  2", "COUNT  3");
    badNumber.replace("2,000000E+2", "2,0x0000E+2");
    noEnd.chop(QByteArray("END\r\n").size());
    noTopicKind.replace("T UR", "T XX");
    milliVolts.replace("XVAL   V", "XVAL   mV");
    // Inserts a third tab-separated field into the 200 V row.
    threeFields.replace("2,000000E+2\t", "2,000000E+2\t1\t");
    // The binary case passes its length of 12 explicitly, because the bytes contain a NUL.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"text", "Hello\r\nworld\r\n"},
        {"wrongCount", wrongCount},
        {"badNumber", badNumber},
        {"noEnd", noEnd},
        {"noTopicKind", noTopicKind},
        {"milliVolts", milliVolts},
        {"threeFields", threeFields},
        {"binary", QByteArray("HEADER \r\n\0\xff\xfe", 12)},
    };
    for (const Case &c : cases) {
        TCrvContent got;
        // X is preset to {42} so that any write into the caller's content on failure shows up.
        got.X = {42};
        QString error;
        EXPECT_FALSE(ParseCrvFile(c.bytes, got, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(got.X, QVector<double>{42}) << c.name << ": the caller's content must stay";
    }
}
