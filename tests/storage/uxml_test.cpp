/*
 * Tests the MES order XML: writing an order whole or filtered to one DUT against stored files, a
 * write-then-read round trip, the reader's error kinds and texts, and ApplyMeasurement, which
 * copies measured values and curves into the details whose Source matches and judges them by
 * RangeMode. SmallOrder and OddOrder build full orders, while OneDetail and Curve build the
 * smallest input for the measurement tests. The fixture sets the process-wide decimal separator to
 * a comma and restores it afterwards, so the tests show that the writer still writes points and
 * that reading puts the formats back.
 */
#include "uxml.h"

#include "orvlib_ini.h"
#include "orvlib_str.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    // A missing file yields a marker text rather than an empty array, so a comparison with it
    // fails and shows the file name.
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing " + name.toUtf8() + ">");
    return f.readAll();
}

QString Fixture(const QString &name)
{
    // TK419_TEST_DATA is a string literal, joined at compile time with the subfolder.
    return QStringLiteral(TK419_TEST_DATA "/storage/") + name;
}

// The order of the expected files mes_small_whole.xml and mes_small_dut.xml.
TXMLAuftrag SmallOrder()
{
    TXMLAuftrag o;
    // The ampersand in LotNo and the angle brackets in ProcessStepName must be escaped by the
    // writer.
    o.ProductNo = "P-100";
    o.LotNo = "L&7";
    o.EquipmentNo = "TK419-1";
    o.ProcessStepPos = "0010";
    o.ProcessStepName = "Kennlinie <R>";
    // emplace makes the DUT list present, so the DUTs below can be pushed into it.
    o.DUTs.emplace();

    TDut a;
    a.DMX = "A12";
    a.Status = 1;
    a.Tested = 1;
    TMeasurementresult r;
    r.Number = 1;
    r.Status = 1;
    r.TimeStamp = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59));
    r.SystemNumber = 419;
    TMeasurementdetail d1;
    d1.Parameter = "UR";
    d1.Source = "VR";
    d1.Value = 1500;
    d1.LowerLimit = 1000;
    d1.UpperLimit = 2000;
    d1.Unit = "V";
    d1.RangeMode = 3;
    d1.Conditions = std::vector<TCondition>{{"Freqeuncy", 50, 50, "Hz", 0}};
    d1.Status = 1;
    // Two curve points with their units; they appear only in the document written for one DUT.
    d1.ValuesEx = TValuesEX{"V", "uA", {{1, 2.5}, {3, -0.5}}};
    TMeasurementdetail d2;
    d2.Parameter = "IR";
    d2.Source = "IR";
    d2.Value = -0.5;
    d2.LowerLimit = 0;
    d2.UpperLimit = 10;
    d2.Unit = QString::fromUtf8("\xC2\xB5") + "A";
    d2.RangeMode = 2;
    d2.Conditions = std::vector<TCondition>{};
    d2.Status = 1;
    r.MeasurementDetails = {d1, d2};
    a.MeasurementResults = {r};

    // The second DUT has only a DMX and no results.
    TDut b;
    b.DMX = "B7";
    o.DUTs->push_back(a);
    o.DUTs->push_back(b);
    return o;
}

// Well-formed for a standard XML parser, and every element text as given.
void ExpectWellFormed(const QByteArray &doc)
{
    // All tokens are read; hasError reports the first malformed one, with its line.
    QXmlStreamReader xml(doc);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
}

class MesXmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole format record is saved before the comma is set, and TearDown restores it, so
        // the comma never reaches other tests.
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
    QTemporaryDir dir;
};

TEST_F(MesXmlTest, WriterMatchesExpectedFiles)
{
    TXMLAuftrag o = SmallOrder();
    const QString whole = dir.filePath("whole.xml");
    const QString dut = dir.filePath("dut.xml");
    // SaveOrder sets WriteValuesEx as a side effect: false for the whole order (empty filter),
    // true once a DUT filter is given.
    ASSERT_TRUE(o.SaveOrder("", whole));
    EXPECT_FALSE(o.WriteValuesEx);
    ASSERT_TRUE(o.SaveOrder("A12", dut));
    EXPECT_TRUE(o.WriteValuesEx);
    EXPECT_EQ(ReadAll(whole), ReadAll(Fixture("mes_small_whole.xml")));
    EXPECT_EQ(ReadAll(dut), ReadAll(Fixture("mes_small_dut.xml")));
}

TEST_F(MesXmlTest, FilterComparesExactly)
{
    TXMLAuftrag o = SmallOrder();
    (*o.DUTs)[0].DMX = " a12 ";
    const QString doc = o.BuildText("A12");
    EXPECT_FALSE(doc.contains("<DUT>"));
    EXPECT_TRUE(doc.contains("  <DUTs>\r\n  </DUTs>\r\n"));
}

TEST_F(MesXmlTest, ValueForms)
{
    struct {
        double value;
        const char *text;
    } numbers[] = {{1500, "1500.0000"},
                   {-0.5, "-0.5000"},
                   {0, "0.0000"},
                   {0.00005, "0.0001"},
                   {1234567.891249, "1234567.8912"},
                   {-0.00001, "0.0000"},
                   {2.5e-7, "0.0000"}};
    for (const auto &c : numbers) EXPECT_EQ(MesNumberText(c.value).toStdString(), c.text);
    EXPECT_EQ(MesDateTimeText(QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59))), "2024-05-17T14:03:59");
    // A year below 1000 is padded to four digits. An invalid date and time is written as
    // 1899-12-30 at midnight.
    EXPECT_EQ(MesDateTimeText(QDateTime(QDate(987, 1, 2), QTime(0, 0, 1))), "0987-01-02T00:00:01");
    EXPECT_EQ(MesDateTimeText(QDateTime()), "1899-12-30T00:00:00");
}

// An order with awkward texts and numbers, no ValuesEx (the whole order is
// written without them).
TXMLAuftrag OddOrder()
{
    TXMLAuftrag o = SmallOrder();
    // The product number holds all five XML special characters and the sequence that ends a CDATA
    // section.
    o.ProductNo = "A&B <x> ]]> \"q\" 'a'";
    o.LotNo = QString::fromUtf8("L\xC3\xA4ngs \xE2\x82\xAC 5\xC2\xB5");  // umlaut, euro sign, micro sign
    // CR, LF and a tab inside element text must survive writing and reading.
    o.EquipmentNo = "zwei\r\nZeilen\tTab";
    o.ProcessStepPos = "";
    auto &d = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails;
    d[0].ValuesEx.reset();
    d[0].Value = -1234.5678;
    d[0].LowerLimit = 0.0001;
    // The qint32 extremes check that integers round-trip at both ends of their range.
    d[0].RangeMode = std::numeric_limits<qint32>::min();
    d[1].Conditions.reset();
    d[1].Status = std::numeric_limits<qint32>::max();
    (*o.DUTs)[1].Status = -7;
    (*o.DUTs)[1].DMX = "  mit Blanks  ";
    return o;
}

TEST_F(MesXmlTest, WriteThenReadGivesEqualOrder)
{
    // The third order is a default one with no DUT list at all.
    const TXMLAuftrag orders[] = {SmallOrder(), OddOrder(), TXMLAuftrag()};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        TXMLAuftrag written = orders[k];
        // The writer always writes the DUT list, so it reads back present.
        if (!written.DUTs) written.DUTs.emplace();
        // ValuesEx is removed because the whole order is written without it; the order read back
        // would otherwise differ.
        for (TDut &dut : *written.DUTs)
            for (auto &r : dut.MeasurementResults)
                for (auto &d : r.MeasurementDetails) d.ValuesEx.reset();
        const QString name = dir.filePath(QString("rt%1.xml").arg(k));
        ASSERT_TRUE(written.SaveOrder("", name));
        TXMLAuftrag read;
        ASSERT_TRUE(read.LoadOrder(name)) << read.LastErrorText().toStdString();
        // Times are left out here and compared below as written text, so only what the text holds
        // has to come back.
        EXPECT_TRUE(read.equalsIgnoringTime(written));
        EXPECT_EQ(read.DutCaptions(), written.DutCaptions());
        // The date reader resets the process-wide formats; the reader puts them back.
        EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
        // Written time stamps come back as they were written.
        for (size_t d = 0; read.DUTs && d < read.DUTs->size(); ++d)
            for (size_t r = 0; r < (*read.DUTs)[d].MeasurementResults.size(); ++r)
                EXPECT_EQ(MesDateTimeText((*read.DUTs)[d].MeasurementResults[r].TimeStamp),
                          MesDateTimeText((*written.DUTs)[d].MeasurementResults[r].TimeStamp));
    }
}

TEST_F(MesXmlTest, ResultDocumentWithValuesReadsBack)
{
    TXMLAuftrag o = SmallOrder();
    // Dropping B7 leaves only A12, so the document filtered to A12 holds the whole order, ValuesEx
    // included, and must read back equal.
    o.DUTs->pop_back();
    TXMLAuftrag read;
    ASSERT_TRUE(read.ParseOrder(o.BuildDocument("A12"))) << read.LastErrorText().toStdString();
    EXPECT_TRUE(read.equalsIgnoringTime(o));
}

TEST_F(MesXmlTest, EveryWrittenDocumentIsWellFormed)
{
    // Each order is copied per iteration, and each is written both whole and filtered to A12.
    for (TXMLAuftrag o : {SmallOrder(), OddOrder(), TXMLAuftrag()}) {
        for (const QString &filter : {QString(), QString("A12")}) {
            const QByteArray doc = o.BuildDocument(filter);
            ExpectWellFormed(doc);
            // The standard parser sees the texts we meant.
            QXmlStreamReader xml(doc);
            // The first call enters the root; later calls walk its children until ProductNo, whose
            // decoded text must equal the original.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("ProductNo")) {
                    EXPECT_EQ(xml.readElementText(), o.ProductNo);
                    break;
                }
            }
        }
    }
    // And for the command-line parser, where there is one.
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    // The skip marks the test as skipped, but the checks above have already run and count.
    if (xmllint.isEmpty()) GTEST_SKIP() << "xmllint not installed";
    TXMLAuftrag odd = OddOrder();
    const QString name = dir.filePath("odd.xml");
    ASSERT_TRUE(odd.SaveOrder("A12", name));
    QProcess p;
    p.start(xmllint, {"--noout", name});
    // xmllint gets up to 30 s; a non-zero exit code means it rejected the file, and its error
    // output is shown.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// One reader case: the document, the expected result, the expected error kind and a text that
// LastErrorText must contain. An empty text always matches.
struct ReadCase {
    const char *name;
    QByteArray doc;
    bool ok;
    TXmlLoadError error;
    const char *errorPart;
};

QByteArray Doc(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + body;
}

TEST_F(MesXmlTest, ReaderRules)
{
    // The cases show these reader rules. Tokens before the root are skipped, but unknown elements,
    // comments and elements in the wrong place are syntax errors. Bad, empty or out-of-range
    // integers, where 2147483648 is one above the qint32 maximum, are conversion errors. A raw
    // character beyond Latin-1 is an encoding error, while the same character as a reference is a
    // conversion error. A lone UTF-8 lead byte is an encoding error, and a document cut off or
    // empty reports the missing root.
    const ReadCase cases[] = {
        {"root with attributes",
         Doc("<LotProcessStep xmlns:xsi=\"x\">\r\n  <ProductNo>P</ProductNo>\r\n</LotProcessStep>"), true,
         TXmlLoadError::None, ""},
        {"tokens before the root are ignored", "<ProductNo>X</ProductNo><LotProcessStep></LotProcessStep>",
         true, TXmlLoadError::None, ""},
        {"unknown element", Doc("<LotProcessStep><ProductNo>P</ProductNo><Foo>1</Foo></LotProcessStep>"),
         false, TXmlLoadError::Syntax, "<Foo>"},
        {"comment", Doc("<LotProcessStep><!-- c --></LotProcessStep>"), false, TXmlLoadError::Syntax, ""},
        {"wrong place", Doc("<LotProcessStep><DMX>A</DMX></LotProcessStep>"), false, TXmlLoadError::Syntax,
         "<DMX>"},
        {"closing tag of another container", Doc("<LotProcessStep><DUTs></DUT></LotProcessStep>"), false,
         TXmlLoadError::Syntax, "</DUT>"},
        {"value element closed by another name", Doc("<LotProcessStep><LotNo>A</ProductNo></LotProcessStep>"),
         false, TXmlLoadError::Syntax, ""},
        {"bad integer", Doc("<LotProcessStep><DUTs><DUT><Status>1x</Status></DUT></DUTs></LotProcessStep>"),
         false, TXmlLoadError::Conversion, "Status"},
        {"empty integer", Doc("<LotProcessStep><DUTs><DUT><Tested></Tested></DUT></DUTs></LotProcessStep>"),
         false, TXmlLoadError::Conversion, "Tested"},
        {"integer out of range",
         Doc("<LotProcessStep><DUTs><DUT><Status>2147483648</Status></DUT></DUTs></LotProcessStep>"), false,
         TXmlLoadError::Conversion, "Status"},
        {"text beyond Latin-1", Doc("<LotProcessStep><LotNo>\xE2\x82\xAC</LotNo></LotProcessStep>"), false,
         TXmlLoadError::Encoding, "Latin-1"},
        {"reference beyond Latin-1", Doc("<LotProcessStep><LotNo>&#8364;</LotNo></LotProcessStep>"), false,
         TXmlLoadError::Conversion, "Latin-1"},
        {"invalid UTF-8", Doc("<LotProcessStep><LotNo>\xC3</LotNo></LotProcessStep>"), false,
         TXmlLoadError::Encoding, "UTF-8"},
        {"cut off document", Doc("<LotProcessStep><ProductNo>P</ProductNo>"), false, TXmlLoadError::Syntax,
         "LotProcessStep"},
        {"empty file", "", false, TXmlLoadError::Syntax, "LotProcessStep"},
        {"bad number",
         Doc("<LotProcessStep><DUTs><DUT><MeasurementResults><MeasurementResult>"
             "<MeasurementDetails><MeasurementDetail><Value>1.2.3</Value>"
             "</MeasurementDetail></MeasurementDetails></MeasurementResult>"
             "</MeasurementResults></DUT></DUTs></LotProcessStep>"),
         false, TXmlLoadError::Conversion, "Value"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        TXMLAuftrag o;
        EXPECT_EQ(o.ParseOrder(c.doc), c.ok);
        EXPECT_EQ(o.LastError(), c.error);
        EXPECT_TRUE(o.LastErrorText().contains(QLatin1String(c.errorPart)))
            << o.LastErrorText().toStdString();
        // Every failing case must also give a non-empty error text.
        if (!c.ok) {
            EXPECT_FALSE(o.LastErrorText().isEmpty());
        }
    }
}

// Control characters of an order, raw or as references, arrive as blanks.
TEST_F(MesXmlTest, ControlCharactersOfAnOrderBecomeBlanks)
{
    // The replace puts a raw zero byte between "L1" and "X". Next to it, the references &#1;,
    // &#x9; (tab) and &#127; each also turn into one blank.
    QByteArray doc = Doc("<LotProcessStep><LotNo>L1@X</LotNo><ProcessStepName>S&#1;T&#x9;U</ProcessStepName>"
                         "<DUTs><DUT><DMX>D&#127;1</DMX></DUT></DUTs></LotProcessStep>");
    doc.replace('@', '\0');
    TXMLAuftrag o;
    ASSERT_TRUE(o.ParseOrder(doc)) << o.LastErrorText().toStdString();
    EXPECT_EQ(o.LotNo, QStringLiteral("L1 X"));
    EXPECT_EQ(o.ProcessStepName, QStringLiteral("S T U"));
    ASSERT_TRUE(o.DUTs && o.DUTs->size() == 1);
    EXPECT_EQ(o.DUTs->at(0).DMX, QStringLiteral("D 1"));
}

TEST_F(MesXmlTest, PluralsMatchedBeforeSingulars)
{
    // The DUT and MeasurementResult names are prefixes of their plural forms. Both DUTs must be
    // read, and the empty second MeasurementResult still counts as a result.
    const QByteArray doc =
        Doc("<LotProcessStep>\r\n"
            "  <DUTs>\r\n"
            "    <DUT>\r\n      <DMX>1</DMX>\r\n"
            "      <MeasurementResults>\r\n        <MeasurementResult>\r\n          <Number>4</Number>\r\n"
            "        </MeasurementResult>\r\n        <MeasurementResult>\r\n        </MeasurementResult>\r\n"
            "      </MeasurementResults>\r\n    </DUT>\r\n"
            "    <DUT>\r\n      <DMX>2</DMX>\r\n    </DUT>\r\n"
            "  </DUTs>\r\n</LotProcessStep>\r\n");
    TXMLAuftrag o;
    ASSERT_TRUE(o.ParseOrder(doc)) << o.LastErrorText().toStdString();
    ASSERT_TRUE(o.DUTs.has_value());
    ASSERT_EQ(o.DUTs->size(), 2u);
    EXPECT_EQ((*o.DUTs)[0].DMX, "1");
    ASSERT_EQ((*o.DUTs)[0].MeasurementResults.size(), 2u);
    EXPECT_EQ((*o.DUTs)[0].MeasurementResults[0].Number, 4);
    EXPECT_EQ((*o.DUTs)[1].DMX, "2");
}

TEST_F(MesXmlTest, WhatWasReadBeforeAnErrorStays)
{
    TXMLAuftrag o;
    // Parsing stops at the unknown <Bad/> element. ProductNo and the DUT "Z" read before it stay
    // in the order.
    EXPECT_FALSE(o.ParseOrder(Doc("<LotProcessStep><ProductNo>P</ProductNo><DUTs><DUT><DMX>Z</DMX><Bad/>")));
    EXPECT_EQ(o.ProductNo, "P");
    ASSERT_TRUE(o.DUTs.has_value());
    EXPECT_EQ(o.DutCaptions(), QStringList{"Z"});
}

TEST_F(MesXmlTest, ConditionsAbsentOrEmptyAsRead)
{
    TXMLAuftrag o;
    ASSERT_TRUE(o.ParseOrder(
        Doc("<LotProcessStep><DUTs><DUT><MeasurementResults><MeasurementResult><MeasurementDetails>"
            "<MeasurementDetail><Value>12,5</Value><Conditions></Conditions></MeasurementDetail>"
            "<MeasurementDetail><Value></Value></MeasurementDetail>"
            "</MeasurementDetails></MeasurementResult></MeasurementResults></DUT></DUTs></LotProcessStep>")))
        << o.LastErrorText().toStdString();
    const auto &details = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails;
    ASSERT_EQ(details.size(), 2u);
    // An empty Conditions element reads as a present, empty list, while a missing one stays
    // absent. An empty Value reads as 0.
    EXPECT_TRUE(details[0].Conditions.has_value());
    EXPECT_TRUE(details[0].Conditions->empty());
    EXPECT_EQ(details[0].Value, 12.5);  // a comma reads as decimal mark too
    EXPECT_FALSE(details[1].Conditions.has_value());
    EXPECT_EQ(details[1].Value, 0.0);
}

TEST_F(MesXmlTest, LoadOrderOnMissingFile)
{
    TXMLAuftrag o;
    EXPECT_FALSE(o.LoadOrder(dir.filePath("none.xml")));
    // A missing file gives FileMissing and leaves the order as it was: no DUT list and no product
    // number.
    EXPECT_EQ(o.LastError(), TXmlLoadError::FileMissing);
    EXPECT_FALSE(o.DUTs.has_value());
    EXPECT_TRUE(o.ProductNo.isEmpty());
}

TEST_F(MesXmlTest, SaveOrderFailureIsReported)
{
    TXMLAuftrag o = SmallOrder();
    QString error;
    // The folder does not exist, so writing fails and the error text names the file.
    EXPECT_FALSE(o.SaveOrder("", dir.filePath("missing/folder/x.xml"), &error));
    EXPECT_TRUE(error.contains("x.xml"));
}

// ---------------------------------------------------------------- measurement

TKennlinienDaten Curve(int points)
{
    // Both arrays always hold 1000 entries; only the first `points` are filled, and Count says how
    // many. Point i is (10 i, 0.5 i), so point 1 is (10, 0.5).
    TKennlinienDaten c;
    c.X.fill(0.0, 1000);
    c.Y.fill(0.0, 1000);
    for (int i = 0; i < points; ++i) {
        c.X[i] = 10.0 * i;
        c.Y[i] = 0.5 * i;
    }
    c.Count = points;
    return c;
}

// One DUT "A12" with one result and one detail. Value 777 and Status 9 show whether
// ApplyMeasurement overwrote them.
TXMLAuftrag OneDetail(const QString &source, int rangeMode, double lower, double upper)
{
    TXMLAuftrag o;
    o.DUTs.emplace();
    TDut dut;
    dut.DMX = "A12";
    TMeasurementresult r;
    TMeasurementdetail d;
    d.Source = source;
    d.RangeMode = rangeMode;
    d.LowerLimit = lower;
    d.UpperLimit = upper;
    d.Value = 777;
    d.Status = 9;
    r.MeasurementDetails.push_back(d);
    dut.MeasurementResults.push_back(r);
    o.DUTs->push_back(dut);
    return o;
}

TEST_F(MesXmlTest, RangeModes)
{
    struct {
        int mode;
        double value;
        int status;
    } cases[] = {{3, 20, 1},   {3, 20.0001, 2}, {3, 9.9999, 2}, {3, 10, 1}, {3, 15, 1},
                 {1, 10, 1},   {1, 9.9999, 2},  {1, 1e9, 1},    {2, 20, 1}, {2, 20.0001, 2},
                 {2, -1e9, 1}, {0, 15, 0},      {0, 99, 0},     {4, 15, 0}, {-1, 15, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value);
        TXMLAuftrag o = OneDetail("IR", c.mode, 10, 20);
        TXMLMessung m;
        m.Messwerte[1] = c.value;
        m.Measured[1] = true;
        o.ApplyMeasurement("A12", m, Curve(0), Curve(0));
        const TMeasurementdetail &d = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0];
        EXPECT_EQ(d.Value, c.value);
        EXPECT_EQ(d.Status, c.status);
        EXPECT_EQ((*o.DUTs)[0].MeasurementResults[0].Status, c.status);
        EXPECT_EQ((*o.DUTs)[0].Status, c.status);
        EXPECT_FALSE(d.ValuesEx.has_value());
    }
}

// A value this save did not measure is not judged: its detail keeps its value
// and gets Status 0, whatever its limits would say about 0.
TEST_F(MesXmlTest, AValueNotMeasuredIsNotJudged)
{
    TXMLAuftrag o = OneDetail("VD", 2, 0, 1.2);
    (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0].Value = 0.93;  // an earlier test's
    (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0].Status = 1;
    TXMLMessung m;
    // Only the first two values are marked as measured, so the VD detail, which uses the third,
    // keeps its earlier value.
    m.Messwerte = {1342.5, 3.8, 0, 0, 0, 0, 0, 0};
    m.Measured[0] = m.Measured[1] = true;  // an R test only
    o.ApplyMeasurement("A12", m, Curve(5), Curve(0));
    const TMeasurementdetail &vd = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0];
    // Status 0 here even though the unmeasured 0 would lie within 0 and 1.2.
    EXPECT_EQ(vd.Status, 0);
    EXPECT_EQ(vd.Value, 0.93);
    EXPECT_EQ((*o.DUTs)[0].MeasurementResults[0].Status, 0);
    EXPECT_FALSE(vd.ValuesEx.has_value());
}

TEST_F(MesXmlTest, SourceMatching)
{
    TXMLMessung m;
    for (int i = 0; i < 8; ++i) m.Messwerte[size_t(i)] = 100 + i;
    m.Measured.fill(true);
    struct {
        const char *source;
        double value;
        bool values;
    } cases[] = {{"VR", 100, true},         {" vr ", 100, true},
                 {"IR", 101, false},        {"VD", 102, true},
                 {"id", 103, false},        {"VR_Direct", 104, false},
                 {"IR_DIRECT", 105, false}, {"VD_Direct", 106, false},
                 {"ID_Direct", 107, false}, {"", 0, false},
                 {"   ", 0, false},         {"XX", 777, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        TXMLAuftrag o = OneDetail(c.source, 0, 0, 0);
        o.ApplyMeasurement("A12", m, Curve(3), Curve(5));
        const TMeasurementdetail &d = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0];
        EXPECT_EQ(d.Value, c.value);
        EXPECT_EQ(d.Status, 0);
        EXPECT_EQ(d.ValuesEx.has_value(), c.values);
    }
}

TEST_F(MesXmlTest, OtherSymbolNames)
{
    // The list has 9 entries and entry 0 is two blanks. Entry k from 1 to 8 names the source of
    // value k − 1, as "UR" in entry 1 taking the first value shows.
    QStringList symbols = DefaultSourceSymbols();
    ASSERT_EQ(symbols.size(), 9);
    EXPECT_EQ(symbols[0], "  ");
    symbols[1] = "UR";
    TXMLAuftrag o = OneDetail("ur", 0, 0, 0);
    TXMLMessung m;
    m.Messwerte[0] = 1500;
    m.Measured[0] = true;
    o.ApplyMeasurement("A12", m, Curve(4), Curve(0), symbols);
    const TMeasurementdetail &d = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0];
    EXPECT_EQ(d.Value, 1500);
    ASSERT_TRUE(d.ValuesEx.has_value());
    // Curve(4) gives 3 values, since the first curve point is skipped.
    EXPECT_EQ(d.ValuesEx->Values.size(), 3u);
}

TEST_F(MesXmlTest, SymbolsFromSettings)
{
    const QString oldConfig = Configpath;
    // Settings are loaded from the empty temporary folder, so only defaults plus the one change
    // below apply. The path is restored before the assertions, because a failing ASSERT returns at
    // once.
    Configpath = dir.path();
    LoadSettingsFromDisk();
    // Only the VD symbol is changed; VR and ID_Direct keep their default names.
    SettingsDocument().setValue("SYMBOLS", "SourceSymbol_VD", "UF");
    const QStringList symbols = ReadSourceSymbols();
    Configpath = oldConfig;
    ASSERT_EQ(symbols.size(), 9);
    EXPECT_EQ(symbols[1], "VR");
    EXPECT_EQ(symbols[3], "UF");
    EXPECT_EQ(symbols[8], "ID_Direct");
}

TEST_F(MesXmlTest, ValuesFromCurvesSkipTheFirstPoint)
{
    // With 0, 1, 2 and 1000 points the value count is points − 1, never below 0; 1000 fills the
    // whole array.
    for (int points : {0, 1, 2, 1000}) {
        SCOPED_TRACE(points);
        TXMLAuftrag o = OneDetail("VD", 0, 0, 0);
        TKennlinienDaten d = Curve(points);
        d.XUnit = "kV";
        d.YUnit = "mA";
        TXMLMessung measured;
        // The third value (VD) is marked as measured, so the VD curve is copied although the value
        // itself is 0.
        measured.Measured[2] = true;
        o.ApplyMeasurement("A12", measured, Curve(0), d);
        const TMeasurementdetail &detail = (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails[0];
        ASSERT_TRUE(detail.ValuesEx.has_value());
        EXPECT_EQ(detail.ValuesEx->UnitXAxis, "kV");
        EXPECT_EQ(detail.ValuesEx->UnitYAxis, "mA");
        ASSERT_EQ(detail.ValuesEx->Values.size(), size_t(std::max(0, points - 1)));
        if (points > 1) {
            EXPECT_EQ(detail.ValuesEx->Values.front().X, 10.0);
            EXPECT_EQ(detail.ValuesEx->Values.back().Y, 0.5 * (points - 1));
        }
        const QString doc = o.BuildText("A12");
        EXPECT_EQ(doc.count("<ValueEx>"), std::max(0, points - 1));
        // The whole order leaves a blank line where the block would stand.
        EXPECT_FALSE(o.BuildText("").contains("ValuesEx"));
        EXPECT_TRUE(o.BuildText("").contains("<Status>0</Status>\r\n\r\n            </MeasurementDetail>"));
    }
}

TEST_F(MesXmlTest, ApplyMeasurementToMatchingDuts)
{
    // The first DUT is " a12 " and the call uses " A12", and they match: unlike the writer's
    // filter, ApplyMeasurement trims and ignores case. The added DUT "A12" without results matches
    // too.
    TXMLAuftrag o = SmallOrder();
    (*o.DUTs)[0].DMX = " a12 ";
    TDut noResults;
    noResults.DMX = "A12";
    noResults.Status = 5;
    o.DUTs->push_back(noResults);
    // A second result with a detail that fails its limit, one that keeps its value.
    TMeasurementresult second;
    TMeasurementdetail outside;
    outside.Source = "ID";
    outside.RangeMode = 2;
    outside.UpperLimit = 1;
    TMeasurementdetail unknown;
    unknown.Source = "Temp";
    unknown.Value = 21.5;
    unknown.Status = 2;
    second.MeasurementDetails = {outside, unknown};
    (*o.DUTs)[0].MeasurementResults.push_back(second);

    TXMLMessung m;
    m.DUT = "A12";
    // VR is 1500, IR 5, VD 0 and ID 2, and the first four are measured. ID 2 exceeds the upper
    // limit of 1 set above, so it fails.
    m.Messwerte = {1500, 5, 0, 2, 0, 0, 0, 0};
    m.Measured = {true, true, true, true, false, false, false, false};
    m.TimeStamp = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59));
    o.ApplyMeasurement(" A12", m, Curve(10), Curve(0));

    const TDut &a = (*o.DUTs)[0];
    EXPECT_EQ(a.Tested, 1);
    ASSERT_EQ(a.MeasurementResults.size(), 2u);
    // Every result of a matched DUT gets the measurement's time stamp.
    for (const auto &r : a.MeasurementResults) EXPECT_EQ(r.TimeStamp, m.TimeStamp);
    const auto &first = a.MeasurementResults[0].MeasurementDetails;
    EXPECT_EQ(first[0].Value, 1500);
    EXPECT_EQ(first[0].Status, 1);  // 1000 <= 1500 <= 2000
    // Curve(10) gives 9 values for VR, since the first point is skipped.
    EXPECT_EQ(first[0].ValuesEx->Values.size(), 9u);
    EXPECT_EQ(first[1].Value, 5);
    EXPECT_EQ(first[1].Status, 1);  // 5 <= 10
    EXPECT_EQ(a.MeasurementResults[0].Status, 1);
    const auto &more = a.MeasurementResults[1].MeasurementDetails;
    EXPECT_EQ(more[0].Status, 2);
    EXPECT_EQ(more[1].Value, 21.5);
    // The "Temp" detail keeps its value 21.5 but its status is reset to 0.
    EXPECT_EQ(more[1].Status, 0);
    EXPECT_EQ(a.MeasurementResults[1].Status, 2);
    // The DUT's status is 2 because its second result failed.
    EXPECT_EQ(a.Status, 2);

    const TDut &b = (*o.DUTs)[1];
    // B7 does not match, so it stays untested.
    EXPECT_EQ(b.Tested, 0);
    const TDut &c = (*o.DUTs)[2];
    // The matched DUT without results is marked tested with status 0, and it writes an empty
    // result list.
    EXPECT_EQ(c.Tested, 1);
    EXPECT_EQ(c.Status, 0);
    EXPECT_TRUE(o.BuildText("A12").contains("      <MeasurementResults>\r\n      </MeasurementResults>\r\n"));
    // Each tested DUT's caption gets " *" after its DMX, which is kept as written.
    EXPECT_EQ(o.DutCaptions(), (QStringList{" a12  *", "B7", "A12 *"}));
}

TEST_F(MesXmlTest, VrWithRangeModeZero)
{
    TXMLAuftrag o = OneDetail("VR", 0, 0, 0);
    TMeasurementdetail other;
    other.Source = "IR";
    other.RangeMode = 1;
    other.LowerLimit = 100;
    (*o.DUTs)[0].MeasurementResults[0].MeasurementDetails.push_back(other);
    TXMLMessung m;
    m.Messwerte[0] = 1500;
    m.Messwerte[1] = 50;
    m.Measured[0] = m.Measured[1] = true;
    o.ApplyMeasurement("A12", m, Curve(3), Curve(0));
    const auto &r = (*o.DUTs)[0].MeasurementResults[0];
    EXPECT_EQ(r.MeasurementDetails[0].Value, 1500);
    // A VR detail with mode 0 takes its value and curve but is not judged. The result's status of
    // 2 comes from the IR detail, whose 50 is below its lower limit of 100.
    EXPECT_EQ(r.MeasurementDetails[0].Status, 0);
    EXPECT_TRUE(r.MeasurementDetails[0].ValuesEx.has_value());
    EXPECT_EQ(r.Status, 2);  // from the IR detail below its lower limit
}

TEST_F(MesXmlTest, DutCaptionsWithoutDuts)
{
    TXMLAuftrag o;
    EXPECT_TRUE(o.DutCaptions().isEmpty());
    // Without a DUT list nothing matches, and the list is not created.
    o.ApplyMeasurement("A12", TXMLMessung(), Curve(0), Curve(0));
    EXPECT_FALSE(o.DUTs.has_value());
}

}  // namespace
