// CRV number form "0.000000E+0": one digit, the separator, six digits, "E", a
// sign and the exponent, and the text reads back as the value to 7 digits.
#include "crv.h"
#include "orvlib_str.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const QChar separator = (data[8] & 1) ? QLatin1Char('.') : QLatin1Char(',');
    FormatSettings().DecimalSeparator = separator;

    const QString text = FormatCrvNumber(value);
    if (!std::isfinite(value)) {
        if (text.isEmpty()) std::abort();
        return 0;
    }
    static const QRegularExpression form(QStringLiteral("^-?[0-9][.,][0-9]{6}E[+-][0-9]+$"));
    if (!form.match(text).hasMatch()) std::abort();
    if (text.at(text.startsWith(QLatin1Char('-')) ? 2 : 1) != separator) std::abort();
    if (value != 0 && text.at(text.startsWith(QLatin1Char('-')) ? 1 : 0) == QLatin1Char('0')) std::abort();
    if ((value < 0) != text.startsWith(QLatin1Char('-'))) std::abort();

    QString plain = text;
    plain.replace(separator, QLatin1Char('.'));
    bool ok = false;
    const double back = plain.toDouble(&ok);
    if (!ok) std::abort();
    const double tolerance = std::fabs(value) * 5.01e-7 + 1e-320;
    if (std::fabs(back - value) > tolerance && !std::isinf(back)) std::abort();

    // The point rows of a whole file carry the same forms.
    TKennlinienDaten curve;
    curve.X = {value, -value};
    curve.Y = {value * 0.5, 1.0};
    curve.Count = 2;
    const QByteArray file = BuildCrvFile(curve, QStringLiteral("F"), true, QDate(2024, 5, 17));
    if (!file.contains(ToCp1252(text + QLatin1Char('\t')))) std::abort();
    return 0;
}
