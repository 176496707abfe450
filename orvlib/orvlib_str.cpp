/*
 * Converts between text and numbers, dates, booleans, file names and Windows-1252 bytes. One
 * process-wide TFormatSettings, filled by LoadSystemFormats, supplies the separators and date
 * patterns that FloatToStrGeneral, FormatBySection and the date parsers read. Number output is
 * built from a 17-digit decimal string (DecimalDigits), rounded by RoundDigits and laid out either
 * as fixed digits (FixedDigits) or by a parsed display-format section. ParseDateTime briefly
 * replaces the date settings with a fixed pattern and reloads the system ones afterwards, so a
 * caller's own changes to those settings are lost at that point.
 */
#include "orvlib_str.h"

#include <QLocale>
#include <QTextCodec>

#include <cmath>
#include <cstdio>
#include <limits>

// The message quotes the caller's original text, not the filtered digits that failed.
EConvertError::EConvertError(const QString &text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString())
{
}

TFormatSettings &FormatSettings()
{
    // A function-local static, so there is one instance for the whole process, built on first use;
    // every formatter and date parser reads this same object.
    static TFormatSettings settings;
    return settings;
}

void LoadSystemFormats()
{
    const QLocale loc = QLocale::system();
    TFormatSettings &f = FormatSettings();
    f.DecimalSeparator = loc.decimalPoint();
    f.ThousandSeparator = loc.groupSeparator();
    // The list separator is chosen to differ from the decimal one: a locale with decimal ',' gets
    // ';'.
    f.ListSeparator = f.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    QString date = loc.dateFormat(QLocale::ShortFormat);
    // Uppercased, e.g. "dd.MM.yy" becomes "DD.MM.YY"; QtDatePattern maps the letters back without
    // regard to case.
    f.ShortDateFormat = date.toUpper();
    // The first non-letter of the locale pattern becomes the date separator, '.' for "dd.MM.yy"; a
    // pattern with no such character leaves the previous separator in place.
    for (QChar c : date)
        if (!c.isLetter()) {
            f.DateSeparator = c;
            break;
        }
    // The time format is fixed and does not follow the locale.
    f.ShortTimeFormat = QStringLiteral("HH:mm:ss");
    f.TimeSeparator = QLatin1Char(':');
}

static QTextCodec *Cp1252()
{
    static QTextCodec *codec = QTextCodec::codecForName("windows-1252");
    return codec;
}

QString FromCp1252(const QByteArray &bytes)
{
    return Cp1252()->toUnicode(bytes);
}
QByteArray ToCp1252(const QString &text)
{
    return Cp1252()->fromUnicode(text);
}

// The Windows-1252 code of a character; its Unicode value when it has none.
static int CodeOf(QChar c)
{
    // ASCII codes are the same in both character sets.
    if (c.unicode() < 128) return c.unicode();
    const QByteArray b = Cp1252()->fromUnicode(QString(c));
    // A character Windows-1252 cannot encode comes back as '?'. A real '?' is below 128 and
    // already returned above, so this test only catches that substitution. Example: U+20AC gives
    // one byte, 128; a CJK character falls through to its Unicode value.
    if (b.size() == 1 && b[0] != '?') return static_cast<unsigned char>(b[0]);
    return c.unicode();
}

// Pads with zeros on the left, then cuts to `width` from the left, so a longer number loses its
// last digits: ZeroPad(1234, 3) is "123".
QString ZeroPad(long long n, int width)
{
    QString s = QString::number(n);
    while (s.size() < width) s.prepend(QLatin1Char('0'));
    return s.left(width);
}

QString FormatTimeMs(const QDateTime &t)
{
    const QTime time = t.time();
    // Milliseconds follow a colon, not a dot: 09:05:03.007 becomes "09:05:03:007".
    return ZeroPad(time.hour(), 2) + QLatin1Char(':') + ZeroPad(time.minute(), 2) + QLatin1Char(':') +
           ZeroPad(time.second(), 2) + QLatin1Char(':') + ZeroPad(time.msec(), 3);
}

QString DateToYYYYMMDD(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyyMMdd"));
}
QString DateTimeToStamp12(const QDateTime &t)
{
    // Two-digit year, twelve characters in all, e.g. "240131235959".
    return t.toString(QStringLiteral("yyMMddhhmmss"));
}

// ---------------------------------------------------------------- numbers

double ParseFloat(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("Inf"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (trimmed.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // The empty test uses the untrimmed text, so blank-only input does not return 0 but reaches
    // the digit check below and throws.
    if (text.isEmpty()) return 0.0;

    // Keep digits and "-", take either separator as the decimal one, drop the rest.
    QString rest;
    // Everything except digits, '-', '.' and ',' is dropped, so "12 kg" parses as 12 and "-3,5" as
    // -3.5, while "1.234,5" becomes "1.234.5" and throws for its second point.
    for (QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            rest += QLatin1Char('.');
        else if (c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            rest += c;
    }
    // Strict form: optional leading minus, digits, at most one decimal point, at least one digit.
    int i = 0, digits = 0, points = 0;
    // Only a leading minus is skipped; a '-' anywhere else, as in "1-2", reaches the throw below.
    if (rest.startsWith(QLatin1Char('-'))) i = 1;
    for (; i < rest.size(); ++i) {
        if (rest[i].isDigit())
            ++digits;
        else if (rest[i] == QLatin1Char('.') && ++points == 1)
            continue;
        else
            throw EConvertError(text);
    }
    if (digits == 0) throw EConvertError(text);
    bool ok = false;
    // The C locale always reads '.', matching the normalised text whatever the system locale is.
    const double v = QLocale::c().toDouble(rest, &ok);
    if (!ok) throw EConvertError(text);
    return v;
}

// Decimal digits of |v| (17 significant, exactly as the binary value reads) and the
// exponent e such that |v| = 0.d1d2d3... * 10^e.
static QByteArray DecimalDigits(double v, int &exp10)
{
    char buf[40];
    // "%.16e" prints 17 significant digits as "d.dddddddddddddddde+XX".
    std::snprintf(buf, sizeof buf, "%.16e", std::fabs(v));
    QByteArray s(buf);
    const int e = s.indexOf('e');
    // The printed exponent plus one moves the point in front of the first digit: 123.45 prints
    // "1.2345000000000000e+02", giving exp10 3 and digits "12345000000000000".
    exp10 = s.mid(e + 1).toInt() + 1;
    QByteArray digits = s.left(e);
    digits.remove(1, 1);  // the decimal point
    // Zero prints exponent +00, which would give exp10 1; it is set to 0 instead.
    if (digits.count('0') == digits.size()) exp10 = 0;
    return digits;
}

// Rounds a digit string half away from zero, keeping `keep` digits; may raise exp10.
static QByteArray RoundDigits(QByteArray digits, int keep, int &exp10)
{
    // A negative count means the value lies wholly below the kept places; it rounds to nothing and
    // exp10 resets. Example: 0.004 with one decimal has exp10 -2, so keep is -1.
    if (keep < 0) {
        exp10 = 0;
        return QByteArray();
    }
    if (keep >= digits.size()) return digits;
    // Only the first dropped digit decides, five or more rounding up.
    const bool up = digits[keep] >= '5';
    digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0)
            digits[i] = char(digits[i] + 1);
        else {
            // A carry through all nines adds a leading 1 and one more digit: "9996" kept to 3
            // becomes "1000" and exp10 rises by one. With keep 0, 0.6 becomes "1" with exp10 1.
            digits.prepend('1');
            ++exp10;
        }
    }
    return digits;
}

namespace {
struct FixedParts {
    QString intPart;   // without sign, at least "0" when minInt >= 1
    QString fracPart;  // exactly `decimals` digits
    bool isZero = true;
};

// Splits |value| into integer and fraction digits rounded to `decimals` places; the caller adds
// the sign.
FixedParts FixedDigits(double value, int decimals)
{
    FixedParts r;
    int exp10 = 0;
    QByteArray digits = DecimalDigits(value, exp10);
    // The kept digits are the exp10 integer places plus the wanted decimals. 123.456 with 2
    // decimals keeps 5 digits: "12345", so intPart "123" and fracPart "45".
    digits = RoundDigits(digits, exp10 + decimals, exp10);
    // Place the digits: integer part has exp10 digits.
    QString all = QString::fromLatin1(digits);
    const int need = exp10 + decimals;
    while (all.size() < need) all += QLatin1Char('0');
    if (exp10 > 0) {
        r.intPart = all.left(exp10);
        r.fracPart = all.mid(exp10, decimals);
    } else {
        // With exp10 at most 0 there is no integer digit; the caller shows "0" for the empty part.
        r.intPart = QString();
        // Leading fraction zeros first, then the significant digits. 0.0123 with 3 decimals: exp10
        // -1, digits "12", fracPart "0" + "12" = "012".
        r.fracPart = QString(-exp10 < decimals ? -exp10 : decimals, QLatin1Char('0')) +
                     all.left(decimals - qMin(-exp10, decimals));
    }
    while (r.fracPart.size() < decimals) r.fracPart += QLatin1Char('0');
    // isZero says whether every shown digit is zero after rounding, so callers can drop the sign
    // of a value such as -0.001.
    for (QChar c : r.intPart + r.fracPart)
        if (c != QLatin1Char('0')) r.isZero = false;
    return r;
}
}  // namespace

QString FloatToFixed(double value, int decimals, QChar separator)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative decimal counts act as 0 and also omit the separator below.
    const FixedParts p = FixedDigits(value, qMax(0, decimals));
    QString s = p.intPart.isEmpty() ? QStringLiteral("0") : p.intPart;
    // The separator comes from the caller, not from FormatSettings.
    if (decimals > 0) s += separator + p.fracPart;
    // No minus when rounding left only zeros: -0.004 with 2 decimals gives "0.00".
    if (value < 0 && !p.isZero) s.prepend(QLatin1Char('-'));
    return s;
}

QString FloatToStrGeneral(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buf[40];
    // "%.15G" gives 15 significant digits without trailing zeros, switching to exponent form when
    // the exponent is below -4 or at least 15.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    QString s = QString::fromLatin1(buf);
    const int e = s.indexOf(QLatin1Char('E'));
    if (e >= 0) {  // "1E-05" -> "1E-5", "1E+20" -> "1E20"
        QString mant = s.left(e);
        int ex = s.mid(e + 1).toInt();
        // Leading zeros and '+' of the exponent go: "1E-05" becomes "1E-5", "1.5E+20" becomes
        // "1.5E20".
        s = mant + QLatin1Char('E') + QString::number(ex);
    }
    s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return s;
}

// ---------------------------------------------------------------- display formats

namespace {
struct NumberSection {
    QString prefix, suffix;
    int minInt = 0;
    int minFrac = 0, maxFrac = 0;
    bool thousands = false;
    bool scientific = false;
    bool expPlus = false;
    int expDigits = 0;
    bool hasDigits = false;
};

// Splits a format into its ";" sections; quoted texts are kept whole.
QStringList SplitSections(const QString &format)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // The quote characters stay in the section text; ParseSection strips them. An unclosed
            // quote swallows the rest, ';' included, into the last section.
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Text before the first number character becomes the prefix, text after it the suffix, and later
// placeholders count only as suffix text. Example "#,##0.00 kg": thousands on, minInt 1, minFrac
// and maxFrac 2, suffix " kg".
NumberSection ParseSection(const QString &sec)
{
    NumberSection s;
    bool inNumber = false, afterPoint = false, inExp = false, numberDone = false;
    QChar quote;
    for (int i = 0; i < sec.size(); ++i) {
        const QChar c = sec[i];
        // Picked before the quote test, so quoted text lands on the side of the number it stands
        // on.
        QString &literal = (inNumber || numberDone) ? s.suffix : s.prefix;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                literal += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            // A quote that follows the number ends it; a later '0' or '#' is then suffix text.
            if (inNumber) numberDone = true, inNumber = false;
            continue;
        }
        const bool placeholder = c == QLatin1Char('0') || c == QLatin1Char('#');
        if (!numberDone && (placeholder || c == QLatin1Char('.') || c == QLatin1Char(','))) {
            inNumber = true;
            if (c == QLatin1Char(',')) {
                // A comma anywhere in the number turns grouping on; its position does not matter.
                s.thousands = true;
            } else if (c == QLatin1Char('.')) {
                afterPoint = true;
            } else {
                s.hasDigits = true;
                if (inExp) {
                    if (c == QLatin1Char('0')) ++s.expDigits;
                } else if (afterPoint) {
                    ++s.maxFrac;
                    // A '0' raises the minimum to all places so far: "0.0#0" gives minFrac 3,
                    // maxFrac 3, while "0.0##" gives minFrac 1, maxFrac 3.
                    if (c == QLatin1Char('0')) s.minFrac = s.maxFrac;
                } else if (c == QLatin1Char('0')) {
                    // A '#' before the point counts nothing; only '0' forces integer digits.
                    ++s.minInt;
                }
            }
            continue;
        }
        // 'E' or 'e' starts an exponent only inside the number and only when '+' or '-' follows;
        // otherwise it is literal text.
        if (inNumber && !numberDone && !inExp && (c == QLatin1Char('E') || c == QLatin1Char('e')) &&
            i + 1 < sec.size() && (sec[i + 1] == QLatin1Char('+') || sec[i + 1] == QLatin1Char('-'))) {
            s.scientific = true;
            // '+' shows the sign of positive exponents too; '-' shows only negative ones.
            s.expPlus = sec[i + 1] == QLatin1Char('+');
            inExp = true;
            ++i;
            continue;
        }
        if (inNumber) {
            inNumber = false;
            numberDone = true;
        }
        (numberDone ? s.suffix : s.prefix) += c;
    }
    return s;
}

QString GroupThousands(const QString &digits, QChar sep)
{
    if (sep.isNull() || digits.size() <= 3) return digits;
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        // A separator goes before every third digit counted from the right: "1234567" with ','
        // becomes "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

// Formats |value| by one section; `isZero` tells whether it rounded to zero.
QString FormatBySection(const NumberSection &s, double value, bool &isZero)
{
    const TFormatSettings &fs = FormatSettings();
    QString number;
    if (s.scientific) {
        int exp10 = 0;
        QByteArray digits = DecimalDigits(value, exp10);
        // The mantissa keeps at least one integer digit plus every optional fraction place.
        const int mantDigits = qMax(1, s.minInt) + s.maxFrac;
        isZero = value == 0.0;
        int exponent = 0;
        if (isZero) {
            digits = QByteArray(mantDigits, '0');
        } else {
            digits = RoundDigits(digits, mantDigits, exp10);
            while (digits.size() < mantDigits) digits.append('0');
            // The exponent shifts the point to after the integer digits. "0.00E+00" with 12345:
            // exp10 5, three digits "123", exponent 4, giving "1.23E+04" with the settings'
            // separator.
            exponent = exp10 - qMax(1, s.minInt);
        }
        const int intDigits = qMax(1, s.minInt);
        number = QString::fromLatin1(digits.left(intDigits));
        QString frac = QString::fromLatin1(digits.mid(intDigits));
        while (frac.size() > s.minFrac && frac.endsWith(QLatin1Char('0'))) frac.chop(1);
        if (!frac.isEmpty()) number += fs.DecimalSeparator + frac;
        QString ex = QString::number(std::abs(exponent));
        while (ex.size() < s.expDigits) ex.prepend(QLatin1Char('0'));
        const QString sign =
            exponent < 0 ? QStringLiteral("-") : (s.expPlus ? QStringLiteral("+") : QString());
        number += QLatin1Char('E') + sign + ex;
    } else {
        // Rounds to the most places the section allows, then trims back to the required ones:
        // "#,##0.0#" with 1234.5 gives "1234" and "50", shown as "1,234.5".
        const FixedParts p = FixedDigits(value, s.maxFrac);
        isZero = p.isZero;
        QString intPart = p.intPart;
        while (intPart.size() < s.minInt) intPart.prepend(QLatin1Char('0'));
        if (s.thousands) intPart = GroupThousands(intPart, fs.ThousandSeparator);
        QString frac = p.fracPart;
        while (frac.size() > s.minFrac && frac.endsWith(QLatin1Char('0'))) frac.chop(1);
        // With no required integer digit the part can be empty: "#.##" with 0.5 gives ".5".
        number = intPart;
        if (!frac.isEmpty()) number += fs.DecimalSeparator + frac;
    }
    return number;
}
}  // namespace

// Sections are positive;negative;zero, as in spreadsheet formats. A first section without
// placeholders falls back to the general format.
QString FormatFloat(const QString &format, double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const QStringList sections = SplitSections(format);
    const NumberSection pos = ParseSection(sections.value(0));
    if (!pos.hasDigits) return FloatToStrGeneral(value);

    bool isZero = false;
    QString number = FormatBySection(pos, value, isZero);
    // The zero section applies when the value rounds to zero under the first section: "0.00;;nil"
    // with 0.004 gives "nil".
    if (isZero && sections.size() > 2 && !sections[2].isEmpty()) {
        const NumberSection zero = ParseSection(sections[2]);
        bool z = false;
        return zero.prefix + (zero.hasDigits ? FormatBySection(zero, 0.0, z) : QString()) + zero.suffix;
    }
    if (value < 0 && !isZero) {
        if (sections.size() > 1 && !sections[1].isEmpty()) {
            const NumberSection neg = ParseSection(sections[1]);
            bool z = false;
            // The negative section gets no minus of its own, since FormatBySection formats the
            // magnitude: "0.00;(0.00)" turns -1.5 into "(1.50)".
            return neg.prefix + (neg.hasDigits ? FormatBySection(neg, value, z) : QString()) + neg.suffix;
        }
        // Without a negative section the minus goes after the prefix: "$0.00" with -1.5 gives
        // "$-1.50".
        return pos.prefix + QLatin1Char('-') + number + pos.suffix;
    }
    return pos.prefix + number + pos.suffix;
}

// ---------------------------------------------------------------- booleans

static const char *const kTrueWords[] = {"yes", "true", "ja",     "on",    "pass", "1",    "-1",
                                         "ein", "wahr", "active", "aktiv", "IO",   "I.O.", "OK"};

// True only for the listed words, matched trimmed and without regard to case; "-1" counts as true,
// any other text as false.
bool TextToBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    for (const char *w : kTrueWords)
        if (t.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return true;
    return false;
}

TBoolWords &BoolWords()
{
    static TBoolWords words;
    return words;
}

QString BoolToText(bool value)
{
    const TBoolWords &w = BoolWords();
    // The Localized flag picks which pair of words is written.
    if (w.Localized) return value ? w.WahrWord : w.FalschWord;
    return value ? w.TrueWord : w.FalseWord;
}

// ---------------------------------------------------------------- texts

QString BitText16(quint16 value)
{
    QString s;
    // Lowest bit first: 5 gives "1010000000000000".
    for (int bit = 0; bit < 16; ++bit) s += (value >> bit) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Judged by Windows-1252 code: below 32 hidden, 32 to 128 shown, above 128 shown only for the
// eight codes listed. A character with no Windows-1252 code returns its Unicode value and is thus
// hidden unless that value is one of the eight.
static bool IsHiddenChar(QChar c)
{
    const int code = CodeOf(c);
    if (code < 32) return true;
    if (code <= 128) return false;
    switch (code) {
        case 181:
        case 196:
        case 214:
        case 220:
        case 223:
        case 228:
        case 246:
        case 252:
            return false;
        default:
            return true;
    }
}

QString VisibleControlChars(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (IsHiddenChar(c))
            out += QLatin1Char('<') + QString::number(CodeOf(c)) + QLatin1Char('>');
        else
            out += c;
    }
    return out;
}

QString ControlCharsToBlank(const QString &text)
{
    QString out = text;
    // One blank per hidden character, so the text keeps its length.
    for (QChar &c : out)
        if (IsHiddenChar(c)) c = QLatin1Char(' ');
    return out;
}

QString BlankControlChars(const QString &text, bool keepLayout)
{
    QString out = text;
    for (QChar &c : out) {
        // Unlike the two functions above, this tests Unicode values: C0 codes, DEL and the C1
        // range become blanks.
        const ushort u = c.unicode();
        if (keepLayout && (u == '\t' || u == '\n' || u == '\r')) continue;
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) c = QLatin1Char(' ');
    }
    return out;
}

QString PadRight(const QString &text, int n)
{
    if (n <= 0) return QString();
    // Truncation is on, so the result is always exactly n characters: a 12-character source at
    // width 10 keeps its first 10.
    return text.leftJustified(n, QLatin1Char(' '), true);
}

void TrimLeadingBlanks(QString &text)
{
    // Only spaces count; tabs and other blanks stay.
    int i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    text.remove(0, i);
}

QString RemoveBlanks(const QString &text)
{
    return RemoveChar(QLatin1Char(' '), text);
}

QString RemoveChar(QChar c, const QString &text)
{
    QString out = text;
    out.remove(c);
    return out;
}

QString ReplaceFirst(const QString &text, const QString &search, const QString &replacement)
{
    if (search.isEmpty()) return text;
    // The search ignores case, and only the first match is replaced.
    const int pos = text.indexOf(search, 0, Qt::CaseInsensitive);
    if (pos < 0) return text;
    QString out = text;
    out.replace(pos, search.size(), replacement);
    return out;
}

QString ReplaceAll(const QString &text, const QString &search, const QString &replacement)
{
    if (search.isEmpty()) return text;
    QString out = text;
    // A replacement that contains the search text would be found again forever:
    // replace left to right in one pass instead.
    if (replacement.contains(search, Qt::CaseInsensitive)) {
        // Resuming after the inserted text never rescans it: replacing "a" with "aa" in "aa" gives
        // "aaaa".
        int from = 0;
        int pos;
        while ((pos = out.indexOf(search, from, Qt::CaseInsensitive)) >= 0) {
            out.replace(pos, search.size(), replacement);
            from = pos + replacement.size();
        }
        return out;
    }
    int pos;
    // Restarting at 0 also replaces matches that form where a replacement meets its neighbours:
    // replacing "ab" with "a" turns "abb" into "a".
    while ((pos = out.indexOf(search, 0, Qt::CaseInsensitive)) >= 0)
        out.replace(pos, search.size(), replacement);
    return out;
}

QString ExtractField(QChar separator, int index, const QString &text)
{
    // Fields are counted from 1; 0 or a number past the last field gives the empty text.
    if (index < 1) return QString();
    const QStringList fields = text.split(separator);
    return index <= fields.size() ? fields[index - 1] : QString();
}

int FieldAsInteger(const QString &text, int index)
{
    bool ok = false;
    const int v = ExtractField(QLatin1Char(','), index, text).trimmed().toInt(&ok, 10);
    // Anything that is not a decimal integer after trimming, an absent field included, gives 0.
    return ok ? v : 0;
}

QString SplitQuotedList(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return QString();
    // Text that starts with a quote is read as quoted items whose commas are kept; otherwise every
    // comma separates.
    const bool quoted = t.startsWith(QLatin1Char('"'));
    // Repeats until nothing changes, because one pass can leave new pairs: `"a, b" , "c"` becomes
    // `"a, b","c"`.
    for (;;) {
        QString before = t;
        if (quoted) {
            t = ReplaceAll(t, QStringLiteral("\" "), QStringLiteral("\""));
            t = ReplaceAll(t, QStringLiteral(" \""), QStringLiteral("\""));
        } else {
            t = ReplaceAll(t, QStringLiteral("\",\""), QStringLiteral(","));
        }
        if (t == before) break;
    }
    QString out;
    bool inside = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (quoted && c == QLatin1Char('"')) {
            inside = !inside;
        } else if (c == QLatin1Char(',') && (!quoted || !inside)) {
            // Each separating comma becomes CRLF except a final one; the example above yields "a,
            // b" and "c" on two lines, quotes dropped.
            if (i != t.size() - 1) out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

static bool IsSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

int LastBackslashPos(const QString &text)
{
    // Accepts '\' and '/'; returns the position just after the last one, e.g. 2 for "a/b", and 0
    // when there is none.
    for (int i = text.size() - 1; i >= 0; --i)
        if (IsSeparator(text[i])) return i + 1;
    return 0;
}

bool SplitAtLastBackslash(const QString &text, QString &folder, QString &name)
{
    const int pos = LastBackslashPos(text);
    if (pos == 0) return false;
    // The folder excludes the separator; the name is cut to 30 characters. On false neither output
    // is touched.
    folder = text.left(pos - 1);
    name = text.mid(pos, 30);
    return true;
}

QString NormalizeFolder(const QString &text)
{
    QString t = text;
    while (!t.isEmpty() && IsSeparator(t.back())) t.chop(1);
    // A path starting with two separators keeps its inner doubles; only trailing separators were
    // removed.
    if (t.size() >= 2 && IsSeparator(t[0]) && IsSeparator(t[1])) return t;  // network path
    for (int i = t.size() - 1; i >= 1; --i)
        if (IsSeparator(t[i]) && IsSeparator(t[i - 1])) t.remove(i, 1);
    return t;
}

QString NormalizeName(const QString &text)
{
    QString out;
    bool skipping = false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Text between '<' and '>' is dropped together with the brackets.
        if (c == QLatin1Char('<')) {
            skipping = true;
        } else if (c == QLatin1Char('>')) {
            skipping = false;
        } else if (skipping) {
            continue;
        } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            out += c.toUpper();
        } else if ((u >= '0' && u <= '9') || u == '_' || u == '-') {
            out += c;
        } else if (u == ' ' || u == '"' || u == '.' || u == '/' || u == '\\') {
            out += QLatin1Char('_');
        } else if (u == 0xC4 || u == 0xE4) {
            out += QLatin1String("AE");
        } else if (u == 0xD6 || u == 0xF6) {
            out += QLatin1String("OE");
        } else if (u == 0xDC || u == 0xFC) {
            out += QLatin1String("UE");
        } else if (u == 0xDF) {
            out += QLatin1String("SS");
        }
    }
    // Characters not handled above are dropped: "Ab.c <x>1" gives "AB_C_1".
    return out;
}

QString MakeTranslationKey(const QString &text)
{
    // Any '>' in the text makes '<' open a skipped stretch; with none, '<' is kept as _KL_.
    const bool hasClose = text.contains(QLatin1Char('>'));
    QString key;
    bool outside = true;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('<')) {
            if (hasClose)
                outside = false;
            else
                key += QLatin1String("_KL_");
            continue;
        }
        if (c == QLatin1Char('>')) {
            if (!outside)
                outside = true;
            else
                key += QLatin1String("_GR_");
            continue;
        }
        if (!outside) continue;
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_') {
            key += c.toUpper();
            continue;
        }
        switch (u) {
            case '$':
                key += QLatin1String("_DOL_");
                break;
            case '%':
                key += QLatin1String("_PR_");
                break;
            case '&':
                key += QLatin1String("_UND_");
                break;
            case '(':
                key += QLatin1String("_KA_");
                break;
            case ')':
                key += QLatin1String("_KZ_");
                break;
            case '*':
                key += QLatin1String("_AST_");
                break;
            case '/':
                key += QLatin1String("_DIV_");
                break;
            case '?':
                key += QLatin1String("_FZ_");
                break;
            case '@':
                key += QLatin1String("_AT_");
                break;
            case '[':
                key += QLatin1String("_AA_");
                break;
            case ']':
                key += QLatin1String("_AZ_");
                break;
            case '{':
                key += QLatin1String("_SA_");
                break;
            case '}':
                key += QLatin1String("_SZ_");
                break;
            case 0x20AC:
                key += QLatin1String("_EUR_");
                break;
            case 0xB5:
                key += QLatin1String("_MUE_");
                break;
            case 0xC4:
            case 0xE4:
                key += QLatin1String("AE");
                break;
            case 0xD6:
            case 0xF6:
                key += QLatin1String("OE");
                break;
            case 0xDC:
            case 0xFC:
                key += QLatin1String("UE");
                break;
            case 0xDF:
                key += QLatin1String("SS");
                break;
            // Other characters, blanks included, leave no trace: "Save?" gives "SAVE_FZ_".
            default:
                break;
        }
    }
    return key;
}

QString SafeFileComponent(const QString &text, bool *changed)
{
    QString out = text;
    for (QChar &c : out)
        if (IsSeparator(c) || c.unicode() < 32 || c == QChar(0x7F)) c = QLatin1Char('_');
    // "." and ".." become "_" and "__", so the result never names the current or parent folder.
    if (out == QLatin1String(".") || out == QLatin1String("..")) out.fill(QLatin1Char('_'));
    if (changed) *changed = out != text;
    return out;
}

// ---------------------------------------------------------------- dates

// Delphi-style date/time format ("DD.MM.YYYY", "HH:mm:ss") to a Qt pattern.
static QString QtDatePattern(const QString &f)
{
    QString out;
    for (QChar c : f) {
        // Letters match without regard to case, and 'M' always means month in a date: "DD.MM.YYYY"
        // becomes "dd.MM.yyyy". A character outside Latin-1 yields 0 here and is copied unchanged.
        switch (c.toLatin1()) {
            case 'D':
            case 'd':
                out += QLatin1Char('d');
                break;
            case 'Y':
            case 'y':
                out += QLatin1Char('y');
                break;
            case 'M':
            case 'm':
                out += QLatin1Char('M');
                break;
            default:
                out += c;
        }
    }
    return out;
}

static QString QtTimePattern(const QString &f)
{
    QString out;
    for (QChar c : f) {
        switch (c.toLatin1()) {
            case 'H':
            case 'h':
                out += QLatin1Char('H');
                break;
            case 'M':
            case 'm':
            // Both M and N mean minutes in a time: "hh:nn" becomes "HH:mm".
            case 'N':
            case 'n':
                out += QLatin1Char('m');
                break;
            case 'S':
            case 's':
                out += QLatin1Char('s');
                break;
            default:
                out += c;
        }
    }
    return out;
}

static bool TryParseDateTime(const QString &text, QDateTime &out)
{
    const TFormatSettings &f = FormatSettings();
    const QString date = QtDatePattern(f.ShortDateFormat);
    const QString time = QtTimePattern(f.ShortTimeFormat);
    const QString t = text.trimmed();
    // Longest pattern first; the first that matches wins, then date with HH:mm, then date alone.
    const QStringList patterns = {date + QLatin1Char(' ') + time, date + QStringLiteral(" HH:mm"), date};
    for (const QString &p : patterns) {
        QDateTime dt = QDateTime::fromString(t, p);
        if (dt.isValid()) {
            out = dt;
            return true;
        }
    }
    const QTime tm = QTime::fromString(t, time);
    if (tm.isValid()) {
        // A bare time is placed on 1899-12-30.
        out = QDateTime(QDate(1899, 12, 30), tm);
        return true;
    }
    return false;
}

QDateTime ParseDateTime(const QString &text)
{
    QDateTime dt;
    if (TryParseDateTime(text, dt)) return dt;
    TFormatSettings &f = FormatSettings();
    // The retry uses a fixed day.month.year pattern with colon-separated time.
    f.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    f.DateSeparator = QLatin1Char('.');
    f.ShortTimeFormat = QStringLiteral("HH:mm:ss");
    f.TimeSeparator = QLatin1Char(':');
    const bool ok = TryParseDateTime(text, dt);
    // Reloading from the system locale replaces any settings a caller set earlier, not just the
    // ones changed here.
    LoadSystemFormats();
    // When both attempts fail the result is the current date and time, not an error.
    return ok ? dt : QDateTime::currentDateTime();
}
