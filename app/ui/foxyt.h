// The X-Y-T display: current and voltage of the newest record over time.
#pragma once

#include "livetrace.h"

#include <QWidget>

#include <vector>

class QwtPlot;
class QwtPlotCurve;

struct TXYTColors {
    TColorValue voltage = 16776960;  // FarbeSkalaX
    TColorValue current = 255;       // FarbeSkalay
    TColorValue time = 32768;        // FarbeZeit
    TColorValue back = 8421504;      // Farbescope
    TColorValue panel = 0;           // FarbeScopepanel
};

// One finished record; the window copies what it draws, so the arrays need to
// live only for the call.
struct TXYTRecord {
    int count = 0;
    const double *t = nullptr;  // ms
    const double *u = nullptr;  // V
    const double *i = nullptr;  // uA
    QString xUnit, yUnit;
    double uRange = 0, iRange = 0;
};

class TFoXYT : public QWidget {
    Q_OBJECT
public:
    explicit TFoXYT(QWidget *parent = nullptr);

    void setColors(const TXYTColors &colors) { m_colors = colors; }
    void UpdateRecord(const TXYTRecord &record);
    QwtPlot *chart() const { return m_chart; }
    QwtPlotCurve *currentSeries() const { return m_series1; }
    QwtPlotCurve *voltageSeries() const { return m_series2; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QwtPlot *m_chart;
    QwtPlotCurve *m_series1;  // current, left axis
    QwtPlotCurve *m_series2;  // voltage, right axis
    TXYTColors m_colors;
    // The shown record: the window repaints it whenever it likes, also after the
    // ring it came from has moved on or has been released.
    std::vector<double> m_t, m_u, m_i;
};
