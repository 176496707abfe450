/*
 * Lets the user move and resize the named child controls of one window with the mouse at run time.
 * SetActive(true) records each child's cursor and mouse tracking, turns tracking on and installs
 * an application-wide event filter. The filter shows a zone cursor as the mouse crosses a control,
 * starts a drag on a left press, and until the left release sets the control's geometry from
 * DragGeometry with its start geometry and the global mouse offset since the press.
 * SetActive(false) removes the filter, ends any drag and restores the saved cursors.
 */
#include "orvlib_formdesigner.h"

#include <QApplication>
#include <QMouseEvent>

TOrvUserFormDesigner::TOrvUserFormDesigner(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("OrvUserFormDesigner"));
}

TOrvUserFormDesigner::~TOrvUserFormDesigner()
{
    // The filter is still installed only while active; qApp may already be gone at shutdown.
    if (m_active && qApp) qApp->removeEventFilter(this);
}

// Opposite corners share a diagonal cursor; Middle, and any value outside the listed zones, gets
// the four-way move cursor.
Qt::CursorShape DesignZoneCursor(TDesignZone zone)
{
    switch (zone) {
    case TDesignZone::TopLeft:
    case TDesignZone::BottomRight:
        return Qt::SizeFDiagCursor;
    case TDesignZone::BottomLeft:
    case TDesignZone::TopRight:
        return Qt::SizeBDiagCursor;
    case TDesignZone::Left:
    case TDesignZone::Right:
        return Qt::SizeHorCursor;
    case TDesignZone::Top:
    case TDesignZone::Bottom:
        return Qt::SizeVerCursor;
    case TDesignZone::Middle:
        break;
    }
    return Qt::SizeAllCursor;
}

void TOrvUserFormDesigner::SetActive(bool active)
{
    // No-op when the state is unchanged or the window has been deleted.
    if (active == m_active || !m_window) return;
    m_active = active;
    if (active) {
        // Only children that exist at this moment are recorded and restored later.
        for (QWidget *w : m_window->findChildren<QWidget *>()) {
            // WA_SetCursor tells whether the control had its own cursor, so restoring can unset an
            // inherited one instead of freezing it.
            m_savedCursors.push_back({w, w->testAttribute(Qt::WA_SetCursor), w->hasMouseTracking(), w->cursor()});
            w->setMouseTracking(true);
        }
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        // An unfinished drag is dropped; the control keeps its last geometry.
        m_dragged = nullptr;
        restoreCursors();
    }
}

void TOrvUserFormDesigner::restoreCursors()
{
    for (const TOldCursor &c : m_savedCursors) {
        // Skips controls deleted while designing.
        if (!c.control) continue;
        c.control->setMouseTracking(c.tracking);
        if (c.ownCursor)
            c.control->setCursor(c.cursor);
        else
            c.control->unsetCursor();
    }
    m_savedCursors.clear();
}

QWidget *TOrvUserFormDesigner::controlAt(QWidget *hit) const
{
    // Other windows (the "Options" window, popups, dialogs) are left alone.
    if (!m_window || !m_window->isAncestorOf(hit)) return nullptr;
    // Walks up from the hit widget and returns the first ancestor with a non-empty name not
    // beginning with "qt_"; a nested window on the way, or no such name, gives null.
    for (QWidget *w = hit; w && w != m_window; w = w->parentWidget()) {
        if (w->isWindow()) return nullptr;
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) return w;
    }
    return nullptr;
}

bool TOrvUserFormDesigner::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    if (!watched->isWidgetType()) return false;
    auto *mouse = static_cast<QMouseEvent *>(event);

    // While dragging, every mouse event of any widget is consumed, whichever widget it is aimed
    // at.
    if (m_dragged) {
        // The drag owns the mouse until the button is released.
        if (type == QEvent::MouseMove)
            m_dragged->setGeometry(DragGeometry(m_startGeometry, m_zone, mouse->globalPos() - m_pressGlobal));
        else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
            m_dragged = nullptr;
        // The other buttons' releases and other events are eaten too.
        return true;
    }

    QWidget *control = controlAt(static_cast<QWidget *>(watched));
    if (!control) return false;
    const QPoint local = control->mapFromGlobal(mouse->globalPos());
    const TDesignZone zone = DesignZoneAt(local.x(), local.y(), control->width(), control->height());
    if (type == QEvent::MouseMove) {
        control->setCursor(DesignZoneCursor(zone));
        // The move still reaches the control.
        return false;
    }
    // Right and middle clicks, and the release without a drag, pass to the control.
    if (mouse->button() != Qt::LeftButton) return false;
    if (type == QEvent::MouseButtonPress) {
        // Any widget holding the mouse grab gives it up before the drag starts.
        if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
        m_dragged = control;
        m_zone = zone;
        m_pressGlobal = mouse->globalPos();
        m_startGeometry = control->geometry();
        // A tag of 0 becomes kTagChanged; a nonzero tag is left as it is.
        if (ComponentTag(control) == 0) SetComponentTag(control, kTagChanged);
    }
    // Presses and double-clicks never reach the control while it is designed.
    return true;
}
