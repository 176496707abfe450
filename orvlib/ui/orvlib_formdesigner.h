// ORVLIB_FormDesigner: moves and sizes the controls of a running window with
// the mouse. While active, an application event filter takes left presses on
// the window's controls; Qt has no system move loop for child widgets, so the
// drag follows the mouse here until the button is released.
#pragma once

#include "orvlib_setup_core.h"

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class TOrvUserFormDesigner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
public:
    explicit TOrvUserFormDesigner(QWidget *window);
    ~TOrvUserFormDesigner() override;

    bool Active() const { return m_active; }
    void SetActive(bool active);
    QWidget *designedWindow() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TOldCursor {
        QPointer<QWidget> control;
        bool ownCursor;  // the control had a cursor of its own (else: inherited)
        bool tracking;   // its mouse tracking (switched on so zone cursors follow the mouse)
        QCursor cursor;
    };
    // The designed control at a widget: the nearest named ancestor below the
    // window (inner parts of a composite control move the whole control).
    QWidget *controlAt(QWidget *hit) const;
    void restoreCursors();

    QPointer<QWidget> m_window;
    bool m_active = false;
    std::vector<TOldCursor> m_savedCursors;
    // The drag in progress.
    QPointer<QWidget> m_dragged;
    TDesignZone m_zone = TDesignZone::Middle;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
};

// The cursor shown over a zone.
Qt::CursorShape DesignZoneCursor(TDesignZone zone);
