// Repainting only where a characteristic curve changed must leave the chart
// as a full repaint would.
#include "chartsupport.h"

#include <qwt_painter.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Points {
    std::vector<double> x, y;
    int count() const { return int(x.size()); }
};

// Plot values 0..100 on both axes into a 301 x 301 canvas.
void SetMaps(QwtScaleMap &xm, QwtScaleMap &ym)
{
    // Scale 0..100 maps to pixels 0..300 on both axes, with y inverted so that 100 lands on the
    // top row. For example, the value 50 maps to pixel 150 on either axis.
    xm.setScaleInterval(0, 100);
    xm.setPaintInterval(0, 300);
    ym.setScaleInterval(0, 100);
    ym.setPaintInterval(300, 0);
}

// The image is taken by value, so the caller's image stays unchanged and the result is a copy.
// With a non-empty clip, only the clipped part is blackened and redrawn, as in a partial repaint
// over the previous picture. With no clip, the curve is drawn over the whole image without
// clearing it. setRawSamples does not copy, so `p` must outlive the draw call.
QImage Draw(QwtPlotCurve &curve, const Points &p, QImage img, const QRegion &clip = QRegion())
{
    QwtScaleMap xm, ym;
    SetMaps(xm, ym);
    curve.setRawSamples(p.x.data(), p.y.data(), p.count());
    QPainter painter(&img);
    if (!clip.isEmpty()) {
        painter.setClipRegion(clip);
        painter.fillRect(img.rect(), Qt::black);
    }
    curve.draw(&painter, xm, ym, QRectF(0, 0, 301, 301));
    return img;
}

TEST(CurveChange, RepaintingTheChangedEndsGivesTheNewCurve)
{
    // A wandering curve that also leaves the canvas, as a full curve of the
    // station takes a new point and drops its oldest.
    Points all;
    // x swings about 50 ± 62, so the curve runs off the 0..100 canvas on the left and right. The
    // small fast terms add jitter between neighbouring points.
    for (int k = 0; k < 1002; ++k) {
        all.x.push_back(50 + 60 * std::sin(k * 0.013) + 2 * std::sin(k * 1.9));
        all.y.push_back(50 + 45 * std::cos(k * 0.017) + 3 * std::cos(k * 2.7));
    }
    // Copies the half-open range [from, to) of both coordinate arrays.
    const auto slice = [&](int from, int to) {
        return Points{{all.x.begin() + from, all.x.begin() + to}, {all.y.begin() + from, all.y.begin() + to}};
    };
    QwtScaleMap xm, ym;
    SetMaps(xm, ym);
    QImage blank(301, 301, QImage::Format_RGB32);
    blank.fill(Qt::black);
    // Each case is a before/after pair in which the after curve only gains a point at its end, or
    // also loses its first one.
    const struct {
        const char *name;
        Points before, after;
    } cases[] = {
        {"one point added", slice(0, 999), slice(0, 1000)},
        {"oldest dropped", slice(0, 1000), slice(1, 1001)},
        {"again", slice(1, 1001), slice(2, 1002)},
    };
    // The splitting setting is global in QwtPainter. The checks below depend on it being off,
    // because with splitting on CurveChangeRegion refuses a partial region.
    QwtPainter::setPolylineSplitting(false);  // as the main window sets it
    QwtPlotCurve qwtCurve;
    TChartCurve chartCurve;  // lines into the image's pixels
    // The same checks run for the plain Qwt curve and for TChartCurve, in both line and dot
    // styles.
    for (QwtPlotCurve *curvePtr : {&qwtCurve, static_cast<QwtPlotCurve *>(&chartCurve)})
        for (const QwtPlotCurve::CurveStyle style : {QwtPlotCurve::Lines, QwtPlotCurve::Dots}) {
            for (const auto &c : cases) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(curvePtr == &qwtCurve ? "Qwt" : "TChartCurve");
                QwtPlotCurve &curve = *curvePtr;
                curve.setPen(QColor(Qt::green), 0);
                curve.setStyle(style);
                QRegion changed;
                // True means a partial repaint is possible and `changed` holds the area to redraw.
                ASSERT_TRUE(CurveChangeRegion(curve, c.before.x.data(), c.before.y.data(), c.before.count(),
                                              c.after.x.data(), c.after.y.data(), c.after.count(), xm, ym, &changed));
                // The changed area's bounding box must stay below a quarter of the canvas, that is
                // 301 * 301 / 4 = 22650 pixels.
                EXPECT_LT(changed.boundingRect().width() * changed.boundingRect().height(), 301 * 301 / 4);
                // Draws the old curve on black, then blackens and redraws only `changed` with the
                // new curve. The result must equal the new curve drawn once. `where` collects the
                // bounding box of any differing pixels for the failure message.
                const QImage patched = Draw(curve, c.after, Draw(curve, c.before, blank), changed);
                const QImage whole = Draw(curve, c.after, blank);
                int differ = 0;
                QRect where;
                for (int y = 0; y < 301; ++y)
                    for (int x = 0; x < 301; ++x)
                        if (patched.pixel(x, y) != whole.pixel(x, y)) ++differ, where |= QRect(x, y, 1, 1);
                EXPECT_EQ(differ, 0) << "style " << style << " at " << where.x() << "," << where.y() << " "
                                     << where.width() << "x" << where.height();
                // Every point of the curve on the canvas is lit (Qt's stroker
                // leaves out the last pixel of some segments).
                int unlit = 0;
                // The loop condition stops at once for the Qwt curve, so only TChartCurve is held
                // to lighting every rounded point that lies on the canvas.
                for (int k = 0; k < c.after.count() && curvePtr == &chartCurve; ++k) {
                    const QPoint p(qRound(xm.transform(c.after.x[k])), qRound(ym.transform(c.after.y[k])));
                    if (whole.rect().contains(p)) unlit += whole.pixel(p) != QColor(Qt::green).rgb();
                }
                EXPECT_EQ(unlit, 0);
            }
        }
}

TEST(CurveChange, OtherChangesRepaintEverything)
{
    QwtScaleMap xm, ym;
    SetMaps(xm, ym);
    // Four points of a curve. `moved` differs only in its second y value, a change in the middle
    // rather than at an end.
    const std::vector<double> x = {10, 20, 30, 40}, y = {10, 30, 20, 40};
    std::vector<double> moved = y;
    moved[1] = 35;
    QwtPlotCurve curve;
    curve.setPen(QColor(Qt::green), 0);
    QRegion r;
    // A point changed in the middle gives no partial region. Neither does shrinking from 4 to 2
    // points.
    EXPECT_FALSE(CurveChangeRegion(curve, x.data(), y.data(), 4, x.data(), moved.data(), 4, xm, ym, &r));
    EXPECT_FALSE(CurveChangeRegion(curve, x.data(), y.data(), 4, x.data(), y.data(), 2, xm, ym, &r));  // cleared
    // Identical data succeeds with an empty region: nothing to repaint.
    EXPECT_TRUE(CurveChangeRegion(curve, x.data(), y.data(), 4, x.data(), y.data(), 4, xm, ym, &r));
    EXPECT_TRUE(r.isEmpty());
    // The global splitting flag is set explicitly, because this appended-point case depends on it
    // being off.
    QwtPainter::setPolylineSplitting(false);
    EXPECT_TRUE(CurveChangeRegion(curve, x.data(), y.data(), 3, x.data(), y.data(), 4, xm, ym, &r));
    // Split polylines, or a dotted pen's pattern, run along the whole curve.
    QwtPainter::setPolylineSplitting(true);
    EXPECT_FALSE(CurveChangeRegion(curve, x.data(), y.data(), 3, x.data(), y.data(), 4, xm, ym, &r));
    // Splitting is turned off again so that the dotted pen is the only reason left for the
    // refusal.
    QwtPainter::setPolylineSplitting(false);
    curve.setPen(QColor(Qt::green), 0, Qt::DotLine);
    EXPECT_FALSE(CurveChangeRegion(curve, x.data(), y.data(), 3, x.data(), y.data(), 4, xm, ym, &r));
}

TEST(ChartCurve, DottedPartsRepaintedAloneMatchTheWhole)
{
    // The limit rectangle's course, then slanted lines, one of them far off the canvas.
    const Points p{{0, 80, 80, 0, 0, 37, 91, 250, 12}, {60, 60, 0, 0, 0, 95, 3, -40, 33}};
    QwtScaleMap xm, ym;
    SetMaps(xm, ym);
    TChartCurve curve;
    curve.setPen(QColor(Qt::green), 0, Qt::DotLine);
    QImage blank(301, 301, QImage::Format_RGB32);
    blank.fill(Qt::black);
    const QImage whole = Draw(curve, p, blank);
    // Along the top edge every third pixel is lit, from its left end on.
    const QImage rectangle = Draw(curve, Points{{0, 80, 80}, {60, 60, 0}}, blank);
    const int row = qRound(ym.transform(60)), right = qRound(xm.transform(80));
    for (int x = 0; x <= right; ++x) EXPECT_EQ(rectangle.pixel(x, row) == QColor(Qt::green).rgb(), x % 3 == 0) << x;
    // The last entry is a union of two rectangles, so the clip is not a single rect.
    const QRegion parts[] = {QRegion(0, 0, 10, 10), QRegion(100, 60, 40, 200), QRegion(20, 170, 9, 9),
                             QRegion(180, 1, 7, 299) | QRegion(230, 120, 60, 30)};
    for (const QRegion &part : parts) {
        // Outside the part the image must stay black. Inside it must match the full drawing, so
        // the dot phase must not depend on the clip.
        const QImage patched = Draw(curve, p, blank, part);
        int differ = 0;
        for (int y = 0; y < 301; ++y)
            for (int x = 0; x < 301; ++x)
                differ += patched.pixel(x, y) != (part.contains(QPoint(x, y)) ? whole.pixel(x, y) : qRgb(0, 0, 0));
        EXPECT_EQ(differ, 0) << part.boundingRect().x() << "," << part.boundingRect().y();
    }
}

TEST(ClipGrid, APartRepaintedShowsTheGridAsTheWholeDrawsIt)
{
    QwtScaleMap xm, ym;
    // x runs from 0..1500 onto 0..400 pixels, a different scale from SetMaps, so grid lines fall
    // on fractional positions.
    xm.setScaleInterval(0, 1500);
    xm.setPaintInterval(0, 400);
    ym.setScaleInterval(0, 100);
    ym.setPaintInterval(300, 0);
    QwtLinearScaleEngine engine;
    for (const Qt::PenStyle style : {Qt::DotLine, Qt::DashLine, Qt::SolidLine}) {
        SCOPED_TRACE(style);
        TClipGrid grid;
        grid.setPen(QColor(192, 192, 192), 0, style);
        grid.enableXMin(false);
        grid.enableYMin(false);
        grid.setXDiv(engine.divideScale(0, 1500, 12, 5));
        grid.setYDiv(engine.divideScale(0, 100, 12, 5));
        const QRectF canvas(0, 0, 401, 301);
        QImage whole(401, 301, QImage::Format_RGB32);
        whole.fill(Qt::black);
        {
            QPainter p(&whole);
            grid.draw(&p, xm, ym, canvas);
        }
        // The lines are there: a column of a tick lit all along, or every third pixel for dots.
        const int column = qRound(xm.transform(grid.xScaleDiv().ticks(QwtScaleDiv::MajorTick).value(1)));
        int lit = 0;
        for (int y = 0; y < 300; ++y) lit += whole.pixel(column, y) != qRgb(0, 0, 0);
        EXPECT_GE(lit, style == Qt::SolidLine ? 300 : 90);
        const QRegion parts[] = {QRegion(0, 0, 10, 10), QRegion(37, 53, 21, 13), QRegion(100, 101, 3, 50),
                                 QRegion(250, 7, 60, 290), QRegion(1, 2, 5, 299) | QRegion(395, 290, 6, 11)};
        for (const QRegion &part : parts) {
            QImage patched(401, 301, QImage::Format_RGB32);
            // Red marks everything outside the clip. Only pixels inside the part are compared, and
            // there the result must match the whole grid.
            patched.fill(Qt::red);
            {
                QPainter p(&patched);
                p.setClipRegion(part);
                p.fillRect(patched.rect(), Qt::black);
                grid.draw(&p, xm, ym, canvas);
            }
            int differ = 0;
            // Iterating a QRegion yields its rectangles, so each rectangle of a union is checked
            // separately.
            for (const QRect &r : part)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x) differ += patched.pixel(x, y) != whole.pixel(x, y);
            EXPECT_EQ(differ, 0) << part.boundingRect().x() << "," << part.boundingRect().y();
        }
    }
}

}  // namespace
