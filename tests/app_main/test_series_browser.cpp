// The series browser against a real series database in a temporary station
// folder: the filters, sorting by header and by key, the chosen series'
// curves, a series' curve as the station's reference, the CSV export, and the
// window without a database.
#include "crv.h"
#include "orvlib_msg.h"
#include "reference_view.h"
#include "series_browser.h"
#include "series_history.h"
#include "station.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct SeriesFields {
    const char *stem, *testName, *lot, *dut;
    int daysAgo, method;
    const char *verdict;
    int pointsR, pointsD;
};

// Five series: one older than the default 30 days, texts with a quote, a
// percent sign and an underscore next to look-alikes.
const SeriesFields kSeries[] = {
    {"Diode_0001", "Diode", "L-100", "A1", 2, 0, "i.O.", 50, 40},
    {"Diode_0002", "Diode", "L-200", "A2", 1, 1, "n.i.O.", 30, 20},
    {"Zener_0001", "Zener", "L-100", "B1", 40, 0, "", 10, 0},
    {"Quote_0001", "Te\"st 50%", "X'1", "C_1", 0, 2, "", 25, 25},
    {"Pct_0001", "Test 500", "X21", "CX1", 0, 3, "", 12, 12},
};

TSeriesRecord MakeSeries(const SeriesFields &f, int k)
{
    TSeriesRecord s;
    s.Time = QDateTime(QDate::currentDate().addDays(-f.daysAgo), QTime(8, 0)).addSecs(60 * k);
    s.FileStem = QString::fromUtf8(f.stem);
    s.Title = s.FileStem + QStringLiteral(" Titel");
    s.TestName = QString::fromUtf8(f.testName);
    s.Index = k + 1;
    s.Method = f.method;
    s.LotNo = QString::fromUtf8(f.lot);
    s.DUT = QString::fromUtf8(f.dut);
    s.MesMode = true;
    s.Verdict = QString::fromUtf8(f.verdict);
    // The same D currents, stored in mA by the odd series and in uA by the even ones.
    const bool milli = k % 2;
    s.D.UnitI = milli ? QStringLiteral("mA") : QStringLiteral("uA");
    for (int p = 0; p < f.pointsR; ++p) {
        s.R.U << 10.0 * p;
        s.R.I << 0.5 * p + k;
    }
    for (int p = 0; p < f.pointsD; ++p) {
        s.D.U << 0.02 * p;
        s.D.I << 0.01 * p * p * (milli ? 1 : 1000);
    }
    return s;
}

class SeriesBrowser : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        TDatenbankSettings settings;
        settings.Datei = root + QStringLiteral("/Daten/tk419_series.sqlite");
        history = std::make_unique<TSeriesHistory>(settings);
        for (int k = 0; k < int(std::size(kSeries)); ++k) history->Record(MakeSeries(kSeries[k], k));
        history->Flush();
        ASSERT_TRUE(history->Status().LocalOk) << history->Status().LocalError.toStdString();
        core = std::make_unique<TracerCore>();
        plot = std::make_unique<QwtPlot>();
        verdict = std::make_unique<QLabel>();
        reference = std::make_unique<TReferenceView>(*core, plot.get(), verdict.get(), nullptr);
        browser = std::make_unique<TFoSeriesBrowser>(reference.get());
        browser->SetHistory(history.get());
        browser->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
    }
    void TearDown() override
    {
        browser.reset();
        reference.reset();
        history.reset();
        StationTest::TearDown();
    }

    QStringList listed() const
    {
        QStringList stems;
        for (const TSeriesSummary &s : browser->rows()) stems << s.FileStem;
        return stems;
    }
    // Puts the current row on the series of that stem.
    void goTo(const QString &stem)
    {
        const QVector<TSeriesSummary> &rows = browser->rows();
        for (int r = 0; r < rows.size(); ++r)
            if (rows[r].FileStem == stem) browser->Liste->setCurrentIndex(browser->Liste->model()->index(r, 0));
        ASSERT_EQ(browser->rows().at(browser->Liste->currentIndex().row()).FileStem, stem);
    }

    std::unique_ptr<TSeriesHistory> history;
    std::unique_ptr<TracerCore> core;
    std::unique_ptr<QwtPlot> plot;
    std::unique_ptr<QLabel> verdict;
    std::unique_ptr<TReferenceView> reference;
    std::unique_ptr<TFoSeriesBrowser> browser;
};

TEST_F(SeriesBrowser, FiltersGiveTheExpectedRows)
{
    // Opening lists the last 30 days, newest first.
    EXPECT_EQ(listed(), QStringList({"Pct_0001", "Quote_0001", "Diode_0002", "Diode_0001"}));
    const QDate today = QDate::currentDate();
    const struct {
        const char *what;
        int fromDaysAgo, toDaysAgo;
        const char *testName, *lot, *dut;
        int methodItem, verdictItem;  // combo box rows: 0 = all
        QStringList expected;
    } cases[] = {
        {"older series", 50, 0, "", "", "", 0, 0, {"Pct_0001", "Quote_0001", "Diode_0002", "Diode_0001", "Zener_0001"}},
        {"up to yesterday", 30, 1, "", "", "", 0, 0, {"Diode_0002", "Diode_0001"}},
        {"part of a lot, any case", 30, 0, "", "l-1", "", 0, 0, {"Diode_0001"}},
        {"lot over 50 days", 50, 0, "", "l-1", "", 0, 0, {"Diode_0001", "Zener_0001"}},
        {"method D", 30, 0, "", "", "", 2, 0, {"Diode_0002"}},
        {"i.O.", 30, 0, "", "", "", 0, 1, {"Diode_0001"}},
        {"n.i.O.", 30, 0, "", "", "", 0, 2, {"Diode_0002"}},
        {"no verdict", 50, 0, "", "", "", 0, 3, {"Pct_0001", "Quote_0001", "Zener_0001"}},
        {"quote and percent", 30, 0, "e\"st 50%", "", "", 0, 0, {"Quote_0001"}},
        {"percent only", 30, 0, "50%", "", "", 0, 0, {"Quote_0001"}},
        {"quote in a lot", 30, 0, "", "x'", "", 0, 0, {"Quote_0001"}},
        {"underscore", 30, 0, "", "", "C_1", 0, 0, {"Quote_0001"}},
        {"nothing", 30, 0, "Zener", "", "", 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        browser->VonDatum->setDate(today.addDays(-c.fromDaysAgo));
        browser->BisDatum->setDate(today.addDays(-c.toDaysAgo));
        browser->Testname->setText(QString::fromUtf8(c.testName));
        browser->Los->setText(QString::fromUtf8(c.lot));
        browser->DUTFeld->setText(QString::fromUtf8(c.dut));
        browser->Methode->setCurrentIndex(c.methodItem);
        browser->Bewertung->setCurrentIndex(c.verdictItem);
        // Enter in a filter field applies the filters.
        browser->Testname->setFocus();
        QTest::keyClick(browser->Testname, Qt::Key_Return);
        EXPECT_EQ(listed(), c.expected);
        EXPECT_TRUE(browser->stateText().startsWith(QString::number(c.expected.size()) + QLatin1Char(' ')));
    }
}

TEST_F(SeriesBrowser, SortsByHeaderClickAndByKey)
{
    QHeaderView *header = browser->Liste->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(kColLot) + 5, header->height() / 2));
    EXPECT_EQ(listed(), QStringList({"Diode_0001", "Diode_0002", "Quote_0001", "Pct_0001"}));  // L-100 ... X21

    // F5 sorts by the current column: Right moves it from the time to the test name.
    browser->Liste->setFocus();
    QTest::keyClick(browser->Liste, Qt::Key_Right);
    ASSERT_EQ(browser->Liste->currentIndex().column(), kColTestName);
    QTest::keyClick(browser->Liste, Qt::Key_F5);
    EXPECT_EQ(listed(), QStringList({"Diode_0001", "Diode_0002", "Quote_0001", "Pct_0001"}));
    QTest::keyClick(browser->Liste, Qt::Key_F5);  // again: the other way round
    EXPECT_EQ(listed(), QStringList({"Pct_0001", "Quote_0001", "Diode_0002", "Diode_0001"}));
    EXPECT_EQ(header->sortIndicatorSection(), kColTestName);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The next search keeps the order.
    QTest::keyClick(browser->Los, Qt::Key_Return);
    EXPECT_EQ(listed(), QStringList({"Pct_0001", "Quote_0001", "Diode_0002", "Diode_0001"}));
}

TEST_F(SeriesBrowser, EnterOnRowsDrawsTheirCurves)
{
    browser->Liste->setFocus();
    // Newest first: Pct, Quote, Diode_0002, Diode_0001.
    QTest::keyClick(browser->Liste, Qt::Key_Down);
    QTest::keyClick(browser->Liste, Qt::Key_Down);
    QTest::keyClick(browser->Liste, Qt::Key_Return);
    ASSERT_EQ(browser->curves().size(), 2);
    EXPECT_EQ(browser->curves()[0]->dataSize(), 30u);  // R of Diode_0002
    EXPECT_EQ(browser->curves()[1]->dataSize(), 20u);  // D
    EXPECT_EQ(browser->ChartR->axisTitle(QwtPlot::yLeft).text(), "uA");
    EXPECT_EQ(browser->ChartD->axisTitle(QwtPlot::yLeft).text(), "mA");

    // Shift+Down adds Diode_0001: both overlaid, its D curve (in uA) in the first series' mA.
    QTest::keyClick(browser->Liste, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(browser->Liste, Qt::Key_Enter);
    ASSERT_EQ(browser->shownIds().size(), 2);
    ASSERT_EQ(browser->curves().size(), 4);
    EXPECT_EQ(browser->curves()[2]->dataSize(), 50u);
    EXPECT_EQ(browser->curves()[3]->dataSize(), 40u);
    const QPointF last = browser->curves()[3]->sample(39);
    EXPECT_NEAR(last.y(), 0.01 * 39 * 39, 1e-9);
    EXPECT_EQ(browser->curves()[3]->plot(), browser->ChartD);
    // The legend tells the two apart: stem, DUT, number and time.
    const QString first = browser->curves()[0]->title().text(), second = browser->curves()[2]->title().text();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Diode_0002  A2  #"))) << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("08:00:00"))) << second.toStdString();

    // A picture for a person to look at: a filtered list and two series' curves.
    const QString shots = qEnvironmentVariable("TK419_SCREENSHOTS");
    if (!shots.isEmpty()) {
        browser->Los->setText(QStringLiteral("L-"));
        QTest::keyClick(browser->Los, Qt::Key_Return);
        browser->Liste->selectAll();
        browser->ShowChosen();
        EXPECT_TRUE(browser->grab().save(shots + QStringLiteral("/series_browser.png")));
    }
}

TEST_F(SeriesBrowser, SeriesCurveBecomesTheStationsReference)
{
    goTo(QStringLiteral("Diode_0002"));
    ASSERT_TRUE(browser->TakeAsReference(TCurveId::D));
    const TReferenceStore &store = reference->store();
    ASSERT_TRUE(store.hasReference());
    EXPECT_EQ(store.reference().Kind, TCurveId::D);
    EXPECT_EQ(store.reference().count(), 20);
    const QString path = store.reference().Path;
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Referenz_Diode_0002_")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("_Ud.crv"));
    EXPECT_EQ(QFileInfo(path).path(), Datapath);
    // The file reads back in V and A, and the station remembers it for the next start.
    TCrvContent content;
    ASSERT_TRUE(ParseCrvFile(readFile(path), content));
    ASSERT_EQ(content.Y.size(), 20);
    EXPECT_NEAR(content.Y[19], 0.01 * 19 * 19 * 1e-3, 1e-9);  // Diode_0002 keeps D in mA
    EXPECT_FALSE(content.ReverseCurve);
    TReferenceStore again;
    ASSERT_TRUE(again.restore());
    EXPECT_EQ(again.reference().Path, path);

    // F8 asks which curve where the series has both; "R" answers.
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_R);
    });
    browser->Liste->setFocus();
    QTest::keyClick(browser->Liste, Qt::Key_F8);
    EXPECT_EQ(reference->store().reference().Kind, TCurveId::R);
    EXPECT_TRUE(reference->store().reference().Path.endsWith("_Ur.crv"));

    // A series without a D curve: nothing changes, the operator is told.
    browser->VonDatum->setDate(QDate::currentDate().addDays(-50));
    browser->Apply();
    goTo(QStringLiteral("Zener_0001"));
    EXPECT_FALSE(browser->TakeAsReference(TCurveId::D));
    EXPECT_TRUE(reference->store().reference().Path.endsWith("_Ur.crv"));
    EXPECT_TRUE(FoMsg()->MsgLabel->text().contains("Keine Kennlinie")) << FoMsg()->MsgLabel->text().toStdString();
}

TEST_F(SeriesBrowser, ExportsTheChosenSeriesAsCsv)
{
    // Ctrl+click adds a row to the choice.
    goTo(QStringLiteral("Quote_0001"));
    const int diode = listed().indexOf(QStringLiteral("Diode_0001"));
    QTest::mouseClick(browser->Liste->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      browser->Liste->visualRect(browser->Liste->model()->index(diode, 1)).center());
    ASSERT_EQ(browser->chosenIds().size(), 2);
    const QString file = Datapath + QStringLiteral("/Auswahl.csv");
    ASSERT_TRUE(browser->ExportCsvTo(file));
    const QStringList lines = QString::fromUtf8(readFile(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 25 + 25 + 50 + 40);
    EXPECT_EQ(lines.filter("Quote_0001").size(), 50);
    EXPECT_EQ(lines.filter("Diode_0001").size(), 90);
    EXPECT_EQ(lines.filter("Diode_0002").size(), 0);

    // A file that cannot be written: the error window says so.
    EXPECT_FALSE(browser->ExportCsvTo(root + QStringLiteral("/fehlt/x.csv")));
    EXPECT_TRUE(FoMsg()->MsgLabel->text().contains("CSV-Export fehlgeschlagen"));
}

TEST_F(SeriesBrowser, SaysWhyThereIsNoList)
{
    browser->SetHistory(nullptr);
    EXPECT_TRUE(browser->unavailableText().contains("Keine Seriendatenbank")) << browser->unavailableText().toStdString();
    EXPECT_TRUE(browser->rows().isEmpty());

    // A file that is no database.
    const QString foreign = root + QStringLiteral("/fremd.sqlite");
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    TDatenbankSettings settings;
    settings.Datei = foreign;
    TSeriesHistory damaged(settings);
    damaged.Flush();
    browser->SetHistory(&damaged);
    EXPECT_TRUE(browser->unavailableText().contains(QString::fromUtf8("nicht verfügbar")))
        << browser->unavailableText().toStdString();
    browser->SetHistory(history.get());
    EXPECT_TRUE(browser->unavailableText().isEmpty());
    EXPECT_EQ(browser->rows().size(), 4);
}

}  // namespace
