// ORVLIB_Inspector: a list of the published properties of one object as rows
// of name and value, edited in place (typing, a drop-down list for
// enumerations, double-click stepping and toggling, expandable flag and object
// rows, colour and font dialogs). Every change marks the object (`Tag` 99) and
// puts the property's name on the stored-property list.
#pragma once

#include "orvlib_setup_core.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <vector>

using TMyvisibleProperties = QStringList;

class TOrvObjectInspector;

// The in-place value editor: borderless, closed by the navigation keys.
class TEdControl : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdControl(TOrvObjectInspector *inspector);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TOrvObjectInspector *m_inspector;
};

class TColorControl : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
class TFontControl : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
// For object properties with a class editor; none is registered here.
class TBtnControl : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
class TLBoxControl : public QListWidget {
    Q_OBJECT
public:
    explicit TLBoxControl(QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

Q_SIGNALS:
    void chosen(int row);
};

class TOrvObjectInspector : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(bool AutoCalcSep READ AutoCalcSep WRITE SetAutoCalcSep)
public:
    static constexpr int kRowHeight = 18;

    struct TRow {
        int kind = 0;  // 0 property row, 1 set-element row
        int level = 0;
        QPointer<QObject> owner;  // the object whose property the row shows
        TPublishedProperty property;
        int element = 0;  // set-element row: the element's value
        QString elementName;
        bool expanded = false;
        QString shownValue;
    };

    explicit TOrvObjectInspector(QWidget *parent = nullptr);
    ~TOrvObjectInspector() override;

    bool AutoCalcSep() const { return m_autoCalcSep; }
    void SetAutoCalcSep(bool on) { m_autoCalcSep = on; }
    void SetPropertyFilter(const TMyvisibleProperties &filter) { m_filter = filter; }
    void ShowObject(QObject *object);
    QObject *shownObject() const { return m_object; }

    int separator() const { return m_separator; }
    const std::vector<TRow> &rows() const { return m_rows; }
    int rowOf(const QString &propertyName) const;  // first level-0 row of that name, -1
    QString valueText(int row) const;
    QRect valueArea() const;     // of the selected row, in viewport coordinates
    QRect dropDownArea() const;  // empty unless the selected row is an enumeration

    TEdControl *editor() const { return m_editor; }
    TColorControl *colorButton() const { return m_colorButton; }
    TFontControl *fontButton() const { return m_fontButton; }
    TLBoxControl *dropDownList() const { return m_dropDown; }

    // The colour and font dialogs; tests put their own answers in.
    using TColorDialog = std::function<bool(QColor &)>;
    using TFontDialog = std::function<bool(QFont &)>;
    static void SetDialogs(TColorDialog color, TFontDialog font);

    // Row actions (also reached by mouse and keys).
    void toggleExpanded(int row);
    void stepValue(int row);  // double-click on the value side
    void openEditor(QKeyEvent *initialKey = nullptr);
    void closeEditor(bool revert);
    void applyEditor();

Q_SIGNALS:
    void beeped();  // invalid input
    void propertyChanged(QObject *object, const QString &property);
    void Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TInspectorDelegate;
    friend class TEdControl;
    void addRow(int at, const TRow &row);
    void removeRow(int at);
    void paintRow(QPainter *painter, const QRect &rect, int row);
    void selectedRowChanged();
    void placeControls();
    void markChange(const TRow &row);
    void beep();
    void refresh();  // after a value changed
    void openDropDown();
    void chooseFromDropDown(int entry);
    void editColor();
    void editFont();
    TRow *selectedRow();
    QString rowName(const TRow &row) const;

    bool m_autoCalcSep = true;
    TMyvisibleProperties m_filter;
    QPointer<QObject> m_object;
    std::vector<TRow> m_rows;
    int m_separator = 0;
    bool m_draggingSeparator = false;
    QString m_editorStart;  // the editor's text when it was opened
    TEdControl *m_editor;
    TColorControl *m_colorButton;
    TFontControl *m_fontButton;
    TBtnControl *m_objectButton;
    TLBoxControl *m_dropDown;
    QPixmap m_arrow;
};
