// The export window "Datenexport XLS": shows the value table of a series and
// writes it as a workbook when closed with OK (by the operator, or by its
// timer when no confirmation is needed). A workbook that cannot be written
// keeps the window open with the error; OK tries again, "Abbrechen" gives up.
#pragma once

#include "xlsworkbook.h"

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

class TFoExcelExport : public QDialog {
    Q_OBJECT
public:
    explicit TFoExcelExport(QWidget *parent = nullptr);

    QTableWidget *Exportgrid;
    QPushButton *OkBtn;
    QPushButton *EscBtn;
    QTimer *t1;

    // Target folder, file stem, and whether the operator must confirm.
    QString Zielpfad;
    QString Dateiname;
    bool Bestaetigen = true;

    // Clears the grid and fills it: `rows` x `columns`, texts and bold marks.
    void Fill(const TWorkbookTable &table, int rows, int columns);
    // The grid as a workbook table (text cells, bold where marked).
    TWorkbookTable GridTable() const;
    // Zielpfad + "/" + Dateiname + ".xls"
    QString FileName() const;
    // The last failed write's message; empty after a successful one.
    QString lastError() const { return m_lastError; }
    bool written() const { return m_written; }

    static constexpr int kTimerMs = 2000;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void t1Timer();
    QString m_lastError;
    bool m_written = false;
};
