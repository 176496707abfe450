// Registered windows follow the language; the language selection.
#include "orvlib_translate.h"
#include "orvlib_translator.h"
#include "ui_fixture.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// Truncates any earlier content, so SetUpTestSuite always starts from exactly these bytes.
void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing or unreadable file gives an empty array, which the comparisons then treat as content.
QByteArray ReadFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `action` once the language selection is shown.
void WhenSelectionOpen(std::function<void(TOrvTranslator *)> action)
{
    // A timer parented to the application polls every 5 ms, so it can be armed before
    // SelectLanguage and still fire while the form is open. On the first tick that finds the form
    // visible it stops, schedules its own deletion and runs the action once.
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        TOrvTranslator *form = OrvTranslator();
        if (!form || !form->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        action(form);
    });
    poll->start();
}

// A resource folder with English, German and two odd language files; the
// selection form is created once per process, on this folder.
class TranslatorTest : public UiTest {
protected:
    // English carries the texts. German has an empty [Global]. native.lng and xyz.lng test the odd
    // names. Resourcepath is set before CreateLanguageSelection, so the single form is built over
    // this folder.
    static void SetUpTestSuite()
    {
        resources = new QTemporaryDir;
        const QDir dir(resources->path());
        WriteFile(dir.filePath(QStringLiteral("1033.lng")),
                  "[Global]\r\nFRAGE=Question\r\n\r\n[FoProbe]\r\nFoProbe.windowTitle=Sample\r\n"
                  "Label1.text=Voltage\r\nGruppe.title=Limits\r\nMenu1.action0=Save\r\nSub1.action1=Curve\r\n\r\n"
                  "[OrvTranslator]\r\nOrvTranslator.windowTitle=Language selection\r\n"
                  "Localesview.header4=Currency\r\n\r\n");
        WriteFile(dir.filePath(QStringLiteral("1031.lng")), "[Global]\r\n\r\n");
        WriteFile(dir.filePath(QStringLiteral("native.lng")), "[Global]\r\n\r\n");
        WriteFile(dir.filePath(QStringLiteral("xyz.lng")), "[Global]\r\n\r\n");
        Resourcepath = resources->path();
        CreateLanguageSelection();
    }
    // The manager's folder is cleared before the temporary folder is deleted, so nothing keeps
    // pointing at a removed path.
    static void TearDownTestSuite()
    {
        TLanguageManager::instance().setDirectory(QString());
        delete resources;
        resources = nullptr;
    }
    void SetUp() override
    {
        UiTest::SetUp();
        // Start every test in German with the full folder listed.
        TLanguageManager::instance().setDirectory(resources->path());
        SetLanguage(1031);
    }
    static QString lngFile(const QString &name)
    {
        return QDir(resources->path()).filePath(name + QStringLiteral(".lng"));
    }
    // Searches the grid row by row and returns -1 when no row has that LCID, which the ASSERT_GE
    // checks catch.
    int rowOf(int lcid) const
    {
        for (int row = 0; row < OrvTranslator()->Localesview->rowCount(); ++row) {
            if (OrvTranslator()->rowLcid(row) == lcid) return row;
        }
        return -1;
    }

    static QTemporaryDir *resources;
};
QTemporaryDir *TranslatorTest::resources = nullptr;

// Menu keys number the actions within each menu: Save is action0 of Menu1, and Kennlinie, the
// second action of Sub1, is action1.
TEST_F(TranslatorTest, SwitchingLanguageRetranslatesRegisteredWindow)
{
    QWidget window;
    window.setObjectName(QStringLiteral("FoProbe"));
    window.setWindowTitle(QStringLiteral("Probe"));
    auto *label = new QLabel(QStringLiteral("Spannung"), &window);
    label->setObjectName(QStringLiteral("Label1"));
    auto *group = new QGroupBox(QStringLiteral("Grenzen"), &window);
    group->setObjectName(QStringLiteral("Gruppe"));
    auto *start = new QPushButton(QStringLiteral("Start"), group);
    start->setObjectName(QStringLiteral("StartBtn"));
    start->setToolTip(QStringLiteral("Messung starten"));
    auto *value = new QLabel(QStringLiteral("12,5 V"), &window);
    value->setObjectName(QStringLiteral("Wert"));
    value->setProperty("orvNoTranslate", true);
    // The window's pop-up menus (windows of their own) belong to it.
    auto *menu = new QMenu(&window);
    menu->setObjectName(QStringLiteral("Menu1"));
    QAction *save = menu->addAction(QStringLiteral("Speichern"));
    QMenu *sub = menu->addMenu(QStringLiteral("Druckauswahl"));
    sub->setObjectName(QStringLiteral("Sub1"));
    sub->addAction(QStringLiteral("aktuelles Bild"));
    QAction *curve = sub->addAction(QStringLiteral("Kennlinie"));
    // Parented to the window, this registers it, so every SetLanguage call reaches its children
    // and its pop-up menus.
    new TTranslator(&window);

    SetLanguage(1033);
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    EXPECT_EQ(curve->text(), QStringLiteral("Curve"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Sample"));
    EXPECT_EQ(label->text(), QStringLiteral("Voltage"));
    EXPECT_EQ(group->title(), QStringLiteral("Limits"));
    // Not yet translated: shown in German and entered into the file.
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    const QByteArray english = ReadFile(lngFile(QStringLiteral("1033")));
    EXPECT_TRUE(english.contains("StartBtn.text=Start"));
    EXPECT_TRUE(english.contains("StartBtn.toolTip=Messung starten"));
    EXPECT_FALSE(english.contains("Wert."));

    value->setText(QStringLiteral("13,0 V"));
    // A text the program set since the last switch is its own and stays.
    start->setText(QStringLiteral("Läuft"));
    // Returning to German brings back the texts the widgets had when registered, even though
    // 1031.lng has none, except those the program changed after the last switch.
    SetLanguage(1031);
    EXPECT_EQ(start->text(), QStringLiteral("Läuft"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Probe"));
    EXPECT_EQ(label->text(), QStringLiteral("Spannung"));
    EXPECT_EQ(group->title(), QStringLiteral("Grenzen"));
    EXPECT_EQ(value->text(), QStringLiteral("13,0 V"));
    EXPECT_EQ(save->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(curve->text(), QStringLiteral("Kennlinie"));
}

// One row per .lng file. native.lng gets LCID 0 and the name "Native", and xyz.lng leaves its
// first cell empty. The English row shows the code ENU, 0, the $ sign and code page 1252.
TEST_F(TranslatorTest, GridDescribesEachLanguageFile)
{
    TOrvTranslator *form = OrvTranslator();
    ASSERT_NE(form, nullptr);
    form->fillLocales();
    QTableWidget *grid = form->Localesview;
    EXPECT_EQ(grid->columnCount(), 6);
    ASSERT_EQ(grid->rowCount(), 4);
    const int english = rowOf(1033);
    ASSERT_GE(english, 0);
    EXPECT_EQ(grid->item(english, 2)->text(), QStringLiteral("ENU"));
    EXPECT_EQ(grid->item(english, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(grid->item(english, 4)->text(), QStringLiteral("$"));
    EXPECT_EQ(grid->item(english, 5)->text(), QStringLiteral("1252"));
    const int native = rowOf(0);
    ASSERT_GE(native, 0);
    EXPECT_EQ(grid->item(native, 0)->text(), QStringLiteral("Native"));
    EXPECT_GE(rowOf(1031), 0);
    int emptyRows = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (!grid->item(row, 0)) ++emptyRows;
    }
    EXPECT_EQ(emptyRows, 1);  // xyz.lng names no language
    EXPECT_EQ(LanguageCount(), 4);
}

TEST_F(TranslatorTest, CancellingSelectionWritesNothing)
{
    const QByteArray iniBefore = settingsBytes();
    const QByteArray englishBefore = ReadFile(lngFile(QStringLiteral("1033")));
    // The value -2 cannot be a row, so it also shows whether the action ran at all.
    int preselected = -2;
    WhenSelectionOpen([&](TOrvTranslator *) {
        preselected = OrvTranslator()->Localesview->currentRow();
        OrvTranslator()->Localesview->selectRow(rowOf(1033));
        OrvTranslator()->ESCBtn->click();
    });
    SelectLanguage();
    // The selection opens on the current language's row, and Escape discards the row picked
    // afterwards.
    EXPECT_EQ(preselected, rowOf(1031));
    EXPECT_EQ(CurrentLanguage.load(), 1031);
    EXPECT_EQ(settingsBytes(), iniBefore);
    EXPECT_EQ(TLanguageManager::instance().language(), QStringLiteral("1031"));
    EXPECT_EQ(ReadFile(lngFile(QStringLiteral("1033"))), englishBefore);
}

TEST_F(TranslatorTest, ChoosingLanguageAppliesAndStoresIt)
{
    WhenSelectionOpen([&](TOrvTranslator *) {
        OrvTranslator()->Localesview->selectRow(rowOf(1033));
        OrvTranslator()->OKBtn->click();
    });
    SelectLanguage();
    EXPECT_EQ(CurrentLanguage.load(), 1033);
    EXPECT_EQ(TLanguageManager::instance().language(), QStringLiteral("1033"));
    EXPECT_TRUE(settingsBytes().contains("Language=1033"));
    // The key FRAGE in [Global] is found for "Frage", so lookup ignores case.
    EXPECT_EQ(TranslateText(QStringLiteral("Frage")), QStringLiteral("Question"));
    // The selection form is registered itself.
    EXPECT_EQ(OrvTranslator()->windowTitle(), QStringLiteral("Language selection"));
    EXPECT_EQ(OrvTranslator()->Localesview->horizontalHeaderItem(4)->text(), QStringLiteral("Currency"));

    // The same language again writes nothing.
    IniWriteInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Language"), 4711);
    const QByteArray before = settingsBytes();
    bool accepted = false;
    WhenSelectionOpen([&](TOrvTranslator *form) {
        QTableWidget *grid = form->Localesview;
        const QPoint cell = grid->visualRect(grid->model()->index(rowOf(1033), 0)).center();
        // A real double click: press, release, then the double-click press and release.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
        // The form counts as accepted once it is hidden. If it is not, reject() closes it so that
        // SelectLanguage returns and the test can report the failure.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
        accepted = !form->isVisible();
        if (!accepted) form->reject();
    });
    SelectLanguage();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(CurrentLanguage.load(), 1033);
}

TEST_F(TranslatorTest, MessageCaptionsFollowLanguage)
{
    SetLanguage(1033);
    // The spaces around and between the letters still lead to the FRAGE entry.
    EXPECT_EQ(TranslateText(QStringLiteral(" F r a g e ")), QStringLiteral("Question"));
    QString title;
    WhenDialogOpen([&](TFoEingabe *d) {
        title = d->windowTitle();
        d->close();
    });
    AskYesNo(QStringLiteral("?"));
    EXPECT_EQ(title, QStringLiteral("Question"));
}

}  // namespace
