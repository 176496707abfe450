/*
 * Axis labels in a chosen number format, a label-step rule, a live chart editor, and fast paths
 * that write one-pixel solid or dotted lines straight into an image instead of letting QPainter
 * stroke them. TChartCurve and TClipGrid each check the pen, the painter and the data, ask
 * DirectTarget for an image, and otherwise fall back to Qwt's own drawing. CurveChangeRegion tells
 * a caller which canvas pixels a curve update touched, so it can repaint just those or, when it
 * returns false, the whole canvas. The direct paths draw each clip piece on its own against the
 * whole frame.
 */
#include "chartsupport.h"

#include "orvlib_ui.h"

#include "liveraster.h"
#include "orvlib_str.h"

#include <qwt_painter.h>
#include <qwt_plot.h>
#include <qwt_point_data.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

void TFormatScaleDraw::setFormat(const QString &format)
{
    // Setting the same format again would only throw away the label cache.
    if (format == m_format) return;
    m_format = format;
    // Cached labels hold the old format's text, so they must be rebuilt.
    invalidateCache();
}

QwtText TFormatScaleDraw::label(double value) const
{
    // Tick values come from repeated additions: snap tiny residues to zero.
    if (qAbs(value) < 1e-9) value = 0;
    return QwtText(FormatFloat(m_format, value));
}

void SetAxisFormat(QwtPlot *plot, int axis, const QString &format)
{
    // An axis that already has a TFormatScaleDraw keeps it; otherwise a new one is installed and
    // the plot takes it over.
    if (auto *draw = dynamic_cast<TFormatScaleDraw *>(plot->axisScaleDraw(axis))) {
        draw->setFormat(format);
        // setFormat only empties the cache, so the axis widget has to be repainted before the new
        // labels show.
        plot->axisWidget(axis)->update();
    } else {
        plot->setAxisScaleDraw(axis, new TFormatScaleDraw(format));
    }
}

void SetAxisLook(QwtPlot *plot, int axis, const QColor &color, const QString &title)
{
    QwtScaleWidget *w = plot->axisWidget(axis);
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
    QwtText t(title);
    t.setColor(color);
    plot->setAxisTitle(axis, t);
}

double LabelStep(double range, double increment, int maxLabels)
{
    // The negated tests also catch NaN: a non-positive or NaN range or increment returns the
    // increment unchanged.
    if (!(increment > 0) || !(range > 0)) return increment;
    static const double factors[] = {1, 2, 5};
    // Tries 1, 2, 5 times each decade. With range 100, increment 1 and 12 labels: 1 gives 100, 2
    // gives 50, 5 gives 20, and 10 gives 10 intervals, so the step is 10.
    for (double decade = 1; decade < 1e12; decade *= 10)
        for (double f : factors) {
            const double step = increment * f * decade;
            if (range / step <= maxLabels) return step;
        }
    // If no step up to 1e12 fits, one step across the whole range.
    return range;
}

namespace {
void ShowColor(QPushButton *button, const QColor &color)
{
    button->setText(color.name());
    // Lightness runs 0 to 255: dark text on a light face, white text on a dark one.
    button->setStyleSheet(QStringLiteral("background-color: %1; color: %2")
                              .arg(color.name(), color.lightness() > 128 ? "black" : "white"));
}
}  // namespace

TChartEditor::TChartEditor(QwtPlot *plot, QWidget *parent) : QDialog(parent), m_plot(plot)
{
    setWindowTitle(QStringLiteral("Grafik einstellen"));
    auto *form = new QFormLayout(this);
    auto *title = new QLineEdit(plot->title().text(), this);
    form->addRow(QStringLiteral("Titel"), title);
    // Every change reaches the plot at once and is replotted; closing the dialog does not undo
    // anything.
    connect(title, &QLineEdit::textChanged, this, [plot](const QString &text) {
        plot->setTitle(text);
        plot->replot();
    });
    // The Rtti filter returns only curve items, which is what allows the static_cast.
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto *curve = static_cast<QwtPlotCurve *>(item);
        auto *visible = new QCheckBox(curve->title().text(), this);
        visible->setChecked(curve->isVisible());
        auto *color = new QPushButton(this);
        ShowColor(color, curve->pen().color());
        form->addRow(visible, color);
        connect(visible, &QCheckBox::toggled, this, [plot, curve](bool on) {
            curve->setVisible(on);
            plot->replot();
        });
        connect(color, &QPushButton::clicked, this, [this, plot, curve, color] {
            QColor chosen = curve->pen().color();
            // When ChooseColor returns false, the curve and the button stay as they are.
            if (!ChooseColor(chosen, color)) return;
            QPen pen = curve->pen();
            pen.setColor(chosen);
            curve->setPen(pen);
            ShowColor(color, chosen);
            plot->replot();
        });
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The only button is Close, which reports rejected; it is routed to accept so exec ends
    // normally.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    form->addRow(buttons);
}

namespace {

// How often a cosmetic pen lights the pixels along its lines when they are
// written straight into an image: every one (solid), every third (dotted), or
// 0 where Qt has to draw.
int PatternPeriod(const QPen &pen)
{
    if (pen.widthF() > 1 || pen.color().alpha() != 255) return 0;
    return pen.style() == Qt::SolidLine ? 1 : pen.style() == Qt::DotLine ? 3 : 0;
}

// The pixels of the segment from point a to point b, with room for rounding.
bool SegmentRect(const double *x, const double *y, int a, int b, const QwtScaleMap &xm, const QwtScaleMap &ym,
                 QRect *rect)
{
    const double px0 = xm.transform(x[a]), py0 = ym.transform(y[a]);
    const double px1 = xm.transform(x[b]), py1 = ym.transform(y[b]);
    // A NaN or infinite sample maps to a non-finite pixel, which no rectangle can hold.
    if (!std::isfinite(px0) || !std::isfinite(py0) || !std::isfinite(px1) || !std::isfinite(py1)) return false;
    // Far off the canvas the region would overflow: repaint everything.
    constexpr double kFar = 1e6;
    if (std::abs(px0) > kFar || std::abs(py0) > kFar || std::abs(px1) > kFar || std::abs(py1) > kFar) return false;
    *rect = QRectF(QPointF(px0, py0), QPointF(px1, py1)).normalized().toAlignedRect().adjusted(-2, -2, 2, 2);
    return true;
}

}  // namespace

bool CurveChangeRegion(const QwtPlotCurve &curve, const double *x0, const double *y0, int n0, const double *x1,
                       const double *y1, int n1, const QwtScaleMap &xMap, const QwtScaleMap &yMap, QRegion *changed)
{
    const QPen pen = curve.pen();
    // Split polylines start a new piece every few points, and where a piece
    // starts decides a pixel at each joint.
    if (QwtPainter::polylineSplitting() || pen.style() != Qt::SolidLine || pen.widthF() > 1 || curve.symbol() ||
        (curve.style() != QwtPlotCurve::Lines && curve.style() != QwtPlotCurve::Dots))
        return false;
    // Exact comparison: any changed value counts as a change.
    const auto same = [](const double *a, const double *b, int n) { return std::equal(a, a + n, b); };
    QRect first, last;
    // Nothing changed: an empty region, and no repaint is needed.
    if (n1 == n0 && same(x0, x1, n0) && same(y0, y1, n0)) {
        *changed = QRegion();
        return true;
    }
    // One point appended: only the last segment is new, for example the segment from point 4 to
    // point 5 when n0 is 5 and n1 is 6.
    if (n1 == n0 + 1 && n0 >= 1 && same(x0, x1, n0) && same(y0, y1, n0)) {
        if (!SegmentRect(x1, y1, n1 - 2, n1 - 1, xMap, yMap, &last)) return false;
        *changed = QRegion(last);
        return true;
    }
    // Same count, shifted by one: the oldest segment disappears and a new last segment appears, so
    // both end rects are repainted.
    if (n1 == n0 && n0 >= 3 && same(x0 + 1, x1, n0 - 1) && same(y0 + 1, y1, n0 - 1)) {
        if (!SegmentRect(x0, y0, 0, 1, xMap, yMap, &first) || !SegmentRect(x1, y1, n1 - 2, n1 - 1, xMap, yMap, &last))
            return false;
        *changed = QRegion(first) | QRegion(last);
        return true;
    }
    // Any other change cannot be bounded this way, so the caller repaints everything.
    return false;
}

// The major lines straight into the painter's pixels, where they can be: the
// lines across the canvas at the rounded tick positions, as Qwt draws them,
// dotted from their top or left end.
bool TClipGrid::drawDirect(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                           const QRectF &canvasRect) const
{
    // Minor lines and antialiased painting go through Qwt.
    const int period = PatternPeriod(majorPen());
    if (period == 0 || (xEnabled() && xMinEnabled()) || (yEnabled() && yMinEnabled()) ||
        painter->testRenderHint(QPainter::Antialiasing))
        return false;
    QRect frame;
    QVector<QRect> pieces;
    QImage *image = DirectTarget(painter, canvasRect.toAlignedRect(), &frame, &pieces);
    // No image to write into, so the caller draws through Qwt.
    if (!image) return false;
    const QPoint origin = painter->deviceTransform().map(QPointF(0, 0)).toPoint();
    // Logical pixels to the frame's.
    const double ox = frame.left() - origin.x(), oy = frame.top() - origin.y();
    // The right and bottom edges are exclusive, so the last pixel inside is one less.
    const double left = canvasRect.left() - ox, right = canvasRect.right() - 1.0 - ox;
    const double top = canvasRect.top() - oy, bottom = canvasRect.bottom() - 1.0 - oy;
    const quint32 argb = majorPen().color().rgba();
    const QList<double> xTicks = xEnabled() ? xScaleDiv().ticks(QwtScaleDiv::MajorTick) : QList<double>();
    const QList<double> yTicks = yEnabled() ? yScaleDiv().ticks(QwtScaleDiv::MajorTick) : QList<double>();
    for (const QRect &piece : pieces) {
        TLiveRaster raster(*image, frame, piece);
        for (const double v : xTicks) {
            // Rounded before the shift, as Qwt rounds tick positions.
            const double x = qRound(xMap.transform(v)) - ox;
            // Ticks that fall outside the canvas are skipped.
            if (x >= left && x <= right) raster.patternLine(x, top, x, bottom, argb, period, 0);
        }
        for (const double v : yTicks) {
            const double y = qRound(yMap.transform(v)) - oy;
            if (y >= top && y <= bottom) raster.patternLine(left, y, right, y, argb, period, 0);
        }
    }
    return true;
}

void TClipGrid::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                     const QRectF &canvasRect) const
{
    // The direct path returns false whenever it cannot draw, and drawing continues below.
    if (drawDirect(painter, xMap, yMap, canvasRect)) return;
    // Without clipping the whole canvas is repainted anyway, so Qwt draws the full grid.
    if (!painter->hasClipping()) {
        QwtPlotGrid::draw(painter, xMap, yMap, canvasRect);
        return;
    }
    // The pattern repeats every `period` pixels; starting a line a whole number
    // of periods later leaves every dot where it was.
    double period = 1;
    // Period is the largest dash length times the width, at least 1. Qt's dot line pattern is 1
    // on, 2 off, so a zero-width dotted pen gives a period of 3.
    for (const QPen &pen : {majorPen(), minorPen()}) {
        if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen) continue;
        double length = 0;
        for (const qreal d : pen.dashPattern()) length += d;
        period = std::max(period, std::max(1.0, pen.widthF()) * length);
    }
    constexpr double kRoom = 4;
    // A 4-pixel margin around the clip allows for rounding at its edges.
    const QRectF clip = painter->clipBoundingRect().adjusted(-kRoom, -kRoom, kRoom, kRoom);
    const auto start = [&](double from, double edge) {
        // The canvas edge plus whole periods up to the clip edge. With from 0, edge 100 and period
        // 3, floor(33.3) gives 33 periods, so the line starts at 99. An edge before from adds
        // nothing.
        return from + std::max(0.0, std::floor((edge - from) / period) * period);
    };
    const double left = start(canvasRect.left(), clip.left()), top = start(canvasRect.top(), clip.top());
    // Extending one period past the clip lets the last dash that reaches into the clip be drawn.
    const double right = std::min(canvasRect.right(), clip.right() + period);
    const double bottom = std::min(canvasRect.bottom(), clip.bottom() + period);
    // The clip lies outside the canvas, so there is nothing to draw.
    if (right <= left || bottom <= top) return;
    QwtPlotGrid::draw(painter, xMap, yMap, QRectF(QPointF(left, top), QPointF(right, bottom)));
}

void TChartCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                            const QRectF &canvasRect, int from, int to) const
{
    // Only raw pointer data has arrays that can be read directly; any other data gives null and
    // Qwt draws.
    const auto *raw = dynamic_cast<const QwtCPointerData *>(data());
    const QPen pen = painter->pen();
    const int period = PatternPeriod(pen);
    QRect frame;
    QVector<QRect> pieces;
    QImage *image = nullptr;
    // Fill brush, fitted curves, antialiasing and non-linear scale maps each need Qwt's own path.
    if (raw && to > from && period > 0 && brush().style() == Qt::NoBrush && !testCurveAttribute(Fitted) &&
        !painter->testRenderHint(QPainter::Antialiasing) && !xMap.transformation() && !yMap.transformation())
        image = DirectTarget(painter, canvasRect.toAlignedRect(), &frame, &pieces);
    if (!image) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const TLiveLinear mx(xMap), my(yMap);
    const QPoint origin = painter->deviceTransform().map(QPointF(0, 0)).toPoint();
    // Folds the map offsets and the frame's shift from the device origin into one offset per axis.
    const double bx = mx.offset - (frame.left() - origin.x()), by = my.offset - (frame.top() - origin.y());
    const quint32 argb = pen.color().rgba();
    const double *x = raw->xData() + from, *y = raw->yData() + from;
    // from and to are inclusive.
    const int n = to - from + 1;
    // Each piece of the clip on its own: the frame, not the piece, decides a
    // segment's pixels, so a partial repaint matches the whole.
    for (const QRect &piece : pieces) {
        TLiveRaster raster(*image, frame, piece);
        // Dotted pens follow the pattern routine; solid pens colour every pixel of the line.
        if (period > 1)
            raster.patternPolyline(x, y, n, mx.scale, bx, my.scale, by, argb, period);
        else
            raster.polyline(x, y, n, mx.scale, bx, my.scale, by,
                            [argb](int, int m, quint32 *colors) { std::fill_n(colors, m, argb); });
    }
}
