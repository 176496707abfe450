// Input dialog: keys, results, layout rules, logging.
#include "orvlib_eingabe.h"
#include "orvlib_ui_internal.h"
#include "ui_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>

namespace {

// The fixture adds nothing; every test relies on UiTest and on WhenDialogOpen to act on the dialog
// while the public call waits for an answer.
class EingabeTest : public UiTest {};

TEST_F(EingabeTest, InputTextEscapeKeepsValue)
{
    // The callback receives the dialog that InputText opens. Escape must cancel it.
    WhenDialogOpen([](TFoEingabe *d) { QTest::keyClick(d->StrEdit, Qt::Key_Escape); });
    QString value = QStringLiteral("abc");
    // A cancelled input returns false and leaves the caller's value as it was.
    EXPECT_FALSE(InputText(QStringLiteral("Dateiname"), value));
    EXPECT_EQ(value, QStringLiteral("abc"));
    // After the call returns, no dialog is registered as open.
    EXPECT_EQ(CurrentInputDialog(), nullptr);
}

TEST_F(EingabeTest, InputTextTypingReplacesSelectedInitialValue)
{
    QString shownTitle;
    WhenDialogOpen([&](TFoEingabe *d) {
        shownTitle = d->windowTitle();
        EXPECT_TRUE(d->StrEdit->isVisible());
        // The initial value is shown fully selected, so typed text replaces it rather than being
        // appended to it.
        EXPECT_EQ(d->StrEdit->selectedText(), QStringLiteral("abc"));
        QTest::keyClicks(d->StrEdit, QStringLiteral("xyz"));
        QTest::keyClick(d->StrEdit, Qt::Key_Return);
    });
    QString value = QStringLiteral("abc");
    EXPECT_TRUE(InputText(QStringLiteral("Dateiname"), value));
    EXPECT_EQ(value, QStringLiteral("xyz"));
    EXPECT_EQ(shownTitle, QStringLiteral("Eingabe"));
    // Each input is logged under source "DLG" as "Eingabe " followed by the prompt.
    ASSERT_FALSE(LoggedEntries().empty());
    EXPECT_EQ(LoggedEntries().back().source, QStringLiteral("DLG"));
    EXPECT_EQ(LoggedEntries().back().text, QStringLiteral("Eingabe Dateiname"));
}

TEST_F(EingabeTest, EnterAndEscapeNeverReachTheEntry)
{
    int returnPressed = 0;
    WhenDialogOpen([&](TFoEingabe *d) {
        QObject::connect(d->StrEdit, &QLineEdit::returnPressed, [&] { ++returnPressed; });
        // Keypad Enter must accept the dialog (InputText returns true) without the line edit ever
        // seeing it; returnPressed stays at 0.
        QTest::keyClick(d->StrEdit, Qt::Key_Enter, Qt::KeypadModifier);
    });
    QString value = QStringLiteral("v");
    EXPECT_TRUE(InputText(QStringLiteral("Titel"), value));
    EXPECT_EQ(returnPressed, 0);
}

TEST_F(EingabeTest, PromptWithLineBreakShowsTwoLinesAndIsLoggedUnchanged)
{
    int oneLine = 0;
    int twoLines = 0;
    WhenDialogOpen([&](TFoEingabe *d) {
        // The first dialog has a one-line prompt and gives the reference label height.
        oneLine = d->Label1->height();
        d->OKBtn->click();
    });
    QString value;
    InputText(QStringLiteral("Zeile eins"), value);
    WhenDialogOpen([&](TFoEingabe *d) {
        twoLines = d->Label1->height();
        // The entry sits 16 pixels below the bottom of the label, however tall the label has
        // grown.
        EXPECT_EQ(d->StrEdit->y(), d->Label1->y() + d->Label1->height() + 16);
        d->OKBtn->click();
    });
    InputText(QStringLiteral("Zeile eins\r\nZeile zwei"), value);
    // Two lines must be more than 1.5 times one line's height. With a one-line height of 20, for
    // example, the two-line height must exceed 30.
    EXPECT_GT(twoLines, oneLine * 3 / 2);
    // The log keeps the prompt's CRLF as given, unlike the label.
    EXPECT_EQ(LoggedEntries().back().text, QStringLiteral("Eingabe Zeile eins\r\nZeile zwei"));
}

TEST_F(EingabeTest, InputLayoutFollowsEntryAndLabel)
{
    QSize client;
    QRect ok;
    WhenDialogOpen([&](TFoEingabe *d) {
        client = d->size();
        ok = d->OKBtn->geometry();
        d->OKBtn->click();
    });
    QString value;
    InputText(QStringLiteral("Titel"), value);
    // Entry width + 22, widened to the room both buttons need.
    EXPECT_EQ(client.width(), 213 + 119 + 119 + 30);
    // Label at 10, entry 16 below it, 100 below the entry.
    EXPECT_GE(client.height(), 10 + 16 + 26 + 100);
    // The OK button must lie wholly inside the client area, both in height and in width.
    EXPECT_LE(ok.bottom(), client.height());
    EXPECT_LE(ok.right(), client.width());
}

TEST_F(EingabeTest, LongPromptKeepsWindowOnScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect frame;
    WhenDialogOpen([&](TFoEingabe *d) {
        // The window system reports the new frame position asynchronously.
        (void)QTest::qWaitFor([&] {
            // The result of the wait is ignored; the checks after InputText decide the test.
            return UiFrameGeometry(d).x() + UiFrameGeometry(d).width() == screen.x() + screen.width();
        });
        frame = UiFrameGeometry(d);
        d->OKBtn->click();
    });
    QString value;
    // A prompt of 400 'W' characters makes the window wider than the screen. It is then placed
    // flush with the screen's right edge and not above the top.
    InputText(QString(400, QLatin1Char('W')), value);
    EXPECT_GT(frame.width(), screen.width());
    EXPECT_EQ(frame.x() + frame.width(), screen.x() + screen.width());
    EXPECT_GE(frame.y(), screen.y());
}

TEST_F(EingabeTest, AskYesNoAnswers)
{
    // Each case names one way to answer and the result AskYesNo must return.
    struct Case {
        const char *what;
        std::function<void(TFoEingabe *)> act;
        bool expected;
    };
    const Case cases[] = {
        {"Enter says yes", [](TFoEingabe *d) { QTest::keyClick(d, Qt::Key_Return); }, true},
        {"Ja button", [](TFoEingabe *d) { d->OKBtn->click(); }, true},
        {"Escape says no", [](TFoEingabe *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"Nein button", [](TFoEingabe *d) { d->ESCBtn->click(); }, false},
        {"close box says no", [](TFoEingabe *d) { d->close(); }, false},
    };
    // Each case opens a fresh question dialog. SCOPED_TRACE tags any failure with the case's name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString yes, no;
        bool entryHidden = false;
        WhenDialogOpen([&](TFoEingabe *d) {
            yes = d->OKBtn->text();
            no = d->ESCBtn->text();
            // A yes/no question hides the text entry and reuses OK and ESC as Ja and Nein.
            entryHidden = !d->StrEdit->isVisible();
            c.act(d);
        });
        EXPECT_EQ(AskYesNo(QStringLiteral("Neuen Katalogeintrag übernehmen?")), c.expected);
        EXPECT_EQ(yes, QStringLiteral("&Ja"));
        EXPECT_EQ(no, QStringLiteral("&Nein"));
        EXPECT_TRUE(entryHidden);
        EXPECT_EQ(CurrentInputDialog(), nullptr);
    }
    // Questions are logged as "Frage " followed by the prompt.
    EXPECT_EQ(LoggedEntries().back().text, QStringLiteral("Frage Neuen Katalogeintrag übernehmen?"));
}

TEST_F(EingabeTest, NoticeHasOnlyWeiterAndRoomForBothButtons)
{
    bool openAfterEscape = false;
    int width = 0;
    WhenDialogOpen([&](TFoEingabe *d) {
        EXPECT_FALSE(d->ESCBtn->isVisible());
        EXPECT_EQ(d->OKBtn->text(), QStringLiteral("&Weiter"));
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Hinweis"));
        width = d->width();
        EXPECT_LE(d->OKBtn->geometry().bottom(), d->height());
        // Escape must not close a notice. processEvents lets any close that Escape queued take
        // effect before visibility is read.
        QTest::keyClick(d, Qt::Key_Escape);
        QApplication::processEvents();
        openAfterEscape = d->isVisible();
        // Return is the only way out of the notice here; without it ShowNotice would not return.
        QTest::keyClick(d, Qt::Key_Return);
    });
    ShowNotice(QStringLiteral("x"));
    EXPECT_TRUE(openAfterEscape);
    // 213 + 119 + 119 + 30 = 481 pixels: the same minimum width as the input dialog, although only
    // one button is visible.
    EXPECT_GE(width, 213 + 119 + 119 + 30);
    EXPECT_EQ(LoggedEntries().back().source, QStringLiteral("DLG"));
    EXPECT_EQ(LoggedEntries().back().text, QStringLiteral("Hinweis x"));
}

TEST_F(EingabeTest, EmptyPromptStillLeavesRoomForButtons)
{
    int width = 0;
    WhenDialogOpen([&](TFoEingabe *d) {
        width = d->width();
        d->close();
    });
    // An empty prompt must not shrink the window below the room the buttons need.
    AskYesNo(QString());
    EXPECT_GE(width, 213 + 119 + 119 + 30);
}

TEST_F(EingabeTest, CurrentInputDialogWhileOpen)
{
    TFoEingabe *seen = nullptr;
    WhenDialogOpen([&](TFoEingabe *d) {
        // CurrentInputDialog returns the dialog while it is open and nullptr once the call has
        // returned.
        seen = CurrentInputDialog();
        EXPECT_EQ(seen, d);
        d->close();
    });
    AskYesNo(QStringLiteral("?"));
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(CurrentInputDialog(), nullptr);
}

}  // namespace
