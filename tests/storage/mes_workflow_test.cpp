/*
 * Tests TMesWorkflow end to end inside a temporary folder. A hand-over file dropped into an
 * exchange folder is linked into a working copy and becomes the current order. Measurements are
 * then written as archive, result and working-copy documents, and the order can be ended. The
 * fixture points the workflow's three file names into the temporary folder and collects notices
 * through SetNoticeHandler, which TearDown removes again. Each test stages files with handOver or
 * workingCopy, calls Link, then checks the files left on disk and the loaded order.
 */
#include "mes_workflow.h"

#include "orvlib_fil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the literal "<missing>" when the file cannot be opened, so a missing file never compares
// equal to an empty one (the "empty" broken case relies on this).
QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

// Creates the parent folders first; a failing ASSERT_TRUE here ends only this helper, not the
// calling test.
void WriteAll(const QString &name, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Parameter and Source both take the given name; names starting with 'V' get unit "V", all others
// "uA".
TMeasurementdetail Detail(const QString &source, double lower, double upper, int rangeMode)
{
    TMeasurementdetail d;
    d.Parameter = source;
    d.Source = source;
    d.LowerLimit = lower;
    d.UpperLimit = upper;
    d.Unit = source.startsWith('V') ? "V" : "uA";
    d.RangeMode = rangeMode;
    return d;
}

// An order of a lot with the given DUTs; those in `tested` are marked tested.
TXMLAuftrag Order(const QString &lot, const QStringList &duts, const QStringList &tested = {})
{
    TXMLAuftrag o;
    o.ProductNo = "HV-DIODE-1200";
    o.LotNo = lot;
    o.EquipmentNo = "TK419-02";
    o.ProcessStepPos = "0040";
    o.ProcessStepName = "Sperrkennlinie";
    // The DUT list is engaged before any push_back, so an order built with no DUTs still has an
    // empty list rather than none.
    o.DUTs.emplace();
    for (const QString &dmx : duts) {
        TDut d;
        d.DMX = dmx;
        d.Tested = tested.contains(dmx) ? 1 : 0;
        TMeasurementresult r;
        r.Number = 1;
        r.SystemNumber = 419;
        // Every DUT gets one result with a VR detail (1000 to 6000, RangeMode 1) and an IR detail
        // (0 to 50, RangeMode 2).
        r.MeasurementDetails = {Detail("VR", 1000, 6000, 1), Detail("IR", 0, 50, 2)};
        d.MeasurementResults.push_back(r);
        o.DUTs->push_back(d);
    }
    return o;
}

// Point i is (100*i, 0.5*i); Curve(3) gives X 0,100,200 and Y 0,0.5,1.0 with Count 3, and Curve(0)
// is empty.
TKennlinienDaten Curve(int points)
{
    TKennlinienDaten c;
    for (int i = 0; i < points; ++i) {
        c.X << 100.0 * i;
        c.Y << 0.5 * i;
    }
    c.Count = points;
    c.XUnit = "V";
    c.YUnit = "uA";
    return c;
}

class MesWorkflow : public ::testing::Test {
protected:
    // The export name is a single file, the import name is only a prefix for result files beside
    // it, and only the exchange folder is created here; the local folder is left to the workflow
    // or workingCopy.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        flow.Files.ExportFilename = exchange() + "/XMLExport.xml";
        flow.Files.ImportFilename = exchange() + "/XMLImport";
        flow.Files.LocalFilename = dir.path() + "/local/Auftrag.xml";
        QDir().mkpath(exchange());
        // Appends only the text of each notice; the title argument is ignored.
        SetNoticeHandler([this](const QString &, const QString &text) { notices << text; });
    }
    // Cleared so the handler, which captures this fixture, cannot be called after the fixture is
    // gone.
    void TearDown() override { SetNoticeHandler(nullptr); }

    QString exchange() const { return dir.path() + "/Meridian"; }
    QString data() const { return dir.path() + "/Daten"; }
    // SaveOrder is called on a copy because the order arrives as a const reference.
    void handOver(const TXMLAuftrag &o)
    {
        TXMLAuftrag copy = o;
        ASSERT_TRUE(copy.SaveOrder(QString(), flow.Files.ExportFilename));
    }
    // Creates the local folder first, since SetUp leaves it absent.
    void workingCopy(const TXMLAuftrag &o)
    {
        TXMLAuftrag copy = o;
        QDir().mkpath(QFileInfo(flow.Files.LocalFilename).absolutePath());
        ASSERT_TRUE(copy.SaveOrder(QString(), flow.Files.LocalFilename));
    }
    // Eight value slots, of which the first four are marked measured; 1500 becomes the first
    // detail's Value. The fixed time stamp makes the file names predictable.
    TXMLMessung Messung(const QString &dut) const
    {
        TXMLMessung m;
        m.DUT = dut;
        m.Messwerte = {1500, 12.5, 0.9, 1000, 0, 0, 0, 0};
        m.Measured = {true, true, true, true, false, false, false, false};
        m.TimeStamp = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59));
        return m;
    }
    // EXPECT rather than ASSERT, so a failure is recorded with the workflow's error text and the
    // result still returns for the caller's ASSERT.
    bool write(const QString &lot, const QString &dut, TMesResultFiles *files, QStringList *renamed = nullptr)
    {
        QString error;
        const bool ok = flow.WriteMesResult(lot, Messung(dut), Curve(5), Curve(3), data(), DefaultSourceSymbols(),
                                            renamed, &error, files);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    QTemporaryDir dir;
    TMesWorkflow flow;
    QStringList notices;
};

TEST_F(MesWorkflow, AHandOverFileReplacesTheWorkingCopyAndIsGone)
{
    workingCopy(Order("ALT-1", {"A1"}, {"A1"}));
    handOver(Order("LOT-4711", {"D-0001", "D-0002"}));
    const QByteArray sent = ReadAll(flow.Files.ExportFilename);

    // Link prefers the hand-over file over the older ALT-1 working copy.
    EXPECT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    EXPECT_TRUE(flow.MesMode());
    EXPECT_EQ(flow.Order()->LotNo, "LOT-4711");
    EXPECT_FALSE(QFile::exists(flow.Files.ExportFilename));
    // The working copy receives exactly the bytes sent, and the hand-over file is deleted.
    EXPECT_EQ(ReadAll(flow.Files.LocalFilename), sent);
}

// The client drops the next order while the station takes the previous one:
// in place of it (written over) or after the station moved it aside. Either
// way the new order stays for the next link, never deleted unread.
TEST_F(MesWorkflow, AnOrderDroppedWhileThePreviousIsTakenStays)
{
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "written over" : "new file");
        handOver(Order("LOT-1", {"D-0001"}));
        const TXMLAuftrag next = Order("LOT-2", {"E-0001"});
        // The hook runs once Link has read LOT-1; dropping LOT-2 here, over the same name or after
        // a removal, must survive this Link and be taken by the next one.
        flow.AfterHandOverRead = [&] {
            if (!inPlace) QFile::remove(flow.Files.ExportFilename);
            handOver(next);
        };
        ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
        EXPECT_EQ(flow.Order()->LotNo, "LOT-1");
        flow.AfterHandOverRead = nullptr;
        ASSERT_TRUE(QFile::exists(flow.Files.ExportFilename));
        ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
        EXPECT_EQ(flow.Order()->LotNo, "LOT-2");
        EXPECT_FALSE(QFile::exists(flow.Files.ExportFilename));
        // No renamed or moved-aside copy may remain in the exchange folder.
        EXPECT_EQ(QDir(exchange()).entryList(QDir::Files), QStringList());  // nothing left aside
    }
}

// Each save rewrites the working copy: the other DUTs keep their time stamps
// (one tested by the plant long before, the untested ones) across saves.
TEST_F(MesWorkflow, OtherDutsKeepTheirTimeStampsAcrossSaves)
{
    TXMLAuftrag order = Order("LOT-4711", {"D-0001", "D-0002", "D-0003"}, {"D-0001"});
    const QDateTime plant(QDate(2024, 12, 8), QTime(6, 0));
    const QDateTime untested(QDate(2024, 12, 1), QTime(22, 15, 30));
    (*order.DUTs)[0].MeasurementResults[0].TimeStamp = plant;
    (*order.DUTs)[2].MeasurementResults[0].TimeStamp = untested;
    handOver(order);
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    TMesResultFiles files;
    ASSERT_TRUE(write("LOT-4711", "D-0002", &files));
    // A second save of the same DUT rewrites the working copy again, so stamps must survive
    // repeated rewrites.
    ASSERT_TRUE(write("LOT-4711", "D-0002", &files));  // tested again
    // A fresh workflow with the same file names and no hand-over file can only load the working
    // copy.
    TMesWorkflow again;  // as after a restart: from the working copy
    again.Files = flow.Files;
    ASSERT_EQ(again.Link(), TMesLinkOutcome::OrderLoaded);
    const auto &duts = *again.Order()->DUTs;
    EXPECT_EQ(duts[0].MeasurementResults[0].TimeStamp, plant);
    EXPECT_EQ(duts[1].MeasurementResults[0].TimeStamp, Messung("D-0002").TimeStamp);
    EXPECT_EQ(duts[2].MeasurementResults[0].TimeStamp, untested);
    // The plant's stamp must appear in the file as written, in this exact text form.
    EXPECT_TRUE(ReadAll(flow.Files.LocalFilename).contains("<TimeStamp>2024-12-08T06:00:00</TimeStamp>"));
}

// A hand-over file beyond the size limit is refused unread, and stays.
TEST_F(MesWorkflow, AnOversizedHandOverFileIsRefused)
{
    {
        QFile f(flow.Files.ExportFilename);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(TMesWorkflow::kMaxOrderSize + 1));  // sparse: costs no disk
    }
    QString error;
    // The size limit is checked before reading: the file stays, the error mentions the size, and
    // MES mode is not entered.
    EXPECT_EQ(flow.Link(&error), TMesLinkOutcome::LoadFailed);
    EXPECT_TRUE(error.contains(QString::fromUtf8("zu groß"))) << error.toStdString();
    EXPECT_TRUE(QFile::exists(flow.Files.ExportFilename));
    EXPECT_FALSE(flow.MesMode());
}

// Only the working copy: the same order comes back with its tested DUT grey
// and the first untested one preselected.
TEST_F(MesWorkflow, TheWorkingCopyBringsTheOrderBack)
{
    workingCopy(Order("LOT-4711", {"D-0003", "D-0001", "D-0002"}, {"D-0001"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    EXPECT_TRUE(QFile::exists(flow.Files.LocalFilename));
    // DutCaptions marks tested DUTs with " *"; DutChoiceRows sorts the rows, so D-0001 (tested)
    // comes first and D-0002 at index 1 is preselected.
    const TDutChoice choice = DutChoiceRows(flow.Order()->DutCaptions());
    EXPECT_EQ(choice.Rows, QStringList({"D-0001", "D-0002", "D-0003"}));
    EXPECT_EQ(choice.Tested, QVector<bool>({true, false, false}));
    EXPECT_EQ(choice.Preselected, 1);
}

TEST_F(MesWorkflow, WithoutAnyFileTheOrderIsReleased)
{
    workingCopy(Order("LOT-4711", {"D-0001"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    // With no working copy and no hand-over file, Link drops the loaded order.
    QFile::remove(flow.Files.LocalFilename);
    EXPECT_EQ(flow.Link(), TMesLinkOutcome::NoOrder);
    EXPECT_FALSE(flow.MesMode());
    EXPECT_EQ(flow.Order(), nullptr);
}

// A broken hand-over file: the error, and nothing lost: the hand-over file, the
// working copy and the current order stay as they were.
TEST_F(MesWorkflow, ABrokenHandOverFileLosesNothing)
{
    TXMLAuftrag good = Order("LOT-4711", {"D-0001", "D-0002"});
    const QByteArray whole = good.BuildDocument(QString());
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", whole.left(whole.size() / 2)},
        {"not UTF-8", QByteArray(whole).replace("LOT-4711", "LOT-\xff\xfe")},
        {"beyond Latin-1", QByteArray(whole).replace("LOT-4711", "LOT-\xe2\x82\xac")},
        {"unknown element", QByteArray(whole).replace("<DMX>", "<Foo>")},
        {"not XML", QByteArray("Bestellung D-0001, D-0002\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's hand-over file so that the next Link sees only the working
        // copy.
        QFile::remove(flow.Files.ExportFilename);
        workingCopy(Order("ALT-1", {"A1"}));
        // Re-establishes ALT-1 as the current order for every case.
        ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
        const QByteArray previous = ReadAll(flow.Files.LocalFilename);
        WriteAll(flow.Files.ExportFilename, c.bytes);

        QString error;
        EXPECT_EQ(flow.Link(&error), TMesLinkOutcome::LoadFailed);
        EXPECT_TRUE(error.startsWith("Error loading Meridian-XMLExport")) << error.toStdString();
        // The broken file is left byte for byte as written, the working copy is unchanged, and
        // ALT-1 stays loaded.
        EXPECT_EQ(ReadAll(flow.Files.ExportFilename), c.bytes);
        EXPECT_EQ(ReadAll(flow.Files.LocalFilename), previous);
        ASSERT_TRUE(flow.MesMode());
        EXPECT_EQ(flow.Order()->LotNo, "ALT-1");
    }
}

TEST_F(MesWorkflow, ABrokenWorkingCopyStaysForInspection)
{
    // An unterminated element.
    WriteAll(flow.Files.LocalFilename, "<LotProcessStep><LotNo>L1</LotNo>");
    QString error;
    EXPECT_EQ(flow.Link(&error), TMesLinkOutcome::LoadFailed);
    EXPECT_TRUE(error.startsWith("Error loading Meridian-XMLExport"));
    EXPECT_FALSE(flow.MesMode());
    EXPECT_TRUE(QFile::exists(flow.Files.LocalFilename));
}

// The working copy cannot be written (its folder is a file): the hand-over file stays.
TEST_F(MesWorkflow, AFailedCopyKeepsTheHandOverFile)
{
    // A plain file named "blocked" makes the working copy's folder impossible to create.
    WriteAll(dir.path() + "/blocked", "x");
    flow.Files.LocalFilename = dir.path() + "/blocked/Auftrag.xml";
    handOver(Order("LOT-4711", {"D-0001"}));
    QString error;
    EXPECT_EQ(flow.Link(&error), TMesLinkOutcome::LoadFailed);
    EXPECT_TRUE(error.contains(flow.Files.LocalFilename)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(flow.Files.ExportFilename));
    EXPECT_FALSE(flow.MesMode());
}

TEST_F(MesWorkflow, ASaveWritesArchiveResultAndWorkingCopy)
{
    handOver(Order("LOT-4711", {"D-0001", "D-0002", "D-0003"}, {"D-0003"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    TMesResultFiles files;
    ASSERT_TRUE(write("LOT-4711", "D-0002", &files));
    // Archive name: data path, lot folder, then lot and stamp. Result name: import prefix, lot,
    // DUT and stamp, in the exchange folder.
    EXPECT_EQ(files.Archive, data() + "/LOT-4711/LOT-4711_240517140359.xml");
    EXPECT_EQ(files.Result, exchange() + "/XMLImport_LOT-4711_D-0002_240517140359.xml");

    // Both filtered documents keep only the measured DUT, now marked tested and carrying ValuesEx.
    for (const QString &filtered : {files.Archive, files.Result}) {
        SCOPED_TRACE(filtered.toStdString());
        TXMLAuftrag back;
        ASSERT_TRUE(back.LoadOrder(filtered)) << back.LastErrorText().toStdString();
        ASSERT_EQ(back.DUTs->size(), 1u);
        EXPECT_EQ(back.DUTs->at(0).DMX, "D-0002");
        EXPECT_EQ(back.DUTs->at(0).Tested, 1);
        EXPECT_EQ(back.DUTs->at(0).MeasurementResults.at(0).MeasurementDetails.at(0).Value, 1500);
        EXPECT_TRUE(ReadAll(filtered).contains("<ValuesEx>"));
    }
    TXMLAuftrag working;
    ASSERT_TRUE(working.LoadOrder(files.Working));
    // D-0003 was already tested in the order and D-0002 is tested now; the working copy keeps
    // every DUT but no ValuesEx.
    EXPECT_EQ(working.DutCaptions(), QStringList({"D-0001", "D-0002 *", "D-0003 *"}));
    EXPECT_FALSE(ReadAll(files.Working).contains("<ValuesEx>"));
}

// Anyone who can write to the exchange share may leave a link where a result
// document goes: the document replaces the link, the linked file stays as it was.
TEST_F(MesWorkflow, ALinkInTheExchangeFolderIsNeverWrittenThrough)
{
    handOver(Order("LOT-4711", {"D-0001"}, {}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    // MesResultFiles only computes the names, so the link can be planted exactly where the result
    // will be written.
    const TMesResultFiles names = MesResultFiles(flow.Files, data(), "LOT-4711", "D-0001", Messung("D-0001").TimeStamp);
    const QString victim = dir.path() + "/victim.txt";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    QDir().mkpath(QFileInfo(names.Result).absolutePath());
    // Places a link to victim at the result path before the save.
    ASSERT_TRUE(QFile::link(victim, names.Result));
    TMesResultFiles files;
    ASSERT_TRUE(write("LOT-4711", "D-0001", &files));
    ASSERT_EQ(files.Result, names.Result);
    EXPECT_EQ(ReadAll(victim), "keep");
    // The result is a regular file holding the document, and victim still holds "keep".
    EXPECT_FALSE(QFileInfo(files.Result).isSymLink());
    EXPECT_TRUE(ReadAll(files.Result).contains("D-0001"));
}

// Cancelled DUT choice: nothing is measured into any DUT, both filtered
// documents hold the whole order without ValuesEx, the DUT part of the name is empty.
TEST_F(MesWorkflow, AnEmptyDutWritesTheWholeOrderUntouched)
{
    handOver(Order("LOT-4711", {"D-0001", "D-0002"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    TMesResultFiles files;
    // An empty DUT leaves the DUT part of the result name empty, giving two adjacent underscores.
    ASSERT_TRUE(write("LOT-4711", "", &files));
    EXPECT_EQ(QFileInfo(files.Result).fileName(), "XMLImport_LOT-4711__240517140359.xml");
    for (const QString &name : {files.Archive, files.Result, files.Working}) {
        TXMLAuftrag back;
        ASSERT_TRUE(back.LoadOrder(name));
        EXPECT_EQ(back.DutCaptions(), QStringList({"D-0001", "D-0002"})) << name.toStdString();
        EXPECT_FALSE(ReadAll(name).contains("<ValuesEx>"));
    }
}

// A DUT typed in other letters: measured into the order, but the filtered
// documents compare exactly and hold no DUT.
TEST_F(MesWorkflow, ADutInOtherLettersIsMeasuredButNotFiltered)
{
    handOver(Order("LOT-4711", {"D-000A", "D-000B"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    TMesResultFiles files;
    // The DUT is given in lower case.
    ASSERT_TRUE(write("LOT-4711", "d-000a", &files));
    TXMLAuftrag result, working;
    ASSERT_TRUE(result.LoadOrder(files.Result));
    EXPECT_TRUE(result.DUTs->empty());
    ASSERT_TRUE(working.LoadOrder(files.Working));
    // The working copy marks D-000A as tested while the result holds no DUT, so matching for
    // measurement ignores case and filtering does not.
    EXPECT_EQ(working.DutCaptions(), QStringList({"D-000A *", "D-000B"}));
}

// Lot and DUT texts of an order never lead outside the data path or the exchange folder.
TEST_F(MesWorkflow, UnsafeLotAndDutNamesStayInTheirFolders)
{
    // Slashes, backslashes and control characters each become '_'; ".." on its own becomes "__",
    // "../x" keeps its dots as ".._x", and an empty DUT stays empty.
    const struct {
        QString lot, dut, safeLot, safeDut;
    } cases[] = {
        {"../../etc", "D-1", ".._.._etc", "D-1"},
        {"..", "../x", "__", ".._x"},
        {"LOT/7", "D\\2", "LOT_7", "D_2"},
        {QString("LOT\n7\t"), QString("D\x01"), "LOT_7_", "D_"},
        {"/", "", "_", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lot.toStdString() + " / " + c.dut.toStdString());
        handOver(Order(c.lot, {c.dut}));
        ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
        QStringList renamed;
        TMesResultFiles files;
        ASSERT_TRUE(write(c.lot, c.dut, &files, &renamed));
        EXPECT_EQ(QFileInfo(files.Archive).absolutePath(), data() + "/" + c.safeLot);
        EXPECT_EQ(QFileInfo(files.Archive).fileName(), c.safeLot + "_240517140359.xml");
        EXPECT_EQ(QFileInfo(files.Result).absolutePath(), exchange());
        EXPECT_EQ(QFileInfo(files.Result).fileName(),
                  "XMLImport_" + c.safeLot + "_" + c.safeDut + "_240517140359.xml");
        EXPECT_TRUE(QFile::exists(files.Archive));
        EXPECT_TRUE(QFile::exists(files.Result));
        QStringList expected;
        // renamed receives the sanitised lot and then the sanitised DUT, each only when it differs
        // from the given text.
        if (c.safeLot != c.lot) expected << c.safeLot;
        if (c.safeDut != c.dut) expected << c.safeDut;
        EXPECT_EQ(renamed, expected);
    }
    // Nothing outside the temporary folder's two trees.
    QStringList top = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    top.sort();
    // The temporary folder holds only the data, exchange and local trees.
    EXPECT_EQ(top, QStringList({"Daten", "Meridian", "local"}));
}

TEST_F(MesWorkflow, AResultThatCannotBeWrittenEndsTheSave)
{
    handOver(Order("LOT-4711", {"D-0001"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    // The result's folder does not exist, so the result write fails.
    flow.Files.ImportFilename = dir.path() + "/nicht-da/XMLImport";
    QString error;
    TMesResultFiles files;
    EXPECT_FALSE(flow.WriteMesResult("LOT-4711", Messung("D-0001"), Curve(2), Curve(2), data(),
                                     DefaultSourceSymbols(), nullptr, &error, &files));
    EXPECT_TRUE(error.contains(files.Result)) << error.toStdString();
    // The archive is written before the result, so it survives the failed result write.
    EXPECT_TRUE(QFile::exists(files.Archive)) << "written before the failure";
}

TEST_F(MesWorkflow, EndingTheOrderDeletesTheWorkingCopy)
{
    handOver(Order("LOT-4711", {"D-0001"}));
    ASSERT_EQ(flow.Link(), TMesLinkOutcome::OrderLoaded);
    flow.EndMesOrder();
    EXPECT_FALSE(flow.MesMode());
    EXPECT_FALSE(QFile::exists(flow.Files.LocalFilename));
    EXPECT_EQ(flow.Link(), TMesLinkOutcome::NoOrder);
    TMesResultFiles files;
    // With no order, WriteMesResult reports success, accepts a null error pointer and writes
    // nothing, not even the data folder.
    EXPECT_TRUE(flow.WriteMesResult("L", Messung("D"), Curve(0), Curve(0), data(), DefaultSourceSymbols(), nullptr,
                                    nullptr, &files));
    EXPECT_FALSE(QFile::exists(data())) << "no order, nothing written";
}

TEST(DutChoice, RowsAreSortedGreyMarkedAndPreselected)
{
    const struct {
        QStringList captions, rows;
        QVector<bool> tested;
        int preselected;
    } cases[] = {
        {{"B2 *", " A1 ", "  ", "C3", "A0 *"}, {"A0", "A1", "B2", "C3", ""}, {true, false, true, false, false}, 1},
        {{"X1 *", "X0 *"}, {"X0", "X1"}, {true, true}, 0},
        {{"*"}, {""}, {true}, 0},
        {{}, {}, {}, -1},
        {{"", " "}, {"", ""}, {false, false}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.captions.join('|').toStdString());
        const TDutChoice choice = DutChoiceRows(c.captions);
        EXPECT_EQ(choice.Rows, c.rows);
        EXPECT_EQ(choice.Tested, c.tested);
        EXPECT_EQ(choice.Preselected, c.preselected);
    }
}

TEST(DutChoice, AnOrderWithoutDutsOffersNothing)
{
    // Covers both an order whose DUT list is not engaged and one whose list is engaged but empty.
    TXMLAuftrag o;
    EXPECT_TRUE(DutChoiceRows(o.DutCaptions()).Rows.isEmpty());
    o.DUTs.emplace();
    EXPECT_EQ(DutChoiceRows(o.DutCaptions()).Preselected, -1);
}

TEST(MesNames, StampHasTwoDigitsEach)
{
    // Year, month, day, hour, minute and second, two zero-padded digits each.
    EXPECT_EQ(MesFileStamp(QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59))), "240517140359");
    EXPECT_EQ(MesFileStamp(QDateTime(QDate(2009, 1, 2), QTime(3, 4, 5))), "090102030405");
}

}  // namespace
