// The main window on the simulated bench: start-up, keys, a test run on the
// GM528 simulator, the rate line and the shutdown.
#include "app_station.h"
#include "crv.h"
#include "cursors.h"
#include "orvinit.h"
#include "orvlib_eingabe.h"
#include "orvlib_info.h"
#include "orvlib_ini.h"
#include "orvlib_msg.h"
#include "orvlib_translate.h"
#include "orvlib_ui.h"
#include "reference_view.h"
#include "series_browser.h"
#include "ufoexcelimport.h"
#include "ufomessgeraet.h"
#include "ufotk419setup.h"
#include "uxml.h"
#include "xlsworkbook.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_textlabel.h>
#include <qwt_plot_zoomer.h>
#include <qwt_point_data.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace {

class Station : public AppStation {
protected:
    // The program on the simulator, and a test that holds its voltage for 30 s.
    void startLongTest()
    {
        startSimulator("thyristor1600");
        writeSimulatorIni();
        startProgram();
        ASSERT_TRUE(waitForCycle());
        simCommand("hold 30");
        // DeviceActive starts as Simulation; the first status replies settle it.
        ASSERT_TRUE(waitForParameters());
        EXPECT_FALSE(window->core().deviceActive());
        window->ClearOrStartStop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().deviceActive(); }, 5000))
            << window->messgeraet()->Link().LogLines().join('\n').toStdString();
    }
};

TEST_F(Station, FirstActivationReadsTheSettingsAndReportsAMissingScope)
{
    writeIni(
        "[Messparameter]\r\nLetzterVersuchsPfad=/daten/tk419/Lauf 7\r\nLetzteVersuchsNr=42\r\n"
        "Danzeigen=nein\r\nFormat_Rampe=#0.00 s\r\nNurScope=ja\r\n");
    startProgram();
    EXPECT_EQ(window->Testpfad->text(), "/daten/tk419");
    EXPECT_EQ(window->Testheader->text(), "Lauf 7");
    EXPECT_EQ(window->LfdNr->value(), 42);
    EXPECT_FALSE(window->DKennlinieanzeigen->isChecked());
    EXPECT_TRUE(window->RKennlinieanzeigen->isChecked());
    EXPECT_EQ(window->EditRampe->displayFormat(), "#0.00 s");
    EXPECT_EQ(window->windowTitle(), "falkner elektronik " + ProductInfo);
    EXPECT_EQ(window->core().scopeState(), 0);
    // Settings were filled in with their defaults, and not written back by the check boxes.
    const QByteArray ini = [&] {
        QFile f(dir.path() + "/Config/FALKNER.INI");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_TRUE(ini.contains("Danzeigen=nein"));
    EXPECT_TRUE(ini.contains("StatusInterval_ms=100"));

    // About two seconds later: the error, and the main cycle runs all the same.
    EXPECT_FALSE(window->mainCycleRunning());
    ASSERT_TRUE(waitForCycle());
    ASSERT_NE(FoMsg(), nullptr);
    EXPECT_TRUE(FoMsg()->isVisible());
    EXPECT_EQ(FoMsg()->MsgLabel->text(), "SCOPE nicht gefunden");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->lastRateLine().isEmpty(); }, 3000));
    EXPECT_EQ(window->lastRateLine(), "Scan/sec = 0  Plot/sec = 0");

    // A second activation repeats nothing.
    window->LfdNr->setValue(5);
    window->RunFirstActivation();
    EXPECT_EQ(window->LfdNr->value(), 5);
}

TEST_F(Station, AValueWithoutFolderLeavesPathAndTitleEmpty)
{
    writeIni("[Messparameter]\r\nLetzterVersuchsPfad=nurName\r\nNurScope=ja\r\n");
    startProgram();
    EXPECT_TRUE(window->Testpfad->text().isEmpty());
    EXPECT_TRUE(window->Testheader->text().isEmpty());
}

TEST_F(Station, KeysActBeforeTheFocusedControl)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\nFTastenbelegung=2\r\n");
    startProgram();
    window->Testheader->clear();
    window->Testheader->setFocus();
    QTest::keyClick(window->Testheader, 's');
    EXPECT_EQ(window->Testheader->text(), "");
    QTest::keyClick(window->Testheader, 'S', Qt::ShiftModifier);
    EXPECT_EQ(window->Testheader->text(), "S");

    // Space: the command chosen by FTastenbelegung (2: X-Y-T display); F2 toggles it.
    QTest::keyClick(window->Testheader, Qt::Key_Space);
    EXPECT_TRUE(window->xyt()->isVisible());
    EXPECT_EQ(window->Testheader->text(), "S");
    QTest::keyClick(window->Testheader, Qt::Key_F2);
    EXPECT_FALSE(window->xyt()->isVisible());
    window->core().settings().FTastenbelegung = 1;
    QTest::keyClick(window->Testheader, Qt::Key_Space);
    EXPECT_FALSE(window->xyt()->isVisible());
    EXPECT_EQ(window->Testheader->text(), "S");  // consumed all the same

    // M and keypad minus show (on top) and hide the GM528 window.
    for (const auto &[key, modifier] :
         {std::pair{Qt::Key_M, Qt::NoModifier}, std::pair{Qt::Key_Minus, Qt::KeypadModifier}}) {
        QTest::keyClick(window->Testheader, key, modifier);
        EXPECT_TRUE(window->messgeraet()->isVisible());
        EXPECT_TRUE(window->messgeraet()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTest::keyClick(window->Testheader, key, modifier);
        EXPECT_FALSE(window->messgeraet()->isVisible());
    }
}

TEST_F(Station, TakeOverKeepsCaptionsOfUnknownIndexesAndBoundsRampAndDuration)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    TGm528Link &link = window->messgeraet()->Link();
    link.ParseReply("G1500,1000,0,1,0");  // no ramp
    window->TakeOverTestMethod();
    const QString method = window->AnzPruefmethode->text(), frequency = window->EditFrequenz->text(),
                  ftext = window->FrequenzText;
    EXPECT_TRUE(ftext.endsWith(" Hz"));
    EXPECT_DOUBLE_EQ(window->EditRampe->value(), 1);

    struct Case {
        const char *reply;
        const char *what;
    };
    for (const Case &c : {Case{"G1500,1000,0,9,5", "frequency code outside the list"},
                          Case{"G1500,1000,7,5,5", "test method outside the list"}}) {
        SCOPED_TRACE(c.what);
        link.ParseReply(c.reply);
        window->TakeOverTestMethod();
        EXPECT_EQ(window->AnzPruefmethode->text(), method);
        EXPECT_EQ(window->EditFrequenz->text(), frequency);
        EXPECT_EQ(window->FrequenzText, ftext);
    }
    EXPECT_FALSE(FoInfo()->lines().contains("Neue Betriebsart 7"));

    link.ParseReply("G1500,1000,2,0");  // a direct test without duration
    window->TakeOverTestMethod();
    EXPECT_DOUBLE_EQ(window->EditDauer->value(), 0.02);
}

TEST_F(Station, LanguageSwitchKeepsTheCaptionAndTranslatesTheDesignTexts)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    const QString title = window->windowTitle();
    ASSERT_TRUE(title.startsWith("falkner elektronik "));
    QDir().mkpath(Resourcepath);
    QFile lng(QDir(Resourcepath).filePath("1033.lng"));
    ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
    lng.write("[Global]\r\n[FoTK419]\r\nParamauswahl.text=manual\r\nFoTK419.windowTitle=TK 419 (en)\r\n");
    lng.close();
    TLanguageManager::instance().setDirectory(Resourcepath);  // the selection lives on from earlier tests
    SetLanguage(1033);
    EXPECT_EQ(window->Paramauswahl->text(), "manual");
    EXPECT_EQ(window->windowTitle(), title);
    SetLanguage(1031);
}

TEST_F(Station, ATestOnTheSimulatorBuildsTheRCurve)
{
    startSimulator("diode1200");
    writeSimulatorIni();
    startProgram();
    EXPECT_EQ(window->core().scopeState(), 3);
    ASSERT_TRUE(waitForCycle());
    // The idle device reports status 0, the window asks for the parameters and takes them over.
    ASSERT_TRUE(waitForParameters());
    EXPECT_FALSE(window->AnzSpannungsbereich->text().isEmpty());

    // S starts a test; points are added to R one by one while the voltage ramps.
    window->Testheader->setFocus();
    QTest::keyClick(window->Testheader, Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curveCount(TCurveId::R) > 3; }, 10000));
    const int early = window->core().curveCount(TCurveId::R);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curveCount(TCurveId::R) > early + 3; }, 10000));
    ASSERT_TRUE(waitForDeviceResult());
    // The result text is stored with the curve by the next pass of the main cycle.
    const QString result = window->messgeraet()->Link().Statustext();
    EXPECT_FALSE(result.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curve(TCurveId::R).Info == result; }, 5000));
    EXPECT_GT(window->curveSeries(TCurveId::R)->dataSize(), 3u);
    EXPECT_GT(window->xySeries()->count(), 0);

    // The rate line counts records.
    const QRegularExpression rate("^Scan/sec = (\\d+)  Plot/sec = (\\d+)$");
    const auto m = rate.match(window->lastRateLine());
    ASSERT_TRUE(m.hasMatch()) << window->lastRateLine().toStdString();
    EXPECT_GT(m.captured(1).toInt(), 10);
    EXPECT_GT(m.captured(2).toInt(), 0);

    // S on the idle device clears picture and curves, then starts the next test.
    // (Until the device reports the new test, each pass stores its last result
    // text again, so Info is not looked at here.)
    window->Testheader->setFocus();
    QTest::keyClick(window->Testheader, Qt::Key_S);
    EXPECT_EQ(window->core().curveCount(TCurveId::R), 0);
    EXPECT_EQ(window->curveSeries(TCurveId::R)->dataSize(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curveCount(TCurveId::R) > 3; }, 10000));
    ASSERT_TRUE(waitForDeviceResult());

    // A new part (status 11) clears the curves.
    simCommand("newpart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curveCount(TCurveId::R) == 0; }, 5000));
    EXPECT_EQ(window->curveSeries(TCurveId::R)->dataSize(), 0u);
}

// The operator sets the front panel to D before the first test of the run: the
// test is a D curve on the chart and in the core, and R stays empty.
TEST_F(Station, AFrontPanelDTestRightAfterTheStartIsTheDCurve)
{
    startSimulator("diode1200");
    writeSimulatorIni();
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    ASSERT_EQ(simCommand("method 1"), "ok method 1");
    ASSERT_EQ(simCommand("speed 1"), "ok");  // a test the status queries see running
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().pruefmethodeIndex() == 1; }, 10000));
    window->ClearOrStartStop();
    ASSERT_TRUE(waitForDeviceResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->core().curve(TCurveId::D).Info.isEmpty(); }, 5000));
    // The simulated diode reaches the current limit within a record or two, so
    // the D curve may be short; it is D's, and R has nothing of it.
    EXPECT_GT(window->core().curveCount(TCurveId::D), 0);
    EXPECT_EQ(window->core().curveCount(TCurveId::R), 0);
    EXPECT_EQ(window->curveSeries(TCurveId::D)->dataSize(), size_t(window->core().curveCount(TCurveId::D)));
    EXPECT_EQ(window->curveSeries(TCurveId::R)->dataSize(), 0u);
}

// A device that stops answering during a test is an error on the screen and
// a lamp of its own until it answers again; a device error that stops the test
// stays an error for as long as the device holds its fault status.
TEST_F(Station, ASilentDeviceAndADeviceErrorStayErrorsOnTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(startLongTest());
    const auto shows = [](const char *text) {
        return FoMsg() && FoMsg()->isVisible() && FoMsg()->pictureIndex() == 0 &&
               FoMsg()->MsgLabel->text() == QString::fromUtf8(text);
    };
    ASSERT_EQ(simCommand("silent on"), "ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows("GM528 antwortet nicht"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->aktivlabel->colorPair() == 5; }, 5000));
    ASSERT_EQ(simCommand("silent off"), "ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows("GM528 antwortet nicht"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->aktivlabel->colorPair() != 5; }, 5000));

    ASSERT_EQ(simCommand("error 1"), "ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return deviceStatus() == 9; }, 10000));
    // Several status reports later the error is still what the operator reads.
    QSignalSpy replies(&window->messgeraet()->Link(), &TGm528Link::received);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies.count() >= 5; }, 10000));
    EXPECT_TRUE(shows("Sicherheitsschleife unterbrochen")) << FoMsg()->MsgLabel->text().toStdString();
}

// At 2 Hz the default 12 ms record sees a sliver of the wave: the chart says so;
// at 50 Hz the mark goes.
TEST_F(Station, ARecordShorterThanHalfAPeriodIsMarkedOnTheChart)
{
    startSimulator("diode1200");
    writeSimulatorIni();
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    const QwtPlotTextLabel *mark = window->shortRecordMark();
    EXPECT_FALSE(mark->isVisible()) << "50 Hz: 12 ms is more than half a period";
    ParamSet p;
    p.URmax = 1500;
    p.IRmax = 100;
    p.Rampe = 5;
    p.Frequenzcode = 4;  // 2 Hz
    window->messgeraet()->Link().SendParameters(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }, 10000));
    EXPECT_TRUE(mark->text().text().contains("2 Hz (250 ms)")) << mark->text().text().toStdString();
    p.Frequenzcode = 0;
    window->messgeraet()->Link().SendParameters(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }, 10000));
}

TEST_F(Station, SStopsARunningTest)
{
    ASSERT_NO_FATAL_FAILURE(startLongTest());
    window->ClearOrStartStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deviceStatus() == 4; }, 5000));
}

TEST_F(Station, EndingTheProgramStopsARunningTest)
{
    ASSERT_NO_FATAL_FAILURE(startLongTest());
    endProgram();
    const QByteArray status = simCommand("status");
    EXPECT_TRUE(status.contains(" status 4 ")) << status.toStdString();
}

TEST_F(Station, EndDuringTheStartUpStepEndsAfterIt)
{
    // No device on the line: the start-up step waits after its attempt to open it.
    writeIni(QByteArray("[Messparameter]\r\nSimulation=ja\r\n[MESSGERAET]\r\nPort=") +
             (dir.path() + "/kein-geraet").toLocal8Bit() + "\r\n");
    startProgram();
    QSignalSpy finished(window.get(), &TFoTK419::finished);
    QMetaObject::Connection once;
    once = QObject::connect(&window->messgeraet()->Link(), &TGm528Link::logChanged, window.get(), [&] {
        QObject::disconnect(once);
        QTimer::singleShot(0, window.get(), [&] { window->CloseCommand(); });
    });
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(window->shutDown());
    // Nothing started again after the shutdown: no thread, no main cycle.
    EXPECT_TRUE(window->core().acquisitionTerminated());
    EXPECT_FALSE(window->mainCycleRunning());
}

TEST_F(Station, XytWindowOutlivesTheRingItShowed)
{
    writeIni("[Messparameter]\r\nSimulation=ja\r\nNurScope=ja\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForRecords(2));
    window->xytBtnClick();
    ASSERT_TRUE(window->xyt()->isVisible());
    QwtPlotCurve *current = window->xyt()->currentSeries();
    ASSERT_TRUE(QTest::qWaitFor([&] { return current->dataSize() > 0; }, 5000));
    // The window draws from arrays of its own, never from a ring slot.
    const auto shown = [&] { return static_cast<const QwtCPointerData *>(current->data()); };
    for (int k = 0; k < kRingSize; ++k) {
        EXPECT_NE(shown()->xData(), window->core().sample(k).T.data());
        EXPECT_NE(shown()->yData(), window->core().sample(k).I.data());
    }
    endProgram();
    // The ring is released now; the window still has its record (read here, in
    // instrumented code, so a sanitizer build sees a freed array).
    const size_t n = current->dataSize();
    ASSERT_GT(n, 0u);
    EXPECT_LE(shown()->xData()[0], shown()->xData()[n - 1]);
    EXPECT_FALSE(window->xyt()->grab().isNull());
}

TEST_F(Station, ZoomSurvivesMeasuredValuesAndUnzoomShowsTheNewRange)
{
    writeIni("[Messparameter]\r\nSimulation=ja\r\nNurScope=ja\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForRecords(1));
    auto *zoomer = window->chart()->canvas()->findChild<QwtPlotZoomer *>();
    ASSERT_NE(zoomer, nullptr);

    // The operator zooms; the device reports measured values during the test.
    const QRectF base = zoomer->zoomBase();
    zoomer->zoom(QRectF(base.topLeft(), base.size() / 4));
    ASSERT_EQ(zoomer->zoomRectIndex(), 1u);
    window->MesswertU->setValue(123);
    window->MesswertI->setValue(4.5);
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(zoomer->zoomRectIndex(), 1u);

    // A new limit takes another range; the chart set-up shows it, and undoing a
    // zoom returns to it, not to the range before.
    const double before = window->core().measureState().SpannungsBereich;
    window->EditSpannungslimit->setValue(before * 1.5);
    const double range = window->core().measureState().SpannungsBereich;
    ASSERT_NE(range, before);
    window->core().setChartSetupPending(true);  // as a take-over does
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(zoomer->zoomStack().size(), 1);
    EXPECT_DOUBLE_EQ(zoomer->zoomBase().right(), 1.02 * range);
    EXPECT_DOUBLE_EQ(window->chart()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 1.02 * range);
}

TEST_F(Station, TopBarClickFreezesThePictureOnce)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(window->core().displayEnabled());
    QTest::mouseClick(window->TopPanel, Qt::LeftButton);
    EXPECT_FALSE(window->core().displayEnabled());
    QTest::mouseClick(window->TopPanel, Qt::LeftButton);
    EXPECT_TRUE(window->core().displayEnabled());
}

TEST_F(Station, CursorReadOutFollowsItsBoxAndLeavesTheFocusAloneUntilOn)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    QWidget *canvas = window->chart()->canvas();
    window->Testheader->setFocus();
    QMouseEvent move(QEvent::MouseMove, QPointF(canvas->width() / 2, canvas->height() / 2), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_EQ(window->focusWidget(), window->Testheader);
    EXPECT_FALSE(window->MouseStrom->isVisible());

    window->useCursor->setChecked(true);
    EXPECT_TRUE(window->MouseStrom->isVisible());  // at once, before the mouse moves
    EXPECT_TRUE(window->MouseSpannung->isVisible());
    QApplication::sendEvent(canvas, &move);
    EXPECT_EQ(window->focusWidget(), canvas);
    window->useCursor->setChecked(false);
    EXPECT_FALSE(window->MouseStrom->isVisible());
}

// Without a window manager the window under the pointer has the keyboard.
TEST_F(Station, OperatorKeysActInTheMessageAndInfoWindows)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ToggleInfoWindow(window.get());
    ASSERT_NE(FoInfo(), nullptr);
    QTest::keyClick(FoInfo()->memo, Qt::Key_M);
    EXPECT_TRUE(window->messgeraet()->isVisible());
    QTest::keyClick(FoInfo()->memo, Qt::Key_I);
    EXPECT_FALSE(FoInfo()->isVisible());

    ShowErrorMsg("I Limit", 0, true);
    ASSERT_TRUE(FoMsg()->isVisible());
    QSignalSpy finished(window.get(), &TFoTK419::finished);
    QTest::keyClick(FoMsg(), Qt::Key_End);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
}

// Runs `action` once, as soon as `ready` holds (a modal window has come up).
void WhenReady(std::function<bool()> ready, std::function<void()> action)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ready, action] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

TEST_F(Station, WorkbookRowReachesTheDeviceAndManualReleaseShowsManuell)
{
    startSimulator("diode1200");
    writeSimulatorIni();
    QDir().mkpath(dir.path() + "/Data");
    TWorkbookTable t;
    const QStringList rows[] = {
        {"", "UR max", "IR max", "UD max", "ID max", "Frequenz", "Rampe", "U direkt", "I direkt", "Dauer"},
        {"Diode 1200 V", "1400", "100", "5", "2000", "25 Hz", "5", "1200", "10", "2"},
        {"Zu hoch", "7000", "100", "5", "2000", "25 Hz", "5", "1200", "10", "2"},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < rows[r].size(); ++c) t.setText(r, c, rows[r][c]);
    ASSERT_TRUE(WriteXlsWorkbook(dir.path() + "/Data/Tk419param.xls", t));
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    TFoExcelimport *workbook = window->excelimport();
    const auto choose = [&](int row) {
        WhenReady([workbook] { return workbook->isVisible(); },
                  [workbook, row] { Q_EMIT workbook->ExcelGrid->cellDoubleClicked(row, 0); });
        window->ParamauswahlButtons[0]->click();
    };

    // A set outside the ranges changes nothing.
    const QString before = window->Paramauswahl->text();
    choose(2);
    EXPECT_EQ(window->Paramauswahl->text(), before);
    EXPECT_TRUE(FoMsg()->MsgLabel->text().contains("UR max 7000 " + TranslateText("Bereich")));
    EXPECT_FALSE(window->messgeraet()->Link().LogLines().join('\n').contains("-> P"));

    // The device takes the row and reports the limits of its method (R).
    choose(1);
    EXPECT_EQ(window->Paramauswahl->text(), "Diode 1200 V");
    EXPECT_TRUE(window->messgeraet()->Link().LogLines().contains("-> P1400,1000,5,20000,1,5,1200,100,200;"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->EditSpannungslimit->value() == 1400 && window->EditStromlimit->value() == 100; },
        5000));
    // The front panel's method switch runs the D curve with the same row.
    EXPECT_EQ(simCommand("method 1"), "ok method 1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->EditSpannungslimit->value() == 5 && window->EditStromlimit->value() == 2000; },
        5000));
    EXPECT_EQ(window->core().pruefmethodeIndex(), 1);

    // Manual operation after the question.
    WhenReady([] { return CurrentInputDialog() && CurrentInputDialog()->isVisible(); },
              [] { CurrentInputDialog()->OKBtn->click(); });
    window->ParamauswahlButtons[1]->click();
    EXPECT_EQ(window->Paramauswahl->text(), TranslateText("manuell"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return deviceStatus() == 10; }, 5000));
    endProgram();
}

TEST_F(Station, F5ShowsTheSettingsDialogWhoseColoursApplyAtOnce)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    TFoTK419Setup *setup = window->setup();
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->isVisible());
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_TRUE(setup->isVisible());
    setup->EditFarbeScope->choose(0x0000FF);  // red as a Windows colour
    EXPECT_EQ(window->chart()->canvasBackground().color(), QColor(255, 0, 0));
    // The reference's page: shows what is in force, and a change is in force at once.
    EXPECT_EQ(setup->EditToleranzSpannung->value(), window->reference()->store().settings().ToleranzSpannung_V);
    setup->EditToleranzSpannung->setValue(12.5);
    EXPECT_EQ(window->reference()->store().settings().ToleranzSpannung_V, 12.5);
    QTest::keyClick(setup->EditSampletime, Qt::Key_Escape);
    EXPECT_FALSE(setup->isVisible());
    endProgram();
}

TEST_F(Station, CloseCommandEndsThroughTheShutdownWhileAMessageIsOpen)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ShowErrorMsg("Eine offene Meldung", 0, true);
    QSignalSpy finished(window.get(), &TFoTK419::finished);
    QTest::keyClick(window->TopPanel, Qt::Key_End);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    EXPECT_TRUE(window->shutDown());
    EXPECT_TRUE(window->core().acquisitionTerminated());
    EXPECT_FALSE(window->mainCycleRunning());
}

// ---------------------------------------------------------------- reference, persistence, markers

TEST_F(Station, NothingSetLeavesTheStationAsItWas)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    EXPECT_TRUE(window->chart()->title().isEmpty());
    EXPECT_FALSE(window->reference()->store().hasReference());
    EXPECT_FALSE(window->reference()->item()->isVisible());
    EXPECT_FALSE(window->Urteil->isVisible());
    EXPECT_EQ(window->xySeries()->persistence(), 0);
    EXPECT_FALSE(window->markers()->readout()->isVisible());
    // The reference's keys act on nothing: F9 removes no reference, F11 sets
    // no marker while the cursor read-out is off.
    QTest::keyClick(window->TopPanel, Qt::Key_F9);
    QTest::keyClick(window->TopPanel, Qt::Key_F11);
    EXPECT_FALSE(window->markers()->marker(0).Set);
    EXPECT_TRUE(window->chart()->title().isEmpty());
    // The end command keeps its place at the end of the chart menu.
    EXPECT_EQ(window->Chartmenu->actions().last()->text(), "[ENDE]  Programmende");
}

TEST_F(Station, KeyHAndTheChartMenuOpenTheSeriesBrowser)
{
    const struct {
        QByteArray ini;
        bool listed;
    } cases[] = {{"", true}, {"[Datenbank]\r\nAktiv=nein\r\n", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini.toStdString());
        writeIni("[Messparameter]\r\nNurScope=ja\r\n" + c.ini);
        startProgram();
        EXPECT_EQ(window->seriesBrowser(), nullptr);
        QTest::keyClick(window->TopPanel, Qt::Key_H);
        ASSERT_NE(window->seriesBrowser(), nullptr);
        EXPECT_TRUE(window->seriesBrowser()->isVisible());
        EXPECT_EQ(window->seriesBrowser()->unavailableText().isEmpty(), c.listed)
            << window->seriesBrowser()->unavailableText().toStdString();
        // Escape closes it; the chart menu's entry opens it again.
        QTest::keyClick(window->seriesBrowser()->Liste, Qt::Key_Escape);
        EXPECT_FALSE(window->seriesBrowser()->isVisible());
        QAction *entry = nullptr;
        for (QAction *a : window->Chartmenu->actions())
            if (a->text() == "[H]  Serienarchiv") entry = a;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        EXPECT_TRUE(window->seriesBrowser()->isVisible());
        window.reset();
        OrvDone();
    }
}

TEST_F(Station, StoredReferenceAndPersistenceComeBackAtTheStart)
{
    // A reference file as a station would have written it.
    TKennlinienDaten curve;
    for (int k = 0; k <= 20; ++k) curve.X << k * 60.0, curve.Y << k * 0.5;
    curve.Count = curve.X.size();
    const QString file = dir.path() + "/Ref_Ud.crv";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(BuildCrvFile(curve, "Ref", false, QDate(2026, 1, 2)));
    f.close();
    writeIni("[Messparameter]\r\nNurScope=ja\r\n[Referenz]\r\nDatei=" + file.toLocal8Bit() +
             "\r\n[Anzeige]\r\nNachleuchten_ms=800\r\n");
    startProgram();
    ASSERT_TRUE(window->reference()->store().hasReference());
    EXPECT_EQ(window->reference()->store().reference().Kind, TCurveId::D);
    EXPECT_TRUE(window->reference()->item()->isVisible());
    EXPECT_NE(window->chart()->title().text().indexOf("Ref_Ud.crv"), -1);
    EXPECT_EQ(window->xySeries()->persistence(), 800);

    // A damaged file: a message, and the reference in force stays.
    const QString damaged = dir.path() + "/Kaputt_Ur.crv";
    QFile g(damaged);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("HEADER \r\nnichts\r\n");
    g.close();
    EXPECT_FALSE(window->reference()->LoadFile(damaged));
    EXPECT_EQ(window->reference()->store().reference().Path, file);
    EXPECT_NE(window->chart()->title().text().indexOf("Ref_Ud.crv"), -1);
    EXPECT_NE(FoMsg()->MsgLabel->text().indexOf("Kaputt_Ur.crv"), -1)
        << FoMsg()->MsgLabel->text().toStdString();

    QTest::keyClick(window->TopPanel, Qt::Key_F9);
    EXPECT_FALSE(window->reference()->item()->isVisible());
    EXPECT_TRUE(window->chart()->title().isEmpty());
}

TEST_F(Station, ReferenceFromOneDiodePassesItsTwinsAndFailsOtherParts)
{
    startSimulator("diode1200");
    // Room for the noise of the steep part above the knee, where a loaded machine
    // skips records and the points fall at other voltages (seen: 5.4 uA); a knee
    // 15 % lower lies 200 V away, a leakage 20 times as high over 20 uA.
    writeSimulatorIni("[Referenz]\r\nToleranzStrom_uA=10\r\n[Meridian]\r\nMeridian=" +
                      (dir.path() + "/Meridian").toUtf8() + "\r\nMeridianLocal=" + (dir.path() + "/lokal").toUtf8() +
                      "\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    auto runTest = [&] {
        window->ClearOrStartStop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return deviceStatus() >= 1 && deviceStatus() <= 2; }, 10000));
        EXPECT_TRUE(waitForDeviceResult());
    };
    runTest();
    // No reference yet: no verdict.
    EXPECT_FALSE(window->Urteil->isVisible());
    QTest::keyClick(window->TopPanel, Qt::Key_F8);
    ASSERT_TRUE(window->reference()->store().hasReference());
    const QString file = window->reference()->store().reference().Path;
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(file.endsWith("_Ur.crv"));

    auto verdictAfterTest = [&](const char *what) {
        // The verdict of this test, not the one still shown from the test before.
        const QString before = window->reference()->lastLine();
        runTest();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->Urteil->isVisible() && window->reference()->lastLine() != before; }, 5000))
            << what;
        const QString line = window->reference()->lastLine();
        std::cout << what << ": " << line.toStdString() << std::endl;
        EXPECT_TRUE(line.startsWith("Referenzvergleich")) << what;
        EXPECT_TRUE(FoInfo()->lines().contains(line)) << what;
        return window->Urteil->property("verdict").toInt();
    };
    EXPECT_EQ(verdictAfterTest("same part"), int(TVerdict::Pass));
    EXPECT_EQ(window->Urteil->text(), "i.O.");

    // Same type, knee 1 % (about 14 V) higher: inside the band along U (it failed on
    // the current band alone, 30 uA off at the steep knee).
    ASSERT_EQ(simCommand("spread 1.01 1 1"), "ok");
    EXPECT_EQ(verdictAfterTest("knee 1 % higher"), int(TVerdict::Pass));
    ASSERT_EQ(simCommand("spread 0.85 1 1"), "ok");
    EXPECT_EQ(verdictAfterTest("knee 15 % lower"), int(TVerdict::Fail));
    EXPECT_EQ(window->Urteil->text(), "n.i.O.");
    ASSERT_EQ(simCommand("spread 1 20 1"), "ok");
    EXPECT_EQ(verdictAfterTest("leakage 20 times"), int(TVerdict::Fail));
    // Under the verdict: the counts since the start, and the yield.
    EXPECT_TRUE(window->Zaehler->isVisible());
    EXPECT_EQ(window->Zaehler->text(), "i.O. 2   n.i.O. 2\nAusbeute 50,0 %");
    // A new order (F6 takes it over) starts the counts again.
    TXMLAuftrag order;
    order.LotNo = "L-NEU";
    order.ProductNo = "BY1200-HV";
    order.DUTs.emplace(1);
    (*order.DUTs)[0].DMX = "D1";
    QDir().mkpath(dir.path() + "/Meridian");
    ASSERT_TRUE(order.SaveOrder(QString(), dir.path() + "/Meridian/XMLExport.xml"));
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) static_cast<QDialog *>(w)->reject();
    });
    dismiss.start(20);
    QTest::keyClick(window->TopPanel, Qt::Key_F6);
    dismiss.stop();
    EXPECT_TRUE(window->MesMode);
    EXPECT_EQ(window->Zaehler->text(), "i.O. 0   n.i.O. 0");

    // A restart finds the reference again.
    endProgram();
    window.reset();
    OrvDone();
    startProgram();
    ASSERT_TRUE(window->reference()->store().hasReference());
    EXPECT_EQ(window->reference()->store().reference().Path, file);
}

// A slow device: each status query waits for the answer to the one before,
// so every new status arrives inside a pass. The pass must not lose it: the
// end of a test still gives its verdict against the reference.
TEST_F(Station, StatusChangesArrivingInsideAPassAreNotLost)
{
    startSimulator("diode1200");
    writeSimulatorIni("[Referenz]\r\nToleranzStrom_uA=10\r\n[Meridian]\r\nMeridian=" +
                      (dir.path() + "/Meridian").toUtf8() + "\r\nMeridianLocal=" + (dir.path() + "/lokal").toUtf8() +
                      "\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    ASSERT_EQ(simCommand("delay 150"), "ok");  // longer than the status query interval (100 ms)
    auto runTest = [&] {
        window->ClearOrStartStop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return deviceStatus() >= 1 && deviceStatus() <= 2; }, 10000));
        EXPECT_TRUE(waitForDeviceResult());
    };
    runTest();
    QTest::keyClick(window->TopPanel, Qt::Key_F8);
    ASSERT_TRUE(window->reference()->store().hasReference());
    runTest();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Urteil->isVisible(); }, 5000));
    EXPECT_TRUE(window->reference()->lastLine().startsWith("Referenzvergleich"))
        << window->reference()->lastLine().toStdString();
}

// Status queries sent while the station runs on for 1.5 s: at least two, and
// more than 100 ms apart, never sooner.
void ExpectStatusQueriesAtTheirInterval(TFoTK419 &window)
{
    TGm528Link &link = window.messgeraet()->Link();
    int queries = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &link, &TGm528Link::transmitted, &window, [&] { queries += link.LogLines().last().startsWith("-> I"); });
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1500);
    const qint64 spent = clock.elapsed();
    QObject::disconnect(counting);
    EXPECT_GE(queries, 2);
    EXPECT_LE(queries, spent / 101 + 1) << spent;
}

TEST_F(Station, WithoutRecordsThePassesStillQueryTheDeviceAtItsInterval)
{
    // No scope: no record wakes the main cycle; only its own deadlines and the device's replies do.
    startSimulator("diode1200");
    writeIni("[MESSGERAET]\r\nPort=" + (dir.path() + "/gm528").toLocal8Bit() + "\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    EXPECT_EQ(window->core().scopeState(), 0);
    ASSERT_TRUE(waitForParameters());
    ExpectStatusQueriesAtTheirInterval(*window);
}

TEST_F(Station, RecordPassesServeTheStatusQuery)
{
    // Records wake the cycle every few milliseconds; the query rides on their passes.
    startSimulator("diode1200");
    writeSimulatorIni();
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    ASSERT_TRUE(waitForRecords(3));
    ExpectStatusQueriesAtTheirInterval(*window);
}

TEST_F(Station, ClipboardLogTakesEachRecordAfterWhateverTheClipboardHolds)
{
    startSimulator("diode1200");
    writeSimulatorIni();
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForRecords(3));
    QClipboard *clipboard = QGuiApplication::clipboard();
    // What comes before the records' lines (the voltage read-out, "... V"), and how many there are.
    const auto split = [](QString text, int *lines) {
        static const QRegularExpression record("-?[0-9.,]+ V\r\n$");
        *lines = 0;
        for (QRegularExpressionMatch m; (m = record.match(text)).hasMatch(); ++*lines) text.chop(m.capturedLength());
        return text;
    };
    int lines = 0;
    EXPECT_EQ(split(clipboard->text(), &lines), "");
    EXPECT_GE(lines, 3);

    // Text put there by someone else stays, and the log goes on after it.
    clipboard->setText("fremd\r\n");
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(split(clipboard->text(), &lines), "fremd\r\n");
    EXPECT_GE(lines, 2);
    window->ClearClipboard();
    EXPECT_TRUE(clipboard->text().isEmpty());
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(split(clipboard->text(), &lines), "");

    // Over the limit, the oldest whole lines go.
    const QString old = QString("alt\r\n").repeated(20000);
    clipboard->setText(old);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() != old; }, 10000));
    const QString capped = clipboard->text();
    EXPECT_LT(capped.size(), 64 * 1024);
    const QString kept = split(capped, &lines);
    EXPECT_GE(lines, 1);
    EXPECT_GT(kept.size(), 1000);
    EXPECT_EQ(kept, QString("alt\r\n").repeated(kept.size() / 5));
}

TEST_F(Station, TwoMarkersShowTheirDifferencesAndClear)
{
    writeIni("[Messparameter]\r\nNurScope=ja\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    // A still picture: the live trace is hidden, so the markers go where the mouse is.
    window->xyAnzeigen->setChecked(false);
    window->useCursor->setChecked(true);
    QWidget *canvas = window->chart()->canvas();
    const QwtScaleMap xm = window->chart()->canvasMap(QwtPlot::xBottom),
                      ym = window->chart()->canvasMap(QwtPlot::yLeft);
    const QPoint pa(canvas->width() / 4, canvas->height() * 3 / 4),
        pb(canvas->width() * 3 / 4, canvas->height() / 4);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, pa);
    QMouseEvent move(QEvent::MouseMove, pb, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::keyClick(window->TopPanel, Qt::Key_F12);

    const TMarkerPoint a = window->markers()->marker(0), b = window->markers()->marker(1);
    ASSERT_TRUE(a.Set && b.Set);
    EXPECT_TRUE(window->markers()->isVisible());
    EXPECT_NEAR(a.U, xm.invTransform(pa.x()), 1e-9);
    EXPECT_NEAR(a.I, ym.invTransform(pa.y()), 1e-9);
    EXPECT_NEAR(b.U, xm.invTransform(pb.x()), 1e-9);
    const QString text = window->markers()->readout()->text();
    EXPECT_TRUE(window->markers()->readout()->isVisible());
    EXPECT_EQ(text, MarkerReadout(a, b, window->StromMax->displayFormat())) << text.toStdString();
    EXPECT_NE(text.indexOf(QString(QChar(0x0394)) + "U/"), -1);
    // The zoom does not start on a marker click.
    EXPECT_EQ(window->chart()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), xm.s1());

    QTest::keyClick(window->TopPanel, Qt::Key_F10);
    EXPECT_FALSE(window->markers()->marker(0).Set);
    EXPECT_FALSE(window->markers()->readout()->isVisible());
    // Nothing to draw: the overlay is not painted with every repaint of the chart.
    EXPECT_FALSE(window->markers()->isVisible());

    // A shown curve point within reach takes the marker; one further off does not.
    const QPointF near(xm.invTransform(pa.x() + 6), ym.invTransform(pa.y() - 5)),
        far(xm.invTransform(pa.x() + 40), ym.invTransform(pa.y()));
    window->curveSeries(TCurveId::R)->setSamples(QVector<QPointF>{far, near});
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, pa);
    EXPECT_EQ(window->markers()->marker(0).U, near.x());
    EXPECT_EQ(window->markers()->marker(0).I, near.y());
    window->RKennlinieanzeigen->setChecked(false);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, pa);
    EXPECT_NEAR(window->markers()->marker(1).U, xm.invTransform(pa.x()), 1e-9);

    QTest::keyClick(window->TopPanel, Qt::Key_F11);
    EXPECT_TRUE(window->markers()->marker(0).Set);
    window->useCursor->setChecked(false);
    EXPECT_FALSE(window->markers()->marker(0).Set);
}

}  // namespace
