// The workbook window, the workbook selection and the catalogue window.
#include "orvlib_eingabe.h"
#include "orvlib_msg.h"
#include "orvlib_setup.h"
#include "orvlib_setup_core.h"
#include "station.h"
#include "tracer_settings.h"
#include "ufoexcelimport.h"
#include "ufokatalogselect.h"
#include "xlsworkbook.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Runs `action` once the modal window is up (the call that shows it returns after).
void WhenShown(QWidget *window, std::function<void()> action)
{
    // The timer is parented to qApp so that it lives on after this call returns and fires inside
    // the modal loop that the caller starts next. It polls every 5 ms.
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, window, action] {
        // While the window is still hidden the timer keeps polling. It stops and schedules its own
        // deletion before acting, so the action runs at most once.
        if (!window->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// Answers the next yes/no question.
void Answer(bool yes, QString *question = nullptr)
{
    // The input dialog is looked up on each tick, because it exists only once the code under test
    // asks its question.
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, yes, question] {
        TFoEingabe *d = CurrentInputDialog();
        if (!d || !d->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        // The question text is read before the click, which closes the dialog.
        if (question) *question = d->Label1->text();
        (yes ? d->OKBtn : d->ESCBtn)->click();
    });
    poll->start();
}

// Fixture around the workbook window. chooseFile is replaced so that no real file dialog appears:
// it counts the calls, records the folder it was given and returns `chosen`, which is empty unless
// a test sets it.
class WorkbookWindow : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        settings.ExcelParamFile = Datapath + "/Tk419param.xls";
        settings.Frequenzwerte = TRangeList(DefaultFrequenzwerte());
        settings.Frequenzen = TRangeList(DefaultFrequenzen());
        window = std::make_unique<TFoExcelimport>();
        window->chooseFile = [this](const QString &folder) {
            ++dialogs;
            dialogFolder = folder;
            return chosen;
        };
    }
    void TearDown() override
    {
        // The window is destroyed and the shared message window hidden before the base teardown,
        // so neither carries over into the next test.
        window.reset();
        if (FoMsg()) FoMsg()->hide();
        StationTest::TearDown();
    }
    void writeWorkbook(const QString &file, const QList<QStringList> &rows)
    {
        // Each string of rows[r] goes to cell (r, c) of a new table, which is then written as the
        // settings' workbook or another file.
        TWorkbookTable t;
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c) t.setText(r, c, rows[r][c]);
        ASSERT_TRUE(WriteXlsWorkbook(file, t));
    }
    void writeDefault()
    {
        // Four rows are written: the heading row, a valid "Diode" row, a row with no name, and a
        // "Falsch" row whose values fail the checks.
        writeWorkbook(settings.ExcelParamFile,
                      {{"", "UR max", "IR max", "UD max", "ID max", "Frequenz", "Rampe", "U direkt",
                        "I direkt", "Dauer"},
                       {"Diode", "1500", "100", "50", "1000", "12,5 Hz", "2", "1000", "10", "0,02"},
                       {"", "1", "1", "1", "1", "DC", "1", "1", "1", "1"},
                       {"Falsch", "6001", "10000 uA", "x", "", "60 Hz", "0", "1000", "10", "0,01"}});
    }

    TTracerSettings settings;
    std::unique_ptr<TFoExcelimport> window;
    int dialogs = 0;
    QString dialogFolder, chosen;
};

TEST_F(WorkbookWindow, LooksAsDesigned)
{
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Messparameter aus Excel übernehmen"));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window->BitBtn1->isDefault());
    EXPECT_EQ(window->BitBtn2->text(), "Abbrechen");
    EXPECT_EQ(window->ExcelGrid->verticalHeader()->defaultSectionSize(), 21);
}

TEST_F(WorkbookWindow, EnterDoubleClickEscapeAndAnEmptyName)
{
    writeDefault();
    // One scenario: the action run once the window shows, the expected result of Execute and the
    // parameter name expected afterwards.
    struct Case {
        const char *what;
        std::function<void()> act;
        int result;
        const char *name;
    };
    TFoExcelimport *w = window.get();
    const Case cases[] = {
        {"Enter takes the current row",
         [w] {
             w->ExcelGrid->setCurrentCell(3, 2);
             QTest::keyClick(w->ExcelGrid, Qt::Key_Return);
         },
         QDialog::Accepted, "Falsch"},
        {"OK takes the current row",
         [w] {
             w->ExcelGrid->setCurrentCell(1, 0);
             w->BitBtn1->click();
         },
         QDialog::Accepted, "Diode"},
        {"double click takes that row", [w] { Q_EMIT w->ExcelGrid->cellDoubleClicked(3, 4); },
         QDialog::Accepted, "Falsch"},
        {"a row without a name cancels",
         [w] {
             w->ExcelGrid->setCurrentCell(2, 1);
             w->BitBtn1->click();
         },
         QDialog::Rejected, ""},
        {"the heading row cannot be chosen",
         [w] {
             w->ExcelGrid->setCurrentCell(0, 1);
             w->BitBtn1->click();
         },
         QDialog::Rejected, ""},
        {"Escape cancels", [w] { QTest::keyClick(w->ExcelGrid, Qt::Key_Escape); }, QDialog::Rejected, ""},
    };
    // All cases reuse one window. The action is queued before Execute because Execute blocks until
    // the window closes. The row count of 4 shows that each Execute reloads the grid rather than
    // adding rows.
    for (const Case &c : cases) {
        WhenShown(w, c.act);
        EXPECT_EQ(w->Execute(settings), c.result) << c.what;
        EXPECT_EQ(w->Excelparam.Name, c.name) << c.what;
        EXPECT_EQ(w->ExcelGrid->rowCount(), 4) << c.what;
    }
    EXPECT_EQ(dialogs, 0);  // the workbook exists and the dialog is not forced
    // "Dauer" stands in the tenth cell of the heading row, so its column index is 9.
    EXPECT_EQ(w->Columns.Dauer, 9);
}

TEST_F(WorkbookWindow, FileDialogWhenMissingOrForced)
{
    // Missing and the dialog cancelled: cancel at once, no message, nothing stored.
    EXPECT_EQ(window->Execute(settings), QDialog::Rejected);
    // The one dialog is opened in Datapath, the folder of the settings' workbook.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialogFolder, Datapath);
    EXPECT_FALSE(FoMsg()->isVisible());
    EXPECT_FALSE(iniText().contains("ExcelParamFile"));

    // A chosen file becomes the workbook and is stored at once.
    chosen = root + "/andere.xls";
    writeWorkbook(chosen, {{"", "UR max"}, {"A", "100"}});
    // Return accepts the current row, and the values of row "A" become the parameters (URmax
    // "100").
    WhenShown(window.get(), [this] { QTest::keyClick(window->ExcelGrid, Qt::Key_Return); });
    EXPECT_EQ(window->Execute(settings), QDialog::Accepted);
    EXPECT_EQ(settings.ExcelParamFile, chosen);
    // The chosen path is written to the ini file at once, before any further step.
    EXPECT_TRUE(iniText().contains(("ExcelParamFile=" + chosen).toUtf8()));
    EXPECT_EQ(window->Excelparam.URmax, "100");

    // ExcelDialogImmer asks although the file exists; a cancelled dialog keeps it.
    settings.ExcelDialogImmer = true;
    chosen.clear();
    // Each Execute here opens the dialog once, so the count goes 1, 2, 3. The empty `chosen`
    // stands for a cancelled dialog, which keeps the stored file.
    WhenShown(window.get(), [this] { window->reject(); });
    window->Execute(settings);
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(settings.ExcelParamFile, root + "/andere.xls");
}

TEST_F(WorkbookWindow, ANonWorkbookIsReportedAndLeavesTheGridEmpty)
{
    writeDefault();
    EXPECT_TRUE(window->LoadWorkbook(settings.ExcelParamFile));
    ASSERT_EQ(window->ExcelGrid->rowCount(), 4);
    // 4096 bytes of 'x' are not a workbook. The second file in the loop is a damaged workbook kept
    // with the test data.
    const QString junk = Datapath + "/kaputt.xls";
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    for (const QString &file : {junk, QString(TK419_TEST_DATA "/storage/freexl_segv.xls")}) {
        EXPECT_FALSE(window->LoadWorkbook(file));
        EXPECT_EQ(window->ExcelGrid->rowCount(), 0);
        EXPECT_TRUE(FoMsg()->isVisible());
        QString error;
        TWorkbookSheet sheet;
        // The file is read directly to get the reader's own error text, which the message window
        // must contain.
        ReadFirstWorksheet(file, sheet, &error);
        EXPECT_TRUE(FoMsg()->MsgLabel->text().contains(error)) << FoMsg()->MsgLabel->text().toStdString();
        FoMsg()->hide();
    }
}

// The reading runs beside the window thread: a reading that only ends once the
// window thread has handled an event (as the main cycle's timer) ends.
TEST_F(WorkbookWindow, ReadingNeverHoldsUpTheWindowThread)
{
    writeDefault();
    // A zero-length single-shot timer fires only when the window thread processes events. The
    // replaced readSheet waits up to 20 s for it, so sawTick ends up true only if LoadWorkbook
    // keeps the event loop running while the sheet is read. If the reading blocked that thread,
    // the wait would run out and sawTick would be false.
    std::atomic<bool> ticked{false};
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticked = true; });
    tick.start(0);
    bool sawTick = false;
    // sawTick is written by the reading code and checked only after LoadWorkbook has returned.
    window->readSheet = [&](const QString &file, TWorkbookSheet &sheet, QString *error) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ticked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawTick = ticked;
        return ReadFirstWorksheet(file, sheet, error);
    };
    EXPECT_TRUE(window->LoadWorkbook(settings.ExcelParamFile));
    EXPECT_TRUE(sawTick);
    EXPECT_EQ(window->ExcelGrid->rowCount(), 4);
}

// A lone far cell adds one row and one column to the grid, not the sheet's area.
TEST_F(WorkbookWindow, AFarCellAddsOneRowAndOneColumn)
{
    TWorkbookTable t;
    t.setText(0, 1, QStringLiteral("UR max"));
    t.setText(1, 0, QStringLiteral("Diode"));
    t.setText(1, 1, QStringLiteral("1500"));
    // This is a single cell in row 65535 and column 255, far from the others.
    t.setText(65535, 255, QStringLiteral("fern"));
    ASSERT_TRUE(WriteXlsWorkbook(settings.ExcelParamFile, t));
    EXPECT_TRUE(window->LoadWorkbook(settings.ExcelParamFile));
    // The two near rows plus one row for the far cell give 3; the columns count the same way, so
    // the far cell lands at (2, 2).
    EXPECT_EQ(window->ExcelGrid->rowCount(), 3);
    EXPECT_EQ(window->ExcelGrid->columnCount(), 3);
    ASSERT_TRUE(window->ExcelGrid->item(2, 2));
    EXPECT_EQ(window->ExcelGrid->item(2, 2)->text(), QStringLiteral("fern"));
}

TEST_F(WorkbookWindow, SelectionSendsNothingOnAFailedRowAndShowsOneMessage)
{
    writeDefault();
    ParamSet set;
    QString name;
    // Row 3 is the "Falsch" row, whose every value fails a check.
    WhenShown(window.get(), [this] { Q_EMIT window->ExcelGrid->cellDoubleClicked(3, 0); });
    // The selection fails, and `name` stays empty, so the caller gets no partial result.
    EXPECT_FALSE(SelectWorkbookParameters(window.get(), settings, set, name));
    EXPECT_TRUE(name.isEmpty());
    // One line per parameter, in the check order; the frequency line follows the last break.
    EXPECT_EQ(FoMsg()->MsgLabel->text().toStdString(),
              "UR max 6001 Bereich\nUD max x\nIR max 10000 uA Bereich\nID max nicht gefunden\n"
              "Dauer 0,01 Bereich\nRampe 0 Bereich\nFrequenz 60 Hz nicht erkannt");
    FoMsg()->hide();

    // Row 1 is the valid "Diode" row. Its "0,02" is read with a decimal comma as 0.02, and its
    // frequency text is expected to give code 2.
    WhenShown(window.get(), [this] { Q_EMIT window->ExcelGrid->cellDoubleClicked(1, 0); });
    EXPECT_TRUE(SelectWorkbookParameters(window.get(), settings, set, name));
    EXPECT_EQ(name, "Diode");
    EXPECT_EQ(set.Frequenzcode, 2);
    EXPECT_DOUBLE_EQ(set.Dauer, 0.02);
    EXPECT_FALSE(FoMsg()->isVisible());
}

// ---------------------------------------------------------------- catalogue

class CatalogueWindow : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        window = std::make_unique<TFoKatalogSelect>();
        // Three rows, out of order and in mixed case, used by every catalogue test.
        window->setRows({{"Beta", "2"}, {"alpha", "1"}, {"Gamma", "3"}});
    }
    std::unique_ptr<TFoKatalogSelect> window;
};

TEST_F(CatalogueWindow, LooksAsDesigned)
{
    EXPECT_EQ(window->KatalogName->text(), QString::fromUtf8("Eintrag auswählen"));
    EXPECT_EQ(window->Grid->columnCount(), 8);
    EXPECT_EQ(window->Grid->verticalHeader()->defaultSectionSize(), 30);
    EXPECT_EQ(window->Grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(window->FAUFBeenden->text(), "FAUF beenden");
}

TEST_F(CatalogueWindow, ComesBackWithItsCustomisedLayout)
{
    // These calls switch the form designer on and name Left and Top as the stored properties. A
    // forms ini section is then written for the catalogue window.
    IniWriteBool("Programm", "UseFormDesigner", true);
    IniWriteString("Properties", "Property1", "Left");
    IniWriteString("Properties", "Property2", "Top");
    ReadFormDesignerSetting();
    QFile forms(FormsIniFileName());
    ASSERT_TRUE(forms.open(QIODevice::WriteOnly));
    // The section uses CRLF line ends. Only the UEBERNEHMEN button gets a new position.
    forms.write("[FoKatalogSelect]\r\nUEBERNEHMEN.Left=300\r\nUEBERNEHMEN.Top=20\r\n");
    forms.close();
    // A window built after the file exists reads the layout at construction. The button without an
    // entry keeps its designed position.
    TFoKatalogSelect again;
    EXPECT_EQ(again.Uebernehmen->pos(), QPoint(300, 20));
    EXPECT_EQ(again.nichtuebernehmen->pos(), QPoint(166, 378));  // as designed
    // These calls switch the designer off again so that later windows are built as designed.
    IniWriteBool("Programm", "UseFormDesigner", false);
    ReadFormDesignerSetting();
}

TEST_F(CatalogueWindow, OkWithEmptyOrKnownEntry)
{
    // An empty entry, one that differs only in case ("GAMMA") and an exact one ("alpha") are all
    // accepted without a question and without a new row.
    for (const char *text : {"", "GAMMA", "alpha"}) {
        window->eingabe->setText(text);
        WhenShown(window.get(), [this] { QTest::keyClick(window->Grid, Qt::Key_Return); });
        EXPECT_EQ(window->exec(), QDialog::Accepted) << text;
        EXPECT_EQ(window->Grid->rowCount(), 3) << text;
    }
}

TEST_F(CatalogueWindow, NewEntryAddedSortedAndSelectedOnYes)
{
    window->eingabe->setText("delta");
    QString question;
    // The answer is queued before exec, because the question only appears inside the window's
    // modal loop.
    Answer(true, &question);
    WhenShown(window.get(), [this] { window->Uebernehmen->click(); });
    EXPECT_EQ(window->exec(), QDialog::Accepted);
    EXPECT_TRUE(question.contains("Neuer Eintrag :")) << question.toStdString();
    EXPECT_TRUE(question.contains("delta")) << question.toStdString();
    ASSERT_EQ(window->Grid->rowCount(), 4);
    EXPECT_EQ(window->Grid->item(0, 0)->text(), "Beta");  // sorted by column 0 (Qt's order)
    // The new entry is what the window returns, although it is not the first row after sorting.
    EXPECT_EQ(window->selectedEntry(), "delta");
    EXPECT_FALSE(window->FaufBeenden);
}

TEST_F(CatalogueWindow, NoKeepsTheWindowOpenAndClearsTheInput)
{
    window->eingabe->setText("delta");
    Answer(false);
    bool stillOpen = false;
    // Clicking the button asks the question, which Answer declines, so the window must still be
    // open right after the click. Escape then closes it as rejected.
    WhenShown(window.get(), [this, &stillOpen] {
        window->Uebernehmen->click();
        stillOpen = window->isVisible();
        QTest::keyClick(window->Grid, Qt::Key_Escape);
    });
    EXPECT_EQ(window->exec(), QDialog::Rejected);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(window->eingabe->text().isEmpty());
    EXPECT_EQ(window->Grid->rowCount(), 3);
}

TEST_F(CatalogueWindow, EndOrderAndDoubleClick)
{
    // The end button rejects the window and sets FaufBeenden. The flag keeps its value across exec
    // calls, so it is cleared before the next case.
    WhenShown(window.get(), [this] { window->FAUFBeenden->click(); });
    EXPECT_EQ(window->exec(), QDialog::Rejected);
    EXPECT_TRUE(window->FaufBeenden);
    window->FaufBeenden = false;
    WhenShown(window.get(), [this] {
        // A double click on a row accepts the window with that row's entry.
        window->Grid->setCurrentCell(2, 0);
        Q_EMIT window->Grid->cellDoubleClicked(2, 0);
    });
    EXPECT_EQ(window->exec(), QDialog::Accepted);
    EXPECT_EQ(window->selectedEntry(), "Gamma");
    EXPECT_FALSE(window->FaufBeenden);
}

}  // namespace
