#include "fotk419.h"

#include "chartsupport.h"
#include "meslink.h"
#include "cursors.h"
#include "history_recorder.h"
#include "series_browser.h"
#include "orvlib_eingabe.h"
#include "orvlib_html.h"
#include "orvlib_info.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"
#include "reference_view.h"
#include "savecommand.h"
#include "ufoexcelimport.h"
#include "ufomessgeraet.h"
#include "ufotk419setup.h"

#include <algorithm>
#include <qwt_painter.h>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_textlabel.h>
#include <qwt_plot_zoomer.h>
#include <qwt_point_data.h>
#include <qwt_scale_widget.h>
#include <qwt_widget_overlay.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

const char *const kValueStyle =
    "background-color: black; color: lime; font: bold 11pt Arial; padding: 1px 2px;";
const char *const kRangeStyle = "background-color: grey; color: silver; font: 10pt Arial; padding: 1px 3px;";
const char *const kPanelStyle = "QFrame#%1 { border: 1px solid gray; }";

// Keeps the clipboard log from growing without bound over a long shift.
constexpr int kClipboardLogChars = 64 * 1024;

QFrame *Panel(const QString &name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setStyleSheet(QString::fromLatin1(kPanelStyle).arg(name));
    return f;
}

QLabel *Caption(const QString &text, QWidget *parent, const QString &name = QString())
{
    auto *l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

TValueField *ValueField(const QString &name, const QString &format, QWidget *parent)
{
    auto *f = new TValueField(format, parent);
    f->setObjectName(name);
    f->setStyleSheet(QString::fromLatin1(kValueStyle));
    return f;
}

QLabel *RangeField(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet(QString::fromLatin1(kRangeStyle));
    l->setProperty("orvNoTranslate", true);
    return l;
}

QLabel *HtmlField(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::RichText);
    l->setProperty("orvNoTranslate", true);
    return l;
}

}  // namespace

// The clipboard log as the clipboard's data, read when asked for: a drawn
// record adds its line without handing the whole log over again (on X11 each
// hand-over is a round trip to the server).
class TClipboardLogData : public QMimeData {
public:
    explicit TClipboardLogData(std::shared_ptr<const QString> log) : m_log(std::move(log)) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == QLatin1String("text/plain"); }

protected:
    QVariant retrieveData(const QString &mimeType, QVariant::Type) const override
    {
        return hasFormat(mimeType) ? QVariant(*m_log) : QVariant();
    }

private:
    std::shared_ptr<const QString> m_log;
};

// Draws the cursor read-out's circle and line over the chart canvas.
class TCursorOverlay : public QwtWidgetOverlay {
public:
    explicit TCursorOverlay(QWidget *canvas) : QwtWidgetOverlay(canvas) {}
    void setMarker(const QPoint &point, const QPoint &mouse)
    {
        m_point = point;
        m_mouse = mouse;
        m_visible = true;
        updateOverlay();
        show();
    }
    void clearMarker()
    {
        if (!m_visible) return;
        m_visible = false;
        // A shown overlay is painted with every repaint of the canvas below it.
        hide();
    }
    bool markerVisible() const { return m_visible; }

protected:
    void drawOverlay(QPainter *p) const override
    {
        if (!m_visible) return;
        p->setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(m_point, 12, 12);
        p->setPen(QPen(QColor(192, 192, 192), 1, Qt::SolidLine));
        p->drawLine(m_point, m_mouse);
    }
    QRegion maskHint() const override { return QRegion(); }

private:
    QPoint m_point, m_mouse;
    bool m_visible = false;
};

// ---------------------------------------------------------------- construction

TFoTK419::TFoTK419(TGm528Port *port, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      m_core(std::make_unique<TracerCore>())
{
    setObjectName(QStringLiteral("FoTK419"));
    setWindowTitle(QStringLiteral("TK 419"));
    setMinimumSize(1024, 768);
    resize(1280, 980);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);
    m_core->setMessages(this);

    buildWindow();
    m_reference = new TReferenceView(*m_core, xyChart, Urteil, this);
    m_reference->SetCountsLabel(Zaehler);
    m_markers = new TChartMarkers(xyChart);
    m_markers->SetSources(m_xy, {m_kennlinieR, m_kennlinieD});
    buildMenus();

    // Window created: flags of a new run, MES bar hidden.
    FirstActivation = true;
    MesMode = false;
    Panel_Fablink->hide();

    // Companion windows, in their order.
    m_xyt = new TFoXYT(this);
    m_messgeraet = port ? new TFoMessgeraet(port, this) : new TFoMessgeraet(this);
    m_save = new TSaveCommand(*this);
    connect(EditRampe, &TValueField::valueChanged, this, [this] { m_save->Druckauswahl = 1; });
    m_mes = new TMesLink(*this);
    m_save->WriteMesResult = [this](QString *error) { return m_mes->WriteMesResult(error); };
    // A status hint kept open stays in front of this window, not of other programs.
    SetMessageOwner(this);
    m_history = new THistoryRecorder(DbStatus, this);
    m_save->Saved = [this](const TSaveState &saved) {
        const TSeriesRecord series = GatherSeriesRecord(*this, saved);
        LogSeriesSaved(series);
        m_history->Record(series);
    };
    for (QLineEdit *field : {Testheader, EdProductno, EDLotNo, EDProcessstepName, EDDUT})
        connect(field, &QLineEdit::textChanged, this, [this] { m_save->TestheaderChange(); });
    // What the operator types or pastes goes into file names, documents and the database.
    for (QLineEdit *field : {Testpfad, Testheader, EdProductno, EDLotNo, EDProcessstepName, EDDUT})
        field->setValidator(new TPlainTextValidator(field));
    m_excelimport = new TFoExcelimport(this);
    m_setup = new TFoTK419Setup(*m_core, this);
    connect(m_setup, &TFoTK419Setup::referenceSettingsChanged, this,
            [this](const TReferenzSettings &s) { m_reference->ApplySettings(s); });
    connect(m_setup, &TFoTK419Setup::displaySettingsChanged, this, [this] {
        m_core->setChartSetupPending(true);
        // A frozen picture stays frozen; the next record applies the settings then.
        if (!FirstActivation && m_core->displayEnabled()) ChartSetup();
    });

    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this] { ShowAndRaise(); });
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_tray->show();

    m_startupTimer.setSingleShot(true);
    m_startupTimer.setInterval(2000);
    connect(&m_startupTimer, &QTimer::timeout, this, [this] { StartupStep(); });
    // The main cycle: passes on the window thread when a record or a device
    // reply arrives or one of the pass's intervals runs out, idle in between.
    m_cycleTimer.setSingleShot(true);
    m_cycleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_cycleTimer, &QTimer::timeout, this, [this] { MainCyclePass(); });
    // The notice is itself a queued call: the pass runs straight from it.
    connect(m_core.get(), &TracerCore::recordsPublished, this, [this] { MainCyclePass(); });
    connect(&m_messgeraet->Link(), &TGm528Link::received, this, [this] { RequestPass(); },
            Qt::QueuedConnection);

    qApp->installEventFilter(this);
    new TTranslator(this);
}

TFoTK419::~TFoTK419()
{
    qApp->removeEventFilter(this);
    m_cycleRunning = false;
    m_cycleTimer.stop();
    // The series draw from ring arrays: detach them before the core lets go.
    m_xy->clearSamples();
    if (!m_shutDown) m_core->terminateAcquisition();
}

void TFoTK419::buildWindow()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(buildTopPanel());
    left->addWidget(buildFablinkPanel());
    buildChart();
    left->addWidget(xyChart, 1);
    root->addLayout(left, 1);
    root->addWidget(buildSettingsColumn());
}

QWidget *TFoTK419::buildSettingsColumn()
{
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("Einstellungen"));
    column->setFixedWidth(180);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(3);

    // Panel6: the six command buttons.
    QFrame *panel6 = Panel(QStringLiteral("Panel6"), column);
    auto *grid = new QGridLayout(panel6);
    grid->setContentsMargins(3, 3, 3, 3);
    auto button = [&](QPushButton *&b, const char *name, const QString &text, const QString &hint, int row,
                      int col, void (TFoTK419::*slot)()) {
        b = new QPushButton(text, panel6);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(40);
        grid->addWidget(b, row, col);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button(xytBtn, "xytBtn", QStringLiteral("F2\nX-Y-T"), QStringLiteral("[ F2 ]  xy-t-Darstellung"), 0, 0,
           &TFoTK419::xytBtnClick);
    button(Speichernbtn, "Speichernbtn", QStringLiteral("F3\nSpeichern"),
           QStringLiteral("[ F3 ]  Messreihe speichern"), 0, 1, &TFoTK419::SpeichernbtnClick);
    button(PrintBtn, "PrintBtn", QStringLiteral("F4\nDrucken"),
           QStringLiteral("[ F4 ]  Drucken Scopebild/Kennlinie"), 1, 0, &TFoTK419::PrintBtnClick);
    button(SetupBtn, "SetupBtn", QStringLiteral("F5\nSetup"), QStringLiteral("[ F5 ]  Setup"), 1, 1,
           &TFoTK419::SetupBtnClick);
    button(FablinkBtn, "FablinkBtn", QStringLiteral("F6\nFablink"), QStringLiteral("[ F6 ]  Fablink"), 2, 0,
           &TFoTK419::FablinkBtnClick);
    button(CloseBtn, "CloseBtn", QStringLiteral("Ende"), QStringLiteral("[ ENDE ]  Programm beenden "), 2, 1,
           &TFoTK419::CloseCommand);
    v->addWidget(panel6);

    // Panel3: parameter set.
    QFrame *panel3 = Panel(QStringLiteral("Panel3"), column);
    auto *p3 = new QVBoxLayout(panel3);
    p3->addWidget(Caption(QStringLiteral("Parameter"), panel3, QStringLiteral("LParameter")));
    Paramauswahl = RangeField(QStringLiteral("Paramauswahl"), panel3);
    Paramauswahl->setText(QStringLiteral("manuell"));
    // "manuell" is a design text; a chosen set's name replaces it and stays as it is.
    Paramauswahl->setProperty("orvNoTranslate", false);
    auto *paramRow = new QHBoxLayout;
    paramRow->addWidget(Paramauswahl, 1);
    const char *const buttonNames[2] = {"ParamauswahlExcel", "ParamauswahlManuell"};
    const QString buttonHints[2] = {QStringLiteral("Messparameter aus Excel"),
                                    QString::fromUtf8("Manuelle Gerätebedienung")};
    for (int k = 0; k < 2; ++k) {
        QToolButton *b = ParamauswahlButtons[k] = new QToolButton(panel3);
        b->setObjectName(QLatin1String(buttonNames[k]));
        b->setText(k == 0 ? QStringLiteral("...") : QStringLiteral("M"));
        b->setToolTip(buttonHints[k]);
        b->setFixedWidth(20);  // the set's name needs the room
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, k] { ParamauswahlButtonClick(k); });
        paramRow->addWidget(b);
    }
    p3->addLayout(paramRow);
    v->addWidget(panel3);

    // Panel_Pruefung: test method.
    QFrame *pruefung = Panel(QStringLiteral("Panel_Pruefung"), column);
    auto *pp = new QVBoxLayout(pruefung);
    pp->addWidget(Caption(QString::fromUtf8("Prüfung"), pruefung, QStringLiteral("LPruefung")));
    AnzPruefmethode = HtmlField(QStringLiteral("AnzPruefmethode"), pruefung);
    AnzPruefmethode->setStyleSheet(QString::fromLatin1(kValueStyle));
    AnzPruefmethode->setMinimumHeight(28);
    pp->addWidget(AnzPruefmethode);
    v->addWidget(pruefung);

    // Panel2: limits and ranges.
    QFrame *panel2 = Panel(QStringLiteral("Panel2"), column);
    auto *g2 = new QGridLayout(panel2);
    ULabel = HtmlField(QStringLiteral("ULabel"), panel2);
    EditSpannungslimit = ValueField(QStringLiteral("EditSpannungslimit"), QStringLiteral(",0 V "), panel2);
    AnzSpannungsbereich = RangeField(QStringLiteral("AnzSpannungsbereich"), panel2);
    ILabel = HtmlField(QStringLiteral("ILabel"), panel2);
    EditStromlimit = ValueField(QStringLiteral("EditStromlimit"), QStringLiteral(",0.00 uA;"), panel2);
    AnzStrombereich = RangeField(QStringLiteral("AnzStrombereich"), panel2);
    g2->addWidget(ULabel, 0, 0, 1, 2);
    g2->addWidget(Caption(QStringLiteral("Limit"), panel2, QStringLiteral("LULimit")), 1, 0);
    g2->addWidget(EditSpannungslimit, 1, 1);
    g2->addWidget(Caption(QStringLiteral("Bereich"), panel2, QStringLiteral("LUBereich")), 2, 0);
    g2->addWidget(AnzSpannungsbereich, 2, 1);
    g2->addWidget(ILabel, 3, 0, 1, 2);
    g2->addWidget(Caption(QStringLiteral("Limit"), panel2, QStringLiteral("LILimit")), 4, 0);
    g2->addWidget(EditStromlimit, 4, 1);
    g2->addWidget(Caption(QStringLiteral("Bereich"), panel2, QStringLiteral("LIBereich")), 5, 0);
    g2->addWidget(AnzStrombereich, 5, 1);
    g2->setColumnStretch(1, 1);
    v->addWidget(panel2);

    // Panel4: frequency or duration, ramp.
    QFrame *panel4 = Panel(QStringLiteral("Panel4"), column);
    auto *g4 = new QGridLayout(panel4);
    LFrequenz = Caption(QStringLiteral("Frequenz"), panel4, QStringLiteral("LFrequenz"));
    EditFrequenz = HtmlField(QStringLiteral("EditFrequenz"), panel4);
    EditFrequenz->setStyleSheet(QString::fromLatin1(kValueStyle));
    LDauer = Caption(QStringLiteral("Dauer"), panel4, QStringLiteral("LDauer"));
    EditDauer = ValueField(QStringLiteral("EditDauer"), QStringLiteral(",0.0 s"), panel4);
    LRampe = Caption(QStringLiteral("Rampe"), panel4, QStringLiteral("LRampe"));
    EditRampe = ValueField(QStringLiteral("EditRampe"), QStringLiteral(",0.0 s"), panel4);
    // A device that reports no ramp or duration must not give empty records.
    EditRampe->setMinValue(1);
    EditDauer->setMinValue(0.02);
    g4->addWidget(LFrequenz, 0, 0);
    g4->addWidget(EditFrequenz, 0, 1);
    g4->addWidget(LDauer, 0, 0);
    g4->addWidget(EditDauer, 0, 1);
    g4->addWidget(LRampe, 1, 0);
    g4->addWidget(EditRampe, 1, 1);
    g4->setColumnStretch(1, 1);
    LDauer->hide();
    EditDauer->hide();
    v->addWidget(panel4);

    // Panel1: measured values of the device.
    QFrame *panel1 = Panel(QStringLiteral("Panel1"), column);
    auto *g1 = new QGridLayout(panel1);
    MesswertU = ValueField(QStringLiteral("MesswertU"), QStringLiteral(",0 V "), panel1);
    MesswertI = ValueField(QStringLiteral("MesswertI"), QStringLiteral(",0.00 uA;"), panel1);
    g1->addWidget(Caption(QStringLiteral("Messwerte"), panel1, QStringLiteral("LMesswerte")), 0, 0, 1, 2);
    g1->addWidget(Caption(QStringLiteral("Spannung"), panel1, QStringLiteral("LSpannung")), 1, 0);
    g1->addWidget(MesswertU, 1, 1);
    g1->addWidget(Caption(QStringLiteral("Strom"), panel1, QStringLiteral("LStrom")), 2, 0);
    g1->addWidget(MesswertI, 2, 1);
    g1->setRowStretch(3, 1);
    g1->setColumnStretch(1, 1);
    v->addWidget(panel1, 1);
    Urteil = new QLabel(column);
    Urteil->setObjectName(QStringLiteral("Urteil"));
    v->addWidget(Urteil);
    Zaehler = new QLabel(column);
    Zaehler->setObjectName(QStringLiteral("Zaehler"));
    Zaehler->hide();
    v->addWidget(Zaehler);
    DbStatus = new QLabel(column);
    DbStatus->setObjectName(QStringLiteral("DbStatus"));
    DbStatus->setAlignment(Qt::AlignCenter);
    DbStatus->setStyleSheet(QStringLiteral("background-color: #f0e060; font: bold 9pt Arial;"));
    v->addWidget(DbStatus);

    // A changed limit (or measured value) selects the ranges again.
    connect(EditSpannungslimit, &TValueField::valueChanged, this, [this] { EditSpannungslimitChange(); });
    connect(MesswertU, &TValueField::valueChanged, this, [this] { EditSpannungslimitChange(); });
    connect(EditStromlimit, &TValueField::valueChanged, this, [this] { EditStromlimitChange(); });
    connect(MesswertI, &TValueField::valueChanged, this, [this] { EditStromlimitChange(); });
    return column;
}

QWidget *TFoTK419::buildTopPanel()
{
    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFocusPolicy(Qt::StrongFocus);
    auto *h = new QHBoxLayout(TopPanel);
    h->setContentsMargins(4, 3, 4, 3);
    aktivlabel = new TBlinkLamp(TopPanel);
    aktivlabel->setObjectName(QStringLiteral("aktivlabel"));
    h->addWidget(aktivlabel);
    h->addWidget(Caption(QStringLiteral("I"), TopPanel, QStringLiteral("LStromMax")));
    StromMax = ValueField(QStringLiteral("StromMax"), QStringLiteral(",0.00 uA;"), TopPanel);
    StromMax->setMinimumWidth(110);
    h->addWidget(StromMax);
    h->addWidget(Caption(QStringLiteral("U"), TopPanel, QStringLiteral("LSpannungMax")));
    SpannungMax = ValueField(QStringLiteral("SpannungMax"), QStringLiteral(",0 V;"), TopPanel);
    SpannungMax->setMinimumWidth(90);
    h->addWidget(SpannungMax);
    for (TValueField *f : {StromMax, SpannungMax}) {
        f->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(f, &QWidget::customContextMenuRequested, this,
                [this, f](const QPoint &pos) { Clipboardpopup->popup(f->mapToGlobal(pos)); });
        connect(f, &TValueField::doubleClicked, this,
                [this, f] { AppendClipboard(f->text() + QStringLiteral("\r\n")); });
    }

    auto check = [&](QCheckBox *&box, const char *name, const QString &text) {
        box = new QCheckBox(text, TopPanel);
        box->setObjectName(QLatin1String(name));
        box->setFocusPolicy(Qt::NoFocus);
        h->addWidget(box);
    };
    check(DKennlinieanzeigen, "DKennlinieanzeigen", QStringLiteral("&D"));
    check(RKennlinieanzeigen, "RKennlinieanzeigen", QStringLiteral("&R"));
    check(ACKennlinieAnzeigen, "ACKennlinieAnzeigen", QStringLiteral("AC"));
    check(xyAnzeigen, "xyAnzeigen", QStringLiteral("&XY"));
    check(useCursor, "useCursor", QStringLiteral("&C"));
    for (QCheckBox *box : {DKennlinieanzeigen, RKennlinieanzeigen, xyAnzeigen})
        connect(box, &QCheckBox::toggled, this, [this, box] { DisplaySwitchChanged(box); });
    connect(useCursor, &QCheckBox::toggled, this, [this](bool on) {
        // The handler stays bound once switched on; the read-outs follow the box.
        if (on) m_cursorBound = true;
        MouseStrom->setVisible(on);
        MouseSpannung->setVisible(on);
        if (!on) {
            m_overlay->clearMarker();
            m_markers->Clear();
        }
    });

    h->addWidget(Caption(QStringLiteral("Datenpfad"), TopPanel, QStringLiteral("LTestpfad")));
    Testpfad = new QLineEdit(TopPanel);
    Testpfad->setObjectName(QStringLiteral("Testpfad"));
    h->addWidget(Testpfad, 2);
    auto *browse = new QToolButton(TopPanel);
    browse->setObjectName(QStringLiteral("TestpfadButton"));
    browse->setText(QStringLiteral("..."));
    browse->setFocusPolicy(Qt::NoFocus);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(
            this, TranslateText(QString::fromUtf8("Auswahl Pfad für Datenablage")), Testpfad->text());
        if (!dir.isEmpty()) m_save->TestpfadAfterDialog(dir);
    });
    h->addWidget(browse);
    Testheader = new QLineEdit(TopPanel);
    Testheader->setObjectName(QStringLiteral("Testheader"));
    h->addWidget(Testheader, 1);
    h->addWidget(Caption(QStringLiteral("Index"), TopPanel, QStringLiteral("LLfdNr")));
    LfdNr = new QSpinBox(TopPanel);
    LfdNr->setObjectName(QStringLiteral("LfdNr"));
    LfdNr->setRange(1, 9999);
    h->addWidget(LfdNr);
    return TopPanel;
}

QWidget *TFoTK419::buildFablinkPanel()
{
    Panel_Fablink = new QWidget(this);
    Panel_Fablink->setObjectName(QStringLiteral("Panel_Fablink"));
    auto *h = new QHBoxLayout(Panel_Fablink);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(Caption(QStringLiteral("  FABLINK"), Panel_Fablink, QStringLiteral("LFablink")));
    auto field = [&](QLineEdit *&edit, const char *name, const QString &caption) {
        h->addWidget(Caption(caption, Panel_Fablink, QStringLiteral("L") + QLatin1String(name)));
        edit = new QLineEdit(Panel_Fablink);
        edit->setObjectName(QLatin1String(name));
        h->addWidget(edit);
    };
    field(EdProductno, "EdProductno", QStringLiteral("Productno"));
    field(EDLotNo, "EDLotNo", QStringLiteral("LotNo"));
    field(EDProcessstepName, "EDProcessstepName", QStringLiteral("Processstep"));
    field(EDDUT, "EDDUT", QStringLiteral("DUT"));
    return Panel_Fablink;
}

void TFoTK419::buildChart()
{
    xyChart = new QwtPlot(this);
    xyChart->setObjectName(QStringLiteral("xyChart"));
    xyChart->setAutoReplot(false);
    // Whole polylines: a new curve point then changes only the curve's ends,
    // which is all that is repainted (see DrawCurves).
    QwtPainter::setPolylineSplitting(false);
    xyChart->enableAxis(QwtPlot::yRight, false);
    xyChart->enableAxis(QwtPlot::xTop, false);
    SetAxisFormat(xyChart, QwtPlot::xBottom, QStringLiteral("#0"));
    SetAxisFormat(xyChart, QwtPlot::yLeft, QStringLiteral("#0.0"));
    xyChart->setAxisMaxMinor(QwtPlot::xBottom, 5);  // 4 minor ticks
    xyChart->setAxisMaxMinor(QwtPlot::yLeft, 5);
    xyChart->setAutoFillBackground(true);
    auto *canvas = qobject_cast<QwtPlotCanvas *>(xyChart->canvas());
    // Every record repaints the canvas: no styled frame, and no second buffer
    // besides the window's own.
    canvas->setFrameStyle(QFrame::NoFrame);
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    canvas->setCursor(Qt::CrossCursor);
    canvas->setMouseTracking(true);
    canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(canvas, &QWidget::customContextMenuRequested, this,
            [this, canvas](const QPoint &pos) { Chartmenu->popup(canvas->mapToGlobal(pos)); });

    m_grid = new TClipGrid;
    m_grid->enableXMin(false);
    m_grid->enableYMin(false);
    m_grid->attach(xyChart);

    m_xy = new TLiveTraceItem;
    m_xy->attach(xyChart);
    auto curve = [&](QwtPlotCurve *&c, const QString &title, double z) {
        c = new TChartCurve(title);
        c->setZ(z);
        c->setItemAttribute(QwtPlotItem::AutoScale, false);
        c->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        c->attach(xyChart);
    };
    curve(m_grenzen, QStringLiteral("Grenzwerte"), 20);
    curve(m_kennlinieR, QStringLiteral("R"), 30);
    curve(m_kennlinieD, QStringLiteral("D"), 30);
    curve(m_acPos, QStringLiteral("ACPos"), 30);
    curve(m_acNeg, QStringLiteral("ACNeg"), 30);
    // Over the chart, in pictures and prints too: the curve is not the part's.
    m_shortRecordMark = new QwtPlotTextLabel;
    m_shortRecordMark->setZ(40);
    m_shortRecordMark->setMargin(8);
    m_shortRecordMark->hide();
    m_shortRecordMark->attach(xyChart);

    // Zoom with the left mouse button; the middle button undoes it. The right
    // button opens the chart menu.
    m_zoomer = new QwtPlotZoomer(canvas);
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::MiddleButton);
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::MiddleButton, Qt::ShiftModifier);
    m_zoomer->setTrackerMode(QwtPicker::AlwaysOff);
    m_zoomer->setRubberBandPen(QPen(Qt::white, 1, Qt::DashLine));

    m_overlay = new TCursorOverlay(canvas);
    m_overlay->hide();
    MouseStrom = ValueField(QStringLiteral("MouseStrom"), QStringLiteral(",0.00 uA;"), canvas);
    MouseSpannung = ValueField(QStringLiteral("MouseSpannung"), QStringLiteral(",0 V;"), canvas);
    MouseStrom->hide();
    MouseSpannung->hide();

    ClipboardViewer = new QPlainTextEdit(this);
    ClipboardViewer->setObjectName(QStringLiteral("ClipboardViewer"));
    ClipboardViewer->setReadOnly(true);
    ClipboardViewer->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ClipboardViewer->setGeometry(60, 80, 260, 360);
    ClipboardViewer->hide();
}

void TFoTK419::buildMenus()
{
    Chartmenu = new QMenu(this);
    Chartmenu->setObjectName(QStringLiteral("Chartmenu"));
    Chartmenu->addAction(QStringLiteral("[F2]  XY-T Darstellung"), this, &TFoTK419::xytBtnClick);
    Chartmenu->addAction(QStringLiteral("[F3]  Speichern"), this, &TFoTK419::SpeichernbtnClick);
    Chartmenu->addAction(QStringLiteral("[F4]  Drucken"), this, &TFoTK419::PrintBtnClick);
    Chartmenu->addAction(QStringLiteral("[F5]  Einstelllungen"), this, &TFoTK419::SetupBtnClick);
    Chartmenu->addAction(QStringLiteral("[F6]  Messparam aus Excel"));
    Chartmenu->addSeparator();
    Chartmenu->addAction(QStringLiteral("Grafik einstellen"), this, &TFoTK419::OpenChartEditor);
    QMenu *print = Chartmenu->addMenu(QStringLiteral("Druckauswahl"));
    print->setObjectName(QStringLiteral("Druckauswahl"));
    auto *choice = new QActionGroup(print);
    // Nothing is chosen until the operator picks one (or changes the ramp).
    const QString choices[] = {QStringLiteral("aktuelles Bild"), QStringLiteral("Kennlinie")};
    for (int k = 0; k < 2; ++k) {
        QAction *a = print->addAction(choices[k]);
        a->setCheckable(true);
        choice->addAction(a);
        connect(a, &QAction::triggered, this, [this, k] { m_save->Druckauswahl = k + 1; });
    }
    Chartmenu->addSeparator();
    m_reference->AddMenuActions(Chartmenu);
    QMenu *marker = Chartmenu->addMenu(QStringLiteral("Marker"));
    marker->setObjectName(QStringLiteral("Markermenu"));
    marker->addAction(QStringLiteral("[F11]  Marker A setzen"), this, [this] { SetMarkerAtCursor(0); });
    marker->addAction(QStringLiteral("[F12]  Marker B setzen"), this, [this] { SetMarkerAtCursor(1); });
    marker->addAction(QString::fromUtf8("[F10]  Marker löschen"), m_markers, &TChartMarkers::Clear);
    Chartmenu->addAction(QStringLiteral("[H]  Serienarchiv"), this, &TFoTK419::OpenSeriesBrowser);
    Chartmenu->addSeparator();
    Chartmenu->addAction(QStringLiteral("[ENDE]  Programmende"), this, &TFoTK419::CloseCommand);

    Clipboardpopup = new QMenu(this);
    Clipboardpopup->setObjectName(QStringLiteral("Clipboardpopup"));
    Clipboardpopup->addAction(QStringLiteral("Zwischenablege zeigen"), this,
                              &TFoTK419::ToggleClipboardViewer);
    Clipboardpopup->addAction(QString::fromUtf8("Zwischenablage löschen"), this, &TFoTK419::ClearClipboard);
}

// ---------------------------------------------------------------- messages

void TFoTK419::showHint(const QString &text)
{
    ShowHintMsg(text, false, 0);
}
void TFoTK419::showError(const QString &text, bool keepOpen)
{
    ShowErrorMsg(text, 0, keepOpen);
}
void TFoTK419::addInfo(const QString &line)
{
    AddInfoLine(line);
}

// ---------------------------------------------------------------- window events

bool TFoTK419::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && FirstActivation && !ProgramEnding) {
        // Run after the activation has been delivered, like a handler of its own.
        QTimer::singleShot(0, this, [this] { RunFirstActivation(); });
    }
    return QWidget::event(e);
}

void TFoTK419::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (FirstActivation) {
        // Centred on the screen at start.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    if (ProgrammSettings().Fullscreen && !isMaximized()) {
        // Maximising is a window manager's job; a kiosk session without one gets
        // the whole screen through the geometry.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // A desktop without a window manager never activates the window: the first
    // showing stands in for the first activation.
    if (FirstActivation) QTimer::singleShot(0, this, [this] { RunFirstActivation(); });
}

void TFoTK419::closeEvent(QCloseEvent *e)
{
    // No close box: the program ends through the close command only.
    e->ignore();
}

void TFoTK419::ShowAndRaise()
{
    showNormal();
    if (ProgrammSettings().Fullscreen) showMaximized();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- first activation

void TFoTK419::RunFirstActivation()
{
    // The sequence waits inside (the scope's hint is painted at once), and the
    // showing and the activation both ask for it: it must not run nested.
    if (!FirstActivation || m_inStartup || ProgramEnding) return;
    m_inStartup = true;
    TracerCore &core = *m_core;
    const TTracerSettings &s = core.settings();

    // 1.-3. Counters and the last data folder.
    LfdNr->setValue(1);
    core.loadSettings();
    m_reference->Restore();
    m_history->Start(ReadDatenbankSettings());
    m_xy->setPersistence(ReadAnzeigeSettings().Nachleuchten_ms);
    const QString last = s.LetzterVersuchsPfad.trimmed();
    QString folder, name;
    if (SplitAtLastBackslash(last, folder, name)) {
        Testpfad->setText(folder);
        Testheader->setText(name);
    } else {
        Testpfad->clear();
        Testheader->clear();
    }
    LfdNr->setValue(qBound(1, s.LetzteVersuchsNr, 9999));
    // 5.-7.
    RunFileStem.clear();
    core.allocate();
    // 8. Caption and tray hint.
    setWindowTitle(QStringLiteral("falkner elektronik ") + ProductInfo);
    m_tray->setToolTip(ProductInfo);
    // 10. Display switches (no settings are written while FirstActivation is set).
    DKennlinieanzeigen->setChecked(s.Danzeigen);
    RKennlinieanzeigen->setChecked(s.Ranzeigen);
    xyAnzeigen->setChecked(s.XYanzeigen);
    // 11.-12.
    core.setDeviceActive(s.Simulation);
    EditSpannungslimit->setMaxValue(s.MAX_Spannung_V);
    EditStromlimit->setMaxValue(s.MAX_Strom_mueA);
    EditRampe->setMaxValue(s.MAX_Rampe_s);
    EditDauer->setMaxValue(s.MAX_Dauer_s);
    // 13. Start indexes and formats.
    core.setFrequenzIndex(s.lastFrequenz);
    core.setPruefmethodeIndex(s.lastPruefmethode);
    EditRampe->setDisplayFormat(s.Format_Rampe);
    EditDauer->setDisplayFormat(s.Format_Dauer);
    // 15. The oscilloscope.
    core.bindScope();
    if (EndedDuringStartup()) return;
    // 16. Take over the device's method and parameters; this starts the acquisition.
    TakeOverTestMethod();
    if (EndedDuringStartup()) return;
    // 17.-18.
    ChartSetup();
    ShowHintMsg(core.scopeInfoText(), false, 0);
    if (EndedDuringStartup()) return;
    // 19.-21.
    core.applyScanPriority();
    m_startupTimer.start();
    TopPanel->setFocus();
    QGuiApplication::clipboard()->clear();
    FirstActivation = false;
    m_inStartup = false;
    if (ProgramEnding) ShutdownSequence();  // End came after the last wait
}

// The start-up's waits serve the operator's keys. End there must not run the
// shutdown inside the start-up, and the start-up must not go on after it (it
// would start the acquisition again and call the driver after its exit).
bool TFoTK419::EndedDuringStartup()
{
    if (!ProgramEnding) return false;
    m_inStartup = false;
    ShutdownSequence();
    return true;
}

void TFoTK419::StartupStep()
{
    m_startupTimer.stop();
    if (ProgramEnding) return;
    m_inStartup = true;
    m_core->reportScopeState();
    if (!m_core->settings().NurScope) {
        m_messgeraet->Connect();
        if (EndedDuringStartup()) return;
        m_messgeraet->SendA();
        if (EndedDuringStartup()) return;
    }
    m_core->startAcquisition();
    QCoreApplication::processEvents();
    if (EndedDuringStartup()) return;
    m_inStartup = false;

    // Preparation of the main cycle.
    XMLMessung.Messwerte.fill(0);
    m_clock.start();
    m_lastStatusQuery = m_lastReadOut = m_lastRateLineAt = 0;
    aktivlabel->setBlinkPeriod(m_core->settings().BklinkSpeed);
    aktivlabel->setBlinking(true);
    m_cycleRunning = true;
    RequestPass();
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- main cycle

// Queues a pass; one at most is queued. Device replies call this: the pass
// must not run inside the code that reports them.
void TFoTK419::RequestPass()
{
    if (!m_cycleRunning || m_passPosted) return;
    m_passPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_passPosted = false;
            MainCyclePass();
        },
        Qt::QueuedConnection);
}

// The next pass without a record or reply: when the status query, the read-out
// or the rate line is due (more than the interval), and a few times a second at
// least, for the flags set by the operator and the lamp. Never sooner than 5 ms,
// so short intervals cannot keep the thread busy. After a record the next
// record's pass usually comes first and serves the intervals that ran out
// meanwhile, so they do not wake the thread on their own.
void TFoTK419::ArmCycleTimer(bool recordDrawn)
{
    constexpr qint64 kMinGapMs = 5, kMaxGapMs = 20;
    const TTracerSettings &s = m_core->settings();
    const qint64 now = m_clock.elapsed();
    qint64 due = now + kMaxGapMs;
    if (!recordDrawn) {
        if (!s.NurScope) due = std::min(due, m_lastStatusQuery + s.StatusInterval_ms + 1);
        if (m_drawnNotReadOut >= 0) due = std::min(due, m_lastReadOut + s.WertAnzeigeInterval_ms + 1);
        due = std::min(due, m_lastRateLineAt + 1001);
    }
    m_cycleTimer.start(int(std::max(due - now, kMinGapMs)));
}

void TFoTK419::MainCyclePass()
{
    if (!m_cycleRunning) return;
    if (m_inPass) {
        // A wait inside a pass serves events: run again once it is over.
        m_passAgain = true;
        return;
    }
    if (ProgramEnding) {
        m_cycleRunning = false;
        m_cycleTimer.stop();
        ShutdownSequence();
        return;
    }
    m_inPass = true;
    bool recordDrawn = false;
    TracerCore &core = *m_core;
    const TTracerSettings &s = core.settings();
    try {
        TGm528Link &link = m_messgeraet->Link();
        // 1.-3. Device status, parameters, new curves.
        const bool statusChanged = link.StatusGeaendert();
        const int status = link.Status();
        const bool deviceActive = status == 1 || status == 2;
        core.setDeviceActive(deviceActive);
        if (link.ParameterGeaendert() || link.MethodeGeaendert()) TakeOverTestMethod();
        if (statusChanged) {
            // The curve first: an ended test's curve loses its rest points before
            // it is judged.
            const TracerCore::TNewCurveAction action = core.statusChanged(status);
            m_reference->DeviceStatus(status);
            if (action.redrawCurves) DrawCurves();
            if (action.sampleToShow >= 0) {
                DrawRecord(action.sampleToShow);
                if (m_xyt->isVisible()) UpdateXyt(action.sampleToShow);
            }
        }
        // 4.-5.
        const bool adc = core.adcRunning();
        // A device that does not answer: its last status says nothing any more.
        core.setDeviceSilent(link.Silent());
        aktivlabel->setColorPair(link.Silent() ? 5 : deviceActive && adc ? 1 : deviceActive ? 2 : adc ? 3 : 4);
        if (link.MesswerteGeaendert()) ShowMeasuredValues();
        // 6. Status query.
        const qint64 now = m_clock.elapsed();
        if (!s.NurScope && now - m_lastStatusQuery > s.StatusInterval_ms) {
            m_lastStatusQuery = now;
            m_messgeraet->SendI();
        }
        // 7. Device results and clearing, by the status read in step 1: reading
        // it again would clear the change mark of a status that arrived while
        // the query above waited, and the next pass would never see the change.
        if (core.deviceResults(status, link.Statustext())) ClearLiveAndCurves();
        // 9.-11. The newest record, the curves, the limits.
        if (core.sampleReady() && core.displayEnabled() && !ProgramEnding) {
            const int i = core.takeNewestSample();
            if (i >= 0) {
                // New curve points or limits repaint the whole chart below anyway.
                DrawRecord(i, !core.curvesChanged() && !core.limitsChanged());
                if (m_xyt->isVisible()) UpdateXyt(i);
                ++PlotCount;
                recordDrawn = true;
            }
        }
        if (core.takeCurvesChanged()) DrawCurves();
        if (core.limitsChanged()) {
            core.rebuildLimitCurve(EditSpannungslimit->value(), EditStromlimit->value());
            RepaintChartCanvas();  // records repaint only their own part of the chart
        }
        // 12. Read-out of the maximum point.
        if (m_drawnNotReadOut >= 0 && now - m_lastReadOut > s.WertAnzeigeInterval_ms) {
            m_lastReadOut = now;
            const TSample &r = core.sample(m_drawnNotReadOut);
            if (r.MaxIndex >= 0 && r.MaxIndex < r.Count) {
                StromMax->setValue(r.I[r.MaxIndex]);
                SpannungMax->setValue(r.U[r.MaxIndex]);
            }
            m_drawnNotReadOut = -1;
        }
        // 13. Rate line.
        const qint64 later = m_clock.elapsed();
        if (later - m_lastRateLineAt > 1000) {
            m_lastRateLineAt = later;
            m_lastRateLine = TranslateText(QStringLiteral("Scan/sec = ")) +
                             QString::number(core.takeScanCount()) +
                             TranslateText(QStringLiteral("  Plot/sec = ")) + QString::number(PlotCount);
            AddInfoLine(m_lastRateLine);
            ++m_rateLineCount;
            PlotCount = 0;
            UpdateShortRecordMark();  // the record time may come from the settings dialog
        }
    } catch (const std::exception &e) {
        // A failing pass leaves the previous state; the next pass starts anew.
        LogPassFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogPassFailure(QStringLiteral("unbekannter Fehler"));
    }
    m_inPass = false;
    if (m_passAgain) {
        m_passAgain = false;
        RequestPass();
    }
    ArmCycleTimer(recordDrawn);
}

void TFoTK419::LogPassFailure(const QString &what)
{
    // Once per kind: a fault that repeats would write a line with every pass.
    if (m_passFailures.contains(what)) return;
    m_passFailures.insert(what);
    Log(QStringLiteral("ErrInfo"), QStringLiteral("Hauptschleife: ") + what);
}

void TFoTK419::ShutdownSequence()
{
    if (m_shutDown) return;
    m_shutDown = true;
    // The high voltage goes off before anything here waits: a scope driver
    // that hangs must not keep the device testing.
    try {
        if (!m_core->settings().NurScope) {
            m_messgeraet->SendStopAtShutdown();
            QCoreApplication::processEvents();
        }
    } catch (...) {
    }
    ShowProgramEndMsg();
    Delay(200);
    m_xy->clearSamples();
    m_core->requestAcquisitionEnd();
    QElapsedTimer waited;
    waited.start();
    while (!m_core->acquisitionTerminated() && waited.elapsed() < kAcquisitionEndWaitMs) Delay(10);
    try {
        m_messgeraet->Disconnect();
        QCoreApplication::processEvents();
    } catch (...) {
    }
    m_grenzen->setSamples(QVector<QPointF>());
    m_kennlinieR->setSamples(QVector<QPointF>());
    m_kennlinieD->setSamples(QVector<QPointF>());
    // Nothing the thread writes is released before it has ended.
    if (m_core->acquisitionTerminated()) {
        m_core->shutdown();
    } else {
        Log(QStringLiteral("ErrInfo"), QStringLiteral("Messwerterfassung beendet sich nicht (") +
                                           QString::number(kAcquisitionEndWaitMs) +
                                           QStringLiteral(" ms); Programmende ohne sie"));
        m_core->abandonAcquisition();
        m_acquisitionAbandoned = true;
    }
    QCoreApplication::processEvents();
    Q_EMIT finished();
}

// ---------------------------------------------------------------- drawing

void TFoTK419::ChartSetup()
{
    const TTracerSettings &s = m_core->settings();
    const TMeasureState m = m_core->measureState();
    const double iRange = m.StromBereich, uRange = m.SpannungsBereich;
    // 1. Undo any zoom; manual axes.
    xyChart->setAxisScale(QwtPlot::yLeft, -0.02 * iRange, 1.02 * iRange, iRange / 10);
    xyChart->setAxisScale(QwtPlot::xBottom, -0.02 * uRange, 1.02 * uRange, uRange / 10);
    // The zoomer reads the scale in force: bring the new one into force first.
    xyChart->updateAxes();
    m_zoomer->setZoomBase(
        QRectF(QPointF(-0.02 * uRange, -0.02 * iRange), QPointF(1.02 * uRange, 1.02 * iRange)));
    // 3. Colours.
    xyChart->setCanvasBackground(ColorFromValue(TColorValue(s.Farbescope)));
    QPalette pal = xyChart->palette();
    pal.setColor(QPalette::Window, ColorFromValue(TColorValue(s.FarbeScopepanel)));
    xyChart->setPalette(pal);
    m_grid->setPen(ColorFromValue(TColorValue(s.FarbeGrid)), 0, Qt::DotLine);
    const QColor yColor = ColorFromValue(TColorValue(s.FarbeSkalay)),
                 xColor = ColorFromValue(TColorValue(s.FarbeSkalaX));
    SetAxisLook(xyChart, QwtPlot::yLeft, yColor, m.YUnit);
    SetAxisLook(xyChart, QwtPlot::xBottom, xColor, m.XUnit);
    StromMax->setStyleSheet(QString::fromLatin1(kValueStyle).replace(QStringLiteral("lime"), yColor.name()));
    SpannungMax->setStyleSheet(
        QString::fromLatin1(kValueStyle).replace(QStringLiteral("lime"), xColor.name()));
    // 4.-6. Series.
    TTraceShading shading;
    shading.enabled = s.Helligkeitverwenden;
    shading.helligkeitMaximal = s.HelligkeitMaximal;
    shading.rising = TColorValue(s.FarbeDCansteigend);
    shading.falling = TColorValue(s.FarbeDCabfallend);
    m_xy->setShading(shading);
    m_xy->setVisible(xyAnzeigen->isChecked());
    m_grenzen->setPen(ColorFromValue(TColorValue(s.FarbeGrenzwerte)), 0, Qt::DotLine);
    m_grenzen->setVisible(true);
    const QwtPlotCurve::CurveStyle style = s.Kennlinieverbinden ? QwtPlotCurve::Lines : QwtPlotCurve::Dots;
    m_kennlinieD->setPen(ColorFromValue(TColorValue(s.FarbeKennlinieD)), 0);
    m_kennlinieR->setPen(ColorFromValue(TColorValue(s.FarbeKennlinieR)), 0);
    m_kennlinieD->setTitle(s.KennlinieTitel_D);
    m_kennlinieR->setTitle(s.KennlinieTitel_R);
    for (QwtPlotCurve *c : {m_kennlinieD, m_kennlinieR}) c->setStyle(style);
    m_kennlinieD->setVisible(DKennlinieanzeigen->isChecked());
    m_kennlinieR->setVisible(RKennlinieanzeigen->isChecked());
    m_reference->SetCurveColors(TColorValue(s.FarbeKennlinieR), TColorValue(s.FarbeKennlinieD));
    // 7. The X-Y-T display shares the colours.
    TXYTColors xytColors;
    xytColors.voltage = TColorValue(s.FarbeSkalaX);
    xytColors.current = TColorValue(s.FarbeSkalay);
    xytColors.time = TColorValue(s.FarbeZeit);
    xytColors.back = TColorValue(s.Farbescope);
    xytColors.panel = TColorValue(s.FarbeScopepanel);
    m_xyt->setColors(xytColors);
    // 8.
    m_core->setChartSetupPending(false);
    m_core->setDisplayEnabled(true);
    xyChart->replot();
}

void TFoTK419::DrawRecord(int index, bool repaint)
{
    if (ProgramEnding) return;
    if (m_core->chartSetupPending()) ChartSetup();
    const TLimitdaten &limit = m_core->limitCurve();
    // The limit curve is rebuilt in place: its arrays are handed over once.
    const auto *shown = dynamic_cast<const QwtCPointerData *>(m_grenzen->data());
    if (limit.X.size() >= size_t(kLimitPoints) &&
        (!shown || shown->xData() != limit.X.data() || shown->yData() != limit.Y.data()))
        m_grenzen->setRawSamples(limit.X.data(), limit.Y.data(), kLimitPoints);
    const TSample &r = m_core->sample(index);
    m_xy->setRawSamples(r.U.data(), r.I.data(), r.Step.data(), r.Count, r.MaxStep, r.MaxIndex);
    // Only where the record was and is changes; a hidden one changes nothing.
    if (repaint && m_xy->isVisible()) {
        const QRect changed =
            m_xy->repaintRect(xyChart->canvasMap(QwtPlot::xBottom), xyChart->canvasMap(QwtPlot::yLeft));
        if (changed.isNull())
            RepaintChartCanvas();
        else if (!changed.isEmpty())
            xyChart->canvas()->repaint(changed);
    }
    AppendClipboard(SpannungMax->formatted() + QStringLiteral("\r\n"));
    m_drawnNotReadOut = index;
}

// New data of items that do not scale the axes: the canvas alone is painted
// again, without laying out the axes as a replot does.
void TFoTK419::RepaintChartCanvas()
{
    static_cast<QwtPlotCanvas *>(xyChart->canvas())->replot();
}

void TFoTK419::DrawCurves()
{
    const QwtScaleMap xm = xyChart->canvasMap(QwtPlot::xBottom), ym = xyChart->canvasMap(QwtPlot::yLeft);
    // Usually one point was added (and the oldest dropped): only the curves'
    // ends and the live record need painting, not the whole chart.
    QRegion changed;
    bool known = true;
    const auto take = [&](TCurveId id, TKWerte &shown, TKWerte &before, QwtPlotCurve *curve) {
        // The copy is what the chart shows unless the curve was cleared since.
        const bool drawn = curve->isVisible() && curve->dataSize() == size_t(std::max(0, shown.Count));
        std::swap(shown, before);
        m_core->copyCurve(id, shown);
        curve->setRawSamples(shown.X.data(), shown.Y.data(), shown.Count);
        curve->setVisible(true);
        QRegion r;
        known = known && drawn &&
                CurveChangeRegion(*curve, before.X.data(), before.Y.data(), before.Count, shown.X.data(),
                                  shown.Y.data(), shown.Count, xm, ym, &r);
        changed |= r;
    };
    if (DKennlinieanzeigen->isChecked()) take(TCurveId::D, m_curveD, m_curveDBefore, m_kennlinieD);
    if (RKennlinieanzeigen->isChecked()) take(TCurveId::R, m_curveR, m_curveRBefore, m_kennlinieR);
    const QRect record = m_xy->isVisible() ? m_xy->repaintRect(xm, ym) : QRect(0, 0, 0, 0);
    if (!known || record.isNull())
        RepaintChartCanvas();
    else if (!(changed |= record).isEmpty())
        xyChart->canvas()->repaint(changed);
}

void TFoTK419::ClearLiveAndCurves()
{
    // The R and D values go with their curves.
    std::fill(XMLMessung.Measured.begin(), XMLMessung.Measured.begin() + 4, false);
    m_xy->clearSamples();
    m_kennlinieR->setSamples(QVector<QPointF>());
    m_kennlinieD->setSamples(QVector<QPointF>());
    m_drawnNotReadOut = -1;
    xyChart->replot();
}

void TFoTK419::DisplaySwitchChanged(QCheckBox *box)
{
    if (ProgramEnding) return;
    if (box == xyAnzeigen) {
        m_xy->setVisible(box->isChecked());
        xyChart->replot();
    } else {
        (box == DKennlinieanzeigen ? m_kennlinieD : m_kennlinieR)->setVisible(box->isChecked());
        DrawCurves();
        TopPanel->setFocus();
    }
    if (!FirstActivation) WriteDisplaySwitches();
}

void TFoTK419::WriteDisplaySwitches()
{
    const QString sec = QStringLiteral("Messparameter");
    IniWriteBool(sec, QStringLiteral("Danzeigen"), DKennlinieanzeigen->isChecked());
    IniWriteBool(sec, QStringLiteral("Ranzeigen"), RKennlinieanzeigen->isChecked());
    IniWriteBool(sec, QStringLiteral("XYanzeigen"), xyAnzeigen->isChecked());
    m_core->settings().Danzeigen = DKennlinieanzeigen->isChecked();
    m_core->settings().Ranzeigen = RKennlinieanzeigen->isChecked();
    m_core->settings().XYanzeigen = xyAnzeigen->isChecked();
}

void TFoTK419::AppendClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Someone else's text, or an emptied clipboard, is where the log goes on.
    const bool ours = m_clipboardData && clipboard->mimeData() == m_clipboardData.data();
    QString &log = *m_clipboardLog;
    if (!ours) log = clipboard->text();
    log += text;
    if (log.size() > kClipboardLogChars) {
        // Keep the newest lines, a quarter less than the limit so that the
        // whole log is not moved with every line.
        const int keep = kClipboardLogChars * 3 / 4;
        const int cut = log.indexOf(QLatin1Char('\n'), log.size() - keep);
        log.remove(0, cut < 0 ? log.size() - keep : cut + 1);
    }
    if (!ours) {
        m_clipboardData = new TClipboardLogData(m_clipboardLog);
        clipboard->setMimeData(m_clipboardData);
    }
    if (ClipboardViewer->isVisible()) ClipboardViewer->setPlainText(log);
}

// ---------------------------------------------------------------- test method and limits

void TFoTK419::TakeOverTestMethod()
{
    if (ProgramEnding) return;
    TracerCore &core = *m_core;
    const TTracerSettings &s = core.settings();
    TGm528Link &link = m_messgeraet->Link();
    int method = core.pruefmethodeIndex();
    try {
        // 1. Test method.
        if (FirstActivation || link.MethodeGeaendert()) {
            method = link.Pruefmethode();
            core.setPruefmethodeIndex(method);
            // An index outside the list ends the step: the caption stays.
            if (!s.Pruefmethoden.validIndex(method)) throw std::out_of_range("Pruefmethoden");
            SetOrvHtmlText(AnzPruefmethode, QStringLiteral("<P align=\"Center\">") +
                                                s.Pruefmethoden.name(method) + QStringLiteral("</P>"));
            AddInfoLine(TranslateText(QStringLiteral("Neue Betriebsart")) + QLatin1Char(' ') +
                        QString::number(method));
            const auto &mw = XMLMessung.Messwerte;
            if (method == 0 || method == 1) {
                const QString m = method == 0 ? QStringLiteral("R") : QStringLiteral("D");
                MesswertU->setValue(mw[method * 2]);
                MesswertI->setValue(mw[method * 2 + 1]);
                SetOrvHtmlText(ULabel,
                               TranslateText(QStringLiteral("U <sub>") + m + QStringLiteral("</sub>")));
                SetOrvHtmlText(ILabel,
                               TranslateText(QStringLiteral("I <sub>") + m + QStringLiteral("</sub>")));
                for (QWidget *w : {static_cast<QWidget *>(EditFrequenz), static_cast<QWidget *>(LFrequenz),
                                   static_cast<QWidget *>(EditRampe), static_cast<QWidget *>(LRampe)})
                    w->show();
                EditDauer->hide();
                LDauer->hide();
            } else if (method == 2 || method == 3) {
                core.setCurveTarget(kTargetNone);
                SetOrvHtmlText(ULabel, TranslateText(QStringLiteral("U <sub>direkt</sub>")));
                SetOrvHtmlText(ILabel, TranslateText(QStringLiteral("I <sub>direkt</sub>")));
                MesswertU->setValue(mw[method * 2]);
                MesswertI->setValue(mw[method * 2 + 1]);
                EditDauer->show();
                LDauer->show();
                for (QWidget *w : {static_cast<QWidget *>(EditFrequenz), static_cast<QWidget *>(LFrequenz),
                                   static_cast<QWidget *>(EditRampe), static_cast<QWidget *>(LRampe)})
                    w->hide();
            }
        }
    } catch (...) {
    }
    // 2. MES record.
    if (MesMode) {
        XMLMessung.DUT = EDDUT->text();
        XMLMessung.TimeStamp = QDateTime::currentDateTime();
    }
    auto byMethod = [method](QString &r, QString &d, QString &direkt) -> QString & {
        return method == 0 ? r : method == 1 ? d : direkt;
    };
    try {
        // 3. Voltage limit.
        EditSpannungslimit->setValue(link.Spannungslimit());
        EditSpannungslimitChange();
        core.setLimitsChanged();
        byMethod(ULimitTextR, ULimitTextD, ULimitTextDirekt) = EditSpannungslimit->formatted();
    } catch (...) {
    }
    try {
        // 4. Current limit: the range selection sets the format first.
        EditStromlimit->setValue(link.Stromlimit());
        EditStromlimitChange();
        core.setLimitsChanged();
        byMethod(ILimitTextR, ILimitTextD, ILimitTextDirekt) = EditStromlimit->formatted();
    } catch (...) {
    }
    try {
        if (method < 2) {
            // 5.-6. Ramp and frequency.
            EditRampe->setValue(link.Rampe());
            RampeText = EditRampe->formatted();
            const int f = link.Frequenzcode();
            core.setFrequenzIndex(f);
            // An index outside the lists ends the step: caption and text stay.
            if (!s.Frequenzen.validIndex(f) || !s.Frequenzwerte.validIndex(f))
                throw std::out_of_range("Frequenzen");
            SetOrvHtmlText(EditFrequenz, QStringLiteral("<P align=\"Center\">") + s.Frequenzen.name(f) +
                                             QStringLiteral(" </P>"));
            FrequenzText = s.Frequenzwerte.text(f);
            if (f < kFrequenzIndexDC) FrequenzText += QStringLiteral(" Hz");
        } else {
            // 7. Duration.
            EditDauer->setValue(link.Dauer());
            DauerText = EditDauer->formatted();
            core.setDauer(EditDauer->value());
        }
    } catch (...) {
    }
    try {
        // 8. A changed record time restarts the acquisition.
        core.restartIfRecordTimeChanged();
    } catch (...) {
    }
    // 9.
    core.setChartSetupPending(true);
    ParamText = Paramauswahl->text();
    UpdateShortRecordMark();
}

void TFoTK419::UpdateShortRecordMark()
{
    const QString note = m_core->shortRecordNote();
    if (note == m_shortRecordNote) return;
    m_shortRecordNote = note;
    if (!note.isEmpty()) {
        AddInfoLine(note);
        Log(QStringLiteral("Info"), note);
    }
    QwtText text(note);
    text.setRenderFlags(Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap);
    text.setColor(Qt::red);
    text.setBackgroundBrush(QColor(255, 255, 255, 200));
    QFont font(QStringLiteral("Arial"), 12, QFont::Bold);
    text.setFont(font);
    m_shortRecordMark->setText(text);
    m_shortRecordMark->setVisible(!note.isEmpty());
    RepaintChartCanvas();
}

void TFoTK419::ShowMeasuredValues()
{
    if (ProgramEnding) return;
    TGm528Link &link = m_messgeraet->Link();
    const double u = link.MessU(), i = link.MessI();
    MesswertU->setValue(u);
    MesswertI->setValue(i);
    const int method = m_core->pruefmethodeIndex();
    if (method >= 0 && method <= 3) {
        XMLMessung.Messwerte[method * 2] = u;
        XMLMessung.Messwerte[method * 2 + 1] = i;
        XMLMessung.Measured[method * 2] = XMLMessung.Measured[method * 2 + 1] = true;
    }
}

void TFoTK419::ClearParameterTexts()
{
    for (QString *t : {&ParamText, &ULimitTextR, &ILimitTextR, &ULimitTextD, &ILimitTextD, &FrequenzText,
                       &RampeText, &ULimitTextDirekt, &ILimitTextDirekt, &DauerText})
        t->clear();
}

void TFoTK419::EditSpannungslimitChange()
{
    if (ProgramEnding) return;
    const TRangeChoice c = m_core->selectSpannungsBereich(EditSpannungslimit->value());
    if (!c.ok) return;
    AnzSpannungsbereich->setText(c.name);
    // The axes follow at the next take-over; a measured value must not undo the
    // operator's zoom in the middle of a test.
}

void TFoTK419::EditStromlimitChange()
{
    if (ProgramEnding) return;
    const TRangeChoice c = m_core->selectStromBereich(EditStromlimit->value());
    if (!c.ok) return;
    AnzStrombereich->setText(c.name);
    const TCurrentFormat f = m_core->currentFormat();
    for (TValueField *field : {MouseStrom, StromMax, MesswertI, EditStromlimit}) {
        field->setDisplayFormat(f.format);
        field->setDecimals(f.decimals);
    }
    m_markers->SetCurrentFormat(f.format);
}

// ---------------------------------------------------------------- commands

void TFoTK419::CloseCommand()
{
    ShowProgramEndMsg();
    ProgramEnding = true;
    m_core->setDisplayEnabled(false);
    // Before the main cycle runs, nothing else would notice the flag; the start-up
    // step notices it itself when its wait returns.
    if (m_cycleRunning)
        RequestPass();
    else if (!m_inStartup)
        QTimer::singleShot(0, this, [this] { ShutdownSequence(); });
}

void TFoTK419::ClearOrStartStop()
{
    if (ProgramEnding) return;
    const bool nurScope = m_core->settings().NurScope;
    if (m_core->deviceActive()) {
        if (!nurScope) m_messgeraet->SendR();
        return;
    }
    ClearLiveAndCurves();
    m_core->clearCurves();
    if (!nurScope) m_messgeraet->SendS();
}

void TFoTK419::UpdateXyt(int index)
{
    const TSample &r = m_core->sample(index);
    m_xyt->UpdateRecord({r.Count, r.T.data(), r.U.data(), r.I.data(), r.XUnit, r.YUnit, r.URange, r.IRange});
}

void TFoTK419::xytBtnClick()
{
    if (m_xyt->isVisible()) {
        m_xyt->hide();
    } else {
        // The record the chart shows is held by the window thread; the newest one
        // may be in the acquisition thread's hands.
        const int held = m_core->heldSample();
        if (held >= 0) UpdateXyt(held);
        m_xyt->show();
        m_xyt->raise();
    }
    activateWindow();
    TopPanel->setFocus();
}

void TFoTK419::SpeichernbtnClick()
{
    m_save->SpeichernbtnClick();
}
void TFoTK419::PrintBtnClick()
{
    m_save->PrintBtnClick();
}

void TFoTK419::SetupBtnClick()
{
    if (ProgramEnding) return;
    if (!m_setup->isVisible()) m_setup->setReferenceSettings(m_reference->store().settings());
    m_setup->show();
    m_setup->raise();
    // Its keys (Escape, End) must reach it also where no window manager moves the focus.
    m_setup->activateWindow();
}

void TFoTK419::ParamauswahlButtonClick(int button)
{
    if (ProgramEnding) return;
    if (button == 0) {
        ParamSet set;
        QString name;
        if (!SelectWorkbookParameters(m_excelimport, m_core->settings(), set, name)) return;
        ClearParameterTexts();
        Paramauswahl->setText(name);
        if (!MesMode) m_reference->SelectForType(name);  // with an order, its product decides
        m_messgeraet->SendParameters(set);
    } else if (button == 1 && AskYesNo(TranslateText(QString::fromUtf8("Manuelle Gerätebedienung<BR>freigeben ?")))) {
        m_messgeraet->SendCommand(QStringLiteral("M1"));
        Paramauswahl->setText(TranslateText(QStringLiteral("manuell")));
    }
}

void TFoTK419::FablinkBtnClick()
{
    m_mes->FablinkBtnClick();
}

void TFoTK419::OpenSeriesBrowser()
{
    if (ProgramEnding) return;
    if (!m_browser) m_browser = new TFoSeriesBrowser(m_reference, this);
    m_browser->SetChartSettings(m_core->settings());
    m_browser->SetHistory(m_history->history(),
                          TranslateText(QStringLiteral("Die Seriendatenbank ist abgeschaltet ([Datenbank] Aktiv=nein)")));
    m_browser->show();
    m_browser->raise();
    m_browser->activateWindow();
}

void TFoTK419::ToggleMessgeraet()
{
    if (m_messgeraet->isVisible()) {
        m_messgeraet->hide();
        return;
    }
    m_messgeraet->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_messgeraet->show();
    // Stay-on-top is the window manager's to honour; without one the window
    // must be raised, and the main window only takes the keyboard back.
    m_messgeraet->raise();
    activateWindow();
}

void TFoTK419::ToggleFreeze()
{
    if (ProgramEnding) return;
    m_core->setDisplayEnabled(!m_core->displayEnabled());
    TopPanel->setFocus();
}

void TFoTK419::OpenChartEditor()
{
    if (ProgramEnding) return;
    TChartEditor editor(xyChart, this);
    editor.exec();
    TopPanel->setFocus();
}

void TFoTK419::ToggleClipboardViewer()
{
    if (ClipboardViewer->isVisible()) {
        ClipboardViewer->hide();
        return;
    }
    ClipboardViewer->setPlainText(QGuiApplication::clipboard()->text());
    ClipboardViewer->raise();
    ClipboardViewer->show();
}

void TFoTK419::ClearClipboard()
{
    QGuiApplication::clipboard()->clear();
    ClipboardViewer->clear();
}

// ---------------------------------------------------------------- keys and mouse

bool TFoTK419::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && TakesOperatorKeys(w->window())) return handleKey(static_cast<QKeyEvent *>(e));
        return false;
    }
    if (watched == TopPanel && e->type() == QEvent::MouseButtonPress) {
        ToggleFreeze();
        return false;
    }
    if (xyChart && watched == xyChart->canvas()) {
        if (e->type() == QEvent::MouseMove && m_cursorBound)
            CursorMoved(static_cast<QMouseEvent *>(e)->pos());
        // Ctrl + left click sets marker A, the next one B.
        if (e->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(e);
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::ControlModifier &&
                useCursor->isChecked()) {
                const QPointF p = m_markers->Snap(mouse->pos());
                m_markers->SetNext(p.x(), p.y());
                return true;
            }
        }
        if (e->type() == QEvent::Leave) m_overlay->clearMarker();
    }
    return QWidget::eventFilter(watched, e);
}

bool TFoTK419::TakesOperatorKeys(const QWidget *window) const
{
    // Without a window manager the window under the pointer gets the keyboard; the
    // message and info windows have nothing to type into, so the operator keys
    // work there as on the main window.
    return window == this || (window && (window == FoMsg() || window == FoInfo()));
}

bool TFoTK419::handleKey(QKeyEvent *e)
{
    ClipboardViewer->hide();
    if (ProgramEnding) return false;
    if (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
        case Qt::Key_Space:
            switch (m_core->settings().FTastenbelegung) {
                case 2:
                    xytBtnClick();
                    break;
                case 3:
                    SpeichernbtnClick();
                    break;
                case 4:
                    PrintBtnClick();
                    break;
                default:
                    break;
            }
            return true;
        case Qt::Key_End:
            CloseCommand();
            return true;
        case Qt::Key_I:
            ToggleInfoWindow(this);
            return true;
        case Qt::Key_M:
            ToggleMessgeraet();
            return true;
        case Qt::Key_H:
            OpenSeriesBrowser();
            return true;
        case Qt::Key_S:
            ClearOrStartStop();
            return true;
        case Qt::Key_F2:
            xytBtnClick();
            return true;
        case Qt::Key_F3:
            SpeichernbtnClick();
            return true;
        case Qt::Key_F4:
            PrintBtnClick();
            return true;
        case Qt::Key_F5:
            SetupBtnClick();
            return true;
        case Qt::Key_F6:
            FablinkBtnClick();
            return true;
        case Qt::Key_F7:
            m_reference->LoadDialog();
            return true;
        case Qt::Key_F8:
            m_reference->TakeCurrent();
            return true;
        case Qt::Key_F9:
            m_reference->Remove();
            return true;
        case Qt::Key_F10:
            m_markers->Clear();
            return true;
        case Qt::Key_F11:
        case Qt::Key_F12:
            SetMarkerAtCursor(e->key() == Qt::Key_F11 ? 0 : 1);
            return true;
        case Qt::Key_9:
            if (!keypad) return false;
            ToggleInfoWindow(this);
            return true;
        case Qt::Key_Minus:
            if (!keypad) return false;
            ToggleMessgeraet();
            return true;
        default:
            return false;
    }
}

void TFoTK419::HideCursorFields()
{
    MouseStrom->hide();
    MouseSpannung->hide();
    m_overlay->clearMarker();
}

void TFoTK419::CursorMoved(const QPoint &pos)
{
    QWidget *canvas = xyChart->canvas();
    canvas->setFocus();
    if (!useCursor->isChecked() || (m_core->deviceActive() && !m_core->settings().MausbeimMessen)) {
        HideCursorFields();
        return;
    }
    MouseStrom->adjustSize();
    MouseSpannung->adjustSize();
    MouseStrom->move(pos.x() + 5, pos.y() - 5 - MouseStrom->height());
    MouseSpannung->move(MouseStrom->geometry().right() + 5, MouseStrom->y());
    if (!canvas->rect().contains(pos)) {
        HideCursorFields();
        return;
    }
    MouseStrom->show();
    MouseSpannung->show();
    m_cursorPos = pos;
    m_cursorPosValid = true;
    const QwtScaleMap xm = xyChart->canvasMap(QwtPlot::xBottom), ym = xyChart->canvasMap(QwtPlot::yLeft);
    const int n = m_xy->count();
    if (n <= 0 || !m_xy->isVisible()) {
        m_overlay->clearMarker();
        return;
    }
    const double *u = m_xy->xData(), *i = m_xy->yData();
    int best = -1, bestDist = 10000;
    for (int k = 0; k < n; ++k) {
        const double dx = std::abs(xm.transform(u[k]) - pos.x()), dy = std::abs(ym.transform(i[k]) - pos.y());
        const int d = int(std::lrint(std::sqrt(dx * dx + dy * dy)));
        if (d < bestDist) bestDist = d, best = k;
    }
    if (best < 0) return;
    const QPoint p(int(std::lrint(xm.transform(u[best]))), int(std::lrint(ym.transform(i[best]))));
    m_overlay->setMarker(p, pos);
    MouseStrom->setValue(i[best]);
    MouseSpannung->setValue(u[best]);
}

void TFoTK419::SetMarkerAtCursor(int which)
{
    if (ProgramEnding || !useCursor->isChecked() || !m_cursorPosValid) return;
    const QPointF p = m_markers->Snap(m_cursorPos);
    m_markers->SetMarker(which, p.x(), p.y());
}
