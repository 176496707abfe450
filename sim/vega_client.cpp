/*
 * Builds the order documents that the simulated MES client drops into the exchange folder, and
 * summarises the result documents that come back, both with Qt's XML stream classes.
 * VegaOrderDocument wraps a fixed lot layout around the kDetails table. It uses VegaLot for the
 * lot number and Number for every measured, limit and condition value. VegaResultSummary walks a
 * result file by element depth and collects the DMX, Status and Tested children of each DUT.
 * VegaWriteFile stores a document so that the target is replaced only after the whole document has
 * been written.
 */
#include "vega_client.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// One measurement detail of every DUT: its limits, the value a tested DUT reports, and the single
// condition it was measured under.
struct TDetail {
    const char *parameter, *source, *unit;
    double lower, upper;
    int rangeMode;
    double measured;  // the value of a tested DUT
    const char *condition, *conditionUnit;
    double conditionValue;
};

// Three rows, so each DUT's single result carries three MeasurementDetail elements, written in
// this order.
const TDetail kDetails[] = {
    {"VR-Max", "VR", "V", 1200, 1600, 1, 1342.5, "IR-Max", "uA", 10},
    {"IR", "IR", "uA", 0, 10, 2, 3.84, "VR-Max", "V", 1200},
    {"VD", "VD", "V", 0, 1.2, 2, 0.93, "ID-Max", "uA", 1000},
};

// Fixed-point with four decimals, e.g. 1342.5 becomes "1342.5000" and 0 becomes "0.0000".
QString Number(double v)
{
    return QString::number(v, 'f', 4);
}

}  // namespace

QString VegaLot(int n)
{
    // 814 + n is zero-padded to at least four digits: n = 1 gives "L2412-0815", and from n = 9186
    // on the number has five digits.
    return QStringLiteral("L2412-%1").arg(814 + n, 4, 10, QLatin1Char('0'));
}

QByteArray VegaOrderDocument(int n)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("LotProcessStep"));
    w.writeAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    w.writeAttribute(QStringLiteral("xmlns:xsd"), QStringLiteral("http://www.w3.org/2001/XMLSchema"));
    w.writeTextElement(QStringLiteral("ProductNo"), QStringLiteral("BY1200-HV"));
    w.writeTextElement(QStringLiteral("LotNo"), VegaLot(n));
    w.writeTextElement(QStringLiteral("EquipmentNo"), QStringLiteral("TK419-02"));
    w.writeTextElement(QStringLiteral("ProcessStepPos"), QStringLiteral("0040"));
    w.writeTextElement(QStringLiteral("ProcessStepName"), QStringLiteral("Sperrkennlinie 1200 V"));
    w.writeStartElement(QStringLiteral("DUTs"));
    // Four DUTs, of which only the second is marked tested and reports the measured values; the
    // others report status 0 and value 0 in every detail.
    for (int d = 1; d <= 4; ++d) {
        const bool tested = d == 2;
        w.writeStartElement(QStringLiteral("DUT"));
        // The lot's number followed by the DUT index padded to three digits, so n = 1, d = 2 gives
        // "24120815002".
        w.writeTextElement(QStringLiteral("DMX"), QStringLiteral("2412%1%2").arg(814 + n, 4, 10, QLatin1Char('0'))
                                                      .arg(d, 3, 10, QLatin1Char('0')));
        w.writeTextElement(QStringLiteral("Status"), tested ? QStringLiteral("1") : QStringLiteral("0"));
        w.writeTextElement(QStringLiteral("Tested"), tested ? QStringLiteral("1") : QStringLiteral("0"));
        w.writeStartElement(QStringLiteral("MeasurementResults"));
        w.writeStartElement(QStringLiteral("MeasurementResult"));
        w.writeTextElement(QStringLiteral("Number"), QStringLiteral("1"));
        w.writeTextElement(QStringLiteral("Status"), tested ? QStringLiteral("1") : QStringLiteral("0"));
        w.writeTextElement(QStringLiteral("TimeStamp"), QStringLiteral("2024-12-08T06:00:00"));
        w.writeTextElement(QStringLiteral("SystemNumber"), QStringLiteral("419"));
        w.writeStartElement(QStringLiteral("MeasurementDetails"));
        for (const TDetail &t : kDetails) {
            w.writeStartElement(QStringLiteral("MeasurementDetail"));
            w.writeTextElement(QStringLiteral("Parameter"), QLatin1String(t.parameter));
            w.writeTextElement(QStringLiteral("Source"), QLatin1String(t.source));
            w.writeTextElement(QStringLiteral("Value"), Number(tested ? t.measured : 0));
            w.writeTextElement(QStringLiteral("LowerLimit"), Number(t.lower));
            w.writeTextElement(QStringLiteral("UpperLimit"), Number(t.upper));
            w.writeTextElement(QStringLiteral("Unit"), QLatin1String(t.unit));
            w.writeTextElement(QStringLiteral("RangeMode"), QString::number(t.rangeMode));
            w.writeStartElement(QStringLiteral("Conditions"));
            w.writeStartElement(QStringLiteral("Condition"));
            w.writeTextElement(QStringLiteral("Parameter"), QLatin1String(t.condition));
            // There is one fixed condition value, so minimum and maximum are written equal.
            w.writeTextElement(QStringLiteral("MinValue"), Number(t.conditionValue));
            w.writeTextElement(QStringLiteral("MaxValue"), Number(t.conditionValue));
            w.writeTextElement(QStringLiteral("Unit"), QLatin1String(t.conditionUnit));
            w.writeTextElement(QStringLiteral("RangeMode"), QStringLiteral("0"));
            w.writeEndElement();  // Condition
            w.writeEndElement();  // Conditions
            w.writeTextElement(QStringLiteral("Status"), tested ? QStringLiteral("1") : QStringLiteral("0"));
            w.writeEndElement();  // MeasurementDetail
        }
        w.writeEndElement();  // MeasurementDetails
        w.writeEndElement();  // MeasurementResult
        w.writeEndElement();  // MeasurementResults
        w.writeEndElement();  // DUT
    }
    w.writeEndElement();  // DUTs
    w.writeEndElement();  // LotProcessStep
    w.writeEndDocument();
    return out;
}

QString VegaResultSummary(const QString &fileName)
{
    QFile f(fileName);
    // A missing or unreadable file gives the same prefix as malformed XML, followed by the file
    // error.
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("nicht lesbar: ") + f.errorString();
    QXmlStreamReader r(&f);
    QStringList duts;
    QString dmx, status, tested;
    // Holds the names of the open elements from the root down. Text is taken only from elements
    // four deep whose parent at depth three is a DUT, so the Status inside MeasurementResult,
    // which sits deeper, never overwrites the DUT's own Status.
    QStringList path;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path << r.name().toString();
        } else if (r.isEndElement()) {
            // A DUT's line uses the last DMX, Status and Tested texts seen, e.g. "24120815002
            // Status 1 geprüft"; the word is added only when Tested is exactly "1".
            if (path.size() == 3 && path.last() == QLatin1String("DUT"))
                duts << QStringLiteral("%1 Status %2%3")
                            .arg(dmx, status, tested == QLatin1String("1") ? QStringLiteral(" geprüft") : QString());
            path.removeLast();
        } else if (r.isCharacters() && path.size() == 4 && path.at(2) == QLatin1String("DUT")) {
            if (path.last() == QLatin1String("DMX")) dmx = r.text().toString();
            if (path.last() == QLatin1String("Status")) status = r.text().toString();
            if (path.last() == QLatin1String("Tested")) tested = r.text().toString();
        }
    }
    // The reader reports atEnd() on a parse error, so a file broken midway yields only the error
    // text and drops the DUTs already read.
    if (r.hasError()) return QStringLiteral("nicht lesbar: ") + r.errorString();
    return duts.isEmpty() ? QStringLiteral("ohne DUT") : duts.join(QStringLiteral(", "));
}

bool VegaWriteFile(const QString &fileName, const QByteArray &data)
{
    QSaveFile f(fileName);
    // QSaveFile writes a temporary file and renames it over fileName only on commit(). A failed
    // open or a short write skips commit, the temporary file is discarded, and an existing file
    // stays as it was.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}
