/*
 * A dialog that browses the series history. The filter fields become a TBrowseFields; Apply
 * queries the TSeriesHistory and fills TSeriesListModel, or puts the reason on the Hinweis page
 * instead of the list. ShowChosen loads the chosen series, up to kMaxOverlay of them, and overlays
 * their R and D curves on two charts, converted to one set of units and scaled to the values. The
 * sort, "take as reference" and CSV export commands work on the current or chosen rows; keys F3,
 * F5, F8 and Enter reach them too. Without a history set through SetHistory, each command that
 * needs one shows a message or does nothing.
 */
#include "series_browser.h"

#include "chartsupport.h"
#include "livetrace.h"
#include "orvlib_ini.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"
#include "reference_view.h"
#include "series_history.h"

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_text.h>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------- the list's model

class TSeriesListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const QVector<TSeriesSummary> &rows)
    {
        // A reset makes attached views drop their indices and selection before the rows are
        // replaced.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    const QVector<TSeriesSummary> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat table: no valid index has child rows.
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : kBrowseColumns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // An invalid index, or a row beyond the stored rows, gives an empty value for every role.
        if (!index.isValid() || index.row() >= m_rows.size()) return QVariant();
        const TSeriesSummary &row = m_rows.at(index.row());
        if (role == Qt::DisplayRole) {
            // Only the method column's text goes through translation; the other columns show
            // ColumnText as it is.
            if (index.column() == kColMethod) return TranslateText(ColumnText(row, kColMethod), false);
            return ColumnText(row, index.column());
        }
        // The index and point count columns are right-aligned, so that numbers line up.
        if (role == Qt::TextAlignmentRole && (index.column() == kColIndex || index.column() == kColPoints))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // A verdict of exactly "i.O." is drawn green, any other non-empty verdict red, and an
        // empty verdict keeps the view's colour.
        if (role == Qt::ForegroundRole && index.column() == kColVerdict && !row.Verdict.isEmpty())
            return QColor(row.Verdict == QLatin1String("i.O.") ? 0x00a000 : 0xd00000);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the horizontal display header has text; a section past the end of the titles gets
        // an empty string from value().
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
        return Titles().value(section);
    }
    void sort(int column, Qt::SortOrder order) override
    {
        // Sorting keeps the persistent indices (the current cell and the selection) on the same
        // series. The Id of each one is recorded, the rows are sorted, and each index is moved to
        // its Id's new row in the same column. For example, a selected series with Id 7 that moves
        // from row 0 to row 3 stays selected at row 3.
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QVector<qint64> ids;
        for (const QModelIndex &i : before) ids << m_rows.at(i.row()).Id;
        SortSummaries(m_rows, column, order == Qt::DescendingOrder);
        QModelIndexList after;
        for (int k = 0; k < before.size(); ++k) after << index(rowOf(ids[k]), before[k].column());
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    int rowOf(qint64 id) const
    {
        // A linear search; -1 when no row has the Id.
        for (int r = 0; r < m_rows.size(); ++r)
            if (m_rows[r].Id == id) return r;
        return -1;
    }

private:
    static QStringList Titles()
    {
        // Section n shows the nth title, so the order of the titles has to follow the column
        // numbers.
        return {TranslateText(QStringLiteral("Zeit")),    TranslateText(QStringLiteral("Testname")),
                TranslateText(QStringLiteral("Nr.")),     TranslateText(QStringLiteral("Titel")),
                TranslateText(QStringLiteral("Los")),     TranslateText(QStringLiteral("DUT")),
                TranslateText(QStringLiteral("Methode")), TranslateText(QStringLiteral("Bewertung")),
                TranslateText(QStringLiteral("Punkte R / D"))};
    }

    QVector<TSeriesSummary> m_rows;
};

// ---------------------------------------------------------------- the window

namespace {

QPushButton *Button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);  // Enter belongs to the filters and the list
    return b;
}

// A label format that fits the values' span.
QString LabelFormat(double span)
{
    // Fewer decimals for a wider span; the thresholds are inclusive. For example, a span of 35
    // gives "#0", 5 gives "#0.0", 0.5 gives "#0.00" and 0.05 gives "#0.000".
    if (span >= 20) return QStringLiteral("#0");
    if (span >= 2) return QStringLiteral("#0.0");
    if (span >= 0.2) return QStringLiteral("#0.00");
    return QStringLiteral("#0.000");
}

// Colours of overlaid series after the first, which takes the station's.
const QColor kOverlayColors[] = {Qt::white, QColor(255, 0, 255), QColor(255, 160, 0), QColor(0, 191, 255),
                                 QColor(255, 128, 128), QColor(160, 160, 255), QColor(128, 255, 128)};

}  // namespace

TFoSeriesBrowser::TFoSeriesBrowser(TReferenceView *reference, QWidget *parent)
    : QDialog(parent), m_reference(reference), m_model(new TSeriesListModel(this))
{
    setObjectName(QStringLiteral("FoSeriesBrowser"));
    setWindowTitle(QStringLiteral("Serienarchiv"));
    resize(1200, 800);
    auto *v = new QVBoxLayout(this);

    // Filters: a caption above each field.
    auto *filters = new QGridLayout;
    // Each field takes the next grid column, with its caption in row 0 and the field in row 1; the
    // search button then follows in the column after the last field.
    int column = 0;
    auto field = [&](QWidget *w, const char *name, const char *caption, const QString &text) {
        w->setObjectName(QLatin1String(name));
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(caption));
        // The buddy lets the caption hand its focus to the field.
        label->setBuddy(w);
        filters->addWidget(label, 0, column);
        filters->addWidget(w, 1, column++);
    };
    // The default end date is remembered, so showEvent can tell whether the operator has changed
    // the dates.
    m_defaultTo = QDate::currentDate();
    // The default range runs from kDefaultDays before today up to today.
    VonDatum = new QDateEdit(m_defaultTo.addDays(-kDefaultDays), this);
    BisDatum = new QDateEdit(m_defaultTo, this);
    for (QDateEdit *d : {VonDatum, BisDatum}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    field(VonDatum, "VonDatum", "LVonDatum", QStringLiteral("von"));
    field(BisDatum, "BisDatum", "LBisDatum", QStringLiteral("bis"));
    Testname = new QLineEdit(this);
    Los = new QLineEdit(this);
    DUTFeld = new QLineEdit(this);
    field(Testname, "Testname", "LTestname", QStringLiteral("Testname"));
    field(Los, "Los", "LLos", QStringLiteral("Los"));
    field(DUTFeld, "DUTFeld", "LDUTFeld", QStringLiteral("DUT"));
    Methode = new QComboBox(this);
    // The item data is -1 for all methods and 0 to 3 for one method; fields() reads the filter
    // from currentData().
    Methode->addItem(TranslateText(QStringLiteral("alle")), -1);
    for (int m = 0; m < 4; ++m) Methode->addItem(TranslateText(MethodName(m)), m);
    field(Methode, "Methode", "LMethode", QStringLiteral("Methode"));
    Bewertung = new QComboBox(this);
    // The item data is the TVerdictChoice value that fields() converts back.
    Bewertung->addItem(TranslateText(QStringLiteral("alle")), int(TVerdictChoice::All));
    Bewertung->addItem(QStringLiteral("i.O."), int(TVerdictChoice::Pass));
    Bewertung->addItem(QStringLiteral("n.i.O."), int(TVerdictChoice::Fail));
    Bewertung->addItem(TranslateText(QStringLiteral("keine")), int(TVerdictChoice::None));
    field(Bewertung, "Bewertung", "LBewertung", QStringLiteral("Bewertung"));
    for (QComboBox *c : {Methode, Bewertung}) c->setProperty("orvNoTranslate", true);
    SuchenBtn = Button(QStringLiteral("[Enter]  Suchen"), "SuchenBtn", this);
    filters->addWidget(SuchenBtn, 1, column);
    // Columns 2 to 4 are the test name, lot and DUT fields, which get the extra width.
    filters->setColumnStretch(2, 2);
    filters->setColumnStretch(3, 2);
    filters->setColumnStretch(4, 2);
    v->addLayout(filters);

    // The list (or why there is none) above the chart.
    auto *split = new QSplitter(Qt::Vertical, this);
    // The stacked widget shows either the list or the Hinweis label; showUnavailable and Apply
    // switch between them.
    Seiten = new QStackedWidget(split);
    Liste = new QTableView(Seiten);
    Liste->setObjectName(QStringLiteral("Liste"));
    Liste->setModel(m_model);
    Liste->setSelectionBehavior(QAbstractItemView::SelectRows);
    Liste->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Liste->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Liste->setTabKeyNavigation(false);  // Tab goes on to the buttons
    Liste->setAlternatingRowColors(true);
    Liste->verticalHeader()->hide();
    Liste->verticalHeader()->setDefaultSectionSize(22);
    // Time, newest first, is the initial order; enabling sorting right after this sorts by that
    // indicator at once.
    Liste->horizontalHeader()->setSortIndicator(kColTime, Qt::DescendingOrder);
    Liste->setSortingEnabled(true);
    Liste->setProperty("orvNoTranslate", true);
    // The filter catches Enter in the list, so Enter shows the chosen series instead of starting a
    // search.
    Liste->installEventFilter(this);
    // Columns of fixed form fit their contents; the operator's texts get room.
    for (int c : {kColTime, kColIndex, kColMethod, kColVerdict, kColPoints})
        Liste->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The test name, lot and DUT columns start at 110 pixels wide, while the title column takes
    // the remaining width.
    for (int c : {kColTestName, kColLot, kColDut}) Liste->setColumnWidth(c, 110);
    Liste->horizontalHeader()->setSectionResizeMode(kColTitle, QHeaderView::Stretch);
    Hinweis = new QLabel(Seiten);
    Hinweis->setObjectName(QStringLiteral("Hinweis"));
    Hinweis->setAlignment(Qt::AlignCenter);
    Hinweis->setWordWrap(true);
    Hinweis->setStyleSheet(QStringLiteral("font: bold 12pt; color: #a00000;"));
    Hinweis->setProperty("orvNoTranslate", true);
    Seiten->addWidget(Liste);
    Seiten->addWidget(Hinweis);

    auto *charts = new QWidget(split);
    auto *h = new QHBoxLayout(charts);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    // Auto replot is off, so each chart is redrawn only by the explicit replot calls in clearChart
    // and ShowChosen.
    auto makeChart = [&] {
        auto *chart = new QwtPlot(charts);
        chart->setAutoReplot(false);
        chart->setAutoFillBackground(true);
        chart->setProperty("orvNoTranslate", true);
        chart->setAxisMaxMinor(QwtPlot::xBottom, 5);
        chart->setAxisMaxMinor(QwtPlot::yLeft, 5);
        auto *grid = new QwtPlotGrid;
        grid->enableXMin(false);
        grid->enableYMin(false);
        grid->attach(chart);
        // The legend at the bottom lists each overlaid series by its legend text; empty curves are
        // left out of it.
        chart->insertLegend(new QwtLegend, QwtPlot::BottomLegend);
        h->addWidget(chart);
        return chart;
    };
    ChartR = makeChart();
    ChartD = makeChart();
    ChartR->setObjectName(QStringLiteral("ChartR"));
    ChartD->setObjectName(QStringLiteral("ChartD"));
    split->addWidget(Seiten);
    split->addWidget(charts);
    // The list gets two parts of the splitter's height and the charts three.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    v->addWidget(split, 1);

    Zustand = new QLabel(this);
    Zustand->setObjectName(QStringLiteral("Zustand"));
    Zustand->setProperty("orvNoTranslate", true);
    v->addWidget(Zustand);

    auto *buttons = new QHBoxLayout;
    AnzeigenBtn = Button(QStringLiteral("[Enter]  Anzeigen"), "AnzeigenBtn", this);
    SortierenBtn = Button(QStringLiteral("[F5]  Sortieren"), "SortierenBtn", this);
    ReferenzBtn = Button(QStringLiteral("[F8]  Als Referenz"), "ReferenzBtn", this);
    CsvBtn = Button(QStringLiteral("[F3]  CSV-Export"), "CsvBtn", this);
    SchliessenBtn = Button(QString::fromUtf8("[Esc]  Schließen"), "SchliessenBtn", this);
    for (QPushButton *b : {AnzeigenBtn, SortierenBtn, ReferenzBtn, CsvBtn}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(SchliessenBtn);
    v->addLayout(buttons);

    connect(SuchenBtn, &QPushButton::clicked, this, &TFoSeriesBrowser::Apply);
    connect(AnzeigenBtn, &QPushButton::clicked, this, &TFoSeriesBrowser::ShowChosen);
    connect(SortierenBtn, &QPushButton::clicked, this, &TFoSeriesBrowser::SortCommand);
    connect(ReferenzBtn, &QPushButton::clicked, this, &TFoSeriesBrowser::ReferenceCommand);
    connect(CsvBtn, &QPushButton::clicked, this, &TFoSeriesBrowser::ExportCommand);
    connect(SchliessenBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Liste, &QTableView::doubleClicked, this, &TFoSeriesBrowser::ShowChosen);

    // Default settings apply until SetChartSettings is called with the station's; with no curves
    // yet, this also sets the neutral scales.
    SetChartSettings(TTracerSettings());
    new TTranslator(this);
}

TFoSeriesBrowser::~TFoSeriesBrowser() = default;

void TFoSeriesBrowser::SetHistory(const TSeriesHistory *history, const QString &whyNone)
{
    // The history is only referenced here. The query is repeated only if the list has been filled
    // before, so a window that has not been shown yet does not query.
    m_history = history;
    m_whyNone = whyNone;
    if (m_applied) Apply();
}

void TFoSeriesBrowser::SetChartSettings(const TTracerSettings &s)
{
    // m_look is kept for the colours, units and line style that clearChart and ShowChosen use
    // later.
    m_look = s;
    for (QwtPlot *chart : {ChartR, ChartD}) {
        chart->setCanvasBackground(ColorFromValue(TColorValue(s.Farbescope)));
        QPalette pal = chart->palette();
        pal.setColor(QPalette::Window, ColorFromValue(TColorValue(s.FarbeScopepanel)));
        pal.setColor(QPalette::WindowText, Qt::lightGray);  // the legend's and the title's texts on the panel
        pal.setColor(QPalette::Text, Qt::lightGray);
        chart->setPalette(pal);
        for (QwtPlotItem *item : chart->itemList(QwtPlotItem::Rtti_PlotGrid))
            static_cast<QwtPlotGrid *>(item)->setPen(ColorFromValue(TColorValue(s.FarbeGrid)), 0, Qt::DotLine);
    }
    // Each chart's title is the name of its curve, drawn in that curve's colour.
    for (const TCurveId kind : {TCurveId::R, TCurveId::D}) {
        QwtText title(kind == TCurveId::D ? s.KennlinieTitel_D : s.KennlinieTitel_R);
        title.setColor(ColorFromValue(TColorValue(kind == TCurveId::D ? s.FarbeKennlinieD : s.FarbeKennlinieR)));
        chart(kind)->setTitle(title);
    }
    // Curves already drawn are drawn again with the new look; ShowChosen reloads what is chosen
    // now.
    if (m_curves.isEmpty())
        clearChart();
    else
        ShowChosen();
}

TBrowseFields TFoSeriesBrowser::fields() const
{
    TBrowseFields f;
    f.From = VonDatum->date();
    f.To = BisDatum->date();
    f.TestName = Testname->text();
    f.LotNo = Los->text();
    f.DUT = DUTFeld->text();
    f.Method = Methode->currentData().toInt();
    f.Verdict = TVerdictChoice(Bewertung->currentData().toInt());
    // The sort indicator's column and order are passed along, so FinishRows can order the new rows
    // the way the list shows them.
    f.SortColumn = Liste->horizontalHeader()->sortIndicatorSection();
    f.Descending = Liste->horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder;
    return f;
}

const QVector<TSeriesSummary> &TFoSeriesBrowser::rows() const
{
    return m_model->rows();
}

QVector<qint64> TFoSeriesBrowser::chosenIds() const
{
    QList<int> selected;
    // All selected rows are taken in row order; without a selection the current row is taken, and
    // with neither the result is empty. For example, selecting rows 5 and then 2 gives the Ids of
    // rows 2 and 5.
    for (const QModelIndex &i : Liste->selectionModel()->selectedRows()) selected << i.row();
    if (selected.isEmpty() && Liste->currentIndex().isValid()) selected << Liste->currentIndex().row();
    std::sort(selected.begin(), selected.end());
    QVector<qint64> ids;
    for (int r : selected) ids << rows().at(r).Id;
    return ids;
}

QString TFoSeriesBrowser::unavailableText() const
{
    // The reason text is returned only while its page is the one shown.
    return Seiten->currentWidget() == Hinweis ? Hinweis->text() : QString();
}

QString TFoSeriesBrowser::stateText() const
{
    return Zustand->text();
}

void TFoSeriesBrowser::showUnavailable(const QString &text)
{
    // The list, the state line and the charts are emptied, so nothing from an earlier query stays
    // on screen.
    m_model->setRows({});
    Hinweis->setText(text);
    Seiten->setCurrentWidget(Hinweis);
    Zustand->clear();
    clearChart();
}

void TFoSeriesBrowser::Apply()
{
    if (ProgramEnding) return;
    // Set before any return, so a later SetHistory repeats the query even when this one failed.
    m_applied = true;
    if (!m_history) {
        showUnavailable(m_whyNone.isEmpty() ? TranslateText(QStringLiteral("Keine Seriendatenbank eingerichtet"))
                                            : m_whyNone);
        return;
    }
    const TBrowseFields f = fields();
    QString error;
    const QVector<TSeriesSummary> found = m_history->Query(MakeHistoryFilter(f), &error);
    // A database that could not even be created has no file to read: the
    // recording side knows why.
    if (error.isEmpty() && !QFileInfo::exists(m_history->LocalFile())) error = m_history->Status().LocalError;
    if (!error.isEmpty()) {
        showUnavailable(TranslateText(QString::fromUtf8("Die Seriendatenbank ist nicht verfügbar")) +
                        QStringLiteral(":\n") + error);
        return;
    }
    // The limit note appears once the number found reaches f.Limit. For example, with a limit of
    // 500 and 500 series found, the state line reads "500 Serien" followed by the note.
    m_model->setRows(FinishRows(found, f));
    Seiten->setCurrentWidget(Liste);
    QString state = QString::number(rows().size()) + QLatin1Char(' ') + TranslateText(QStringLiteral("Serien"));
    if (found.size() >= f.Limit)
        state += QStringLiteral("  (") + TranslateText(QStringLiteral("nur die ersten; Filter eingrenzen")) +
                 QLatin1Char(')');
    Zustand->setText(state);
    // Making the first row current lets Enter and F8 act at once, without a click.
    if (!rows().isEmpty()) Liste->setCurrentIndex(m_model->index(0, 0));
}

void TFoSeriesBrowser::clearChart()
{
    // Only curves this dialog created are deleted; the grid and the legend stay.
    for (QwtPlotCurve *c : m_curves) {
        c->detach();
        delete c;
    }
    m_curves.clear();
    m_shownIds.clear();
    // An empty chart shows a neutral scale, not a guess at the next curve's.
    for (QwtPlot *chart : {ChartR, ChartD}) {
        // Both charts go back to V over uA, scaled 0 to 1 with one decimal.
        SetAxisLook(chart, QwtPlot::xBottom, ColorFromValue(TColorValue(m_look.FarbeSkalaX)), QStringLiteral("V"));
        SetAxisLook(chart, QwtPlot::yLeft, ColorFromValue(TColorValue(m_look.FarbeSkalay)), QStringLiteral("uA"));
        for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
            SetAxisFormat(chart, axis, QStringLiteral("#0.0"));
            chart->setAxisScale(axis, 0, 1);
        }
        chart->replot();
    }
}

void TFoSeriesBrowser::ShowChosen()
{
    if (ProgramEnding || !m_history) return;
    QVector<qint64> ids = chosenIds();
    if (ids.isEmpty()) return;
    QString state;
    // With more than kMaxOverlay series chosen, the first kMaxOverlay in row order are drawn, and
    // the state line says so once drawing is done.
    if (ids.size() > kMaxOverlay) {
        ids.resize(kMaxOverlay);
        state = TranslateText(QStringLiteral("Gezeigt werden die ersten Serien der Auswahl")) +
                QStringLiteral(": ") + QString::number(kMaxOverlay);
    }
    // Clearing first means m_shownIds counts only the series drawn in this call.
    clearChart();
    // Per chart: the units of the first series with points, and the values' span.
    struct TChartState {
        QString unitU, unitI;
        QRectF span;
    } charts[2];
    // A series that fails to load is reported and skipped; it does not count in m_shownIds, so the
    // next series takes its colour.
    for (int k = 0; k < ids.size(); ++k) {
        TSeriesRecord series;
        QString error;
        if (!m_history->Load(ids[k], &series, &error)) {
            ShowErrorMsg(error.isEmpty() ? TranslateText(QStringLiteral("Serie nicht gefunden")) : error);
            continue;
        }
        // n is the number of series already drawn. The first drawn takes the station's R or D
        // colour, and later ones cycle through the seven overlay colours: n = 1 gives white, and n
        // = 8 gives white again because (8 - 1) % 7 = 0.
        const int n = m_shownIds.size();
        for (const TCurveId kind : {TCurveId::R, TCurveId::D}) {
            TChartState &cs = charts[kind == TCurveId::D ? 1 : 0];
            const THistoryCurve &stored = kind == TCurveId::D ? series.D : series.R;
            // The first series whose curve has points sets the chart's units, and later series are
            // converted to them. Until one has points, curves are taken as stored.
            if (cs.unitU.isEmpty() && !stored.U.isEmpty()) cs.unitU = stored.UnitU, cs.unitI = stored.UnitI;
            const THistoryCurve c = cs.unitU.isEmpty() ? stored : CurveInUnits(stored, cs.unitU, cs.unitI);
            const QColor color =
                n == 0 ? ColorFromValue(TColorValue(kind == TCurveId::D ? m_look.FarbeKennlinieD
                                                                        : m_look.FarbeKennlinieR))
                       : kOverlayColors[(n - 1) % int(std::size(kOverlayColors))];
            auto *curve = new QwtPlotCurve(SeriesLegendText(series));
            curve->setPen(color, 0);
            curve->setStyle(m_look.Kennlinieverbinden ? QwtPlotCurve::Lines : QwtPlotCurve::Dots);
            // The current values are cut to the voltage count, so that no current value lacks its
            // voltage.
            curve->setSamples(c.U, c.I.mid(0, c.U.size()));
            // An empty curve is still attached and kept in m_curves, but has no legend entry.
            curve->setItemAttribute(QwtPlotItem::Legend, !c.U.isEmpty());
            curve->attach(chart(kind));
            m_curves << curve;
            // Only curves with points widen the span, so an empty series cannot pull the scale
            // towards the origin.
            if (curve->dataSize() > 0) cs.span |= curve->boundingRect();
        }
        m_shownIds << ids[k];
    }
    for (const TCurveId kind : {TCurveId::R, TCurveId::D}) {
        const TChartState &cs = charts[kind == TCurveId::D ? 1 : 0];
        QwtPlot *plot = chart(kind);
        if (!cs.unitU.isEmpty()) {
            SetAxisLook(plot, QwtPlot::xBottom, ColorFromValue(TColorValue(m_look.FarbeSkalaX)), cs.unitU);
            SetAxisLook(plot, QwtPlot::yLeft, ColorFromValue(TColorValue(m_look.FarbeSkalay)), cs.unitI);
        }
        // As on the station's chart: 2 % beyond the values, so that no label sits on the canvas's edge.
        const QRectF r = cs.span;
        // Rescaling happens only when the span has both width and height; otherwise the neutral 0
        // to 1 scale from clearChart stays. For example, x values from 0 to 10 give the format
        // "#0.0" and a scale from -0.2 to 10.2.
        if (r.width() > 0 && r.height() > 0) {
            SetAxisFormat(plot, QwtPlot::xBottom, LabelFormat(r.width()));
            SetAxisFormat(plot, QwtPlot::yLeft, LabelFormat(r.height()));
            plot->setAxisScale(QwtPlot::xBottom, r.left() - 0.02 * r.width(), r.right() + 0.02 * r.width());
            plot->setAxisScale(QwtPlot::yLeft, r.top() - 0.02 * r.height(), r.bottom() + 0.02 * r.height());
        }
        plot->replot();
    }
    // The note replaces the state line only when the selection was cut short; otherwise the count
    // from Apply stays.
    if (!state.isEmpty()) Zustand->setText(state);
}

void TFoSeriesBrowser::SortByColumn(int column, bool descending)
{
    Liste->sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // After sorting, the current row is scrolled into view, since it usually moves.
    if (Liste->currentIndex().isValid()) Liste->scrollTo(Liste->currentIndex());
}

void TFoSeriesBrowser::SortCommand()
{
    const QHeaderView *header = Liste->horizontalHeader();
    // The command sorts by the current cell's column, and by the time column when there is no
    // current cell.
    const int column = Liste->currentIndex().isValid() ? Liste->currentIndex().column() : kColTime;
    // The same column again turns the order round; a new one starts with the
    // newest or the smallest first.
    const bool descending = column == header->sortIndicatorSection()
                                ? header->sortIndicatorOrder() == Qt::AscendingOrder
                                : column == kColTime;
    SortByColumn(column, descending);
}

bool TFoSeriesBrowser::loadCurrent(TSeriesRecord *series)
{
    // Works on the current row only, not on the whole selection.
    const QModelIndex current = Liste->currentIndex();
    if (!m_history || !current.isValid()) {
        ShowErrorMsg(TranslateText(QString::fromUtf8("Keine Serie gewählt")));
        return false;
    }
    QString error;
    if (!m_history->Load(rows().at(current.row()).Id, series, &error)) {
        ShowErrorMsg(error.isEmpty() ? TranslateText(QStringLiteral("Serie nicht gefunden")) : error);
        return false;
    }
    return true;
}

bool TFoSeriesBrowser::TakeAsReference(TCurveId kind)
{
    if (ProgramEnding) return false;
    TSeriesRecord series;
    if (!loadCurrent(&series)) return false;
    QString path, error;
    // The reference file is written into the data path, and its name comes back in path.
    if (!WriteSeriesReference(series, kind, Datapath, &path, &error)) {
        ShowErrorMsg(error);
        return false;
    }
    if (!m_reference->LoadFile(path)) return false;  // it has told the operator
    ShowHintMsg(TranslateText(QStringLiteral("Referenz gespeichert")) + QStringLiteral(": ") + path, false, 0);
    return true;
}

void TFoSeriesBrowser::ReferenceCommand()
{
    if (ProgramEnding) return;
    TSeriesRecord series;
    if (!loadCurrent(&series)) return;
    // A curve counts only with at least two points. Only D present gives D; otherwise R is taken,
    // even when neither curve qualifies. With both present, the operator chooses.
    const bool hasR = series.R.U.size() >= 2, hasD = series.D.U.size() >= 2;
    TCurveId kind = hasD && !hasR ? TCurveId::D : TCurveId::R;
    if (hasR && hasD) {
        QMessageBox box(QMessageBox::Question, TranslateText(QStringLiteral("Als Referenz")),
                        TranslateText(QStringLiteral("Welche Kennlinie der Serie wird die Referenz?")),
                        QMessageBox::NoButton, this);
        QPushButton *r = box.addButton(TranslateText(QStringLiteral("Kennlinie &R")), QMessageBox::AcceptRole);
        QPushButton *d = box.addButton(TranslateText(QStringLiteral("Kennlinie &D")), QMessageBox::AcceptRole);
        box.addButton(TranslateText(QStringLiteral("Abbrechen")), QMessageBox::RejectRole);
        box.setDefaultButton(r);
        box.exec();
        // Abbrechen, or closing the box, returns without writing a reference.
        if (box.clickedButton() == d)
            kind = TCurveId::D;
        else if (box.clickedButton() != r)
            return;
    }
    TakeAsReference(kind);
}

bool TFoSeriesBrowser::ExportCsvTo(const QString &fileName)
{
    if (ProgramEnding) return false;
    // All chosen series are exported; the kMaxOverlay limit on drawing does not apply here.
    const QVector<qint64> ids = chosenIds();
    if (!m_history || ids.isEmpty()) {
        ShowErrorMsg(TranslateText(QString::fromUtf8("Keine Serie gewählt")));
        return false;
    }
    QString error;
    if (!m_history->ExportCsv(ids, fileName, &error)) {
        ShowErrorMsg(TranslateText(QStringLiteral("CSV-Export fehlgeschlagen")) + QStringLiteral(": ") + error);
        return false;
    }
    ShowHintMsg(TranslateText(QStringLiteral("CSV-Export geschrieben")) + QStringLiteral(": ") + fileName, false, 0);
    return true;
}

void TFoSeriesBrowser::ExportCommand()
{
    // With nothing chosen the command does nothing, with no message; the suggested file name is
    // stamped with the current date and time and placed in the data path.
    if (ProgramEnding || chosenIds().isEmpty()) return;
    const QString start = QDir(Datapath).filePath(
        QStringLiteral("Serien_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
        QStringLiteral(".csv"));
    const QString name = QFileDialog::getSaveFileName(this, TranslateText(QStringLiteral("CSV-Export")), start,
                                                      QStringLiteral("CSV (*.csv)"));
    // An empty name from a cancelled dialog writes nothing.
    if (!name.isEmpty()) ExportCsvTo(name);
}

// ---------------------------------------------------------------- keys

void TFoSeriesBrowser::keyPressEvent(QKeyEvent *event)
{
    // Keys with Ctrl or Alt go to the dialog's own handling, so shortcuts and mnemonics still
    // work.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Buttons are not auto-default, so Enter clicks the focused button here; anywhere else
            // except the list it starts a search. Enter in the list is taken by eventFilter first.
            if (auto *b = qobject_cast<QPushButton *>(focusWidget()))
                b->click();
            else
                Apply();
            return;
        case Qt::Key_F3:
            ExportCommand();
            return;
        case Qt::Key_F5:
            SortCommand();
            return;
        case Qt::Key_F8:
            ReferenceCommand();
            return;
        default:
            // Other keys, Esc among them, take the dialog's usual path, where Esc rejects.
            QDialog::keyPressEvent(event);
    }
}

bool TFoSeriesBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Liste && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter in the list is consumed here, so keyPressEvent never sees it as a search.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ShowChosen();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFoSeriesBrowser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events the system sends on its own do not refresh the list; only an explicit show does.
    if (event->spontaneous()) return;
    // Dates the operator left as they were follow the calendar (a station runs for days).
    const QDate today = QDate::currentDate();
    // The dates move on only when both still hold their defaults and the day has changed. For
    // example, defaults set on a Monday and shown on Wednesday become kDefaultDays before
    // Wednesday through Wednesday.
    if (BisDatum->date() == m_defaultTo && VonDatum->date() == m_defaultTo.addDays(-kDefaultDays) &&
        today != m_defaultTo) {
        m_defaultTo = today;
        VonDatum->setDate(today.addDays(-kDefaultDays));
        BisDatum->setDate(today);
    }
    Apply();  // series saved since the last look are listed
    // Focus goes to the list, so Enter shows the first series at once.
    Liste->setFocus();
}
