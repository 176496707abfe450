// Workbook reader: any file gives either a rectangular sheet or an error text,
// never a crash.
#include "xlsworkbook.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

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
            if (row.size() != sheet.columnCount()) std::abort();
        if (sheet.rowCount() > 0 && sheet.columnCount() == 0) std::abort();
    } else if (error.isEmpty() || sheet.rowCount() != 0) {
        std::abort();
    }
    return 0;
}
