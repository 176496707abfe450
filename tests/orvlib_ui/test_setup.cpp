// Form settings in "Forms.ini", the "Options" window, the object inspector and
// the form designer, on a small window of the test's own.
#include "ui_fixture.h"

#include "orvlib_setup.h"
#include "orvlib_ui_internal.h"

#include <QDialog>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// A widget of ours: a colour and an integer Tag of its own.
class TColorPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor Color MEMBER m_color)
    Q_PROPERTY(int Tag MEMBER m_tag)
public:
    // The test expects editing to mark the panel by writing here through the Tag property, so a
    // panel that was never edited keeps 0. The colour starts grey, which is what the colour dialog
    // is first offered.
    QColor m_color = Qt::gray;
    int m_tag = 0;
};

namespace {

// The window under customisation: two buttons, a label, a check box, a grid.
std::unique_ptr<QWidget> MakeWindow()
{
    // The object name is the section name the tests use in Forms.ini, where keys carry the control
    // names in upper case, as in BUTTON1.Left. Control positions are relative to the window, so
    // Button1 spans x 10 to 84 and y 10 to 49. The designer tests rely on these numbers.
    auto w = std::make_unique<QWidget>();
    w->setObjectName(QStringLiteral("FoDemo"));
    w->setGeometry(40, 40, 400, 300);
    // The parent is set first, so the rectangle given next is read in window coordinates.
    auto add = [&w](QWidget *c, const char *name, const QRect &r) {
        c->setParent(w.get());
        c->setObjectName(QLatin1String(name));
        c->setGeometry(r);
    };
    add(new QPushButton(QStringLiteral("Eins")), "Button1", QRect(10, 10, 75, 40));
    add(new QPushButton(QStringLiteral("Zwei")), "Button2", QRect(10, 60, 75, 40));
    add(new QLabel(QStringLiteral("Katalog")), "Label1", QRect(120, 10, 100, 20));
    add(new QCheckBox(QStringLiteral("Alle")), "CheckBox1", QRect(120, 40, 100, 20));
    // Three columns are needed because the snapshot test reads the width of column 2 under the key
    // Grid_col02_width.
    auto *grid = new QTableWidget(3, 3);
    add(grid, "Grid", QRect(10, 120, 380, 160));
    return w;
}

// A global point of (-1,-1) means "derive it from the local point", so that exact screen point
// cannot be passed as a real one. The event is delivered straight to the target by sendEvent,
// without going through the window system.
void SendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons,
               const QPoint &global = QPoint(-1, -1))
{
    // Following the Qt convention, a move reports no changed button. Press and release both name
    // the left button, while `buttons` carries the buttons still held (none on release).
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, global == QPoint(-1, -1) ? target->mapToGlobal(local) : global, button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Presses on a control at `from` (its coordinates) and drags the mouse by
// `delta` on the screen, as the mouse keeps going to the pressed control.
void Drag(QWidget *control, const QPoint &from, const QPoint &delta)
{
    // The local points are taken from the control's starting place and are not corrected if the
    // control moves during the drag; only the global points follow the real screen path. The
    // halfway step uses integer division: a delta of (5,0) goes through (2,0), then (5,0).
    const QPoint start = control->mapToGlobal(from);
    SendMouse(control, QEvent::MouseButtonPress, from, Qt::LeftButton, start);
    SendMouse(control, QEvent::MouseMove, from + delta / 2, Qt::LeftButton, start + delta / 2);
    SendMouse(control, QEvent::MouseMove, from + delta, Qt::LeftButton, start + delta);
    SendMouse(control, QEvent::MouseButtonRelease, from + delta, Qt::NoButton, start + delta);
}

// Each test starts with the form designer switched on and Demobetrieb=ja. The tests show that this
// is the setting that gives the right-click menu.
class SetupTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The Temp folder is created before anything can write into it.
        Temppath = configDir.path() + QStringLiteral("/Temp");
        QDir().mkpath(Temppath);
        // The current user is reset, so no state from the user of an earlier test carries over.
        CurrentUser() = TPersonal();
        writeSettings("[PROGRAMM]\r\nUseFormDesigner=ja\r\nDemobetrieb=ja\r\n");
    }
    void TearDown() override
    {
        // The dialog hooks are static state. InspectorTest installs stub dialogs, so they are
        // cleared here, or a later test would still get the stubs instead of real dialogs.
        DestroyFoSetup();
        TOrvObjectInspector::SetDialogs(nullptr, nullptr);
        UiTest::TearDown();
    }
    // The file is closed before it is reloaded, so the bytes are on disk. The settings are loaded
    // before the designer switch is read, so the switch matches the text just written.
    void writeSettings(const QByteArray &text)
    {
        QFile ini(SettingsFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
        ini.close();
        LoadSettingsFromDisk();
        ReadFormDesignerSetting();
    }
    // Opening WriteOnly truncates the file. It is closed when `f` goes out of scope, so the
    // content is complete once the function returns.
    static void writeForms(const QByteArray &text)
    {
        QFile f(FormsIniFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file and an unreadable file both give an empty array, the same as an empty file.
    static QByteArray formsBytes()
    {
        QFile f(FormsIniFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Whether loading succeeded is not checked; callers only look up keys.
    static TIniDocument forms()
    {
        TIniDocument d;
        d.load(FormsIniFileName());
        return d;
    }
    static void press(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// ---------------------------------------------------------------- form settings

TEST_F(SetupTest, SwitchedOffNothingIsReadAndNoMenu)
{
    // Forms.ini asks for Button1 at x 200, but with the designer off it must stay at 10. So
    // nothing is read, no menu is built, the context policy is untouched and no Options window
    // exists.
    writeSettings("[PROGRAMM]\r\nUseFormDesigner=nein\r\nDemobetrieb=ja\r\n");
    writeForms("[FoDemo]\r\nBUTTON1.Left=200\r\n");
    auto w = MakeWindow();
    AttachFormSetup(w.get());
    EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("Button1"))->x(), 10);
    EXPECT_EQ(w->findChild<QMenu *>(QStringLiteral("FormSetupMenu")), nullptr);
    EXPECT_EQ(w->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(FoSetup(), nullptr);
}

TEST_F(SetupTest, NothingHappensWhileTheProgramEnds)
{
    ProgramEnding = true;
    auto w = MakeWindow();
    AttachFormSetup(w.get());
    EXPECT_EQ(w->findChild<QMenu *>(QStringLiteral("FormSetupMenu")), nullptr);
    EXPECT_NE(ComponentTag(w.get()), kTagLoaded);
}

TEST_F(SetupTest, LoadingRestoresOnceAndSkipsBadEntries)
{
    // Only the four listed properties are restored.
    writeSettings("[PROGRAMM]\r\nUseFormDesigner=ja\r\nDemobetrieb=ja\r\n[Properties]\r\nProperty1=Left\r\n"
                  "Property2=Top\r\nProperty3=text\r\nProperty4=checked\r\n");
    // The file holds these entries: a line before any section, a Top that is not a number, a
    // checked that is no boolean, a control that does not exist, a broken grid state and an empty
    // key. Each must be skipped without stopping the good entries. The upper-case keys still match
    // the mixed-case control names.
    writeForms("junk\r\n[FoDemo]\r\nBUTTON1.Left=200\r\nBUTTON1.Top=abc\r\nCHECKBOX1.checked=vielleicht\r\n"
               "LABEL1.text=Neu\r\nNOBODY.Left=1\r\nGrid=%%%not a state%%%\r\n=\r\n");
    auto w = MakeWindow();
    AttachFormSetup(w.get());
    auto *button = w->findChild<QPushButton *>(QStringLiteral("Button1"));
    EXPECT_EQ(button->pos(), QPoint(200, 10));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Label1"))->text(), "Neu");
    EXPECT_FALSE(w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->isChecked());
    // The window is marked as loaded, which is why the second load below leaves x at 200 even
    // though the file now says 250.
    EXPECT_EQ(ComponentTag(w.get()), kTagLoaded);

    writeForms("[FoDemo]\r\nBUTTON1.Left=250\r\n");
    LoadFormSettings(w.get());
    EXPECT_EQ(button->x(), 200);
}

// Under the fixture's settings the window gets a two-item menu. With Demobetrieb=nein further
// down, it gets no menu but is still restored.
TEST_F(SetupTest, AdministratorsGetTheMenuOthersNot)
{
    auto admin = MakeWindow();
    AttachFormSetup(admin.get());
    auto *menu = admin->findChild<QMenu *>(QStringLiteral("FormSetupMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Formular anpassen");
    EXPECT_EQ(menu->actions()[1]->text(), "Formulareinstellungen speichern");
    EXPECT_EQ(admin->contextMenuPolicy(), Qt::CustomContextMenu);
    // A right click on a control ends at the window, which pops the menu up.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 20));
    // The button does not handle the event, so Qt passes it up to the window, whose custom policy
    // brings up the menu.
    QApplication::sendEvent(admin->findChild<QWidget *>(QStringLiteral("Button1")), &click);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // The first item opens the Options window on this window; Abbrechen closes it before the next
    // part.
    menu->actions()[0]->trigger();
    ASSERT_TRUE(FoSetup()->isVisible());
    EXPECT_EQ(FoSetup()->customizedWindow(), admin.get());
    press(FoSetup()->ESCBtn);

    writeSettings("[PROGRAMM]\r\nUseFormDesigner=ja\r\nDemobetrieb=nein\r\n");
    auto user = MakeWindow();
    AttachFormSetup(user.get());
    EXPECT_EQ(user->findChild<QMenu *>(QStringLiteral("FormSetupMenu")), nullptr);
    EXPECT_EQ(ComponentTag(user.get()), kTagLoaded);  // loaded all the same
}

TEST_F(SetupTest, MovedButtonIsSavedWithTheWindowAndNothingElse)
{
    // These entries exist before the customisation. The test expects them to survive the save
    // untouched.
    writeForms("[FoDemo]\r\nBUTTON2.Left=10\r\nBUTTON2.Top=60\r\nLABEL1.text=Katalog\r\n");
    auto w = MakeWindow();
    w->show();
    AttachFormSetup(w.get());
    auto *button = w->findChild<QPushButton *>(QStringLiteral("Button1"));
    CustomizeForm(w.get());
    ASSERT_NE(FormDesignerOf(w.get()), nullptr);
    // The press at x 37 is away from the right edge, so this moves rather than sizes. The button
    // goes from (10,10) by (100,30) to (110,40).
    Drag(button, QPoint(37, 20), QPoint(100, 30));
    EXPECT_EQ(button->pos(), QPoint(110, 40));
    press(FoSetup()->OKBtn);

    const TIniDocument saved = forms();
    const QString s = QStringLiteral("FoDemo");
    EXPECT_EQ(saved.value(s, QStringLiteral("BUTTON1.Left")), "110");
    EXPECT_EQ(saved.value(s, QStringLiteral("BUTTON1.Top")), "40");
    // This is compared with the live geometry rather than 40, since showing the window may let the
    // window system place it elsewhere.
    EXPECT_EQ(saved.value(s, QStringLiteral("FODEMO.Left")), QString::number(w->geometry().x()));
    EXPECT_EQ(saved.value(s, QStringLiteral("FODEMO.Width")), "400");
    EXPECT_EQ(saved.value(s, QStringLiteral("BUTTON2.Left")), "10");
    EXPECT_EQ(saved.value(s, QStringLiteral("LABEL1.text")), "Katalog");
    // Only changed controls and the window itself get position keys. The unmoved check box and
    // label get none, while the grid's state is always written.
    EXPECT_FALSE(saved.hasKey(s, QStringLiteral("CHECKBOX1.Left")));
    EXPECT_FALSE(saved.hasKey(s, QStringLiteral("LABEL1.Left")));
    EXPECT_TRUE(saved.hasKey(s, QStringLiteral("Grid")));
    EXPECT_EQ(FormDesignerOf(w.get()), nullptr);  // destroyed when the window closed
    // Closing also resets the moved control's tag to 0.
    EXPECT_EQ(ComponentTag(button), 0);

    // The snapshot was taken before the move.
    TIniDocument snapshot;
    ASSERT_TRUE(snapshot.load(FormsSnapshotFileName()));
    // The snapshot records current values even for controls absent from Forms.ini, here Button1 at
    // its starting x of 10.
    EXPECT_EQ(snapshot.value(s, QStringLiteral("BUTTON1.Left")), "10");
    EXPECT_EQ(snapshot.value(s, QStringLiteral("Grid_col02_width")),
              QString::number(w->findChild<QTableWidget *>()->columnWidth(2)));

    // The next creation of the window comes back with the saved layout.
    auto again = MakeWindow();
    AttachFormSetup(again.get());
    EXPECT_EQ(again->findChild<QWidget *>(QStringLiteral("Button1"))->pos(), QPoint(110, 40));
}

// A Forms.ini that cannot be read is never saved over: the layouts of every
// other window in it would be lost. (As root, the reading is done as "nobody".)
TEST_F(SetupTest, AnUnreadableFormsFileIsNeverSavedOver)
{
    // This section belongs to another window. The bytes must come back unchanged, which shows the
    // save did not replace the file.
    const QByteArray before = "[FoAndere]\r\nBUTTON9.Left=77\r\n";
    writeForms(before);
    const QByteArray file = QFile::encodeName(FormsIniFileName());
    const QByteArray folder = QFile::encodeName(QFileInfo(FormsIniFileName()).absolutePath());
    // The folder is opened to all, so a user other than the owner can reach the file.
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    // The way there open to all, from the temporary folder down.
    for (QDir d(QFileInfo(FormsIniFileName()).absolutePath());
         d.path() != configDir.path() && d.path().startsWith(configDir.path()) && d.cdUp();)
        ASSERT_EQ(::chmod(QFile::encodeName(d.path()).constData(), 0755), 0);
    // For root, 0600 already locks out other users, since root itself is not held back by the mode
    // bits. A normal user needs mode 0, so that the owner cannot read the file either.
    ASSERT_EQ(::chmod(file.constData(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (!root) {
        ASSERT_EQ(::chmod(file.constData(), 0), 0);
    }
    // The handler captures nothing, so it stores the messages in a static list. The list is
    // cleared because a static keeps its content from earlier runs.
    static QStringList told;
    told.clear();
    SetMessageBoxHandler([](TMsgBoxKind, const QString &text) {
        told << text;
        return TMsgBoxResult::Ok;
    });
    auto w = MakeWindow();
    w->show();
    AttachFormSetup(w.get());
    CustomizeForm(w.get());
    // Only the filesystem uid changes, and it is set back straight after the save. The rest of the
    // test runs with the process's own rights.
    if (root) ::setfsuid(65534);
    press(FoSetup()->OKBtn);
    if (root) ::setfsuid(0);
    ::chmod(file.constData(), 0600);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(formsBytes(), before);
    // Exactly one message is expected, and it must name the file.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(FormsIniFileName())) << told[0].toStdString();
}

// The "Options" window works on a modal window (the DUT choice), and ends
// with the window it customises.
TEST_F(SetupTest, OptionsWorkOnAModalWindowAndEndWithIt)
{
    // exec() runs a nested event loop. The zero timer fires inside it, so the Options window is
    // driven while the modal dialog is up.
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("FoModal"));
    auto *button = new QPushButton(QStringLiteral("Eins"), &dialog);
    button->setObjectName(QStringLiteral("Button1"));
    AttachFormSetup(&dialog);
    bool cancelledByClick = false;
    QTimer::singleShot(0, &dialog, [&] {
        CustomizeForm(&dialog);
        TFoSetup *setup = FoSetup();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(setup));
        // Through the window system, where a modal window blocks the others.
        QTest::mouseClick(setup->windowHandle(), Qt::LeftButton, {},
                          setup->ESCBtn->mapTo(setup, setup->ESCBtn->rect().center()));
        // The ESC button closes the window. Because the click goes through the window system, this
        // only works if the modal dialog does not block the Options window.
        cancelledByClick = !setup->isVisible();
        // The second customisation is left open on purpose. Rejecting the dialog must close it
        // within five seconds and clear its object list and inspector.
        CustomizeForm(&dialog);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(cancelledByClick);
    EXPECT_TRUE(QTest::qWaitFor([] { return !FoSetup()->isVisible(); }, 5000));
    EXPECT_TRUE(FoSetup()->objects().empty());
    EXPECT_EQ(FoSetup()->ObjectInspector1->shownObject(), nullptr);
}

TEST_F(SetupTest, BasePropertiesAreAddedByTheFirstCustomisationOnly)
{
    auto w = MakeWindow();
    AttachFormSetup(w.get());
    CustomizeForm(w.get());
    press(FoSetup()->ESCBtn);
    // Without a [Properties] section, the first customisation stores the four base properties. The
    // second one must not add them again, so the count stays at 4.
    EXPECT_EQ(StoredPropertyList(), (QStringList{"Width", "Height", "Left", "Top"}));
    CustomizeForm(w.get());
    press(FoSetup()->ESCBtn);
    EXPECT_EQ(StoredPropertyList().size(), 4);
}

TEST_F(SetupTest, AbbrechenAndEscapeFollowTheLastButton)
{
    auto w = MakeWindow();
    w->show();
    AttachFormSetup(w.get());
    auto *button = w->findChild<QPushButton *>(QStringLiteral("Button1"));
    // The file is written after attaching, so it is not applied; Button1 stays at 10.
    writeForms("[FoDemo]\r\nBUTTON1.Left=10\r\n");
    const QByteArray before = formsBytes();

    // Escape in the first customisation of the run: nothing is saved.
    CustomizeForm(w.get());
    // Each drag moves the button by 5, and neither Escape nor Abbrechen moves it back. So the live
    // x is 15 here, 20 after the next drag, and OK then saves 20. The last drag makes 25, and
    // Escape saves that because the last button pressed was OK.
    Drag(button, QPoint(37, 20), QPoint(5, 0));
    QTest::keyClick(FoSetup(), Qt::Key_Escape);
    EXPECT_FALSE(FoSetup()->isVisible());
    EXPECT_EQ(formsBytes(), before);

    // Abbrechen after a move: nothing is saved.
    CustomizeForm(w.get());
    Drag(button, QPoint(37, 20), QPoint(5, 0));
    press(FoSetup()->ESCBtn);
    EXPECT_EQ(formsBytes(), before);
    // The recorded result is Cancel, and it decides what a later Escape does.
    EXPECT_EQ(FoSetup()->result(), TFoSetup::TResult::Cancel);

    // OK saves; a later Escape keeps that result and saves too.
    CustomizeForm(w.get());
    press(FoSetup()->OKBtn);
    EXPECT_EQ(forms().value(QStringLiteral("FoDemo"), QStringLiteral("BUTTON1.Left")), "20");
    CustomizeForm(w.get());
    Drag(button, QPoint(37, 20), QPoint(5, 0));
    QTest::keyClick(FoSetup(), Qt::Key_Escape);
    EXPECT_EQ(forms().value(QStringLiteral("FoDemo"), QStringLiteral("BUTTON1.Left")), "25");
}

TEST_F(SetupTest, OptionsWindowListsTheObjectsBesideTheWindow)
{
    auto w = MakeWindow();
    w->setGeometry(10, 10, 300, 300);
    w->show();
    AttachFormSetup(w.get());
    CustomizeForm(w.get());
    TFoSetup *setup = FoSetup();
    EXPECT_EQ(setup->windowTitle(), "Options");
    EXPECT_EQ(setup->size(), QSize(TFoSetup::kDesignWidth, TFoSetup::kDesignHeight));
    // Each entry shows the object name, three spaces and the class in brackets.
    EXPECT_EQ(setup->cb->itemText(0), "FoDemo   (QWidget)");
    EXPECT_EQ(setup->cb->itemText(1), "Button1   (QPushButton)");
    // The window, four controls, the grid, and the right-click menu with its two items.
    EXPECT_EQ(setup->cb->count(), 9);
    // Tab 1 is hidden in this mode.
    EXPECT_FALSE(setup->PageControl->isTabVisible(1));
    EXPECT_EQ(setup->ObjectInspector1->shownObject(), w.get());
    // Index 2 is Button2, in the order the controls were added after the window and Button1.
    setup->cb->setCurrentIndex(2);
    EXPECT_EQ(setup->ObjectInspector1->shownObject(), w->findChild<QObject *>(QStringLiteral("Button2")));
    // Only filtered properties are offered.
    EXPECT_GE(setup->ObjectInspector1->rowOf(QStringLiteral("Left")), 0);
    EXPECT_EQ(setup->ObjectInspector1->rowOf(QStringLiteral("enabled")), -1);
    const QRect frame = UiFrameGeometry(w.get());
    // The Options window is placed two pixels right of the customised window's frame, level with
    // its top.
    EXPECT_EQ(setup->x(), frame.right() + 1 + 2);
    EXPECT_EQ(setup->y(), frame.top());
    press(setup->ESCBtn);

    // Near the right edge of the screen it stays on the screen.
    w->move(UiScreenRect().width() - 320, 10);
    CustomizeForm(w.get());
    // When that place would run off the screen, it is moved left so that its right side ends two
    // pixels inside the screen.
    EXPECT_EQ(setup->x(), UiScreenRect().width() - setup->width() - 2);
    press(setup->ESCBtn);
}

// ---------------------------------------------------------------- inspector

class InspectorTest : public SetupTest {
protected:
    // The inspector is a separate shown widget of 300 by 400. The window it inspects is created
    // but never shown.
    void SetUp() override
    {
        SetupTest::SetUp();
        inspector = std::make_unique<TOrvObjectInspector>();
        inspector->resize(300, 400);
        inspector->show();
        window = MakeWindow();
    }
    void TearDown() override
    {
        // The inspector is destroyed before the window whose objects it may still show.
        inspector.reset();
        window.reset();
        SetupTest::TearDown();
    }
    // `x` picks the column: small values hit the name side, values past separator() hit the value
    // side. The y value is the middle of the row.
    QPoint rowPoint(int row, int x) const
    {
        return QPoint(x, inspector->visualItemRect(inspector->item(row)).center().y());
    }
    // The test fails here if the filter does not offer the property.
    void select(const QString &name)
    {
        const int row = inspector->rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        inspector->setCurrentRow(row);
    }
    std::unique_ptr<TOrvObjectInspector> inspector;
    std::unique_ptr<QWidget> window;
};

TEST_F(InspectorTest, OneFilterEntryShowsEveryProperty)
{
    QObject *button = window->findChild<QObject *>(QStringLiteral("Button1"));
    // A filter of one entry, even one the button lacks, shows every published property. With two
    // entries the filter applies, and only Left is left.
    inspector->SetPropertyFilter({QStringLiteral("Color")});
    inspector->ShowObject(button);
    EXPECT_EQ(inspector->rows().size(), PublishedProperties(button).size());
    inspector->SetPropertyFilter({QStringLiteral("Color"), QStringLiteral("Left")});
    inspector->ShowObject(button);
    EXPECT_EQ(inspector->rows().size(), 1u);
    EXPECT_EQ(inspector->rows()[0].property.name, "Left");
}

TEST_F(InspectorTest, DoubleClickTogglesABoolean)
{
    auto *check = window->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
    inspector->ShowObject(check);
    const int row = inspector->rowOf(QStringLiteral("checked"));
    ASSERT_GE(row, 0);
    // The point 30 pixels past the separator is on the value side, where a double click steps the
    // value.
    const QPoint valueSide = rowPoint(row, inspector->separator() + 30);
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, valueSide);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(inspector->valueText(row), "True");
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, valueSide);
    EXPECT_FALSE(check->isChecked());
    // A change by the inspector marks the control and records the property name in the stored
    // list.
    EXPECT_EQ(ComponentTag(check), kTagChanged);
    EXPECT_TRUE(StoredPropertyList().contains(QStringLiteral("checked")));
}

// A double click acts once, on the row already selected (where the first click
// opens the editor under the second) as on any other: a boolean turns over
// once, an enumeration steps once. Through the window system, as a mouse does.
TEST_F(InspectorTest, ADoubleClickActsOnceOnTheSelectedRowToo)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    // The view scrolls first so the row is on screen. The point is then mapped from viewport to
    // top-level coordinates, since the click goes to the window handle.
    auto dclick = [&](int row) {
        inspector->scrollToItem(inspector->item(row));
        QTest::mouseDClick(inspector->window()->windowHandle(), Qt::LeftButton, {},
                           inspector->viewport()->mapTo(inspector->window(),
                                                        rowPoint(row, inspector->separator() + 30)));
    };
    auto *check = window->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
    QWidget *label = window->findChild<QWidget *>(QStringLiteral("Label1"));
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        inspector->ShowObject(check);
        const int row = inspector->rowOf(QStringLiteral("checked"));
        // With `selected` false, row 0 is made current, so the target row is not yet selected.
        inspector->setCurrentRow(selected ? row : 0);
        QSignalSpy toggled(check, &QCheckBox::toggled);
        dclick(row);
        EXPECT_EQ(toggled.count(), 1);

        inspector->ShowObject(label);
        const int e = inspector->rowOf(QStringLiteral("textFormat"));
        inspector->setCurrentRow(selected ? e : 0);
        const QStringList names = EnumerationNames(label, inspector->rows()[size_t(e)].property);
        const QString before = inspector->valueText(e);
        dclick(e);
        // The expected text is the next name, wrapping at the end. With four names and the old
        // value at index 3, (3+1)%4 gives index 0.
        EXPECT_EQ(inspector->valueText(e), names.at((names.indexOf(before) + 1) % names.size()));
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // the next pair is no triple click
    }
}

TEST_F(InspectorTest, GarbageIntoAnIntegerBeepsKeepsTheValueAndMarks)
{
    QWidget *label = window->findChild<QWidget *>(QStringLiteral("Label1"));
    inspector->ShowObject(label);
    select(QStringLiteral("minimumWidth"));
    QSignalSpy beeps(inspector.get(), &TOrvObjectInspector::beeped);
    // Typing on the inspector opens the editor with that character, so the text becomes "12x".
    QTest::keyClick(inspector.get(), '1');  // opens the editor, which takes the focus
    QTest::keyClicks(inspector->editor(), QStringLiteral("2x"));
    ASSERT_TRUE(inspector->editor()->isVisible());
    EXPECT_EQ(inspector->editor()->text(), "12x");
    QTest::keyClick(inspector->editor(), Qt::Key_Return);
    EXPECT_EQ(beeps.count(), 1);
    // The value is refused and stays 0, yet the label is marked and the property is recorded all
    // the same.
    EXPECT_EQ(label->minimumWidth(), 0);
    EXPECT_EQ(ComponentTag(label), kTagChanged);
    EXPECT_TRUE(StoredPropertyList().contains(QStringLiteral("minimumWidth")));
    EXPECT_FALSE(inspector->editor()->isVisible());

    // A whole number is taken.
    QTest::keyClick(inspector.get(), '4');
    QTest::keyClick(inspector->editor(), '2');
    // Tab commits like Return. "42" is taken without a further beep, so the count stays 1.
    QTest::keyClick(inspector->editor(), Qt::Key_Tab);
    EXPECT_EQ(label->minimumWidth(), 42);
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(InspectorTest, EscapeBeepsAndLeavesTheValue)
{
    QWidget *label = window->findChild<QWidget *>(QStringLiteral("Label1"));
    inspector->ShowObject(label);
    select(QStringLiteral("Width"));
    QSignalSpy beeps(inspector.get(), &TOrvObjectInspector::beeped);
    QTest::keyClick(inspector.get(), '7');
    QTest::keyClick(inspector->editor(), '7');
    // Escape discards "77" with a beep, and the width stays at the 100 from MakeWindow.
    QTest::keyClick(inspector->editor(), Qt::Key_Escape);
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(label->width(), 100);
}

TEST_F(InspectorTest, SeparatorDragStopsTwentyPixelsInside)
{
    inspector->ShowObject(window->findChild<QObject *>(QStringLiteral("Button1")));
    QWidget *vp = inspector->viewport();
    const int y = rowPoint(0, 0).y();
    // A press two pixels right of the separator grabs it.
    SendMouse(vp, QEvent::MouseButtonPress, QPoint(inspector->separator() + 2, y), Qt::LeftButton);
    // Moving to x 5 is clamped to 20, and moving near the right side is clamped to 20 short of the
    // viewport width.
    SendMouse(vp, QEvent::MouseMove, QPoint(5, y), Qt::LeftButton);
    EXPECT_EQ(inspector->separator(), 20);
    SendMouse(vp, QEvent::MouseMove, QPoint(vp->width() - 2, y), Qt::LeftButton);
    EXPECT_EQ(inspector->separator(), vp->width() - 20);
    SendMouse(vp, QEvent::MouseButtonRelease, QPoint(vp->width() - 2, y), Qt::NoButton);
    // Once released, a move without a button no longer drags the separator.
    SendMouse(vp, QEvent::MouseMove, QPoint(60, y), Qt::NoButton);
    EXPECT_EQ(inspector->separator(), vp->width() - 20);
}

TEST_F(InspectorTest, AutomaticSeparatorFollowsTheWidestName)
{
    inspector->ShowObject(window->findChild<QObject *>(QStringLiteral("Button1")));
    int widest = 0;
    for (const auto &row : inspector->rows())
        widest = std::max(widest, inspector->fontMetrics().horizontalAdvance(QStringLiteral("  ") + row.property.name) + 10);
    EXPECT_EQ(inspector->separator(), widest);
    inspector->SetAutoCalcSep(false);
    inspector->ShowObject(window->findChild<QObject *>(QStringLiteral("Button1")));
    // With automatic calculation off, the separator sits at half the viewport width.
    EXPECT_EQ(inspector->separator(), inspector->viewport()->width() / 2);
}

TEST_F(InspectorTest, FontRowShowsTheButtonInsteadOfExpanding)
{
    QWidget *button = window->findChild<QWidget *>(QStringLiteral("Button1"));
    inspector->ShowObject(button);
    const size_t rows = inspector->rows().size();
    const int row = inspector->rowOf(QStringLiteral("font"));
    inspector->setCurrentRow(row);
    // Expanding the font row adds no rows. Instead the font button shows, and the value reads
    // "(QFont)".
    inspector->toggleExpanded(row);
    EXPECT_EQ(inspector->rows().size(), rows);
    EXPECT_FALSE(inspector->fontButton()->isHidden());
    EXPECT_EQ(inspector->valueText(row), "(QFont)");

    QFont chosen = button->font();
    chosen.setPixelSize(23);
    // The font dialog is replaced by a stub that returns the chosen font and true, as if the user
    // accepted it.
    TOrvObjectInspector::SetDialogs(nullptr, [chosen](QFont &f) {
        f = chosen;
        return true;
    });
    QTest::mouseClick(inspector->fontButton(), Qt::LeftButton);
    EXPECT_EQ(button->font().pixelSize(), 23);
    EXPECT_EQ(ComponentTag(button), kTagChanged);
}

TEST_F(InspectorTest, FlagsExpandIntoElementsThatToggle)
{
    QWidget *label = window->findChild<QWidget *>(QStringLiteral("Label1"));
    inspector->ShowObject(label);
    const int row = inspector->rowOf(QStringLiteral("alignment"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(inspector->valueText(row), "(Set...)");
    const size_t before = inspector->rows().size();
    // A double click at x 5, on the name side, expands the flags into element rows at level 1
    // below the row.
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, rowPoint(row, 5));
    ASSERT_GT(inspector->rows().size(), before);
    int hcenter = -1;
    for (size_t i = 0; i < inspector->rows().size(); ++i)
        if (inspector->rows()[i].elementName == QLatin1String("AlignHCenter")) hcenter = static_cast<int>(i);
    ASSERT_GT(hcenter, row);
    EXPECT_EQ(inspector->rows()[static_cast<size_t>(hcenter)].level, 1);
    EXPECT_EQ(inspector->valueText(hcenter), "False");
    // Stepping an element turns its flag on the label and updates its text. Toggling the row again
    // collapses it back to the first count.
    inspector->stepValue(hcenter);
    EXPECT_TRUE(static_cast<QLabel *>(label)->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(inspector->valueText(hcenter), "True");
    inspector->toggleExpanded(row);
    EXPECT_EQ(inspector->rows().size(), before);
}

// The rows of an object that is gone stay on screen until the next object is
// shown; a double click on them does nothing (it crashed on a set row).
TEST_F(InspectorTest, RowsOfAGoneObjectDoNothing)
{
    QWidget *label = window->findChild<QWidget *>(QStringLiteral("Label1"));
    inspector->ShowObject(label);
    const int set = inspector->rowOf(QStringLiteral("alignment"));
    const int text = inspector->rowOf(QStringLiteral("text"));
    ASSERT_GE(set, 0);
    ASSERT_GE(text, 0);
    const size_t rows = inspector->rows().size();
    // Destroying the window also destroys the label that is shown.
    window.reset();
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, rowPoint(set, 5));
    // The three double clicks hit the expand side and the value side of the set row, and the value
    // side of a text row. The row count must stay the same.
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, rowPoint(set, inspector->separator() + 30));
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, rowPoint(text, inspector->separator() + 30));
    EXPECT_EQ(inspector->rows().size(), rows);
}

TEST_F(InspectorTest, ColoursComeFromTheDialogOrTheEditor)
{
    TColorPanel panel;
    QColor offered;
    TOrvObjectInspector::SetDialogs(
        [&offered](QColor &c) {
            offered = c;
            c = Qt::red;
            return true;
        },
        nullptr);
    inspector->ShowObject(&panel);
    select(QStringLiteral("Color"));
    ASSERT_FALSE(inspector->colorButton()->isHidden());
    QTest::mouseClick(inspector->colorButton(), Qt::LeftButton);
    EXPECT_EQ(offered, QColor(Qt::gray));
    EXPECT_EQ(panel.m_color, QColor(Qt::red));
    EXPECT_EQ(panel.m_tag, kTagChanged);
    EXPECT_TRUE(StoredPropertyList().contains(QStringLiteral("Color")));

    // Double-click on the name opens the dialog with the editor's colour.
    panel.m_color = Qt::blue;
    inspector->ShowObject(&panel);
    const int row = inspector->rowOf(QStringLiteral("Color"));
    QTest::mouseDClick(inspector->viewport(), Qt::LeftButton, {}, rowPoint(row, 8));
    EXPECT_EQ(offered, QColor(Qt::blue));
    EXPECT_EQ(panel.m_color, QColor(Qt::red));

    // A text that is no colour beeps and keeps the colour.
    QSignalSpy beeps(inspector.get(), &TOrvObjectInspector::beeped);
    select(QStringLiteral("Color"));
    // "q" is no colour: Return beeps and red stays.
    QTest::keyClick(inspector.get(), 'q');
    QTest::keyClick(inspector->editor(), Qt::Key_Return);
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(panel.m_color, QColor(Qt::red));
}

TEST_F(InspectorTest, DropDownListsTheValuesAndSetsTheChosenOne)
{
    QWidget *button = window->findChild<QWidget *>(QStringLiteral("Button1"));
    inspector->ShowObject(button);
    select(QStringLiteral("focusPolicy"));
    // The drop-down area belongs to the selected row; an empty area would mean no list can be
    // opened.
    const QRect arrow = inspector->dropDownArea();
    ASSERT_FALSE(arrow.isEmpty());
    QTest::mouseClick(inspector->viewport(), Qt::LeftButton, {}, arrow.center());
    TLBoxControl *list = inspector->dropDownList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->item(0)->text(), "NoFocus");
    // The list shows at most six rows plus four pixels; with more values it stops at six rows.
    EXPECT_EQ(list->height(), std::min(list->count(), 6) * TOrvObjectInspector::kRowHeight + 4);
    // The row of StrongFocus is looked up by its text, so the test does not depend on its position
    // in the list.
    const int strong = list->findItems(QStringLiteral("StrongFocus"), Qt::MatchExactly).at(0)->listWidget()->row(
        list->findItems(QStringLiteral("StrongFocus"), Qt::MatchExactly).at(0));
    list->scrollToItem(list->item(strong));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(strong)).center());
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    // Choosing a value sets it, closes the list and marks the button.
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(ComponentTag(button), kTagChanged);
}

// ---------------------------------------------------------------- form designer

class DesignerTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        window = MakeWindow();
        window->show();
        // The designer is made for this window and switched on before each test; it acts on this
        // window's controls only.
        designer = new TOrvUserFormDesigner(window.get());
        designer->SetActive(true);
    }
    void TearDown() override
    {
        window.reset();
        SetupTest::TearDown();
    }
    QPushButton *button(const char *name) const { return window->findChild<QPushButton *>(QLatin1String(name)); }
    std::unique_ptr<QWidget> window;
    TOrvUserFormDesigner *designer = nullptr;
};

TEST_F(DesignerTest, RightEdgeSizesMiddleMoves)
{
    QPushButton *b = button("Button1");
    // The press three pixels from the right edge, at x 72 of 75, sizes: the width grows by 30 to
    // 105. The position and height stay, and the vertical 7 is ignored.
    Drag(b, QPoint(b->width() - 3, 20), QPoint(30, 7));
    EXPECT_EQ(b->geometry(), QRect(10, 10, 105, 40));
    // A press in the middle moves instead: (10,10) plus (30,7) gives (40,17), and the size stays
    // at 105 by 40.
    Drag(b, QPoint(50, 20), QPoint(30, 7));
    EXPECT_EQ(b->geometry(), QRect(40, 17, 105, 40));
}

TEST_F(DesignerTest, TagZeroIsMarkedOtherTagsStay)
{
    QPushButton *fresh = button("Button1");
    QPushButton *tagged = button("Button2");
    // A control whose tag is not zero still moves, from (10,60) to (20,70), but keeps its tag of
    // 5.
    SetComponentTag(tagged, 5);
    Drag(fresh, QPoint(30, 20), QPoint(10, 10));
    Drag(tagged, QPoint(30, 20), QPoint(10, 10));
    EXPECT_EQ(ComponentTag(fresh), kTagChanged);
    EXPECT_EQ(ComponentTag(tagged), 5);
    EXPECT_EQ(tagged->pos(), QPoint(20, 70));
}

TEST_F(DesignerTest, WindowSurfaceAndOtherWindowsAreLeftAlone)
{
    QSignalSpy clicked(button("Button1"), &QPushButton::clicked);
    const QRect before = window->geometry();
    // The press is on empty window surface, so neither the window nor any control changes.
    Drag(window.get(), QPoint(300, 100), QPoint(20, 20));
    EXPECT_EQ(window->geometry(), before);
    for (QWidget *c : window->findChildren<QWidget *>()) EXPECT_NE(ComponentTag(c), kTagChanged);
    // A designed button does not click.
    QTest::mouseClick(button("Button1"), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(clicked.count(), 0);

    auto other = MakeWindow();
    other->show();
    QPushButton *foreign = other->findChild<QPushButton *>(QStringLiteral("Button1"));
    // This window has no designer, so its button keeps its place.
    Drag(foreign, QPoint(30, 20), QPoint(10, 10));
    EXPECT_EQ(foreign->pos(), QPoint(10, 10));
}

TEST_F(DesignerTest, DeactivationRestoresCursorsAndClicks)
{
    designer->SetActive(false);
    QPushButton *own = button("Button2");
    // The cursor is set while the designer is off, so it counts as the control's own cursor.
    own->setCursor(Qt::PointingHandCursor);
    designer->SetActive(true);
    // x 72 is near Button1's right edge, where the sizing cursor appears; the middle of Button2
    // shows the move cursor.
    SendMouse(button("Button1"), QEvent::MouseMove, QPoint(72, 20), Qt::NoButton);
    SendMouse(own, QEvent::MouseMove, QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(button("Button1")->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(own->cursor().shape(), Qt::SizeAllCursor);
    designer->SetActive(false);
    // On deactivation, a control that had no cursor of its own gets none back, an own cursor
    // returns, and mouse tracking is switched off.
    EXPECT_FALSE(button("Button1")->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(own->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(own->hasMouseTracking());

    QSignalSpy clicked(button("Button1"), &QPushButton::clicked);
    QTest::mouseClick(button("Button1"), Qt::LeftButton);
    // With the designer off, a click emits clicked again and moves nothing.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button("Button1")->pos(), QPoint(10, 10));
}

}  // namespace

#include "test_setup.moc"
