// The main window's MES link (F6 and the FABLINK panel): takes over the
// client's order, lets the operator choose the DUT, writes the result
// documents of a save and ends the order. The rules live in TMesWorkflow.
#pragma once

#include "mes_workflow.h"

#include <QObject>

class TFoTK419;

class TMesLink : public QObject {
    Q_OBJECT
public:
    explicit TMesLink(TFoTK419 &window);

    // F6 and the FABLINK button.
    void FablinkBtnClick();
    // The DMX chosen, "FERTIG" to end the order, or empty.
    QString SelectDut();
    // The save's MES step; false with the reason.
    bool WriteMesResult(QString *error);
    void EndMesOrder();

    TMesWorkflow &workflow() { return m_flow; }

private:
    void readFiles();
    void showPanel(bool shown);
    // Raises the client's window or starts the client; false when neither worked.
    bool BringUpClient();
    // A DUT chosen from the order: into its field, and its default name into the test name.
    void TakeDut(const QString &dut);
    // "FAUF beenden": asks first while DUTs are untested.
    void EndMesOrderAsked();
    static int UntestedDuts(const TXMLAuftrag &order);

    TFoTK419 &m_w;
    TMesWorkflow m_flow;
};
