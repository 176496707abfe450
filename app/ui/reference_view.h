// The reference curve on the chart: drawn dimmed behind the live picture with
// its tolerance band, named in the chart's title, and the verdict after each
// curve test of its method. The rules live in TReferenceStore; this is the view.
#pragma once

#include "livetrace.h"
#include "reference_store.h"
#include "tracer_core.h"

#include <qwt_plot_item.h>

#include <QObject>

class QLabel;
class QMenu;
class QwtPlot;

// The reference line and its band.
class TReferenceItem : public QwtPlotItem {
public:
    TReferenceItem();
    void setCurve(const TReferenceCurve &ref, const TReferenzSettings &tol);
    void setColor(const QColor &color) { m_color = color; }
    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem + 2; }
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

private:
    QVector<double> m_u, m_i;
    QVector<double> m_bandU, m_lower, m_upper;  // the band in both axes
    QColor m_color = Qt::green;
};

class TReferenceView : public QObject {
    Q_OBJECT
public:
    // verdict: the label in the right-hand column that shows "i.O." / "n.i.O.".
    TReferenceView(TracerCore &core, QwtPlot *chart, QLabel *verdict, QWidget *dialogParent);

    // First activation: reads section "Referenz" and the remembered file.
    void Restore();
    void LoadDialog();
    bool LoadFile(const QString &path);
    void TakeCurrent();
    void Remove();
    // The product type now tested (the order's product, else the parameter
    // set's name): with a reference folder its reference is chosen; a type
    // without one says so and gives no verdict.
    void SelectForType(const QString &type);
    // Tolerances, test current and folder from the settings dialog, in force
    // at once (the band redrawn; a new folder chooses the type's reference).
    void ApplySettings(const TReferenzSettings &s);
    // A changed device status: a result of a curve test of the reference's
    // method is judged; a new test clears the last verdict.
    void DeviceStatus(int status);
    void ClearVerdict();
    // The label under the verdict that counts the verdicts; none: not counted on screen.
    void SetCountsLabel(QLabel *counts);
    // A new order: the counts start again.
    void ResetCounts();
    const TVerdictCounts &counts() const { return m_counts; }
    // Colours of the R and D curves (settings values).
    void SetCurveColors(TColorValue r, TColorValue d);
    void AddMenuActions(QMenu *menu);

    const TReferenceStore &store() const { return m_store; }
    const TReferenceItem *item() const { return m_item; }
    QLabel *verdictLabel() const { return m_verdict; }
    // The last comparison line given to the info window and the log.
    QString lastLine() const { return m_lastLine; }

private:
    void Show();

    TracerCore &m_core;
    QwtPlot *m_chart;
    QLabel *m_verdict;
    QWidget *m_dialogParent;
    TReferenceStore m_store;
    TReferenceItem *m_item;
    TColorValue m_colorR = 65280, m_colorD = 65535;
    int m_lastStatus = -1;
    QString m_lastLine;
    QLabel *m_countsLabel = nullptr;
    TVerdictCounts m_counts;
    bool m_inResult = false;  // the device reports a test's result
    void ShowCounts();
};
