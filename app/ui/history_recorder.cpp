/*
 * Collects the record of a series just saved from the main window's fields, curves, value table
 * and reference verdict, and writes the log line for it. THistoryRecorder owns the database built
 * by Start from the settings, hands records to it and keeps the status label in line with its
 * state, polling once a second and also after each reported error. Start may be called again: it
 * drops the old database first, and with Aktiv off Record does nothing.
 */
#include "history_recorder.h"

#include "value_table.h"

#include "fotk419.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "reference_view.h"
#include "save_flow.h"
#include "savecommand.h"
#include "value_table.h"

#include <QFile>
#include <QLabel>
#include <QPointer>

namespace {

// Takes only the first points() values of X and Y, so the history holds the measured part of the
// curve.
THistoryCurve HistoryCurve(const TKennlinienDaten &k)
{
    THistoryCurve c;
    const int n = k.points();
    c.U = k.X.mid(0, n);
    c.I = k.Y.mid(0, n);
    c.UnitU = k.XUnit;
    c.UnitI = k.YUnit;
    c.Info = k.Info;
    return c;
}

}  // namespace

TSeriesRecord GatherSeriesRecord(TFoTK419 &w, const TSaveState &saved)
{
    TSeriesRecord r;
    r.Time = QDateTime::currentDateTime();
    r.FileStem = saved.RunFileStem;
    r.Title = saved.Testtitel;
    r.TestName = saved.Testheader;
    r.Index = saved.SavedLfdNr;
    r.Method = w.core().pruefmethodeIndex();
    r.ParameterTexts = QStringList{w.ULimitTextR,  w.ILimitTextR,      w.ULimitTextD,
                                   w.ILimitTextD,  w.FrequenzText,     w.RampeText,
                                   w.ULimitTextDirekt, w.ILimitTextDirekt, w.DauerText};
    r.ParameterSet = w.ParamText;
    r.R = HistoryCurve(w.saving()->curve(TCurveId::R));
    r.D = HistoryCurve(w.saving()->curve(TCurveId::D));
    // The direct tests' results are texts like the curves'; their measured
    // values are the ones the value table shows.
    const TValueTableInput table = w.saving()->valueTableInput();
    // Empty texts are skipped, so ResultTexts holds up to four entries in the order R, D, direct
    // R, direct D.
    for (const QString &info : {r.R.Info, r.D.Info, table.DirektRText, table.DirektDText})
        if (!info.isEmpty()) r.ResultTexts << info;
    r.DirectValues = DirectValueTexts(table);
    r.MesMode = saved.MesMode;
    if (saved.MesMode) {
        r.LotNo = saved.LotNo;
        r.DUT = saved.DUT;
        r.ProcessStep = saved.ProcessstepName;
    }
    // The verdict shown for this test, when there is a reference to judge against.
    const QLabel *verdict = w.reference()->verdictLabel();
    // Verdict stays empty without a reference, with the label hidden or with any value other than
    // Pass or Fail; the log then says "keine".
    if (w.reference()->store().hasReference() && !verdict->isHidden()) {
        const int v = verdict->property("verdict").toInt();
        if (v == int(TVerdict::Pass)) r.Verdict = QStringLiteral("i.O.");
        if (v == int(TVerdict::Fail)) r.Verdict = QStringLiteral("n.i.O.");
    }
    // Only files that exist on disk are listed.
    for (const QString &file : SeriesFileNames(saved.DataPath, saved.RunFileStem))
        if (QFile::exists(file)) r.Files << file;
    return r;
}

void LogSeriesSaved(const TSeriesRecord &series)
{
    QString line = QStringLiteral("Serie gespeichert: ") + series.FileStem;
    if (series.MesMode) line += QStringLiteral(" (Los %1, DUT %2)").arg(series.LotNo, series.DUT);
    line += QStringLiteral("; Dateien: ") + series.Files.join(QStringLiteral(", "));
    line += QStringLiteral("; Bewertung: ") + (series.Verdict.isEmpty() ? QStringLiteral("keine") : series.Verdict);
    Log(QStringLiteral("Info"), line);
}

THistoryRecorder::THistoryRecorder(QLabel *status, QObject *parent) : QObject(parent), m_status(status)
{
    m_status->hide();
    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, [this] { ShowStatus(); });
}

THistoryRecorder::~THistoryRecorder()
{
    // Writes what was handed over before the window goes.
    m_history.reset();
}

void THistoryRecorder::Start(const TDatenbankSettings &settings)
{
    m_history.reset();
    m_refresh.stop();
    if (!settings.Aktiv) return;
    m_history = std::make_unique<TSeriesHistory>(settings);
    QPointer<THistoryRecorder> self(this);
    // Called on the database's worker thread: shown and logged on this one.
    m_history->SetErrorHandler([self](const QString &text) {
        // The queued call runs on the recorder's thread; self is tested again there because the
        // recorder may be gone by then.
        QMetaObject::invokeMethod(
            self.data(),
            [self, text] {
                if (!self) return;
                Log(QStringLiteral("ErrInfo"), text);
                ShowErrorMsg(text, 0, false);
                self->ShowStatus();
            },
            Qt::QueuedConnection);
    });
    m_refresh.start();
}

void THistoryRecorder::Record(const TSeriesRecord &series)
{
    if (m_history) m_history->Record(series);
}

QString THistoryRecorder::statusText() const
{
    if (!m_history) return QString();
    const THistoryStatus st = m_history->Status();
    // An error outranks the queue: held series or a local error give "DB: Fehler"; otherwise 3
    // queued give "DB: 3 in Warteschlange"; with nothing pending the text is empty, which hides
    // the label.
    if (st.Held > 0 || !st.LocalError.isEmpty())
        return QStringLiteral("DB: ") + TranslateText(QStringLiteral("Fehler"));
    if (st.Queued > 0)
        return QStringLiteral("DB: %1 ").arg(st.Queued) + TranslateText(QStringLiteral("in Warteschlange"));
    return QString();
}

void THistoryRecorder::ShowStatus()
{
    const QString text = statusText();
    // Nothing to do when the text is unchanged and the label is already hidden exactly when the
    // text is empty.
    if (text == m_status->text() && m_status->isHidden() == text.isEmpty()) return;
    m_status->setText(text);
    const THistoryStatus st = m_history ? m_history->Status() : THistoryStatus();
    // Local and server errors go one per line; trimmed() drops the newline when either is empty.
    m_status->setToolTip(QStringList{st.LocalError, st.ServerError}.join(QLatin1Char('\n')).trimmed());
    m_status->setVisible(!text.isEmpty());
}
