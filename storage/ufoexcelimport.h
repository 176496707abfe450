// UFoExcelimport: the window that shows the parameter workbook's first
// worksheet and lets the operator take one row. Created once at program start
// and reused; the rules of the rows live in param_rules.
#pragma once

#include "param_rules.h"

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

struct TTracerSettings;
struct TWorkbookSheet;

class TFoExcelimport : public QDialog {
    Q_OBJECT
public:
    explicit TFoExcelimport(QWidget *parent = nullptr);

    QTableWidget *ExcelGrid;
    QPushButton *BitBtn1;  // OK
    QPushButton *BitBtn2;  // Abbrechen

    // The chosen row after Accepted.
    TExcelparam Excelparam;
    TParamColumns Columns;

    // Opens the window for `settings.ExcelParamFile` (asking for the file when
    // it is missing or ExcelDialogImmer is on; a chosen file is stored as
    // "ExcelParamFile"). Accepted with Excelparam filled, or Rejected.
    int Execute(TTracerSettings &settings);

    // Loads the first worksheet into the grid and finds the columns; a file
    // that cannot be read is reported as an error and leaves the grid empty.
    // The file is read on a thread of its own while this thread's events go
    // on (the main cycle's status query, S): a slow share or a damaged file
    // never holds the station up. False also when the event loop was told
    // to end meanwhile (program end).
    bool LoadWorkbook(const QString &fileName);
    // Takes row r: Accepted when its name cell is filled, Rejected otherwise.
    void TakeRow(int row);

    // The file dialog; tests replace it. Gets the folder to start in, gives
    // the chosen file or an empty text.
    std::function<QString(const QString &startFolder)> chooseFile;
    // The reading; tests replace it. Runs on the reading thread.
    std::function<bool(const QString &fileName, TWorkbookSheet &sheet, QString *error)> readSheet;

protected:
    bool m_loading = false;
    bool m_interrupted = false;  // the last loading ended with the event loop, unread
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The workbook selection: shows the window and checks the chosen row. True
// with `set` and `name` when the set may be sent; a failed check has been
// shown to the operator and changes nothing.
bool SelectWorkbookParameters(TFoExcelimport *window, TTracerSettings &settings, ParamSet &set, QString &name);
