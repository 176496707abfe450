/*
 * Draws the message window's pictures and the OK / Cancel button icons with QPainter onto
 * transparent pixmaps, so no image files are needed. OrvMsgPicture picks an error, information or
 * question badge by index. Each badge is drawn by DrawBadge as a shaded disc, and then a white or
 * dark symbol is painted over it. OrvButtonIcon draws a green tick or a red cross on a 20 x 20
 * pixmap.
 */
#include "orvlib_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A round badge with a shaded face, as used by all three message pictures.
void DrawBadge(QPainter &p, const QRectF &r, const QColor &face, const QColor &rim)
{
    // The gradient's focus sits up and to the left of the centre by a fifth of the size, with a
    // radius of 0.7 of the width. For the 42-wide badge that is an offset of 8.4 and a radius of
    // 29.4, so the lightened face colour gives a highlight in the upper left.
    QRadialGradient shade(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    shade.setColorAt(0.0, face.lighter(150));
    shade.setColorAt(1.0, face);
    p.setPen(QPen(rim, 2));
    p.setBrush(shade);
    p.drawEllipse(r);
}

}  // namespace

QPixmap OrvMsgPicture(int index)
{
    QPixmap pixmap(48, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A 42 x 42 disc at (3, 11) leaves 3 pixels on each side across the 48 width (3 + 42 + 3) and
    // 11 above and below within the 64 height (11 + 42 + 11), so the badge sits centred.
    const QRectF badge(3, 11, 42, 42);

    switch (index) {
        case 0: {  // error: red disc with a white cross
            DrawBadge(p, badge, QColor(210, 20, 20), QColor(120, 0, 0));
            p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = badge.center();
            p.drawLine(c + QPointF(-10, -10), c + QPointF(10, 10));
            p.drawLine(c + QPointF(10, -10), c + QPointF(-10, 10));
            break;
        }
        case 1: {  // information: blue disc with a white "i"
            DrawBadge(p, badge, QColor(30, 90, 200), QColor(10, 40, 110));
            const QPointF c = badge.center();
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(c.x() - 3.5, c.y() - 15, 7, 7));
            p.drawRoundedRect(QRectF(c.x() - 3.5, c.y() - 5, 7, 20), 2, 2);
            break;
        }
        // Every index other than 0 and 1 ends here, including negative ones, so an out-of-range
        // index still yields the question picture.
        default: {  // question: yellow disc with a dark "?"
            DrawBadge(p, badge, QColor(235, 190, 20), QColor(140, 100, 0));
            const QPointF c = badge.center();
            QPainterPath hook;
            hook.moveTo(c + QPointF(-7, -6));
            hook.cubicTo(c + QPointF(-7, -16), c + QPointF(8, -16), c + QPointF(8, -7));
            hook.cubicTo(c + QPointF(8, -1), c + QPointF(0, 0), c + QPointF(0, 6));
            p.setPen(QPen(QColor(60, 40, 0), 5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawPath(hook);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 40, 0));
            p.drawEllipse(QRectF(c.x() - 3, c.y() + 10, 6, 6));
            break;
        }
    }
    return pixmap;
}

QIcon OrvButtonIcon(TButtonPicture picture)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Only Ok gets the tick; any other value gets the cross.
    if (picture == TButtonPicture::Ok) {
        p.setPen(QPen(QColor(0, 140, 0), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF tick;
        tick << QPointF(3, 11) << QPointF(8, 16) << QPointF(17, 4);
        p.drawPolyline(tick);
    } else {
        p.setPen(QPen(QColor(200, 0, 0), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(16, 16));
        p.drawLine(QPointF(16, 4), QPointF(4, 16));
    }
    return QIcon(pixmap);
}
