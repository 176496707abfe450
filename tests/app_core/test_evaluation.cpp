// Time base, conversion of a record and the five maximum methods.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "acquisition.h"

TEST(TimeBase, RecordTimeByMethodAndDuration)
{
    struct Case {
        int method;
        double dauer;
        int expected;
    };
    const Case cases[] = {
        {0, 0.25, 12},   {1, 0.1, 12},   {2, 0.25, 250},  {3, 0.3, 300},    {3, 0.5, 12},
        {2, 0.401, 401}, {2, 0.402, 12}, {2, 0.0625, 62}, {2, 0.1875, 188},  // halves to even
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordTimeFor(c.method, c.dauer, 12), c.expected) << c.method << " " << c.dauer;
}

// RecordLength is freq times ms over 1000. For example, 312500 Hz over 12 ms gives 3750 samples.
// PreSamples is that length times the pretrigger percent: 50 % of 3750 is 1875. Both round half to
// even: 12.5 becomes 12, 1.5 becomes 2 and 2.5 becomes 2. A zero time gives an empty record.
TEST(TimeBase, RecordLengthPreAndPostSamples)
{
    struct Case {
        int freq;
        int ms;
        int pretrigger;
        int length;
        int pre;
    };
    const Case cases[] = {
        {312500, 12, 0, 3750, 0},     {312500, 12, 50, 3750, 1875},
        {5000000, 400, 0, 100000, 0}, {312500, 400, 10, 100000, 10000},
        {1250, 10, 0, 12, 0},                               // 12.5 -> 12
        {3000, 1, 50, 3, 2},          {5000, 1, 50, 5, 2},  // 1.5 -> 2, 2.5 -> 2
        {312500, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        TTimeBase tb;
        ComputeRecordLength(c.freq, c.ms, c.pretrigger, tb);
        EXPECT_EQ(tb.RecordLength, c.length) << c.freq << " " << c.ms;
        EXPECT_EQ(tb.PreSamples, c.pre) << c.freq << " " << c.ms;
        // PostSamples is always the rest of the record after the pretrigger part.
        EXPECT_EQ(tb.PostSamples, c.length - c.pre);
    }
}

namespace {

// A record buffer and its conversion.
struct Record {
    // Every raw sample starts at 32768, which the conversion treats as zero. Step gets one element
    // more than the sample count.
    explicit Record(int n) : ch1(n, 32768), ch2(n, 32768), U(n), I(n), T(n), Step(n + 1) {}
    void convert(const TConversion &c)
    {
        // The count comes from ch1 alone, so ch2 and the output vectors must be at least as long.
        ConvertRecord(ch1.data(), ch2.data(), static_cast<int>(ch1.size()), c, U.data(), I.data(), T.data(),
                      Step.data(), stats);
    }
    std::vector<uint16_t> ch1, ch2;
    std::vector<double> U, I, T, Step;
    TRecordStats stats;
};

// kI = kU = 1: one converter step is one uA and one volt.
TConversion UnitConversion(int freq = 312500, int pre = 0, double zeitpunkt = 5.5)
{
    // The first range scales the current (ch1 into I) and the second scales the voltage (ch2 into
    // U). This order matches the test with 100 and 1500 below.
    return MakeConversion(TAdcSetup(), 65535.0 / 2, 65535.0 / 2, freq, pre, zeitpunkt);
}

}  // namespace

// Zero lies at raw 32768, and full scale is 32767.5 steps. So raw 0 gives -32768/32767.5, which is
// just under -1, and raw 65535 gives 32767/32767.5, which is just under +1. Each value is
// multiplied by its range.
TEST(Conversion, RawExtremesGiveJustOverMinusOneAndUnderOne)
{
    Record r(2);
    r.ch1 = {0, 65535};
    r.ch2 = {65535, 0};
    TAdcSetup adc;
    r.convert(MakeConversion(adc, 100, 1500, 312500, 0, 5.5));
    EXPECT_NEAR(r.I[0] / 100, -1.0000153, 1e-7);
    EXPECT_NEAR(r.I[1] / 100, 0.9999847, 1e-7);
    EXPECT_NEAR(r.U[0] / 1500, 0.9999847, 1e-7);
    EXPECT_NEAR(r.U[1] / 1500, -1.0000153, 1e-7);
}

// Each channel computes (raw - 32768 + OffsetBin) * Gain + OffsetAbs. For I: (100 + 10) * 2 + 7 =
// 227. For U: (200 - 4) * 0.5 - 3 = 95.
TEST(Conversion, OffsetsAndGain)
{
    TAdcSetup adc;
    adc.OffsetBin_Ch1 = 10;
    adc.OffsetBin_Ch2 = -4;
    adc.OffsetAbs_Ch1 = 7;
    adc.OffsetAbs_Ch2 = -3;
    adc.Gain_Ch1 = 2;
    adc.Gain_Ch2 = 0.5;
    Record r(1);
    r.ch1 = {32768 + 100};
    r.ch2 = {32768 + 200};
    r.convert(MakeConversion(adc, 65535.0 / 2, 65535.0 / 2, 312500, 0, 5.5));
    EXPECT_DOUBLE_EQ(r.I[0], (100 + 10) * 2.0 + 7);
    EXPECT_DOUBLE_EQ(r.U[0], (200 - 4) * 0.5 - 3);
}

// T is in ms, as T[k] = (k - PreSamples) / freq * 1000. At 312500 Hz each sample is 0.0032 ms, so
// T[3749] is 11.9968. With 1875 pretrigger samples, the times before the trigger are negative.
TEST(Conversion, TimeStartsAtTheTriggerSample)
{
    Record none(3750);
    none.convert(UnitConversion(312500, 0));
    EXPECT_DOUBLE_EQ(none.T[0], 0);
    EXPECT_NEAR(none.T[3749], 3749 * 0.0032, 1e-9);

    Record half(3750);
    half.convert(UnitConversion(312500, 1875));
    EXPECT_DOUBLE_EQ(half.T[1875], 0);
    EXPECT_LT(half.T[1874], 0);
    EXPECT_NEAR(half.T[0], -1875 * 0.0032, 1e-9);
}

// Step[k] is the distance between the (U, I) points k-1 and k. From (0,0) to (3,4) it is 5, and
// from (3,4) to (9,1) it is sqrt(36 + 9). MaxStep 8 comes from (9,2) to (1,2). IdxI and IdxU keep
// the first of equal maxima (indexes 3 and 1). IdxGeo picks the largest I*I + U*U.
TEST(Conversion, StepsMaximaAndTheFirstOfEqualMaximaWins)
{
    Record r(6);
    // (I, U) in converter steps above zero.
    const int is[] = {0, 3, 3, 9, 9, 1};
    const int us[] = {0, 4, 4, 1, 2, 2};
    for (int k = 0; k < 6; ++k) {
        r.ch1[k] = static_cast<uint16_t>(32768 + is[k]);
        r.ch2[k] = static_cast<uint16_t>(32768 + us[k]);
    }
    r.convert(UnitConversion());
    EXPECT_DOUBLE_EQ(r.Step[0], 0);
    EXPECT_DOUBLE_EQ(r.Step[1], 5);
    EXPECT_DOUBLE_EQ(r.Step[2], 0);
    EXPECT_DOUBLE_EQ(r.Step[3], std::sqrt(36.0 + 9.0));
    EXPECT_DOUBLE_EQ(r.stats.MaxStep, 8);  // 9 -> 1 in I
    EXPECT_EQ(r.stats.IdxI, 3);
    EXPECT_EQ(r.stats.IdxU, 1);
    EXPECT_DOUBLE_EQ(r.stats.MaxI, 9);
    EXPECT_DOUBLE_EQ(r.stats.MaxU, 4);
    EXPECT_EQ(r.stats.IdxGeo, 4);  // 81 + 4 beats 81 + 1
    EXPECT_EQ(r.stats.MaxSq, 85);
}

// The -30 sample squares to 900, which beats 400 at index 2. So IdxGeo takes index 1, while IdxI,
// a signed maximum, takes index 2.
TEST(Conversion, NegativeSamplesCountByMagnitudeForTheGeometricIndex)
{
    Record r(3);
    r.ch1 = {32768, 32768 - 30, 32768 + 20};
    r.ch2 = {32768, 32768, 32768};
    r.convert(UnitConversion());
    EXPECT_EQ(r.stats.IdxGeo, 1);
    EXPECT_EQ(r.stats.IdxI, 2);
}

// Method 0 reads T at IdxI. Here 5.0 ms lies inside (4, 8), so it takes IdxGeo, as method 1 always
// does. Method 2 takes IdxU and method 3 takes IdxI. Method 4 takes WinSum / WinCount rounded half
// to even, so 4.5 gives 4. Unknown methods such as 5 and -1 fall back to IdxU.
TEST(MaxMethods, ChoiceByMethod)
{
    TRecordStats s;
    s.IdxU = 1;
    s.IdxI = 2;
    s.IdxGeo = 3;
    s.WinCount = 2;
    s.WinSum = 9;  // 4.5 -> 4
    const double T[] = {0, 0, 5.0, 0};
    struct Case {
        int method;
        int expected;
    };
    const Case cases[] = {{0, 3}, {1, 3}, {2, 1}, {3, 2}, {4, 4}, {5, 1}, {-1, 1}};
    for (const Case &c : cases) EXPECT_EQ(SelectMaxIndex(c.method, s, T), c.expected) << c.method;
}

// Both bounds are exclusive: exactly 4.0 and exactly 8.0 ms give the voltage index.
TEST(MaxMethods, AutomaticTakesGeometricOnlyStrictlyBetweenFourAndEightMs)
{
    TRecordStats s;
    s.IdxU = 0;
    s.IdxI = 1;
    s.IdxGeo = 2;
    const std::pair<double, int> cases[] = {{5.0, 2},    {4.0, 0}, {8.0, 0}, {4.0001, 2},
                                            {7.9999, 2}, {3.0, 0}, {9.0, 0}};
    for (const auto &c : cases) {
        const double T[] = {0, c.first, 0};
        EXPECT_EQ(SelectMaxIndex(0, s, T), c.second) << c.first;
    }
}

// The current maximum of 1000 steps outweighs the 500-step voltage maximum. So IdxGeo lands at the
// current's index, and only the time at IdxI decides between IdxGeo and IdxU.
TEST(MaxMethods, AutomaticOnAConvertedRecordAtExactBounds)
{
    // 256 kHz: 1/256 ms per sample, so index 1024 is exactly 4 ms and 1280 is 5 ms.
    for (const auto &c : {std::pair<int, bool>{1024, false}, {1280, true}, {2048, false}}) {
        Record r(3000);
        r.ch1[c.first] = 32768 + 1000;  // current maximum
        r.ch2[100] = 32768 + 500;       // voltage maximum
        r.convert(UnitConversion(256000, 0));
        ASSERT_EQ(r.stats.IdxI, c.first);
        const int expected = c.second ? r.stats.IdxGeo : r.stats.IdxU;
        EXPECT_EQ(SelectMaxIndex(0, r.stats, r.T.data()), expected) << c.first;
        EXPECT_EQ(r.stats.IdxGeo, c.first);
    }
}

// The window is the chosen time plus or minus 0.05 ms, with both ends exclusive. For 5.5 ms that
// is 5.45 to 5.55 ms, which is indexes 1703.1 to 1734.4, giving 1704 to 1734. That is 31 samples
// with a mean of 1719.
TEST(MaxMethods, TimeWindowAveragesIndexes)
{
    Record r(3750);
    r.ch2[200] = 32768 + 10;
    r.convert(UnitConversion(312500, 0, 5.5));
    EXPECT_EQ(r.stats.WinCount, 31);  // 1704 .. 1734
    EXPECT_EQ(SelectMaxIndex(4, r.stats, r.T.data()), 1719);

    // Nothing inside the window: the voltage maximum.
    Record outside(3750);
    outside.ch2[200] = 32768 + 10;
    // 50 ms lies beyond the 12 ms record, so the window is empty and method 4 falls back to IdxU.
    outside.convert(UnitConversion(312500, 0, 50));
    EXPECT_EQ(outside.stats.WinCount, 0);
    EXPECT_EQ(SelectMaxIndex(4, outside.stats, outside.T.data()), 200);

    // Halves go to the even neighbour.
    TRecordStats s;
    s.WinCount = 2;
    s.WinSum = 7;  // 3.5
    // Method 4 with a non-empty window needs no time array here, so nullptr is passed. 5 / 3 is
    // 1.67, which rounds to 2.
    EXPECT_EQ(SelectMaxIndex(4, s, nullptr), 4);
    s.WinSum = 5;  // 2.5
    EXPECT_EQ(SelectMaxIndex(4, s, nullptr), 2);
    s.WinCount = 3;
    s.WinSum = 5;  // 1.67
    EXPECT_EQ(SelectMaxIndex(4, s, nullptr), 2);
}

// The trigger sample is 1875 and sits at T = 0. 0.05 ms is 15.6 samples, so the window holds 15
// samples on each side, 1860 to 1890, and its mean is the trigger sample itself.
TEST(MaxMethods, WindowOfAPretriggeredRecord)
{
    Record r(3750);
    r.convert(UnitConversion(312500, 1875, 0.0));
    // -0.05 < T < 0.05 ms: 15 samples each side of the trigger sample.
    EXPECT_EQ(r.stats.WinCount, 31);
    EXPECT_EQ(SelectMaxIndex(4, r.stats, r.T.data()), 1875);
}
