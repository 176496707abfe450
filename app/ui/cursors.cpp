/*
 * Two chart markers, A and B, drawn as crosses on an overlay over the canvas, with a text read-out
 * in a label at the canvas's top left corner. SetMarker, SetNext and Clear change m_points and
 * then call Update, which refreshes the label, repaints the overlay and hides the overlay while no
 * marker is set. Snap maps a mouse position to the nearest visible point of the sources given by
 * SetSources. Until SetSources is called, it returns the point under the mouse.
 */
#include "cursors.h"

#include "livetrace.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>

#include <QLabel>
#include <QPainter>

TChartMarkers::TChartMarkers(QwtPlot *chart) : QwtWidgetOverlay(chart->canvas()), m_chart(chart)
{
    setObjectName(QStringLiteral("Marker"));
    // The read-out is a child of the canvas, separate from the overlay.
    m_readout = new QLabel(chart->canvas());
    m_readout->setObjectName(QStringLiteral("MarkerAnzeige"));
    m_readout->setProperty("orvNoTranslate", true);
    m_readout->setStyleSheet(
        QStringLiteral("background-color: black; color: white; font: bold 10pt Arial; padding: 2px 4px;"));
    m_readout->move(8, 8);
    m_readout->hide();
    hide();  // until a marker is set
}

void TChartMarkers::SetMarker(int which, double u, double i)
{
    // which & 1 folds any index to 0 or 1; for example, 2 sets A and 3 sets B.
    m_points[which & 1] = TMarkerPoint{true, u, i};
    // The next marker is always the other one, so after A comes B.
    m_next = (which & 1) ^ 1;
    Update();
}

void TChartMarkers::SetNext(double u, double i)
{
    SetMarker(m_next, u, i);
}

void TChartMarkers::Clear()
{
    m_points[0] = m_points[1] = TMarkerPoint();
    m_next = 0;
    Update();
}

void TChartMarkers::SetCurrentFormat(const QString &format)
{
    m_currentFormat = format;
    Update();
}

void TChartMarkers::SetSources(TLiveTraceItem *live, const QList<QwtPlotCurve *> &curves)
{
    m_live = live;
    m_curves = curves;
}

QPointF TChartMarkers::Snap(const QPoint &pos) const
{
    const QwtScaleMap xm = m_chart->canvasMap(QwtPlot::xBottom), ym = m_chart->canvasMap(QwtPlot::yLeft);
    QPointF best(xm.invTransform(pos.x()), ym.invTransform(pos.y()));
    // Squared distances are compared, so no square root is needed; the limit is 15 squared, 225.
    double bestDist = double(kSnapPixels) * kSnapPixels;
    auto consider = [&](double u, double i) {
        const double dx = xm.transform(u) - pos.x(), dy = ym.transform(i) - pos.y();
        const double d = dx * dx + dy * dy;
        // Strict less-than keeps the first of equally near points, and the live record is checked
        // before the curves.
        if (d < bestDist) bestDist = d, best = QPointF(u, i);
    };
    if (m_live && m_live->isVisible())
        for (int k = 0; k < m_live->count(); ++k) consider(m_live->xData()[k], m_live->yData()[k]);
    for (const QwtPlotCurve *c : m_curves) {
        if (!c->isVisible()) continue;
        for (size_t k = 0; k < c->dataSize(); ++k) {
            const QPointF p = c->sample(int(k));
            consider(p.x(), p.y());
        }
    }
    // With no point inside the limit, this is the unsnapped position in chart units.
    return best;
}

void TChartMarkers::Update()
{
    const QString text = MarkerReadout(m_points[0], m_points[1], m_currentFormat);
    m_readout->setText(text);
    m_readout->adjustSize();
    m_readout->setVisible(!text.isEmpty());
    // raise keeps the label above the overlay.
    if (!text.isEmpty()) m_readout->raise();
    updateOverlay();
    // A shown overlay is painted with every repaint of the canvas below it.
    setVisible(m_points[0].Set || m_points[1].Set);
}

void TChartMarkers::drawOverlay(QPainter *p) const
{
    const QwtScaleMap xm = m_chart->canvasMap(QwtPlot::xBottom), ym = m_chart->canvasMap(QwtPlot::yLeft);
    QFont font = p->font();
    font.setBold(true);
    p->setFont(font);
    for (int k = 0; k < 2; ++k) {
        if (!m_points[k].Set) continue;
        // Mapped again on every paint, so the crosses follow zooming.
        const QPointF c(xm.transform(m_points[k].U), ym.transform(m_points[k].I));
        p->setPen(QPen(Qt::white, 1));
        p->drawLine(c + QPointF(-8, 0), c + QPointF(8, 0));
        p->drawLine(c + QPointF(0, -8), c + QPointF(0, 8));
        p->drawText(c + QPointF(5, -5), QString(QLatin1Char(k == 0 ? 'A' : 'B')));
    }
}
