// Saving a series from the station: the export window, the pictures and the
// print, the faults of a data path that cannot take the files, and one F3 of
// a real series on the simulated bench.
#include "crv.h"
#include "fotk419.h"
#include "orvinit.h"
#include "orvlib_ini.h"
#include "orvlib_msg.h"
#include "orvlib_ui.h"
#include "pictures.h"
#include "savecommand.h"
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

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <memory>

namespace {

TMsgBoxResult Ignore(TMsgBoxKind, const QString &)
{
    return TMsgBoxResult::Ignore;
}

class Saving : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallOrvUi(); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetMessageBoxHandler(Ignore);
    }
    // A regular file: nothing can be created below it.
    QString blockedFolder()
    {
        QFile f(dir.path() + "/datei");
        f.open(QIODevice::WriteOnly);
        return f.fileName() + "/Daten";
    }
    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QTemporaryDir dir;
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
    if (mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here (needs root): " << strerror(errno);
    struct Unmount {
        QString path;
        ~Unmount() { umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mnt};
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

}  // namespace
