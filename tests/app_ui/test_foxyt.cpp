/*
 * Drives a TFoXYT window with records and checks what its chart shows. Record builds evenly timed
 * samples, and its view() passes them to UpdateRecord. Increment and Format then read the chart's
 * major tick step and each axis's number format. Further tests check LabelStep's rounding, that
 * the window keeps its data after the source is overwritten and freed, and that Escape hides the
 * window.
 */
#include "chartsupport.h"
#include "foxyt.h"
#include "orvlib_str.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The times run evenly from 0 to `ms` inclusive, so n must be above 1. For example, n = 401 and ms
// = 10 give a step of 0.025. The value u equals k and i equals k / 2.
struct Record {
    std::vector<double> t, u, i;
    Record(int n, double ms)
    {
        for (int k = 0; k < n; ++k) {
            t.push_back(ms * k / (n - 1));
            u.push_back(k);
            i.push_back(k / 2.0);
        }
    }
    // The returned view points into this Record's vectors and is only valid while the Record
    // lives.
    TXYTRecord view(double uRange, double iRange) const
    {
        return TXYTRecord{int(t.size()), t.data(), u.data(), i.data(), "V", "uA", uRange, iRange};
    }
};

// Taken as the distance between the first two major ticks. It is 0 when fewer than two ticks
// exist.
double Increment(QwtPlot *plot, int axis)
{
    const QList<double> ticks = plot->axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick);
    return ticks.size() > 1 ? ticks[1] - ticks[0] : 0;
}

QString Format(QwtPlot *plot, int axis)
{
    // The cast assumes the window installed a TFormatScaleDraw on this axis.
    return static_cast<const TFormatScaleDraw *>(plot->axisScaleDraw(axis))->format();
}

TEST(XYT, AxesFollowTheRecordsRangesAndDuration)
{
    FormatSettings().DecimalSeparator = ',';
    TFoXYT xyt;
    const Record r10(401, 10);
    xyt.UpdateRecord(r10.view(1500, 1000));
    QwtPlot *chart = xyt.chart();
    EXPECT_DOUBLE_EQ(Increment(chart, QwtPlot::xBottom), 1.0);  // 0.1 at least; ten of them per label
    const Record r40(401, 40);
    xyt.UpdateRecord(r40.view(1500, 1000));
    EXPECT_DOUBLE_EQ(Increment(chart, QwtPlot::xBottom), 5.0);  // 1 at least
    // The expected bounds sit 0.4 beyond both ends of the 40 ms record.
    EXPECT_DOUBLE_EQ(chart->axisScaleDiv(QwtPlot::xBottom).lowerBound(), -0.4);
    EXPECT_DOUBLE_EQ(chart->axisScaleDiv(QwtPlot::xBottom).upperBound(), 40.4);
    EXPECT_EQ(Format(chart, QwtPlot::yLeft), "#0");
    EXPECT_DOUBLE_EQ(chart->axisScaleDiv(QwtPlot::yLeft).upperBound(), 1000);
    EXPECT_DOUBLE_EQ(Increment(chart, QwtPlot::yLeft), 100);
    EXPECT_EQ(chart->axisTitle(QwtPlot::yRight).text(), "V");
    EXPECT_EQ(xyt.currentSeries()->dataSize(), 401u);

    // 121 samples over 1 ms, with small ranges of 6 and 10. The axis formats switch to decimals.
    const Record r1(121, 1.0);
    xyt.UpdateRecord(r1.view(6, 10));
    EXPECT_NEAR(Increment(chart, QwtPlot::xBottom), 0.1, 1e-12);
    EXPECT_EQ(Format(chart, QwtPlot::yLeft), "#0.0");
    EXPECT_EQ(Format(chart, QwtPlot::yRight), "#0.0");
    EXPECT_EQ(Format(chart, QwtPlot::xBottom), "#0.00");
    EXPECT_EQ(chart->axisScaleDraw(QwtPlot::xBottom)->label(0.1).text(), "0,10");
}

TEST(XYT, LabelStepsNeverCrowd)
{
    EXPECT_DOUBLE_EQ(LabelStep(1.2, 0.1), 0.1);
    EXPECT_DOUBLE_EQ(LabelStep(12.24, 0.1), 2.0);
    EXPECT_DOUBLE_EQ(LabelStep(40.8, 1), 5.0);
    EXPECT_DOUBLE_EQ(LabelStep(1000, 100), 100.0);
    EXPECT_DOUBLE_EQ(LabelStep(0, 1), 1.0);
}

TEST(XYT, KeepsItsOwnCopyOfTheRecord)
{
    TFoXYT xyt;
    {
        Record r(101, 10);
        xyt.UpdateRecord(r.view(1500, 1000));
        // The slot it came from is refilled (or released) while the window still shows it.
        std::fill(r.u.begin(), r.u.end(), -1.0);
        std::fill(r.i.begin(), r.i.end(), -1.0);
    }
    xyt.chart()->replot();
    ASSERT_EQ(xyt.voltageSeries()->dataSize(), 101u);
    EXPECT_DOUBLE_EQ(xyt.voltageSeries()->sample(100).y(), 100.0);
    EXPECT_DOUBLE_EQ(xyt.currentSeries()->sample(100).y(), 50.0);
    EXPECT_DOUBLE_EQ(xyt.currentSeries()->sample(100).x(), 10.0);
}

TEST(XYT, EscapeHides)
{
    TFoXYT xyt;
    xyt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&xyt));
    QTest::keyClick(&xyt, Qt::Key_Escape);
    EXPECT_FALSE(xyt.isVisible());
}

}  // namespace
