// The value table: cells as laid out, and the workbook read back.
#include "value_table.h"

#include "orvlib_str.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a curve of n points where point i lies at X = 100·i + 0.25 and Y = 1.5·i, with the given
// units and decimals and the info text the table puts below the last point. Point 1 is therefore X
// 100.25, Y 1.5.
TKennlinienDaten Curve(int n, const QString &xUnit = "V", const QString &yUnit = "uA", int decimals = 2)
{
    TKennlinienDaten c;
    for (int i = 0; i < n; ++i) {
        c.X << 100.0 * i + 0.25;
        c.Y << 1.5 * i;
    }
    c.Count = n;
    c.XUnit = xUnit;
    c.YUnit = yUnit;
    c.Decimals = decimals;
    c.Info = QStringLiteral("Test OK");
    return c;
}

// Head data shared by the tests: the title, the parameter text and the nine parameter texts that
// row 3 carries one per column, in the order of the headings.
TValueTableInput Input()
{
    TValueTableInput in;
    in.Testtitel = "Serie A";
    in.ParamText = "manuell";
    in.ParamTexts = QStringList{"1.600 V", "10,00 uA", "2 V", "5,00 uA", "50 Hz", "2,0 s", "1.000 V", "1,00 uA", "1,0 s"};
    return in;
}

// Each test here runs with a comma as decimal separator. The global format settings are saved
// before each test and put back after it, so a test that changes them, as the units test does,
// cannot leak into others.
class ValueTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char(',');
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
};

TEST_F(ValueTable, HeadRowsAndHeadings)
{
    TValueTableInput in = Input();
    in.CurveR = Curve(3);
    const TWorkbookTable t = BuildValueTable(in);
    EXPECT_EQ(t.cell(0, 0).text, "Serie A");
    EXPECT_TRUE(t.cell(0, 0).bold);
    EXPECT_EQ(t.cell(1, 0).text, "manuell");
    const QStringList headings{"UR-Max", "IR-Max", "UD-Max", "ID-Max", "Freq", "Rampe", "U-Direkt", "I-Direkt", "Dauer"};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(t.cell(2, c).text, headings[c]);
        EXPECT_TRUE(t.cell(2, c).bold);
        EXPECT_EQ(t.cell(3, c).text, in.ParamTexts[c]);
        EXPECT_FALSE(t.cell(3, c).bold);
        EXPECT_EQ(t.cell(4, c).kind, TWorkbookCell::Empty);
    }
    // Row 5 takes its units from curve R. With no curve D set, UD and ID carry no unit, while the
    // four direct columns show theirs even without direct values; column 4 has no text.
    const QStringList row5{"UR(V)", "IR(uA)", "UD", "ID", "", "UR-Direkt (V)", "IR-Direkt (uA)", "UD-Direkt (V)",
                           "ID-Direkt (uA)"};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(t.cell(5, c).text, row5[c]) << c;
}

// R with 3 points, D empty: points 1 and 2, then the result text; nothing below D's headings.
TEST_F(ValueTable, PointsFromTheSecondOnAndTheResultBelowTheLast)
{
    TValueTableInput in = Input();
    in.CurveR = Curve(3);
    const TWorkbookTable t = BuildValueTable(in);
    EXPECT_EQ(ValueTableRowCount(in), 11);
    // Point 0 is skipped, so row 6 is point 1. X 100.25, shown with one decimal, rounds to 100,3;
    // Y 1.5 with the curve's two decimals becomes 1,50.
    EXPECT_EQ(t.cell(6, 0).text, "100,3");
    EXPECT_EQ(t.cell(6, 1).text, "1,50");
    EXPECT_EQ(t.cell(7, 0).text, "200,3");
    EXPECT_EQ(t.cell(7, 1).text, "3,00");
    EXPECT_EQ(t.cell(8, 0).text, "Test OK");
    EXPECT_EQ(t.cell(8, 1).kind, TWorkbookCell::Empty);
    // With D empty, its columns and the direct columns stay empty on rows 6 to 10.
    for (int r = 6; r < 11; ++r)
        for (int c : {2, 3, 5, 6, 7, 8}) EXPECT_EQ(t.cell(r, c).kind, TWorkbookCell::Empty) << r << "," << c;
}

// The reference comparison's line stands below the info line of the curve it judged.
TEST_F(ValueTable, TheVerdictBelowTheJudgedCurvesInfo)
{
    // R with 3 points puts its info at row 8. D with 4 points writes points 1 to 3 in rows 6 to 8
    // and its info at row 9 of column 2. The verdict therefore goes to row 9 in column 0 by
    // default, and to row 10 in column 2 once VerdictOnD is set.
    TValueTableInput in = Input();
    in.CurveR = Curve(3);
    in.CurveD = Curve(4);
    in.VerdictLine = "Referenzvergleich: n.i.O., 92 Punkte bewertet";
    TWorkbookTable t = BuildValueTable(in);
    EXPECT_EQ(t.cell(8, 0).text, "Test OK");
    EXPECT_EQ(t.cell(9, 0).text, in.VerdictLine);
    EXPECT_EQ(t.cell(10, 2).kind, TWorkbookCell::Empty);
    in.VerdictOnD = true;
    t = BuildValueTable(in);
    EXPECT_EQ(t.cell(9, 0).kind, TWorkbookCell::Empty);
    EXPECT_EQ(t.cell(10, 2).text, in.VerdictLine);
}

TEST_F(ValueTable, UnitsAndDecimalsOfEachCurve)
{
    struct Case {
        QString xUnit, yUnit;
        int decimals;
        QChar separator;
        QString u, i;
    };
    // Point 1: 100.25 in xUnit, 1.5 in yUnit.
    const Case cases[] = {
        {"V", "uA", 2, ',', "100,3", "1,50"},
        {"kV", "mA", 4, ',', "100250,0", "0,0015"},
        {"MV", "A", 1, '.', "0.1", "1.5"},
    };
    // Each case sets the separator globally before building; TearDown restores it afterwards. X is
    // always shown with one decimal and Y with the curve's decimals, and the shown numbers change
    // with the units.
    for (const Case &c : cases) {
        FormatSettings().DecimalSeparator = c.separator;
        TValueTableInput in = Input();
        in.CurveD = Curve(2, c.xUnit, c.yUnit, c.decimals);
        const TWorkbookTable t = BuildValueTable(in);
        EXPECT_EQ(t.cell(6, 2).text, c.u);
        EXPECT_EQ(t.cell(6, 3).text, c.i);
        EXPECT_EQ(t.cell(7, 2).text, "Test OK");
        // Curve D's heading in row 5 carries its X unit once the curve is set.
        EXPECT_EQ(t.cell(5, 2).text, "UD(" + c.xUnit + ")");
    }
}

TEST_F(ValueTable, DirectCellsOnlyWhenTheirTextIsSet)
{
    TValueTableInput in = Input();
    // StromDezimalen sets the decimals of the current cell only: 12.5 becomes 12,50, while the
    // voltage 1234.56 keeps one decimal and becomes 1234,6.
    in.StromDezimalen = 2;
    in.DirektR[0] = 1234.56;
    in.DirektR[1] = 12.5;
    in.DirektD[0] = 1.0;
    in.DirektD[1] = 3.0;
    in.DirektRText = "Sperrtest i.O.";
    // A text of blanks counts as unset. D's direct values and its text are not written, though its
    // heading in row 5 stays.
    in.DirektDText = "   ";
    const TWorkbookTable t = BuildValueTable(in);
    EXPECT_EQ(t.cell(6, 5).text, "1234,6");
    EXPECT_EQ(t.cell(6, 6).text, "12,50");
    EXPECT_EQ(t.cell(7, 5).text, "Sperrtest i.O.");
    for (int c : {7, 8}) {
        EXPECT_EQ(t.cell(6, c).kind, TWorkbookCell::Empty);
        EXPECT_EQ(t.cell(7, c).kind, TWorkbookCell::Empty);
    }
    EXPECT_EQ(t.cell(5, 7).text, "UD-Direkt (V)");
}

TEST_F(ValueTable, ReadsBackFromTheWorkbook)
{
    TValueTableInput in = Input();
    // R with 1000 points fills rows 6 to 1004 with points 1 to 999 and puts its info at row 1005,
    // giving 5 + 1000 + 1 = 1006 rows. D with 4 points ends with its info at row 9 of column 2.
    in.CurveR = Curve(1000);
    in.CurveD = Curve(4);
    const TWorkbookTable t = BuildValueTable(in);
    QTemporaryDir dir;
    const QString name = dir.path() + "/Probe_0001.xls";
    QString error;
    ASSERT_TRUE(WriteXlsWorkbook(name, t, &error)) << error.toStdString();
    TWorkbookSheet sheet;
    ASSERT_TRUE(ReadFirstWorksheet(name, sheet, &error)) << error.toStdString();
    EXPECT_EQ(sheet.rowCount(), 5 + 1000 + 1);
    // Each cell the table holds must come back from the first worksheet with the same text.
    for (const auto &entry : t.cells())
        EXPECT_EQ(sheet.cell(entry.first.first, entry.first.second), entry.second.text)
            << entry.first.first << "," << entry.first.second;
    EXPECT_EQ(sheet.cell(1005, 0), "Test OK");
    EXPECT_EQ(sheet.cell(9, 2), "Test OK");
}

}  // namespace
