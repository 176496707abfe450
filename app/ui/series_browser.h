// The series browser "Serienarchiv": the recorded series filtered by date,
// test name, lot, DUT, method and verdict, sorted by a column; the chosen
// series' R and D curves in a chart (several overlaid); the current row's R or
// D curve as the station's reference; the chosen series as a CSV file. The
// rules live in series_browse.h and the series history; this is the view.
// R and D curves have charts of their own, as their voltages and currents
// differ by orders of magnitude; each chart takes the units of the first
// series shown and brings the others to them.
//
// Keys: Enter in a filter field applies the filters, Enter in the list shows
// the chosen rows; F5 sorts by the list's current column (again: the other
// way round), F8 "Als Referenz", F3 "CSV-Export", Escape closes.
#pragma once

#include "series_browse.h"
#include "tracer_settings.h"

#include <QDialog>
#include <QVector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QwtPlot;
class QwtPlotCurve;
class TReferenceView;
class TSeriesHistory;
class TSeriesListModel;

class TFoSeriesBrowser : public QDialog {
    Q_OBJECT
public:
    // reference: the station's reference, which "Als Referenz" loads.
    explicit TFoSeriesBrowser(TReferenceView *reference, QWidget *parent = nullptr);
    ~TFoSeriesBrowser() override;

    // The station's database; nullptr with the reason when it has none.
    void SetHistory(const TSeriesHistory *history, const QString &whyNone = QString());
    // Chart colours and line style of the station's curve chart.
    void SetChartSettings(const TTracerSettings &settings);

    // ---- commands
    void Apply();  // the filters into the list
    void ShowChosen();  // the chosen rows' curves into the chart
    void SortByColumn(int column, bool descending);
    void SortCommand();  // F5
    // The current row's R or D curve as the reference; false when it failed
    // (the operator has been told).
    bool TakeAsReference(TCurveId kind);
    void ReferenceCommand();  // F8: asks for R or D where the series has both
    bool ExportCsvTo(const QString &fileName);
    void ExportCommand();  // F3: file dialog in the data folder

    // ---- state
    TBrowseFields fields() const;
    const QVector<TSeriesSummary> &rows() const;
    QVector<qint64> chosenIds() const;  // the selected rows, in list order
    // The series drawn now and their curves (R, D of each, in that order).
    const QVector<qint64> &shownIds() const { return m_shownIds; }
    QList<QwtPlotCurve *> curves() const { return m_curves; }
    // The text shown instead of the list; empty while the list is shown.
    QString unavailableText() const;
    QString stateText() const;

    static constexpr int kMaxOverlay = 8;
    static constexpr int kDefaultDays = 30;  // the date range at the start: the last 30 days

    QDateEdit *VonDatum, *BisDatum;
    QLineEdit *Testname, *Los, *DUTFeld;
    QComboBox *Methode, *Bewertung;
    QPushButton *SuchenBtn, *AnzeigenBtn, *SortierenBtn, *ReferenzBtn, *CsvBtn, *SchliessenBtn;
    QTableView *Liste;
    QLabel *Hinweis, *Zustand;
    QStackedWidget *Seiten;
    QwtPlot *ChartR, *ChartD;
    QwtPlot *chart(TCurveId kind) const { return kind == TCurveId::D ? ChartD : ChartR; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showUnavailable(const QString &text);
    void clearChart();
    bool loadCurrent(TSeriesRecord *series);

    TReferenceView *m_reference;
    const TSeriesHistory *m_history = nullptr;
    QString m_whyNone;
    TSeriesListModel *m_model;
    TTracerSettings m_look;
    QVector<qint64> m_shownIds;
    QList<QwtPlotCurve *> m_curves;
    bool m_applied = false;
    QDate m_defaultTo;  // the "bis" date the window set by itself
};
