// Info window, busy window, the HTML dialect, and screenshots of the windows.
#include "orvlib_ani.h"
#include "orvlib_html.h"
#include "orvlib_info.h"
#include "orvlib_msg.h"
#include "orvlib_translator.h"
#include "orvlib_ui_internal.h"
#include "ui_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>

namespace {

class InfoTest : public UiTest {
protected:
    // The base SetUp runs first, so the shared fixture state is prepared before the info window is
    // deleted.
    void SetUp() override
    {
        UiTest::SetUp();
        // A fresh window reads its line limit anew.
        delete FoInfo();
    }
};

// Builds numbered lines, both ends included. Numbered(1, 3) gives "Zeile 1", "Zeile 2" and "Zeile
// 3".
QStringList Numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i) lines << QStringLiteral("Zeile %1").arg(i);
    return lines;
}

TEST_F(InfoTest, DefaultLimitKeepsNewestFortyLines)
{
    for (const QString &line : Numbered(1, 45)) AddInfoLine(line);
    ASSERT_NE(FoInfo(), nullptr);
    EXPECT_EQ(FoInfo()->lineLimit(), 40);
    EXPECT_EQ(FoInfo()->lines(), Numbered(6, 45));
    // The memo shows the held lines joined with a single '\n' and no trailing break.
    EXPECT_EQ(FoInfo()->memo->toPlainText(), Numbered(6, 45).join(QLatin1Char('\n')));
    EXPECT_FALSE(FoInfo()->isVisible());  // collected while hidden
    // The default limit is written back to the settings file when it is first read.
    EXPECT_TRUE(settingsBytes().contains("MaxInfoLines=40"));
}

TEST_F(InfoTest, MemoShowsTheHeldLinesWhateverTheyHold)
{
    // Empty lines, lines that break, and a limit reached again and again: the
    // memo always reads as the held lines set at once would.
    IniWriteInteger(QStringLiteral("Programm"), QStringLiteral("MaxInfoLines"), 3);
    // The limit is 3. After the last addition the held lines are the last three entries added:
    // "i", an empty line and "j". A line holding its own breaks, such as "b\nc", counts as one
    // entry.
    const QStringList added = {QString(), QStringLiteral("a"), QString(), QStringLiteral("b\nc"),
                               QStringLiteral("d"), QStringLiteral("e\r\nf"), QStringLiteral("g"),
                               QStringLiteral("h"), QStringLiteral("i"), QString(), QStringLiteral("j")};
    // A reference editor filled in one go. Comparing with it shows that the memo's step-by-step
    // updates end in the same plain text.
    QPlainTextEdit whole;
    for (const QString &line : added) {
        AddInfoLine(line);
        whole.setPlainText(FoInfo()->lines().join(QLatin1Char('\n')));
        EXPECT_EQ(FoInfo()->memo->toPlainText(), whole.toPlainText()) << "after " << qPrintable(line);
    }
    EXPECT_EQ(FoInfo()->lines(), (QStringList{QStringLiteral("i"), QString(), QStringLiteral("j")}));
    // No undo history may pile up from the repeated trimming.
    EXPECT_EQ(FoInfo()->memo->document()->availableUndoSteps(), 0);  // nothing kept to grow all shift
}

TEST_F(InfoTest, ZeroLimitKeepsNothing)
{
    // With a limit of 0, lines are accepted but none are held or shown.
    IniWriteInteger(QStringLiteral("Programm"), QStringLiteral("MaxInfoLines"), 0);
    AddInfoLine(QStringLiteral("Neue Kennlinie"));
    AddInfoLine(QStringLiteral("Temp -> R"));
    EXPECT_TRUE(FoInfo()->lines().isEmpty());
    EXPECT_TRUE(FoInfo()->memo->toPlainText().isEmpty());
}

TEST_F(InfoTest, LinesAreDroppedAtProgramEnd)
{
    AddInfoLine(QStringLiteral("a"));
    // Once the program is ending, further lines are ignored.
    ProgramEnding = true;
    AddInfoLine(QStringLiteral("b"));
    EXPECT_EQ(FoInfo()->lines(), QStringList{QStringLiteral("a")});
}

TEST_F(InfoTest, ToggleShowsPlacesAndHides)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget mainWindow;
    mainWindow.show();
    ToggleInfoWindow(&mainWindow);
    TFoInfo *info = FoInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(info->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The frame is placed 100 from the left with its top at screen height − 401. A 400-high frame
    // therefore ends one pixel above the screen's bottom edge.
    EXPECT_EQ(UiFrameGeometry(info).topLeft(), QPoint(100, screen.height() - 401));
    EXPECT_EQ(UiFrameGeometry(info).size(), QSize(350, 400));
    EXPECT_TRUE(mainWindow.isVisible());
    // A second toggle hides the window; the main window stays visible throughout.
    ToggleInfoWindow(&mainWindow);
    EXPECT_FALSE(info->isVisible());

    // Raised after the main window is shown again: no window manager may be
    // there to keep a stay-on-top window in front.
    struct Raises : QObject {
        QList<QObject *> order;
        // Records each watched object that gets a z-order change, in order. Returning false lets
        // the event continue normally.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::ZOrderChange) order << o;
            return false;
        }
    } raises;
    mainWindow.installEventFilter(&raises);
    info->installEventFilter(&raises);
    // The third toggle shows the window again, and the info window must be the last one raised.
    ToggleInfoWindow(&mainWindow);
    ASSERT_FALSE(raises.order.isEmpty());
    EXPECT_EQ(raises.order.last(), info);
    AddInfoLine(QStringLiteral("bleibt"));
    QTest::keyClick(info->memo, Qt::Key_X);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->lines(), QStringList{QStringLiteral("bleibt")});
    QTest::keyClick(info->memo, Qt::Key_I);
    EXPECT_FALSE(info->isVisible());
}

class BusyTest : public UiTest {};

TEST_F(BusyTest, ShowPlaysAndHideRewinds)
{
    // Shows the busy window with the title and plays animation 5.
    ShowBusy(QStringLiteral("Kennlinie wird gespeichert"), 5);
    TANIForm *w = ANIForm();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Kennlinie wird gespeichert"));
    EXPECT_TRUE(w->Player->isVisible());
    EXPECT_TRUE(w->Player->isPlaying());
    EXPECT_EQ(w->Player->animation(), 5);
    // The window is exactly as wide as the player and as tall as the player's bottom edge.
    EXPECT_EQ(w->size(), QSize(w->Player->width(), w->Player->y() + w->Player->height()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Player->frame() > 0; }));

    // With 9 the title still changes, but the player is stopped.
    ShowBusy(QStringLiteral("Nur Titel"), 9);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Nur Titel"));
    EXPECT_FALSE(w->Player->isPlaying());

    HideBusy();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Player->isVisible());
    // Hiding rewinds the player to frame 0 and hides it with the window.
    EXPECT_EQ(w->Player->frame(), 0);

    // A hidden window stays hidden when only the title changes.
    ShowBusy(QStringLiteral("Titel"), 9);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(BusyTest, EveryAnimationNumberDraws)
{
    // Each animation number from 1 to 8 is shown in turn.
    for (int n = 1; n <= 8; ++n) {
        ShowBusy(QStringLiteral("Animation %1").arg(n), n);
        const QImage image = ANIForm()->Player->grab().toImage();
        // Something besides the background is drawn.
        const QRgb background = image.pixel(0, 0);
        int drawn = 0;
        // Samples every second pixel in both directions, a quarter of the image. More than 50 of
        // the samples must differ from the background.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) drawn += image.pixel(x, y) != background;
        }
        EXPECT_GT(drawn, 50) << n;
    }
    HideBusy();
}

TEST(OrvHtml, ConvertsTheDialect)
{
    // Each case pairs dialect input with the exact rich text expected. The cases include
    // case-insensitive tags, bare line breaks, an unclosed font tag, escaping of unknown tags and
    // stray < > &, an entity already escaped, runs of spaces and an empty string.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("eins<BR>zwei"), QStringLiteral("eins<br>zwei")},
        {QStringLiteral("eins<br>zwei"), QStringLiteral("eins<br>zwei")},
        {QStringLiteral("eins\r\nzwei\ndrei"), QStringLiteral("eins<br>zwei<br>drei")},
        {QStringLiteral("<P align=\"Center\">Mitte</P>"),
         QStringLiteral("<div align=\"center\">Mitte</div>")},
        {QStringLiteral("<p align=right>R</p>"), QStringLiteral("<div align=\"right\">R</div>")},
        {QStringLiteral("U<SUB>max</SUB>"), QStringLiteral("U<sub>max</sub>")},
        {QStringLiteral("<Font size 10>klein</Font>"),
         QStringLiteral("<span style=\"font-size:10pt\">klein</span>")},
        {QStringLiteral("<FONT size=\"12\" color=\"clRed\">rot</FONT>"),
         QStringLiteral("<span style=\"font-size:12pt;color:#ff0000\">rot</span>")},
        {QStringLiteral("<Font size 10>offen"),
         QStringLiteral("<span style=\"font-size:10pt\">offen</span>")},
        {QStringLiteral("U < 5 & I > 3"), QStringLiteral("U &lt; 5 &amp; I &gt; 3")},
        {QStringLiteral("a<b"), QStringLiteral("a&lt;b")},
        {QStringLiteral("<Script>x"), QStringLiteral("&lt;Script&gt;x")},
        {QStringLiteral("A &amp; B"), QStringLiteral("A &amp; B")},
        {QStringLiteral(" F  e"), QStringLiteral("&nbsp;F &nbsp;e")},
        {QString(), QString()},
    };
    // The input is streamed with each failure, so the failing case can be named.
    for (const auto &c : cases) {
        EXPECT_EQ(OrvHtmlToRichText(c.in), c.out) << c.in.toStdString();
    }
}

TEST(OrvHtml, LabelShowsLinesAndSubscript)
{
    QLabel one, two;
    SetOrvHtmlText(&one, QStringLiteral("U<SUB>max</SUB>"));
    SetOrvHtmlText(&two, QStringLiteral("U<BR>I"));
    EXPECT_EQ(one.textFormat(), Qt::RichText);
    // A label with a break must be more than 1.5 times as tall as a one-line label, so the break
    // became a real line.
    EXPECT_GT(two.sizeHint().height(), one.sizeHint().height() * 3 / 2);
}

// Renders the windows to PNG files when TK419_SHOTS_DIR names a folder.
class ShotTest : public UiTest {};

TEST_F(ShotTest, WindowsRender)
{
    // Without TK419_SHOTS_DIR the grabs are still checked for a non-null result, but no files are
    // written.
    const QString folder = qEnvironmentVariable("TK419_SHOTS_DIR");
    auto save = [&](QWidget *w, const QString &name) {
        const QPixmap shot = w->grab();
        EXPECT_FALSE(shot.isNull()) << name.toStdString();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    };
    // A 60-second delay keeps each message up while it is grabbed.
    setMsgSetting(QStringLiteral("Fehlermeldezeit"), 60000);
    ShowErrorMsg(QStringLiteral("SCOPE nicht gefunden<BR>Bitte USB-Verbindung prüfen"));
    save(FoMsg(), QStringLiteral("msg_error"));
    ShowHintMsg(QStringLiteral("Kennlinie gespeichert"));
    save(FoMsg(), QStringLiteral("msg_hint"));
    HideMsg();

    WhenDialogOpen([&](TFoEingabe *d) {
        // Processes pending events before the grab, so the dialog is laid out when it is captured.
        QApplication::processEvents();
        save(d, QStringLiteral("input_dialog"));
        d->close();
    });
    QString value = QStringLiteral("Messung_0815");
    InputText(QStringLiteral("Bitte Dateinamen eingeben:<BR>(ohne Endung)"), value);

    WhenDialogOpen([&](TFoEingabe *d) {
        save(d, QStringLiteral("notice_dialog"));
        d->close();
    });
    ShowNotice(QStringLiteral("C:\\Daten\\alt.crv<BR>konnte nicht gelöscht werden(V3)"));

    ShowBusy(QStringLiteral("Kennlinie wird gespeichert"), 5);
    QTest::qWait(200);
    save(ANIForm(), QStringLiteral("busy"));
    HideBusy();

    // The language form is grabbed only when OrvTranslator returns one.
    if (TOrvTranslator *form = OrvTranslator()) {
        form->show();
        save(form, QStringLiteral("language_selection"));
        form->hide();
    }
}

}  // namespace
