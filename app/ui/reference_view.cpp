/*
 * Shows a reference curve behind the live chart and judges finished tests against it.
 * TReferenceItem draws the tolerance band and the reference line. TReferenceView attaches that
 * item to the chart and drives the store that loads, takes, selects and removes references, along
 * with a verdict label and a counts label. Actions that change the reference clear the verdict and
 * end in Show, which sets the item, the chart title and the counts, then replots. DeviceStatus
 * gets each device status: it clears the verdict on a change to status 1 and judges the curve on
 * each change of result status, counting a test's verdict once.
 */
#include "reference_view.h"

#include "orvlib_info.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"

#include <qwt_plot.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

// ---------------------------------------------------------------- the plot item

TReferenceItem::TReferenceItem() : QwtPlotItem(QwtText(QStringLiteral("Referenz")))
{
    // With AutoScale off the band does not widen the chart's axes, and with Legend off the item
    // has no legend entry.
    setItemAttribute(QwtPlotItem::AutoScale, false);
    setItemAttribute(QwtPlotItem::Legend, false);
    setZ(5);  // behind the live picture and the curves
}

// The band comes from ReferenceBand with the tolerance settings, so a change of tolerances takes
// effect only after setCurve runs again, as Show does.
void TReferenceItem::setCurve(const TReferenceCurve &ref, const TReferenzSettings &tol)
{
    m_u = ref.U;
    m_i = ref.I;
    ReferenceBand(ref, tol, m_bandU, m_lower, m_upper);
}

void TReferenceItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                          const QRectF &) const
{
    // Fewer than two reference points draw nothing, the band included.
    const int n = m_u.size(), b = m_bandU.size();
    if (n < 2) return;
    QPolygonF band, line;
    band.reserve(2 * b);
    line.reserve(n);
    for (int k = 0; k < n; ++k) line << QPointF(xMap.transform(m_u[k]), yMap.transform(m_i[k]));
    // Out along the upper edge and back along the lower one, so the polygon closes as one area;
    // three U values give upper 0, 1, 2 then lower 2, 1, 0.
    for (int k = 0; k < b; ++k) band << QPointF(xMap.transform(m_bandU[k]), yMap.transform(m_upper[k]));
    for (int k = b - 1; k >= 0; --k) band << QPointF(xMap.transform(m_bandU[k]), yMap.transform(m_lower[k]));
    // The painter's state is saved and restored, so the pens and brushes set here do not reach the
    // items drawn after this one.
    painter->save();
    // The band is filled in the reference colour at alpha 60 of 255 with no outline; the line is
    // dashed, one pixel wide, and darker(160) divides its brightness by 1.6.
    QColor fill = m_color;
    fill.setAlpha(60);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPolygon(band);
    QColor dim = m_color.darker(160);
    painter->setPen(QPen(dim, 1, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(line);
    painter->restore();
}

// ---------------------------------------------------------------- the view

TReferenceView::TReferenceView(TracerCore &core, QwtPlot *chart, QLabel *verdict, QWidget *dialogParent)
    : QObject(dialogParent), m_core(core), m_chart(chart), m_verdict(verdict), m_dialogParent(dialogParent)
{
    // Attached hidden; only Show() makes the item visible, and only when a reference is held.
    m_item = new TReferenceItem;
    m_item->setVisible(false);
    m_item->attach(chart);
    m_verdict->setAlignment(Qt::AlignCenter);
    m_verdict->setMinimumHeight(56);
    m_verdict->setProperty("orvNoTranslate", true);
    m_verdict->hide();
}

void TReferenceView::Restore()
{
    QString error;
    // A failed restore is reported, yet Show still runs, so the chart matches whatever the store
    // holds.
    if (!m_store.restore(&error)) {
        ShowErrorMsg(error, 0, false);
    }
    Show();
}

void TReferenceView::LoadDialog()
{
    if (ProgramEnding) return;
    // The dialog opens in the folder of the reference in force, else in Datapath.
    const QString start = m_store.hasReference() ? QFileInfo(m_store.reference().Path).path() : Datapath;
    const QString path = QFileDialog::getOpenFileName(m_dialogParent, TranslateText(QStringLiteral("Referenz laden")),
                                                      start, QStringLiteral("CRV (*.crv *.CRV)"));
    if (!path.isEmpty()) LoadFile(path);
}

bool TReferenceView::LoadFile(const QString &path)
{
    QString error;
    // On failure the verdict and the chart stay as they were; on success the old verdict is
    // cleared, since it was judged against another reference.
    if (!m_store.load(path, &error)) {
        ShowErrorMsg(error, 0, false);
        return false;
    }
    ClearVerdict();
    Show();
    return true;
}

void TReferenceView::TakeCurrent()
{
    if (ProgramEnding) return;
    // The curve of the current test method is stored as the reference for the type, stamped with
    // the current time.
    const TCurveId kind = CurveOfMethod(m_core.pruefmethodeIndex());
    QString error;
    if (!m_store.takeForType(m_core.curve(kind), kind, Datapath, QDateTime::currentDateTime(), &error)) {
        ShowErrorMsg(error, 0, false);
        return;
    }
    ShowHintMsg(TranslateText(QStringLiteral("Referenz gespeichert")) + QStringLiteral(": ") +
                    m_store.reference().Path,
                false, 0);
    ClearVerdict();
    Show();
}

void TReferenceView::SelectForType(const QString &type)
{
    // Nothing happens while the program ends or when no reference folder is set, so the reference
    // in force stays.
    if (ProgramEnding || m_store.settings().Ordner.trimmed().isEmpty()) return;
    QString error;
    // A failed selection is only a hint, and the verdict is cleared either way.
    if (!m_store.selectType(type, &error)) ShowHintMsg(error, false, 0);
    ClearVerdict();
    Show();
}

void TReferenceView::ApplySettings(const TReferenzSettings &s)
{
    TReferenzSettings next = s;
    // New settings keep the store's reference file; only a changed, non-empty folder selects the
    // type's reference again.
    next.Datei = m_store.settings().Datei;  // the reference in force stays
    const bool newFolder = next.Ordner != m_store.settings().Ordner;
    m_store.setSettings(next);
    if (newFolder && !next.Ordner.trimmed().isEmpty()) {
        SelectForType(m_store.type());
        return;
    }
    Show();
}

void TReferenceView::Remove()
{
    if (ProgramEnding) return;
    m_store.remove();
    ClearVerdict();
    Show();
}

void TReferenceView::DeviceStatus(int status)
{
    const int previous = m_lastStatus;
    m_lastStatus = status;
    // Only a change to status 1 clears the verdict; a repeated 1 keeps it.
    if (status == 1 && previous != 1) ClearVerdict();
    // A test's verdict counts once, at its first result status: not again for
    // a second result status, nor when a reference is taken after it.
    const bool isResult = status >= 4 && status <= 9;
    // m_inResult is updated before any early return and stays true through consecutive result
    // statuses. Statuses 2, 5, 7, 1 therefore count one verdict at 5, while both 5 and 7 are
    // judged and shown.
    const bool firstResult = isResult && !m_inResult;
    m_inResult = isResult;
    // A result once per test: statuses 4 (stopped) to 9 (fault); 10 is manual operation.
    if (status < 4 || status > 9 || previous == status || !m_store.hasReference()) return;
    const int method = m_core.pruefmethodeIndex();
    if (method != 0 && method != 1) return;  // direct tests build no curve
    const TCurveId kind = CurveOfMethod(method);
    const std::optional<TComparison> result = m_store.judge(m_core.curve(kind), kind);
    // No comparison leaves the label and the counts unchanged.
    if (!result) return;
    const TComparison &c = *result;
    m_lastLine = ComparisonLine(c);
    AddInfoLine(m_lastLine);
    Log(QStringLiteral("Info"), m_lastLine);
    m_verdict->setText(VerdictText(c));
    // Pass and fail get their own colours and a 26 pt font; any other verdict gets a third colour
    // and 11 pt.
    const char *back = c.Verdict == TVerdict::Pass ? "#00a000" : c.Verdict == TVerdict::Fail ? "#d00000" : "#808000";
    const int size = c.Verdict == TVerdict::Pass || c.Verdict == TVerdict::Fail ? 26 : 11;
    m_verdict->setStyleSheet(QStringLiteral("background-color: %1; color: white; font: bold %2pt Arial;")
                                 .arg(QLatin1String(back))
                                 .arg(size));
    // The verdict kept as an int property; ClearVerdict sets it back to an empty QVariant.
    m_verdict->setProperty("verdict", int(c.Verdict));
    if (firstResult) m_counts.add(c.Verdict);
    m_verdict->show();
    ShowCounts();
}

void TReferenceView::SetCountsLabel(QLabel *counts)
{
    m_countsLabel = counts;
    m_countsLabel->setAlignment(Qt::AlignCenter);
    m_countsLabel->setWordWrap(true);
    m_countsLabel->setProperty("orvNoTranslate", true);
    ShowCounts();
}

void TReferenceView::ResetCounts()
{
    // Counts start again from a default-constructed TVerdictCounts.
    m_counts = TVerdictCounts();
    ShowCounts();
}

void TReferenceView::ShowCounts()
{
    // Nothing to show before SetCountsLabel has given a label.
    if (!m_countsLabel) return;
    m_countsLabel->setText(CountsText(m_counts));
    // With a reference, or while the lot's counts are worth reading.
    m_countsLabel->setVisible(m_store.hasReference() || m_counts.judged() > 0);
}

void TReferenceView::ClearVerdict()
{
    m_lastLine.clear();
    m_verdict->hide();
    m_verdict->clear();
    m_verdict->setProperty("verdict", QVariant());
}

void TReferenceView::SetCurveColors(TColorValue r, TColorValue d)
{
    // The reference is drawn in the colour of its own kind: m_colorD for D, m_colorR otherwise.
    m_colorR = r;
    m_colorD = d;
    Show();
}

void TReferenceView::AddMenuActions(QMenu *menu)
{
    QMenu *sub = menu->addMenu(QStringLiteral("Referenz"));
    sub->setObjectName(QStringLiteral("Referenzmenu"));
    sub->addAction(QStringLiteral("[F7]  Referenz laden ..."), this, &TReferenceView::LoadDialog);
    sub->addAction(QStringLiteral("[F8]  Aktuelle Kennlinie als Referenz"), this, &TReferenceView::TakeCurrent);
    sub->addAction(QStringLiteral("[F9]  Referenz entfernen"), this, &TReferenceView::Remove);
}

void TReferenceView::Show()
{
    // A small title above the chart in a colour readable on its panel.
    auto setTitle = [this](const QString &text, const QColor &color) {
        QwtText title(text);
        QFont font = title.font();
        font.setPointSize(9);
        title.setFont(font);
        title.setColor(color);
        m_chart->setTitle(title);
    };
    const bool has = m_store.hasReference();
    // With a reference the item gets its curve and colour and the title gets its file name, in the
    // same colour.
    if (has) {
        const TReferenceCurve &ref = m_store.reference();
        m_item->setCurve(ref, m_store.settings());
        const QColor color = ColorFromValue(ref.Kind == TCurveId::D ? m_colorD : m_colorR);
        m_item->setColor(color);
        setTitle(TranslateText(QStringLiteral("Referenz")) + QStringLiteral(": ") + QFileInfo(ref.Path).fileName(),
                 color);
    } else if (!m_store.settings().Ordner.trimmed().isEmpty() && !m_store.type().isEmpty()) {
        // A folder of references without one for this type: said above the chart.
        setTitle(TranslateText(QStringLiteral("Keine Referenz für")) + QLatin1Char(' ') + m_store.type(), Qt::yellow);
    } else {
        m_chart->setTitle(QwtText());
    }
    // Visibility follows has, so after removal the item is hidden while its last points stay set.
    m_item->setVisible(has);
    m_chart->replot();
    ShowCounts();
}
