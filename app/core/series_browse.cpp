/*
 * Turns the operator's browse fields into a database query and finishes its rows.
 * MakeHistoryFilter asks the database for what it can filter and order, FinishRows drops what it
 * cannot and re-sorts by the chosen column, and ColumnText fills the list. For one series,
 * SeriesLegendText names it in the chart, CurveInUnits scales its curves, and WriteSeriesReference
 * saves its R or D curve as a reference CRV file.
 */
#include "series_browse.h"

#include "crv.h"
#include "reference.h"
#include "orvlib_fil.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QDir>

#include <algorithm>

namespace {

// The database's own order for a column, where it has one.
bool DatabaseSort(int column, THistorySort *sort)
{
    // Index, title and point counts have no database order, so they return false and the query
    // falls back to time.
    switch (column) {
        case kColTime: *sort = THistorySort::Time; return true;
        case kColTestName: *sort = THistorySort::TestName; return true;
        case kColLot: *sort = THistorySort::LotNo; return true;
        case kColDut: *sort = THistorySort::DUT; return true;
        case kColMethod: *sort = THistorySort::Method; return true;
        case kColVerdict: *sort = THistorySort::Verdict; return true;
        default: return false;
    }
}

int CompareText(const QString &a, const QString &b)
{
    // Text columns sort without regard to case, so "abc" and "ABC" tie and are then ordered by
    // time.
    return QString::compare(a, b, Qt::CaseInsensitive);
}

template <typename T>
int CompareValue(const T &a, const T &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

int CompareColumn(const TSeriesSummary &a, const TSeriesSummary &b, int column)
{
    switch (column) {
        case kColTestName: return CompareText(a.TestName, b.TestName);
        case kColIndex: return CompareValue(a.Index, b.Index);
        case kColTitle: return CompareText(a.Title, b.Title);
        case kColLot: return CompareText(a.LotNo, b.LotNo);
        case kColDut: return CompareText(a.DUT, b.DUT);
        case kColMethod: return CompareValue(a.Method, b.Method);
        case kColVerdict: return CompareText(a.Verdict, b.Verdict);
        // Points order by the R count first, and only equal R counts are ordered by D.
        case kColPoints: {
            const int c = CompareValue(a.PointsR, b.PointsR);
            return c != 0 ? c : CompareValue(a.PointsD, b.PointsD);
        }
        default: return CompareValue(a.Time, b.Time);
    }
}

}  // namespace

THistoryFilter MakeHistoryFilter(const TBrowseFields &fields)
{
    THistoryFilter f;
    f.From = fields.From;
    f.To = fields.To;
    // Leading and trailing spaces typed into a field do not reach the filter.
    f.TestName = fields.TestName.trimmed();
    f.LotNo = fields.LotNo.trimmed();
    f.DUT = fields.DUT.trimmed();
    f.Method = fields.Method;
    switch (fields.Verdict) {
        case TVerdictChoice::Pass: f.Verdict = QStringLiteral("i.O."); break;
        case TVerdictChoice::Fail: f.Verdict = QStringLiteral("n.i.O."); break;
        default: break;  // "none" is not a database filter: FinishRows keeps those
    }
    if (!DatabaseSort(fields.SortColumn, &f.Sort)) f.Sort = THistorySort::Time;
    f.Descending = fields.Descending;
    f.Limit = fields.Limit;
    return f;
}

QVector<TSeriesSummary> FinishRows(QVector<TSeriesSummary> rows, const TBrowseFields &fields)
{
    // The database's Limit applies before this step, so after rows with a verdict are removed the
    // list can hold fewer than Limit rows.
    if (fields.Verdict == TVerdictChoice::None)
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const TSeriesSummary &r) { return !r.Verdict.isEmpty(); }),
                   rows.end());
    SortSummaries(rows, fields.SortColumn, fields.Descending);
    return rows;
}

void SortSummaries(QVector<TSeriesSummary> &rows, int column, bool descending)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const TSeriesSummary &a, const TSeriesSummary &b) {
        int c = CompareColumn(a, b, column);
        // Ties on the chosen column are broken by time, and both keys flip together when
        // descending: two rows of one lot at 10:00 and 11:00 show 11:00 first.
        if (c == 0) c = CompareColumn(a, b, kColTime);
        return descending ? c > 0 : c < 0;
    });
}

QString ColumnText(const TSeriesSummary &row, int column)
{
    switch (column) {
        case kColTime: return row.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case kColTestName: return row.TestName;
        case kColIndex: return QString::number(row.Index);
        case kColTitle: return row.Title;
        case kColLot: return row.LotNo;
        case kColDut: return row.DUT;
        case kColMethod: return MethodName(row.Method);
        case kColVerdict: return row.Verdict;
        // Both counts go in one cell, R first: 120 R points and 80 D points read "120 / 80".
        case kColPoints: return QStringLiteral("%1 / %2").arg(row.PointsR).arg(row.PointsD);
        default: return QString();
    }
}

QString SeriesLegendText(const TSeriesRecord &series)
{
    QStringList parts{series.FileStem};
    // The DUT is added only when the stem does not already contain it (case-sensitive), so stem
    // "A123_X7" with DUT "X7" stays one part. The parts are joined by two spaces.
    if (!series.DUT.isEmpty() && !series.FileStem.contains(series.DUT)) parts << series.DUT;
    parts << QStringLiteral("#%1").arg(series.Id) << series.Time.toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    return parts.join(QStringLiteral("  "));
}

THistoryCurve CurveInUnits(const THistoryCurve &curve, const QString &unitU, const QString &unitI)
{
    THistoryCurve out = curve;
    // Each factor is the source unit's factor over the target's. When the curve is already in the
    // target units it is 1 and the points are unchanged.
    const double fu = CrvXFactor(curve.UnitU) / CrvXFactor(unitU);
    const double fi = CrvYFactor(curve.UnitI) / CrvYFactor(unitI);
    for (double &u : out.U) u *= fu;
    for (double &i : out.I) i *= fi;
    out.UnitU = unitU;
    out.UnitI = unitI;
    return out;
}

QString SeriesReferenceFileName(const QString &folder, const TSeriesRecord &series, TCurveId kind)
{
    QString stem = SafeFileComponent(series.FileStem.trimmed());
    // A stem that is blank, or that SafeFileComponent makes empty, becomes "Serie", so the name
    // never begins "Referenz__".
    if (stem.isEmpty()) stem = QStringLiteral("Serie");
    return CrvFileName(folder,
                       QStringLiteral("Referenz_") + stem + QLatin1Char('_') +
                           series.Time.toString(QStringLiteral("yyyyMMdd_HHmmss")),
                       kind != TCurveId::D);
}

bool WriteSeriesReference(const TSeriesRecord &series, TCurveId kind, const QString &folder, QString *path,
                          QString *error)
{
    const THistoryCurve &curve = kind == TCurveId::D ? series.D : series.R;
    TKennlinienDaten data;
    data.Count = std::min(curve.U.size(), curve.I.size());
    data.X = curve.U.mid(0, data.Count);
    data.Y = curve.I.mid(0, data.Count);
    data.XUnit = curve.UnitU;
    data.YUnit = curve.UnitI;
    // The curve is checked as a reference before anything is written, so no file appears for a
    // curve that could never be judged against.
    if (!MakeReference(data.X.constData(), data.Y.constData(), data.Count, kind).usable()) {
        if (error) *error = TranslateText(QStringLiteral("Keine Kennlinie als Referenz vorhanden"));
        return false;
    }
    const bool reverse = kind != TCurveId::D;
    const QString name = SeriesReferenceFileName(folder, series, kind);
    const QString title = series.Title.isEmpty() ? QStringLiteral("Referenz") : series.Title;
    QString why;
    // The folder is created first when missing. The reason from WriteFileAtomic, if any, is
    // appended in brackets after the file name.
    if (!QDir().mkpath(folder) ||
        !WriteFileAtomic(name, BuildCrvFile(data, title, reverse, series.Time.date()), &why)) {
        if (error)
            *error = TranslateText(QStringLiteral("Datei kann nicht geschrieben werden")) + QStringLiteral(": ") +
                     name + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
        return false;
    }
    if (path) *path = name;
    return true;
}
