/*
 * Runs the library's busy window: one process-wide TANIForm carrying a TAnimationPlayer that
 * paints one of eight animations from simple vector drawings. The player's timer moves a frame
 * counter forward every 60 ms over 24 frames, and paintEvent turns the frame into a fraction t
 * with which it places folders, sheets, a computer, a bin and a magnifier. ShowBusy creates the
 * window on demand, resets the player and sets the title, and for numbers 1 to 8 it starts the
 * animation and shows the window, centred on the screen when it was hidden. HideBusy stops,
 * rewinds and hides it.
 */
#include "orvlib_ani.h"

#include "orvlib_ui_internal.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace {

// A QPointer turns null when the window is destroyed elsewhere, so CreateBusyWindow builds a new
// one instead of handing out a dangling pointer.
QPointer<TANIForm> g_busy;

// The paint coordinates in paintEvent are laid out for this size; the right folder, for example,
// spans x 204 to 244 of the 272 pixels.
const QSize kPlayerSize(272, 60);
const QColor kTeal(0, 128, 128);

void DrawFolder(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.x(), r.y(), r.width() * 0.4, r.height() * 0.3), 2, 2);
    p.drawPath(tab);
    p.drawRoundedRect(QRectF(r.x(), r.y() + r.height() * 0.15, r.width(), r.height() * 0.85), 2, 2);
}

// The painter state is saved and restored so the opacity does not carry over to later drawings.
// The fold is 30% of the width (4.8 px for a 16 px sheet), and ruled lines start below it, 4 px
// apart.
void DrawSheet(QPainter &p, const QRectF &r, qreal opacity = 1.0)
{
    p.save();
    p.setOpacity(opacity);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    QPolygonF page;
    const qreal fold = r.width() * 0.3;
    page << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold)
         << r.bottomRight() << r.bottomLeft();
    p.drawPolygon(page);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (qreal y = r.top() + fold + 3; y < r.bottom() - 3; y += 4)
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    p.restore();
}

void DrawComputer(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(200, 200, 200));
    const QRectF screen(r.x(), r.y(), r.width(), r.height() * 0.7);
    p.drawRect(screen);
    p.setBrush(QColor(20, 40, 140));
    p.drawRect(screen.adjusted(3, 3, -3, -3));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(r.x() - 2, r.y() + r.height() * 0.8, r.width() + 4, r.height() * 0.2));
}

// Only `recycle` selects the green body; the three ribs sit at a quarter, half and three quarters
// of the width.
void DrawBin(QPainter &p, const QRectF &r, bool recycle)
{
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(recycle ? QColor(120, 190, 120) : QColor(170, 170, 170));
    QPolygonF body;
    body << QPointF(r.left(), r.top() + 4) << QPointF(r.right(), r.top() + 4)
         << QPointF(r.right() - 4, r.bottom()) << QPointF(r.left() + 4, r.bottom());
    p.drawPolygon(body);
    p.drawRect(QRectF(r.left() - 2, r.top(), r.width() + 4, 4));
    for (int i = 1; i < 4; ++i) {
        const qreal x = r.left() + r.width() * i / 4;
        p.drawLine(QPointF(x, r.top() + 8), QPointF(x, r.bottom() - 4));
    }
}

void DrawMagnifier(QPainter &p, const QPointF &centre)
{
    p.setPen(QPen(QColor(90, 60, 20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(7, 7), centre + QPointF(15, 15));
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.setBrush(QColor(200, 230, 255, 160));
    p.drawEllipse(centre, 9, 9);
}

// A point on the arc between two places; t runs from 0 to 1.
QPointF Arc(const QPointF &from, const QPointF &to, qreal t, qreal lift)
{
    // The sine lifts the middle of the path: with lift 26 and t 0.5 the point is the midpoint
    // raised 26 px, while t 0 and 1 give exactly `from` and `to`.
    const QPointF straight = from + (to - from) * t;
    return straight - QPointF(0, lift * std::sin(t * M_PI));
}

}  // namespace

// ---------------------------------------------------------------- player

TAnimationPlayer::TAnimationPlayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Player"));
    setFixedSize(kPlayerSize);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTeal);
    setPalette(pal);
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, &TAnimationPlayer::advance);
}

void TAnimationPlayer::setAnimation(int number)
{
    stop();
    // Any other number becomes 0, which paintEvent draws as nothing and play refuses to start.
    m_animation = (number >= 1 && number <= 8) ? number : 0;
    m_frame = 0;
    update();
}

void TAnimationPlayer::play()
{
    if (m_animation != 0) m_timer.start();
}

void TAnimationPlayer::stop()
{
    m_timer.stop();
}

void TAnimationPlayer::advance()
{
    // Frame 23 wraps to 0, so one cycle takes 24 × 60 = 1440 ms.
    m_frame = (m_frame + 1) % kFrames;
    update();
}

void TAnimationPlayer::paintEvent(QPaintEvent *)
{
    if (m_animation == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // t runs from 0 to 23/24 and never reaches 1.
    const qreal t = qreal(m_frame) / kFrames;
    const QRectF left(28, 18, 40, 32);
    const QRectF right(204, 18, 40, 32);

    switch (m_animation) {
        case 1:
        case 2:
        case 3: {  // searching: a magnifier circles over the sought object
            const QRectF target(116, 14, 40, 36);
            if (m_animation == 1) DrawFolder(p, target);
            if (m_animation == 2) DrawSheet(p, target.adjusted(8, 0, -8, 0));
            if (m_animation == 3) DrawComputer(p, target);
            // The magnifier circles on an ellipse 70 px wide and 14 px high around the target.
            const qreal angle = t * 2 * M_PI;
            DrawMagnifier(
                p, target.center() + QPointF(70 * std::cos(angle), 14 * std::sin(angle)) - QPointF(4, 4));
            break;
        }
        case 4:
        case 5: {  // copying: sheets fly from one folder to the other
            DrawFolder(p, left);
            DrawFolder(p, right);
            const int sheets = m_animation == 4 ? 3 : 1;
            for (int i = 0; i < sheets; ++i) {
                // The sheets are spaced evenly along the path: with three of them and t 0.5, sheet
                // 2 gets 0.5 + 2/3 = 1.1667, which wraps to 0.1667.
                const qreal ti = std::fmod(t + qreal(i) / sheets, 1.0);
                const QPointF c = Arc(left.center(), right.center(), ti, 26);
                DrawSheet(p, QRectF(c.x() - 8, c.y() - 10, 16, 20));
            }
            break;
        }
        default: {  // 6 to 8: a sheet drops into the bin (7: the bin empties itself)
            const QRectF bin(200, 16, 34, 40);
            DrawBin(p, bin, m_animation == 6);
            if (m_animation == 7) {
                // Animation 7 lifts a sheet out of the bin towards the left, fading from full
                // opacity towards none.
                const QPointF c = Arc(bin.center(), QPointF(40, 30), t, 20);
                DrawSheet(p, QRectF(c.x() - 7, c.y() - 9, 14, 18), 1.0 - t);
            } else {
                DrawFolder(p, left);
                const QPointF c = Arc(left.center(), QPointF(bin.center().x(), bin.top() + 4), t, 24);
                // Animation 8 fades the falling sheet to 0.2 opacity; animation 6 keeps it opaque.
                const qreal fade = m_animation == 8 ? 1.0 - 0.8 * t : 1.0;
                DrawSheet(p, QRectF(c.x() - 8, c.y() - 10, 16, 20), fade);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------- window

TANIForm::TANIForm(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ANIForm"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::blue);
    setPalette(pal);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(true);
    setFont(font);

    Player = new TAnimationPlayer(this);
    Player->move(0, 0);
    Player->hide();
    // The window is sized to the player's bottom right corner, 272 by 60 pixels with the player at
    // the origin.
    setFixedSize(Player->width(), Player->y() + Player->height());
}

TANIForm *ANIForm()
{
    return g_busy;
}

TANIForm *CreateBusyWindow()
{
    // The window has no parent, so it is a top-level dialog that stays on top.
    if (!g_busy) g_busy = new TANIForm;
    return g_busy;
}

void ShowBusy(const QString &title, int animation)
{
    TANIForm *w = CreateBusyWindow();
    // The player is stopped and hidden first, so a call that only changes the title leaves no
    // animation running.
    w->Player->stop();
    w->Player->hide();
    w->setWindowTitle(title);
    // Such a call returns before the window is shown, so the window stays visible or hidden as it
    // was.
    if (animation >= 9 || animation < 1) return;

    w->Player->setAnimation(animation);
    w->Player->show();
    w->setFixedSize(w->Player->width(), w->Player->y() + w->Player->height());
    w->Player->play();

    UiProcessEvents();
    // The window is centred only when it is hidden, so a window that is already on screen keeps
    // its place.
    if (!w->isVisible()) {
        const QRect screen = UiScreenRect();
        w->move(screen.x() + (screen.width() - w->width()) / 2,
                screen.y() + (screen.height() - w->height()) / 2);
    }
    w->show();
    w->raise();
    UiProcessEvents();
}

void HideBusy()
{
    // Does nothing before the window exists or after it has been destroyed.
    if (!g_busy) return;
    g_busy->Player->stop();
    g_busy->Player->hide();
    // The frame is reset so the next show starts from the first picture.
    g_busy->Player->rewind();
    g_busy->hide();
}
