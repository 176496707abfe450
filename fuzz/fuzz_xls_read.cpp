// Workbook reader: any file gives either a rectangular sheet of the rows and
// columns in use (their places ascending) or an error text, never a crash.
#include "xlsworkbook.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // FreeXL reads from a path; one scratch file per process.
    static const QString name =
        QDir::tempPath() + QStringLiteral("/tk419_fuzz_xls_%1.xls").arg(QString::number(getpid()));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TWorkbookSheet sheet;
    QString error;
    if (ReadFirstWorksheet(name, sheet, &error)) {
        for (const QStringList &row : sheet.Rows)
            if (row.size() != sheet.ColumnNumbers.size()) std::abort();
        if (!sheet.Rows.isEmpty() && sheet.ColumnNumbers.isEmpty()) std::abort();
        if (sheet.RowNumbers.size() != sheet.Rows.size()) std::abort();
        if (!std::is_sorted(sheet.RowNumbers.begin(), sheet.RowNumbers.end()) ||
            std::adjacent_find(sheet.RowNumbers.begin(), sheet.RowNumbers.end()) != sheet.RowNumbers.end() ||
            !std::is_sorted(sheet.ColumnNumbers.begin(), sheet.ColumnNumbers.end()) ||
            std::adjacent_find(sheet.ColumnNumbers.begin(), sheet.ColumnNumbers.end()) != sheet.ColumnNumbers.end())
            std::abort();
    } else if (error.isEmpty() || !sheet.Rows.isEmpty()) {
        std::abort();
    }
    return 0;
}
