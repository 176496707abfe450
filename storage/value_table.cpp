/*
 * Lays out one measurement series as a workbook table. Rows 0 to 3 hold the title, the parameter
 * set's name, and the nine parameter headings with their texts. Row 5 holds the column headings.
 * From row 6 on come the reverse curve (columns 0 and 1), the forward curve (columns 2 and 3) and
 * the direct tests (columns 5 to 8); column 4 stays empty. DirectValueNumbers formats the direct
 * values once, BuildValueTable puts them into cells, and DirectValueTexts adds the units for
 * display.
 */
#include "value_table.h"

#include "crv.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

namespace {

// Currents stay in the unit of the heading; only milliamperes are converted.
double CurrentFactor(const QString &unit)
{
    // A unit "mA" in any letter case gives 0.001 and every other unit gives 1, so 12500 with "mA"
    // becomes 12.5.
    return unit.compare(QLatin1String("MA"), Qt::CaseInsensitive) == 0 ? 0.001 : 1.0;
}

QString Fixed(double value, int decimals)
{
    return FloatToFixed(value, decimals, FormatSettings().DecimalSeparator);
}

QString UnitHeading(const QString &name, const QString &unit, bool withUnit)
{
    const QString t = TranslateText(name);
    return withUnit ? t + QLatin1Char('(') + unit + QLatin1Char(')') : t;
}

// UR, IR, UD, ID in the headings' units, fixed point; a direct test without a
// result gives two empty texts.
QStringList DirectValueNumbers(const TValueTableInput &in)
{
    // The result always has four entries, so callers may index 0 to 3 without checking. A test
    // whose text is blank keeps its pair empty even when its values are non-zero.
    const double fu = CrvXFactor(in.XUnit), fi = CurrentFactor(in.YUnit);
    QStringList out;
    const auto add = [&](const QString &text, const double (&values)[2]) {
        if (text.trimmed().isEmpty())
            out << QString() << QString();
        else
            out << Fixed(values[0] * fu, 1) << Fixed(values[1] * fi, in.StromDezimalen);
    };
    add(in.DirektRText, in.DirektR);
    add(in.DirektDText, in.DirektD);
    return out;
}

// Points 1 .. Count-1 from row 6 on, the device's result text below the last
// one and the reference comparison's line (if any) below that.
void PutCurve(TWorkbookTable &table, const TKennlinienDaten &curve, int column, const QString &verdictLine)
{
    const int n = curve.points();
    if (n == 0) return;
    const double fu = CrvXFactor(curve.XUnit), fi = CurrentFactor(curve.YUnit);
    // Point 0 is never written and point i goes to row 5 + i. With 4 points, rows 6 to 8 hold
    // points 1 to 3, row 9 the info text and row 10 the verdict line.
    for (int i = 1; i < n; ++i) {
        table.setText(5 + i, column, Fixed(curve.X.at(i) * fu, 1));
        table.setText(5 + i, column + 1, Fixed(curve.Y.at(i) * fi, curve.Decimals));
    }
    table.setText(5 + n, column, curve.Info);
    if (!verdictLine.isEmpty()) table.setText(6 + n, column, verdictLine);
}

}  // namespace

QStringList DirectValueTexts(const TValueTableInput &in)
{
    QStringList out = DirectValueNumbers(in);
    for (int k = 0; k < out.size(); ++k)
        if (!out[k].isEmpty()) out[k] += QLatin1Char(' ') + (k % 2 == 0 ? in.XUnit : in.YUnit);
    return out;
}

int ValueTableRowCount(const TValueTableInput &input)
{
    return std::max(input.CurveR.points(), input.CurveD.points()) + 8;
}

TWorkbookTable BuildValueTable(const TValueTableInput &in)
{
    TWorkbookTable table;
    const bool bold = true;
    table.setText(0, 0, in.Testtitel, bold);
    table.setText(1, 0, in.ParamText, bold);
    const char *const headings[kValueTableColumns] = {"UR-Max", "IR-Max", "UD-Max", "ID-Max", "Freq",
                                                      "Rampe",  "U-Direkt", "I-Direkt", "Dauer"};
    for (int c = 0; c < kValueTableColumns; ++c) {
        table.setText(2, c, TranslateText(QLatin1String(headings[c])), bold);
        table.setText(3, c, in.ParamTexts.value(c));
    }

    // A curve without points gets its heading without a unit.
    const bool hasR = in.CurveR.points() > 0, hasD = in.CurveD.points() > 0;
    table.setText(5, 0, UnitHeading(QStringLiteral("UR"), in.CurveR.XUnit, hasR), bold);
    table.setText(5, 1, UnitHeading(QStringLiteral("IR"), in.CurveR.YUnit, hasR), bold);
    table.setText(5, 2, UnitHeading(QStringLiteral("UD"), in.CurveD.XUnit, hasD), bold);
    table.setText(5, 3, UnitHeading(QStringLiteral("ID"), in.CurveD.YUnit, hasD), bold);
    const auto direct = [&](const char *name, const QString &unit) {
        // The whole heading, unit included, goes through the translation, e.g. "UR-Direkt (V)".
        return TranslateText(QLatin1String(name) + unit + QLatin1Char(')'));
    };
    table.setText(5, 5, direct("UR-Direkt (", in.XUnit), bold);
    table.setText(5, 6, direct("IR-Direkt (", in.YUnit), bold);
    table.setText(5, 7, direct("UD-Direkt (", in.XUnit), bold);
    table.setText(5, 8, direct("ID-Direkt (", in.YUnit), bold);

    const QStringList values = DirectValueNumbers(in);
    const auto putDirect = [&](const QString &text, int first, int column) {
        // Row 6 takes the two values, and row 7 takes the test's own text under its voltage
        // column.
        if (text.trimmed().isEmpty()) return;
        table.setText(6, column, values[first]);
        table.setText(6, column + 1, values[first + 1]);
        table.setText(7, column, text);
    };
    putDirect(in.DirektRText, 0, 5);
    putDirect(in.DirektDText, 2, 7);

    // Only one curve gets the verdict line: the forward one when VerdictOnD is set, otherwise the
    // reverse one.
    PutCurve(table, in.CurveR, 0, in.VerdictOnD ? QString() : in.VerdictLine);
    PutCurve(table, in.CurveD, 2, in.VerdictOnD ? in.VerdictLine : QString());
    return table;
}
