/*
 * TSaveCommand serves the save flow as its TSaveHost. SpeichernbtnClick copies the window's fields
 * into a TSaveState and passes it, with the file switches, to RunSave. RunSave then calls back the
 * dialog, report and ShowState methods and calls RunWriter once per writer; RunWriter hands each
 * writer to the MES callback, the value table window, the CRV files or one of the two JPG writers.
 * Save and print share m_running, so only one of them runs at a time. The JPG writers and print
 * change the chart's series and look for the output, then call ChartSetup on every way out.
 */
#include "savecommand.h"

#include "crv.h"
#include "fotk419.h"
#include "orvlib_ani.h"
#include "orvlib_eingabe.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "pictures.h"
#include "reference_view.h"
#include "ufoexcelexport.h"
#include "value_table.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopedValueRollback>

namespace {

// The busy window's animation while files are written.
constexpr int kBusyAnimation = 5;

// Hides the busy window on every way out.
struct TBusy {
    // The text is translated before it is shown; because the destructor hides the window, a
    // writer's early return or failure inside the scope still closes it.
    explicit TBusy(const QString &text) { ShowBusy(TranslateText(text), kBusyAnimation); }
    ~TBusy() { HideBusy(); }
};

}  // namespace

// The command is a QObject child of the window, and the export window gets the window as its
// parent; both are created once and live as long as the window.
TSaveCommand::TSaveCommand(TFoTK419 &window)
    : QObject(&window), m_w(window), m_export(new TFoExcelExport(&window))
{
}

TSaveCommand::~TSaveCommand() = default;

// Replaces any printer set before; passing a null pointer makes print() look up the system's
// default printer again at each print.
void TSaveCommand::setPrinter(std::unique_ptr<QPrinter> printer)
{
    m_printer = std::move(printer);
}

// Built from the tracer settings at each save, so a switch changed in the settings dialog takes
// effect at the next save without further steps.
TSaveSettings TSaveCommand::saveSettings() const
{
    const TTracerSettings &s = m_w.core().settings();
    TSaveSettings out;
    out.DateiAutomatik = s.DateiAutomatik;
    out.Titeleingeben = s.Titeleingeben;
    out.SpeichernalsXLS = s.SpeichernalsXLS;
    out.XLSohneBestaetigung = s.XLSohneBestaetigung;
    out.SpeichernalsCRV = s.SpeichernalsCRV;
    out.SpeichernalsJpg = s.SpeichernalsJpg;
    out.Speichern_XY = s.Speichern_XY;
    out.Speichern_XYT = s.Speichern_XYT;
    return out;
}

TKennlinienDaten TSaveCommand::curve(TCurveId id) const
{
    // A copy taken under the curve lock: the acquisition may extend the curve meanwhile.
    const TKWerte k = m_w.core().curve(id);
    TKennlinienDaten c;
    // The point count is the smallest of Count and the sizes of X and Y, and never below zero, so
    // both copies have the same length. For example, Count 120 with 118 X values and 120 Y values
    // gives 118 points, and a Count of -1 gives none.
    const int n = std::max(0, std::min<int>(k.Count, int(std::min(k.X.size(), k.Y.size()))));
    c.X = QVector<double>(k.X.begin(), k.X.begin() + n);
    c.Y = QVector<double>(k.Y.begin(), k.Y.begin() + n);
    c.Count = n;
    c.XUnit = k.XUnit;
    c.YUnit = k.YUnit;
    c.Info = k.Info;
    c.Decimals = k.Decimals;
    return c;
}

bool TSaveCommand::hasCurves() const
{
    // True when either curve has at least one point; the CRV writer, the curve JPG and the curve
    // print all do nothing without one.
    return m_w.core().curveCount(TCurveId::R) > 0 || m_w.core().curveCount(TCurveId::D) > 0;
}

bool TSaveCommand::prepareDataPath(const QString &suffix, QString *error)
{
    // The automatic file name is made before the folder is checked, so the folder check and the
    // writers that follow use the same RunFileStem.
    MakeAutoFileName(m_w.RunFileStem);
    return CreateDataFolder(Datapath, SeriesFileName(Datapath, m_w.RunFileStem, suffix), error);
}

// ---------------------------------------------------------------- save

TSaveResult TSaveCommand::SpeichernbtnClick()
{
    // When the program is ending the save is Cancelled; during another save or print it returns
    // Busy and touches neither the window nor the files.
    if (ProgramEnding) return TSaveResult::Cancelled;
    if (m_running) return TSaveResult::Busy;
    // The rollback resets m_running on every return from this method.
    const QScopedValueRollback<bool> running(m_running, true);
    // The flow works on this snapshot of the window's fields and gives changed values back through
    // ShowState.
    TSaveState state;
    state.MesMode = m_w.MesMode;
    state.Testheader = m_w.Testheader->text();
    state.Testpfad = m_w.Testpfad->text();
    state.DataPath = Datapath;
    state.LotNo = m_w.EDLotNo->text();
    state.DUT = m_w.EDDUT->text();
    state.ProcessstepName = m_w.EDProcessstepName->text();
    state.LfdNr = m_w.LfdNr->value();
    state.RunFileStem = m_w.RunFileStem;
    state.Testtitel = Testtitel;
    state.ChartTitle = ChartTitle;
    const TSaveResult result = RunSave(*this, state, saveSettings());
    // Saved is called only for a completed save and only when it has been set; it receives the
    // state as RunSave left it.
    if (result == TSaveResult::Saved && Saved) Saved(state);
    return result;
}

bool TSaveCommand::InputText(const QString &prompt, QString &value)
{
    return ::InputText(prompt, value);
}

bool TSaveCommand::AskYesNo(const QString &question)
{
    return ::AskYesNo(question);
}

void TSaveCommand::ReportError(const QString &text)
{
    // An error is both logged under "ErrInfo" and shown to the operator, whereas a hint is only
    // shown.
    Log(QStringLiteral("ErrInfo"), text);
    ShowErrorMsg(text, 0, true);
}

void TSaveCommand::ReportHint(const QString &text)
{
    ShowHintMsg(text, false, 0);
}

void TSaveCommand::ShowState(const TSaveState &state)
{
    // Writes the flow's results back: the test header, the running number, the file stem and the
    // two titles. Focus is moved to the top panel.
    m_w.Testheader->setText(state.Testheader);
    m_w.TopPanel->setFocus();
    m_w.LfdNr->setValue(state.LfdNr);
    m_w.RunFileStem = state.RunFileStem;
    Testtitel = state.Testtitel;
    ChartTitle = state.ChartTitle;
}

bool TSaveCommand::RunWriter(TSaveWriter writer, const TSaveState &state, QString *error)
{
    switch (writer) {
        case TSaveWriter::MesResult:
            // The MES record takes this save's DUT and time stamp before it is written.
            m_w.XMLMessung.DUT = state.DUT;
            m_w.XMLMessung.TimeStamp = state.SavedAt;
            // An unset WriteMesResult counts as written. When writing fails, the Measured flags
            // stay set and the error goes back to the flow.
            if (WriteMesResult && !WriteMesResult(error)) return false;
            // Reported for this DUT: the next DUT's save reports only what is measured for it.
            m_w.XMLMessung.Measured.fill(false);
            return true;
        case TSaveWriter::Xls:
            // ExportXLS returns void, so this writer always reports success to the flow.
            ExportXLS();  // its failures are the export window's
            return true;
        case TSaveWriter::Crv:
            return SaveCRV(error);
        case TSaveWriter::CurveJpg:
            return SaveCurveJPG(error);
        case TSaveWriter::PictureJpg:
            return SavePictureJPG(error);
    }
    // Reached only by a writer value that none of the cases names.
    return true;
}

void TSaveCommand::TestpfadAfterDialog(const QString &chosen)
{
    TSaveState state;
    // Only the fields that ApplyChosenDataPath works with are filled in; on success only the data
    // path field is updated from the state.
    state.Testpfad = m_w.Testpfad->text();
    state.Testheader = m_w.Testheader->text();
    state.LfdNr = m_w.LfdNr->value();
    QString error;
    if (ApplyChosenDataPath(chosen, state, &error))
        m_w.Testpfad->setText(state.Testpfad);
    else
        ShowErrorMsg(error);
}

void TSaveCommand::TestheaderChange()
{
    QPalette pal = m_w.Testheader->palette();
    // The Base colour is red when IsUnknownTestName accepts the text, and white otherwise.
    pal.setColor(QPalette::Base, IsUnknownTestName(m_w.Testheader->text()) ? Qt::red : Qt::white);
    m_w.Testheader->setPalette(pal);
}

// ---------------------------------------------------------------- writers

void TSaveCommand::ExportXLS()
{
    const TTracerSettings &s = m_w.core().settings();
    // A disabled switch or a program that is ending returns at once, with no message.
    if (ProgramEnding || !s.SpeichernalsXLS) return;
    MakeAutoFileName(m_w.RunFileStem);
    // The result of mkpath is not checked here.
    QDir().mkpath(Datapath);  // a failure shows when the window writes
    m_export->Zielpfad = Datapath;
    m_export->Dateiname = m_w.RunFileStem;
    const TValueTableInput in = valueTableInput();
    m_export->Fill(BuildValueTable(in), ValueTableRowCount(in), kValueTableColumns);
    // The window asks for confirmation unless XLSohneBestaetigung is set.
    m_export->Bestaetigen = !s.XLSohneBestaetigung;
    m_export->exec();
}

TValueTableInput TSaveCommand::valueTableInput() const
{
    TValueTableInput in;
    in.CurveR = curve(TCurveId::R);
    in.CurveD = curve(TCurveId::D);
    in.Testtitel = Testtitel;
    in.ParamText = m_w.ParamText;
    in.ParamTexts = QStringList{m_w.ULimitTextR,  m_w.ILimitTextR, m_w.ULimitTextD,
                                m_w.ILimitTextD,  m_w.FrequenzText, m_w.RampeText,
                                m_w.ULimitTextDirekt, m_w.ILimitTextDirekt, m_w.DauerText};
    const TMeasureState m = m_w.core().measureState();
    in.XUnit = m.XUnit;
    in.YUnit = m.YUnit;
    in.StromDezimalen = m.StromDezimalen;
    const auto &mw = m_w.XMLMessung.Messwerte;
    // Entries 4 and 5 of the measured values form the direct R pair, and entries 6 and 7 the
    // direct D pair.
    in.DirektR[0] = mw[4];
    in.DirektR[1] = mw[5];
    in.DirektD[0] = mw[6];
    in.DirektD[1] = mw[7];
    in.DirektRText = m_w.core().direktRText();
    in.DirektDText = m_w.core().direktDText();
    // The verdict of this series, when its curve was judged.
    if (!m_w.reference()->verdictLabel()->isHidden() && m_w.reference()->store().hasReference()) {
        // Only while the verdict label is visible and a reference is loaded does the table get the
        // last comparison line; VerdictOnD records whether that reference is a D curve.
        in.VerdictLine = m_w.reference()->lastLine();
        in.VerdictOnD = m_w.reference()->store().reference().Kind == TCurveId::D;
    }
    return in;
}

bool TSaveCommand::SaveCRV(QString *error)
{
    // "Nothing to write" counts as success: switch off, program ending, or no curve at all.
    if (ProgramEnding || !m_w.core().settings().SpeichernalsCRV || !hasCurves()) return true;
    // A folder failure returns false with the error before the busy window appears.
    if (!prepareDataPath(QStringLiteral("_Ur.crv"), error)) return false;
    TBusy busy(QStringLiteral("Speichere Kennlinie als CRV"));
    // Only TCrvResult::Failed counts as a failure; any other result counts as written. The files
    // are dated with today's date.
    return WriteCrvFiles(curve(TCurveId::R), curve(TCurveId::D), Testtitel, Datapath, m_w.RunFileStem,
                         QDate::currentDate(), error) != TCrvResult::Failed;
}

bool TSaveCommand::SaveCurveJPG(QString *error)
{
    if (ProgramEnding || !hasCurves() || !m_w.core().settings().SpeichernalsJpg) return true;
    // The live display is switched off before the chart's series are replaced for the picture.
    m_w.core().setDisplayEnabled(false);
    bool ok = prepareDataPath(QStringLiteral(".jpg"), error);
    if (ok) {
        // The xy series is hidden, so the JPG shows only the R and D curves, drawn from the locked
        // copies taken below.
        m_w.xySeries()->setVisible(false);
        TBusy busy(QStringLiteral("Speichere Kennlinie als JPG"));
        QwtPlotCurve *d = m_w.curveSeries(TCurveId::D), *r = m_w.curveSeries(TCurveId::R);
        // The print look stays in force until the end of the block, so it covers the rendering.
        TPrintLook look(m_w.chart(), ChartTitle, false);
        look.setCurveColours(d, r);
        const TKennlinienDaten cd = curve(TCurveId::D), cr = curve(TCurveId::R);
        d->setSamples(cd.X, cd.Y);
        r->setSamples(cr.X, cr.Y);
        d->setVisible(true);
        r->setVisible(true);
        ok = WriteJpeg(RenderChart(m_w.chart()),
                       SeriesFileName(Datapath, m_w.RunFileStem, QStringLiteral(".jpg")), error);
    }
    // Runs after both success and failure, once the series, their visibility and the look have
    // been changed.
    m_w.ChartSetup();
    return ok;
}

bool TSaveCommand::SavePictureJPG(QString *error)
{
    const TTracerSettings &s = m_w.core().settings();
    if (ProgramEnding || !(s.Speichern_XY || s.Speichern_XYT)) return true;
    m_w.core().setDisplayEnabled(false);
    // The folder check names xy.jpg when the XY picture is switched on, and otherwise xyt.jpg.
    bool ok = prepareDataPath(s.Speichern_XY ? QStringLiteral("xy.jpg") : QStringLiteral("xyt.jpg"), error);
    if (ok) {
        TBusy busy(QStringLiteral("Speichere letztes Bild als JPG"));
        if (s.Speichern_XY) {
            TPrintLook look(m_w.chart(), ChartTitle, false);
            ok = WriteJpeg(RenderChart(m_w.chart()),
                           SeriesFileName(Datapath, m_w.RunFileStem, QStringLiteral("xy.jpg")), error);
        }
        // The XYT picture is written only if the XY picture succeeded or was switched off, and
        // only while the xyt window is visible. If that window is hidden, nothing is written for
        // it and the result stays true.
        if (ok && s.Speichern_XYT && m_w.xyt()->isVisible()) {
            TPrintLook look(m_w.xyt()->chart(), QStringList(), true);
            ok = WriteJpeg(RenderChart(m_w.xyt()->chart()),
                           SeriesFileName(Datapath, m_w.RunFileStem, QStringLiteral("xyt.jpg")), error);
        }
    }
    m_w.ChartSetup();
    return ok;
}

// ---------------------------------------------------------------- print

void TSaveCommand::PrintBtnClick()
{
    // Any other value of Druckauswahl, including 0, prints nothing.
    if (Druckauswahl == 1)
        PrintPicture();
    else if (Druckauswahl == 2)
        PrintCurve();
}

void TSaveCommand::PrintPicture()
{
    print(false);
}

void TSaveCommand::PrintCurve()
{
    // The curve print needs at least one curve point; the picture print has no such condition.
    if (!hasCurves()) return;
    print(true);
}

void TSaveCommand::print(bool curvesOnly)
{
    // Shares m_running with the save, so a print does not start while a save runs, or the other
    // way round.
    if (ProgramEnding || m_running) return;
    const QScopedValueRollback<bool> running(m_running, true);
    m_w.core().setDisplayEnabled(false);
    QStringList title;
    bool confirmed = true;
    // Only with Titeleingeben does the operator edit Testtitel, and only then is the print given a
    // title. Cancelling the title dialog switches the display back on and prints nothing.
    if (m_w.core().settings().Titeleingeben) {
        confirmed = ::InputText(TranslateText(QString::fromUtf8("Titel für diesen Test")), Testtitel);
        title << Testtitel;
    }
    m_w.TopPanel->setFocus();
    if (!confirmed) {
        m_w.core().setDisplayEnabled(true);
        return;
    }
    // The default printer as it is now: one set up, or made the default,
    // while the program runs is the one used.
    std::unique_ptr<QPrinter> systemPrinter;
    if (!m_printer) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        systemPrinter = info.isNull() ? std::make_unique<QPrinter>() : std::make_unique<QPrinter>(info);
    }
    // A printer set through setPrinter takes precedence over the default printer found above.
    QPrinter &printer = m_printer ? *m_printer : *systemPrinter;
    QString error;
    bool ok;
    {
        if (curvesOnly) {
            // The curve print hides the xy and limit series, so only the R and D curves are
            // printed.
            m_w.xySeries()->setVisible(false);
            m_w.limitSeries()->setVisible(false);
        }
        // The look is scoped to this block, so it ends before ChartSetup runs.
        TPrintLook look(m_w.chart(), title, false);
        look.setCurveColours(m_w.curveSeries(TCurveId::D), m_w.curveSeries(TCurveId::R));
        ok = PrintChart(m_w.chart(), printer, &error);
    }
    m_w.ChartSetup();
    // Only a failed print is reported; the error is both logged and shown.
    if (!ok) ReportError(error);
}
