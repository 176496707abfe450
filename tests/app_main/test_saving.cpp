// Saving a series from the station: the export window, the pictures and the
// print, the faults of a data path that cannot take the files, and one F3 of
// a real series on the simulated bench.
#include "app_station.h"
#include "crv.h"
#include "history_recorder.h"
#include "livetrace.h"
#include "orvlib_eingabe.h"
#include "orvlib_logging.h"
#include "pictures.h"
#include "savecommand.h"
#include "small_disk.h"
#include "ufoexcelexport.h"
#include "value_table.h"
#include "xlsworkbook.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class Saving : public AppStation {
protected:
    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

TWorkbookTable SmallTable()
{
    TWorkbookTable t;
    t.setText(0, 0, "Serie A", true);
    t.setText(6, 1, "12,50");
    return t;
}

TEST_F(Saving, ExportWindowWritesOnOk)
{
    TFoExcelExport w;
    w.Fill(SmallTable(), 9, 9);
    EXPECT_EQ(w.Exportgrid->rowCount(), 9);
    EXPECT_EQ(w.Exportgrid->columnCount(), 9);
    EXPECT_TRUE(w.Exportgrid->item(0, 0)->font().bold());
    w.Zielpfad = dir.path();
    w.Dateiname = "Probe_0001";
    w.open();
    QTest::mouseClick(w.OkBtn, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.written());
    TWorkbookSheet sheet;
    ASSERT_TRUE(ReadFirstWorksheet(dir.path() + "/Probe_0001.xls", sheet));
    EXPECT_EQ(sheet.cell(0, 0), "Serie A");
    EXPECT_EQ(sheet.cell(6, 1), "12,50");
}

// The timer closes with OK only when no confirmation is needed.
TEST_F(Saving, ExportWindowTimer)
{
    for (bool confirm : {false, true}) {
        TFoExcelExport w;
        w.Fill(SmallTable(), 9, 9);
        w.Zielpfad = dir.path();
        w.Dateiname = confirm ? "mit" : "ohne";
        w.Bestaetigen = confirm;
        w.open();
        EXPECT_TRUE(w.t1->isActive());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.t1->isActive(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.isVisible(), confirm);
        EXPECT_EQ(QFile::exists(w.FileName()), !confirm);
        if (confirm) {
            QTest::mouseClick(w.EscBtn, Qt::LeftButton);
            EXPECT_FALSE(w.isVisible());
            EXPECT_FALSE(QFile::exists(w.FileName()));
        }
    }
}

TEST_F(Saving, ExportWindowStaysOpenOnAFailedWriteAndRetries)
{
    TFoExcelExport w;
    w.Fill(SmallTable(), 9, 9);
    w.Zielpfad = blockedFolder();
    w.Dateiname = "Probe_0001";
    w.open();
    QTest::mouseClick(w.OkBtn, Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.lastError().contains(w.FileName())) << w.lastError().toStdString();
    EXPECT_TRUE(FoMsg()->MsgLabel->text().contains("Probe_0001.xls"));
    // The operator frees the path; OK tries again.
    w.Zielpfad = dir.path() + "/frei";
    QTest::mouseClick(w.OkBtn, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QFile::exists(dir.path() + "/frei/Probe_0001.xls"));
}

// A file that cannot be written (a folder of that name stands there): the
// message names the file and the reason once.
TEST_F(Saving, AnXlsWriteErrorIsToldOnce)
{
    TFoExcelExport w;
    w.Fill(SmallTable(), 9, 9);
    w.Zielpfad = dir.path() + "/daten";
    w.Dateiname = "Probe_0001";
    ASSERT_TRUE(QDir().mkpath(w.Zielpfad + "/Probe_0001.xls"));
    w.open();
    QTest::mouseClick(w.OkBtn, Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    const QString told = FoMsg()->MsgLabel->text();
    EXPECT_EQ(told.count("Probe_0001.xls"), 1) << told.toStdString();
    EXPECT_EQ(w.lastError().count("Datei kann nicht geschrieben werden"), 1) << w.lastError().toStdString();
    w.reject();
}

// A chart as the station draws it: dark live look, grid, two curves.
struct Chart {
    Chart()
    {
        plot.resize(800, 600);
        plot.setCanvasBackground(Qt::black);
        grid->setPen(Qt::darkGreen);
        grid->attach(&plot);
        d->setPen(Qt::yellow);
        r->setPen(Qt::red);
        d->setSamples(QVector<double>{0, 500, 1000}, QVector<double>{0, 1, 5});
        r->setSamples(QVector<double>{0, 800, 1600}, QVector<double>{0, 2, 9});
        d->attach(&plot);
        r->attach(&plot);
        plot.setAxisScale(QwtPlot::xBottom, 0, 2000);
        plot.setAxisScale(QwtPlot::yLeft, 0, 10);
        plot.replot();
    }
    QwtPlot plot;
    QwtPlotGrid *grid = new QwtPlotGrid;
    QwtPlotCurve *d = new QwtPlotCurve("D"), *r = new QwtPlotCurve("R");
};

TEST_F(Saving, CurvePictureIsA1024x768JpegInThePrintLook)
{
    Chart c;
    const QString name = dir.path() + "/Probe_0001.jpg";
    {
        TPrintLook look(&c.plot, {"Test  : A", "Datei : Probe_0001"}, false);
        look.setCurveColours(c.d, c.r);
        EXPECT_EQ(c.plot.title().text(), "Test  : A\nDatei : Probe_0001");
        EXPECT_EQ(c.d->pen().color(), QColor(0, 0, 255));
        EXPECT_EQ(c.r->pen().color(), QColor(0, 255, 0));
        QString error;
        ASSERT_TRUE(WriteJpeg(RenderChart(&c.plot), name, &error)) << error.toStdString();
    }
    // The live look is back.
    EXPECT_EQ(c.plot.canvasBackground().color(), QColor(Qt::black));
    EXPECT_TRUE(c.plot.title().isEmpty());
    EXPECT_EQ(c.d->pen().color(), QColor(Qt::yellow));
    EXPECT_EQ(c.grid->majorPen().color(), QColor(Qt::darkGreen));

    QImageReader reader(name);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(1024, 768));
    // White sheet; the curves in their print colours somewhere on it.
    EXPECT_GT(qGray(image.pixel(3, 3)), 240);
    int blue = 0, lime = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Thin lines come out of the JPEG lighter: the hue must dominate.
            blue += p.blue() - std::max(p.red(), p.green()) > 60;
            lime += p.green() - std::max(p.red(), p.blue()) > 60;
        }
    EXPECT_GT(blue, 50);
    EXPECT_GT(lime, 50);
}

// The screen picture takes the live record as the chart shows it.
TEST_F(Saving, ScreenPictureShowsTheLiveRecord)
{
    Chart c;
    c.d->setVisible(false);
    c.r->setVisible(false);
    const std::vector<double> u{0, 1000, 2000}, i{0, 9, 0}, step{0, 1, 1};
    auto *live = new TLiveTraceItem;
    TTraceShading shading;
    shading.enabled = false;
    live->setShading(shading);
    live->setRawSamples(u.data(), i.data(), step.data(), 3, 1, 1);
    live->attach(&c.plot);
    const auto limePixels = [&] {
        TPrintLook look(&c.plot, {"Test : Probe_0001"}, false);
        const QImage image = RenderChart(&c.plot);
        int lime = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                lime += p.green() - std::max(p.red(), p.blue()) > 60;
            }
        return lime;
    };
    EXPECT_GT(limePixels(), 500);
    live->setVisible(false);
    EXPECT_EQ(limePixels(), 0);
}

TEST_F(Saving, APictureThatCannotBeWrittenNamesFileAndReason)
{
    Chart c;
    const QString name = blockedFolder() + "/Probe_0001.jpg";
    QString error;
    EXPECT_FALSE(WriteJpeg(RenderChart(&c.plot), name, &error));
    EXPECT_TRUE(error.contains(name)) << error.toStdString();
    EXPECT_TRUE(error.contains('(')) << "the reason";
}

// A full file system: the writers fail with the reason and leave no partial file.
TEST_F(Saving, AFullDiskLeavesNoHalfWrittenFile)
{
    const QString mnt = dir.path() + "/voll";
    QDir().mkpath(mnt);
    const TSmallDisk disk(mnt, "16k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    Chart c;
    QString error;
    EXPECT_FALSE(WriteJpeg(RenderChart(&c.plot), mnt + "/Probe_0001.jpg", &error));
    EXPECT_TRUE(error.contains("Probe_0001.jpg")) << error.toStdString();
    TKennlinienDaten r;
    for (int i = 0; i < 1000; ++i) r.X << i, r.Y << i;
    r.Count = 1000;
    EXPECT_EQ(WriteCrvFiles(r, r, "A", mnt, "Probe_0001", QDate::currentDate(), &error), TCrvResult::Failed);
    EXPECT_TRUE(error.contains("Probe_0001_Ur.crv")) << error.toStdString();
    EXPECT_TRUE(filesIn(mnt).isEmpty()) << filesIn(mnt).join(' ').toStdString();
}

TEST_F(Saving, PrintGoesToOneLandscapePageAndRestoresTheOrientation)
{
    Chart c;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.path() + "/druck.pdf");
    printer.setPageOrientation(QPageLayout::Portrait);
    QString error;
    ASSERT_TRUE(PrintChart(&c.plot, printer, &error)) << error.toStdString();
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    QFile pdf(dir.path() + "/druck.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray data = pdf.readAll();
    EXPECT_TRUE(data.startsWith("%PDF"));
    EXPECT_EQ(data.count("/Type /Page\n") + data.count("/Type /Page\r") + data.count("/Type /Page "), 1);
}

TEST_F(Saving, NoPrinterIsAnErrorNotAHang)
{
    Chart c;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(QString());
    QString error;
    EXPECT_FALSE(PrintChart(&c.plot, printer, &error));
    EXPECT_EQ(error, "Kein Drucker eingerichtet");
}

// The program on the GM528 simulator, with one finished test.
class SavingStation : public Saving {
protected:
    void startWithFinishedTest(const QByteArray &settings)
    {
        startSimulator("diode1200");
        writeSimulatorIni(settings);
        startProgram();
        ASSERT_TRUE(waitForCycle());
        ASSERT_TRUE(waitForParameters());
        key(Qt::Key_S);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().curveCount(TCurveId::R) > 3; }, 10000));
        ASSERT_TRUE(waitForDeviceResult());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->core().curve(TCurveId::R).Info.isEmpty(); }, 5000));
    }
    void key(Qt::Key k) { QTest::keyClick(window->TopPanel, k); }
    // Prints go to a PDF file; its name.
    QString printToPdf()
    {
        const QString pdf = dir.path() + "/druck.pdf";
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        window->saving()->setPrinter(std::move(printer));
        return pdf;
    }
    QString data(const QString &name) const { return Datapath + "/" + name; }
    QSize pictureSize(const QString &name) const { return QImageReader(data(name)).size(); }
};

TEST_F(SavingStation, F3WritesEveryFileOfTheSeries)
{
    ASSERT_NO_FATAL_FAILURE(startWithFinishedTest("Titeleingeben=nein\r\nXLSohneBestaetigung=ja\r\n"));
    window->Testheader->setText("Probe");
    window->LfdNr->setValue(1);
    key(Qt::Key_F3);  // returns once the export window closed itself and every writer ran
    EXPECT_EQ(window->LfdNr->value(), 2);
    EXPECT_EQ(window->RunFileStem, "Probe_0001");

    TWorkbookSheet sheet;
    ASSERT_TRUE(ReadFirstWorksheet(data("Probe_0001.xls"), sheet));
    EXPECT_EQ(sheet.cell(2, 0), "UR-Max");
    EXPECT_EQ(sheet.cell(5, 0), "UR(V)");
    const TKWerte r = window->core().curve(TCurveId::R);
    EXPECT_EQ(sheet.cell(5 + r.Count, 0), r.Info);
    QFile crv(data("Probe_0001_Ur.crv"));
    ASSERT_TRUE(crv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(crv.readAll().contains("COUNT  " + QByteArray::number(r.Count) + "\r\n"));
    EXPECT_TRUE(QFile::exists(data("Probe_0001_Ud.crv")));
    EXPECT_EQ(pictureSize("Probe_0001.jpg"), QSize(1024, 768));
    EXPECT_EQ(pictureSize("Probe_0001xy.jpg"), QSize(1024, 768));
    EXPECT_FALSE(QFile::exists(data("Probe_0001xyt.jpg"))) << "the X-Y-T window is closed";
    // The live look is back and the display draws again.
    EXPECT_TRUE(window->chart()->title().isEmpty());
    EXPECT_TRUE(window->core().displayEnabled());
    TIniDocument ini;
    ini.load(dir.path() + "/Config/FALKNER.INI");
    EXPECT_EQ(ini.value("Messparameter", "LetzteVersuchsNr"), "2");
    EXPECT_EQ(ini.value("Messparameter", "LetzterVersuchsPfad"),
              window->Testpfad->text().trimmed() + "/Probe");
    // Its line in the log: what was saved, where, and how it was judged.
    FlushLog();
    QFile log(CurrentLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Serie gespeichert: Probe_0001; Dateien: " + data("Probe_0001.xls").toUtf8() +
                                       ", "))
        << CurrentLogFileName().toStdString();

    // The series is also in the station's database, with its curves and the files written.
    TSeriesHistory *history = window->historyRecorder()->history();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->LocalFile(), dir.path() + "/Data/tk419_series.sqlite");
    history->Flush();
    const auto list = history->Query(THistoryFilter());
    ASSERT_EQ(list.size(), 1);
    TSeriesRecord series;
    ASSERT_TRUE(history->Load(list[0].Id, &series));
    EXPECT_EQ(series.FileStem, "Probe_0001");
    EXPECT_EQ(series.TestName, "Probe");
    EXPECT_EQ(series.Index, 1);
    EXPECT_EQ(series.Method, window->core().pruefmethodeIndex());
    EXPECT_EQ(series.R.U.size(), r.Count);
    EXPECT_EQ(series.R.Info, r.Info);
    EXPECT_TRUE(series.ResultTexts.contains(r.Info));
    EXPECT_EQ(series.ParameterTexts.size(), 9);
    EXPECT_EQ(series.ParameterTexts.value(0), window->ULimitTextR);
    EXPECT_TRUE(series.Files.contains(data("Probe_0001.xls")));
    EXPECT_TRUE(series.Files.contains(data("Probe_0001_Ur.crv")));
    EXPECT_FALSE(series.Files.contains(data("Probe_0001xyt.jpg")));
    EXPECT_FALSE(window->DbStatus->isVisible());

    // With the X-Y-T window open, the space bar's default (print) has no choice yet; F3 adds its picture.
    key(Qt::Key_F2);
    ASSERT_TRUE(window->xyt()->isVisible());
    key(Qt::Key_F3);
    EXPECT_EQ(pictureSize("Probe_0002xyt.jpg"), QSize(1024, 768));
}

// The device switches off at its current limit; the records until the next status
// reply show it at rest near 0 V and are no part of the curve.
TEST_F(SavingStation, ACurveEndsAtItsTestsTopAfterALimitStop)
{
    ASSERT_NO_FATAL_FAILURE(startWithFinishedTest("Titeleingeben=nein\r\nSpeichernalsXLS=nein\r\n"));
    ASSERT_EQ(window->core().curve(TCurveId::R).Info, "I Limit");
    const TKWerte r = window->core().curve(TCurveId::R);
    ASSERT_GT(r.Count, 3);
    const double top = *std::max_element(r.X.begin(), r.X.begin() + r.Count);
    EXPECT_EQ(r.X[size_t(r.Count - 1)], top);
    EXPECT_GT(top, 1000);
    EXPECT_EQ(window->curveSeries(TCurveId::R)->dataSize(), size_t(r.Count));

    window->Testheader->setText("Limit");
    key(Qt::Key_F3);
    QFile file(data(window->RunFileStem + "_Ur.crv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TCrvContent crv;
    ASSERT_TRUE(ParseCrvFile(file.readAll(), crv));
    ASSERT_EQ(crv.X.size(), r.Count);
    EXPECT_NEAR(crv.X.last(), top, 0.01);
}

// A direct test: the series history holds the measured values the value table
// shows, and the device's result among the result texts.
TEST_F(SavingStation, ADirectTestsValuesReachTheHistoryAsTheTableShowsThem)
{
    startSimulator("diode1200");
    writeSimulatorIni("Titeleingeben=nein\r\nXLSohneBestaetigung=ja\r\nSpeichernalsJpg=nein\r\n");
    startProgram();
    ASSERT_TRUE(waitForCycle());
    ASSERT_TRUE(waitForParameters());
    ASSERT_EQ(simCommand("method 2"), "ok method 2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->core().pruefmethodeIndex() == 2; }, 10000));
    key(Qt::Key_S);
    ASSERT_TRUE(waitForDeviceResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->core().direktRText().isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->XMLMessung.Messwerte[4] > 0; }, 5000));
    window->Testheader->setText("Direkt");
    key(Qt::Key_F3);

    TWorkbookSheet sheet;
    ASSERT_TRUE(ReadFirstWorksheet(data(window->RunFileStem + ".xls"), sheet));
    TSeriesHistory *history = window->historyRecorder()->history();
    ASSERT_NE(history, nullptr);
    history->Flush();
    const auto list = history->Query(THistoryFilter());
    ASSERT_EQ(list.size(), 1);
    TSeriesRecord series;
    ASSERT_TRUE(history->Load(list[0].Id, &series));
    ASSERT_EQ(series.DirectValues.size(), 4);
    EXPECT_EQ(series.DirectValues[0], sheet.cell(6, 5) + " V");
    EXPECT_EQ(series.DirectValues[1], sheet.cell(6, 6) + " uA");
    EXPECT_EQ(series.DirectValues[2], "");
    EXPECT_EQ(series.DirectValues[3], "");
    EXPECT_FALSE(sheet.cell(6, 5).isEmpty());
    EXPECT_TRUE(series.ResultTexts.contains(window->core().direktRText())) << series.ResultTexts.join('|').toStdString();
}

// A plant server that cannot be reached: the files are written, the series waits
// in the station's database and the right-hand column says so.
TEST_F(SavingStation, AnUnreachableServerQueuesTheSeriesAndShowsTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(startWithFinishedTest("Titeleingeben=nein\r\nXLSohneBestaetigung=ja\r\n[Datenbank]\r\nServer=" +
                                                  (dir.path() + "/no-server").toLocal8Bit() + "\r\nStation=T1\r\n"));
    window->Testheader->setText("Probe");
    window->LfdNr->setValue(1);
    key(Qt::Key_F3);
    EXPECT_TRUE(QFile::exists(data("Probe_0001.xls")));
    window->historyRecorder()->history()->Flush();
    EXPECT_EQ(window->historyRecorder()->history()->Status().Queued, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->DbStatus->isVisible(); }, 5000));
    EXPECT_EQ(window->DbStatus->text(), "DB: 1 in Warteschlange");
}

// A data path below a regular file: the workbook window keeps its error until
// "Abbrechen", then the CRV writer fails and ends the save.
TEST_F(SavingStation, AnUnwritableDataPathEndsTheSaveAtTheFirstFile)
{
    ASSERT_NO_FATAL_FAILURE(startWithFinishedTest("Titeleingeben=nein\r\nXLSohneBestaetigung=ja\r\n"));
    Datapath = blockedFolder();
    window->Testheader->setText("Probe");
    window->LfdNr->setValue(5);
    bool gaveUp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TFoExcelExport *w = window->saving()->excelExport();
        if (w->isVisible() && !w->lastError().isEmpty()) {
            gaveUp = true;
            QTest::mouseClick(w->EscBtn, Qt::LeftButton);
        }
    });
    watch.start(50);
    key(Qt::Key_F3);
    watch.stop();
    EXPECT_TRUE(gaveUp);
    EXPECT_TRUE(FoMsg()->MsgLabel->text().contains("Probe_0005_Ur.crv"))
        << FoMsg()->MsgLabel->text().toStdString();
    EXPECT_EQ(window->LfdNr->value(), 5);
    TIniDocument ini;
    ini.load(dir.path() + "/Config/FALKNER.INI");
    EXPECT_NE(ini.value("Messparameter", "LetzteVersuchsNr"), "5");
    EXPECT_TRUE(window->core().displayEnabled());
}

// A second F3 or F4 while a save waits in its title question (a held key, a
// double click) is ignored: no second question, no print inside the save.
TEST_F(SavingStation, OneSaveOrPrintAtATime)
{
    ASSERT_NO_FATAL_FAILURE(startWithFinishedTest("Titeleingeben=ja\r\nSpeichernalsXLS=nein\r\n"));
    const QString pdf = printToPdf();
    window->saving()->Druckauswahl = 2;
    window->Testheader->setText("Einmal");
    window->LfdNr->setValue(1);
    QWidget *question = nullptr;
    QWidget *afterRepeats = nullptr;
    TSaveResult nested = TSaveResult::Saved;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) return;
        poll.stop();
        question = w;
        key(Qt::Key_F3);
        key(Qt::Key_F4);
        nested = window->saving()->SpeichernbtnClick();
        afterRepeats = QApplication::activeModalWidget();
        CurrentInputDialog()->OKBtn->click();
    });
    poll.start(20);
    key(Qt::Key_F3);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(afterRepeats, question) << "a second question was opened";
    EXPECT_EQ(nested, TSaveResult::Busy);
    EXPECT_FALSE(QFile::exists(pdf)) << "a print ran inside the save";
    EXPECT_EQ(window->LfdNr->value(), 2) << "one save";
    EXPECT_TRUE(QFile::exists(data("Einmal_0001_Ur.crv")));
    EXPECT_TRUE(window->chart()->title().isEmpty()) << "the live look is back";
    // Once the save is over, F4 prints again (here without its title question).
    window->core().settings().Titeleingeben = false;
    key(Qt::Key_F4);
    EXPECT_TRUE(QFile::exists(pdf));
}

// Print choice: nothing without a choice; a ramp change chooses the picture.
TEST_F(SavingStation, PrintFollowsTheChoice)
{
    ASSERT_NO_FATAL_FAILURE(startWithFinishedTest("Titeleingeben=nein\r\n"));
    const QString pdf = printToPdf();
    // The device's take-over has set the ramp, which chooses the picture: undo that.
    window->saving()->Druckauswahl = 0;
    key(Qt::Key_F4);
    EXPECT_FALSE(QFile::exists(pdf));
    window->saving()->Druckauswahl = 2;
    window->EditRampe->setValue(window->EditRampe->value() + 1);
    EXPECT_EQ(window->saving()->Druckauswahl, 1);
    key(Qt::Key_F4);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(window->xySeries()->isVisible() == window->xyAnzeigen->isChecked());
    EXPECT_TRUE(window->core().displayEnabled());
}

}  // namespace
