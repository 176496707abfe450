/*
 * Tests the day log. Each test gets a fixture with a fixed app name, no arguments, a common folder
 * under the test root, logging on, a fixed clock and one settings key already written. Messages
 * reach the log file through FlushLog or CloseLog, so most tests flush before they read the file
 * back. A new day file always starts with a create line and an open line, which is why message
 * lines start at index 2. TearDown clears the clock hook, so no later test keeps the fixed time.
 */
#include "station.h"

#include <sys/file.h>

namespace {

// Time the log reads through FakeClock. Tests set it before a Log call to choose both the time
// stamp and which day's file is used.
QDateTime g_now;
QDateTime FakeClock()
{
    return g_now;
}

class LogFile : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        AppName = "TK419";
        CommandLineArguments.clear();
        CommonAppPath = root + "/Gemeinsam";
        QDir().mkpath(CommonAppPath);
        ProgrammSettings().COM_Logging = true;
        g_now = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0, 5));
        // With the clock fixed, every line starts with 10:00:00:005, and the day stamp in the file
        // name is fixed as well.
        SetLogClock(FakeClock);
        // Gives the settings file one known key, [P] A=1, which the daily settings copy is checked
        // against.
        IniWriteString("P", "A", "1");
    }
    void TearDown() override
    {
        SetLogClock(nullptr);
        StationTest::TearDown();
    }
    QString logName(const char *day) const { return CommonAppPath + "/TK419_" + day + ".Log"; }
    QStringList logLines(const char *day) const
    {
        // Lines end in CRLF. Empty pieces are skipped, so the final terminator and any blank line
        // are not counted.
        return QString::fromLatin1(readFile(logName(day))).split("\r\n", Qt::SkipEmptyParts);
    }
};

TEST_F(LogFile, RepeatedMessageIsLoggedOnceAlternatingOnesEveryTime)
{
    // Ten identical messages in a row give a single line. A and B alternate, so neither repeats
    // its predecessor and all six are written: 2 header lines + 1 + 6 = 9.
    for (int i = 0; i < 10; ++i) Log("ErrInfo", "SCOPE nicht gefunden");
    for (int i = 0; i < 3; ++i) {
        Log("Info", "A");
        Log("Info", "B");
    }
    FlushLog();
    const QStringList lines = logLines("261212");
    ASSERT_EQ(lines.size(), 2 + 1 + 6) << lines.join('\n').toStdString();
    // The source is padded to ten characters. The header lines end with a semicolon after the file
    // path.
    EXPECT_EQ(lines[0], "10:00:00:005;LOG       ;Create Logfile " + logName("261212") + ";");
    EXPECT_EQ(lines[1], "10:00:00:005;LOG       ;Open Logfile " + logName("261212") + ";");
    EXPECT_EQ(lines[2], "10:00:00:005;ErrInfo   ;SCOPE nicht gefunden");
    EXPECT_EQ(lines[3], "10:00:00:005;Info      ;A");
    EXPECT_EQ(lines[8], "10:00:00:005;Info      ;B");
}

TEST_F(LogFile, LineBreaksStayOnOneLineAndSourcesAreCut)
{
    Log("VeryLongSourceName", "  Zeile eins\r\nZeile zwei  ");
    FlushLog();
    // The source is cut to ten characters (VeryLongSo). CR and LF each become a blank, which
    // leaves two blanks between the lines, and the outer blanks are trimmed.
    EXPECT_EQ(logLines("261212").value(2), "10:00:00:005;VeryLongSo;Zeile eins  Zeile zwei");
}

TEST_F(LogFile, DailySettingsCopyIsWrittenOnce)
{
    Log("Info", "x");
    // The first Log call writes the copy without a flush. Its text is the settings file written
    // back out, with a blank line after the section.
    EXPECT_EQ(readFile(CommonAppPath + "/TK419_Falkner_261212.ini"), "[P]\r\nA=1\r\n\r\n");
}

TEST_F(LogFile, SwitchedOffWritesNothing)
{
    ProgrammSettings().COM_Logging = false;
    Log("Info", "x");
    FlushLog();
    CloseLog();
    // With logging off, neither the log nor the settings copy may appear in the folder.
    EXPECT_TRUE(QDir(CommonAppPath).entryList(QDir::Files).isEmpty());
}

TEST_F(LogFile, MidnightStartsTheNextDaysFile)
{
    // One entry just before and one just after midnight. The first day's file gets its message
    // plus a closing line; the next day's file starts with its own header lines and settings copy.
    g_now = QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59, 900));
    Log("Info", "vorher");
    g_now = QDateTime(QDate(2026, 12, 13), QTime(0, 0, 0, 100));
    Log("Info", "nachher");
    FlushLog();
    const QStringList day1 = logLines("261212");
    ASSERT_GE(day1.size(), 4);
    EXPECT_TRUE(day1[2].endsWith(";vorher"));
    EXPECT_TRUE(day1[3].contains(";LOG       ;Closed Logfile "));
    const QStringList day2 = logLines("261213");
    ASSERT_EQ(day2.size(), 3);
    EXPECT_TRUE(day2[0].contains("Create Logfile"));
    EXPECT_TRUE(day2[1].contains("Open Logfile"));
    EXPECT_EQ(day2[2], "00:00:00:100;Info      ;nachher");
    EXPECT_TRUE(QFile::exists(CommonAppPath + "/TK419_Falkner_261213.ini"));
}

TEST_F(LogFile, ArgumentJoinsTheBaseNameAsOneSafeComponent)
{
    // Each argument is trimmed and turned into one file-name piece. Slashes, tabs and control
    // characters become underscores, so the name never contains a slash.
    const std::pair<QString, QString> cases[] = {
        {" XY ", "TK419_XY_261212.Log"},
        {"../x", "TK419_.._x_261212.Log"},
        {"a/b", "TK419_a_b_261212.Log"},
        {"a\tb\x01", "TK419_a_b__261212.Log"},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh log state, so the next Log opens a file under the new
        // argument's name.
        ResetLogForTests();
        CommandLineArguments = QStringList{c.first};
        Log("Info", "x");
        EXPECT_TRUE(QFile::exists(CommonAppPath + "/" + c.second)) << c.second.toStdString();
    }
    CommandLineArguments.clear();
    // One log file exists per case.
    EXPECT_EQ(QDir(CommonAppPath).entryList({"*.Log"}, QDir::Files).size(), 4);
}

// Another instance started with the same argument writes the day's log: this
// one keeps none rather than mixing its lines into it.
TEST_F(LogFile, LogHeldByAnotherInstanceIsLeftAlone)
{
    QFile other(logName("261212"));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    other.write("other\r\n");
    other.flush();
    // An exclusive flock on the day file stands for the other instance. The later Log, flush and
    // close must then leave its content untouched.
    ASSERT_EQ(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    Log("Info", "x");
    FlushLog();
    CloseLog();
    EXPECT_EQ(readFile(logName("261212")), "other\r\n");
}

TEST_F(LogFile, NoSettingsCopyOfAnUnreadableSettingsFile)
{
    // The settings file is replaced by a folder of the same name, so reading it fails. The copy is
    // skipped, and exactly one message box reports the failure.
    IniRelease();
    ASSERT_TRUE(QFile::remove(iniPath()));
    ASSERT_TRUE(QDir().mkpath(iniPath()));
    Log("Info", "x");
    EXPECT_FALSE(QFile::exists(CommonAppPath + "/TK419_Falkner_261212.ini"));
    EXPECT_EQ(CapturedBoxes().size(), 1u);
}

TEST_F(LogFile, CloseWritesQueuedEntriesAndTheClosingLine)
{
    Log("Info", "letzte Meldung");
    CloseLog();
    // This message comes after CloseLog; the count of four lines shows it never reaches the file.
    Log("Info", "zu spät");
    FlushLog();
    const QStringList lines = logLines("261212");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].endsWith(";letzte Meldung"));
    EXPECT_TRUE(lines[3].contains("Closed Logfile"));
}

TEST_F(LogFile, UnwritableFolderNeverStopsTheProgram)
{
    // A plain file stands where the log folder belongs, so no log can be created. The test only
    // checks that the calls return.
    CommonAppPath = root + "/file-not-folder";
    QFile blocker(CommonAppPath);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Log("ErrInfo", "geht ins Leere");
    FlushLog();
    CloseLog();
    SUCCEED();
}

TEST_F(LogFile, AppendsOnTheSameDay)
{
    Log("Info", "erster Lauf");
    CloseLog();
    // A second run on the same day appends to the file: the create line appears once and the open
    // line once per run.
    ResetLogForTests();
    Log("Info", "zweiter Lauf");
    CloseLog();
    const QStringList lines = logLines("261212");
    EXPECT_EQ(lines.filter("Create Logfile").size(), 1);
    EXPECT_EQ(lines.filter("Open Logfile").size(), 2);
    EXPECT_EQ(lines.filter("Lauf").size(), 2);
}

}  // namespace
