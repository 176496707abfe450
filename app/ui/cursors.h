// Markers A and B on the U/I chart (with the cursor read-out on): crosses at
// two chart points and a read-out of both with dU, dI and dU/dI. The
// arithmetic is in markers.h; this draws and shows it.
#pragma once

#include "markers.h"

#include <qwt_widget_overlay.h>

class QLabel;
class QMenu;
class QwtPlot;
class QwtPlotCurve;
class TLiveTraceItem;

class TChartMarkers : public QwtWidgetOverlay {
    Q_OBJECT
public:
    explicit TChartMarkers(QwtPlot *chart);

    // which: 0 = A, 1 = B; u in V, i in uA.
    void SetMarker(int which, double u, double i);
    // A, then B, then A again ...
    void SetNext(double u, double i);
    void Clear();
    void SetCurrentFormat(const QString &format);

    // What markers snap to: the live record and the curves, where shown.
    void SetSources(TLiveTraceItem *live, const QList<QwtPlotCurve *> &curves);
    // The chart point (V, uA) for canvas pixel `pos`: the nearest shown point
    // within kSnapPixels, otherwise the point under `pos` itself.
    QPointF Snap(const QPoint &pos) const;
    static constexpr int kSnapPixels = 15;

    const TMarkerPoint &marker(int which) const { return m_points[which & 1]; }
    QLabel *readout() const { return m_readout; }

protected:
    void drawOverlay(QPainter *painter) const override;
    QRegion maskHint() const override { return QRegion(); }

private:
    void Update();

    QwtPlot *m_chart;
    QLabel *m_readout;
    TLiveTraceItem *m_live = nullptr;
    QList<QwtPlotCurve *> m_curves;
    TMarkerPoint m_points[2];
    int m_next = 0;
    QString m_currentFormat = QStringLiteral(",0.00 uA;");
};
