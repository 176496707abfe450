/*
 * A modal picker with a read-only grid of up to eight columns, a caption label, an input line and
 * three buttons at fixed positions. The caller fills the grid, through setRows or directly, runs
 * exec, and afterwards reads selectedEntry, selectedRow and FaufBeenden. OK and Return go through
 * UebernehmenClick, which accepts the current row. When typed text is not yet in column 0,
 * UebernehmenClick first asks and then adds the text as a new row in sorted order. SelectDut uses
 * the same window with one stretched column and the input line hidden.
 */
#include "ufokatalogselect.h"

#include "mes_workflow.h"
#include "orvlib_eingabe.h"
#include "orvlib_setup.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"

#include <QHeaderView>
#include <QKeyEvent>

TFoKatalogSelect::TFoKatalogSelect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FoKatalogSelect"));
    // Fixed design positions, no layout: the form customisation moves and sizes
    // the controls and restores them on the next creation.
    resize(640, 420);
    KatalogName = new QLabel(QString::fromUtf8("Eintrag auswählen"), this);
    KatalogName->setObjectName(QStringLiteral("KatalogName"));
    KatalogName->setGeometry(8, 8, 624, 20);
    // Eight columns by default; setRows fills only these, and SelectDut narrows the grid to one.
    Grid = new QTableWidget(0, 8, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setGeometry(8, 32, 624, 300);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(30);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    Grid->setProperty("orvNoTranslate", true);  // the caller's entries
    eingabe = new QLineEdit(this);
    eingabe->setObjectName(QStringLiteral("eingabe"));
    eingabe->setGeometry(8, 340, 624, 26);
    Uebernehmen = new QPushButton(QStringLiteral("OK"), this);
    Uebernehmen->setObjectName(QStringLiteral("Uebernehmen"));
    Uebernehmen->setGeometry(8, 378, 150, 32);
    nichtuebernehmen = new QPushButton(QStringLiteral("Abbrechen"), this);
    nichtuebernehmen->setObjectName(QStringLiteral("nichtuebernehmen"));
    nichtuebernehmen->setGeometry(166, 378, 150, 32);
    FAUFBeenden = new QPushButton(QStringLiteral("FAUF beenden"), this);
    FAUFBeenden->setObjectName(QStringLiteral("FAUFBeenden"));
    FAUFBeenden->setGeometry(482, 378, 150, 32);
    // With autoDefault off, a focused button ignores Return, so the key reaches keyPressEvent and
    // runs UebernehmenClick instead of pressing whichever button has focus.
    for (QPushButton *b : {Uebernehmen, nichtuebernehmen, FAUFBeenden}) b->setAutoDefault(false);

    connect(Uebernehmen, &QPushButton::clicked, this, &TFoKatalogSelect::UebernehmenClick);
    connect(nichtuebernehmen, &QPushButton::clicked, this, &QDialog::reject);
    // The flag is set before rejecting, so the caller sees Rejected together with FaufBeenden.
    connect(FAUFBeenden, &QPushButton::clicked, this, [this] {
        FaufBeenden = true;
        reject();
    });
    // A double click accepts with the row the click made current.
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    new TTranslator(this);
    AttachFormSetup(this);
    Grid->setFocus();
}

void TFoKatalogSelect::setRows(const QList<QStringList> &rows)
{
    // Cells missing from a short row come out empty through value(c); cells beyond the grid's
    // columns are dropped.
    Grid->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < Grid->columnCount(); ++c)
            Grid->setItem(r, c, new QTableWidgetItem(rows.at(r).value(c)));
    if (!rows.isEmpty()) Grid->setCurrentCell(0, 0);
}

QString TFoKatalogSelect::selectedEntry() const
{
    // With no current row, currentRow is -1, item gives null and the entry is empty.
    const QTableWidgetItem *item = Grid->item(Grid->currentRow(), 0);
    return item ? item->text() : QString();
}

void TFoKatalogSelect::UebernehmenClick()
{
    const QString text = eingabe->text();
    // Nothing typed: the current row is accepted as it is.
    if (text.isEmpty()) {
        accept();
        return;
    }
    // Text already present in column 0, compared in any case, is accepted without adding a row.
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const QTableWidgetItem *item = Grid->item(r, 0);
        if (item && item->text().compare(text, Qt::CaseInsensitive) == 0) {
            accept();
            return;
        }
    }
    // When the question is refused, the text is cleared and the window stays open for another
    // choice.
    if (!AskYesNo(TranslateText(QStringLiteral("Neuer Eintrag : <BR>  ")) + text +
                  TranslateText(QStringLiteral("<BR>in Liste aufnehmen?")))) {
        eingabe->clear();
        Grid->setFocus();
        return;
    }
    // On yes, the text becomes column 0 of a new last row with the other cells empty, and the grid
    // is then sorted ascending on column 0.
    const int row = Grid->rowCount();
    Grid->insertRow(row);
    for (int c = 0; c < Grid->columnCount(); ++c)
        Grid->setItem(row, c, new QTableWidgetItem(c == 0 ? text : QString()));
    Grid->sortItems(0);
    const QString upper = text.toUpper();
    // After sorting, the first row whose column 0 begins with the typed text, both upper-cased,
    // becomes current, and that row is what the caller reads.
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const QTableWidgetItem *item = Grid->item(r, 0);
        if (item && item->text().toUpper().startsWith(upper)) {
            Grid->setCurrentCell(r, 0);
            break;
        }
    }
    accept();
}

// Return and Enter run the same check as OK; Escape rejects like Abbrechen.
void TFoKatalogSelect::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            UebernehmenClick();
            return;
        case Qt::Key_Escape:
            reject();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

QString SelectDut(const QStringList &dutCaptions, QWidget *parent)
{
    // DutChoiceRows supplies the captions, the tested flags and the row to preselect; with no rows
    // the window is never created.
    const TDutChoice choice = DutChoiceRows(dutCaptions);
    if (choice.Rows.isEmpty()) return QString();
    TFoKatalogSelect w(parent);
    w.setWindowTitle(TranslateText(QStringLiteral("DUT Auswahl")));
    w.KatalogName->setText(TranslateText(QString::fromUtf8("DUT auswählen")));
    // One column of DUTs across the grid: the catalogue's other columns stay out.
    w.Grid->setColumnCount(1);
    w.Grid->horizontalHeader()->setStretchLastSection(true);
    w.Grid->setRowCount(choice.Rows.size());
    const QColor grey(128, 128, 128);
    for (int r = 0; r < choice.Rows.size(); ++r) {
        auto *item = new QTableWidgetItem(choice.Rows.at(r));
        // Tested DUTs stay selectable; only their background is grey.
        if (choice.Tested.at(r)) item->setBackground(grey);
        w.Grid->setItem(r, 0, item);
    }
    // Hidden, so the input stays empty and OK or Return always accept the current row.
    w.eingabe->hide();
    // A negative Preselected leaves the current cell as the grid has it.
    if (choice.Preselected >= 0) w.Grid->setCurrentCell(choice.Preselected, 0);
    // Accepted gives column 0 of the current row. A rejection gives kEndOrderAnswer only after
    // FAUF beenden, and empty otherwise.
    if (w.exec() == QDialog::Accepted) return w.selectedEntry();
    return w.FaufBeenden ? kEndOrderAnswer : QString();
}
