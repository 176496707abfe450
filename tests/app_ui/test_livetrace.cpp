#include "livetrace.h"

#include <qwt_plot.h>
#include <qwt_scale_map.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(Shading, GreyIsAndedWithTheBaseColour)
{
    EXPECT_EQ(ShadeColor(0, 10, 127, 65280), 65280u);         // shortest step: full colour
    EXPECT_EQ(ShadeColor(10, 10, 127, 65280), 32768u);        // darkest: g = 128
    EXPECT_EQ(ShadeColor(5, 10, 127, 65280), 191u * 256u);    // 63.5 rounds to 64 (halves to even)
    EXPECT_EQ(ShadeColor(10, 10, 127, 16776960), 0x808000u);  // aqua
    EXPECT_EQ(ShadeColor(10, 10, 255, 0xFFFFFF), 0u);
}

// Draws a record into an image with the plot value range 0..100 on both axes,
// only inside `clip` when one is given.
QImage Render(const TLiveTraceItem &item, int size = 101, const QRect &clip = QRect())
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QwtScaleMap xm, ym;
    xm.setScaleInterval(0, 100);
    xm.setPaintInterval(0, size - 1);
    ym.setScaleInterval(0, 100);
    ym.setPaintInterval(size - 1, 0);
    QPainter p(&img);
    if (!clip.isNull()) p.setClipRect(clip);
    item.draw(&p, xm, ym, QRectF(0, 0, size, size));
    return img;
}

QRgb Rgb(TColorValue v)
{
    return ColorFromValue(v).rgb();
}

TEST(LiveTrace, SegmentsTakeTheShadeOfTheirEndPoint)
{
    // A horizontal line at y = 50: a short step up to the maximum, a long one after it.
    const std::vector<double> u = {10, 20, 80};
    const std::vector<double> i = {50, 50, 50};
    const std::vector<double> step = {0, 10, 60};
    TLiveTraceItem item;
    item.setRawSamples(u.data(), i.data(), step.data(), 3, 60, 2);
    const QImage img = Render(item);
    EXPECT_EQ(img.pixel(15, 50), Rgb(ShadeColor(10, 60, 127, 65280)));
    EXPECT_EQ(img.pixel(50, 50), Rgb(ShadeColor(60, 60, 127, 16776960)));
    EXPECT_EQ(img.pixel(50, 40), qRgb(0, 0, 0));
}

TEST(LiveTrace, EverySegmentIsItsLineInPointOrder)
{
    // A noisy record inside the picture, longer than the blocks the drawing
    // works in and of odd length: each segment must be the straight pixel line
    // between its rounded ends, in its end point's shade, later ones on top.
    const int n = 1537, size = 211;
    std::vector<double> u(n), i(n), step(n, 0);
    double maxStep = 0;
    for (int k = 0; k < n; ++k) {
        u[k] = 50 + 40 * std::sin(k * 0.011) + 3 * std::sin(k * 1.7);
        i[k] = 50 + 40 * std::cos(k * 0.013) + 4 * std::cos(k * 2.3);
        if (k > 0) step[k] = std::hypot(u[k] - u[k - 1], i[k] - i[k - 1]);
        maxStep = std::max(maxStep, step[k]);
    }
    step[700] = std::nan("");  // no darkening
    const int maxIndex = 900;
    TLiveTraceItem item;
    item.setRawSamples(u.data(), i.data(), step.data(), n, maxStep, maxIndex);
    const QImage drawn = Render(item, size);

    QImage expected(size, size, QImage::Format_RGB32);
    expected.fill(Qt::black);
    const double scale = (size - 1) / 100.0;
    auto pixel = [&](int k) {
        return QPoint(int(std::nearbyint(u[k] * scale)), int(std::nearbyint((size - 1) - i[k] * scale)));
    };
    for (int k = 1; k < n; ++k) {
        const TColorValue base = k < maxIndex ? 65280 : 16776960;
        const QRgb c = Rgb(std::isnan(step[k]) ? base : ShadeColor(step[k], maxStep, 127, base));
        QPoint a = pixel(k - 1);
        const QPoint b = pixel(k);
        const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
        int err = dx + dy;
        for (;;) {
            expected.setPixel(a, c);
            if (a == b) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, a.rx() += a.x() < b.x() ? 1 : -1;
            if (e2 <= dx) err += dx, a.ry() += a.y() < b.y() ? 1 : -1;
        }
    }
    int differ = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) differ += drawn.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

TEST(LiveTrace, EqualSamplesAndNoShadingUseOneColour)
{
    const std::vector<double> u = {30, 30, 30};
    const std::vector<double> i = {30, 30, 30};
    const std::vector<double> step = {0, 0, 0};
    TLiveTraceItem item;
    item.setRawSamples(u.data(), i.data(), step.data(), 3, 0, 1);
    EXPECT_EQ(Render(item).pixel(30, 70), Rgb(65280));

    const std::vector<double> u2 = {0, 100};
    const std::vector<double> i2 = {20, 20};
    const std::vector<double> step2 = {0, 100};
    TTraceShading off;
    off.enabled = false;
    item.setShading(off);
    item.setRawSamples(u2.data(), i2.data(), step2.data(), 2, 100, 0);
    EXPECT_EQ(Render(item).pixel(60, 80), Rgb(65280));
}

TEST(LiveTrace, MaxIndexZeroDrawsAllInTheFallingColour)
{
    const std::vector<double> u = {0, 50, 100};
    const std::vector<double> i = {10, 10, 10};
    const std::vector<double> step = {0, 1, 1};
    TLiveTraceItem item;
    item.setRawSamples(u.data(), i.data(), step.data(), 3, 1, 0);
    const QImage img = Render(item);
    EXPECT_EQ(img.pixel(25, 90), Rgb(ShadeColor(1, 1, 127, 16776960)));
    EXPECT_EQ(img.pixel(75, 90), Rgb(ShadeColor(1, 1, 127, 16776960)));
}

TEST(LiveTrace, EmptyAndFarOffRecordsAreSafe)
{
    TLiveTraceItem item;
    EXPECT_FALSE(item.boundingRect().isValid());
    Render(item);
    const std::vector<double> u = {-1e300, 1e300, 50};
    const std::vector<double> i = {1e300, -1e300, 50};
    const std::vector<double> step = {0, 1e300, 1e300};
    item.setRawSamples(u.data(), i.data(), step.data(), 3, 1e300, 1);
    Render(item);
}

TEST(LiveTrace, BoundsSpanTheNumbersOnly)
{
    // Taken four at a time: the last three points on their own.
    const double nan = std::nan("");
    const std::vector<double> u = {5, nan, -3, 1, 2, 0, 7};
    const std::vector<double> i = {nan, 4, 0, 9, -1, 3, 12};
    TLiveTraceItem item;
    item.setRawSamples(u.data(), i.data(), nullptr, 7, 0, 0);
    EXPECT_EQ(item.boundingRect(), QRectF(QPointF(-3, -1), QPointF(7, 12)));
    const std::vector<double> none = {nan, nan, nan};
    item.setRawSamples(none.data(), i.data(), nullptr, 3, 0, 0);
    EXPECT_FALSE(item.boundingRect().isValid());
}

TEST(LiveTrace, StraightIntoThePaintersPixelsAsThroughTheLayer)
{
    // A noisy loop that leaves the picture at the bottom and the right, with
    // many points per pixel and a NaN in the middle.
    const int n = 20000;
    std::vector<double> u(n), i(n), step(n, 0);
    double maxStep = 0;
    for (int k = 0; k < n; ++k) {
        const double phase = 3.14159265 * k / n;
        u[k] = 110 * std::sin(phase) + 0.3 * std::sin(k * 7.1);
        i[k] = 60 * std::sin(phase) - 30 * std::cos(phase) + 0.4 * std::cos(k * 3.7);
        if (k > 0) step[k] = std::hypot(u[k] - u[k - 1], i[k] - i[k - 1]);
        maxStep = std::max(maxStep, step[k]);
    }
    u[n / 3] = std::nan("");
    TLiveTraceItem item;
    item.setRawSamples(u.data(), i.data(), step.data(), n, maxStep, n / 2);
    const QImage direct = Render(item, 301);
    EXPECT_TRUE(item.drewDirect());
    // A painter on a 32-bit image with alpha that is not premultiplied goes through the layer.
    QImage layered(301, 301, QImage::Format_ARGB32);
    layered.fill(Qt::black);
    QwtScaleMap xm, ym;
    xm.setScaleInterval(0, 100);
    xm.setPaintInterval(0, 300);
    ym.setScaleInterval(0, 100);
    ym.setPaintInterval(300, 0);
    {
        QPainter p(&layered);
        item.draw(&p, xm, ym, QRectF(0, 0, 301, 301));
    }
    EXPECT_FALSE(item.drewDirect());
    int lit = 0, differ = 0;
    for (int y = 0; y < 301; ++y)
        for (int x = 0; x < 301; ++x) {
            lit += direct.pixel(x, y) != qRgb(0, 0, 0);
            differ += direct.pixel(x, y) != layered.pixel(x, y);
        }
    EXPECT_GT(lit, 300);
    EXPECT_EQ(differ, 0);
    // A part repainted alone gets the pixels the whole gave it, also where
    // long segments cross its edges at a slant.
    std::vector<double> su, si;
    for (int k = 0; k < 60; ++k) su.push_back(50 + 49 * std::sin(k * 2.39)), si.push_back(50 + 47 * std::cos(k * 1.71));
    TLiveTraceItem sparse;
    sparse.setRawSamples(su.data(), si.data(), nullptr, int(su.size()), 0, 0);
    const QRect part(90, 40, 70, 60);
    for (const TLiveTraceItem *drawn : {&item, &sparse}) {
        const QImage whole = Render(*drawn, 301), clipped = Render(*drawn, 301, part);
        EXPECT_TRUE(drawn->drewDirect());
        differ = 0;
        for (int y = 0; y < 301; ++y)
            for (int x = 0; x < 301; ++x)
                differ += clipped.pixel(x, y) != (part.contains(x, y) ? whole.pixel(x, y) : qRgb(0, 0, 0));
        EXPECT_EQ(differ, 0) << (drawn == &item ? "dense" : "sparse");
    }
}

TEST(LiveTrace, RepaintCoversTheRecordShownAndTheNextOne)
{
    QwtPlot plot;
    plot.setAxisScale(QwtPlot::xBottom, 0, 100);
    plot.setAxisScale(QwtPlot::yLeft, 0, 100);
    plot.resize(400, 300);
    auto *item = new TLiveTraceItem;
    item->attach(&plot);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    const QwtScaleMap xm0 = plot.canvasMap(QwtPlot::xBottom), ym0 = plot.canvasMap(QwtPlot::yLeft);
    // Nothing drawn on the canvas yet: everything.
    EXPECT_TRUE(item->repaintRect(xm0, ym0).isNull());

    const std::vector<double> u1 = {10, 20}, i1 = {10, 20}, u2 = {70, 90}, i2 = {60, 95}, step = {0, 0};
    item->setRawSamples(u1.data(), i1.data(), step.data(), 2, 0, 0);
    plot.replot();
    QCoreApplication::processEvents();
    const QwtScaleMap xm = plot.canvasMap(QwtPlot::xBottom), ym = plot.canvasMap(QwtPlot::yLeft);
    item->setRawSamples(u2.data(), i2.data(), step.data(), 2, 0, 0);
    const QRect r = item->repaintRect(xm, ym);
    ASSERT_FALSE(r.isNull());
    for (const auto &[uu, ii] : std::vector<std::pair<double, double>>{{10, 10}, {20, 20}, {70, 60}, {90, 95}})
        EXPECT_TRUE(r.contains(QPoint(int(std::lrint(xm.transform(uu))), int(std::lrint(ym.transform(ii))))))
            << uu << " " << ii;
    // Far less than the whole canvas.
    EXPECT_LT(r.width() * r.height(), plot.canvas()->width() * plot.canvas()->height());

    // Drawn elsewhere (a picture), the canvas is no longer known.
    Render(*item);
    EXPECT_TRUE(item->repaintRect(xm, ym).isNull());
    // Cleared and drawn on the canvas with nothing: nothing to repaint.
    plot.replot();
    item->clearSamples();
    plot.replot();
    EXPECT_TRUE(item->repaintRect(xm, ym).isNull() || item->repaintRect(xm, ym).isEmpty());
}

TEST(LiveTrace, PersistenceKeepsEarlierRecordsFadingOut)
{
    // Record 1: a line at y = 20; record 2: a line at y = 80.
    const std::vector<double> u = {10, 90};
    const std::vector<double> low = {20, 20}, high = {80, 80};
    const std::vector<double> step = {0, 0};
    TTraceShading off;
    off.enabled = false;
    const QRgb lime = Rgb(65280);
    for (const int decayMs : {0, 60000}) {
        SCOPED_TRACE(decayMs);
        TLiveTraceItem item;
        item.setShading(off);
        item.setPersistence(decayMs);
        item.setRawSamples(u.data(), low.data(), step.data(), 2, 0, 0);
        ASSERT_EQ(Render(item).pixel(50, 80), lime);
        item.setRawSamples(u.data(), high.data(), step.data(), 2, 0, 0);
        const QImage img = Render(item);
        EXPECT_EQ(img.pixel(50, 20), lime);
        const int kept = qGreen(img.pixel(50, 80));
        if (decayMs == 0) {
            EXPECT_EQ(kept, 0);
        } else {
            EXPECT_GT(kept, 200);  // a minute's decay: hardly faded yet
            EXPECT_LE(kept, 255);
        }
        // Clearing forgets what persisted.
        item.clearSamples();
        item.setRawSamples(u.data(), high.data(), step.data(), 2, 0, 0);
        EXPECT_EQ(qGreen(Render(item).pixel(50, 80)), 0);
    }
}

TEST(LiveTrace, PersistingRecordsFadeWithTimeUntilGone)
{
    const std::vector<double> u = {10, 90};
    const std::vector<double> low = {20, 20}, high = {80, 80};
    const std::vector<double> step = {0, 0};
    TTraceShading off;
    off.enabled = false;
    TLiveTraceItem item;
    item.setShading(off);
    item.setPersistence(20);
    item.setRawSamples(u.data(), low.data(), step.data(), 2, 0, 0);
    Render(item);
    item.setRawSamples(u.data(), high.data(), step.data(), 2, 0, 0);
    int last = 255;
    bool darker = false;
    QElapsedTimer t;
    t.start();
    // Each record drawn later finds the first one darker, down to nothing.
    while (last > 0 && t.elapsed() < 5000) {
        const QImage img = Render(item);
        EXPECT_EQ(img.pixel(50, 20), Rgb(65280));  // the newest record at full brightness
        const int g = qGreen(img.pixel(50, 80));
        EXPECT_LE(g, last);
        darker = darker || g < last;
        last = g;
    }
    EXPECT_TRUE(darker);
    EXPECT_EQ(last, 0);
}

}  // namespace
