/*
 * TTranslator gathers the design texts of a window's named widgets into entries keyed
 * "objectName.property": titles, label and button texts, group titles, placeholders, table
 * headers, tab texts, menu actions and tool tips. retranslate looks up each key in the current
 * language's section, which is named after the window. It falls back to the text kept in `german`
 * and writes the missing keys back. A listener added in the constructor and removed in the
 * destructor repeats this on each language change. TOrvTranslator is the language selection
 * dialog, kept once in g_selection. SelectLanguage shows it, turns the chosen row into an LCID and
 * switches and stores the language only when it differs.
 */
#include "orvlib_translator.h"

#include "orvlib_ini.h"
#include "orvlib_translate.h"
#include "orvlib_ui.h"

#include <algorithm>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>

namespace {

// Guarded pointer: it turns null when the form is deleted, and CreateLanguageSelection then builds
// a new form.
QPointer<TOrvTranslator> g_selection;

// A widget or menu with this dynamic property set true is skipped together with everything below
// it.
const char *const kNoTranslate = "orvNoTranslate";

QString LanguageFolder()
{
    // When Resourcepath is empty, the "Resource" folder beside the executable is used.
    QString folder = Resourcepath;
    if (folder.isEmpty())
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Resource"));
    return QDir::fromNativeSeparators(folder);
}

QTableWidgetItem *Cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Without ItemIsEditable the cells stay read-only.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem *IntCell(int value)
{
    auto *item = Cell(QString());
    // The value is stored as an int, so rowLcid can read it back with toInt.
    item->setData(Qt::DisplayRole, value);
    return item;
}

}  // namespace

// ---------------------------------------------------------------- translator

TTranslator::TTranslator(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("Translator"));
    // The section is the window's objectName, or its class name when the window is unnamed.
    m_section = window->objectName();
    if (m_section.isEmpty()) m_section = QString::fromLatin1(window->metaObject()->className());
    // collect runs before retranslate, so the entries capture the design texts before any
    // translation replaces them.
    collect(window);
    retranslate();
    // The callback checks the guarded pointer, so it does nothing once the translator is gone.
    QPointer<TTranslator> self(this);
    m_listener = TLanguageManager::instance().addListener([self] {
        if (self) self->retranslate();
    });
}

TTranslator::~TTranslator()
{
    TLanguageManager::instance().removeListener(m_listener);
}

void TTranslator::add(QObject *object, Kind kind, int index, const QString &property, const QString &german)
{
    // Empty texts get no entry, so they are never translated and never written to the language
    // file.
    if (german.isEmpty()) return;
    // Example keys: a label "NameLbl" gives "NameLbl.text", and column 2 of a table gives
    // "Grid.header2". `applied` starts null, so the first retranslate always applies the text.
    Entry entry{object, kind, index, object->objectName() + QLatin1Char('.') + property, german, QString()};
    m_entries.push_back(entry);
}

void TTranslator::collect(QWidget *widget)
{
    if (widget->property(kNoTranslate).toBool()) return;
    const QString name = widget->objectName();
    // Unnamed widgets and the inner parts of Qt's own widgets carry no design texts.
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
        // Only the root window contributes a title, because child windows are not descended into
        // below.
        if (widget == m_window)
            add(widget, Kind::WindowTitle, 0, QStringLiteral("windowTitle"), widget->windowTitle());
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(label, Kind::Text, 0, QStringLiteral("text"), label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(button, Kind::Text, 0, QStringLiteral("text"), button->text());
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(group, Kind::Title, 0, QStringLiteral("title"), group->title());
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            add(edit, Kind::Placeholder, 0, QStringLiteral("placeholderText"), edit->placeholderText());
        if (auto *table = qobject_cast<QTableWidget *>(widget)) {
            for (int i = 0; i < table->columnCount(); ++i) {
                if (QTableWidgetItem *item = table->horizontalHeaderItem(i))
                    add(table, Kind::Header, i, QStringLiteral("header%1").arg(i), item->text());
            }
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs, Kind::Tab, i, QStringLiteral("tab%1").arg(i), tabs->tabText(i));
        }
        // Each named widget is offered a tool tip entry; add keeps it only when it is not empty.
        add(widget, Kind::ToolTip, 0, QStringLiteral("toolTip"), widget->toolTip());
    }
    // Unnamed widgets are still descended into, so named children inside unnamed containers are
    // collected.
    for (QObject *child : widget->children()) {
        if (auto *childWidget = qobject_cast<QWidget *>(child)) {
            // Other windows register on their own; the window's pop-up menus belong to it.
            if (auto *menu = qobject_cast<QMenu *>(childWidget))
                collectMenu(menu);
            else if (!childWidget->isWindow())
                collect(childWidget);
        }
    }
}

void TTranslator::collectMenu(QMenu *menu)
{
    // An unnamed menu is skipped together with all its submenus.
    if (menu->objectName().isEmpty() || menu->property(kNoTranslate).toBool()) return;
    const QList<QAction *> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->isSeparator()) continue;
        // The index counts separators too, so apply and current find the same action by its
        // position in actions(); the fourth item gives "action3" even when a separator comes
        // before it.
        add(menu, Kind::Action, i, QStringLiteral("action%1").arg(i), actions[i]->text());
        if (QMenu *sub = actions[i]->menu()) collectMenu(sub);
    }
}

void TTranslator::apply(const Entry &entry, const QString &text)
{
    QObject *object = entry.object;
    if (!object) return;
    switch (entry.kind) {
        case Kind::WindowTitle:
            // The static_casts are sound because collect chose each kind only after the matching
            // qobject_cast succeeded.
            static_cast<QWidget *>(object)->setWindowTitle(text);
            break;
        case Kind::Text:
            // A Text entry belongs to either a label or a button, so both casts are tried.
            if (auto *label = qobject_cast<QLabel *>(object)) label->setText(text);
            if (auto *button = qobject_cast<QAbstractButton *>(object)) button->setText(text);
            break;
        case Kind::Title:
            static_cast<QGroupBox *>(object)->setTitle(text);
            break;
        case Kind::ToolTip:
            static_cast<QWidget *>(object)->setToolTip(text);
            break;
        case Kind::Placeholder:
            static_cast<QLineEdit *>(object)->setPlaceholderText(text);
            break;
        case Kind::Header:
            if (QTableWidgetItem *item =
                    static_cast<QTableWidget *>(object)->horizontalHeaderItem(entry.index))
                item->setText(text);
            break;
        case Kind::Tab:
            static_cast<QTabWidget *>(object)->setTabText(entry.index, text);
            break;
        case Kind::Action: {
            const QList<QAction *> actions = static_cast<QMenu *>(object)->actions();
            // An index past the end of the current actions (the menu has shrunk) is ignored.
            if (entry.index < actions.size()) actions[entry.index]->setText(text);
            break;
        }
    }
}

// Reads back the same text that apply writes; retranslate uses it to spot texts the program has
// changed since.
QString TTranslator::current(const Entry &entry)
{
    QObject *object = entry.object;
    if (!object) return QString();
    switch (entry.kind) {
        case Kind::WindowTitle:
            return static_cast<QWidget *>(object)->windowTitle();
        case Kind::Text:
            if (auto *label = qobject_cast<QLabel *>(object)) return label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(object)) return button->text();
            return QString();
        case Kind::Title:
            return static_cast<QGroupBox *>(object)->title();
        case Kind::ToolTip:
            return static_cast<QWidget *>(object)->toolTip();
        case Kind::Placeholder:
            return static_cast<QLineEdit *>(object)->placeholderText();
        case Kind::Header: {
            QTableWidgetItem *item = static_cast<QTableWidget *>(object)->horizontalHeaderItem(entry.index);
            return item ? item->text() : QString();
        }
        case Kind::Tab:
            return static_cast<QTabWidget *>(object)->tabText(entry.index);
        case Kind::Action: {
            const QList<QAction *> actions = static_cast<QMenu *>(object)->actions();
            return entry.index < actions.size() ? actions[entry.index]->text() : QString();
        }
    }
    return QString();
}

void TTranslator::retranslate()
{
    TLanguageManager &manager = TLanguageManager::instance();
    // When no language is set, the design texts are applied and nothing is read or written.
    const bool open = !manager.language().isEmpty();
    std::vector<std::pair<QString, QString>> additions;
    for (Entry &entry : m_entries) {
        // A text the program has set since (a caption with the product name, a
        // chosen parameter set) is its own; a language switch leaves it alone.
        if (!entry.applied.isNull() && current(entry) != entry.applied) continue;
        // For example, section "MainForm" with key "OKBtn.text"; a missing key or an empty value
        // falls back to the design text.
        QString text = open ? manager.readValue(m_section, entry.key, QString()) : QString();
        if (text.isEmpty()) {
            text = entry.german;
            // Missing keys are gathered and written in one call, so the language file comes to
            // list every text that still needs translating.
            if (open) additions.emplace_back(entry.key, entry.german);
        }
        apply(entry, text);
        // The text is stored as read back from the widget, so the comparison at the next switch
        // compares like with like.
        entry.applied = current(entry);
    }
    // At most one write per retranslate.
    if (!additions.empty()) manager.writeValues(m_section, additions);
}

// ---------------------------------------------------------------- selection form

TOrvTranslator::TOrvTranslator(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("OrvTranslator"));
    setWindowTitle(QStringLiteral("Sprachauswahl"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    resize(504, 242);

    Localesview = new QTableWidget(0, kColumns, this);
    Localesview->setObjectName(QStringLiteral("Localesview"));
    // 41 pixels stay free below the grid for the buttons; resizeEvent recomputes the same layout.
    Localesview->setGeometry(0, 0, 504, 242 - 41);
    Localesview->setSelectionBehavior(QAbstractItemView::SelectRows);
    Localesview->setSelectionMode(QAbstractItemView::SingleSelection);
    Localesview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Localesview->verticalHeader()->hide();
    Localesview->verticalHeader()->setDefaultSectionSize(21);
    Localesview->horizontalHeader()->setFixedHeight(21);
    Localesview->horizontalHeader()->setHighlightSections(false);
    const QStringList headers = {QStringLiteral("Sprache(Land)"), QStringLiteral("LCID"),
                                 QStringLiteral("Lng"),           QStringLiteral("Charset"),
                                 QStringLiteral("Währung"),       QStringLiteral("Codepage")};
    const int widths[kColumns] = {95, 38, 32, 56, 63, 207};
    for (int i = 0; i < kColumns; ++i) {
        Localesview->setHorizontalHeaderItem(i, new QTableWidgetItem(headers.at(i)));
        Localesview->setColumnWidth(i, widths[i]);
    }
    Localesview->horizontalHeader()->setStretchLastSection(true);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    ESCBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    ESCBtn->setObjectName(QStringLiteral("ESCBtn"));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ESCBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A double click selects its row and accepts the dialog in one step.
    connect(Localesview, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

    fillLocales();
    // The translator is created last, so it collects the header and button texts set above and
    // makes this dialog's own texts translatable.
    Translator = new TTranslator(this);
}

void TOrvTranslator::fillLocales()
{
    TLanguageManager &manager = TLanguageManager::instance();
    const QStringList names = manager.languages();
    Localesview->clearContents();
    // One row per language in the manager's order, so a row index is also an index into that list.
    Localesview->setRowCount(names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // The "native" entry, in any case, gets LCID 0 and no locale details.
        if (name.compare(QLatin1String("native"), Qt::CaseInsensitive) == 0) {
            Localesview->setItem(i, 0, Cell(QStringLiteral("Native")));
            Localesview->setItem(i, 1, IntCell(0));
            continue;
        }
        bool isNumber = false;
        const int lcid = name.toInt(&isNumber);
        // The name must be a plain decimal LCID: "1031" passes, but "01031" or "1031x" fails the
        // round trip and gets no locale.
        const TLocaleInfo *info = isNumber && QString::number(lcid) == name ? FindLocale(lcid) : nullptr;
        if (!info) continue;  // neither: the row stays empty
        Localesview->setItem(i, 0, Cell(info->displayName()));
        Localesview->setItem(i, 1, IntCell(info->lcid));
        Localesview->setItem(i, 2, Cell(QString::fromLatin1(info->abbreviation)));
        Localesview->setItem(i, 3, IntCell(CharsetOfLocale(info->lcid)));
        Localesview->setItem(i, 4, Cell(info->currencySymbol()));
        Localesview->setItem(i, 5, IntCell(info->ansiCodePage));
    }
    // Every language's name whole ("Deutsch (Deutschland)" is wider than the design's column).
    Localesview->resizeColumnToContents(0);
    // Example: a contents width of 150 becomes 158, while 60 is raised to the design width of 95.
    Localesview->setColumnWidth(0, std::max(Localesview->columnWidth(0) + 8, 95));
    // The last column gives way (it stretches into what is left): no scroll bar.
    Localesview->resizeColumnToContents(kColumns - 1);
}

// Returns -1 for an empty row or a cell without a number, which keeps such rows from choosing a
// language.
int TOrvTranslator::rowLcid(int row) const
{
    const QTableWidgetItem *item = Localesview->item(row, 1);
    if (!item) return -1;
    bool ok = false;
    const int lcid = item->data(Qt::DisplayRole).toInt(&ok);
    return ok ? lcid : -1;
}

void TOrvTranslator::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The grid fills the window above the buttons, which keep to the bottom right.
    const int buttonWidth = 75;
    const int buttonHeight = 25;
    // Example at 504×242: top is 209, Cancel sits at x 421, OK at x 338, and the grid is 201 high,
    // the same as in the constructor.
    const int top = height() - buttonHeight - 8;
    ESCBtn->setGeometry(width() - buttonWidth - 8, top, buttonWidth, buttonHeight);
    OKBtn->setGeometry(width() - 2 * buttonWidth - 16, top, buttonWidth, buttonHeight);
    Localesview->setGeometry(0, 0, width(), top - 8);
}

TOrvTranslator *OrvTranslator()
{
    return g_selection;
}

TOrvTranslator *CreateLanguageSelection()
{
    // An existing form is reused, never rebuilt.
    if (g_selection) return g_selection;
    // The directory is set before construction, because the constructor's fillLocales reads the
    // language list.
    TLanguageManager::instance().setDirectory(LanguageFolder());
    g_selection = new TOrvTranslator;
    SetTranslationActive(true);
    return g_selection;
}

void SelectLanguage(QWidget *opener)
{
    TOrvTranslator *form = g_selection;
    if (!form) return;
    // The old value is kept so the language is switched and stored only on a real change.
    const int old = CurrentLanguage;
    form->Localesview->clearSelection();
    for (int row = 0; row < form->Localesview->rowCount(); ++row) {
        // The current language's row is preselected; if no row matches, nothing is selected.
        if (form->rowLcid(row) == CurrentLanguage) form->Localesview->selectRow(row);
    }
    // A rejected dialog or an empty selection leaves `chosen` at the current language, so nothing
    // changes.
    int chosen = CurrentLanguage;
    if (ExecInFrontOf(form, opener) == QDialog::Accepted) {
        const QModelIndexList selected = form->Localesview->selectionModel()->selectedRows();
        // A row without a language (an unknown file name) chooses nothing.
        if (!selected.isEmpty()) {
            const int lcid = form->rowLcid(selected.first().row());
            if (lcid >= 0) chosen = lcid;
        }
    }
    if (chosen != old) {
        SetLanguage(chosen);
        // The choice is stored under "PROGRAMM"/"Language".
        IniWriteInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Language"), chosen);
    }
}

int LanguageCount()
{
    // Delegates to the language manager, as LanguageName does for one entry.
    return TLanguageManager::instance().languageCount();
}
QString LanguageName(int index)
{
    return TLanguageManager::instance().languageName(index);
}
