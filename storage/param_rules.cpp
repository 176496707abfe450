/*
 * Turns a parameter workbook's heading row and one chosen row into a checked ParamSet.
 * FindParamColumns maps headings to columns, and TakeParamRow reads the chosen row's cells through
 * that map as trimmed texts. BuildParamSet then checks each value against TParamLimits with
 * CheckParamValue and resolves the frequency with FrequencyCode. It collects every failure into
 * one message instead of stopping at the first.
 */
#include "param_rules.h"

#include "orvlib_str.h"
#include "orvlib_translate.h"

namespace {

const QString kBr = QStringLiteral("<BR>");

QString Cell(const QStringList &row, int column)
{
    return column >= 0 && column < row.size() ? row.at(column).trimmed() : QString();
}

// A parameter without a heading has no cell: it must be named as missing,
// not read from the set name.
QString ParamCell(const QStringList &row, int column)
{
    // Column 0 stands for "no heading found", so it yields an empty cell.
    return column > 0 ? Cell(row, column) : QString();
}

}  // namespace

QString NormalizedHeading(const QString &heading)
{
    QString h = heading.trimmed();
    // Only space characters are removed. For example, "U direkt" becomes "udirekt", which contains
    // "udir".
    h.remove(QLatin1Char(' '));
    return h.toLower();
}

TParamColumns FindParamColumns(const QStringList &headingRow)
{
    TParamColumns c;
    const std::pair<const char *, int *> keys[] = {
        {"urmax", &c.URmax},     {"irmax", &c.IRmax},     {"udmax", &c.UDmax},
        {"idmax", &c.IDmax},     {"udir", &c.Udirekt},    {"idir", &c.Idirekt},
        {"ramp", &c.Rampe},      {"freq", &c.Frequenz},   {"dauer", &c.Dauer},
    };
    for (int col = 1; col < headingRow.size(); ++col) {
        const QString h = NormalizedHeading(headingRow.at(col));
        // There is no break: a heading containing several keys sets them all, and a later column
        // overwrites an earlier one.
        for (const auto &k : keys)
            if (h.contains(QLatin1String(k.first))) *k.second = col;
    }
    return c;
}

bool TakeParamRow(const QStringList &row, const TParamColumns &columns, TExcelparam &param)
{
    // Reset first, so a false return leaves `param` empty.
    param = TExcelparam();
    const QString name = Cell(row, 0);
    if (name.isEmpty()) return false;
    param.Name = name;
    param.URmax = ParamCell(row, columns.URmax);
    param.IRmax = ParamCell(row, columns.IRmax);
    param.UDmax = ParamCell(row, columns.UDmax);
    param.IDmax = ParamCell(row, columns.IDmax);
    param.Frequenz = ParamCell(row, columns.Frequenz);
    param.Rampe = ParamCell(row, columns.Rampe);
    param.Udirekt = ParamCell(row, columns.Udirekt);
    param.Idirekt = ParamCell(row, columns.Idirekt);
    param.Dauer = ParamCell(row, columns.Dauer);
    // Set from the column map, not the cell, so an empty cell under an existing heading is not
    // flagged.
    param.FrequenzFehlt = columns.Frequenz <= 0;
    return true;
}

QString CheckParamValue(const QString &name, const QString &text, double min, double max, double &value)
{
    // Set to min up front, so every failing path leaves `value` at min.
    value = min;
    if (text.trimmed().isEmpty())
        return name + QLatin1Char(' ') + TranslateText(QStringLiteral("nicht gefunden")) + kBr;
    double v = 0;
    try {
        v = ParseFloat(text);
    } catch (const EConvertError &) {
        return name + QLatin1Char(' ') + text + kBr;
    }
    // Written so that NaN fails too.
    if (v > max || !(v >= min))
        return name + QLatin1Char(' ') + text + QLatin1Char(' ') + TranslateText(QStringLiteral("Bereich")) + kBr;
    value = v;
    return QString();
}

int FrequencyCode(const QString &text, const QStringList &frequenzwerte, const QStringList &frequenzen)
{
    // For example, "12,5 Hz" becomes "12,5 hz", then "12,5 " once the "hz" is removed, and "12,5"
    // after trimming.
    QString t = text.trimmed().toLower();
    const int hz = t.indexOf(QLatin1String("hz"));
    if (hz >= 0) t.remove(hz, 2);
    t = t.trimmed();
    int code = -1;
    if (t.isEmpty()) return code;
    // Only positions present in both lists are compared. There is no break, so the last matching
    // entry with a valid code wins.
    for (int k = 0; k < frequenzwerte.size() && k < frequenzen.size(); ++k) {
        if (t.compare(frequenzwerte.at(k).trimmed(), Qt::CaseInsensitive) != 0) continue;
        const QString entry = frequenzen.at(k);
        const int eq = entry.indexOf(QLatin1Char('='));
        bool ok = false;
        // For example, the entry "x = 3" yields 3, while an entry without "=" yields no code.
        const int c = eq >= 0 ? entry.mid(eq + 1).trimmed().toInt(&ok) : 0;
        // An entry without a code cannot select one.
        if (ok) code = c;
    }
    return code;
}

QString BuildParamSet(const TExcelparam &param, const TParamLimits &limits, ParamSet &set)
{
    set = ParamSet();
    QString collected;
    struct Check {
        const char *name;
        const QString &text;
        double min, max;
        double &field;
    };
    // Voltages, currents and ramp need at least 1, and Dauer needs at least 0.02. All eight are
    // checked even after a failure.
    const Check checks[] = {
        {"UR max", param.URmax, 1, limits.MaxSpannung, set.URmax},
        {"UD max", param.UDmax, 1, limits.MaxSpannung, set.UDmax},
        {"Udirekt", param.Udirekt, 1, limits.MaxSpannung, set.Udirekt},
        {"IR max", param.IRmax, 1, limits.MaxStrom, set.IRmax},
        {"ID max", param.IDmax, 1, limits.MaxStrom, set.IDmax},
        {"Idirekt", param.Idirekt, 1, limits.MaxStrom, set.Idirekt},
        {"Dauer", param.Dauer, 0.02, limits.MaxDauer, set.Dauer},
        {"Rampe", param.Rampe, 1, limits.MaxRampe, set.Rampe},
    };
    for (const Check &c : checks)
        collected += CheckParamValue(TranslateText(QLatin1String(c.name)), c.text, c.min, c.max, c.field);

    const QString frequenz = TranslateText(QStringLiteral("Frequenz"));
    if (param.FrequenzFehlt) {
        // Unlike the value checks, this line ends without "<BR>".
        collected += frequenz + QLatin1Char(' ') + TranslateText(QStringLiteral("nicht gefunden"));
    } else {
        set.Frequenzcode = FrequencyCode(param.Frequenz, limits.Frequenzwerte, limits.Frequenzen);
        // An empty frequency cell leaves Frequenzcode at -1 with no message.
        if (set.Frequenzcode < 0 && !param.Frequenz.trimmed().isEmpty())
            collected += frequenz + QLatin1Char(' ') + param.Frequenz + QLatin1Char(' ') +
                         TranslateText(QStringLiteral("nicht erkannt"));
    }
    return collected;
}
