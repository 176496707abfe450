// One text field of the series CSV export: read back as a spreadsheet reads a
// ";"-separated field, it is the text itself (with a leading apostrophe where
// the text would start a formula), and it never ends the field or the row early.
#include "series_history.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The field as a CSV reader gives it; false when the field would not be one
// whole field (a separator or line break outside quotes, a stray quote).
bool ReadField(const QString &field, QString *out)
{
    out->clear();
    if (!field.startsWith(QLatin1Char('"'))) {
        for (QChar c : field)
            if (c == QLatin1Char(';') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('"'))
                return false;
        *out = field;
        return true;
    }
    if (field.size() < 2 || !field.endsWith(QLatin1Char('"'))) return false;
    for (int i = 1; i < field.size() - 1; ++i) {
        if (field.at(i) == QLatin1Char('"')) {
            if (i + 1 >= field.size() - 1 || field.at(i + 1) != QLatin1Char('"')) return false;
            ++i;
        }
        *out += field.at(i);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString field = CsvTextField(text);
    QString read;
    if (!ReadField(field, &read)) std::abort();
    const bool formula = !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.at(0));
    if (read != (formula ? QStringLiteral("'") + text : text)) std::abort();
    if (!read.isEmpty() && QStringLiteral("=+-@\t\r").contains(read.at(0))) std::abort();
    return 0;
}
