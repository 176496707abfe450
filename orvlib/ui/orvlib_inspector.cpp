/*
 * Shows the published properties of one object as a two-column list of name and value rows and
 * lets the user edit them in place. The rows live in m_rows alongside one empty list item each,
 * and the delegate paints every item through paintRow. When the selected row changes,
 * placeControls moves the colour or font button onto the value area and loads the line editor.
 * Typing, clicks and double clicks then open that editor, the enumeration drop-down, the dialogs,
 * or step, expand and collapse rows. Every successful path ends in markChange and refresh.
 */
#include "orvlib_inspector.h"

#include "orvlib_ui.h"

#include <QApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

// Empty until SetDialogs fills them; an empty function makes editColor and editFont fall back to
// the built-in dialogs.
TOrvObjectInspector::TColorDialog g_colorDialog;
TOrvObjectInspector::TFontDialog g_fontDialog;

// Case-insensitive substring test, so "FONT" matches Font, TitleFont or fontSize alike.
bool NameHas(const QString &name, const char *part)
{
    return name.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Only a row whose object still exists: its rows may outlive it.
bool IsExpandable(const TOrvObjectInspector::TRow &row)
{
    // Set-element rows and any property whose name contains FONT never expand; the font gets its
    // dialog button instead.
    if (row.kind != 0 || !row.owner || NameHas(row.property.name, "FONT")) return false;
    return row.property.kind == TPropKind::Set ||
           (row.property.kind == TPropKind::Object && qvariant_cast<QObject *>(ReadProperty(row.owner, row.property)));
}

// Builds the 7x4 drop-down triangle: three horizontal lines of 7, 5 and 3 pixels, each one row
// lower, then a single tip pixel at x 3.
QPixmap MakeArrow()
{
    QPixmap pic(7, 4);
    pic.fill(Qt::transparent);
    QPainter p(&pic);
    p.setPen(Qt::black);
    for (int y = 0; y < 3; ++y) p.drawLine(y, y, 6 - y, y);
    p.drawPoint(3, 3);
    return pic;
}

}  // namespace

// The list paints its rows through the inspector.
class TInspectorDelegate : public QStyledItemDelegate {
public:
    // Every item paints and sizes itself through the inspector, so the list items carry no text of
    // their own.
    explicit TInspectorDelegate(TOrvObjectInspector *inspector) : QStyledItemDelegate(inspector), m_inspector(inspector) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_inspector->paintRow(painter, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // A width of 0 lets the list use its own width; every row is kRowHeight high, matching
        // setUniformItemSizes.
        return QSize(0, TOrvObjectInspector::kRowHeight);
    }

private:
    TOrvObjectInspector *m_inspector;
};

// ---------------------------------------------------------------- controls

TEdControl::TEdControl(TOrvObjectInspector *inspector) : QLineEdit(inspector->viewport()), m_inspector(inspector)
{
    // Stays hidden and frameless until openEditor places it over the value area of the selected
    // row.
    setFrame(false);
    hide();
}

// On a row already selected the first click opened this editor, so the
// double click lands here: a value that steps steps once, as on any row.
void TEdControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // An editable value keeps the normal double click, which selects a word.
    if (!isReadOnly()) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    m_inspector->stepValue(m_inspector->currentRow());
}

bool TEdControl::event(QEvent *event)
{
    // Tab and Shift+Tab close the editor instead of moving the focus on.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // QWidget::event would use Tab for focus movement before keyPressEvent ever sees it, so it
        // is routed there by hand.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TEdControl::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The cursor keys close the editor only at its ends: Left at position 0 and Right after the
    // last character, and only with no selection. Inside the text they still move the cursor.
    const bool closes = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
                        key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_PageUp ||
                        key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down ||
                        (ctrl && (key == Qt::Key_Home || key == Qt::Key_End)) ||
                        (key == Qt::Key_Left && cursorPosition() == 0 && !hasSelectedText()) ||
                        (key == Qt::Key_Right && cursorPosition() == text().size() && !hasSelectedText());
    if (!closes) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Escape reverts the text and beeps. Every other closing key applies the text as typed.
    if (key == Qt::Key_Escape) m_inspector->beep();
    m_inspector->closeEditor(key == Qt::Key_Escape);
}

void TEdControl::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Clicking elsewhere applies the text. A hidden editor losing the focus has already been
    // applied or reverted by closeEditor.
    if (isVisible()) m_inspector->applyEditor();
}

TLBoxControl::TLBoxControl(QWidget *parent) : QListWidget(parent)
{
    // As a popup it sits above all other windows and is not clipped by the inspector's viewport.
    setWindowFlags(Qt::Popup);
    setFrameShape(QFrame::Box);
    setMouseTracking(true);
    setUniformItemSizes(true);
    hide();
}

void TLBoxControl::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    const QListWidgetItem *item = itemAt(event->pos());
    // Only a release over an entry counts as a choice; a release outside keeps the list open.
    if (item) Q_EMIT chosen(row(item));
}

void TLBoxControl::leaveEvent(QEvent *event)
{
    QListWidget::leaveEvent(event);
    // Moving the mouse off the list dismisses it without a choice.
    hide();
}

// ---------------------------------------------------------------- inspector

void TOrvObjectInspector::SetDialogs(TColorDialog color, TFontDialog font)
{
    // Stored in file-wide statics, so the dialogs apply to every inspector at once.
    g_colorDialog = std::move(color);
    g_fontDialog = std::move(font);
}

TOrvObjectInspector::TOrvObjectInspector(QWidget *parent)
    : QListWidget(parent),
      m_editor(new TEdControl(this)),
      m_colorButton(new TColorControl(viewport())),
      m_fontButton(new TFontControl(viewport())),
      m_objectButton(new TBtnControl(viewport())),
      m_dropDown(new TLBoxControl(this)),
      m_arrow(MakeArrow())
{
    // The delegate must be set before any rows exist, because it holds the only painting code.
    setItemDelegate(new TInspectorDelegate(this));
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette pal = palette();
    // Base takes the button colour so the area below the last row matches the row background that
    // paintRow fills.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    setPalette(pal);
    for (QToolButton *b : {static_cast<QToolButton *>(m_colorButton), static_cast<QToolButton *>(m_fontButton),
                           static_cast<QToolButton *>(m_objectButton)}) {
        b->setText(QStringLiteral("..."));
        b->hide();
    }
    // Each selection change closes a visible editor and moves the buttons to the new row.
    connect(this, &QListWidget::currentRowChanged, this, [this] { selectedRowChanged(); });
    connect(m_colorButton, &QToolButton::clicked, this, [this] { editColor(); });
    connect(m_fontButton, &QToolButton::clicked, this, [this] { editFont(); });
    connect(m_dropDown, &TLBoxControl::chosen, this, [this](int entry) { chooseFromDropDown(entry); });
}

TOrvObjectInspector::~TOrvObjectInspector()
{
    // The editor loses the focus while this goes: it must not apply its text
    // to an inspector half gone.
    m_editor->setText(m_editorStart);
    m_editor->hide();
}

void TOrvObjectInspector::ShowObject(QObject *object)
{
    // Moving the focus off the editor first lets its focusOutEvent apply pending text to the old
    // object while its rows still exist.
    if (m_editor->hasFocus()) setFocus();
    m_editor->hide();
    m_colorButton->hide();
    m_fontButton->hide();
    m_objectButton->hide();
    m_rows.clear();
    clear();
    m_object = object;
    if (!object) {
        hide();
        return;
    }
    show();
    // With AutoCalcSep the separator grows from 0 to the widest row name plus 10 pixels; otherwise
    // it is set to half the viewport width.
    m_separator = m_autoCalcSep ? 0 : viewport()->width() / 2;
    for (const TPublishedProperty &p : PublishedProperties(object)) {
        // The filter is tested per property name, and rejected properties get no row at all.
        if (!PassesPropertyFilter(p.name, m_filter)) continue;
        TRow row;
        row.owner = object;
        row.property = p;
        addRow(static_cast<int>(m_rows.size()), row);
        // The name is drawn after its indentation, so that counts too.
        if (m_autoCalcSep) m_separator = std::max(m_separator, fontMetrics().horizontalAdvance(rowName(row)) + 10);
    }
    if (!m_rows.empty()) setCurrentRow(0);
}

void TOrvObjectInspector::addRow(int at, const TRow &row)
{
    // m_rows and the list items must keep equal counts and the same order, because row indices are
    // shared between them.
    m_rows.insert(m_rows.begin() + at, row);
    insertItem(at, QString());
}

void TOrvObjectInspector::removeRow(int at)
{
    m_rows.erase(m_rows.begin() + at);
    delete takeItem(at);
}

int TOrvObjectInspector::rowOf(const QString &propertyName) const
{
    // Only top-level property rows match, so an expanded child with the same name is never
    // returned.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].level == 0 && m_rows[i].kind == 0 && m_rows[i].property.name == propertyName)
            return static_cast<int>(i);
    return -1;
}

QString TOrvObjectInspector::valueText(int row) const
{
    const TRow &r = m_rows.at(static_cast<size_t>(row));
    // The owner is a QPointer; once that object is destroyed its rows show this text instead of a
    // value.
    if (!r.owner) return QStringLiteral("** Exception **");
    if (r.kind == 1) {
        const int bits = ReadProperty(r.owner, r.property).toInt();
        // A set element reads True when all of its bits are set: with bits 5, element 4 is True
        // and element 2 is False. An element of value 0 is True only when no bit is set.
        return (r.element != 0 && (bits & r.element) == r.element) || (r.element == 0 && bits == 0)
                   ? QStringLiteral("True")
                   : QStringLiteral("False");
    }
    return InspectorValueText(r.owner, r.property);
}

QString TOrvObjectInspector::rowName(const TRow &row) const
{
    // Two spaces per level plus two. On an expandable row the last two become "- " when open or a
    // single "+" when closed. At level 0 that gives "- Name" or "+Name".
    QString indent(2 * row.level + 2, QLatin1Char(' '));
    if (IsExpandable(row)) indent = indent.left(indent.size() - 2) + (row.expanded ? QStringLiteral("- ") : QStringLiteral("+"));
    return indent + (row.kind == 1 ? row.elementName : row.property.name);
}

TOrvObjectInspector::TRow *TOrvObjectInspector::selectedRow()
{
    const int r = currentRow();
    // Returns nullptr when no row is current or the list is empty, which every caller checks
    // before use.
    return r >= 0 && r < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<size_t>(r)] : nullptr;
}

QRect TOrvObjectInspector::valueArea() const
{
    const QListWidgetItem *item = currentItem();
    if (!item) return {};
    const QRect r = visualItemRect(item);
    // Runs from just right of the separator's two lines to the viewport's right edge, one pixel
    // above the row's bottom line. It is empty when no item is current.
    return QRect(QPoint(m_separator + 2, r.top()), QPoint(viewport()->width() - 1, r.bottom() - 1));
}

QRect TOrvObjectInspector::dropDownArea() const
{
    const int r = currentRow();
    if (r < 0 || m_rows[static_cast<size_t>(r)].kind != 0 ||
        m_rows[static_cast<size_t>(r)].property.kind != TPropKind::Enumeration)
        return {};
    const QRect area = valueArea();
    // A 16-pixel strip at the right end of the value area; the arrow pixmap is painted inside it.
    return QRect(area.right() - 15, area.top(), 16, area.height());
}

void TOrvObjectInspector::paintRow(QPainter *painter, const QRect &rect, int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    TRow &r = m_rows[static_cast<size_t>(row)];
    const QPalette &pal = palette();
    const bool selected = row == currentRow();
    painter->save();
    // An unselected row shows a dark bottom line and a dark and light pair at the separator. The
    // selected row draws its name cell as a sunken box instead.
    painter->fillRect(rect, pal.color(QPalette::Button));
    if (!selected) {
        painter->setPen(pal.color(QPalette::Dark));
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        painter->drawLine(m_separator, rect.top(), m_separator, rect.bottom());
        painter->setPen(pal.color(QPalette::Light));
        painter->drawLine(m_separator + 1, rect.top(), m_separator + 1, rect.bottom());
    } else {
        painter->setPen(pal.color(QPalette::Light));
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        const QRect nameCell(rect.left(), rect.top(), m_separator, rect.height() - 1);
        painter->setPen(pal.color(QPalette::Dark));
        painter->drawLine(nameCell.topLeft(), nameCell.topRight());
        painter->drawLine(nameCell.topLeft(), nameCell.bottomLeft());
        painter->setPen(pal.color(QPalette::Light));
        painter->drawLine(nameCell.bottomLeft(), nameCell.bottomRight());
        painter->drawLine(nameCell.topRight(), nameCell.bottomRight());
    }
    painter->setPen(Qt::black);
    painter->drawText(QRect(rect.left() + 2, rect.top(), m_separator - 2, rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, rowName(r));
    // The value is cached, cut to 75 characters, on each paint; the un-selected branch draws this
    // cached text.
    r.shownValue = valueText(row).left(75);
    const QRect valueRect(m_separator + 3, rect.top(), rect.right() - m_separator - 3, rect.height());
    // While the editor has the focus it covers this area, so only the plain text is drawn beneath
    // it.
    if (selected && !m_editor->hasFocus()) {
        QRect area(QPoint(m_separator + 2, rect.top()), QPoint(rect.right(), rect.bottom() - 1));
        painter->fillRect(area, Qt::white);
        int textRight = area.right();
        if (r.kind == 0 && r.property.kind == TPropKind::Enumeration) {
            painter->drawPixmap(area.right() - 11, area.center().y() - 1, m_arrow);
            // The width reserved for the arrow matches dropDownArea's 16-pixel strip, so the text
            // never runs under it.
            textRight -= 16;
        }
        if (!m_colorButton->isHidden()) textRight -= m_colorButton->width();
        if (!m_fontButton->isHidden()) textRight -= m_fontButton->width();
        QString shown = r.shownValue;
        const QFontMetrics fm = painter->fontMetrics();
        while (!shown.isEmpty() && fm.horizontalAdvance(shown) > textRight - valueRect.left() - 2) shown.remove(0, 1);
        const QRect textRect(valueRect.left(), rect.top() + 2, fm.horizontalAdvance(shown) + 2, rect.height() - 4);
        painter->fillRect(textRect, pal.color(QPalette::Highlight));
        painter->setPen(pal.color(QPalette::HighlightedText));
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
        painter->setPen(Qt::black);
        // A one-pixel black bar after the highlight marks where the text ends.
        painter->drawLine(textRect.right() + 1, textRect.top(), textRect.right() + 1, textRect.bottom());
    } else {
        painter->setPen(QColor(Qt::darkBlue));
        painter->drawText(valueRect, Qt::AlignVCenter | Qt::AlignLeft, r.shownValue);
    }
    painter->restore();
}

void TOrvObjectInspector::selectedRowChanged()
{
    // Passing false applies the typed text to the row that was selected before, not reverting it.
    if (m_editor->isVisible()) closeEditor(false);
    placeControls();
    viewport()->update();
}

void TOrvObjectInspector::placeControls()
{
    m_colorButton->hide();
    m_fontButton->hide();
    const TRow *r = selectedRow();
    if (!r) return;
    const QRect area = valueArea();
    const QString name = r->property.name;
    const bool parent = NameHas(name, "PARENT");
    QToolButton *button = nullptr;
    // The colour test runs second, so a name that contains both FONT and COLOR gets the colour
    // button. Names with PARENT get no button at all.
    if (r->kind == 0 && NameHas(name, "FONT") && !parent) button = m_fontButton;
    if (r->kind == 0 && NameHas(name, "COLOR") && !parent) button = m_colorButton;
    if (button) {
        // A square as tall as the row, flush with the right edge of the value area.
        button->setGeometry(area.right() - area.height() + 1, area.top(), area.height(), area.height());
        button->show();
    }
    m_editor->setText(valueText(currentRow()));
    // Set elements, enumerations, sets and object references are changed only by stepping, the
    // drop-down or expanding, so the editor just shows them.
    m_editor->setReadOnly(r->kind != 0 || r->property.kind == TPropKind::Enumeration ||
                          r->property.kind == TPropKind::Set || r->property.kind == TPropKind::Object);
}

void TOrvObjectInspector::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    // The value area follows the viewport width, so the button must be moved again.
    placeControls();
}

void TOrvObjectInspector::scrollContentsBy(int dx, int dy)
{
    QListWidget::scrollContentsBy(dx, dy);
    // The editor is placed in viewport coordinates, so after a scroll it would cover the wrong
    // row; it is closed with its text applied.
    if (m_editor->isVisible()) closeEditor(false);
    placeControls();
}

void TOrvObjectInspector::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

void TOrvObjectInspector::markChange(const TRow &row)
{
    if (!row.owner) return;
    // Runs for any successful edit path; rows whose object is gone are skipped.
    SetComponentTag(row.owner, kTagChanged);
    AddStoredProperty(row.property.name);
    Q_EMIT propertyChanged(row.owner, row.property.name);
}

void TOrvObjectInspector::refresh()
{
    placeControls();
    viewport()->update();
}

// ---------------------------------------------------------------- editing

void TOrvObjectInspector::openEditor(QKeyEvent *initialKey)
{
    if (!selectedRow()) return;
    const QRect area = valueArea();
    int right = area.right();
    // The editor stops one pixel short of whichever control is visible on the right, whether a
    // dialog button or the drop-down strip.
    if (!m_colorButton->isHidden()) right = m_colorButton->x() - 1;
    if (!m_fontButton->isHidden()) right = m_fontButton->x() - 1;
    if (!dropDownArea().isEmpty()) right = dropDownArea().left() - 1;
    m_editor->setGeometry(QRect(QPoint(area.left() + 1, area.top()), QPoint(right, area.bottom())));
    // Records the text at opening. applyEditor compares against it, and closeEditor(true) restores
    // it.
    m_editorStart = m_editor->text();
    m_editor->show();
    m_editor->setFocus();
    if (initialKey) {
        // The forwarded key replaces the whole old value rather than being inserted into it.
        if (!m_editor->isReadOnly()) m_editor->selectAll();
        QKeyEvent copy(initialKey->type(), initialKey->key(), initialKey->modifiers(), initialKey->text());
        QApplication::sendEvent(m_editor, &copy);
    }
}

void TOrvObjectInspector::closeEditor(bool revert)
{
    // Restoring the opening text makes the applyEditor call below find no change, so nothing is
    // written.
    if (revert) m_editor->setText(m_editorStart);
    // Applying before hide keeps focusOutEvent, which tests isVisible, from applying the same text
    // a second time.
    if (m_editor->isVisible()) applyEditor();
    m_editor->hide();
    setFocus();
    viewport()->update();
}

void TOrvObjectInspector::applyEditor()
{
    const QString text = m_editor->text();
    TRow *r = selectedRow();
    if (!r || text == m_editorStart) return;
    m_editorStart = text;  // applied once, however the editor is left
    // A set-element row, a row without an owner, or a refused write all make a beep.
    if (r->kind == 1 || !r->owner || !PropertyFromText(r->owner, r->property, text)) beep();
    markChange(*r);
    refresh();
}

void TOrvObjectInspector::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // These keys are handed on as the Click signal rather than opening the editor.
        Q_EMIT Click();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        QListWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Keys without text, such as Home or F-keys, go to the list; any key that types a character
    // opens the editor and is passed into it.
    if (event->text().isEmpty()) {
        QListWidget::keyPressEvent(event);
        return;
    }
    openEditor(event);
}

// ---------------------------------------------------------------- mouse

void TOrvObjectInspector::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    // A press within 3 pixels of the separator starts dragging it, and no row is selected.
    if (std::abs(pos.x() - m_separator) <= 3) {
        m_draggingSeparator = true;
        return;
    }
    const int before = currentRow();
    QListWidget::mousePressEvent(event);
    // Only a second left press on the row that was already current opens the drop-down or the
    // editor; the first press just selects.
    if (event->button() != Qt::LeftButton || currentRow() != before || !selectedRow()) return;
    if (dropDownArea().contains(pos)) {
        if (!m_dropDown->isVisible()) openDropDown();
        return;
    }
    if (valueArea().contains(pos)) {
        openEditor();
        const QPoint local = m_editor->mapFrom(viewport(), pos);
        // The press is replayed in editor coordinates, so the text cursor lands where the user
        // clicked.
        QMouseEvent click(QEvent::MouseButtonPress, local, event->windowPos(), event->screenPos(), event->button(),
                          event->buttons(), event->modifiers());
        QApplication::sendEvent(m_editor, &click);
    }
}

void TOrvObjectInspector::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    if (m_draggingSeparator) {
        // The new position is limited by ClampSeparator against the viewport width, and the
        // buttons follow on every move.
        m_separator = ClampSeparator(pos.x(), viewport()->width());
        placeControls();
        viewport()->update();
        return;
    }
    if (std::abs(pos.x() - m_separator) <= 3)
        viewport()->setCursor(Qt::SplitHCursor);
    else if (valueArea().contains(pos))
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
    // Plain hovering never reaches the list, so hover never changes the selection.
    if (event->buttons() != Qt::NoButton) QListWidget::mouseMoveEvent(event);
}

void TOrvObjectInspector::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_draggingSeparator) {
        m_draggingSeparator = false;
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void TOrvObjectInspector::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QListWidgetItem *item = itemAt(event->pos());
    if (!item) return;
    const int r = row(item);
    const TRow &rec = m_rows[static_cast<size_t>(r)];
    // Right of the separator the value steps. On the name side a colour row opens its dialog and
    // any other row expands or collapses.
    if (event->pos().x() > m_separator) {
        stepValue(r);
        return;
    }
    if (rec.kind == 0 && NameHas(rec.property.name, "COLOR")) {
        setCurrentRow(r);
        editColor();
        return;
    }
    toggleExpanded(r);
}

void TOrvObjectInspector::stepValue(int row)
{
    TRow &r = m_rows.at(static_cast<size_t>(row));
    if (!r.owner) return;
    if (r.kind == 1) {
        const int bits = ReadProperty(r.owner, r.property).toInt();
        // XOR flips exactly this element's bits: bits 5 and element 4 give 1.
        WriteProperty(r.owner, r.property, bits ^ r.element);
    } else if (r.property.kind == TPropKind::Enumeration) {
        const QStringList names = EnumerationNames(r.owner, r.property);
        const int at = names.indexOf(valueText(row));
        if (names.isEmpty()) return;
        // Moves to the next name, wrapping around. With names A, B, C the value C (index 2) goes
        // to (2+1)%3 = 0, A; a value not in the list (index -1) also goes to A.
        PropertyFromText(r.owner, r.property, names.at((at + 1) % names.size()));
    } else {
        return;
    }
    markChange(r);
    refresh();
}

void TOrvObjectInspector::toggleExpanded(int row)
{
    TRow &r = m_rows.at(static_cast<size_t>(row));
    // A collapsed row that can no longer expand, for instance because its object property became
    // null, is left alone.
    if (!r.expanded && !IsExpandable(r)) return;
    if (r.expanded) {
        // Children (and their own expansions) are the deeper rows that follow.
        const int level = r.level;
        r.expanded = false;
        // Everything deeper that directly follows belongs to this row, including grandchildren of
        // open child rows, so all of it is removed.
        while (row + 1 < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(row + 1)].level > level)
            removeRow(row + 1);
    } else {
        r.expanded = true;
        // A copy, because addRow inserts into m_rows and the vector may reallocate, which would
        // leave r dangling.
        TRow parent = r;
        int at = row + 1;
        if (parent.property.kind == TPropKind::Set) {
            // One child per key of the property's QMetaEnum, holding that key's value as the
            // element it toggles.
            const QMetaEnum e = parent.owner->metaObject()->property(parent.property.metaIndex).enumerator();
            for (int i = 0; i < e.keyCount(); ++i) {
                TRow child;
                child.kind = 1;
                child.level = parent.level + 1;
                child.owner = parent.owner;
                child.property = parent.property;
                child.element = e.value(i);
                child.elementName = QString::fromLatin1(e.key(i)).left(255);
                addRow(at++, child);
            }
        } else {
            QObject *ref = qvariant_cast<QObject *>(ReadProperty(parent.owner, parent.property));
            // Child rows point at the referenced object, so edits there mark that object rather
            // than the parent row's owner.
            for (const TPublishedProperty &p : PublishedProperties(ref)) {
                TRow child;
                child.level = parent.level + 1;
                child.owner = ref;
                child.property = p;
                addRow(at++, child);
            }
        }
    }
    refresh();
}

void TOrvObjectInspector::openDropDown()
{
    TRow *r = selectedRow();
    if (!r || !r->owner) return;
    const QStringList names = EnumerationNames(r->owner, r->property);
    m_dropDown->clear();
    m_dropDown->addItems(names);
    for (int i = 0; i < m_dropDown->count(); ++i) m_dropDown->item(i)->setSizeHint(QSize(0, kRowHeight));
    const QRect area = valueArea();
    // At most 6 entries are visible: 10 names give a height of 6 × 18 + 4 = 112 pixels. The list
    // scrolls for the rest.
    const int shownRows = std::min(static_cast<int>(names.size()), 6);
    m_dropDown->setGeometry(QRect(viewport()->mapToGlobal(area.bottomLeft() + QPoint(0, 1)),
                                  QSize(area.width(), shownRows * kRowHeight + 4)));
    // Preselects the current value; a value not among the names gives index -1, which leaves no
    // entry selected.
    m_dropDown->setCurrentRow(names.indexOf(valueText(currentRow())));
    m_dropDown->show();
}

void TOrvObjectInspector::chooseFromDropDown(int entry)
{
    m_dropDown->hide();
    TRow *r = selectedRow();
    if (!r || !r->owner || entry < 0 || entry >= m_dropDown->count()) return;
    PropertyFromText(r->owner, r->property, m_dropDown->item(entry)->text());
    markChange(*r);
    // Returns the keyboard to the inspector after the popup closed.
    setFocus();
    refresh();
}

// ---------------------------------------------------------------- dialogs

void TOrvObjectInspector::editColor()
{
    TRow *r = selectedRow();
    if (!r || !r->owner) return;
    // The colour starts from the editor's text; text QColor cannot parse gives an invalid colour
    // for the dialog to start from.
    QColor color(m_editor->text().trimmed());
    const bool ok = g_colorDialog ? g_colorDialog(color) : ChooseColor(color, this);
    if (!ok) return;
    // The old text becomes the baseline and the chosen colour's #rrggbb name the new text, so
    // applyEditor writes it through PropertyFromText. A choice equal to the old text writes
    // nothing.
    m_editorStart = m_editor->text();
    m_editor->setText(color.name());
    applyEditor();
}

void TOrvObjectInspector::editFont()
{
    TRow *r = selectedRow();
    if (!r || !r->owner) return;
    QFont font = qvariant_cast<QFont>(ReadProperty(r->owner, r->property));
    // The font is written as a QFont value directly, not through text like the colour.
    const bool ok = g_fontDialog ? g_fontDialog(font) : [&font, this] {
        bool accepted = false;
        font = QFontDialog::getFont(&accepted, font, this);
        return accepted;
    }();
    if (!ok) return;
    WriteProperty(r->owner, r->property, font);
    markChange(*r);
    refresh();
}
