/*
 * Drives one shared frameless message window for errors, hints and the program-end notice. It is
 * created on first use, placed from the ini values MsgInit reads, and hidden by its timer unless a
 * caller asks to keep it open. Each show takes a new serial number, and it starts the timer only
 * if no other show replaced it during its event processing. Once ShowProgramEndMsg sets
 * ProgramEnding, every later show and hide does nothing.
 */
#include "orvlib_msg.h"

#include "orvlib_eingabe.h"
#include "orvlib_ini.h"
#include "orvlib_pictures.h"
#include "orvlib_translate.h"
#include "orvlib_ui_internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace {

// Holds defaults until MsgInit reads the ini section; a delay is in milliseconds.
struct TMsgSettings {
    int delay = 2000;  // "Fehlermeldezeit"
    int left = 0;      // "FehlerAnzeige_X"
    int top = 0;       // "FehlerAnzeige_Y"
    int left1 = 0;     // "FehlerAnzeige_X1"
    int left2 = 0;     // "FehlerAnzeige_X2"
};
TMsgSettings g_settings;

// A QPointer, so it turns null when the window is deleted, and EnsureMsg then builds a new one.
QPointer<TFoMsg> g_msg;

const QString kErrorCaption = QStringLiteral(" F e h l e r ");
const QString kHintCaption = QStringLiteral(" H i n w e i s ");

QFont ArialPx(int px)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(px);
    return font;
}

// Incremented by each error and hint show; StillOurs and callers of MsgSerial compare against it.
int g_msgSerial = 0;

// A QPointer, so a destroyed owner reads as null and hints fall back to stay-on-top.
QPointer<QWidget> g_owner;

TFoMsg *EnsureMsg()
{
    if (!g_msg) {
        g_msg = new TFoMsg;
        // Placement 0 on creation, so a new window starts at the configured point or centred.
        g_msg->applyPlacement(0);
    }
    return g_msg;
}

// Break tags in any letter case become line breaks; the text is shown and
// logged in this form.
QString PrepareText(const QString &text)
{
    QString prepared = text;
    prepared.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    return prepared;
}

QString DisplayText(const QString &prepared)
{
    // The label gets plain line feeds, while the log keeps the carriage-return form that
    // PrepareText produced.
    QString shown = prepared;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// A question or a modal window the operator is working in stays in front of the
// message (a status hint repeats with every device report).
void BringInputDialogToFront()
{
    QWidget *dialog = CurrentInputDialog();
    if (!dialog) dialog = QApplication::activeModalWidget();
    if (dialog) {
        dialog->raise();
        dialog->activateWindow();
    }
}

// True while the message with this serial is still the one on show. A handler run
// by the event processing of a show may have removed the window or put up a message
// of its own, which chose its own timer: a keep-open one must not be hidden by ours.
bool StillOurs(int serial)
{
    return g_msg && !ProgramEnding && g_msgSerial == serial;
}

void SetHintLook(TFoMsg *w)
{
    w->setPicture(1);
    w->Cappanel->setColors(QColor(0, 255, 128), QColor(0, 255, 0));
    w->Cappanel->setCaption(TranslateText(kHintCaption));
}

}  // namespace

// ---------------------------------------------------------------- header panel

TGradientPanel::TGradientPanel(QWidget *parent) : QWidget(parent)
{
    setFont(ArialPx(19));
}

void TGradientPanel::setColors(const QColor &start, const QColor &end)
{
    m_start = start;
    m_end = end;
    update();
}

void TGradientPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TGradientPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int h = height();
    for (int i = 0; i < kSteps; ++i) {
        // Integer bands spread the height remainder across the bands. The first band is exactly
        // the start colour and the last exactly the end colour, with each channel interpolated
        // linearly between them.
        const int y0 = i * h / kSteps;
        const int y1 = (i + 1) * h / kSteps;
        const double f = kSteps > 1 ? double(i) / (kSteps - 1) : 0.0;
        const QColor c = QColor::fromRgb(m_start.red() + int((m_end.red() - m_start.red()) * f),
                                         m_start.green() + int((m_end.green() - m_start.green()) * f),
                                         m_start.blue() + int((m_end.blue() - m_start.blue()) * f));
        p.fillRect(0, y0, width(), y1 - y0, c);
    }
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}

// ---------------------------------------------------------------- window

TFoMsg::TFoMsg(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FoMsg"));
    setWindowTitle(TranslateText(QStringLiteral("Meldung")));
    // A message must not take the keyboard from the main window or a dialog.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // All child widgets below use absolute geometry within this fixed 739x171 size.
    setFixedSize(739, 171);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(ArialPx(13));

    Cappanel = new TGradientPanel(this);
    Cappanel->setObjectName(QStringLiteral("Cappanel"));
    Cappanel->setGeometry(0, 0, 739, 26);

    Bild = new QLabel(this);
    Bild->setObjectName(QStringLiteral("Bild"));
    Bild->setGeometry(0, 26, 106, 145);
    Bild->setAlignment(Qt::AlignCenter);

    MsgLabel = new QLabel(this);
    MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
    MsgLabel->setGeometry(106, 26, 739 - 106, 145);
    MsgLabel->setAlignment(Qt::AlignCenter);
    MsgLabel->setWordWrap(true);
    MsgLabel->setTextFormat(Qt::PlainText);
    MsgLabel->setFont(ArialPx(21));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Precise timing keeps the configured delay from being rounded by coarse timers.
    Timer1->setTimerType(Qt::PreciseTimer);
    setPicture(0);
}

void TFoMsg::setPicture(int index)
{
    m_picture = index;
    Bild->setPixmap(OrvMsgPicture(index));
}

void TFoMsg::applyPlacement(int placement)
{
    const QRect screen = UiScreenRect();
    QPoint pos = geometry().topLeft();
    switch (placement) {
        case 0:
            // A configured coordinate of 0 counts as unset. With X 100 and Y 0, x becomes 100 and
            // y stays where the window already is. Only when both are 0 is the window centred on
            // the screen.
            if (g_settings.left != 0 || g_settings.top != 0) {
                if (g_settings.left != 0) pos.setX(g_settings.left);
                if (g_settings.top != 0) pos.setY(g_settings.top);
            } else {
                pos.setY(screen.y() + screen.height() / 2 - height() / 2);
                pos.setX(screen.x() + screen.width() / 2 - width() / 2);
            }
            break;
        case 1:
            // Placements 1 and 2 change only x; any other value leaves the window where it is.
            pos.setX(g_settings.left1);
            break;
        case 2:
            pos.setX(g_settings.left2);
            break;
        default:
            return;
    }
    move(pos);
}

void TFoMsg::stopAutoHide()
{
    // Dropping the timeout connection keeps each startAutoHide from stacking another connection
    // onto the same timer.
    Timer1->disconnect(this);
    Timer1->stop();
}

void TFoMsg::startAutoHide()
{
    Timer1->stop();
    connect(Timer1, &QTimer::timeout, this, &TFoMsg::timerExpired);
    // A negative configured delay becomes 0, which fires on the next pass of the event loop.
    Timer1->setInterval(g_settings.delay < 0 ? 0 : g_settings.delay);
    Timer1->start();
}

void TFoMsg::timerExpired()
{
    Timer1->stop();
    if (ProgramEnding) {
        // During program end the window is closed, not just hidden.
        close();
    } else if (isVisible()) {
        hide();
    }
}

void TFoMsg::closeEvent(QCloseEvent *event)
{
    // A closed window must not be hidden later by a timer still running.
    stopAutoHide();
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- operations

TFoMsg *FoMsg()
{
    return EnsureMsg();
}

void MsgInit()
{
    const QString section = QStringLiteral("programm");
    g_settings.delay = IniReadInteger(section, QStringLiteral("Fehlermeldezeit"), 2000);
    g_settings.left = IniReadInteger(section, QStringLiteral("FehlerAnzeige_X"), 0);
    g_settings.top = IniReadInteger(section, QStringLiteral("FehlerAnzeige_Y"), 0);
    g_settings.left1 = IniReadInteger(section, QStringLiteral("FehlerAnzeige_X1"), 0);
    g_settings.left2 = IniReadInteger(section, QStringLiteral("FehlerAnzeige_X2"), 0);
}

void ShowErrorMsg(const QString &text, int placement, bool keepOpen)
{
    // After the end message no error can replace it.
    if (ProgramEnding) return;
    const int serial = ++g_msgSerial;
    TFoMsg *w = EnsureMsg();
    w->applyPlacement(placement);
    // The timer of the previous message is stopped, so it cannot hide this one early.
    w->stopAutoHide();
    w->setPicture(0);
    w->Cappanel->setColors(QColor(255, 128, 128), QColor(255, 0, 0));
    w->Cappanel->setCaption(TranslateText(kErrorCaption));

    const QString prepared = PrepareText(text);
    w->MsgLabel->setText(DisplayText(prepared));
    QPalette pal = w->MsgLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    w->MsgLabel->setPalette(pal);
    // repaint draws at once instead of waiting for the event loop.
    w->MsgLabel->repaint();

    w->show();
    w->raise();
    UiProcessEvents();
    BringInputDialogToFront();
    UiLog(QStringLiteral("ErrInfo"), prepared);
    UiProcessEvents();
    // With keepOpen the timer stays stopped, so the message stays until the next show or HideMsg.
    if (!keepOpen && StillOurs(serial)) g_msg->startAutoHide();
}

void ShowHintMsg(const QString &text, bool keepOpen, int placement)
{
    if (ProgramEnding) return;
    const int serial = ++g_msgSerial;
    TFoMsg *w = EnsureMsg();
    w->applyPlacement(placement);
    w->stopAutoHide();
    SetHintLook(w);

    const QString prepared = PrepareText(text);
    w->MsgLabel->setText(DisplayText(prepared));
    QPalette pal = w->MsgLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    w->MsgLabel->setPalette(pal);
    w->MsgLabel->repaint();

    if (keepOpen && g_owner) {
        // With an owner, a kept-open hint rides on the owner as its transient child instead of
        // staying above every window.
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        // winId forces a native window, so windowHandle() below is not null.
        w->winId();
        if (g_owner->windowHandle()) w->windowHandle()->setTransientParent(g_owner->windowHandle());
    } else if (keepOpen && !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changing the flags hides the window; it is shown again below.
        w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    if (!w->isVisible()) w->show();
    // Not over a window of the program the operator opened and works in (the
    // series browser, a dialog): only over the main window.
    const QWidget *active = QApplication::activeWindow();
    // Raises only when there is no owner, no active window, or the active window is the owner or
    // this message.
    if (!g_owner || !active || active == g_owner || active == w) w->raise();
    BringInputDialogToFront();
    UiLog(QStringLiteral("Info"), prepared);
    // Painted before the caller goes on, which may keep the window thread busy.
    UiProcessEvents();
    if (!keepOpen && StillOurs(serial)) g_msg->startAutoHide();
}

void SetMessageOwner(QWidget *owner)
{
    g_owner = owner;
}

int MsgSerial()
{
    return g_msgSerial;
}

void HideMsg()
{
    // Leaves the program-end message up.
    if (ProgramEnding) return;
    if (!g_msg) return;
    g_msg->stopAutoHide();
    g_msg->hide();
}

void ShowProgramEndMsg()
{
    // Set first, so shows and hides triggered during this call return early and StillOurs reports
    // false.
    ProgramEnding = true;
    TFoMsg *w = EnsureMsg();
    // No timer is started, so this message stays until the window closes.
    w->stopAutoHide();
    SetHintLook(w);
    const QString text = TranslateText(QStringLiteral("Programm wird beendet"));
    w->MsgLabel->setText(text);
    QPalette pal = w->MsgLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    w->MsgLabel->setPalette(pal);
    w->MsgLabel->repaint();
    if (!w->isVisible()) w->show();
    w->raise();
    BringInputDialogToFront();
    UiLog(QStringLiteral("SysInfo"), text);
    UiProcessEvents();
}
