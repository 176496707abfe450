// The rules of the form customisation without any window: the stored-property
// list, change marks, registration, text forms, the inspector's filter and
// separator, and the designer's hit zones.
#include "orvlib_setup_core.h"

#include "orvlib_ini.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// A component with a geometry, as a widget has one, and a few property kinds.
class TFakeControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QRect geometry READ geometry WRITE setGeometry)
    Q_PROPERTY(bool visible MEMBER m_visible)
    Q_PROPERTY(int count MEMBER m_count)
    Q_PROPERTY(double factor MEMBER m_factor)
    Q_PROPERTY(QString caption MEMBER m_caption)
    Q_PROPERTY(Qt::Orientations orientations MEMBER m_orientations)
    Q_PROPERTY(Qt::FocusPolicy focusPolicy MEMBER m_focus)
public:
    explicit TFakeControl(const QString &name, QObject *parent = nullptr) : QObject(parent) { setObjectName(name); }
    QRect geometry() const { return m_geometry; }
    void setGeometry(const QRect &r) { m_geometry = r; }
    // The default rectangle reads back as Left 10, Top 20, Width 75 and Height 25, the numbers the
    // text, restore and save tests expect for any edge they leave alone.
    QRect m_geometry{10, 20, 75, 25};
    bool m_visible = true;
    int m_count = 3;
    double m_factor = 1.5;
    QString m_caption = QStringLiteral("Start");
    Qt::Orientations m_orientations = Qt::Horizontal;
    Qt::FocusPolicy m_focus = Qt::TabFocus;
};

// A data component of the excluded kind and one derived from it.
class TField : public QObject {
    Q_OBJECT
};
// Derived from TField so that a test can show the exclusion reaches subclasses of the excluded
// kind as well as the kind itself.
class TFloatField : public TField {
    Q_OBJECT
};

namespace {

// Each test gets its own temporary folder as Configpath and starts from a settings file that holds
// only the German language line.
class SetupCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Configpath = dir.path();
        writeSettings("[PROGRAMM]\r\nLanguage=1031\r\n");
    }
    // The file is opened write-only, so it is truncated and the given text replaces everything,
    // including the language line from SetUp.
    void writeSettings(const QByteArray &text)
    {
        QFile ini(SettingsFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
        ini.close();
        // Reloaded at once so that the in-memory settings document matches the bytes just written
        // before the code under test reads them.
        LoadSettingsFromDisk();
    }
    // Collects the key of each line in the Properties section in file order, taking the part
    // before the first '=', so that "Property2=left" yields "Property2".
    QStringList propertyKeys() const
    {
        QStringList keys;
        for (const QString &line : SettingsDocument().sectionLines(QStringLiteral("Properties")))
            keys << line.section(QLatin1Char('='), 0, 0);
        return keys;
    }
    QTemporaryDir dir;
};

// Records a failure that names the property when the lookup misses, and then returns a
// default-constructed property so the test can go on.
TPublishedProperty Prop(const QObject &o, const char *name)
{
    TPublishedProperty p;
    EXPECT_TRUE(FindPublishedProperty(&o, QLatin1String(name), &p)) << name;
    return p;
}

// "left" already satisfies the base edge Left, so only Width, Height and Top are appended,
// numbered on from 3. The second call adds nothing, which shows the step can be repeated.
TEST_F(SetupCoreTest, BasePropertiesAreAddedOnceWithRunningNumbers)
{
    writeSettings("[Properties]\r\nProperty1=Caption\r\nProperty2=left\r\n");
    EnsureBaseProperties();
    EXPECT_EQ(StoredPropertyList(), (QStringList{"Caption", "left", "Width", "Height", "Top"}));
    EXPECT_EQ(propertyKeys(), (QStringList{"Property1", "Property2", "Property3", "Property4", "Property5"}));
    EnsureBaseProperties();
    EXPECT_EQ(StoredPropertyList().size(), 5);
}

// Unlike the base check above, an added name matches only with the same case. "Left" is not
// doubled, but "left" becomes Property2, and the section can still be found as "PROPERTIES".
TEST_F(SetupCoreTest, AddedPropertyNamesCompareExactly)
{
    writeSettings("[Properties]\r\nProperty1=Left\r\n");
    AddStoredProperty(QStringLiteral("Left"));
    EXPECT_EQ(StoredPropertyList(), QStringList{"Left"});
    AddStoredProperty(QStringLiteral("left"));
    EXPECT_EQ(StoredPropertyList(), (QStringList{"Left", "left"}));
    EXPECT_EQ(SettingsDocument().value(QStringLiteral("PROPERTIES"), QStringLiteral("Property2")), "left");
}

// The value is cached. Rewriting the file changes nothing until ReadFormDesignerSetting runs
// again; "ja" switches the designer on and "nein" switches it off.
TEST_F(SetupCoreTest, FormDesignerSettingIsReadAndKept)
{
    writeSettings("[Programm]\r\nUseFormDesigner=ja\r\n");
    ReadFormDesignerSetting();
    EXPECT_TRUE(FormDesignerEnabled());
    writeSettings("[Programm]\r\nUseFormDesigner=nein\r\n");
    EXPECT_TRUE(FormDesignerEnabled());  // read once, kept
    ReadFormDesignerSetting();
    EXPECT_FALSE(FormDesignerEnabled());
}

// A component is excluded for being a TField or derived from it, or for carrying the tag -2; an
// ordinary control with neither is kept.
TEST_F(SetupCoreTest, ExcludedComponents)
{
    TFakeControl plain(QStringLiteral("Plain"));
    TField field;
    TFloatField derived;
    TFakeControl hidden(QStringLiteral("Hidden"));
    SetComponentTag(&hidden, -2);
    EXPECT_FALSE(IsExcludedComponent(&plain));
    EXPECT_TRUE(IsExcludedComponent(&field));
    EXPECT_TRUE(IsExcludedComponent(&derived));
    EXPECT_TRUE(IsExcludedComponent(&hidden));
}

// The four geometry edges come first, from Left at index 0 to Height at index 3, while geometry
// and objectName are not offered. Names match regardless of case, and writing 44 to Left moves
// only x, keeping the 75 by 25 size.
TEST_F(SetupCoreTest, PublishedPropertiesStartWithTheGeometryEdges)
{
    TFakeControl c(QStringLiteral("Btn"));
    const auto props = PublishedProperties(&c);
    ASSERT_GE(props.size(), 4u);
    EXPECT_EQ(props[0].name, "Left");
    EXPECT_EQ(props[3].name, "Height");
    TPublishedProperty p;
    EXPECT_FALSE(FindPublishedProperty(&c, QStringLiteral("geometry"), &p));
    EXPECT_FALSE(FindPublishedProperty(&c, QStringLiteral("objectName"), &p));
    EXPECT_TRUE(FindPublishedProperty(&c, QStringLiteral("LEFT"), &p));
    EXPECT_TRUE(PropertyFromText(&c, p, QStringLiteral("44")));
    EXPECT_EQ(c.m_geometry, QRect(44, 20, 75, 25));
}

// One row of the table: the property, the text offered, whether it is accepted, and the text read
// back afterwards.
struct TextCase {
    const char *property;
    const char *text;
    bool accepted;
    const char *after;  // the stored text afterwards
};

// Derived from the fixture so that each row runs against its own fresh settings folder.
class PropertyTextTest : public SetupCoreTest, public ::testing::WithParamInterface<TextCase> {};

// The read-back text shows the value either took the new text or kept its default, never a partial
// parse.
TEST_P(PropertyTextTest, TextFitsTheTypeOrLeavesTheValue)
{
    const TextCase &c = GetParam();
    TFakeControl control(QStringLiteral("Btn"));
    const TPublishedProperty p = Prop(control, c.property);
    EXPECT_EQ(PropertyFromText(&control, p, QLatin1String(c.text)), c.accepted);
    QString after;
    ASSERT_TRUE(PropertyToText(&control, p, &after));
    EXPECT_EQ(after, QLatin1String(c.after));
}

// Integers reject trailing letters and empty text, so count stays 3, and Width rejects "1.5". A
// decimal comma is accepted, so "2,25" reads back as "2.25". Booleans read back capitalised, an
// empty caption is a valid string, enums go by key name, and flags are joined with '|'.
INSTANTIATE_TEST_SUITE_P(Kinds, PropertyTextTest,
                         ::testing::Values(TextCase{"count", "12", true, "12"},
                                           TextCase{"count", "12a", false, "3"},
                                           TextCase{"count", "", false, "3"},
                                           TextCase{"Width", "1.5", false, "75"},
                                           TextCase{"factor", "2,25", true, "2.25"},
                                           TextCase{"factor", "x", false, "1.5"},
                                           TextCase{"visible", "false", true, "False"},
                                           TextCase{"visible", "maybe", false, "True"},
                                           TextCase{"caption", "", true, ""},
                                           TextCase{"focusPolicy", "StrongFocus", true, "StrongFocus"},
                                           TextCase{"focusPolicy", "Sideways", false, "TabFocus"},
                                           TextCase{"orientations", "Horizontal|Vertical", true, "Horizontal|Vertical"},
                                           TextCase{"orientations", "Diagonal", false, "Horizontal"}));

// The stored list is Left, Visible and NoSuchProperty. "Visible" finds the lower-case property,
// but the address keeps the property's own spelling after the upper-cased object name, and
// NoSuchProperty yields nothing.
TEST_F(SetupCoreTest, RegistrationOfChangedComponentsKeepsOtherTags)
{
    writeSettings("[Properties]\r\nProperty1=Left\r\nProperty2=Visible\r\nProperty3=NoSuchProperty\r\n");
    TFakeControl window(QStringLiteral("FoTest"));
    auto *moved = new TFakeControl(QStringLiteral("Moved"), &window);
    auto *tagged = new TFakeControl(QStringLiteral("Tagged"), &window);
    auto *field = new TField;
    field->setObjectName(QStringLiteral("Field"));
    field->setParent(&window);
    SetComponentTag(moved, kTagChanged);
    SetComponentTag(tagged, 5);
    SetComponentTag(field, kTagChanged);

    // In ChangedOnly mode the window is registered although it carries no mark. Only children
    // tagged kTagChanged join it, and their mark is reset to 0, while the window itself ends up
    // marked.
    TFormStorage storage;
    storage.registerForm(&window, TFormStorage::Mode::ChangedOnly);
    QStringList addresses;
    for (const auto &e : storage.entries()) addresses << e.address;
    // The window never stores its visibility; unknown names are skipped.
    EXPECT_EQ(addresses, (QStringList{"FOTEST.Left", "MOVED.Left", "MOVED.visible"}));
    EXPECT_EQ(ComponentTag(&window), kTagChanged);
    EXPECT_EQ(ComponentTag(moved), 0);
    EXPECT_EQ(ComponentTag(tagged), 5);
    EXPECT_EQ(ComponentTag(field), kTagChanged);  // excluded: never touched

    // The mark on Moved is restored so that the snapshot below can show it stays untouched.
    storage.clear();
    SetComponentTag(moved, kTagChanged);
    storage.registerForm(&window, TFormStorage::Mode::All, false);
    // Five entries: one for the window, plus Left and visible for each of Moved and Tagged. Field
    // is still excluded.
    EXPECT_EQ(storage.entries().size(), 5u);
    EXPECT_EQ(ComponentTag(moved), kTagChanged);  // the snapshot leaves marks alone
}

// Only two lines apply: BUTTON.Left=130 and FOTEST.Top=33. Text that does not fit the type, a line
// without '=', unknown objects or properties, and junk lines ("=", "[[[", text before any section)
// are each skipped without stopping the rest.
TEST_F(SetupCoreTest, RestoringSkipsWhatDoesNotFit)
{
    writeSettings("[Properties]\r\nProperty1=Left\r\nProperty2=Top\r\nProperty3=count\r\nProperty4=visible\r\n");
    TFakeControl window(QStringLiteral("FoTest"));
    auto *button = new TFakeControl(QStringLiteral("Button"), &window);
    TIniDocument forms;
    forms.parse(QStringLiteral("garbage before any section\r\n[FoTest]\r\nBUTTON.Left=130\r\nBUTTON.Top=not a number\r\n"
                               "BUTTON.count\r\nBUTTON.visible=perhaps\r\nGONE.Left=5\r\nBUTTON.Gone=7\r\n"
                               "=\r\n[[[\r\nFOTEST.Top=33\r\n"));
    TFormStorage storage;
    storage.registerForm(&window, TFormStorage::Mode::All);
    storage.restoreFrom(forms, FormSection(&window));
    EXPECT_EQ(button->m_geometry, QRect(130, 20, 75, 25));
    EXPECT_EQ(button->m_count, 3);
    EXPECT_TRUE(button->m_visible);
    EXPECT_EQ(window.m_geometry.top(), 33);
}

// Lines already in the section stay first, even for the unregistered Other. The registered values
// follow in registration order, the window before the button, with the button's moved position
// 140, 60.
TEST_F(SetupCoreTest, SavingWritesOnlyRegisteredValues)
{
    writeSettings("[Properties]\r\nProperty1=Left\r\nProperty2=Top\r\n");
    TFakeControl window(QStringLiteral("FoTest"));
    auto *button = new TFakeControl(QStringLiteral("Button"), &window);
    new TFakeControl(QStringLiteral("Other"), &window);
    button->m_geometry.moveTo(140, 60);
    SetComponentTag(button, kTagChanged);
    TIniDocument forms;
    forms.parse(QStringLiteral("[FoTest]\r\nOTHER.Left=7\r\n"));
    TFormStorage storage;
    storage.registerForm(&window, TFormStorage::Mode::ChangedOnly);
    storage.saveTo(forms, FormSection(&window));
    EXPECT_EQ(forms.sectionLines(QStringLiteral("FoTest")),
              (QStringList{"OTHER.Left=7", "FOTEST.Left=10", "FOTEST.Top=20", "BUTTON.Left=140", "BUTTON.Top=60"}));
}

// An empty or one-entry list lets every name through. With two or more entries a name passes only
// if it contains one of them regardless of case, as "minimumWidth" contains "width"; "enabled"
// contains neither.
TEST(InspectorRules, FilterNeedsTwoEntries)
{
    const QStringList one{QStringLiteral("Color")};
    const QStringList two{QStringLiteral("Color"), QStringLiteral("width")};
    EXPECT_TRUE(PassesPropertyFilter(QStringLiteral("enabled"), {}));
    EXPECT_TRUE(PassesPropertyFilter(QStringLiteral("enabled"), one));
    EXPECT_FALSE(PassesPropertyFilter(QStringLiteral("enabled"), two));
    EXPECT_TRUE(PassesPropertyFilter(QStringLiteral("backgroundColor"), two));
    EXPECT_TRUE(PassesPropertyFilter(QStringLiteral("minimumWidth"), two));
}

// With width 300 the result stays within 20 to 280: 5 and -40 rise to 20, and 295 and 900 fall to
// 280.
TEST(InspectorRules, SeparatorStaysTwentyPixelsInside)
{
    const int width = 300;
    const std::pair<int, int> cases[] = {{5, 20}, {-40, 20}, {20, 20}, {150, 150}, {280, 280}, {295, 280}, {900, 280}};
    for (const auto &[x, expected] : cases) EXPECT_EQ(ClampSeparator(x, width), expected) << x;
}

struct ZoneCase {
    int x, y;
    TDesignZone zone;
    int command;
};

// The cases at (67, 32) and (8, 8) place the edge bands at x below 8 or above W-8 and at y below 8
// or above H-8, so 72 on a width of 75 lies in the right band.
TEST(DesignerZones, ZonesOfAButton)
{
    // A button of 75 x 40 pixels (the right-edge example needs a button taller
    // than 28 pixels: 20 pixels below the top of a lower one is its bottom zone).
    const ZoneCase cases[] = {
        {72, 20, TDesignZone::Right, 61442},  // 3 pixels inside the right edge, 20 below the top
        {37, 20, TDesignZone::Middle, 61458},  {2, 2, TDesignZone::TopLeft, 61444},
        {2, 35, TDesignZone::BottomLeft, 61447}, {2, 20, TDesignZone::Left, 61441},
        {70, 3, TDesignZone::TopRight, 61445}, {30, 3, TDesignZone::Top, 61443},
        {70, 35, TDesignZone::BottomRight, 61448}, {30, 35, TDesignZone::Bottom, 61446},
        {67, 32, TDesignZone::Middle, 61458},  // exactly W-8 and H-8 are inside
        {8, 8, TDesignZone::Middle, 61458},
    };
    for (const ZoneCase &c : cases) {
        const TDesignZone zone = DesignZoneAt(c.x, c.y, 75, 40);
        EXPECT_EQ(zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(DesignZoneCommand(zone), c.command) << c.x << "," << c.y;
    }
    // On a button of the usual 25 pixels, 20 below the top is the bottom zone.
    EXPECT_EQ(DesignZoneAt(72, 20, 75, 25), TDesignZone::BottomRight);
}

// Middle moves without resizing. Right takes only dx, so the width grows from 75 to 95 and dy is
// ignored. TopLeft moves the corner, giving 90, 40, 85 by 35, and a drag that would make the
// height negative leaves it at 1.
TEST(DesignerZones, DraggingMovesOrSizes)
{
    const QRect start(100, 50, 75, 25);
    EXPECT_EQ(DragGeometry(start, TDesignZone::Middle, {10, -5}), QRect(110, 45, 75, 25));
    EXPECT_EQ(DragGeometry(start, TDesignZone::Right, {20, 9}), QRect(100, 50, 95, 25));
    EXPECT_EQ(DragGeometry(start, TDesignZone::TopLeft, {-10, -10}), QRect(90, 40, 85, 35));
    EXPECT_EQ(DragGeometry(start, TDesignZone::Bottom, {0, -100}).height(), 1);
}

}  // namespace

#include "test_setup_core.moc"
