/*
 * Unit tests of the string helpers: number parsing and formatting, date and time texts, boolean
 * words, padding, replacing, field and list splitting, path pieces, and names made for files or
 * translation keys. Formatting reads the global FormatSettings and BoolWords, so tests that depend
 * on them first create a FormatReset.
 */
#include "orvlib_str.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The constructor resets the formats and boolean words and clears the thousand separator. The
// destructor restores the format defaults at the end of the test scope, so a changed separator
// does not reach later tests; BoolWords is reset only on construction.
struct FormatReset {
    FormatReset()
    {
        FormatSettings() = TFormatSettings{};
        FormatSettings().ThousandSeparator = QChar();
        BoolWords() = TBoolWords{};
    }
    ~FormatReset() { FormatSettings() = TFormatSettings{}; }
};

TEST(Str, ZeroPadPadsAndCuts)
{
    EXPECT_EQ(ZeroPad(7, 3), "007");
    // The number gets leading zeros and is then cut to the width, keeping the leftmost digits:
    // 1000 gives 100 and 1234 gives 123.
    EXPECT_EQ(ZeroPad(1000, 3), "100");
    EXPECT_EQ(ZeroPad(1234, 3), "123");
    EXPECT_EQ(ZeroPad(5, 0), "");
}

TEST(Str, DateAndTimeTexts)
{
    const QDateTime t(QDate(2026, 3, 4), QTime(9, 5, 3, 7));
    // Milliseconds follow a colon, not a dot. The stamp is a two-digit year followed by month,
    // day, hour, minute and second.
    EXPECT_EQ(FormatTimeMs(t), "09:05:03:007");
    EXPECT_EQ(DateToYYYYMMDD(t), "20260304");
    EXPECT_EQ(DateTimeToStamp12(t), "260304090503");
}

TEST(Str, ParseFloatAcceptsPointCommaAndUnits)
{
    FormatReset reset;
    // Point and comma both count as the decimal separator. Text after a blank is ignored as a
    // unit, empty text gives 0, and a leading comma gives 0.5.
    const struct {
        const char *text;
        double value;
    } cases[] = {{"12.5", 12.5}, {"12,5", 12.5},   {"12,5 V", 12.5}, {"-0,5", -0.5},
                 {"", 0.0},      {"1500", 1500.0}, {",5", 0.5}};
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(ParseFloat(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(ParseFloat("inf")));
    EXPECT_TRUE(std::isnan(ParseFloat("NaN")));
    // Text that is not a number throws EConvertError, including the mixed form 1.234,5, a lone
    // minus and a bare unit.
    for (const char *bad : {"abc", "1.234,5", "-", "1-2", "V"})
        EXPECT_THROW(ParseFloat(bad), EConvertError) << bad;
}

TEST(Str, FloatToFixedUsesGivenSeparator)
{
    EXPECT_EQ(FloatToFixed(3.14159, 2, ','), "3,14");
    // Rounding goes half away from zero, so -2.5 with no decimals gives -3. -0.001 rounds to zero
    // and loses its minus.
    EXPECT_EQ(FloatToFixed(-2.5, 0, ','), "-3");
    EXPECT_EQ(FloatToFixed(1500, 1, '.'), "1500.0");
    EXPECT_EQ(FloatToFixed(-0.001, 2, ','), "0,00");
}

TEST(Str, FormatFloatDisplayPatterns)
{
    FormatReset reset;
    // The default decimal separator here is a comma. Text after the number pattern is kept as a
    // unit, a trailing semicolon is dropped, and the E+0 patterns give exponent form with one
    // leading digit.
    const struct {
        const char *format;
        double value;
        const char *text;
    } cases[] = {
        {",0 V ", 1500, "1500 V "},
        {",0 uA;", 12.345, "12 uA"},
        {",0.0 uA;", 12.345, "12,3 uA"},
        {",0.00 uA;", 12.345, "12,35 uA"},  // half away from zero on the exact decimal value
        {",0.00 uA;", -3.2, "-3,20 uA"},
        {",0.0 s", 0.02, "0,0 s"},
        {",0 V;", 999.5, "1000 V"},
        {"#0", 1499.5, "1500"},
        {"#0", 0.2, "0"},
        {"#0.0", 2.25, "2,3"},
        {"#0.00", 0.125, "0,13"},
        {"#0.00", 2.675, "2,67"},  // the double is just below 2.675
        {"#0.0", -0.04, "0,0"},    // no minus on a value that rounds to zero
        {"0.000000E+0", 1234.5, "1,234500E+3"},
        {"0.000000E+0", 0, "0,000000E+0"},
        {"0.000000E+0", -0.00012345, "-1,234500E-4"},
        {"0.000000E+0", 9.9999999, "1,000000E+1"},
        {"0.000000E+0", 1e-20, "1,000000E-20"},
    };
    // 9.9999999 rounds to 10 at six decimals, so the exponent moves up and the result is
    // 1,000000E+1.
    for (const auto &c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;

    // Once a thousand separator is set, the comma pattern groups by three (1.234.567); the #
    // pattern does not group.
    FormatSettings().ThousandSeparator = '.';
    EXPECT_EQ(FormatFloat(",0 V ", 1234567), "1.234.567 V ");
    EXPECT_EQ(FormatFloat("#0", 1234567), "1234567");
    FormatSettings().DecimalSeparator = '.';
    // 0.5 in exponent form is 5 times ten to the minus one, written with the point now set as
    // separator.
    EXPECT_EQ(FormatFloat("0.000000E+0", 0.5), "5.000000E-1");
}

TEST(Str, GeneralFormatHasFifteenDigitsAndProgramSeparator)
{
    FormatReset reset;
    // At most fifteen significant digits are used, so 0.1 + 0.2 prints as 0,3. Small values switch
    // to exponent form with no plus sign and no zero padding.
    EXPECT_EQ(FloatToStrGeneral(5.5), "5,5");
    EXPECT_EQ(FloatToStrGeneral(1500), "1500");
    EXPECT_EQ(FloatToStrGeneral(0.1 + 0.2), "0,3");
    EXPECT_EQ(FloatToStrGeneral(1e-5), "1E-5");
}

TEST(Str, BooleanWords)
{
    FormatReset reset;
    // Text is trimmed and matched, whatever its case, against the true words. Anything else is
    // false, including empty text and I.O without its last dot.
    for (const char *t : {"yes", " Ja ", "TRUE", "1", "-1", "on", "OK", "I.O.", "io", "aktiv", "Wahr"})
        EXPECT_TRUE(TextToBool(t)) << t;
    for (const char *f : {"", "nein", "2", "x", "false", "I.O"}) EXPECT_FALSE(TextToBool(f)) << f;
    // BoolToText writes true and false until BoolWords is localized, and the localized words from
    // then on.
    EXPECT_EQ(BoolToText(true), "true");
    BoolWords().Localized = true;
    EXPECT_EQ(BoolToText(true), "ja");
    EXPECT_EQ(BoolToText(false), "nein");
}

TEST(Str, BitTextStartsWithBitZero)
{
    // Bit 0 is the leftmost character: 32 is bit 5, so the sixth character is 1.
    EXPECT_EQ(BitText16(32), "0000010000000000");
    EXPECT_EQ(BitText16(0xFFFF), QString(16, '1'));
}

TEST(Str, ControlCharacters)
{
    // Control characters are shown as their code in angle brackets. The German letters, µ and €
    // pass through unchanged, while © is shown as its code.
    EXPECT_EQ(VisibleControlChars("I;\r"), "I;<13>");
    const QString german = QString::fromUtf8("Spannung ä µA € ß");
    EXPECT_EQ(VisibleControlChars(german), german);
    EXPECT_EQ(VisibleControlChars(QString::fromUtf8("a©b")), "a<169>b");
    // Each control character becomes one blank, so CRLF gives two blanks.
    EXPECT_EQ(ControlCharsToBlank("a\r\nb\tc"), "a  b c");
}

TEST(Str, PaddingAndBlanks)
{
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    // PadRight also cuts longer text to the width, as the log's source column shows.
    EXPECT_EQ(PadRight("ErrInfoLonger", 10), "ErrInfoLon");
    QString t = "   x y ";
    TrimLeadingBlanks(t);
    EXPECT_EQ(t, "x y ");
    EXPECT_EQ(RemoveBlanks(" a b "), "ab");
    EXPECT_EQ(RemoveChar('-', "1-2-3"), "123");
}

TEST(Str, ReplaceRestartsAndTerminates)
{
    // ReplaceFirst matches regardless of case and changes only the first match.
    EXPECT_EQ(ReplaceFirst("Hello hello", "HELLO", "x"), "x hello");
    EXPECT_EQ(ReplaceAll("\"   a", "\" ", "\""), "\"a");  // the replacement forms new matches
    EXPECT_EQ(ReplaceAll("aXA", "a", "aa"), "aaXaa");     // would never end if restarted
    // An empty search text leaves the input unchanged.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(Str, Fields)
{
    // Fields are counted from 1. Position 0 or a position past the last field gives empty text,
    // and FieldAsInteger gives 0 for a missing or non-numeric field.
    EXPECT_EQ(ExtractField(',', 2, "I5,12,x"), "12");
    EXPECT_EQ(ExtractField(',', 4, "I5,12,x"), "");
    EXPECT_EQ(ExtractField(',', 0, "a"), "");
    EXPECT_EQ(FieldAsInteger("I5,12,x", 2), 12);
    EXPECT_EQ(FieldAsInteger("I5,12,x", 3), 0);
    EXPECT_EQ(FieldAsInteger("I5,12,x", 9), 0);
}

TEST(Str, SplitQuotedList)
{
    // Quoted items may contain commas. Blanks around items are dropped, empty middle items stay, a
    // trailing comma adds no item, and items are joined with CRLF.
    EXPECT_EQ(SplitQuotedList("\"1500 V=1500\",\"3 kV=3000\",\"6 kV=6000\""),
              "1500 V=1500\r\n3 kV=3000\r\n6 kV=6000");
    EXPECT_EQ(SplitQuotedList(" \"a, b\" ,  \"c\" "), "a, b\r\nc");
    EXPECT_EQ(SplitQuotedList("a,b,,c"), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(SplitQuotedList("a,b,"), "a\r\nb");
    // A quote, comma, quote sequence inside an unquoted item also splits it.
    EXPECT_EQ(SplitQuotedList("a\",\"b"), "a\r\nb");
    EXPECT_EQ(SplitQuotedList("   "), "");
}

TEST(Str, PathPieces)
{
    QString folder, name;
    // Without any separator, both outputs are cleared and false is returned. A slash counts as a
    // separator too.
    EXPECT_FALSE(SplitAtLastBackslash("file.txt", folder, name));
    EXPECT_TRUE(folder.isEmpty() && name.isEmpty());
    EXPECT_TRUE(SplitAtLastBackslash("C:\\Daten\\Run.crv", folder, name));
    EXPECT_EQ(folder, "C:\\Daten");
    EXPECT_EQ(name, "Run.crv");
    EXPECT_TRUE(SplitAtLastBackslash("/home/st/" + QString(40, 'n'), folder, name));
    EXPECT_EQ(folder, "/home/st");
    // The name part is cut to thirty characters: the 40 n's keep 30.
    EXPECT_EQ(name.size(), 30);
    // The position is 1-based: the slash at index 3 gives 4, and text without a separator gives 0.
    EXPECT_EQ(LastBackslashPos("a\\b/c"), 4);
    EXPECT_EQ(LastBackslashPos("abc"), 0);

    // In a drive path, doubled separators collapse and trailing ones are dropped. A path starting
    // with two backslashes keeps its doubled separators and loses only the trailing one.
    EXPECT_EQ(NormalizeFolder("D:\\Daten\\\\Neu\\\\"), "D:\\Daten\\Neu");
    EXPECT_EQ(NormalizeFolder("/data//neu///"), "/data/neu");
    EXPECT_EQ(NormalizeFolder("\\\\server\\\\share\\"), "\\\\server\\\\share");
}

TEST(Str, NormalizeName)
{
    EXPECT_EQ(NormalizeName("tk419"), "TK419");
    // The result is upper-cased, with ä, ö, ü and ß spelled out as AE, OE, UE and SS. Blanks and
    // the separators shown become underscores, and a trailing ! is dropped.
    EXPECT_EQ(NormalizeName("my prog<skip>.v2/x"), "MY_PROG_V2_X");
    EXPECT_EQ(NormalizeName(QString::fromUtf8("Größe Ärger-ü_1!")), "GROESSE_AERGER-UE_1");
}

TEST(Str, TranslationKeys)
{
    // Keys are upper-cased, with blanks and the <BR> tag removed. Each punctuation character shown
    // becomes its own code framed by underscores, such as _KL_ for <.
    const struct {
        const char *text;
        const char *key;
    } cases[] = {
        {" F e h l e r ", "FEHLER"},
        {"Fehler", "FEHLER"},
        {"Programm wird beendet", "PROGRAMMWIRDBEENDET"},
        {"Sprache(Land)", "SPRACHE_KA_LAND_KZ_"},
        {"Zeile<BR>zwei", "ZEILEZWEI"},
        {"a<b", "A_KL_B"},
        {"a>b", "A_GR_B"},
        {"50% $ & * / ? @ [x] {y}", "50_PR__DOL__UND__AST__DIV__FZ__AT__AA_X_AZ__SA_Y_SZ_"},
        {"µA €", "_MUE_A_EUR_"},
        {"Übergröße", "UEBERGROESSE"},
    };
    for (const auto &c : cases) EXPECT_EQ(MakeTranslationKey(QString::fromUtf8(c.text)), c.key) << c.text;
}

TEST(Str, SafeFileComponent)
{
    // changed starts as true so the test shows the call setting it to false when nothing was
    // replaced.
    bool changed = true;
    EXPECT_EQ(SafeFileComponent("Los 4711", &changed), "Los 4711");
    EXPECT_FALSE(changed);
    EXPECT_EQ(SafeFileComponent("../etc/passwd", &changed), ".._etc_passwd");
    EXPECT_TRUE(changed);
    // A bare .. is replaced as a whole, while dots inside a longer name stay.
    EXPECT_EQ(SafeFileComponent(".."), "__");
    EXPECT_EQ(SafeFileComponent("a\\b\nc"), "a_b_c");
}

TEST(Str, ParseDateTimeFallsBackAndReloadsFormats)
{
    FormatReset reset;
    FormatSettings().ShortDateFormat = "MM/DD/YYYY";
    // The text does not fit the set short date format, yet the day.month.year form still parses.
    // Afterwards, the formats have been reloaded from the system.
    const QDateTime dt = ParseDateTime("24.12.2026 13:45:10");
    EXPECT_EQ(dt, QDateTime(QDate(2026, 12, 24), QTime(13, 45, 10)));
    EXPECT_NE(FormatSettings().ShortDateFormat, "dd.MM.yyyy");  // formats come from the system again

    const QDateTime before = QDateTime::currentDateTime();
    // Text that is not a date gives about the current time instead of throwing.
    const QDateTime now = ParseDateTime("kein Datum");
    EXPECT_GE(now, before.addSecs(-1));
}

}  // namespace
