// Small pieces shared by the tracer's charts: axis labels in the program's
// display formats, and the chart editor.
#pragma once

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_draw.h>

#include <QDialog>
#include <QRegion>
#include <QString>

class QwtPlot;
class QwtScaleMap;

// Axis labels formatted with FormatFloat ("#0", "#0.0", "#0.00" ...).
class TFormatScaleDraw : public QwtScaleDraw {
public:
    explicit TFormatScaleDraw(const QString &format) : m_format(format) {}
    void setFormat(const QString &format);
    const QString &format() const { return m_format; }
    QwtText label(double value) const override;

private:
    QString m_format;
};

// Sets the label format of an axis (installs a TFormatScaleDraw when needed).
void SetAxisFormat(QwtPlot *plot, int axis, const QString &format);

// Labels and title of an axis in one colour; the title text as given.
void SetAxisLook(QwtPlot *plot, int axis, const QColor &color, const QString &title);

// The label step for an axis increment that is a minimum, as chart axes treat
// it: the smallest of increment x 1, 2, 5, 10, 20, 50 ... that keeps the labels
// at most `maxLabels` apart over the range, so they never overlap.
double LabelStep(double range, double increment, int maxLabels = 12);

// The canvas pixels a curve drawn with a solid one-pixel pen changes when its
// points go from `before` to `after`: with one point added at the end, and
// perhaps the oldest dropped, only the ends change (a segment's pixels do not
// depend on the others, unless Qwt splits polylines). False when that cannot
// be told: repaint it all.
bool CurveChangeRegion(const QwtPlotCurve &curve, const double *x0, const double *y0, int n0, const double *x1,
                       const double *y1, int n1, const QwtScaleMap &xMap, const QwtScaleMap &yMap, QRegion *changed);

// A curve whose solid or dotted one-pixel lines are written straight into the
// pixels of an image that the painter paints into (the chart's canvas), as the
// live picture is: QPainter's stroke of a 1000-point curve, or of a dotted line
// across the chart, costs more than all the rest of a small repaint. Other pens
// and devices are drawn by Qwt.
class TChartCurve : public QwtPlotCurve {
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};

// A grid whose solid or dotted major lines are written straight into the
// pixels of an image, as the curves are, and that otherwise, when only part of
// the canvas is repainted, draws its lines across that part alone (from a
// start that keeps the dash pattern where it is): Qt strokes a dashed line over
// its whole length, whatever is clipped.
class TClipGrid : public QwtPlotGrid {
public:
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

private:
    bool drawDirect(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect) const;
};

// The chart editor: series visibility and colours, and the chart title.
class TChartEditor : public QDialog {
    Q_OBJECT
public:
    explicit TChartEditor(QwtPlot *plot, QWidget *parent = nullptr);

private:
    QwtPlot *m_plot;
};
