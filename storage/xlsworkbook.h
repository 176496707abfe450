// Excel 97-2003 workbooks (.xls): reading the first worksheet as text cells
// (through FreeXL) and writing one table of text and number cells (our own
// BIFF8 writer in a compound-file container).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>
#include <utility>

// ---------------------------------------------------------------- reading

// The first worksheet as text. Rows holds only the rows and columns in use
// (the first row always, it holds the headings), each row with as many cells
// as ColumnNumbers; RowNumbers / ColumnNumbers give their places on the sheet
// (from 0, ascending). A sheet with a lone cell far out costs what it holds,
// not its whole area.
struct TWorkbookSheet {
    QString Name;
    QVector<QStringList> Rows;
    QVector<int> RowNumbers, ColumnNumbers;

    // The sheet's extent: last row / column in use + 1.
    int rowCount() const { return RowNumbers.isEmpty() ? 0 : RowNumbers.last() + 1; }
    int columnCount() const { return ColumnNumbers.isEmpty() ? 0 : ColumnNumbers.last() + 1; }
    QString cell(int row, int column) const;  // by place on the sheet; empty where nothing is
};

// Numbers come as a spreadsheet shows them in the general format (up to 15
// significant digits, the program's decimal separator), dates and times as
// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" or "hh:mm:ss", text unchanged. On
// failure `sheet` is empty and `error` says why (missing file, not a
// workbook, damaged, password protected, no worksheet, too many cells in use).
bool ReadFirstWorksheet(const QString &fileName, TWorkbookSheet &sheet, QString *error = nullptr);

// The general form of a number cell as the reader gives it.
QString WorkbookNumberText(double value);

// ---------------------------------------------------------------- writing

struct TWorkbookCell {
    enum Kind { Empty, Text, Number };
    Kind kind = Empty;
    QString text;
    double number = 0;
    bool bold = false;
};

// A table of cells, rows and columns counted from 0; cells not set stay empty.
class TWorkbookTable {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;
    static constexpr int MaxTextLength = 32767;

    void clear() { m_cells.clear(); }
    // Each returns false (and changes nothing) for a place outside the format's limits.
    bool setText(int row, int column, const QString &text, bool bold = false);
    bool setNumber(int row, int column, double value, bool bold = false);
    bool setBold(int row, int column, bool bold);

    TWorkbookCell cell(int row, int column) const;
    int rowCount() const;     // last used row + 1
    int columnCount() const;  // last used column + 1
    // Cells in row order, then column order.
    const std::map<std::pair<int, int>, TWorkbookCell> &cells() const { return m_cells; }

private:
    std::map<std::pair<int, int>, TWorkbookCell> m_cells;
};

// The whole .xls file. Text longer than MaxTextLength is cut there, a number
// that is not finite is written as its text ("NaN", "Inf", "-Inf").
QByteArray BuildXlsWorkbook(const TWorkbookTable &table,
                            const QString &sheetName = QStringLiteral("Tabelle1"));

// Writes the workbook through a temporary file renamed over the old one.
bool WriteXlsWorkbook(const QString &fileName, const TWorkbookTable &table, QString *error = nullptr,
                      const QString &sheetName = QStringLiteral("Tabelle1"));
