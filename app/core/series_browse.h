// The series browser's rules, without windows: the filter from the operator's
// fields, the list's columns and their order, curves brought to common units
// for an overlay, and a recorded curve written as a reference CRV file.
#pragma once

#include "curve_store.h"
#include "series_history.h"

#include <QDate>
#include <QString>
#include <QVector>

// The list's columns, in screen order.
enum TBrowseColumn {
    kColTime,
    kColTestName,
    kColIndex,
    kColTitle,
    kColLot,
    kColDut,
    kColMethod,
    kColVerdict,
    kColPoints,
    kBrowseColumns
};

enum class TVerdictChoice { All, Pass, Fail, None };

// What the operator set in the filter fields.
struct TBrowseFields {
    QDate From, To;
    QString TestName, LotNo, DUT;
    int Method = -1;  // -1: all
    TVerdictChoice Verdict = TVerdictChoice::All;
    int SortColumn = kColTime;
    bool Descending = true;
    int Limit = 1000;
};

// The database filter; its sort is the column's where the database has one,
// else the time, so that a limited list holds the newest series.
THistoryFilter MakeHistoryFilter(const TBrowseFields &fields);

// The rows the database gave, with what it cannot filter applied (series
// without a verdict) and sorted by the chosen column.
QVector<TSeriesSummary> FinishRows(QVector<TSeriesSummary> rows, const TBrowseFields &fields);

// Stable: rows that compare equal keep their order (ties fall back to the time).
void SortSummaries(QVector<TSeriesSummary> &rows, int column, bool descending);

// A column's text of a row (the method as its German short name).
QString ColumnText(const TSeriesSummary &row, int column);

// A series' name in the chart legend: its file stem, its DUT where the stem
// does not name it, its number in the history and its time, so that two
// series of one order (or one DUT tested twice) never read alike.
QString SeriesLegendText(const TSeriesRecord &series);

// The curve's points in other units, by the CRV files' unit factors ("kV",
// "mV", "V"; "mA", "uA", "A"; any other unit counts as V or A).
THistoryCurve CurveInUnits(const THistoryCurve &curve, const QString &unitU, const QString &unitI);

// data folder + "/Referenz_<file stem>_<yyyyMMdd_HHmmss>_Ur.crv" (or "_Ud.crv"),
// the stem made safe as a file name.
QString SeriesReferenceFileName(const QString &folder, const TSeriesRecord &series, TCurveId kind);

// Writes the series' R or D curve as that CRV file. False with the reason when
// the curve spans no voltage range (fewer than two distinct voltages) or the
// file cannot be written.
bool WriteSeriesReference(const TSeriesRecord &series, TCurveId kind, const QString &folder, QString *path,
                          QString *error = nullptr);
