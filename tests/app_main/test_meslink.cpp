// The MES link on the main window: F6 with an order, the DUT choice, "FAUF
// beenden", a broken order, the client program, and the save's MES documents.
#include "app_station.h"
#include "meslink.h"
#include "orvinit.h"
#include "orvlib_eingabe.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"
#include "orvlib_msg.h"
#include "orvlib_ui.h"
#include "savecommand.h"
#include "tracer_settings.h"
#include "ufokatalogselect.h"
#include "ufomessgeraet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Builds an order with fixed product, lot and process step. Each DMX in `duts` becomes one TDut,
// whose Tested is 1 when that DMX is also in `tested`. Example: Order({"D-0003", "D-0001"},
// {"D-0001"}) gives two DUTs, and only the second is tested.
TXMLAuftrag Order(const QStringList &duts, const QStringList &tested = {})
{
    TXMLAuftrag o;
    o.ProductNo = "HV-DIODE-1200";
    o.LotNo = "LOT-4711";
    o.ProcessStepPos = "0040";
    o.ProcessStepName = "Sperrkennlinie";
    // The DUT list is created before the loop, so Order({}) yields an empty list rather than none;
    // that is the case AnOrderWithoutDutsShowsNoChoice hands over.
    o.DUTs.emplace();
    for (const QString &dmx : duts) {
        TDut d;
        d.DMX = dmx;
        d.Tested = tested.contains(dmx) ? 1 : 0;
        o.DUTs->push_back(d);
    }
    return o;
}

class MesLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallOrvUi(); }
    // The ini is written before OrvInit and before the window exists. Its Meridian paths all point
    // into this test's own folder: the exchange folder, the local working copy under "lokal", and
    // a client at Vega/Vega. That client is missing unless WithoutAnOrderF6StartsTheClient writes
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The handler is set before anything can report, so reports raised during setup already go
        // through it; the tests read reports from the message label instead (see message()).
        SetMessageBoxHandler(IgnoreMessageBox);
        // The old working folder is kept so TearDown can switch back after the temporary folder is
        // gone.
        oldCwd = QDir::currentPath();
        QDir().mkpath(dir.path() + "/Config");
        QFile ini(dir.path() + "/Config/FALKNER.INI");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Meridian]\r\nMeridian=" + exchange().toUtf8() +
                  "\r\nMeridianLocal=" + dir.path().toUtf8() +
                  "/lokal\r\nMeridian_Standard_Client=" + dir.path().toUtf8() + "/Vega/Vega\r\n" +
                  // Its own log: tests running side by side never share (and lock) one.
                  "[PATH]\r\nCommonfilePath=" + dir.path().toUtf8() + "/Gemeinsam\r\n");
        ini.close();
        QDir().mkpath(exchange());
        QDir::setCurrent(dir.path());
        ResetLogForTests();  // an earlier test's log is in its own, removed folder
        OrvLibStart();
        // An ASSERT in SetUp keeps the test body from running when initialisation fails.
        ASSERT_TRUE(OrvInit(dir.path() + "/tk419main", {"test"}));
        // Datapath is where F3 puts the archive documents; F3WritesTheResultDocuments looks for
        // them under it.
        Datapath = dir.path() + "/Daten";
        window = std::make_unique<TFoTK419>();
        // These read the ini into the window's settings; files() reads the Meridian part from
        // there, so every file name the tests use comes from the ini written above.
        ReadMeridian(window->core().settings());
        ReadSymbols(window->core().settings());
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of setup: the window goes first, then the library.
        // ProgramEnding is a global flag, so setting it back keeps one test's ending from carrying
        // into the next.
        window.reset();
        OrvDone();
        ProgramEnding = false;
        QDir::setCurrent(oldCwd);
    }

    QString exchange() const { return dir.path() + "/Meridian"; }
    const TMeridianSettings &files() const { return window->core().settings().Meridian; }
    // An ASSERT in a void helper only leaves the helper; the calling test goes on after a failed
    // save.
    void handOver(TXMLAuftrag o) { ASSERT_TRUE(o.SaveOrder(QString(), files().MeridianExportFilename)); }
    QString message() const { return FoMsg()->MsgLabel->text(); }

    // F6; `choose` acts on the DUT choice once it is up. False when none came up.
    bool f6(const std::function<void(TFoKatalogSelect &)> &choose)
    {
        // F6 opens the DUT choice modally, so keyClick returns only once it is closed. The timer
        // fires every 20 ms inside that modal loop and looks for an active TFoKatalogSelect. It
        // stops itself so `choose` runs once, and `choose` must close the dialog. When no choice
        // comes up (no order, a broken order, no DUTs), keyClick returns and `shown` stays false.
        bool shown = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *w = qobject_cast<TFoKatalogSelect *>(QApplication::activeModalWidget());
            if (!w) return;
            poll.stop();
            shown = true;
            choose(*w);
        });
        poll.start(20);
        QTest::keyClick(window->TopPanel, Qt::Key_F6);
        return shown;
    }

    // Each test gets its own folder, removed with the fixture; it holds the ini, the exchange
    // folder, the working copy and the log.
    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<TFoTK419> window;
};

TEST_F(MesLink, F6TakesOverTheOrderAndTheChosenDut)
{
    handOver(Order({"D-0003", "D-0001", "D-0002"}, {"D-0001"}));
    QStringList rows;
    QVector<bool> grey;
    int current = -1;
    bool inputShown = true;
    QString title;
    int columns = 0;
    bool scrolls = true;
    // Everything the choice shows is recorded first; Return then takes the current row.
    EXPECT_TRUE(f6([&](TFoKatalogSelect &w) {
        columns = w.Grid->columnCount();
        scrolls = w.Grid->horizontalScrollBar()->maximum() > 0;
        title = w.windowTitle();
        inputShown = w.eingabe->isVisible();
        for (int r = 0; r < w.Grid->rowCount(); ++r) {
            rows << w.Grid->item(r, 0)->text();
            grey << (w.Grid->item(r, 0)->background().color() == QColor(128, 128, 128));
        }
        current = w.Grid->currentRow();
        QTest::keyClick(&w, Qt::Key_Return);
    }));
    EXPECT_EQ(title, "DUT Auswahl");
    EXPECT_EQ(columns, 1) << "the DUTs only, across the grid";
    EXPECT_FALSE(scrolls);
    EXPECT_FALSE(inputShown);
    // Rows come sorted by DMX whatever the order's sequence. The tested D-0001 is grey, and the
    // cursor sits on the first untested one, D-0002 at row 1.
    EXPECT_EQ(rows, QStringList({"D-0001", "D-0002", "D-0003"}));
    EXPECT_EQ(grey, QVector<bool>({true, false, false}));
    EXPECT_EQ(current, 1);

    EXPECT_TRUE(window->MesMode);
    EXPECT_FALSE(window->Panel_Fablink->isHidden());
    EXPECT_EQ(window->EdProductno->text(), "HV-DIODE-1200");
    EXPECT_EQ(window->EDLotNo->text(), "LOT-4711");
    EXPECT_EQ(window->EDProcessstepName->text(), "Sperrkennlinie");
    EXPECT_EQ(window->EDDUT->text(), "D-0002");
    EXPECT_FALSE(window->EDDUT->isReadOnly()) << "the operator may overwrite the fields";
    // After the take-over the exchange file is gone and the working copy exists in the local
    // folder.
    EXPECT_FALSE(QFile::exists(files().MeridianExportFilename));
    EXPECT_TRUE(QFile::exists(files().MeridianLocalFilename));
}

TEST_F(MesLink, CancelKeepsTheOrderWithoutDut)
{
    handOver(Order({"D-0001"}));
    window->EDDUT->setText("alt");
    // "nichtuebernehmen" still takes the order, so MES mode is on. Only the DUT field is emptied,
    // which also clears the "alt" typed before.
    EXPECT_TRUE(f6([](TFoKatalogSelect &w) { QTest::mouseClick(w.nichtuebernehmen, Qt::LeftButton); }));
    EXPECT_TRUE(window->MesMode);
    EXPECT_TRUE(window->EDDUT->text().isEmpty());
}

// "FAUF beenden" asks while DUTs are untested ("Nein" keeps the order); then
// the working copy is gone and the panel hidden; the next F6 wants the client,
// which is not there. Each step has its line in the log.
TEST_F(MesLink, EndingTheOrderAsksThenHidesThePanelAndTheNextF6WantsTheClient)
{
    // The daily log may hold earlier runs' lines: only what this test adds counts.
    auto logText = [] {
        // The log is flushed so buffered lines are in the file before it is read, decoded as
        // CP1252.
        FlushLog();
        QFile log(CurrentLogFileName());
        return log.open(QIODevice::ReadOnly) ? FromCp1252(log.readAll()) : QString();
    };
    // Only the log text after this length is checked below.
    const int before = logText().size();
    handOver(Order({"D-0001", "D-0002"}, {"D-0002"}));
    // The first pass answers "Nein" and keeps the working copy; the second F6 then opens from that
    // copy and answers "Ja".
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Ja" : "Nein");
        QString question;
        QTimer answer;
        // The question opens from inside the choice's modal loop, so this second timer is started
        // in `choose` just before the button is clicked, and it polls for the input dialog.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            TFoEingabe *d = CurrentInputDialog();
            if (!d || !d->isVisible()) return;
            answer.stop();
            question = d->Label1->text();
            (yes ? d->OKBtn : d->ESCBtn)->click();
        });
        EXPECT_TRUE(f6([&](TFoKatalogSelect &w) {
            answer.start(20);
            QTest::mouseClick(w.FAUFBeenden, Qt::LeftButton);
        }));
        // One of the two DUTs is tested, so one is untested.
        EXPECT_TRUE(question.contains(QString::fromUtf8("ungeprüfte DUTs: 1"))) << question.toStdString();
        // "Nein" leaves MES mode and the working copy; "Ja" ends both.
        EXPECT_EQ(window->MesMode, !yes);
        EXPECT_EQ(QFile::exists(files().MeridianLocalFilename), !yes);
    }
    EXPECT_TRUE(window->Panel_Fablink->isHidden());
    EXPECT_TRUE(window->EDLotNo->text().isEmpty());

    // With neither an exchange file nor a working copy, F6 tries the client, which does not exist
    // here.
    EXPECT_FALSE(f6([](TFoKatalogSelect &w) { w.reject(); }));
    EXPECT_EQ(message(), "MSC could not be started");

    const QString text = logText().mid(before);
    // The take-over line appears once, although F6 ran twice: the second run only reopened the
    // working copy.
    EXPECT_EQ(text.count(QString::fromUtf8("FAUF übernommen: Los LOT-4711, Produkt HV-DIODE-1200, "
                                           "Prozessschritt Sperrkennlinie, 2 DUTs, 1 ungeprüft")),
              1)
        << "once, not again for the working copy";
    EXPECT_EQ(text.count(QString::fromUtf8("FAUF beendet: Los LOT-4711, 1 DUTs ungeprüft")), 1);
}

TEST_F(MesLink, AnOrderWithoutDutsShowsNoChoice)
{
    // An order with an empty DUT list: the order fields are filled, but there is nothing to
    // choose, so the DUT field stays empty.
    handOver(Order({}));
    EXPECT_FALSE(f6([](TFoKatalogSelect &w) { w.reject(); }));
    EXPECT_TRUE(window->MesMode);
    EXPECT_EQ(window->EDLotNo->text(), "LOT-4711");
    EXPECT_TRUE(window->EDDUT->text().isEmpty());
}

TEST_F(MesLink, ABrokenOrderIsReportedAndFillsNothing)
{
    QFile f(files().MeridianExportFilename);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The XML breaks off inside LotNo.
    f.write("<?xml version=\"1.0\"?>\r\n<LotProcessStep>\r\n  <LotNo>L");
    f.close();
    EXPECT_FALSE(f6([](TFoKatalogSelect &w) { w.reject(); }));
    EXPECT_TRUE(message().startsWith("Error loading Meridian-XMLExport")) << message().toStdString();
    EXPECT_FALSE(window->MesMode);
    EXPECT_TRUE(window->EDLotNo->text().isEmpty());
    // A file that cannot be read stays in the exchange folder, and MES mode stays off.
    EXPECT_TRUE(QFile::exists(files().MeridianExportFilename));
}

// Without an order F6 starts the client program (here a script that leaves a mark).
TEST_F(MesLink, WithoutAnOrderF6StartsTheClient)
{
    // The client path comes from the ini (dir/Vega/Vega). The script writes its arguments to
    // "gestartet" beside itself.
    const QString client = files().Meridian_Standard_Client;
    QDir().mkpath(QFileInfo(client).absolutePath());
    QFile script(client);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/gestartet\"\n");
    script.close();
    const QString mark = QFileInfo(client).absolutePath() + "/gestartet";

    // Not executable: not started.
    EXPECT_FALSE(f6([](TFoKatalogSelect &w) { w.reject(); }));
    EXPECT_EQ(message(), "MSC could not be started");
    // The message is hidden so the next step starts without the earlier report.
    HideMsg();

    script.setPermissions(script.permissions() | QFile::ExeOwner);
    EXPECT_FALSE(f6([](TFoKatalogSelect &w) { w.reject(); }));
    // The script runs outside the test, so its mark is waited for, for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(mark); }, 5000));
    // Starting the client does not switch on MES mode.
    EXPECT_FALSE(window->MesMode);
}

// F3 in MES mode: the three documents under the names of the order.
TEST_F(MesLink, F3WritesTheResultDocuments)
{
    TTracerSettings &s = window->core().settings();
    // The title question and the other outputs are switched off, so F3 asks nothing and writes
    // only the MES documents.
    s.Titeleingeben = s.SpeichernalsXLS = s.SpeichernalsCRV = s.SpeichernalsJpg = s.Speichern_XY =
        s.Speichern_XYT = false;
    handOver(Order({"D-0001", "D-0002"}));
    EXPECT_TRUE(f6([](TFoKatalogSelect &w) { QTest::keyClick(&w, Qt::Key_Return); }));
    ASSERT_EQ(window->EDDUT->text(), "D-0001");
    // The slash in a typed lot is replaced: "../LOT-4711" becomes ".._LOT-4711" in the folder and
    // file names below.
    window->EDLotNo->setText("../LOT-4711");  // typed over by the operator
    window->Testheader->setText("4711");
    // The timestamp is cleared and `before` taken one second early; a stamp at or after it shows
    // that F3 set a fresh time.
    window->XMLMessung.TimeStamp = QDateTime();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QTest::keyClick(window->TopPanel, Qt::Key_F3);

    ASSERT_TRUE(window->XMLMessung.TimeStamp >= before);
    EXPECT_EQ(window->XMLMessung.DUT, "D-0001");
    const QString stamp = window->XMLMessung.TimeStamp.toString("yyMMddHHmmss");
    // Archive: Datapath/<lot>/<lot>_<stamp>.xml. Result for the client:
    // exchange/XMLImport_<lot>_<DUT>_<stamp>.xml, with the stamp as yyMMddHHmmss.
    EXPECT_TRUE(QFile::exists(Datapath + "/.._LOT-4711/.._LOT-4711_" + stamp + ".xml"));
    EXPECT_TRUE(QFile::exists(exchange() + "/XMLImport_.._LOT-4711_D-0001_" + stamp + ".xml"));
    EXPECT_TRUE(message().contains(".._LOT-4711")) << message().toStdString();
    TXMLAuftrag working;
    ASSERT_TRUE(working.LoadOrder(files().MeridianLocalFilename));
    // The working copy marks the saved DUT's caption with " *".
    EXPECT_EQ(working.DutCaptions(), QStringList({"D-0001 *", "D-0002"}));
    EXPECT_EQ(window->RunFileStem, "4711");

    // The next F6 offers the tested DUT grey and the other one first.
    int current = -1;
    EXPECT_TRUE(f6([&](TFoKatalogSelect &w) {
        current = w.Grid->currentRow();
        w.reject();
    }));
    // D-0001 is tested now, so the cursor starts on D-0002 at row 1.
    EXPECT_EQ(current, 1);
}

// The whole round trip on the simulated bench: the client drops an order, F6,
// a DUT is chosen, a test runs, F3 writes the three documents, which the client
// lists; the next F6 shows the DUT grey.
class MesStation : public AppStation {
protected:
    void TearDown() override
    {
        // The client is killed before the base teardown, so it never outlives the test.
        if (vega.state() != QProcess::NotRunning) {
            vega.kill();
            vega.waitForFinished();
        }
        AppStation::TearDown();
    }
    QString exchange() const { return dir.path() + "/Meridian"; }
    // Each command uses a fresh connection to the client's control socket. It waits up to 3 s to
    // connect, then up to 3 s per read until a whole line is in. It returns "no connection" when
    // no connection is made, otherwise the reply line trimmed, which is empty if none came.
    QString vegaCommand(const QByteArray &line)
    {
        QLocalSocket s;
        s.connectToServer(dir.path() + "/vega.sock");
        if (!s.waitForConnected(3000)) return "no connection";
        s.write(line + "\n");
        s.flush();
        while (!s.canReadLine() && s.waitForReadyRead(3000)) {
        }
        return QString::fromUtf8(s.readLine()).trimmed();
    }
    // F6 and what the DUT choice showed: rows, grey rows, the selected row; `key` closes it.
    struct TChoice {
        QStringList rows, grey;
        QString selected;
    };
    // Unlike the other fixture, this one records the grey rows by their text and reads
    // selectedEntry(), then `key` closes the dialog. If no choice comes up, the result stays
    // empty.
    TChoice f6(Qt::Key key)
    {
        TChoice seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *w = qobject_cast<TFoKatalogSelect *>(QApplication::activeModalWidget());
            if (!w) return;
            poll.stop();
            for (int r = 0; r < w->Grid->rowCount(); ++r) {
                seen.rows << w->Grid->item(r, 0)->text();
                if (w->Grid->item(r, 0)->background().color() == QColor(128, 128, 128))
                    seen.grey << w->Grid->item(r, 0)->text();
            }
            seen.selected = w->selectedEntry();
            QTest::keyClick(w, key);
        });
        poll.start(20);
        QTest::keyClick(window->TopPanel, Qt::Key_F6);
        return seen;
    }
    static bool WellFormed(const QString &file)
    {
        // xmllint exits with 0 only when the file parses; when xmllint cannot run, execute returns
        // a negative value, which also counts as not well-formed.
        return QProcess::execute("xmllint", {"--noout", file}) == 0;
    }

    QProcess vega;
};

TEST_F(MesStation, AnOrderFromTheClientMeasuredAndSavedComesBack)
{
    startSimulator("diode1200");
    // The simulated client watches the exchange folder and listens on a control socket; the test
    // talks to it only once the socket file exists.
    vega.start(QStringLiteral(TK419_BUILD_DIR) + "/vegasim",
               {"--exchange", exchange(), "--control", dir.path() + "/vega.sock"});
    ASSERT_TRUE(vega.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.path() + "/vega.sock"); }, 10000));

    const QByteArray d = dir.path().toUtf8();
    writeSimulatorIni("Titeleingeben=nein\r\nXLSohneBestaetigung=ja\r\n");
    QFile ini(dir.path() + "/Config/FALKNER.INI");
    ASSERT_TRUE(ini.open(QIODevice::Append));
    // The Meridian section is appended after the simulator's ini, with the client's path under the
    // exchange folder.
    ini.write("[Meridian]\r\nMeridian=" + d + "/Meridian\r\nMeridianLocal=" + d +
              "/lokal\r\nMeridian_Standard_Client=" + d + "/Meridian/Vega/Vega\r\n");
    ini.close();
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());

    // The order, F6 and the first untested DUT.
    ASSERT_TRUE(vegaCommand("order").startsWith("ok "));
    TChoice first = f6(Qt::Key_Return);
    ASSERT_EQ(first.rows.size(), 4);
    ASSERT_EQ(first.grey.size(), 1);
    // The cursor is on the first untested row: row 1 when the grey row is row 0, otherwise row 0.
    EXPECT_EQ(first.selected, first.rows.at(first.rows.indexOf(first.grey.first()) == 0 ? 1 : 0));
    const QString dut = first.selected;
    ASSERT_EQ(window->EDDUT->text(), dut);
    EXPECT_TRUE(window->MesMode);
    EXPECT_EQ(window->EDLotNo->text(), "L2412-0815");

    // A test runs to its end.
    QTest::keyClick(window->TopPanel, Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curveCount(TCurveId::R) > 3; }, 10000));
    ASSERT_TRUE(waitForDeviceResult());
    // F3 comes only after the curve has points, the device has reported, and the first measured
    // value has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->XMLMessung.Messwerte[0] > 0; }, 10000))
        << "the device's measured reverse voltage";

    QTest::keyClick(window->TopPanel, Qt::Key_F3);
    const QString stamp = window->XMLMessung.TimeStamp.toString("yyMMddHHmmss");
    const QString archive = Datapath + "/L2412-0815/L2412-0815_" + stamp + ".xml";
    const QString result = "XMLImport_L2412-0815_" + dut + "_" + stamp + ".xml";
    // All three documents parse and mark the DUT as saved: the archive, the result sent to the
    // client, and the working copy lokal/Auftrag.xml.
    for (const QString &file : {archive, exchange() + "/" + result, dir.path() + "/lokal/Auftrag.xml"}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(WellFormed(file));
        TXMLAuftrag back;
        ASSERT_TRUE(back.LoadOrder(file)) << back.LastErrorText().toStdString();
        EXPECT_TRUE(back.DutCaptions().contains(dut + " *"));
    }
    TXMLAuftrag sent;
    ASSERT_TRUE(sent.LoadOrder(exchange() + "/" + result));
    // The result sent to the client holds only the measured DUT.
    ASSERT_EQ(sent.DUTs->size(), 1u);
    const TMeasurementdetail &vr = sent.DUTs->at(0).MeasurementResults.at(0).MeasurementDetails.at(0);
    // The value is compared after rounding to four decimals, e.g. 1199.123456 gives 1199.1235.
    EXPECT_EQ(vr.Value, std::round(window->XMLMessung.Messwerte[0] * 1e4) / 1e4);
    EXPECT_NE(vr.Status, 0) << "measured, so judged";
    // VD was not measured by this R test: not judged, though 0 V lies within its limit.
    const TMeasurementdetail &vd = sent.DUTs->at(0).MeasurementResults.at(0).MeasurementDetails.at(2);
    ASSERT_EQ(vd.Source, "VD");
    EXPECT_EQ(vd.Status, 0);
    QFile sentFile(exchange() + "/" + result);
    ASSERT_TRUE(sentFile.open(QIODevice::ReadOnly));
    // One ValueEx for each R point after the first.
    EXPECT_EQ(sentFile.readAll().count("<ValueEx>"), window->core().curveCount(TCurveId::R) - 1)
        << "the R curve without its first point";
    EXPECT_EQ(vegaCommand("results"), "ok 1 " + result);
    EXPECT_TRUE(vegaCommand("summary " + result.toUtf8()).contains(dut + " Status"));

    // The next F6 takes the working copy again: the DUT is grey now.
    TChoice second = f6(Qt::Key_Return);
    // The second F6 reads the working copy: the same rows, with the measured DUT now grey beside
    // the one tested in the order.
    EXPECT_EQ(second.rows, first.rows);
    EXPECT_EQ(second.grey.size(), 2);
    EXPECT_TRUE(second.grey.contains(dut));
    EXPECT_FALSE(second.grey.contains(second.selected));

    // The second DUT is measured and saved: every file of both DUTs stays, and
    // each save has documents of its own, with its own time.
    const QString stem = window->RunFileStem;
    EXPECT_EQ(stem, "L2412-0815 " + dut);
    const QString dut2 = second.selected;
    EXPECT_EQ(window->Testheader->text(), "L2412-0815 " + dut2) << "a chosen DUT names its series";
    QTest::keyClick(window->TopPanel, Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deviceStatus() == 1 || deviceStatus() == 2; }, 10000));
    ASSERT_TRUE(waitForDeviceResult());
    // Read before the second F3, so this is still the first save's time.
    const QDateTime firstTime = window->XMLMessung.TimeStamp;
    QTest::keyClick(window->TopPanel, Qt::Key_F3);
    const QDateTime secondTime = window->XMLMessung.TimeStamp;
    EXPECT_GT(secondTime, firstTime);
    EXPECT_LE(secondTime, QDateTime::currentDateTime());
    const QString stamp2 = secondTime.toString("yyMMddHHmmss");
    EXPECT_EQ(window->RunFileStem, "L2412-0815 " + dut2);
    for (const QString &s : {stem, window->RunFileStem})
        for (const char *suffix : {".xls", "_Ur.crv", "_Ud.crv", ".jpg", "xy.jpg"})
            EXPECT_TRUE(QFile::exists(Datapath + "/" + s + suffix)) << (s + suffix).toStdString();
    // Each save adds its own archive file and overwrites none; the two stamps differ and sort in
    // saving order.
    EXPECT_EQ(QDir(Datapath + "/L2412-0815").entryList({"*.xml"}, QDir::Files),
              QStringList({"L2412-0815_" + stamp + ".xml", "L2412-0815_" + stamp2 + ".xml"}));
    const QString result2 = "XMLImport_L2412-0815_" + dut2 + "_" + stamp2 + ".xml";
    EXPECT_TRUE(QFile::exists(exchange() + "/" + result));
    EXPECT_TRUE(QFile::exists(exchange() + "/" + result2));
}

}  // namespace
