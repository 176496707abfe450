#include "xlsworkbook.h"

#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

#include <cmath>

QString TWorkbookSheet::cell(int row, int column) const
{
    if (row < 0 || row >= Rows.size()) return QString();
    const QStringList &r = Rows.at(row);
    return column >= 0 && column < r.size() ? r.at(column) : QString();
}

QString WorkbookNumberText(double value)
{
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    return FloatToStrGeneral(value);
}

namespace {

QString FreeXlErrorText(int code)
{
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return TranslateText(QStringLiteral("Datei kann nicht gelesen werden"));
        case FREEXL_INSUFFICIENT_MEMORY:
            return TranslateText(QStringLiteral("Nicht genug Speicher"));
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
            return TranslateText(QStringLiteral("Keine Excel-Arbeitsmappe (Excel 97-2003)"));
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return TranslateText(QStringLiteral("Datei enthält keine Excel-Arbeitsmappe (Excel 97-2003)"));
        case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
            return TranslateText(QStringLiteral("Arbeitsmappe enthält kein Tabellenblatt"));
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER:
            return TranslateText(QStringLiteral("Zeichensatz der Arbeitsmappe wird nicht unterstützt"));
        default:
            return TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt"));
    }
}

class TFreeXlHandle {
public:
    ~TFreeXlHandle()
    {
        if (handle) freexl_close(handle);
    }
    const void *handle = nullptr;
};

QString CellText(const FreeXL_CellValue &value)
{
    switch (value.type) {
        case FREEXL_CELL_INT:
            return QString::number(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return WorkbookNumberText(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return value.value.text_value ? QString::fromUtf8(value.value.text_value) : QString();
        default:
            return QString();
    }
}

}  // namespace

bool ReadFirstWorksheet(const QString &fileName, TWorkbookSheet &sheet, QString *error)
{
    sheet = TWorkbookSheet();
    auto failWith = [&](const QString &text) {
        if (error) *error = text + QStringLiteral(": ") + fileName;
        return false;
    };
    const QFileInfo info(fileName);
    if (!info.exists()) return failWith(TranslateText(QStringLiteral("Datei nicht gefunden")));
    if (!info.isFile()) return failWith(TranslateText(QStringLiteral("Keine Datei")));

    {
        // FreeXL reports a short or foreign file as a read error; tell the operator what it is.
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return failWith(TranslateText(QStringLiteral("Datei kann nicht gelesen werden")));
        if (file.read(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            return failWith(TranslateText(QStringLiteral("Keine Excel-Arbeitsmappe (Excel 97-2003)")));
    }

    TFreeXlHandle xls;
    const QByteArray path = QFile::encodeName(fileName);
    int rc = freexl_open(path.constData(), &xls.handle);
    if (rc != FREEXL_OK) return failWith(FreeXlErrorText(rc));

    unsigned int value = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
        value == FREEXL_BIFF_OBFUSCATED)
        return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist kennwortgeschützt")));
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &value) != FREEXL_OK || value == 0)
        return failWith(TranslateText(QStringLiteral("Arbeitsmappe enthält kein Tabellenblatt")));

    rc = freexl_select_active_worksheet(xls.handle, 0);
    if (rc != FREEXL_OK) return failWith(FreeXlErrorText(rc));
    const char *name = nullptr;
    if (freexl_get_worksheet_name(xls.handle, 0, &name) == FREEXL_OK && name)
        sheet.Name = QString::fromUtf8(name);

    unsigned int rows = 0;
    unsigned short columns = 0;
    rc = freexl_worksheet_dimensions(xls.handle, &rows, &columns);
    if (rc != FREEXL_OK) return failWith(FreeXlErrorText(rc));

    // Read sparse first, so a sheet that claims a large area but uses little
    // of it costs only what it holds.
    struct Cell {
        unsigned int row;
        unsigned short column;
        QString text;
    };
    std::vector<Cell> used;
    int usedRows = 0;
    int usedColumns = 0;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK) continue;
            QString text = CellText(cell);
            if (text.isEmpty()) continue;
            usedRows = int(r) + 1;
            usedColumns = qMax(usedColumns, int(c) + 1);
            used.push_back(Cell{r, c, std::move(text)});
        }
    }
    sheet.Rows.resize(usedRows);
    for (QStringList &row : sheet.Rows) {
        row.reserve(usedColumns);
        for (int c = 0; c < usedColumns; ++c) row.append(QString());
    }
    for (Cell &cell : used) sheet.Rows[int(cell.row)][cell.column] = std::move(cell.text);
    return true;
}
