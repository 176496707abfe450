// MES XML documents: the production order of the Meridian system ("LotProcessStep")
// in memory, its writer, its reader and the step that puts a measurement into it.
#pragma once

#include "kennliniendaten.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

struct TCondition {
    QString Parameter;
    double MinValue = 0;
    double MaxValue = 0;
    QString Unit;
    qint32 RangeMode = 0;
    bool operator==(const TCondition &o) const;
};

struct TValueEx {
    double X = 0;
    double Y = 0;
    bool operator==(const TValueEx &o) const { return X == o.X && Y == o.Y; }
};

struct TValuesEX {
    QString UnitXAxis;
    QString UnitYAxis;
    std::vector<TValueEx> Values;
    bool operator==(const TValuesEX &o) const;
};

struct TMeasurementdetail {
    QString Parameter;
    QString Source;  // names the measured value, see SourceSymbols
    double Value = 0;
    double UpperLimit = 0;
    double LowerLimit = 0;
    QString Unit;
    qint32 RangeMode = 0;
    qint32 Status = 0;
    std::optional<std::vector<TCondition>> Conditions;  // absent unless read or set
    std::optional<TValuesEX> ValuesEx;
    bool operator==(const TMeasurementdetail &o) const;
};

struct TMeasurementresult {
    qint32 Number = 0;
    qint32 Status = 0;
    QDateTime TimeStamp;  // invalid stands for day 0 (1899-12-30 00:00:00)
    qint32 SystemNumber = 0;
    std::vector<TMeasurementdetail> MeasurementDetails;
    // Time stamps are left out: the reader cannot take back the writer's form.
    bool equalsIgnoringTime(const TMeasurementresult &o) const;
};

struct TDut {
    QString DMX;
    qint32 Status = 0;
    qint32 Tested = 0;  // 1 once the DUT was measured
    std::vector<TMeasurementresult> MeasurementResults;
    bool equalsIgnoringTime(const TDut &o) const;
};

// The measurement of the current DUT for the MES documents.
struct TXMLMessung {
    QString DUT;
    // VR, IR, VD, ID, then the same four of the direct tests; V and µA.
    std::array<double, 8> Messwerte{};
    // Which of them were measured for this save: a value not measured is not
    // judged (its detail gets Status 0 and keeps its value).
    std::array<bool, 8> Measured{};
    QDateTime TimeStamp;  // invalid until a time was recorded
};

// Names of the measured values in "Source": entry 0 is two blanks (matches an
// empty Source), entries 1..8 "VR", "IR", "VD", "ID", "VR_Direct", "IR_Direct",
// "VD_Direct", "ID_Direct".
QStringList DefaultSourceSymbols();
// The same, each of entries 1..8 replaced by the setting "SourceSymbol_" + name
// of section "Symbols".
QStringList ReadSourceSymbols();

// Element names the reader knows, numbered from 1 in this order; each plural
// name stands before its singular so that prefix matching finds it first.
// Numbers 30 and above are the value blocks the writer adds to result
// documents; they are matched before "Value" and "Unit", which they begin with,
// so that every document we write reads back.
enum class TXmlTag {
    None = 0,
    LotProcessStep,
    ProductNo,
    LotNo,
    EquipmentNo,
    ProcessStepPos,
    ProcessStepName,
    DUTs,
    DUT,
    DMX,
    Status,
    Tested,
    MeasurementResults,
    MeasurementResult,
    Number,
    TimeStamp,
    SystemNumber,
    MeasurementDetails,
    MeasurementDetail,
    Parameter,
    Source,
    Value,
    LowerLimit,
    UpperLimit,
    Unit,
    RangeMode,
    Conditions,
    Condition,
    MinValue,
    MaxValue,
    ValuesEx,
    Values,
    ValueEx,
    UnitXAxis,
    UnitYAxis,
    X,
    Y
};
QString XmlTagName(TXmlTag tag);
bool XmlTagIsContainer(TXmlTag tag);

// One token of the reader's scanner.
struct TXmlToken {
    enum Kind { Open, Close, Value, Error };
    Kind kind = Error;
    TXmlTag tag = TXmlTag::None;
    QString value;  // raw element content, entities not yet decoded
};
// Positions of the next "<", "</" and ">" found so far, so that a long
// document is not searched again for every token.
struct TXmlScanCache {
    int lt = -2;
    int ltSlash = -2;
    int gt = -2;
};
// Scans the next token of `text` from `pos` and moves `pos` past it.
TXmlToken NextTag(const QString &text, int &pos, TXmlScanCache *cache = nullptr);

// Why a load failed.
enum class TXmlLoadError { None, FileMissing, Unreadable, Encoding, Conversion, Syntax };

class TXMLAuftrag {
public:
    QString ProductNo;
    QString LotNo;
    QString EquipmentNo;
    QString ProcessStepPos;  // text, never converted to a number
    QString ProcessStepName;
    std::optional<std::vector<TDut>> DUTs;  // absent until a "DUTs" element was read

    // Set by BuildText: true exactly when the filter is not empty.
    bool WriteValuesEx = false;

    // Load into a fresh order. False when the file is missing or cannot be
    // read as an order; what was read until a failure stays in the order.
    bool LoadOrder(const QString &fileName);
    bool ParseOrder(const QByteArray &fileData);
    TXmlLoadError LastError() const { return m_error; }
    QString LastErrorText() const { return m_errorText; }

    // The document text (CR LF line ends); an empty filter gives the whole
    // order, otherwise only DUTs whose DMX equals the filter and their ValuesEx.
    QString BuildText(const QString &dutFilter);
    // BuildText as UTF-8 without byte order mark.
    QByteArray BuildDocument(const QString &dutFilter);
    // Writes the document through a temporary file renamed over the old one.
    bool SaveOrder(const QString &dutFilter, const QString &fileName, QString *error = nullptr);

    // Puts the measurement and the R and D curves into every DUT whose DMX
    // equals `dut` after trimming, without regard to case.
    void ApplyMeasurement(const QString &dut, const TXMLMessung &messung, const TKennlinienDaten &curveR,
                          const TKennlinienDaten &curveD,
                          const QStringList &sourceSymbols = DefaultSourceSymbols());

    // One caption per DUT: the DMX, plus " *" when it was tested.
    QStringList DutCaptions() const;

    bool equalsIgnoringTime(const TXMLAuftrag &o) const;

private:
    bool fail(TXmlLoadError kind, const QString &text);
    TXmlLoadError m_error = TXmlLoadError::None;
    QString m_errorText;
};

// Value forms of the documents.
QString MesNumberText(double value);              // "1500.0000", "-0.5000"
QString MesDateTimeText(const QDateTime &stamp);  // "2024-05-17T14:03:59"
// A TimeStamp as read: the written form (ISO 8601, as MesDateTimeText writes
// it), else the station's date and time forms; text that is neither gives the
// time of reading.
QDateTime ParseMesDateTime(const QString &text);
