#include "ufomessgeraet.h"

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

// ---------------------------------------------------------------- lamp

TIndicatorLamp::TIndicatorLamp(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(sizeHint());
    m_off.setSingleShot(true);
    m_off.setInterval(100);
    connect(&m_off, &QTimer::timeout, this, [this] { setOn(false); });
}

void TIndicatorLamp::setOn(bool on)
{
    if (m_on == on) return;
    m_on = on;
    update();
}

void TIndicatorLamp::flash()
{
    // A lamp out of sight stays dark: its timer would wake the window thread
    // with every status query, all shift long.
    if (!isVisible()) return;
    setOn(true);
    m_off.start();
}

void TIndicatorLamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(m_on ? m_color : m_color.darker(300));
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

// ---------------------------------------------------------------- window

TFoMessgeraet::TFoMessgeraet(QWidget *parent) : QWidget(parent)
{
    auto *port = new TSerialPort(LoadSerialSettings(), this);
    port->setObjectName(QStringLiteral("Messgeraet"));
    FormCreate(port);
}

TFoMessgeraet::TFoMessgeraet(TGm528Port *port, QWidget *parent) : QWidget(parent)
{
    FormCreate(port);
}

void TFoMessgeraet::FormCreate(TGm528Port *port)
{
    setObjectName(QStringLiteral("FoMessgeraet"));
    // A sizeable tool window without system buttons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("GM528-Interface"));

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    Label1 = new QLabel(QStringLiteral("Kommando"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    dxEdit1 = new QLineEdit(top);
    dxEdit1->setObjectName(QStringLiteral("dxEdit1"));
    dxEdit1->setProperty("orvNoTranslate", true);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    topLayout->addWidget(Label1);
    topLayout->addWidget(dxEdit1, 1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setProperty("orvNoTranslate", true);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Lucida Console"));
    mono.setStyleHint(QFont::Monospace);
    Memo1->setFont(mono);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel2"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    auto addLamp = [&](TIndicatorLamp *&lamp, const QColor &color, const char *name, const char *caption) {
        lamp = new TIndicatorLamp(color, bottom);
        lamp->setObjectName(QLatin1String(name) + QStringLiteral("Lamp"));
        auto *label = new QLabel(QString::fromUtf8(caption), bottom);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        bottomLayout->addWidget(lamp);
        bottomLayout->addWidget(label);
        bottomLayout->addSpacing(8);
    };
    addLamp(TxLamp, Qt::red, "Tx", "Tx");
    addLamp(RxLamp, Qt::red, "Rx", "Rx");
    addLamp(AktivLamp, Qt::green, "Aktiv", "aktiv");
    bottomLayout->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(Memo1, 1);
    layout->addWidget(bottom);

    // Buffer, marks, values and texts; the port stays closed until the first command.
    m_link = new TGm528Link(port, this);
    m_link->Reset();
    m_link->LoadTexts();
    m_errorShowMs = IniReadInteger(QStringLiteral("programm"), QStringLiteral("Fehlermeldezeit"), 2000);
    m_link->setAnswerTimeMs(
        IniReadInteger(QStringLiteral("MESSGERAET"), QStringLiteral("Antwortzeit_ms"), TGm528Link::kAnswerTimeMs));

    connect(dxEdit1, &QLineEdit::returnPressed, this, &TFoMessgeraet::dxEdit1KeyDown);
    connect(m_link, &TGm528Link::logChanged, this, &TFoMessgeraet::showLog);
    connect(m_link, &TGm528Link::transmitted, TxLamp, &TIndicatorLamp::flash);
    connect(m_link, &TGm528Link::received, RxLamp, &TIndicatorLamp::flash);
    connect(m_link, &TGm528Link::connectionChanged, AktivLamp, &TIndicatorLamp::setOn);
    // A failing message window never disturbs the evaluation of replies.
    connect(m_link, &TGm528Link::errorMessage, this, [this](const QString &text) {
        try {
            ShowErrorMsg(TranslateText(text));
            m_ownMessage = MsgSerial();
        } catch (...) {
        }
    });
    // A silent device is an error the operator sees until it answers again.
    connect(m_link, &TGm528Link::silenceChanged, this, [this](bool silent) {
        try {
            if (silent) {
                ShowErrorMsg(TranslateText(QStringLiteral("GM528 antwortet nicht")), 0, true);
                m_ownMessage = MsgSerial();
            } else {
                Log(QStringLiteral("Info"), TranslateText(QStringLiteral("GM528 antwortet wieder")));
                if (MsgSerial() == m_ownMessage) HideMsg();
            }
        } catch (...) {
        }
    });
    connect(m_link, &TGm528Link::errorHeld, this, [this](const QString &text) {
        try {
            ShowErrorMsg(TranslateText(text), 0, true);
            m_ownMessage = MsgSerial();
        } catch (...) {
        }
    });
    connect(m_link, &TGm528Link::hintMessage, this, [this](const QString &text) {
        try {
            if (CoversForeignError()) return;
            ShowHintMsg(TranslateText(text));
            m_ownMessage = MsgSerial();
        } catch (...) {
        }
    });
    // A reply without status text takes back the device's own message only: an
    // operator message shown since (the scope missing, say) stays up.
    connect(m_link, &TGm528Link::hideMessage, this, [this] {
        try {
            if (MsgSerial() == m_ownMessage) HideMsg();
        } catch (...) {
        }
    });

    new TTranslator(this);
}

bool TFoMessgeraet::CoversForeignError()
{
    // The status hint repeats with every report; an error the program has put up
    // since (a file that could not be written) stays readable for the error time
    // before the hint takes the window back.
    TFoMsg *w = FoMsg();
    if (!w || !w->isVisible() || w->pictureIndex() != 0 || MsgSerial() == m_ownMessage) return false;
    if (m_foreignError != MsgSerial()) {
        m_foreignError = MsgSerial();
        m_foreignErrorSince.start();
    }
    return m_foreignErrorSince.elapsed() < m_errorShowMs;
}

void TFoMessgeraet::dxEdit1KeyDown()
{
    m_link->SendCommand(dxEdit1->text());
}

void TFoMessgeraet::showLog()
{
    // A hidden window is brought up to date when it is shown: every status
    // query writes two lines.
    if (!isVisible()) return;
    // One update for the whole memo, showing its end.
    Memo1->setPlainText(m_link->LogLines().join(QLatin1Char('\n')));
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TFoMessgeraet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showLog();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    setGeometry(area.left() + 450, area.top() + area.height() - 401, 250, 400);
}

void TFoMessgeraet::keyPressEvent(QKeyEvent *event)
{
    if (event->text() == QLatin1String("m") || event->text() == QLatin1String("M")) hide();
    event->accept();
}
