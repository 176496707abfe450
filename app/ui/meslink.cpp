/*
 * Connects the main window to the order workflow in m_flow. Each F6 or panel click first copies
 * the three file names from the settings into the workflow, then lets it link and acts on the
 * outcome. With an order it fills the order panel, picks the reference for the product type and
 * asks for a DUT. Without one it hides the panel and raises or starts the client. Ending an order
 * reads the file names again, ends it in the workflow and empties the panel, while result writing
 * hands the workflow the window's lot, measurement and the saved R and D curves.
 */
#include "meslink.h"

#include "fotk419.h"
#include "orvlib_eingabe.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_str.h"
#include "orvlib_systools.h"
#include "orvlib_translate.h"
#include "reference_view.h"
#include "save_flow.h"
#include "savecommand.h"
#include "ufokatalogselect.h"

TMesLink::TMesLink(TFoTK419 &window) : QObject(&window), m_w(window) {}

// Called before each link and each end, so a change of the file names in the settings takes effect
// at the next of these actions.
void TMesLink::readFiles()
{
    const TMeridianSettings &m = m_w.core().settings().Meridian;
    m_flow.Files.ExportFilename = m.MeridianExportFilename;
    m_flow.Files.ImportFilename = m.MeridianImportFilename;
    m_flow.Files.LocalFilename = m.MeridianLocalFilename;
}

// Hiding the panel, or holding no order, empties the three order fields; the DUT field is cleared
// in both cases, so the DUT of an earlier order does not stay shown.
void TMesLink::showPanel(bool shown)
{
    m_w.MesMode = shown;
    m_w.Panel_Fablink->setVisible(shown);
    const TXMLAuftrag *order = shown ? m_flow.Order() : nullptr;
    m_w.EdProductno->setText(order ? order->ProductNo : QString());
    m_w.EDLotNo->setText(order ? order->LotNo : QString());
    m_w.EDProcessstepName->setText(order ? order->ProcessStepName : QString());
    m_w.EDDUT->clear();
}

void TMesLink::FablinkBtnClick()
{
    if (ProgramEnding) return;
    readFiles();
    QString error;
    // Link gives one of three outcomes; for LoadFailed the text it left in error is both logged
    // and shown to the operator.
    switch (m_flow.Link(&error)) {
        case TMesLinkOutcome::OrderLoaded: {
            showPanel(true);
            const TXMLAuftrag &order = *m_flow.Order();
            // The reference for the order's product type; when a reference folder is set this also
            // clears the last verdict.
            m_w.reference()->SelectForType(order.ProductNo);
            // Only when TookHandOver() is true are the lot counts reset and the take-over logged;
            // otherwise the counts gathered so far stay.
            if (m_flow.TookHandOver()) {
                m_w.reference()->ResetCounts();  // the counts on screen are the new lot's
                Log(QStringLiteral("Info"), QStringLiteral("FAUF übernommen: Los %1, Produkt %2, Prozessschritt %3, "
                                                           "%4 DUTs, %5 ungeprüft")
                                                .arg(order.LotNo, order.ProductNo, order.ProcessStepName)
                                                .arg(order.DUTs ? order.DUTs->size() : 0)
                                                .arg(UntestedDuts(order)));
            }
            // The end answer goes through the confirmation while DUTs are untested, an empty
            // answer changes nothing, and any other text becomes the DUT.
            const QString answer = SelectDut();
            if (answer == kEndOrderAnswer)
                EndMesOrderAsked();
            else if (!answer.isEmpty())
                TakeDut(answer);
            break;
        }
        case TMesLinkOutcome::LoadFailed:
            Log(QStringLiteral("ErrInfo"), error);
            ShowErrorMsg(error);
            break;
        case TMesLinkOutcome::NoOrder:
            showPanel(false);
            // False also covers a client process that already runs but whose window was not found
            // by its caption, since BringUpClient then starts nothing.
            if (!BringUpClient()) ShowErrorMsg(TranslateText(QStringLiteral("MSC could not be started")));
            break;
    }
}

// Every DUT whose Tested is not 1 counts as untested, and a null DUT list gives 0; for example,
// Tested values 1, 0 and 2 give 2.
int TMesLink::UntestedDuts(const TXMLAuftrag &order)
{
    int n = 0;
    if (order.DUTs)
        for (const TDut &d : *order.DUTs) n += d.Tested == 1 ? 0 : 1;
    return n;
}

void TMesLink::EndMesOrderAsked()
{
    // One click must not end an order whose DUTs are not all tested: its
    // working copy goes with it.
    const int untested = m_flow.Order() ? UntestedDuts(*m_flow.Order()) : 0;
    // The operator is asked only when untested > 0: No returns with the order still open, while
    // Yes, or no untested DUTs, ends it.
    if (untested > 0 &&
        !::AskYesNo(TranslateText(QString::fromUtf8("Der Fertigungsauftrag hat noch ungeprüfte DUTs")) +
                                QStringLiteral(": %1<BR>").arg(untested) +
                                TranslateText(QStringLiteral("FAUF trotzdem beenden?"))))
        return;
    EndMesOrder();
}

void TMesLink::TakeDut(const QString &dut)
{
    Log(QStringLiteral("Info"), QStringLiteral("DUT gewählt: %1 (Los %2)").arg(dut, m_w.EDLotNo->text()));
    m_w.EDDUT->setText(dut);
    // Each DUT its own series: the test name becomes the save's default name
    // for it (the operator may still type another one for this DUT).
    m_w.Testheader->setText(SafeFileComponent(MesDefaultName(m_w.EDLotNo->text(), dut).trimmed()));
}

bool TMesLink::BringUpClient()
{
    const TMeridianSettings &m = m_w.core().settings().Meridian;
    // The configured window caption is tried first; the program is started only when no process
    // with that executable runs.
    if (ActivateWindowByTitle(m.Meridian_WindowCaption, kShowMaximized)) return true;
    return FindProcessByExe(m.Meridian_Standard_Client) < 0 && StartProgram(m.Meridian_Standard_Client);
}

QString TMesLink::SelectDut()
{
    const TXMLAuftrag *order = m_flow.Order();
    // No order gives an empty string, which FablinkBtnClick takes as no choice.
    return order ? ::SelectDut(order->DutCaptions(), &m_w) : QString();
}

bool TMesLink::WriteMesResult(QString *error)
{
    // A copy of the configured symbols with the first default symbol put in front of them.
    QStringList symbols = m_w.core().settings().SourceSymbols;
    symbols.prepend(DefaultSourceSymbols().value(0));
    QStringList renamed;
    // The lot as shown in its field and the save's R and D curves; the files that renamed names
    // are shown to the operator even when the write fails.
    const bool ok = m_flow.WriteMesResult(m_w.EDLotNo->text(), m_w.XMLMessung, m_w.saving()->curve(TCurveId::R),
                                          m_w.saving()->curve(TCurveId::D), Datapath, symbols, &renamed, error);
    if (!renamed.isEmpty())
        ShowHintMsg(TranslateText(QString::fromUtf8("Dateiname geändert in")) + QLatin1Char(' ') +
                    renamed.join(QStringLiteral(", ")));
    return ok;
}

void TMesLink::EndMesOrder()
{
    // Logged before the workflow ends the order, while Order() still gives its lot and the
    // untested count.
    if (const TXMLAuftrag *order = m_flow.Order())
        Log(QStringLiteral("Info"),
            QStringLiteral("FAUF beendet: Los %1, %2 DUTs ungeprüft").arg(order->LotNo).arg(UntestedDuts(*order)));
    readFiles();
    m_flow.EndMesOrder();
    showPanel(false);
}
