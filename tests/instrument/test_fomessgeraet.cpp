// The GM528 window over a fake line: command field, memo, keys, placement,
// lamps and the routing of device messages to the message window.
#include "link_fixture.h"
#include "orvlib_msg.h"
#include "orvlib_translator.h"
#include "ufomessgeraet.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

namespace {

// Each test gets a new window over its own fake port. Zero settle and busy-wait times let commands
// go out without delay.
class WindowTest : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        window.reset(new TFoMessgeraet(&port));
        window->Link().setSettleMs(0);
        window->Link().setBusyWaitMs(0);
    }
    void TearDown() override
    {
        // The window is destroyed before the fixture resets the globals. The shared message window
        // is hidden so it does not carry over into the next test.
        window.reset();
        if (FoMsg()) FoMsg()->hide();
        StationFixture::TearDown();
    }
    // Replaces the field's text with `text` typed key by key, then presses Return.
    void enter(const QString &text)
    {
        window->dxEdit1->clear();
        QTest::keyClicks(window->dxEdit1, text);
        QTest::keyClick(window->dxEdit1, Qt::Key_Return);
    }

    TFakePort port;
    std::unique_ptr<TFoMessgeraet> window;
};

TEST_F(WindowTest, CaptionsAndLook)
{
    EXPECT_EQ(window->windowTitle(), "GM528-Interface");
    EXPECT_EQ(window->Label1->text(), "Kommando");
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(window->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(window->Memo1->font().family(), "Lucida Console");
    EXPECT_NE(window->findChild<TTranslator *>(), nullptr);
    // Creating the window opens nothing; the first command does.
    EXPECT_FALSE(port.isOpen());  // opened by the first command, not by creation
}

TEST_F(WindowTest, EnterSendsTheFieldAndKeepsIt)
{
    window->show();
    enter("V");
    ASSERT_EQ(port.writes.size(), 1);
    // The field's text goes out with ";" appended, and the field keeps its text.
    EXPECT_EQ(port.writes[0], "V;");
    EXPECT_EQ(window->dxEdit1->text(), "V");
    enter("v");
    // Entering the lowercase "v" adds no second write.
    EXPECT_EQ(port.writes.size(), 1);
    EXPECT_TRUE(window->Memo1->toPlainText().endsWith("-> V;"));
}

TEST_F(WindowTest, MemoShowsTheLastThirtyLines)
{
    // Written while the window is hidden, shown when it comes up.
    for (int i = 1; i <= 31; ++i) window->Link().LogLine(QString("Zeile %1").arg(i));
    window->show();
    const QStringList shown = window->Memo1->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 30);
    EXPECT_EQ(shown.first(), "Zeile 2");
    EXPECT_EQ(shown.last(), "Zeile 31");
}

TEST_F(WindowTest, KeysReachingTheWindowAreConsumedAndMHides)
{
    // The window is shown again at the start of each pass, because the previous pass hid it.
    for (char key : {'m', 'M'}) {
        window->show();
        QTest::keyClick(window.get(), Qt::Key_X);
        EXPECT_TRUE(window->isVisible());
        // A key typed into the command field does not hide the window; only one sent to the window
        // itself does.
        QTest::keyClick(window->dxEdit1, key);  // typed into the field
        EXPECT_TRUE(window->isVisible());
        QTest::keyClick(window.get(), key);
        EXPECT_FALSE(window->isVisible()) << key;
    }
}

TEST_F(WindowTest, ShowPlacesTheWindowAtTheBottom)
{
    window->show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect g = window->geometry();
    EXPECT_EQ(g.left(), screen.left() + 450);
    EXPECT_EQ(g.width(), 250);
    EXPECT_EQ(g.height(), 400);
    // The window's bottom edge sits one pixel above the screen's bottom.
    EXPECT_EQ(g.top(), screen.top() + screen.height() - 401);
}

TEST_F(WindowTest, DeviceMessagesGoToTheMessageWindow)
{
    window->Connect();
    // Each device message ends with '#'. An error message opens the message window, and the status
    // "I3,0" closes it again.
    port.deliver("E1#");
    ASSERT_NE(FoMsg(), nullptr);
    EXPECT_TRUE(FoMsg()->isVisible());
    EXPECT_EQ(FoMsg()->MsgLabel->text(), "Sicherheitsschleife unterbrochen");
    port.deliver("I3,0#");
    EXPECT_FALSE(FoMsg()->isVisible());
    port.deliver("I5,0,1,1#");
    EXPECT_TRUE(FoMsg()->isVisible());
    EXPECT_EQ(FoMsg()->MsgLabel->text(), "U Limit");
    port.deliver("I3,0#");
    EXPECT_FALSE(FoMsg()->isVisible());

    // Another part's message shown meanwhile is not taken back by the device.
    ShowErrorMsg("SCOPE nicht gefunden", 0, true);
    port.deliver("I3,0#");
    EXPECT_TRUE(FoMsg()->isVisible());
    EXPECT_EQ(FoMsg()->MsgLabel->text(), "SCOPE nicht gefunden");
    // Nor does the repeated status hint cover it before the error time is over.
    port.deliver("I6,0,1,1#");
    EXPECT_EQ(FoMsg()->MsgLabel->text(), "SCOPE nicht gefunden");
    HideMsg();
    port.deliver("I6,0,1,1#");
    EXPECT_EQ(FoMsg()->MsgLabel->text(), "I Limit");
}

TEST_F(WindowTest, LampsFollowTheLine)
{
    // Hidden, the traffic lamps stay dark.
    window->SendA();
    port.deliver("A#");
    EXPECT_FALSE(window->TxLamp->isOn());
    EXPECT_FALSE(window->RxLamp->isOn());
    window->Disconnect();
    window->show();
    EXPECT_FALSE(window->AktivLamp->isOn());
    window->SendA();
    EXPECT_TRUE(window->AktivLamp->isOn());
    EXPECT_TRUE(window->TxLamp->isOn());
    EXPECT_FALSE(window->RxLamp->isOn());
    port.deliver("A#");
    EXPECT_TRUE(window->RxLamp->isOn());
    // The traffic lamps go dark on their own after the reply; qWaitFor polls until then or until
    // its timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->TxLamp->isOn() && !window->RxLamp->isOn(); }));
    port.pull();
    EXPECT_FALSE(window->AktivLamp->isOn());
}

TEST_F(WindowTest, ValuesAndMarksPassThroughTheWindow)
{
    // One delivery carries two messages. The expected values read 250 as 2.5 and 12345 as 123.45.
    port.deliver("G1500,1000,3,250#I5,3,1500,12345#");
    EXPECT_TRUE(window->StatusGeaendert());
    // Reading Status clears the changed flag.
    EXPECT_EQ(window->Status(), 5);
    EXPECT_FALSE(window->StatusGeaendert());
    EXPECT_DOUBLE_EQ(window->Dauer(), 2.5);
    EXPECT_FALSE(window->ParameterGeaendert());
    EXPECT_EQ(window->Pruefmethode(), 3);
    EXPECT_DOUBLE_EQ(window->MessI(), 123.45);
    EXPECT_EQ(window->Statustext(), "U Limit");
}

}  // namespace
