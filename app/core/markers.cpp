/*
 * Computes what lies between two chart markers and formats it as the marker read-out. MarkerDelta
 * gives values only when both markers are set, FormatResistance scales ohms to a prefix with three
 * significant digits, and MarkerReadout joins the lines for each marker with the difference lines
 * built from MarkerDelta.
 */
#include "markers.h"

#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <cmath>
#include <limits>

TMarkerDelta MarkerDelta(const TMarkerPoint &a, const TMarkerPoint &b)
{
    TMarkerDelta d;
    if (!a.Set || !b.Set) return d;
    d.Valid = true;
    d.DeltaU_V = b.U - a.U;
    d.DeltaI_uA = b.I - a.I;
    // The current difference is in uA, so it is multiplied by 1e-6 to give amperes; for example, 2
    // V over 4 uA gives 2 / 4e-6 = 500000 ohm. A zero current change gives +infinity, whatever the
    // sign of the voltage change.
    d.Resistance_Ohm = d.DeltaI_uA != 0 ? d.DeltaU_V / (d.DeltaI_uA * 1e-6)
                                        : std::numeric_limits<double>::infinity();
    return d;
}

QString FormatResistance(double ohm)
{
    if (!std::isfinite(ohm)) return TranslateText(QStringLiteral("unendlich"));
    static const char *const units[] = {"", "k", "M", "G"};
    double v = ohm;
    int u = 0;
    // Round first, so that 999.96 ohm reads as 1.00 kOhm and not as 1000 ohm.
    auto rounded = [](double x) {
        const double a = std::abs(x);
        const int decimals = a < 10 ? 2 : a < 100 ? 1 : 0;
        const double f = std::pow(10.0, decimals);
        return std::round(x * f) / f;
    };
    while (u < 3 && std::abs(rounded(v)) >= 1000) v /= 1000, ++u;
    const double a = std::abs(rounded(v));
    const QString format = a < 10 ? QStringLiteral("0.00") : a < 100 ? QStringLiteral("0.0") : QStringLiteral("0");
    // The number of decimals depends on the rounded magnitude, the same way the lambda chooses
    // them.
    return FormatFloat(format, v) + QLatin1Char(' ') + QLatin1String(units[u]) + QChar(0x03A9);
}

QString MarkerReadout(const TMarkerPoint &a, const TMarkerPoint &b, const QString &currentFormat)
{
    QString text;
    const TMarkerPoint *points[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        if (!points[k]->Set) continue;
        text += QLatin1Char(k == 0 ? 'A' : 'B') + QStringLiteral(": ") +
                FormatFloat(QStringLiteral("0 V"), points[k]->U) + QStringLiteral("  ") +
                FormatFloat(currentFormat, points[k]->I) + QLatin1Char('\n');
    }
    const TMarkerDelta d = MarkerDelta(a, b);
    if (d.Valid)
        text += QChar(0x0394) + QStringLiteral("U = ") + FormatFloat(QStringLiteral("0 V"), d.DeltaU_V) +
                QStringLiteral("  ") + QChar(0x0394) + QStringLiteral("I = ") +
                FormatFloat(currentFormat, d.DeltaI_uA) + QLatin1Char('\n') + QChar(0x0394) + QStringLiteral("U/") +
                QChar(0x0394) + QStringLiteral("I = ") + FormatResistance(d.Resistance_Ohm) + QLatin1Char('\n');
    // The final newline is removed; with neither marker set the result is empty.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}
