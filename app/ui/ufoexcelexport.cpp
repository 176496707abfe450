/*
 * Shows a series' value table in a read-only grid and writes it as an .xls workbook when the
 * dialog is accepted. Fill loads the grid from a TWorkbookTable, and GridTable reads the grid
 * back, so the workbook holds whatever the grid holds at that moment. A single-shot timer,
 * restarted on each show, accepts the dialog by itself when Bestaetigen is false. done() catches
 * every accept, creates the folder and writes the file, and keeps the dialog open when either step
 * fails.
 */
#include "ufoexcelexport.h"

#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "orvlib_translator.h"
#include "save_flow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

TFoExcelExport::TFoExcelExport(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FoExcelExport"));
    setWindowTitle(QStringLiteral("Datenexport XLS"));
    resize(760, 520);
    auto *v = new QVBoxLayout(this);
    Exportgrid = new QTableWidget(this);
    Exportgrid->setObjectName(QStringLiteral("Exportgrid"));
    Exportgrid->horizontalHeader()->hide();
    Exportgrid->verticalHeader()->hide();
    Exportgrid->verticalHeader()->setDefaultSectionSize(21);
    Exportgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Exportgrid->setProperty("orvNoTranslate", true);
    v->addWidget(Exportgrid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    EscBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    EscBtn->setObjectName(QStringLiteral("EscBtn"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(EscBtn);
    v->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(EscBtn, &QPushButton::clicked, this, &QDialog::reject);

    t1 = new QTimer(this);
    t1->setObjectName(QStringLiteral("t1"));
    // Single-shot, so each showing gets at most one automatic accept.
    t1->setSingleShot(true);
    t1->setInterval(kTimerMs);
    connect(t1, &QTimer::timeout, this, &TFoExcelExport::t1Timer);
    new TTranslator(this);
}

void TFoExcelExport::Fill(const TWorkbookTable &table, int rows, int columns)
{
    Exportgrid->clear();
    Exportgrid->setColumnCount(columns);
    Exportgrid->setRowCount(rows);
    for (const auto &entry : table.cells()) {
        const int row = entry.first.first, column = entry.first.second;
        // Cells outside the requested size are dropped: with rows = 5, a cell in row 5 is skipped,
        // because the valid rows run from 0 to 4.
        if (row >= rows || column >= columns) continue;
        auto *item = new QTableWidgetItem(entry.second.text);
        if (entry.second.bold) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
        Exportgrid->setItem(row, column, item);
    }
}

TWorkbookTable TFoExcelExport::GridTable() const
{
    TWorkbookTable table;
    // Only cells that have an item are copied, so empty grid cells stay absent from the table.
    for (int r = 0; r < Exportgrid->rowCount(); ++r)
        for (int c = 0; c < Exportgrid->columnCount(); ++c)
            if (const QTableWidgetItem *item = Exportgrid->item(r, c))
                table.setText(r, c, item->text(), item->font().bold());
    return table;
}

QString TFoExcelExport::FileName() const
{
    return SeriesFileName(Zielpfad, Dateiname, QStringLiteral(".xls"));
}

void TFoExcelExport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Reset on each showing, so written() reports only the outcome of this showing.
    m_written = false;
    t1->start();
}

void TFoExcelExport::t1Timer()
{
    t1->stop();
    // With Bestaetigen set, the timeout does nothing and only the operator's OK writes the file.
    if (!Bestaetigen) accept();
}

void TFoExcelExport::done(int result)
{
    // Stopped first, so the timer cannot accept again while an error message is shown or a retry
    // is pending.
    t1->stop();
    if (result == QDialog::Accepted) {
        QString why;
        const QString name = FileName();
        // The || short-circuits: if the folder cannot be created, no write is attempted, and only
        // m_lastError carries the reason because why stays empty.
        if (!CreateDataFolder(Zielpfad, name, &m_lastError) || !WriteXlsWorkbook(name, GridTable(), &why)) {
            if (!why.isEmpty()) m_lastError = why;  // names the file and the reason already
            ShowErrorMsg(m_lastError);
            return;  // stays open: OK tries again, "Abbrechen" gives up
        }
        m_lastError.clear();
        m_written = true;
    }
    // A reject reaches this point directly and writes nothing.
    QDialog::done(result);
}
