/*
 * A tool window plotting a record's current on the left axis and its voltage on the right, both
 * against time on the bottom axis. setColors only stores the colours; UpdateRecord applies them,
 * sets the scales from the record, copies its arrays into the member vectors, points both curves
 * at those vectors and replots. Escape hides the window, and a double-click on the plot canvas
 * opens a modal chart editor.
 */
#include "foxyt.h"

#include "chartsupport.h"
#include "orvlib_translator.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_widget.h>

#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TFoXYT::TFoXYT(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_chart(new QwtPlot(this)),
      m_series1(new QwtPlotCurve(QStringLiteral("I"))),
      m_series2(new QwtPlotCurve(QStringLiteral("U")))
{
    setObjectName(QStringLiteral("FoXYT"));
    setWindowTitle(QStringLiteral("X-Y-T Darstellung"));
    resize(640, 400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_chart);
    m_chart->setObjectName(QStringLiteral("UrChart"));
    // With auto-replot off, the pens, scales and samples set in UpdateRecord appear together at
    // its single replot().
    m_chart->setAutoReplot(false);
    m_chart->enableAxis(QwtPlot::yRight, true);
    m_chart->enableAxis(QwtPlot::xTop, false);
    m_chart->setAxisTitle(QwtPlot::yLeft, QStringLiteral("I"));
    m_chart->setAxisTitle(QwtPlot::yRight, QStringLiteral("U"));
    SetAxisFormat(m_chart, QwtPlot::yLeft, QStringLiteral("#0"));
    SetAxisFormat(m_chart, QwtPlot::yRight, QStringLiteral("#0"));
    SetAxisFormat(m_chart, QwtPlot::xBottom, QStringLiteral("#0.00"));
    m_series1->setYAxis(QwtPlot::yLeft);
    m_series2->setYAxis(QwtPlot::yRight);
    for (QwtPlotCurve *s : {m_series1, m_series2}) {
        s->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        s->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
        s->attach(m_chart);
    }
    // Dragging pans the time axis only; the current and voltage scales stay fixed.
    auto *panner = new QwtPlotPanner(m_chart->canvas());
    panner->setOrientations(Qt::Horizontal);
    m_chart->canvas()->installEventFilter(this);
    new TTranslator(this);
}

void TFoXYT::UpdateRecord(const TXYTRecord &r)
{
    const QColor cur = ColorFromValue(m_colors.current), volt = ColorFromValue(m_colors.voltage);
    m_series1->setPen(cur, 0);
    m_series2->setPen(volt, 0);
    m_chart->setCanvasBackground(ColorFromValue(m_colors.back));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromValue(m_colors.panel));
    m_chart->setPalette(pal);
    m_chart->setAutoFillBackground(true);

    // The record's xUnit titles the voltage axis and yUnit the current axis; the time axis keeps
    // its title and only takes the colour.
    SetAxisLook(m_chart, QwtPlot::yRight, volt, r.xUnit);
    SetAxisLook(m_chart, QwtPlot::yLeft, cur, r.yUnit);
    SetAxisLook(m_chart, QwtPlot::xBottom, ColorFromValue(m_colors.time),
                m_chart->axisTitle(QwtPlot::xBottom).text());

    // Major ticks fall every tenth of the range: iRange 50 gives 0..50 by 5 labelled "#0", and
    // iRange 5 gives 0..5 by 0.5 labelled "#0.0".
    m_chart->setAxisScale(QwtPlot::yLeft, 0, r.iRange, r.iRange / 10);
    SetAxisFormat(m_chart, QwtPlot::yLeft, r.iRange > 10 ? QStringLiteral("#0") : QStringLiteral("#0.0"));
    m_chart->setAxisScale(QwtPlot::yRight, 0, r.uRange, r.uRange / 10);
    SetAxisFormat(m_chart, QwtPlot::yRight, r.uRange > 10 ? QStringLiteral("#0") : QStringLiteral("#0.0"));

    // A missing array or a negative count makes an empty record: the vectors are cleared, the
    // curves get no samples and the time axis keeps its last scale.
    const int count = r.t && r.u && r.i ? std::max(r.count, 0) : 0;
    m_t.assign(r.t, r.t + count);
    m_u.assign(r.u, r.u + count);
    m_i.assign(r.i, r.i + count);
    if (count > 0) {
        const double t0 = m_t.front(), tn = m_t.back();
        // One hundredth of the span is added at both ends: t from 0 to 1000 ms gives m = 10 and an
        // axis from -10 to 1010.
        const double m = (tn - t0) / 100;
        // The increment is the smallest label step; labels fall on its
        // multiples, so the first one is rounded.
        const double step = LabelStep(tn - t0 + 2 * m, tn > 20 ? 1 : 0.1);
        m_chart->setAxisScale(QwtPlot::xBottom, t0 - m, tn + m, step);
    }
    // setRawSamples does not copy, so the curves read the vectors' buffers; the vectors must not
    // change except here, right before the curves are pointed at them again.
    m_series1->setRawSamples(m_t.data(), m_i.data(), count);
    m_series2->setRawSamples(m_t.data(), m_u.data(), count);
    m_chart->replot();
    // setWindowFlag hides a visible widget, so it is shown again; the check makes this happen only
    // on the first record.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (wasVisible) show();
    }
}

void TFoXYT::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFoXYT::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chart->canvas() && event->type() == QEvent::MouseButtonDblClick) {
        TChartEditor editor(m_chart, this);
        editor.exec();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
