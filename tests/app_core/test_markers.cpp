// The two chart markers: differences, differential resistance and its unit.
#include "markers.h"

#include "orvlib_str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The deltas are b minus a. The resistance is dU over dI, with dI converted from uA to A: 100 V
// over 1 uA gives 1e8 ohm. Equal currents give infinity. Either invalid point gives Valid false
// and all deltas zero.
TEST(Markers, DifferencesAndResistance)
{
    struct Case {
        TMarkerPoint a, b;
        bool valid;
        double du, di, ohm;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{true, 100, 1}, {true, 200, 2}, true, 100, 1, 100 / 1e-6},
        {{true, 1200, 50}, {true, 1150, 5}, true, -50, -45, -50 / -45e-6},
        {{true, 10, 3}, {true, 20, 3}, true, 10, 0, inf},
        {{true, 10, 3}, {false, 20, 4}, false, 0, 0, 0},
        {{false, 10, 3}, {true, 20, 4}, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const TMarkerDelta d = MarkerDelta(c.a, c.b);
        EXPECT_EQ(d.Valid, c.valid);
        EXPECT_DOUBLE_EQ(d.DeltaU_V, c.du);
        EXPECT_DOUBLE_EQ(d.DeltaI_uA, c.di);
        // Infinity cannot be checked with a relative tolerance, so only its presence is compared,
        // and finite values are compared to 1e-12 relative.
        EXPECT_EQ(std::isinf(d.Resistance_Ohm), std::isinf(c.ohm));
        if (!std::isinf(c.ohm)) {
            EXPECT_NEAR(d.Resistance_Ohm, c.ohm, std::abs(c.ohm) * 1e-12);
        }
    }
}

// The format settings are global, so they are saved and restored around the changed decimal
// separator. FormatResistance keeps three significant digits and moves up in steps of 1000 to k, M
// and G. For example, 999.6 rounds to 1000 and becomes 1,00 k. There is no prefix above G, so 5e12
// prints as 5000 G.
TEST(Markers, ResistanceUnit)
{
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    const QString ohm = QChar(0x03A9);
    struct Case {
        double value;
        QString text;
    };
    const Case cases[] = {
        {0.5, "0,50 " + ohm},     {47, "47,0 " + ohm},          {999.4, "999 " + ohm},
        {999.6, "1,00 k" + ohm},  {1500, "1,50 k" + ohm},       {2.2e6, "2,20 M" + ohm},
        {1e8, "100 M" + ohm},     {3.3e9, "3,30 G" + ohm},      {5e12, "5000 G" + ohm},
        {-1500, "-1,50 k" + ohm}, {std::numeric_limits<double>::infinity(), "unendlich"},
    };
    for (const Case &c : cases) EXPECT_EQ(FormatResistance(c.value), c.text) << c.value;
    FormatSettings() = saved;
}

TEST(Markers, ReadoutShowsWhatIsSet)
{
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    const TMarkerPoint a{true, 1000, 2.5}, b{true, 1200, 12.5}, none;
    EXPECT_EQ(MarkerReadout(a, none, "0.00 uA"), "A: 1000 V  2,50 uA");
    EXPECT_EQ(MarkerReadout(none, b, "0.00 uA"), "B: 1200 V  12,50 uA");
    const QString both = MarkerReadout(a, b, "0.00 uA");
    EXPECT_EQ(both.split('\n').size(), 4) << both.toStdString();
    EXPECT_NE(both.indexOf(QString(QChar(0x0394)) + "U = 200 V"), -1) << both.toStdString();
    EXPECT_NE(both.indexOf(QString(QChar(0x0394)) + "I = 10,00 uA"), -1);
    EXPECT_NE(both.indexOf("20,0 M" + QString(QChar(0x03A9))), -1);
    EXPECT_EQ(MarkerReadout(none, none, "0.00 uA"), "");
    FormatSettings() = saved;
}
