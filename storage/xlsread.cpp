#include "xlsworkbook.h"

#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

#include <cmath>
#include <vector>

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

constexpr qint64 kMaxWorkbookSize = qint64(256) * 1024 * 1024;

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

quint32 U32(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 U16(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

// FreeXL 1.0.6 trusts the name length of directory entries and reads past its
// buffer when a damaged file gives a longer one. The container's allocation
// tables and directory are therefore checked here first: a file that fails is
// damaged and never reaches FreeXL.
bool CompoundFileIsSound(const QByteArray &file)
{
    constexpr quint32 kEnd = 0xFFFFFFFE;
    if (file.size() < 512 || U16(file, 0x1C) != 0xFFFE || U16(file, 0x20) != 6) return false;
    const int shift = U16(file, 0x1E);
    if (shift != 9 && shift != 12) return false;
    const qint64 sectorSize = qint64(1) << shift;
    const qint64 sectors = (file.size() - sectorSize) / sectorSize;  // after the header sector
    if (sectors <= 0) return false;
    auto sectorAt = [&](quint32 id) { return sectorSize + qint64(id) * sectorSize; };

    // Allocation table sectors: 109 in the header, the rest in the DIFAT chain.
    const quint32 fatSectors = U32(file, 0x2C);
    if (fatSectors == 0 || fatSectors > quint32(sectors)) return false;
    std::vector<quint32> fatIds;
    for (quint32 i = 0; i < fatSectors && i < 109; ++i) fatIds.push_back(U32(file, 0x4C + 4 * i));
    quint32 difat = U32(file, 0x44);
    const qint64 perDifat = sectorSize / 4 - 1;
    for (quint32 k = 0; fatIds.size() < fatSectors; ++k) {
        if (difat >= quint32(sectors) || k > quint32(sectors)) return false;
        for (qint64 i = 0; i < perDifat && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(U32(file, sectorAt(difat) + 4 * i));
        difat = U32(file, sectorAt(difat) + 4 * perDifat);
    }
    std::vector<quint32> fat;
    fat.reserve(size_t(fatSectors) * size_t(sectorSize / 4));
    for (const quint32 id : fatIds) {
        if (id >= quint32(sectors)) return false;
        for (qint64 i = 0; i < sectorSize / 4; ++i) fat.push_back(U32(file, sectorAt(id) + 4 * i));
    }

    // Directory chain: every entry's name fits its 64-byte field.
    quint32 dir = U32(file, 0x30);
    for (qint64 walked = 0; dir != kEnd; ++walked) {
        if (dir >= quint32(sectors) || dir >= fat.size() || walked > sectors) return false;
        for (qint64 e = 0; e < sectorSize / 128; ++e) {
            const quint16 nameLength = U16(file, sectorAt(dir) + 128 * e + 0x40);
            if (nameLength > 64 || nameLength % 2) return false;
        }
        dir = fat[dir];
    }
    return true;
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
        if (file.size() > kMaxWorkbookSize)
            return failWith(TranslateText(QStringLiteral("Datei ist zu groß für eine Arbeitsmappe")));
        const QByteArray data = file.readAll();
        if (!data.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
            return failWith(TranslateText(QStringLiteral("Keine Excel-Arbeitsmappe (Excel 97-2003)")));
        if (!CompoundFileIsSound(data))
            return failWith(TranslateText(QStringLiteral("Arbeitsmappe ist beschädigt")));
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
