/*
 * Holds an order document's model (lot step, DUTs, measurement results, and details with
 * conditions and curve points) and moves it between text and memory. BuildText writes the model as
 * fixed, indented CRLF text in a set element order, and SaveOrder encodes that text and writes it
 * in one step. LoadOrder reads a file, and ParseOrder decodes it, joins its lines and walks the
 * tags from NextTag through a state machine that mirrors the nesting. ApplyMeasurement matches a
 * DUT by DMX, takes each detail's measured value through the source symbols, judges it against the
 * limits and carries the status up to result and DUT. The equalsIgnoringTime comparisons skip the
 * timestamps that ApplyMeasurement sets.
 */
#include "uxml.h"

#include "mestext.h"
#include "orvlib_fil.h"
#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

// ---------------------------------------------------------------- model

bool TCondition::operator==(const TCondition &o) const
{
    // Doubles are compared with ==, so a NaN limit or value never equals itself and makes the
    // whole comparison false.
    return Parameter == o.Parameter && MinValue == o.MinValue && MaxValue == o.MaxValue && Unit == o.Unit &&
           RangeMode == o.RangeMode;
}

bool TValuesEX::operator==(const TValuesEX &o) const
{
    return UnitXAxis == o.UnitXAxis && UnitYAxis == o.UnitYAxis && Values == o.Values;
}

bool TMeasurementdetail::operator==(const TMeasurementdetail &o) const
{
    return Parameter == o.Parameter && Source == o.Source && Value == o.Value && UpperLimit == o.UpperLimit &&
           LowerLimit == o.LowerLimit && Unit == o.Unit && RangeMode == o.RangeMode && Status == o.Status &&
           Conditions == o.Conditions && ValuesEx == o.ValuesEx;
}

bool TMeasurementresult::equalsIgnoringTime(const TMeasurementresult &o) const
{
    return Number == o.Number && Status == o.Status && SystemNumber == o.SystemNumber &&
           MeasurementDetails == o.MeasurementDetails;
}

bool TDut::equalsIgnoringTime(const TDut &o) const
{
    // Sizes are compared first, then result by result in order, so the same results in another
    // order differ.
    if (DMX != o.DMX || Status != o.Status || Tested != o.Tested ||
        MeasurementResults.size() != o.MeasurementResults.size())
        return false;
    for (size_t i = 0; i < MeasurementResults.size(); ++i)
        if (!MeasurementResults[i].equalsIgnoringTime(o.MeasurementResults[i])) return false;
    return true;
}

bool TXMLAuftrag::equalsIgnoringTime(const TXMLAuftrag &o) const
{
    // A missing DUT list and a present empty one differ.
    if (ProductNo != o.ProductNo || LotNo != o.LotNo || EquipmentNo != o.EquipmentNo ||
        ProcessStepPos != o.ProcessStepPos || ProcessStepName != o.ProcessStepName ||
        DUTs.has_value() != o.DUTs.has_value())
        return false;
    if (!DUTs) return true;
    if (DUTs->size() != o.DUTs->size()) return false;
    for (size_t i = 0; i < DUTs->size(); ++i)
        if (!(*DUTs)[i].equalsIgnoringTime((*o.DUTs)[i])) return false;
    return true;
}

namespace {

// The symbol lists put a blank entry in front, so symbol k (1 to 8) stands for measured value k-1;
// the first name here becomes symbol 1.
const char *const kSymbolNames[8] = {"VR",        "IR",        "VD",        "ID",
                                     "VR_Direct", "IR_Direct", "VD_Direct", "ID_Direct"};

constexpr int kTagCount = 36;
// Indexed by int(tag) - 1: the tag enum counts from 1 in exactly this order, and TagName and
// XmlTagName rely on that.
const char *const kTagNames[kTagCount] = {"LotProcessStep",
                                          "ProductNo",
                                          "LotNo",
                                          "EquipmentNo",
                                          "ProcessStepPos",
                                          "ProcessStepName",
                                          "DUTs",
                                          "DUT",
                                          "DMX",
                                          "Status",
                                          "Tested",
                                          "MeasurementResults",
                                          "MeasurementResult",
                                          "Number",
                                          "TimeStamp",
                                          "SystemNumber",
                                          "MeasurementDetails",
                                          "MeasurementDetail",
                                          "Parameter",
                                          "Source",
                                          "Value",
                                          "LowerLimit",
                                          "UpperLimit",
                                          "Unit",
                                          "RangeMode",
                                          "Conditions",
                                          "Condition",
                                          "MinValue",
                                          "MaxValue",
                                          "ValuesEx",
                                          "Values",
                                          "ValueEx",
                                          "UnitXAxis",
                                          "UnitYAxis",
                                          "X",
                                          "Y"};

// The order in which opening tags are matched by prefix.
const TXmlTag kMatchOrder[kTagCount] = {TXmlTag::LotProcessStep,
                                        TXmlTag::ProductNo,
                                        TXmlTag::LotNo,
                                        TXmlTag::EquipmentNo,
                                        TXmlTag::ProcessStepPos,
                                        TXmlTag::ProcessStepName,
                                        TXmlTag::DUTs,
                                        TXmlTag::DUT,
                                        TXmlTag::DMX,
                                        TXmlTag::Status,
                                        TXmlTag::Tested,
                                        TXmlTag::MeasurementResults,
                                        TXmlTag::MeasurementResult,
                                        TXmlTag::Number,
                                        TXmlTag::TimeStamp,
                                        TXmlTag::SystemNumber,
                                        TXmlTag::MeasurementDetails,
                                        TXmlTag::MeasurementDetail,
                                        TXmlTag::Parameter,
                                        TXmlTag::Source,
                                        TXmlTag::ValuesEx,
                                        TXmlTag::Values,
                                        TXmlTag::ValueEx,
                                        TXmlTag::Value,
                                        TXmlTag::LowerLimit,
                                        TXmlTag::UpperLimit,
                                        TXmlTag::UnitXAxis,
                                        TXmlTag::UnitYAxis,
                                        TXmlTag::Unit,
                                        TXmlTag::RangeMode,
                                        TXmlTag::Conditions,
                                        TXmlTag::Condition,
                                        TXmlTag::MinValue,
                                        TXmlTag::MaxValue,
                                        TXmlTag::X,
                                        TXmlTag::Y};

// No range check here: only tags from the two tables may be passed, and XmlTagName is the checked
// form.
const char *TagName(TXmlTag tag)
{
    return kTagNames[int(tag) - 1];
}

}  // namespace

QStringList DefaultSourceSymbols()
{
    // Entry 0 is two blanks, which after trimming matches an empty Source in TreatDetail.
    QStringList symbols{QStringLiteral("  ")};
    for (const char *name : kSymbolNames) symbols << QLatin1String(name);
    return symbols;
}

QStringList ReadSourceSymbols()
{
    QStringList symbols{QStringLiteral("  ")};
    // Each name may be overridden in the ini section Symbols under SourceSymbol_ plus the name. A
    // missing key keeps the name itself, which gives the same list as DefaultSourceSymbols.
    for (const char *name : kSymbolNames)
        symbols << IniReadString(QStringLiteral("Symbols"),
                                 QStringLiteral("SourceSymbol_") + QLatin1String(name), QLatin1String(name));
    return symbols;
}

QString XmlTagName(TXmlTag tag)
{
    const int i = int(tag);
    // Any value outside 1 to 36, None included, gives an empty text.
    return i >= 1 && i <= kTagCount ? QString(QLatin1String(kTagNames[i - 1])) : QString();
}

bool XmlTagIsContainer(TXmlTag tag)
{
    // Containers open a read state and are closed by their own end tag; every other tag is read as
    // a value element holding text.
    switch (tag) {
        case TXmlTag::LotProcessStep:
        case TXmlTag::DUTs:
        case TXmlTag::DUT:
        case TXmlTag::MeasurementResults:
        case TXmlTag::MeasurementResult:
        case TXmlTag::MeasurementDetails:
        case TXmlTag::MeasurementDetail:
        case TXmlTag::Conditions:
        case TXmlTag::Condition:
        case TXmlTag::ValuesEx:
        case TXmlTag::Values:
        case TXmlTag::ValueEx:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- writer

QString MesNumberText(double value)
{
    if (std::isnan(value)) return QStringLiteral("NaN");
    // NaN, Inf and -Inf are written where no decimal form exists. Of these, the reader takes -Inf
    // itself and leaves the others to ParseFloat.
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    // Always four decimals, so small values round away: 0.00004 gives 0.0000, and -0.00004 gives
    // -0.0000 before its sign is dropped.
    QString text = QString::number(value, 'f', 4);
    // A value that rounds to zero carries no sign.
    if (text == QLatin1String("-0.0000")) text.remove(0, 1);
    return text;
}

QString MesDateTimeText(const QDateTime &stamp)
{
    // An invalid stamp is written as 1899-12-30T00:00:00 so that the element is never empty.
    // Seconds are the finest unit, and no time zone is written.
    const QDateTime t = stamp.isValid() ? stamp : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    const QDate d = t.date();
    const QTime tm = t.time();
    return ZeroPad(d.year(), 4) + QLatin1Char('-') + ZeroPad(d.month(), 2) + QLatin1Char('-') +
           ZeroPad(d.day(), 2) + QLatin1Char('T') + ZeroPad(tm.hour(), 2) + QLatin1Char(':') +
           ZeroPad(tm.minute(), 2) + QLatin1Char(':') + ZeroPad(tm.second(), 2);
}

QDateTime ParseMesDateTime(const QString &text)
{
    // The writer's own form (and the plant's, ISO 8601) first: read any other
    // way it became the time of reading, and every DUT's stamp was rewritten.
    const QDateTime iso = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    return iso.isValid() ? iso : ParseDateTime(text);
}

namespace {

// Builds the document text line by line, with indentation in spaces and every line ended by CR LF.
class TXmlWriter {
public:
    QString text;
    void line(int indent, const QString &content)
    {
        text += QString(indent, QLatin1Char(' '));
        text += content;
        text += QLatin1String("\r\n");
    }
    void empty() { text += QLatin1String("\r\n"); }
    void open(int indent, const char *tag)
    {
        line(indent, QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>'));
    }
    void close(int indent, const char *tag)
    {
        line(indent, QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>'));
    }
    void value(int indent, const char *tag, const QString &content)
    {
        line(indent, QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>') + content +
                         QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>'));
    }
    // Only text fields are escaped; numbers and integers are plain digits, and value() writes its
    // content as given.
    void textValue(int indent, const char *tag, const QString &content)
    {
        value(indent, tag, EscapeMesText(content));
    }
    void number(int indent, const char *tag, double v) { value(indent, tag, MesNumberText(v)); }
    void integer(int indent, const char *tag, qint32 v) { value(indent, tag, QString::number(v)); }
};

// Writes one detail in a fixed element order, with Conditions after RangeMode and Status before
// ValuesEx. An absent Conditions writes nothing, while a present empty one writes an empty pair.
void WriteDetail(TXmlWriter &w, const TMeasurementdetail &d, bool writeValuesEx)
{
    w.open(12, "MeasurementDetail");
    w.textValue(14, "Parameter", d.Parameter);
    w.textValue(14, "Source", d.Source);
    w.number(14, "Value", d.Value);
    w.number(14, "LowerLimit", d.LowerLimit);
    w.number(14, "UpperLimit", d.UpperLimit);
    w.textValue(14, "Unit", d.Unit);
    w.integer(14, "RangeMode", d.RangeMode);
    if (d.Conditions) {
        w.open(14, "Conditions");
        for (const TCondition &c : *d.Conditions) {
            w.open(16, "Condition");
            w.textValue(18, "Parameter", c.Parameter);
            w.number(18, "MinValue", c.MinValue);
            w.number(18, "MaxValue", c.MaxValue);
            w.textValue(18, "Unit", c.Unit);
            w.integer(18, "RangeMode", c.RangeMode);
            w.close(16, "Condition");
            w.empty();
        }
        w.close(14, "Conditions");
    }
    w.integer(14, "Status", d.Status);
    if (d.ValuesEx) {
        // Curve points are written only into a single-DUT document. The blank line after them is
        // written either way, so the layout after Status does not depend on the filter.
        if (writeValuesEx) {
            w.open(14, "ValuesEx");
            w.textValue(16, "UnitXAxis", d.ValuesEx->UnitXAxis);
            w.textValue(16, "UnitYAxis", d.ValuesEx->UnitYAxis);
            w.open(16, "Values");
            for (const TValueEx &v : d.ValuesEx->Values)
                w.line(18, QLatin1String("<ValueEx><X>") + MesNumberText(v.X) + QLatin1String("</X><Y>") +
                               MesNumberText(v.Y) + QLatin1String("</Y></ValueEx>"));
            w.close(16, "Values");
            w.close(14, "ValuesEx");
        }
        w.empty();
    }
    w.close(12, "MeasurementDetail");
    w.empty();
}

}  // namespace

QString TXMLAuftrag::BuildText(const QString &dutFilter)
{
    // The filter decides both choices. An empty filter writes every DUT without curves, and any
    // other filter writes only the DUT whose DMX equals it exactly, case and blanks included,
    // together with its curves.
    WriteValuesEx = !dutFilter.isEmpty();
    TXmlWriter w;
    w.line(0, QStringLiteral("<?xml version=\"1.0\"?>"));
    w.line(0, QStringLiteral("<LotProcessStep xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"));
    w.textValue(2, "ProductNo", ProductNo);
    w.textValue(2, "LotNo", LotNo);
    w.textValue(2, "EquipmentNo", EquipmentNo);
    w.textValue(2, "ProcessStepPos", ProcessStepPos);
    w.textValue(2, "ProcessStepName", ProcessStepName);
    // The DUTs element is written even when the order has no DUT list.
    w.open(2, "DUTs");
    if (DUTs) {
        for (const TDut &dut : *DUTs) {
            if (WriteValuesEx && dut.DMX != dutFilter) continue;
            w.open(4, "DUT");
            w.textValue(6, "DMX", dut.DMX);
            w.integer(6, "Status", dut.Status);
            w.integer(6, "Tested", dut.Tested);
            w.open(6, "MeasurementResults");
            for (const TMeasurementresult &r : dut.MeasurementResults) {
                w.open(8, "MeasurementResult");
                w.integer(10, "Number", r.Number);
                w.integer(10, "Status", r.Status);
                // Written without escaping: the date text is made only of digits, dashes, colons
                // and T.
                w.value(10, "TimeStamp", MesDateTimeText(r.TimeStamp));
                w.integer(10, "SystemNumber", r.SystemNumber);
                w.open(10, "MeasurementDetails");
                for (const TMeasurementdetail &d : r.MeasurementDetails) WriteDetail(w, d, WriteValuesEx);
                w.close(10, "MeasurementDetails");
                w.close(8, "MeasurementResult");
                w.empty();
            }
            w.close(6, "MeasurementResults");
            w.close(4, "DUT");
            w.empty();
        }
    }
    w.close(2, "DUTs");
    w.close(0, "LotProcessStep");
    return w.text;
}

// The same text as BuildText, including its setting of WriteValuesEx, encoded by
// EncodeMesDocument.
QByteArray TXMLAuftrag::BuildDocument(const QString &dutFilter)
{
    return EncodeMesDocument(BuildText(dutFilter));
}

bool TXMLAuftrag::SaveOrder(const QString &dutFilter, const QString &fileName, QString *error)
{
    QString why;
    // The exchange folder is a share others write to.
    if (WriteFileAtomicNoFollow(fileName, BuildDocument(dutFilter), &why)) return true;
    // The writer's reason is appended in brackets only when it gave one; error may be null.
    if (error)
        *error = TranslateText(QStringLiteral("Datei kann nicht geschrieben werden")) + QStringLiteral(": ") +
                 fileName + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
    return false;
}

// ---------------------------------------------------------------- reader

namespace {

// The next occurrence at or after `pos`, searched again only when the cached
// one lies behind `pos` (-1 stays valid: nothing further in the text).
template <typename Needle>
int FindFrom(const QString &text, Needle needle, int pos, int &cached)
{
    // Valid only while the same text is scanned with a position that never moves back. A cached
    // hit at or after pos is still the first one there, and -2 marks a needle not searched yet.
    // For example, with hits at 0 and 5, pos 3 finds the cached 0 behind it and searches again,
    // getting 5.
    if (cached == -1 || (cached >= pos && cached != -2)) return cached;
    cached = text.indexOf(needle, pos);
    return cached;
}

}  // namespace

TXmlToken NextTag(const QString &text, int &pos, TXmlScanCache *cache)
{
    // Without a cache from the caller, a fresh one makes each call search from scratch.
    TXmlScanCache local;
    TXmlScanCache &c = cache ? *cache : local;
    TXmlToken token;
    const int lt = FindFrom(text, QLatin1Char('<'), pos, c.lt);
    const int ltSlash = FindFrom(text, QLatin1String("</"), pos, c.ltSlash);
    const int gt = FindFrom(text, QLatin1Char('>'), pos, c.gt);
    // An opening tag needs a '<' before the next '>' that is not the start of "</". When the first
    // '<' opens an end tag, the second branch handles it.
    if (lt >= 0 && gt >= 0 && lt < gt && lt != ltSlash) {
        // Opening tag: the first table name the tag text begins with.
        const QStringRef tagText = text.midRef(lt + 1, gt - lt - 1);
        // Longer names sharing a prefix stand first in kMatchOrder, so "<ValuesEx>" is not taken
        // for Values or Value, nor "<UnitXAxis>" for Unit. Prefix matching also lets the root's
        // attributes after LotProcessStep pass.
        for (const TXmlTag candidate : kMatchOrder) {
            if (tagText.startsWith(QLatin1String(TagName(candidate)))) {
                token.tag = candidate;
                break;
            }
        }
        // An unknown opening tag returns the token as made, without a tag and with pos unchanged.
        if (token.tag == TXmlTag::None) return token;
        pos = gt + 1;
        if (XmlTagIsContainer(token.tag)) {
            token.kind = TXmlToken::Open;
            return token;
        }
        token.kind = TXmlToken::Value;
        // A value runs to the next "</" whatever tag follows, so it cannot hold a nested element;
        // "<DMX>A1</DMX>" gives A1.
        const int end = FindFrom(text, QLatin1String("</"), pos, c.ltSlash);
        if (end < 0) return token;
        token.value = text.mid(pos, end - pos);
        pos = end;
        const QString closing = QLatin1String("</") + QLatin1String(TagName(token.tag)) + QLatin1Char('>');
        // Only the element's own end tag counts, and the blanks and line breaks after it are
        // skipped. Any other end tag leaves pos on that tag and the value empty.
        if (text.midRef(pos).startsWith(closing)) {
            pos += closing.size();
            while (pos < text.size() &&
                   (text.at(pos) == QLatin1Char('\r') || text.at(pos) == QLatin1Char('\n') ||
                    text.at(pos) == QLatin1Char(' ')))
                ++pos;
        } else {
            token.value.clear();
        }
        return token;
    }
    // An end tag counts only for a container whose name matches exactly. An end tag of a value
    // element, or of an unknown name, returns the token untouched with pos unchanged.
    if (ltSlash >= 0 && gt >= 0 && ltSlash < gt) {
        const QStringRef name = text.midRef(ltSlash + 2, gt - ltSlash - 2);
        for (int i = 1; i <= kTagCount; ++i) {
            if (name == QLatin1String(kTagNames[i - 1])) {
                if (!XmlTagIsContainer(TXmlTag(i))) return token;
                pos = gt + 1;
                token.kind = TXmlToken::Close;
                token.tag = TXmlTag(i);
                return token;
            }
        }
    }
    return token;
}

// Records the error for the caller and returns false, so each failure path ends with return
// fail(...).
bool TXMLAuftrag::fail(TXmlLoadError kind, const QString &text)
{
    m_error = kind;
    m_errorText = text;
    return false;
}

bool TXMLAuftrag::LoadOrder(const QString &fileName)
{
    // The previous error is cleared first, so a success leaves none behind.
    m_error = TXmlLoadError::None;
    m_errorText.clear();
    // A missing path and a directory both count as FileMissing.
    if (!QFileInfo(fileName).isFile())
        return fail(TXmlLoadError::FileMissing,
                    TranslateText(QStringLiteral("Datei nicht gefunden")) + QStringLiteral(": ") + fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(TXmlLoadError::Unreadable,
                    TranslateText(QStringLiteral("Datei kann nicht gelesen werden")) + QStringLiteral(": ") +
                        fileName + QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    const QByteArray data = file.readAll();
    // readAll reports no failure of its own; the device error after it tells a broken read from an
    // empty file.
    if (file.error() != QFileDevice::NoError)
        return fail(TXmlLoadError::Unreadable,
                    TranslateText(QStringLiteral("Datei kann nicht gelesen werden")) + QStringLiteral(": ") +
                        fileName + QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    return ParseOrder(data);
}

namespace {

enum class TReadState {
    BeforeRoot,
    Root,
    Duts,
    Dut,
    Results,
    Result,
    Details,
    Detail,
    Conditions,
    Condition,
    ValuesEx,
    Values,
    ValueEx
};

// Accepts surrounding blanks, one sign and at least one digit, nothing else: " +12 " gives 12,
// while "1.0", "" and "-" fail.
bool ParseInteger(const QString &text, qint32 &out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size()) return false;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const ushort c = t.at(i).unicode();
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Stops as soon as the magnitude passes 2^31. This keeps the 64-bit sum from overflowing
        // and still lets -2147483648 through.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1) return false;
    }
    if (negative) value = -value;
    // The sign decides the result here: 2147483648 fails, while its negative fits.
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return false;
    out = qint32(value);
    return true;
}

// Restores the process-wide formats that the date reader replaces.
class TFormatGuard {
public:
    TFormatGuard() : m_saved(FormatSettings()) {}
    // The destructor copies the saved formats back, so they are restored on every return from
    // ParseOrder, failures included.
    ~TFormatGuard() { FormatSettings() = m_saved; }

private:
    TFormatSettings m_saved;
};

}  // namespace

bool TXMLAuftrag::ParseOrder(const QByteArray &fileData)
{
    m_error = TXmlLoadError::None;
    m_errorText.clear();
    // Created before any parsing, so it covers every ParseFloat and date read below.
    TFormatGuard formats;

    QString decoded;
    QString why;
    // Undecodable bytes fail as an Encoding error with the decoder's reason.
    if (!DecodeMesDocument(fileData, decoded, &why)) return fail(TXmlLoadError::Encoding, why);

    // Lines lose their leading blanks and are joined without separator.
    QString text;
    text.reserve(decoded.size());
    int i = 0;
    const int n = decoded.size();
    // Only spaces are taken as leading blanks; tabs stay. A value broken over lines is joined, so
    // A on one line and B on the next read as AB.
    while (i < n) {
        while (i < n && decoded.at(i) == QLatin1Char(' ')) ++i;
        while (i < n && decoded.at(i) != QLatin1Char('\r') && decoded.at(i) != QLatin1Char('\n'))
            text += decoded.at(i++);
        // CR, LF or CR LF each end a line.
        if (i < n && decoded.at(i) == QLatin1Char('\r')) ++i;
        if (i < n && decoded.at(i) == QLatin1Char('\n')) ++i;
    }

    int pos = 0;
    const int decl = text.indexOf(QLatin1String("<?xml version=\"1.0\""));
    const int firstGt = text.indexOf(QLatin1Char('>'));
    // The declaration is skipped only when it starts before the first '>', that is, when it is the
    // first tag; further attributes after the version may follow.
    if (decl >= 0 && firstGt >= 0 && decl < firstGt) pos = firstGt + 1;

    TReadState state = TReadState::BeforeRoot;
    // Each pointer is set right after the emplace_back that made its element. Its vector grows
    // again only after the parser has left every state that uses the pointer, and the next emplace
    // sets the pointer anew, so no moved element is ever reached.
    TDut *dut = nullptr;
    TMeasurementresult *result = nullptr;
    TMeasurementdetail *detail = nullptr;
    TCondition *condition = nullptr;
    TValueEx *point = nullptr;

    // One cache serves the whole walk, since pos only moves forward.
    TXmlScanCache scan;
    while (pos < text.size()) {
        const TXmlToken token = NextTag(text, pos, &scan);
        if (token.kind == TXmlToken::Error) {
            // The excerpt in the message starts at the next '<' after pos and holds at most 60
            // characters, cut after its '>' when there is one.
            const int lt = text.indexOf(QLatin1Char('<'), pos);
            const int gt = lt >= 0 ? text.indexOf(QLatin1Char('>'), lt) : -1;
            const QString where =
                lt >= 0 ? text.mid(lt, gt >= 0 ? qMin(gt - lt + 1, 60) : 60) : text.mid(pos, 60);
            return fail(TXmlLoadError::Syntax,
                        TranslateText(QStringLiteral("Unbekanntes oder unvollständiges Element")) +
                            QStringLiteral(": ") + where);
        }
        const TXmlTag tag = token.tag;
        const QString tagName = XmlTagName(tag);

        QString value;
        // Entities are decoded only inside the root, because values met before it are passed over
        // anyway.
        if (token.kind == TXmlToken::Value && state != TReadState::BeforeRoot &&
            !DecodeMesEntities(token.value, value, &why))
            return fail(TXmlLoadError::Conversion, why + QStringLiteral(" <") + tagName + QLatin1Char('>'));
        // Control characters of an order (a NUL in LotNo or DMX) would reach
        // file names, the result documents and the plant's database; the
        // names of lot, step, product and DUT keep no tab or line break either.
        value = BlankControlChars(value, true);

        // Both converters record a Conversion error naming the tag and the text, and return false,
        // which ends the parse.
        auto asInteger = [&](qint32 &out) {
            if (ParseInteger(value, out)) return true;
            return fail(TXmlLoadError::Conversion, TranslateText(QStringLiteral("Keine ganze Zahl")) +
                                                       QStringLiteral(" <") + tagName +
                                                       QStringLiteral(">: \"") + value + QLatin1Char('"'));
        };
        auto asNumber = [&](double &out) {
            // -Inf, as the writer produces it, is read here in any case; other texts, Inf and NaN
            // included, go to ParseFloat.
            if (value.trimmed().compare(QLatin1String("-Inf"), Qt::CaseInsensitive) == 0) {
                out = -std::numeric_limits<double>::infinity();
                return true;
            }
            try {
                out = ParseFloat(value);
                return true;
            } catch (const EConvertError &) {
                return fail(TXmlLoadError::Conversion,
                            TranslateText(QStringLiteral("Keine Zahl")) + QStringLiteral(" <") + tagName +
                                QStringLiteral(">: \"") + value + QLatin1Char('"'));
            }
        };
        auto misplaced = [&]() {
            const QString shown = token.kind == TXmlToken::Close
                                      ? QLatin1String("</") + tagName + QLatin1Char('>')
                                      : QLatin1Char('<') + tagName + QLatin1Char('>');
            return fail(TXmlLoadError::Syntax, TranslateText(QStringLiteral("Element an falscher Stelle")) +
                                                   QStringLiteral(": ") + shown);
        };
        const bool isOpen = token.kind == TXmlToken::Open;
        const bool isClose = token.kind == TXmlToken::Close;
        const bool isValue = token.kind == TXmlToken::Value;

        // One state per open container. A tag that does not belong to the current state, or an end
        // tag other than its own, fails as misplaced. Tags used at several levels (Status,
        // Parameter, Unit, RangeMode) are told apart by the state.
        switch (state) {
            case TReadState::BeforeRoot:
                // Everything before the root's opening tag is passed over.
                if (isOpen && tag == TXmlTag::LotProcessStep) state = TReadState::Root;
                break;
            case TReadState::Root:
                if (isValue && tag == TXmlTag::ProductNo) {
                    ProductNo = BlankControlChars(value);
                } else if (isValue && tag == TXmlTag::LotNo) {
                    LotNo = BlankControlChars(value);
                } else if (isValue && tag == TXmlTag::EquipmentNo) {
                    EquipmentNo = value;
                } else if (isValue && tag == TXmlTag::ProcessStepPos) {
                    ProcessStepPos = value;
                } else if (isValue && tag == TXmlTag::ProcessStepName) {
                    ProcessStepName = BlankControlChars(value);
                } else if (isOpen && tag == TXmlTag::DUTs) {
                    // emplace starts a fresh list, and it also replaces an earlier DUTs element of
                    // the same document.
                    DUTs.emplace();
                    state = TReadState::Duts;
                } else if (isClose && tag == TXmlTag::LotProcessStep) {
                    // The root's end tag ends the parse with success; text after it is not read.
                    return true;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Duts:
                if (isOpen && tag == TXmlTag::DUT) {
                    DUTs->emplace_back();
                    dut = &DUTs->back();
                    state = TReadState::Dut;
                } else if (isClose && tag == TXmlTag::DUTs) {
                    state = TReadState::Root;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Dut:
                if (isValue && tag == TXmlTag::DMX) {
                    dut->DMX = BlankControlChars(value);
                } else if (isValue && tag == TXmlTag::Status) {
                    if (!asInteger(dut->Status)) return false;
                } else if (isValue && tag == TXmlTag::Tested) {
                    if (!asInteger(dut->Tested)) return false;
                } else if (isOpen && tag == TXmlTag::MeasurementResults) {
                    // A repeated MeasurementResults element starts the list again rather than
                    // adding to it.
                    dut->MeasurementResults.clear();
                    state = TReadState::Results;
                } else if (isClose && tag == TXmlTag::DUT) {
                    state = TReadState::Duts;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Results:
                if (isOpen && tag == TXmlTag::MeasurementResult) {
                    dut->MeasurementResults.emplace_back();
                    result = &dut->MeasurementResults.back();
                    state = TReadState::Result;
                } else if (isClose && tag == TXmlTag::MeasurementResults) {
                    state = TReadState::Dut;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Result:
                if (isValue && tag == TXmlTag::Number) {
                    if (!asInteger(result->Number)) return false;
                } else if (isValue && tag == TXmlTag::Status) {
                    if (!asInteger(result->Status)) return false;
                } else if (isValue && tag == TXmlTag::SystemNumber) {
                    if (!asInteger(result->SystemNumber)) return false;
                } else if (isValue && tag == TXmlTag::TimeStamp) {
                    // A timestamp never fails the parse; the result is whatever ParseMesDateTime
                    // makes of the text.
                    result->TimeStamp = ParseMesDateTime(value);
                } else if (isOpen && tag == TXmlTag::MeasurementDetails) {
                    result->MeasurementDetails.clear();
                    state = TReadState::Details;
                } else if (isClose && tag == TXmlTag::MeasurementResult) {
                    state = TReadState::Results;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Details:
                if (isOpen && tag == TXmlTag::MeasurementDetail) {
                    result->MeasurementDetails.emplace_back();
                    detail = &result->MeasurementDetails.back();
                    state = TReadState::Detail;
                } else if (isClose && tag == TXmlTag::MeasurementDetails) {
                    state = TReadState::Result;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Detail:
                if (isValue && tag == TXmlTag::Parameter) {
                    detail->Parameter = value;
                } else if (isValue && tag == TXmlTag::Source) {
                    detail->Source = value;
                } else if (isValue && tag == TXmlTag::Unit) {
                    detail->Unit = value;
                } else if (isValue && tag == TXmlTag::Value) {
                    if (!asNumber(detail->Value)) return false;
                } else if (isValue && tag == TXmlTag::LowerLimit) {
                    if (!asNumber(detail->LowerLimit)) return false;
                } else if (isValue && tag == TXmlTag::UpperLimit) {
                    if (!asNumber(detail->UpperLimit)) return false;
                } else if (isValue && tag == TXmlTag::RangeMode) {
                    if (!asInteger(detail->RangeMode)) return false;
                } else if (isValue && tag == TXmlTag::Status) {
                    if (!asInteger(detail->Status)) return false;
                } else if (isOpen && tag == TXmlTag::Conditions) {
                    // Present even when empty, so a written empty Conditions pair reads back as
                    // present.
                    detail->Conditions.emplace();
                    state = TReadState::Conditions;
                } else if (isOpen && tag == TXmlTag::ValuesEx) {
                    detail->ValuesEx.emplace();
                    state = TReadState::ValuesEx;
                } else if (isClose && tag == TXmlTag::MeasurementDetail) {
                    state = TReadState::Details;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Conditions:
                if (isOpen && tag == TXmlTag::Condition) {
                    detail->Conditions->emplace_back();
                    condition = &detail->Conditions->back();
                    state = TReadState::Condition;
                } else if (isClose && tag == TXmlTag::Conditions) {
                    state = TReadState::Detail;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Condition:
                if (isValue && tag == TXmlTag::Parameter) {
                    condition->Parameter = value;
                } else if (isValue && tag == TXmlTag::Unit) {
                    condition->Unit = value;
                } else if (isValue && tag == TXmlTag::MinValue) {
                    if (!asNumber(condition->MinValue)) return false;
                } else if (isValue && tag == TXmlTag::MaxValue) {
                    if (!asNumber(condition->MaxValue)) return false;
                } else if (isValue && tag == TXmlTag::RangeMode) {
                    if (!asInteger(condition->RangeMode)) return false;
                } else if (isClose && tag == TXmlTag::Condition) {
                    state = TReadState::Conditions;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::ValuesEx:
                if (isValue && tag == TXmlTag::UnitXAxis) {
                    detail->ValuesEx->UnitXAxis = value;
                } else if (isValue && tag == TXmlTag::UnitYAxis) {
                    detail->ValuesEx->UnitYAxis = value;
                } else if (isOpen && tag == TXmlTag::Values) {
                    detail->ValuesEx->Values.clear();
                    state = TReadState::Values;
                } else if (isClose && tag == TXmlTag::ValuesEx) {
                    state = TReadState::Detail;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::Values:
                if (isOpen && tag == TXmlTag::ValueEx) {
                    detail->ValuesEx->Values.emplace_back();
                    point = &detail->ValuesEx->Values.back();
                    state = TReadState::ValueEx;
                } else if (isClose && tag == TXmlTag::Values) {
                    state = TReadState::ValuesEx;
                } else {
                    return misplaced();
                }
                break;
            case TReadState::ValueEx:
                if (isValue && tag == TXmlTag::X) {
                    if (!asNumber(point->X)) return false;
                } else if (isValue && tag == TXmlTag::Y) {
                    if (!asNumber(point->Y)) return false;
                } else if (isClose && tag == TXmlTag::ValueEx) {
                    state = TReadState::Values;
                } else {
                    return misplaced();
                }
                break;
        }
    }
    // A document that ends before its root is closed is cut off, not an order.
    return fail(TXmlLoadError::Syntax, TranslateText(QStringLiteral("Dokument endet vor </LotProcessStep>")));
}

// ---------------------------------------------------------------- measurement

namespace {

// Point 0 of the curve is left out, so n points give n - 1 values and 0 or 1 point gives none; for
// example, 5 points give indices 1 to 4.
TValuesEX ValuesFromCurve(const TKennlinienDaten &curve)
{
    TValuesEX values;
    values.UnitXAxis = curve.XUnit;
    values.UnitYAxis = curve.YUnit;
    const int n = curve.points();
    // The guard keeps n - 1 from turning negative before the cast to size_t.
    if (n > 1) values.Values.reserve(size_t(n - 1));
    for (int i = 1; i < n; ++i) values.Values.push_back(TValueEx{curve.X.at(i), curve.Y.at(i)});
    return values;
}

void TreatDetail(TMeasurementdetail &d, const TXMLMessung &messung, const TKennlinienDaten &curveR,
                 const TKennlinienDaten &curveD, const QStringList &symbols)
{
    // Reset first, so an unknown source or one not measured this time keeps status 0, with Value
    // left as it was loaded.
    d.Status = 0;
    const QString source = d.Source.trimmed();
    int entry = -1;
    // Only the first nine symbols count (the blank one plus eight). The first symbol that matches,
    // trimmed and in any case, wins.
    for (int k = 0; k < qMin(9, symbols.size()); ++k) {
        if (symbols.at(k).trimmed().compare(source, Qt::CaseInsensitive) == 0) {
            entry = k;
            break;
        }
    }
    if (entry < 0) return;
    // Not measured for this save (VD after an R test only, or a curve cleared
    // since): neither a value of 0 nor one of another test is judged as this one.
    if (entry > 0 && !messung.Measured[size_t(entry - 1)]) return;
    // The blank symbol gives value 0, and symbol k gives measured value k-1.
    d.Value = entry == 0 ? 0.0 : messung.Messwerte[size_t(entry - 1)];
    // Mode 1 checks the lower limit only, mode 2 the upper only and mode 3 both, giving 1 inside
    // and 2 outside; any other mode leaves 0. For example, mode 3 with limits 1 and 5 gives 1 for
    // a value of 3 and 2 for a value of 6. A NaN value fails every comparison and gives 2.
    switch (d.RangeMode) {
        case 1:
            d.Status = d.Value >= d.LowerLimit ? 1 : 2;
            break;
        case 2:
            d.Status = d.Value <= d.UpperLimit ? 1 : 2;
            break;
        case 3:
            d.Status = d.Value > d.UpperLimit ? 2 : (d.Value >= d.LowerLimit ? 1 : 2);
            break;
        default:
            d.Status = 0;
    }
    // Symbols 1 and 3 replace the detail's curve with curve R and curve D respectively; other
    // details keep the curve they were loaded with.
    if (entry == 1) d.ValuesEx = ValuesFromCurve(curveR);
    if (entry == 3) d.ValuesEx = ValuesFromCurve(curveD);
}

}  // namespace

void TXMLAuftrag::ApplyMeasurement(const QString &dut, const TXMLMessung &messung,
                                   const TKennlinienDaten &curveR, const TKennlinienDaten &curveD,
                                   const QStringList &sourceSymbols)
{
    // An order without a DUT list is left unchanged.
    if (!DUTs) return;
    const QString wanted = dut.trimmed();
    for (TDut &d : *DUTs) {
        // Every DUT whose DMX matches, trimmed and in any case, is updated, not just the first.
        if (d.DMX.trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        d.Tested = 1;
        qint32 dutStatus = 0;
        for (TMeasurementresult &r : d.MeasurementResults) {
            // Every result of the DUT takes the measurement's time, whatever its details hold.
            r.TimeStamp = messung.TimeStamp;
            qint32 resultStatus = 0;
            for (TMeasurementdetail &detail : r.MeasurementDetails) {
                TreatDetail(detail, messung, curveR, curveD, sourceSymbols);
                // Statuses are carried up as maxima: details with 1, 0 and 2 make the result 2,
                // and the DUT takes its highest result. A DUT with no results gets 0.
                resultStatus = qMax(resultStatus, detail.Status);
            }
            r.Status = resultStatus;
            dutStatus = qMax(dutStatus, r.Status);
        }
        d.Status = dutStatus;
    }
}

QStringList TXMLAuftrag::DutCaptions() const
{
    QStringList captions;
    if (!DUTs) return captions;
    // Tested DUTs get " *" appended. Only Tested == 1 counts; any other value shows the plain DMX.
    for (const TDut &d : *DUTs) captions << (d.Tested == 1 ? d.DMX + QStringLiteral(" *") : d.DMX);
    return captions;
}
