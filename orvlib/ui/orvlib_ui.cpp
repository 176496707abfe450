/*
 * Wires the library's windows into the application: InstallOrvUi routes file-utility notices to
 * ShowNotice, registers LanguageStart as OrvInit's language step, creates the busy window and
 * installs one application-wide tool-tip filter. The rest are shared helpers: a replaceable log
 * sink that falls back to Log, screen and frame geometry with fallbacks for when no screen or
 * native window exists yet, and ExecInFrontOf, which adjusts a dialog's flags and transient parent
 * around exec() and restores them afterwards. ChooseColor runs the colour dialog through it.
 */
#include "orvlib_ui.h"

#include "orvinit.h"
#include "orvlib_ini.h"
#include "orvlib_ani.h"
#include "orvlib_eingabe.h"
#include "orvlib_fil.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"
#include "orvlib_ui_internal.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

namespace {

// Null means UiLog writes through Log; SetUiLogSink replaces it, and passing nullptr returns to
// that default.
TUiLogSink g_logSink = nullptr;

// OrvInit's language step: the selection, the stored language, then the
// message window's settings (the settings file is open at this point).
void LanguageStart(int lcid)
{
    // Created first, so the language manager's folder is the resource folder before SetLanguage
    // applies lcid; MsgInit then reads the message window's settings.
    CreateLanguageSelection();
    SetLanguage(lcid);
    MsgInit();
}

// Tool tips stay up for "Hintdauer" milliseconds. A widget that chose its own time
// keeps it; otherwise its tip is shown as the widget itself would show it.
class THintDuration : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only tool-tip events on widgets are handled; everything else passes through untouched.
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        const auto *widget = static_cast<QWidget *>(watched);
        const int duration = ProgrammSettings().Hintdauer;
        // The widget keeps its normal tip when Hintdauer is not positive, when it set its own
        // duration (toolTipDuration is -1 unless set), or when it has no tip.
        if (duration <= 0 || widget->toolTipDuration() >= 0 || widget->toolTip().isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), widget->toolTip(),
                           const_cast<QWidget *>(widget), QRect(), duration);
        // True consumes the event, so the widget does not show the tip a second time with the
        // default duration.
        return true;
    }
};

}  // namespace

void InstallHintDuration()
{
    // The QPointer clears itself when the application, the filter's parent, is destroyed, so a
    // later application gets a new filter while repeated calls install only one.
    static QPointer<THintDuration> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new THintDuration(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void SetUiLogSink(TUiLogSink sink)
{
    g_logSink = sink;
}

void UiLog(const QString &source, const QString &text)
{
    if (g_logSink)
        g_logSink(source, text);
    else
        Log(source, text);
}

QRect UiScreenRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Fallback rectangle when there is no primary screen.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QRect UiFrameGeometry(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    // Without a native window Qt's frame geometry is used; otherwise client geometry plus the
    // native frame margins gives the outer rectangle even before the frame is reported.
    if (!handle) return window->frameGeometry();
    return window->geometry().marginsAdded(handle->frameMargins());
}

void UiProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void InstallOrvUi()
{
    SetNoticeHandler([](const QString &, const QString &text) { ShowNotice(text); });
    SetLanguageStartHook(&LanguageStart);
    CreateBusyWindow();
    InstallHintDuration();
}

int ExecInFrontOf(QDialog *dialog, QWidget *opener)
{
    QWidget *top = opener ? opener->window() : nullptr;
    // An opener inside the dialog itself leaves no other window to stack against.
    if (top == dialog) top = nullptr;
    const Qt::WindowFlags flags = dialog->windowFlags();
    // A stay-on-top opener (the settings dialog) would keep a plain dialog behind it.
    const bool onTop = top && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (onTop && !flags.testFlag(Qt::WindowStaysOnTopHint)) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Forces a native window so windowHandle() is non-null for setTransientParent.
    dialog->winId();
    if (top && top->windowHandle()) dialog->windowHandle()->setTransientParent(top->windowHandle());
    const int result = dialog->exec();
    // The transient parent and any added stay-on-top flag are undone so a reused dialog starts
    // from its own flags next time.
    if (dialog->windowHandle()) dialog->windowHandle()->setTransientParent(nullptr);
    if (dialog->windowFlags() != flags) dialog->setWindowFlags(flags);
    // Raising and activating hands the keyboard back to the opener's window, if it is still shown.
    if (top && top->isVisible()) {
        top->raise();
        top->activateWindow();
    }
    return result;
}

bool ChooseColor(QColor &color, QWidget *opener)
{
    QColorDialog dialog(color, opener ? opener->window() : nullptr);
    dialog.setObjectName(QStringLiteral("ColorChooser"));
    // An accepted but invalid colour counts as cancelled and leaves color unchanged.
    if (ExecInFrontOf(&dialog, opener) != QDialog::Accepted || !dialog.selectedColor().isValid()) return false;
    color = dialog.selectedColor();
    return true;
}

void CenterOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        // The frame, not the client area, is centred on the available geometry, which excludes
        // task bars; without a primary screen nothing moves.
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}
