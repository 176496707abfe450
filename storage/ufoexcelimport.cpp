/*
 * Shows the first worksheet of a parameter workbook in a read-only grid and hands one chosen row
 * to the parameter rules. Execute settles the file, asking through chooseFile when needed and
 * storing the choice. LoadWorkbook reads the sheet on a worker thread while a local event loop
 * keeps this thread's events going, then fills the grid and finds the columns from the heading
 * row. OK, Return, Enter or a double click pass a row to TakeRow, which accepts only a row that
 * TakeParamRow can turn into Excelparam. SelectWorkbookParameters then checks that row against the
 * station's limits.
 */
#include "ufoexcelimport.h"

#include "orvlib_ini.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"
#include "orvlib_ui.h"
#include "tracer_settings.h"
#include "xlsworkbook.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

TFoExcelimport::TFoExcelimport(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FoExcelimport"));
    setWindowTitle(QString::fromUtf8("Messparameter aus Excel übernehmen"));
    resize(760, 420);
    auto *v = new QVBoxLayout(this);
    ExcelGrid = new QTableWidget(this);
    ExcelGrid->setObjectName(QStringLiteral("ExcelGrid"));
    ExcelGrid->horizontalHeader()->setDefaultSectionSize(80);
    ExcelGrid->verticalHeader()->setMinimumSectionSize(1);
    ExcelGrid->verticalHeader()->setDefaultSectionSize(21);
    ExcelGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ExcelGrid->horizontalHeader()->hide();
    ExcelGrid->verticalHeader()->hide();
    ExcelGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ExcelGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ExcelGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ExcelGrid->setProperty("orvNoTranslate", true);  // workbook contents
    v->addWidget(ExcelGrid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    v->addLayout(buttons);

    // OK takes the current row; with no current row TakeRow gets -1 and the window is rejected.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { TakeRow(ExcelGrid->currentRow()); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The double-clicked row is selected first so that the grid shows what was taken, and that
    // row, not the previous current one, is passed on.
    connect(ExcelGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        ExcelGrid->selectRow(row);
        TakeRow(row);
    });
    // The default chooser starts in the given folder, offers *.xls files and all files, and gives
    // an empty text when it is cancelled or nothing was picked.
    chooseFile = [this](const QString &startFolder) {
        QFileDialog dialog(this, windowTitle(), startFolder, TranslateText(QStringLiteral("Excel-Arbeitsmappe")) +
                                                                 QStringLiteral(" (*.xls);;* (*)"));
        dialog.setDefaultSuffix(QStringLiteral("xls"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    new TTranslator(this);
}

void TFoExcelimport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CenterOnScreen(this);
    ExcelGrid->setFocus();
}

// Return and Enter are caught here before QDialog sees them, so they take the current row exactly
// as OK does; Escape rejects like Abbrechen.
void TFoExcelimport::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            TakeRow(ExcelGrid->currentRow());
            return;
        case Qt::Key_Escape:
            reject();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

bool TFoExcelimport::LoadWorkbook(const QString &fileName)
{
    // A second load that arrives through the events of the wait loop below, while one is still
    // reading, is refused; the rollback clears the flag on every return.
    if (m_loading) return false;
    const QScopedValueRollback<bool> loading(m_loading, true);
    m_interrupted = false;
    // The previous workbook's cells and columns are dropped first, so a failed or interrupted load
    // leaves an empty grid and no columns.
    ExcelGrid->clear();
    ExcelGrid->setRowCount(0);
    ExcelGrid->setColumnCount(0);
    Columns = TParamColumns();
    // Shared with the worker: sheet, error and ok are written before done is set, and they are
    // read here only after done has been seen true and the thread has been joined.
    struct TRead {
        TWorkbookSheet sheet;
        QString error;
        bool ok = false;
        std::atomic<bool> done{false};
    } read;
    QEventLoop wait;
    // When set, readSheet replaces the real reader.
    const auto reader = readSheet ? readSheet : ReadFirstWorksheet;
    // The worker captures read and wait by reference. The join below is reached on every path, so
    // both stay alive until the worker has returned.
    std::thread worker([&] {
        read.ok = reader(fileName, read.sheet, &read.error);
        read.done = true;
        QMetaObject::invokeMethod(&wait, "quit", Qt::QueuedConnection);
    });
    // Ends early only when the program is told to end: then nothing is shown.
    if (!read.done) wait.exec();
    // Read after the loop has returned: false only when the loop was ended from outside before the
    // reader finished.
    m_interrupted = !read.done;
    // Joined even after an interruption, so LoadWorkbook returns only once the reader itself has
    // returned.
    worker.join();
    if (m_interrupted) return false;
    const TWorkbookSheet &sheet = read.sheet;
    if (!read.ok) {
        ShowErrorMsg(read.error);  // the reader's text names the file
        return false;
    }
    // The rows and columns in use only.
    const int rows = sheet.Rows.size(), columns = sheet.ColumnNumbers.size();
    ExcelGrid->setRowCount(rows);
    ExcelGrid->setColumnCount(columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) ExcelGrid->setItem(r, c, new QTableWidgetItem(sheet.Rows[r][c]));
    for (int c = 0; c < columns; ++c) ExcelGrid->resizeColumnToContents(c);
    // The first row is the heading row: FindParamColumns locates the parameter columns from its
    // texts.
    if (rows > 0) Columns = FindParamColumns(sheet.Rows.first());
    // The first data row is preselected when there is one; a sheet with only a heading row leaves
    // no current row.
    if (rows > 1) ExcelGrid->setCurrentCell(1, 0);
    return true;
}

void TFoExcelimport::TakeRow(int row)
{
    QStringList cells;
    // A negative row collects no cells at all.
    for (int c = 0; row >= 0 && c < ExcelGrid->columnCount(); ++c) {
        const QTableWidgetItem *item = ExcelGrid->item(row, c);
        cells << (item ? item->text() : QString());
    }
    // The heading row has no name cell; it cannot be chosen either.
    if (row >= 1 && TakeParamRow(cells, Columns, Excelparam))
        accept();
    else
        reject();
}

int TFoExcelimport::Execute(TTracerSettings &settings)
{
    // Cleared first, so after any Rejected return Excelparam holds no earlier row.
    Excelparam = TExcelparam();
    QString file = settings.ExcelParamFile;
    if (settings.ExcelDialogImmer || !QFileInfo::exists(file)) {
        // The chooser starts in the stored file's folder. A cancelled choice keeps the stored
        // name, which still loads when only ExcelDialogImmer caused the question.
        const QString chosen = chooseFile ? chooseFile(QFileInfo(file).absolutePath()) : QString();
        if (!chosen.isEmpty()) {
            // Stored both in the running settings and in the ini file under kSectionMessparameter,
            // so the next call finds the file without asking.
            file = settings.ExcelParamFile = chosen;
            IniWriteString(QLatin1String(kSectionMessparameter), QStringLiteral("ExcelParamFile"), chosen);
        }
    }
    // Refused while a load is still waiting in its event loop, and when no existing file is left
    // to read.
    if (m_loading || !QFileInfo(file).isFile()) return QDialog::Rejected;
    LoadWorkbook(file);
    // Only an interrupted load ends here. A file the reader refused has already been reported, and
    // the window still opens with its empty grid.
    if (m_interrupted) return QDialog::Rejected;
    return exec();
}

bool SelectWorkbookParameters(TFoExcelimport *window, TTracerSettings &settings, ParamSet &set, QString &name)
{
    // Cleared first, so every false return leaves an empty set.
    set = ParamSet();
    // An accepted row without a name counts as no choice.
    if (window->Execute(settings) != QDialog::Accepted || window->Excelparam.Name.isEmpty()) return false;
    TParamLimits limits;
    limits.MaxSpannung = settings.MAX_Spannung_V;
    limits.MaxStrom = settings.MAX_Strom_mueA;
    limits.MaxDauer = settings.MAX_Dauer_s;
    limits.MaxRampe = settings.MAX_Rampe_s;
    limits.Frequenzwerte = settings.Frequenzwerte.items();
    limits.Frequenzen = settings.Frequenzen.items();
    // BuildParamSet fills set and gives back the collected complaints. Any text at all makes this
    // a false return after the hint, and name stays unchanged.
    const QString collected = BuildParamSet(window->Excelparam, limits, set);
    if (!collected.isEmpty()) {
        ShowHintMsg(collected);
        return false;
    }
    name = window->Excelparam.Name;
    return true;
}
