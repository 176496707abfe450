// The main window of the station: settings panel, top bar, the U/I chart, the
// main cycle that draws records and polls the GM528 device, the operator keys
// and the start-up and shutdown sequences.
#pragma once

#include "foxyt.h"
#include "livetrace.h"
#include "tracer_core.h"
#include "uxml.h"
#include "widgets.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <memory>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotTextLabel;
class QwtPlotGrid;
class QwtPlotZoomer;
class QMenu;
class QMimeData;
class QSystemTrayIcon;
class TFoMessgeraet;
class TFoExcelimport;
class TFoTK419Setup;
class QToolButton;
class TGm528Port;
class TCursorOverlay;
class TSaveCommand;
class TMesLink;
class TReferenceView;
class TChartMarkers;
class THistoryRecorder;
class TFoSeriesBrowser;

class TFoTK419 : public QWidget, public TTracerMessages {
    Q_OBJECT
public:
    // port: the GM528 line; nullptr takes the serial port of the settings.
    explicit TFoTK419(TGm528Port *port = nullptr, QWidget *parent = nullptr);
    ~TFoTK419() override;

    TracerCore &core() { return *m_core; }
    TFoMessgeraet *messgeraet() const { return m_messgeraet; }
    TFoXYT *xyt() const { return m_xyt; }
    TFoExcelimport *excelimport() const { return m_excelimport; }
    TFoTK419Setup *setup() const { return m_setup; }
    QwtPlot *chart() const { return xyChart; }
    TLiveTraceItem *xySeries() const { return m_xy; }
    QwtPlotCurve *curveSeries(TCurveId id) const { return id == TCurveId::D ? m_kennlinieD : m_kennlinieR; }
    QwtPlotCurve *limitSeries() const { return m_grenzen; }
    // Saving, pictures and print.
    TSaveCommand *saving() const { return m_save; }
    // The MES link (F6, the FABLINK panel, the save's MES documents).
    TMesLink *mesLink() const { return m_mes; }
    // The reference curve with its verdict, and the two chart markers.
    TReferenceView *reference() const { return m_reference; }
    TChartMarkers *markers() const { return m_markers; }
    // The series history database of the saved series.
    THistoryRecorder *historyRecorder() const { return m_history; }
    // The series browser (key H); nullptr until first opened.
    TFoSeriesBrowser *seriesBrowser() const { return m_browser; }
    // Marker A (0) or B (1) at the chart point under the mouse, or the shown point next to it.
    void SetMarkerAtCursor(int which);

    // ---- lifecycle
    void RunFirstActivation();  // once; later calls do nothing
    bool firstActivation() const { return FirstActivation; }
    bool mainCycleRunning() const { return m_cycleRunning; }
    bool shutDown() const { return m_shutDown; }
    // The acquisition thread did not end at the shutdown (a hanging driver):
    // the process must end without running destructors that would wait for it.
    bool acquisitionAbandoned() const { return m_acquisitionAbandoned; }
    // How long the shutdown waits for the acquisition thread.
    static constexpr int kAcquisitionEndWaitMs = 3000;
    // Window message 0x402: show the window and bring it to the front.
    void ShowAndRaise();

    // ---- commands
    void CloseCommand();
    void ClearOrStartStop();
    void xytBtnClick();
    void SpeichernbtnClick();
    void PrintBtnClick();
    void SetupBtnClick();
    void FablinkBtnClick();
    void OpenSeriesBrowser();
    void ToggleFreeze();
    void ToggleMessgeraet();
    void OpenChartEditor();
    void ToggleClipboardViewer();
    void ClearClipboard();
    // Button 0 of Paramauswahl: a set from the workbook; button 1: manual operation.
    void ParamauswahlButtonClick(int button);

    // ---- test method and limits
    void TakeOverTestMethod();
    void ShowMeasuredValues();
    void ClearParameterTexts();
    void EditSpannungslimitChange();
    void EditStromlimitChange();
    // Restores the live look of the chart and lets the display draw again.
    void ChartSetup();

    // The parameter texts kept for saving.
    QString ParamText, ULimitTextR, ILimitTextR, ULimitTextD, ILimitTextD, FrequenzText, RampeText,
        ULimitTextDirekt, ILimitTextDirekt, DauerText;
    TXMLMessung XMLMessung;
    bool MesMode = false;
    QString RunFileStem;

    // Widgets (named as the operator documentation names them).
    QWidget *TopPanel;
    TBlinkLamp *aktivlabel;
    TValueField *StromMax, *SpannungMax;
    QCheckBox *DKennlinieanzeigen, *RKennlinieanzeigen, *ACKennlinieAnzeigen, *xyAnzeigen, *useCursor;
    QLineEdit *Testpfad, *Testheader;
    QSpinBox *LfdNr;
    QWidget *Panel_Fablink;
    QLineEdit *EdProductno, *EDLotNo, *EDProcessstepName, *EDDUT;
    QPushButton *xytBtn, *Speichernbtn, *PrintBtn, *SetupBtn, *FablinkBtn, *CloseBtn;
    QToolButton *ParamauswahlButtons[2];
    QLabel *Paramauswahl, *AnzPruefmethode, *ULabel, *ILabel, *AnzSpannungsbereich, *AnzStrombereich,
        *EditFrequenz;
    QLabel *LFrequenz, *LDauer, *LRampe;
    TValueField *EditSpannungslimit, *EditStromlimit, *EditRampe, *EditDauer, *MesswertU, *MesswertI;
    TValueField *MouseStrom, *MouseSpannung;
    QLabel *Urteil;  // the verdict against the reference
    QLabel *Zaehler;  // i.O. / n.i.O. counts and yield since the order (or the start)
    QLabel *DbStatus;  // the series database's failure or queue
    QPlainTextEdit *ClipboardViewer;
    QMenu *Chartmenu, *Clipboardpopup;

    int PlotCount = 0;
    // The last rate line, for tests and the status display.
    QString lastRateLine() const { return m_lastRateLine; }
    const QwtPlotTextLabel *shortRecordMark() const { return m_shortRecordMark; }
    int rateLineCount() const { return m_rateLineCount; }

    // TTracerMessages
    void showHint(const QString &text) override;
    void showError(const QString &text, bool keepOpen) override;
    void addInfo(const QString &line) override;

Q_SIGNALS:
    // The shutdown sequence has run; the application may end.
    void finished();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    QWidget *buildSettingsColumn();
    QWidget *buildTopPanel();
    QWidget *buildFablinkPanel();
    void buildChart();
    void buildMenus();
    bool handleKey(QKeyEvent *event);
    bool TakesOperatorKeys(const QWidget *window) const;

    void StartupStep();
    bool EndedDuringStartup();
    void MainCyclePass();
    void RequestPass();
    void ArmCycleTimer(bool recordDrawn);
    void ShutdownSequence();
    void LogPassFailure(const QString &what);
    // Without `repaint` the caller repaints the whole chart next.
    void DrawRecord(int index, bool repaint = true);
    void DrawCurves();
    void RepaintChartCanvas();
    void UpdateXyt(int index);
    void ClearLiveAndCurves();
    // The mark over the chart (and the info line) when a record is shorter than
    // half a period of the test signal.
    void UpdateShortRecordMark();
    void DisplaySwitchChanged(QCheckBox *box);
    void WriteDisplaySwitches();
    void AppendClipboard(const QString &text);
    void CursorMoved(const QPoint &pos);
    void HideCursorFields();

    std::unique_ptr<TracerCore> m_core;
    TFoXYT *m_xyt = nullptr;
    TFoMessgeraet *m_messgeraet = nullptr;
    TSaveCommand *m_save = nullptr;
    TMesLink *m_mes = nullptr;
    TFoExcelimport *m_excelimport = nullptr;
    TFoTK419Setup *m_setup = nullptr;
    QSystemTrayIcon *m_tray = nullptr;

    QwtPlot *xyChart = nullptr;
    TLiveTraceItem *m_xy = nullptr;
    QwtPlotCurve *m_grenzen = nullptr, *m_kennlinieR = nullptr, *m_kennlinieD = nullptr;
    QwtPlotCurve *m_acPos = nullptr, *m_acNeg = nullptr;
    QwtPlotGrid *m_grid = nullptr;
    QwtPlotZoomer *m_zoomer = nullptr;
    TCursorOverlay *m_overlay = nullptr;
    TReferenceView *m_reference = nullptr;
    TChartMarkers *m_markers = nullptr;
    THistoryRecorder *m_history = nullptr;
    TFoSeriesBrowser *m_browser = nullptr;
    QPoint m_cursorPos;  // the mouse on the canvas when the cursor read-out last looked
    bool m_cursorPosValid = false;
    // The clipboard log while the clipboard holds it (m_clipboardData).
    std::shared_ptr<QString> m_clipboardLog = std::make_shared<QString>();
    QPointer<QMimeData> m_clipboardData;
    TKWerte m_curveR, m_curveD;  // copies the curve series draw from
    TKWerte m_curveRBefore, m_curveDBefore;  // the copies drawn before them

    bool FirstActivation = true;
    QTimer m_startupTimer;
    QTimer m_cycleTimer;         // the next pass that no record or device reply brings
    bool m_cycleRunning = false;
    bool m_inPass = false;
    bool m_passPosted = false;   // a pass is queued
    bool m_passAgain = false;    // asked for while a pass waited inside
    bool m_inStartup = false;    // first activation or start-up step, which wait inside
    bool m_cursorBound = false;  // the cursor handler, bound when useCursor is first switched on
    bool m_shutDown = false;
    bool m_acquisitionAbandoned = false;
    int m_drawnNotReadOut = -1;
    QElapsedTimer m_clock;
    qint64 m_lastStatusQuery = 0, m_lastReadOut = 0, m_lastRateLineAt = 0;
    QString m_lastRateLine;
    QwtPlotTextLabel *m_shortRecordMark = nullptr;
    QString m_shortRecordNote;
    QSet<QString> m_passFailures;  // kinds of failing passes already logged
    int m_rateLineCount = 0;
};
