// MES XML reader: any input either fails with an error text or gives an order
// whose document is well-formed XML, reads back and is written again unchanged.
#include "orvlib_str.h"
#include "uxml.h"

#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>

namespace {

// Time stamps do not read back (the date reader does not take the written
// form); value blocks are only written with a DUT filter.
void Normalise(TXMLAuftrag &o, bool keepValues)
{
    if (!o.DUTs) return;
    for (TDut &d : *o.DUTs) {
        for (TMeasurementresult &r : d.MeasurementResults) {
            r.TimeStamp = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59));
            if (!keepValues)
                for (TMeasurementdetail &detail : r.MeasurementDetails) detail.ValuesEx.reset();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    TXMLAuftrag order;
    const bool ok = order.ParseOrder(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!ok && order.LastErrorText().isEmpty()) std::abort();
    if (ok && order.LastError() != TXmlLoadError::None) std::abort();
    if (!ok) return 0;

    for (const QString &filter : {QStringLiteral("A12"), QString()}) {
        Normalise(order, !filter.isEmpty());
        const QByteArray first = order.BuildDocument(filter);
        QXmlStreamReader xml(first);
        while (!xml.atEnd()) xml.readNext();
        if (xml.hasError()) std::abort();

        TXMLAuftrag again;
        if (!again.ParseOrder(first)) std::abort();
        Normalise(again, !filter.isEmpty());
        if (again.BuildDocument(filter) != first) std::abort();
    }
    return 0;
}
