/*
 * Writes and reads the text curve files (.crv) of a measurement run. BuildCrvFile lays out keyword
 * rows, each passed through TranslateText, then one tab-separated x/y row per point scaled by
 * CrvXFactor and CrvYFactor; it ends every row with CR LF and encodes the text as Cp1252.
 * WriteCrvFiles stores the first curve as <stem>_Ur.crv and the second as <stem>_Ud.crv in the
 * data folder. ParseCrvFile reads such a file back, accepting each keyword either as written or as
 * translated, and checks TOPIC, XVAL, YVAL and COUNT against the data rows.
 */
#include "crv.h"

#include "orvlib_fil.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QDir>
#include <cmath>
#include <QLocale>
#include <QStringList>

// Case-insensitive, so "kV", "KV" and "kv" all give 1000 and "mV" gives 0.001; e.g. 1.2 kV is
// written as 1200. Any other unit, including an empty one, leaves values unchanged.
double CrvXFactor(const QString &xUnit)
{
    if (xUnit.compare(QLatin1String("KV"), Qt::CaseInsensitive) == 0) return 1000.0;
    if (xUnit.compare(QLatin1String("MV"), Qt::CaseInsensitive) == 0) return 0.001;
    return 1.0;
}

// Case-insensitive: "mA" gives 0.001 and "uA" 0.000001, e.g. 3.84 uA becomes 3.84e-6. Any other
// unit keeps the factor 1.
double CrvYFactor(const QString &yUnit)
{
    if (yUnit.compare(QLatin1String("MA"), Qt::CaseInsensitive) == 0) return 0.001;
    if (yUnit.compare(QLatin1String("uA"), Qt::CaseInsensitive) == 0) return 0.000001;
    return 1.0;
}

QString FormatCrvNumber(double value)
{
    return FormatFloat(QStringLiteral("0.000000E+0"), value);
}

QString FormatShortDate(const QDate &date)
{
    // Interprets the configured short date format itself. Quoted text is copied without its
    // quotes, and an unclosed quote takes the rest of the format. '/' becomes the configured date
    // separator, runs of d, m or y are counted case-insensitively, and every other character is
    // copied.
    const QString format = FormatSettings().ShortDateFormat;
    // Day and month names come from the C locale, so they are English whatever the system locale.
    const QLocale c = QLocale::c();
    QString out;
    int i = 0;
    while (i < format.size()) {
        const QChar ch = format.at(i);
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            int end = format.indexOf(ch, i + 1);
            if (end < 0) end = format.size();
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (ch == QLatin1Char('/')) {
            out += FormatSettings().DateSeparator;
            ++i;
            continue;
        }
        const QChar lower = ch.toLower();
        if (lower != QLatin1Char('d') && lower != QLatin1Char('m') && lower != QLatin1Char('y')) {
            out += ch;
            ++i;
            continue;
        }
        // A run may mix cases, so "dD" counts as two d's and yields a zero-padded day.
        int run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == lower) ++run;
        i += run;
        // For d and m, one letter gives the plain number, two a zero-padded number, three the
        // short name, and four or more the long name.
        if (lower == QLatin1Char('d')) {
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += ZeroPad(date.day(), 2);
            else if (run == 3)
                out += c.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += c.dayName(date.dayOfWeek(), QLocale::LongFormat);
        } else if (lower == QLatin1Char('m')) {
            if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += ZeroPad(date.month(), 2);
            else if (run == 3)
                out += c.monthName(date.month(), QLocale::ShortFormat);
            else
                out += c.monthName(date.month(), QLocale::LongFormat);
        } else {
            // One or two y's give the year modulo 100 padded to two digits; three or more give the
            // full year padded to four.
            if (run <= 2)
                out += ZeroPad(date.year() % 100, 2);
            else
                out += ZeroPad(date.year(), 4);
        }
    }
    return out;
}

QByteArray BuildCrvFile(const TKennlinienDaten &curve, const QString &testtitel, bool reverseCurve,
                        const QDate &date)
{
    const double fx = CrvXFactor(curve.XUnit);
    const double fy = CrvYFactor(curve.YUnit);
    const int n = curve.points();

    QStringList rows;
    rows.reserve(n + 16);
    // ParseCrvFile reads the curve kind as the last space-separated word of the TOPIC row, so UR
    // or UD must come last. XVAL and YVAL state V and A because the points are scaled by fx and fy
    // first.
    rows << TranslateText(QStringLiteral("HEADER ")) << QString()
         << TranslateText(QStringLiteral("TOPIC  ")) + testtitel + QLatin1Char(' ') +
                TranslateText(reverseCurve ? QStringLiteral("UR") : QStringLiteral("UD"))
         << TranslateText(QStringLiteral("REMARK "))
         << TranslateText(QStringLiteral("DATE   ")) + FormatShortDate(date)
         << TranslateText(QStringLiteral("TEMP   ")) << TranslateText(QStringLiteral("DEVICE TK 419"))
         << TranslateText(QStringLiteral("XVAL   V")) << TranslateText(QStringLiteral("YVAL   A"))
         << TranslateText(QStringLiteral("COUNT  ")) + QString::number(n) << QString()
         << TranslateText(QStringLiteral("BEGIN")) << QString();
    // One row per point, with x and y separated by a single tab, the only field separator
    // ParseCrvFile accepts.
    for (int i = 0; i < n; ++i)
        rows << FormatCrvNumber(curve.X.at(i) * fx) + QLatin1Char('\t') + FormatCrvNumber(curve.Y.at(i) * fy);
    rows << QString() << TranslateText(QStringLiteral("END"));

    // Every row, the final END included, ends with CR LF.
    QString text;
    for (const QString &row : rows) {
        text += row;
        text += QLatin1String("\r\n");
    }
    return ToCp1252(text);
}

QString CrvFileName(const QString &dataPath, const QString &runFileStem, bool reverseCurve)
{
    QString folder = dataPath;
    // Trailing slashes and backslashes are dropped, but at least one character is kept. So "data/"
    // with stem "run7" and reverseCurve gives "data/run7_Ur.crv".
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder + QLatin1Char('/') + runFileStem +
           (reverseCurve ? QStringLiteral("_Ur.crv") : QStringLiteral("_Ud.crv"));
}

TCrvResult WriteCrvFiles(const TKennlinienDaten &curveR, const TKennlinienDaten &curveD,
                         const QString &testtitel, const QString &dataPath, const QString &runFileStem,
                         const QDate &date, QString *error)
{
    // Nothing is written only when both curves are empty; if just one is empty, its file is still
    // written with COUNT 0 and no points.
    if (curveR.points() == 0 && curveD.points() == 0) return TCrvResult::NothingToWrite;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dataPath)) {
        if (error)
            *error = TranslateText(QStringLiteral("Datenordner kann nicht angelegt werden")) +
                     QStringLiteral(": ") + dataPath;
        return TCrvResult::Failed;
    }
    const bool reverse[2] = {true, false};
    const TKennlinienDaten *curves[2] = {&curveR, &curveD};
    // The reverse file is written first. If it fails, the forward file is not attempted; if the
    // forward file fails, the reverse file stays on disk.
    for (int k = 0; k < 2; ++k) {
        const QString name = CrvFileName(dataPath, runFileStem, reverse[k]);
        QString why;
        // WriteFileAtomic's own reason, when it gives one, is appended in parentheses.
        if (!WriteFileAtomic(name, BuildCrvFile(*curves[k], testtitel, reverse[k], date), &why)) {
            if (error)
                *error = TranslateText(QStringLiteral("Datei kann nicht geschrieben werden")) +
                         QStringLiteral(": ") + name +
                         (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
            return TCrvResult::Failed;
        }
    }
    return TCrvResult::Written;
}

namespace {
// A keyword row as written, or as its translation wrote it.
bool IsKeywordRow(const QString &row, const char *keyword)
{
    const QString k = QLatin1String(keyword);
    // Both sides are trimmed, so a keyword stored with padding such as "HEADER " also matches a
    // row without the trailing space.
    return row.trimmed() == k.trimmed() || row.trimmed() == TranslateText(k).trimmed();
}
bool StartsWithKeyword(const QString &row, const char *keyword, QString *rest)
{
    // The untranslated keyword is tried first. The keyword keeps its padding, so "COUNT  12"
    // leaves rest "12", while a row with leading spaces matches neither form.
    for (const QString &k : {QString(QLatin1String(keyword)), TranslateText(QLatin1String(keyword))}) {
        if (row.startsWith(k)) {
            *rest = row.mid(k.size()).trimmed();
            return true;
        }
    }
    return false;
}
bool ParseCrvNumber(const QString &text, double *value)
{
    QString t = text.trimmed();
    // A decimal comma becomes a point before C-locale parsing, e.g. "1,5E-3" reads as 0.0015;
    // infinities and NaN are refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *value = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(*value);
}
}  // namespace

bool ParseCrvFile(const QByteArray &bytes, TCrvContent &content, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error) *error = TranslateText(QStringLiteral("Keine gültige CRV-Datei")) + QStringLiteral(": ") + why;
        return false;
    };
    // Splitting on LF and then dropping a trailing CR accepts both CR LF and LF line ends.
    QStringList rows = FromCp1252(bytes).split(QLatin1Char('\n'));
    for (QString &r : rows)
        if (r.endsWith(QLatin1Char('\r'))) r.chop(1);
    if (rows.isEmpty() || !IsKeywordRow(rows.first(), "HEADER ")) return fail(QStringLiteral("HEADER"));

    int count = -1, begin = -1;
    bool topic = false;
    TCrvContent out;
    // Header rows are scanned until the first BEGIN row. A keyword seen twice keeps its later
    // value, and rows such as REMARK, DATE or anything unknown are skipped.
    for (int k = 1; k < rows.size() && begin < 0; ++k) {
        QString rest;
        if (StartsWithKeyword(rows[k], "TOPIC  ", &rest)) {
            // The curve kind is the last space-separated word, so a title containing spaces does
            // not disturb it: "TOPIC  Test 1 UR" gives UR.
            const QString kind = rest.section(QLatin1Char(' '), -1);
            if (kind == QLatin1String("UR") || kind == TranslateText(QStringLiteral("UR")))
                out.ReverseCurve = true;
            else if (kind == QLatin1String("UD") || kind == TranslateText(QStringLiteral("UD")))
                out.ReverseCurve = false;
            else
                return fail(QStringLiteral("TOPIC"));
            topic = true;
        } else if (StartsWithKeyword(rows[k], "XVAL   ", &rest)) {
            if (rest != QLatin1String("V")) return fail(QStringLiteral("XVAL"));
        } else if (StartsWithKeyword(rows[k], "YVAL   ", &rest)) {
            if (rest != QLatin1String("A")) return fail(QStringLiteral("YVAL"));
        } else if (StartsWithKeyword(rows[k], "COUNT  ", &rest)) {
            bool ok = false;
            count = rest.toInt(&ok);
            if (!ok || count < 0) return fail(QStringLiteral("COUNT"));
        } else if (IsKeywordRow(rows[k], "BEGIN")) {
            begin = k;
        }
    }
    // TOPIC, COUNT and BEGIN are required; XVAL and YVAL are checked only when present.
    if (!topic) return fail(QStringLiteral("TOPIC"));
    if (count < 0) return fail(QStringLiteral("COUNT"));
    if (begin < 0) return fail(QStringLiteral("BEGIN"));
    int k = begin + 1;
    for (; k < rows.size() && !IsKeywordRow(rows[k], "END"); ++k) {
        // Blank rows between BEGIN and END are ignored and do not count as points.
        if (rows[k].trimmed().isEmpty()) continue;
        const QStringList fields = rows[k].split(QLatin1Char('\t'));
        double x = 0, y = 0;
        if (fields.size() != 2 || !ParseCrvNumber(fields[0], &x) || !ParseCrvNumber(fields[1], &y))
            return fail(TranslateText(QStringLiteral("Zeile")) + QLatin1Char(' ') + QString::number(k + 1));
        out.X.push_back(x);
        out.Y.push_back(y);
    }
    // Running off the end without an END row fails even if every point was read.
    if (k >= rows.size()) return fail(QStringLiteral("END"));
    if (out.X.size() != count) return fail(QStringLiteral("COUNT"));
    // content is assigned only here, so on any failure the caller's object stays as it was.
    content = out;
    return true;
}
