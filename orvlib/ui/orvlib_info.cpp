#include "orvlib_info.h"

#include "orvlib_ini.h"
#include "orvlib_ui_internal.h"

#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

namespace {

QPointer<TFoInfo> g_info;

TFoInfo *EnsureInfo()
{
    if (!g_info) g_info = new TFoInfo;
    return g_info;
}

}  // namespace

TFoInfo::TFoInfo(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FoInfo"));
    setWindowTitle(QStringLiteral("Info"));
    m_limit = IniReadInteger(QStringLiteral("Programm"), QStringLiteral("MaxInfoLines"), 40);

    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Lines are appended and cut all shift long: no undo history to grow.
    memo->setUndoRedoEnabled(false);
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(11);
    memo->setFont(font);
    memo->installEventFilter(this);
    memo->viewport()->installEventFilter(this);
    resize(350, 400);
}

void TFoInfo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    memo->setGeometry(rect());
}

namespace {
// Whether the memo shows the text as one block of its own.
bool OneBlock(const QString &text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
            c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            return false;
    return true;
}
}  // namespace

void TFoInfo::addLine(const QString &text)
{
    m_lines << text;
    m_multiBlock += !OneBlock(text);
    // Before the oldest go: they must be one block each to be cut as such.
    const bool setWhole = m_multiBlock > 0 || memo->document()->isEmpty();
    int dropped = 0;
    while (m_lines.size() > m_limit && !m_lines.isEmpty()) {
        m_multiBlock -= !OneBlock(m_lines.first());
        m_lines.removeFirst();
        ++dropped;
    }
    // The memo is edited, not laid out again as a whole: a rate line comes
    // every second all shift long. Lines that make several blocks, and an
    // empty memo (which takes the first line without a new block), are set
    // whole.
    if (setWhole || m_lines.size() < 2) {
        memo->setPlainText(m_lines.join(QLatin1Char('\n')));
    } else {
        if (dropped > 0) {
            QTextCursor cursor(memo->document());
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, dropped);
            cursor.removeSelectedText();
        }
        memo->appendPlainText(text);
    }
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

bool TFoInfo::handleKey(QKeyEvent *event)
{
    // Typed keys are swallowed; I hides the window.
    if (event->key() == Qt::Key_I) hide();
    return true;
}

bool TFoInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) return handleKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void TFoInfo::keyPressEvent(QKeyEvent *event)
{
    handleKey(event);
}

TFoInfo *FoInfo()
{
    return g_info;
}

void AddInfoLine(const QString &text)
{
    TFoInfo *w = EnsureInfo();
    if (ProgramEnding) return;
    w->addLine(text);
}

void ToggleInfoWindow(QWidget *mainWindow)
{
    if (g_info && g_info->isVisible()) {
        g_info->hide();
        return;
    }
    TFoInfo *w = EnsureInfo();
    const QRect screen = UiScreenRect();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Outer size 350 x 400 at left 100, just above the screen's bottom edge.
    w->show();
    const QRect frame = UiFrameGeometry(w);
    const QSize margins = frame.size() - w->geometry().size();
    w->resize(350 - margins.width(), 400 - margins.height());
    w->move(screen.x() + 100, screen.y() + screen.height() - 401);
    // The main window keeps the keyboard; the info window stays in front of it,
    // also where no window manager honours the stay-on-top wish.
    if (mainWindow) {
        mainWindow->show();
        mainWindow->activateWindow();
    }
    w->raise();
}
