// Message window: content, log, auto-hide, keepOpen, program end, placement.
#include "orvlib_msg.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest/QTest>

#include <functional>

namespace {

// The fixture adds nothing; tests use UiTest's log, settings and dialog helpers.
class MsgTest : public UiTest {};

// Notes the windows it watches in the order they are raised.
struct RaiseOrder : QObject {
    // Writes into a list the caller owns. That list must outlive the filter for as long as it is
    // installed.
    explicit RaiseOrder(QList<QObject *> *order) : order(order) {}
    QList<QObject *> *order;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Records each watched object that gets a z-order change. Returning false never blocks the
        // event.
        if (e->type() == QEvent::ZOrderChange) *order << o;
        return false;
    }
};

// Reads the text colour from the label's palette, which is where the message type sets it.
QColor LabelColor(const TFoMsg *w)
{
    return w->MsgLabel->palette().color(QPalette::WindowText);
}

TEST_F(MsgTest, ErrorShowsRedMessageAndLogsIt)
{
    // An error shows at 739×171 with red text, picture 0 and a red gradient caption.
    ShowErrorMsg(QStringLiteral("Scope nicht gefunden"));
    TFoMsg *w = FoMsg();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(739, 171));
    EXPECT_EQ(w->MsgLabel->text(), QStringLiteral("Scope nicht gefunden"));
    EXPECT_EQ(LabelColor(w), QColor(Qt::red));
    EXPECT_EQ(w->pictureIndex(), 0);
    EXPECT_EQ(w->Cappanel->caption(), QStringLiteral(" F e h l e r "));
    EXPECT_EQ(w->Cappanel->startColor(), QColor(255, 128, 128));
    EXPECT_EQ(w->Cappanel->endColor(), QColor(255, 0, 0));
    // Showing an error logs exactly one entry, under source "ErrInfo", with the text unchanged.
    ASSERT_EQ(LoggedEntries().size(), 1u);
    EXPECT_EQ(LoggedEntries()[0].source, QStringLiteral("ErrInfo"));
    EXPECT_EQ(LoggedEntries()[0].text, QStringLiteral("Scope nicht gefunden"));
}

TEST_F(MsgTest, HintAndProgramEndUseHintLook)
{
    // An error is shown first, so the checks prove that a hint resets every part of the error
    // look.
    ShowErrorMsg(QStringLiteral("vorher"));
    ShowHintMsg(QStringLiteral("Kennlinie gespeichert"));
    TFoMsg *w = FoMsg();
    EXPECT_EQ(w->MsgLabel->text(), QStringLiteral("Kennlinie gespeichert"));
    EXPECT_EQ(LabelColor(w), QColor(Qt::black));
    EXPECT_EQ(w->pictureIndex(), 1);
    EXPECT_EQ(w->Cappanel->caption(), QStringLiteral(" H i n w e i s "));
    EXPECT_EQ(w->Cappanel->startColor(), QColor(0, 255, 128));
    EXPECT_EQ(w->Cappanel->endColor(), QColor(0, 255, 0));
    // Hints are logged under source "Info".
    EXPECT_EQ(LoggedEntries().back().source, QStringLiteral("Info"));
}

// Counts paint events on the watched object without blocking them.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The caller may keep the window thread busy right after the call: the text must
// already be on the screen, with no event processing by the caller.
TEST_F(MsgTest, MessageIsPaintedBeforeTheCallReturns)
{
    struct Case {
        const char *what;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"error", [] { ShowErrorMsg(QStringLiteral("Fehler")); }},
        {"hint", [] { ShowHintMsg(QStringLiteral("Hinweis")); }},
        {"hint kept open", [] { ShowHintMsg(QStringLiteral("Hinweis"), true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a hidden window, so the paint counted comes from the show itself.
        HideMsg();
        ASSERT_FALSE(FoMsg()->isVisible());
        PaintCounter painted;
        // The filter is installed just before the call and removed right after it, so only paints
        // done inside the call are counted.
        FoMsg()->MsgLabel->installEventFilter(&painted);
        c.show();
        FoMsg()->MsgLabel->removeEventFilter(&painted);
        EXPECT_TRUE(FoMsg()->isVisible());
        EXPECT_GT(painted.count, 0);
    }
}

// A keep-open message put up while another message processes events replaced it: the
// outer call must not arm its auto-hide over it.
TEST_F(MsgTest, NestedKeepOpenMessageOutlivesTheOuterDelay)
{
    constexpr int kDelay = 30;
    // A 30 ms delay, short enough for a wrongly armed timer to fire during the wait below.
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), kDelay);
    struct Case {
        const char *what;
        std::function<void()> outer;
    };
    const Case cases[] = {
        {"inside an error", [] { ShowErrorMsg(QStringLiteral("aussen")); }},
        {"inside a hint", [] { ShowHintMsg(QStringLiteral("aussen")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HideMsg();
        // A queued call runs only when the outer Show call processes events. It then puts up a
        // keep-open error (placement 0, keepOpen true) in the middle of that call.
        QMetaObject::invokeMethod(
            qApp, [] { ShowErrorMsg(QStringLiteral("SCOPE nicht bereit"), 0, true); },
            Qt::QueuedConnection);
        // Counts every timeout of the auto-hide timer from here on, including any fired during the
        // wait.
        QSignalSpy expired(FoMsg()->Timer1, &QTimer::timeout);
        c.outer();
        // The nested message ran inside the outer call and is the one on show.
        ASSERT_EQ(FoMsg()->MsgLabel->text(), QStringLiteral("SCOPE nicht bereit"));
        EXPECT_FALSE(FoMsg()->Timer1->isActive());

        // Let more than the delay pass on a timer of our own, events served meanwhile.
        QTimer past;
        past.setSingleShot(true);
        QSignalSpy passed(&past, &QTimer::timeout);
        // Waits 90 ms, three times the delay, while events keep being served.
        past.start(3 * kDelay);
        ASSERT_TRUE(passed.wait(5000));
        // Flushes events still pending after the wait before the result is checked.
        QApplication::processEvents();
        EXPECT_EQ(expired.count(), 0);
        EXPECT_TRUE(FoMsg()->isVisible());
    }
}

TEST_F(MsgTest, BreakTagsInAnyCaseBecomeLineBreaks)
{
    // Break tags in any case become '\n' in the label.
    ShowErrorMsg(QStringLiteral("Datei<br>fehlt<Br>jetzt"));
    EXPECT_EQ(FoMsg()->MsgLabel->text(), QStringLiteral("Datei\nfehlt\njetzt"));
    // The log receives the same breaks as CRLF.
    EXPECT_EQ(LoggedEntries().back().text, QStringLiteral("Datei\r\nfehlt\r\njetzt"));
}

TEST_F(MsgTest, ZeroDelayHidesOnNextTurn)
{
    // A delay of 0 still keeps the message visible when the call returns. It is hidden on a later
    // event-loop turn.
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), 0);
    ShowHintMsg(QStringLiteral("kurz"));
    // Still shown when the call returns: the caller's message is not lost.
    EXPECT_TRUE(FoMsg()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FoMsg()->isVisible(); }));
}

TEST_F(MsgTest, EachTimedMessageRestartsTheFullDelay)
{
    constexpr int kDelay = 60000;
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), kDelay);
    ShowErrorMsg(QStringLiteral("erste"));
    ASSERT_TRUE(FoMsg()->Timer1->isActive());
    QTest::qWait(400);
    // After 400 ms of waiting, at most 59600 ms may remain on the timer.
    const int remainingOfFirst = FoMsg()->Timer1->remainingTime();
    EXPECT_LE(remainingOfFirst, kDelay - 400);
    ShowErrorMsg(QStringLiteral("zweite"));
    EXPECT_EQ(FoMsg()->MsgLabel->text(), QStringLiteral("zweite"));
    EXPECT_TRUE(FoMsg()->Timer1->isActive());
    // The second message restarts the full delay, so more time remains than was left of the first.
    EXPECT_GT(FoMsg()->Timer1->remainingTime(), remainingOfFirst);
}

TEST_F(MsgTest, TimedMessageHidesAfterDelay)
{
    // A 50 ms delay; the test waits until the timer has hidden the window and stopped.
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), 50);
    ShowErrorMsg(QStringLiteral("weg"));
    EXPECT_TRUE(FoMsg()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FoMsg()->isVisible(); }));
    EXPECT_FALSE(FoMsg()->Timer1->isActive());
}

TEST_F(MsgTest, KeepOpenMessagesHaveNoTimer)
{
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), 50);
    // The arguments are text, placement 0 and keepOpen true: no timer is started, and the window
    // is still visible after three times the delay.
    ShowErrorMsg(QStringLiteral("SCOPE nicht bereit"), 0, true);
    EXPECT_FALSE(FoMsg()->Timer1->isActive());
    QTest::qWait(150);
    EXPECT_TRUE(FoMsg()->isVisible());

    ShowHintMsg(QStringLiteral("bleibt"), true);
    EXPECT_FALSE(FoMsg()->Timer1->isActive());
    EXPECT_TRUE(FoMsg()->isVisible());
    // With no message owner set, a kept hint is made stay-on-top.
    EXPECT_TRUE(FoMsg()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // A later timed message takes the window down again.
    ShowHintMsg(QStringLiteral("danach"));
    EXPECT_TRUE(FoMsg()->Timer1->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FoMsg()->isVisible(); }));
}

TEST_F(MsgTest, HideMsgStopsTimerAndHides)
{
    // The long delay keeps the timer running, so HideMsg is what must stop it.
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), 60000);
    ShowErrorMsg(QStringLiteral("x"));
    HideMsg();
    EXPECT_FALSE(FoMsg()->isVisible());
    EXPECT_FALSE(FoMsg()->Timer1->isActive());
}

TEST_F(MsgTest, ProgramEndBlocksLaterMessages)
{
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), 60000);
    ShowErrorMsg(QStringLiteral("vorher"));
    // Sets ProgramEnding and shows a fixed black text with no timer, logged under "SysInfo".
    ShowProgramEndMsg();
    EXPECT_TRUE(ProgramEnding);
    TFoMsg *w = FoMsg();
    EXPECT_EQ(w->MsgLabel->text(), QStringLiteral("Programm wird beendet"));
    EXPECT_EQ(LabelColor(w), QColor(Qt::black));
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(LoggedEntries().back().source, QStringLiteral("SysInfo"));
    // Notes the log size, so the test can prove that later calls add no entries.
    const size_t logged = LoggedEntries().size();

    ShowErrorMsg(QStringLiteral("nachher"));
    ShowHintMsg(QStringLiteral("nachher"));
    HideMsg();
    // After program end, ShowErrorMsg, ShowHintMsg and HideMsg all leave the window and its text
    // as they were.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->MsgLabel->text(), QStringLiteral("Programm wird beendet"));
    EXPECT_EQ(LoggedEntries().size(), logged);
}

TEST_F(MsgTest, PlacementRules)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char *what;
        int x, y, x1, x2;
        int placement;
        QPoint expected;
    };
    const QPoint start(37, 41);
    // Integer division centres the 739×171 window. On a 1920×1080 screen, for example, this gives
    // (960 − 369, 540 − 85) = (591, 455).
    const QPoint centre(screen.width() / 2 - 739 / 2, screen.height() / 2 - 171 / 2);
    // X or Y set to 0 leaves that coordinate as it is. Placement 1 takes X1 and placement 2 takes
    // X2 as the left, both keeping the top. Placement 5 moves nothing.
    const Case cases[] = {
        {"no setting: centred", 0, 0, 0, 0, 0, centre},
        {"left only: top stays", 100, 0, 0, 0, 0, QPoint(100, start.y())},
        {"top only: left stays", 0, 90, 0, 0, 0, QPoint(start.x(), 90)},
        {"both", 120, 80, 0, 0, 0, QPoint(120, 80)},
        {"placement 1", 100, 0, 300, 500, 1, QPoint(300, start.y())},
        {"placement 2", 100, 0, 300, 500, 2, QPoint(500, start.y())},
        {"other placement: unchanged", 100, 90, 300, 500, 5, start},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setMsgSetting(QStringLiteral("FehlerAnzeige_X"), c.x);
        setMsgSetting(QStringLiteral("FehlerAnzeige_Y"), c.y);
        setMsgSetting(QStringLiteral("FehlerAnzeige_X1"), c.x1);
        setMsgSetting(QStringLiteral("FehlerAnzeige_X2"), c.x2);
        // The first show creates and places the window. Moving it to a known start then lets the
        // second show reveal what the placement does.
        ShowErrorMsg(QStringLiteral("a"));
        FoMsg()->move(start);
        ShowErrorMsg(QStringLiteral("b"), c.placement);
        EXPECT_EQ(FoMsg()->pos(), c.expected);
        FoMsg()->move(start);
        // Hints take the placement as their third argument and must follow the same rules as
        // errors.
        ShowHintMsg(QStringLiteral("c"), false, c.placement);
        EXPECT_EQ(FoMsg()->pos(), c.expected);
    }
}

TEST_F(MsgTest, SettingsAreReadWithDefaults)
{
    // MsgInit writes missing settings back with their defaults.
    MsgInit();
    const QByteArray ini = settingsBytes();
    EXPECT_TRUE(ini.contains("Fehlermeldezeit=2000"));
    EXPECT_TRUE(ini.contains("FehlerAnzeige_X=0"));
    EXPECT_TRUE(ini.contains("FehlerAnzeige_X2=0"));
}

TEST_F(MsgTest, OpenQuestionComesBackInFront)
{
    bool frontAfterMessage = false;
    // The error appears while the question is open. After events run, the question must be the
    // active window again.
    WhenDialogOpen([&](TFoEingabe *dialog) {
        ShowErrorMsg(QStringLiteral("Fehler während der Frage"));
        EXPECT_TRUE(FoMsg()->isVisible());
        QApplication::processEvents();
        frontAfterMessage = QApplication::activeWindow() == dialog;
        dialog->OKBtn->click();
    });
    EXPECT_TRUE(AskYesNo(QStringLiteral("Weiter?")));
    EXPECT_TRUE(frontAfterMessage);
}

TEST_F(MsgTest, OpenModalWindowStaysInFrontOfAHint)
{
    // A status hint that repeats with every device report must not cover the
    // window the operator works in (the value table before a save, say).
    QDialog window;
    // A modal dialog stands for a window the operator is working in.
    window.setModal(true);
    window.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &window);
    // The first hint creates the message window before the filters are installed, so only the
    // repeated hint's raises are recorded.
    ShowHintMsg(QStringLiteral("I Limit"));
    QList<QObject *> raised;
    RaiseOrder filter(&raised);
    window.installEventFilter(&filter);
    FoMsg()->installEventFilter(&filter);
    ShowHintMsg(QStringLiteral("I Limit"));
    ASSERT_FALSE(raised.isEmpty());
    // The modal window must be the last one raised, so it ends up in front of the hint.
    EXPECT_EQ(raised.last(), &window);
}

// A hint kept open stays in front of the program's main window as its
// transient, not on top of every program; while the operator works in
// another window of the program, a new hint is not raised over it.
TEST_F(MsgTest, AKeptHintBelongsToTheMainWindowAndLeavesOtherWindowsAlone)
{
    QWidget owner, browser;
    owner.show();
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    // Makes owner the window that kept hints belong to.
    SetMessageOwner(&owner);
    ShowHintMsg(QStringLiteral("erster"), true);  // creates and shows the window
    QList<QObject *> raised;
    RaiseOrder filter(&raised);
    FoMsg()->installEventFilter(&filter);
    browser.activateWindow();  // the test platform lets a shown hint take the activation
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &browser; }));
    ShowHintMsg(QStringLiteral("Temp -> R"), true);
    // With an owner set, a kept hint is not stay-on-top; it becomes a transient of the owner
    // instead.
    EXPECT_FALSE(FoMsg()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(FoMsg()->windowHandle());
    EXPECT_EQ(FoMsg()->windowHandle()->transientParent(), owner.windowHandle());
    EXPECT_FALSE(raised.contains(FoMsg())) << "raised over the window the operator works in";

    // Once the owner is active again, a new kept hint is raised.
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &owner; }));
    ShowHintMsg(QStringLiteral("Temp -> R"), true);
    EXPECT_TRUE(raised.contains(FoMsg()));
    FoMsg()->removeEventFilter(&filter);
    // Clears the owner and hides the message, so later tests start without them.
    SetMessageOwner(nullptr);
    HideMsg();
}

}  // namespace
