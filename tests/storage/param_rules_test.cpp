// The parameter workbook's rules: headings, the row texts, the checks and the
// collected message.
#include "param_rules.h"

#include "tracer_settings.h"
#include "xlsworkbook.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Default frequency value and code lists; the voltage and ramp maxima keep their TParamLimits
// defaults.
TParamLimits DefaultLimits()
{
    TParamLimits l;
    l.Frequenzwerte = DefaultFrequenzwerte();
    l.Frequenzen = DefaultFrequenzen();
    return l;
}

// Column 0 has no heading because it holds the set name.
const QStringList kHeadings = {"",      "UR max", "IR max", "UD max", "ID max", "Frequenz",
                               "Rampe", "U direkt", "I direkt", "Dauer"};

// With the default lists, "12,5 Hz" selects frequency code 2.
TExcelparam GoodRow()
{
    TExcelparam p;
    p.Name = "Diode";
    p.URmax = "1500";
    p.IRmax = "100";
    p.UDmax = "50";
    p.IDmax = "1000";
    p.Frequenz = "12,5 Hz";
    p.Rampe = "2";
    p.Udirekt = "1000";
    p.Idirekt = "10";
    p.Dauer = "0.5";
    return p;
}

}  // namespace

TEST(ParamColumns, HeadingsOfTheWorkbookFindEveryParameter)
{
    const TParamColumns c = FindParamColumns(kHeadings);
    EXPECT_EQ(c.URmax, 1);
    EXPECT_EQ(c.IRmax, 2);
    EXPECT_EQ(c.UDmax, 3);
    EXPECT_EQ(c.IDmax, 4);
    EXPECT_EQ(c.Frequenz, 5);
    EXPECT_EQ(c.Rampe, 6);
    EXPECT_EQ(c.Udirekt, 7);
    EXPECT_EQ(c.Idirekt, 8);
    EXPECT_EQ(c.Dauer, 9);
}

TEST(ParamColumns, BlanksCaseRightmostAndSharedHeadings)
{
    // "  U  DIR ekt " normalises to "udirekt"; column 0 is never a heading; the
    // rightmost "Rampe" wins; one heading may carry two key texts.
    const TParamColumns c =
        FindParamColumns({"Rampe", "Rampe alt", "  U  DIR ekt ", "Rampe", "URmax/IRmax", "Testfrequenz"});
    EXPECT_EQ(c.Rampe, 3);
    EXPECT_EQ(c.Udirekt, 2);
    EXPECT_EQ(c.URmax, 4);
    EXPECT_EQ(c.IRmax, 4);
    EXPECT_EQ(c.Frequenz, 5);
    // A parameter without a heading gets column 0, which never holds a value.
    EXPECT_EQ(c.UDmax, 0);
    EXPECT_EQ(c.Dauer, 0);
    EXPECT_EQ(NormalizedHeading("  I direkt "), "idirekt");
}

TEST(ParamRow, TakesTrimmedTextsAndRefusesAnEmptyName)
{
    const TParamColumns c = FindParamColumns(kHeadings);
    TExcelparam p;
    ASSERT_TRUE(TakeParamRow({" Varistor ", " 3000", "250,5 ", "12", "500", " 50 Hz", "1,5", "2500", "100", "0.5"},
                             c, p));
    EXPECT_EQ(p.Name, "Varistor");
    EXPECT_EQ(p.URmax, "3000");
    EXPECT_EQ(p.IRmax, "250,5");
    EXPECT_EQ(p.Frequenz, "50 Hz");
    EXPECT_EQ(p.Rampe, "1,5");
    EXPECT_EQ(p.Dauer, "0.5");
    EXPECT_FALSE(p.FrequenzFehlt);

    // A blank name refuses the row and leaves every field of p empty.
    EXPECT_FALSE(TakeParamRow({"  ", "3000", "1"}, c, p));
    EXPECT_TRUE(p.Name.isEmpty());
    EXPECT_TRUE(p.URmax.isEmpty());
}

// The messages are "<label> <text> Bereich<BR>" when out of range, "<label> <text><BR>" when no
// number is found, and "<label> nicht gefunden<BR>" when the cell is empty. On any error the value
// becomes min.
TEST(ParamCheck, Cases)
{
    struct Case {
        const char *text;
        double min, max;
        const char *error;
        double value;
    };
    const Case cases[] = {
        {"1500", 1, 6000, "", 1500},
        {"12,5", 1, 6000, "", 12.5},
        {"6000", 1, 6000, "", 6000},
        {"6001", 1, 6000, "X 6001 Bereich<BR>", 1},
        {"1", 1, 6000, "", 1},
        {"0,99", 1, 6000, "X 0,99 Bereich<BR>", 1},
        {"0.02", 0.02, 20, "", 0.02},
        {"0.01", 0.02, 20, "X 0.01 Bereich<BR>", 0.02},
        {"-5", 1, 6000, "X -5 Bereich<BR>", 1},
        {"1500 V", 1, 6000, "", 1500},  // characters other than the number are dropped
        {"abc", 1, 6000, "X abc<BR>", 1},
        {"1.000,5", 1, 6000, "X 1.000,5<BR>", 1},
        {"", 1, 6000, "X nicht gefunden<BR>", 1},
        {"   ", 1, 6000, "X nicht gefunden<BR>", 1},
        {"NaN", 1, 6000, "X NaN Bereich<BR>", 1},
    };
    for (const Case &c : cases) {
        // Starts away from every expected value so that each write is observable.
        double value = -7;
        EXPECT_EQ(CheckParamValue("X", c.text, c.min, c.max, value), QString::fromUtf8(c.error)) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(ParamFrequency, Cases)
{
    const TParamLimits l = DefaultLimits();
    const std::pair<const char *, int> cases[] = {
        {"50", 0},  {"50 Hz", 0},  {"25HZ", 1}, {" 12,5 Hz ", 2}, {"6,25 hz", 3}, {"2 Hz", 4},
        {"DC", 5},  {"dc", 5},     {"60 Hz", -1}, {"12.5 Hz", -1}, {"", -1},      {"hz", -1},
    };
    // Text is trimmed, "Hz" is optional in any case, and only a comma separates decimals, so "12.5
    // Hz" is unknown (-1).
    for (const auto &c : cases) EXPECT_EQ(FrequencyCode(c.first, l.Frequenzwerte, l.Frequenzen), c.second) << c.first;
    // A later match overrides an earlier one; an entry without a code selects nothing.
    EXPECT_EQ(FrequencyCode("7", {"7", "7", "7"}, {"a=3", "b=9", "c"}), 9);
}

TEST(ParamSetBuild, GoodRowGivesTheSetAndNoMessage)
{
    ParamSet s;
    EXPECT_EQ(BuildParamSet(GoodRow(), DefaultLimits(), s), "");
    EXPECT_EQ(s.URmax, 1500);
    EXPECT_EQ(s.IRmax, 100);
    EXPECT_EQ(s.UDmax, 50);
    EXPECT_EQ(s.IDmax, 1000);
    EXPECT_EQ(s.Frequenzcode, 2);
    EXPECT_EQ(s.Rampe, 2);
    EXPECT_EQ(s.Udirekt, 1000);
    EXPECT_EQ(s.Idirekt, 10);
    EXPECT_DOUBLE_EQ(s.Dauer, 0.5);
    EXPECT_EQ(ParameterCommand(s), "P1500,1000,50,10000,2,2,1000,100,50");
}

TEST(ParamSetBuild, EmptyFrequencyIsNoError)
{
    TExcelparam p = GoodRow();
    p.Frequenz.clear();
    ParamSet s;
    EXPECT_EQ(BuildParamSet(p, DefaultLimits(), s), "");
    // An empty frequency text is not an error and leaves code -1.
    EXPECT_EQ(s.Frequenzcode, -1);
}

TEST(ParamSetBuild, EveryFailureInOneMessageInTheCheckOrder)
{
    TExcelparam p = GoodRow();
    p.IRmax = "10000";   // above 9999
    p.URmax = "x";       // no number
    p.Dauer = "";        // empty cell
    p.Rampe = "0,5";     // below 1
    p.Frequenz = "60 Hz";
    ParamSet s;
    // The failures are joined in the fixed check order, UR, IR, Dauer, Rampe, with the frequency
    // message last and without a trailing <BR>.
    EXPECT_EQ(BuildParamSet(p, DefaultLimits(), s),
              "UR max x<BR>IR max 10000 Bereich<BR>Dauer nicht gefunden<BR>Rampe 0,5 Bereich<BR>"
              "Frequenz 60 Hz nicht erkannt");
}

TEST(ParamSetBuild, SettingsMaximaBound)
{
    TParamLimits l = DefaultLimits();
    l.MaxSpannung = 3000;
    l.MaxRampe = 5;
    TExcelparam p = GoodRow();
    p.URmax = "3000";
    p.UDmax = "3001";
    p.Rampe = "5";
    ParamSet s;
    // The voltage maximum bounds UD as well as UR; values equal to a maximum pass.
    EXPECT_EQ(BuildParamSet(p, l, s), "UD max 3001 Bereich<BR>");
    EXPECT_EQ(s.URmax, 3000);
    EXPECT_EQ(s.Rampe, 5);
}

TEST(ParamSetBuild, MissingHeadingsAreNamedNotReadFromTheSetName)
{
    // A workbook without "Dauer" and "Frequenz" headings; the set name is a number.
    const QStringList headings = {"", "UR max", "IR max", "UD max", "ID max", "Rampe", "U direkt", "I direkt"};
    TExcelparam p;
    ASSERT_TRUE(TakeParamRow({"10", "1500", "100", "50", "1000", "2", "1000", "10"}, FindParamColumns(headings), p));
    EXPECT_TRUE(p.FrequenzFehlt);
    ParamSet s;
    // Missing columns read as not found, and FrequenzFehlt turns the frequency message into "nicht
    // gefunden" instead of "nicht erkannt"; the numeric set name in column 0 is never taken as
    // Dauer.
    EXPECT_EQ(BuildParamSet(p, DefaultLimits(), s), "Dauer nicht gefunden<BR>Frequenz nicht gefunden");
}

TEST(ParamSetBuild, RowsOfASpreadsheetProgramsWorkbook)
{
    TWorkbookSheet sheet;
    QString error;
    ASSERT_TRUE(ReadFirstWorksheet(QStringLiteral(TK419_TEST_DATA "/storage/Tk419param.xls"), sheet, &error))
        << error.toStdString();
    // Row 0 holds the headings, and the parameter rows follow it.
    const TParamColumns c = FindParamColumns(sheet.Rows.at(0));
    struct Case {
        int row;
        const char *message;
        int frequenzcode;
    };
    const Case cases[] = {
        {1, "", 2},  // Diode 1N4007, 12,5 Hz, duration 0.02
        {2, "", 5},  // DC, every value at its maximum
        {3, "", 0},  // Varistor, 250.5 uA, 50 Hz
        {4, "", -1},  // no frequency (the sheet's sixth row: the empty fifth is not in use)
    };
    for (const Case &k : cases) {
        TExcelparam p;
        ASSERT_TRUE(TakeParamRow(sheet.Rows.at(k.row), c, p)) << k.row;
        ParamSet s;
        EXPECT_EQ(BuildParamSet(p, DefaultLimits(), s), k.message) << k.row;
        EXPECT_EQ(s.Frequenzcode, k.frequenzcode) << k.row;
    }
    TExcelparam empty;
    QStringList blank;
    // An all-blank row as wide as the sheet is refused like a row with an empty name.
    for (int k = 0; k < sheet.ColumnNumbers.size(); ++k) blank << QString();
    EXPECT_FALSE(TakeParamRow(blank, c, empty));
}

TEST(ParamSetBuild, EveryRowOfTheBenchSampleWorkbookIsAccepted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/Tk419param.xls";
    // Runs a helper program from the build folder to write the sample workbook, which must exit
    // with 0.
    const QByteArray command = "\"" TK419_BUILD_DIR "/make_sample_params\" \"" + file.toLocal8Bit() + "\"";
    ASSERT_EQ(std::system(command.constData()), 0);
    TWorkbookSheet sheet;
    ASSERT_TRUE(ReadFirstWorksheet(file, sheet));
    ASSERT_GE(sheet.Rows.size(), 4);
    const TParamColumns c = FindParamColumns(sheet.Rows.at(0));
    for (int r = 1; r < sheet.Rows.size(); ++r) {
        TExcelparam p;
        ASSERT_TRUE(TakeParamRow(sheet.Rows.at(r), c, p)) << r;
        ParamSet s;
        EXPECT_EQ(BuildParamSet(p, DefaultLimits(), s), "") << p.Name.toStdString();
        // Every sample row must name a known frequency.
        EXPECT_GE(s.Frequenzcode, 0) << p.Name.toStdString();
    }
}
