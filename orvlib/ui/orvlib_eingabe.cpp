/*
 * A small modal dialog with a rich-text label, an optional line entry and an OK and a cancel
 * button; each of the three free functions at the end builds one instance, fills it, runs it
 * modally and destroys it. The constructor lays the children out at design geometry, and
 * resizeEvent rescales the buttons and stretches the entry whenever the size changes. On the first
 * show firstActivation sizes the window to the label and entry, fixes that size, pulls the frame
 * onto the screen and records the dialog in g_current until done or the destructor clears it.
 * Enter and Escape are caught on the dialog itself and, through an event filter, on the entry and
 * both buttons, so they click a button instead of reaching the focused child.
 */
#include "orvlib_eingabe.h"

#include "orvlib_html.h"
#include "orvlib_pictures.h"
#include "orvlib_translate.h"
#include "orvlib_ui_internal.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// Set in firstActivation and cleared in done and the destructor; being a QPointer, it also turns
// null if the dialog is deleted by other means.
QPointer<TFoEingabe> g_current;

// Design geometry of the buttons; they keep their place relative to the
// window's size.
const QRect kOkDesign(340, 113, 119, 35);
const QRect kEscDesign(213, 113, 119, 35);
const QRect kEditDesign(6, 51, 454, 26);
const QPoint kLabelPos(11, 10);
// Smallest client area (the outer size stays at least 476 x 120 with a tool
// window frame).
const QSize kMinimumClient(472, 96);

// setAutoDefault(false) keeps a focused button from becoming the default one; Enter is routed to
// OKBtn by handleKey in any case.
QPushButton *MakeButton(QWidget *parent, const QString &name, const QRect &geometry, TButtonPicture pic)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(OrvButtonIcon(pic));
    // The picture stands right of the caption.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setAutoDefault(false);
    return button;
}

// Only the pair "\r\n" is replaced, e.g. "a\r\nb" gives "a<BR>b"; a lone "\r" or "\n" is left for
// OrvHtmlToRichText, which also turns it into a break.
QString CrLfToBreakTags(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
    return out;
}

// Strips every character with a code up to the blank (controls and spaces) from both ends only;
// "\t Name? \r" gives "Name?", and text made only of such characters gives an empty string.
QString TrimControls(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin).unicode() <= ' ') ++begin;
    while (end > begin && text.at(end - 1).unicode() <= ' ') --end;
    return text.mid(begin, end - begin);
}

// Integer halves of the free space; a window larger than the screen lands left of or above the
// screen's origin, which keepOnScreen corrects on first show.
void CentreOnScreen(QWidget *w)
{
    const QRect screen = UiScreenRect();
    w->move(screen.x() + (screen.width() - w->width()) / 2, screen.y() + (screen.height() - w->height()) / 2);
}

// Shows the dialog modally and destroys it afterwards, also when something
// fails on the way (the failure then goes on to the caller).
int RunModal(std::unique_ptr<TFoEingabe> &dialog, const QString &logText)
{
    // Stays Rejected if exec is never reached.
    int result = QDialog::Rejected;
    try {
        UiLog(QStringLiteral("DLG"), dialog->windowTitle() + QLatin1Char(' ') + logText);
        CentreOnScreen(dialog.get());
        result = dialog->exec();
    } catch (...) {
        UiProcessEvents();
        dialog.reset();
        // The dialog is already destroyed here; the caller sees the original exception.
        throw;
    }
    return result;
}

// Destroys the dialog, so callers must read StrEdit before this.
void Finish(std::unique_ptr<TFoEingabe> &dialog)
{
    UiProcessEvents();
    dialog.reset();
}

}  // namespace

// Null except between a dialog's first show and its done or destruction.
TFoEingabe *CurrentInputDialog()
{
    return g_current;
}

// A tool window with only a title and a close box that stays on top; its minimum size is set
// before the resize to the 472 x 154 design size.
TFoEingabe::TFoEingabe(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FoEingabe"));
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    setFont(font);
    setMinimumSize(kMinimumClient);
    resize(kDesignWidth, kDesignHeight);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(kLabelPos);
    Label1->setTextFormat(Qt::RichText);
    Label1->setAttribute(Qt::WA_TranslucentBackground);

    StrEdit = new QLineEdit(this);
    StrEdit->setObjectName(QStringLiteral("StrEdit"));
    StrEdit->setGeometry(kEditDesign);
    // Hidden by default; only InputText shows it, and firstActivation chooses its layout by
    // whether it is visible.
    StrEdit->hide();

    OKBtn = MakeButton(this, QStringLiteral("OKBtn"), kOkDesign, TButtonPicture::Ok);
    OKBtn->setText(QStringLiteral("OK"));
    OKBtn->setToolTip(TranslateText(QStringLiteral("Daten übernehmen")));
    OKBtn->setDefault(true);
    ESCBtn = MakeButton(this, QStringLiteral("ESCBtn"), kEscDesign, TButtonPicture::Cancel);
    ESCBtn->setText(QStringLiteral("Abbruch"));
    ESCBtn->setToolTip(TranslateText(QStringLiteral("abbrechen")));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ESCBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Keyboard preview: Enter and Escape are the dialog's, never the entry's.
    for (QWidget *child :
         {static_cast<QWidget *>(StrEdit), static_cast<QWidget *>(OKBtn), static_cast<QWidget *>(ESCBtn)})
        child->installEventFilter(this);
}

TFoEingabe::~TFoEingabe()
{
    // Clears the shared pointer only when it still names this dialog, so a newer dialog's entry
    // survives.
    if (g_current == this) g_current = nullptr;
}

// Takes only Return, Enter and Escape with no modifier besides the keypad one, so keypad Enter
// counts but Ctrl+Return or Shift+Enter pass on to the child.
bool TFoEingabe::handleKey(QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int code = key->key();
    if (code != Qt::Key_Return && code != Qt::Key_Enter && code != Qt::Key_Escape) return false;
    if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so no shortcut takes it; the key press follows.
        event->accept();
        return true;
    }
    if (code == Qt::Key_Escape) {
        // When Escape does not cancel, it is still consumed, so QDialog's own Escape handling
        // never rejects the dialog.
        if (m_escapeCancels && ESCBtn->isVisible()) ESCBtn->click();
    } else {
        OKBtn->click();
    }
    return true;
}

// The dialog's own key events go through handleKey first, before QDialog's default Enter and
// Escape handling.
bool TFoEingabe::event(QEvent *event)
{
    if (handleKey(event)) return true;
    return QDialog::event(event);
}

// Serves the entry and both buttons, which the constructor gave this filter.
bool TFoEingabe::eventFilter(QObject *watched, QEvent *event)
{
    if (handleKey(event)) return true;
    return QDialog::eventFilter(watched, event);
}

void TFoEingabe::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs once per instance, after the base class has handled the show.
    if (m_firstActivation) firstActivation();
}

void TFoEingabe::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Then the entry keeps the design's right margin of 472 - 459 - 1 = 12 pixels: its width is
    // width() - 12 - 6, so 472 gives the design width of 454.
    placeButtons();
    // The entry is anchored left, top and right.
    StrEdit->resize(width() - (kDesignWidth - kEditDesign.right() - 1) - kEditDesign.x(), StrEdit->height());
}

// The button size stays fixed; only its centre moves. OK's centre x is 340 + 59.5 = 399.5, so at
// width 600 it lands at qRound(399.5 * 600 / 472 - 59.5) = 448.
void TFoEingabe::placeButtons()
{
    // Button centres scale with the client area.
    for (auto pair : {std::make_pair(OKBtn, kOkDesign), std::make_pair(ESCBtn, kEscDesign)}) {
        const QPointF centre = QRectF(pair.second).center();
        const int x = qRound(centre.x() * width() / kDesignWidth - pair.second.width() / 2.0);
        const int y = qRound(centre.y() * height() / kDesignHeight - pair.second.height() / 2.0);
        pair.first->move(x, y);
    }
}

// With the entry shown the width is the wider of entry and label plus 22, the entry moves 16 below
// the label, and the height is the entry's bottom plus 100; without it the label decides. The
// width is then at least ESC's right edge plus OK's width plus 30: at the design layout 213 + 119
// + 119 + 30 = 481.
void TFoEingabe::firstActivation()
{
    m_firstActivation = false;
    g_current = this;

    Label1->adjustSize();
    int clientWidth = width();
    int clientHeight = height();
    if (StrEdit->isVisibleTo(this)) {
        clientWidth = qMax(StrEdit->width(), Label1->width()) + 22;
        StrEdit->move(StrEdit->x(), Label1->y() + Label1->height() + 16);
        clientHeight = StrEdit->y() + StrEdit->height() + 100;
    } else {
        clientWidth = qMin(Label1->width() + 10, clientWidth);
        clientHeight = Label1->y() + Label1->height() + 60;
    }
    const int neededWidth = ESCBtn->x() + ESCBtn->width() + OKBtn->width() + 30;
    if (clientWidth < neededWidth) clientWidth = neededWidth;
    resize(qMax(clientWidth, minimumWidth()), qMax(clientHeight, minimumHeight()));
    // The layout is made once; the dialog keeps this size.
    setFixedSize(size());
    // Example: a one-line notice asks for about 90 high and gets the minimum of 96; placeButtons
    // puts OK at y 64, whose bottom plus 10 is 109 > 96, so both buttons move to y 96 - 35 - 10 =
    // 51.
    if (height() < OKBtn->y() + OKBtn->height() + 10) {
        OKBtn->move(OKBtn->x(), height() - OKBtn->height() - 10);
        ESCBtn->move(ESCBtn->x(), height() - ESCBtn->height() - 10);
    }

    keepOnScreen();
    // The window system may still shift a freshly shown window by its frame.
    QTimer::singleShot(0, this, &TFoEingabe::keepOnScreen);

    if (StrEdit->isVisibleTo(this)) {
        // Typing replaces the initial value.
        StrEdit->setFocus(Qt::OtherFocusReason);
        // Typing then replaces the initial value.
        StrEdit->selectAll();
    }
    update();
    raise();
}

// Top and left overflow are added first, then right and bottom overflow are measured from the
// shifted frame; e.g. a 476-wide frame at x 1850 on a 1920-wide screen moves by -406 to 1444.
void TFoEingabe::keepOnScreen()
{
    const QRect screen = UiScreenRect();
    const QRect frame = UiFrameGeometry(this);
    QPoint shift(0, 0);
    if (frame.top() < screen.top()) shift.ry() += screen.top() - frame.top();
    if (frame.left() < screen.left()) shift.rx() += screen.left() - frame.left();
    if (frame.x() + shift.x() + frame.width() > screen.x() + screen.width())
        shift.rx() -= frame.x() + shift.x() + frame.width() - (screen.x() + screen.width());
    if (frame.y() + shift.y() + frame.height() > screen.y() + screen.height())
        shift.ry() -= frame.y() + shift.y() + frame.height() - (screen.y() + screen.height());
    // No move request when the frame already fits.
    if (shift.isNull()) return;
    // Place the frame itself: right after showing, the widget's idea of its
    // frame position is not settled yet.
    if (QWindow *handle = windowHandle())
        handle->setFramePosition(frame.topLeft() + shift);
    else
        move(pos() + shift);
}

// Cleared before the base class closes the dialog, so CurrentInputDialog no longer returns it once
// an answer is given.
void TFoEingabe::done(int result)
{
    if (g_current == this) g_current = nullptr;
    QDialog::done(result);
}

// ---------------------------------------------------------------- operations

bool InputText(const QString &prompt, QString &value)
{
    UiProcessEvents();
    auto dialog = std::make_unique<TFoEingabe>();
    dialog->setWindowTitle(TranslateText(QStringLiteral("Eingabe")));
    dialog->OKBtn->setDefault(true);
    dialog->ESCBtn->setDefault(false);
    dialog->ESCBtn->setText(TranslateText(QStringLiteral("ESC")));
    dialog->OKBtn->setText(TranslateText(QStringLiteral("OK")));
    dialog->StrEdit->show();
    // CRLF becomes "<BR>" before trimming, so a trailing CRLF survives as a break, while leading
    // and trailing blanks and lone control characters are removed.
    SetOrvHtmlText(dialog->Label1, TrimControls(CrLfToBreakTags(prompt)));
    dialog->StrEdit->setText(value);
    dialog->StrEdit->setFocus(Qt::OtherFocusReason);

    const bool ok = RunModal(dialog, prompt) == QDialog::Accepted;
    // Only an accepted dialog writes back; Escape or the close box leaves `value` unchanged.
    if (ok) value = dialog->StrEdit->text();
    Finish(dialog);
    return ok;
}

bool AskYesNo(const QString &question)
{
    UiProcessEvents();
    auto dialog = std::make_unique<TFoEingabe>();
    dialog->setWindowTitle(TranslateText(QStringLiteral("Frage")));
    dialog->OKBtn->setDefault(true);
    // The "&" marks the mnemonic letter of each button caption.
    dialog->ESCBtn->setText(TranslateText(QStringLiteral("&Nein")));
    dialog->OKBtn->setText(TranslateText(QStringLiteral("&Ja")));
    SetOrvHtmlText(dialog->Label1, CrLfToBreakTags(question));
    dialog->OKBtn->setFocus(Qt::OtherFocusReason);

    // Escape or the close box reject the dialog and so count as "Nein".
    const bool yes = RunModal(dialog, question) == QDialog::Accepted;
    Finish(dialog);
    return yes;
}

void ShowNotice(const QString &text)
{
    auto dialog = std::make_unique<TFoEingabe>();
    dialog->setWindowTitle(TranslateText(QStringLiteral("Hinweis")));
    // With ESC hidden and Escape not cancelling, Escape does nothing; only Weiter, Enter or the
    // close box end the notice.
    dialog->ESCBtn->hide();
    dialog->setEscapeCancels(false);
    dialog->OKBtn->setDefault(true);
    dialog->OKBtn->setText(TranslateText(QStringLiteral("&Weiter")));
    SetOrvHtmlText(dialog->Label1, CrLfToBreakTags(text));
    dialog->OKBtn->setFocus(Qt::OtherFocusReason);

    // The answer carries no meaning here and is discarded.
    RunModal(dialog, text);
    Finish(dialog);
}
