/*
 * Tests program start-up through OrvInit. The fixture makes a station folder under the test root,
 * makes it the working directory and uses a program path under root/bin, so the station becomes
 * the app path and the test root its parent. TearDown calls OrvDone before it restores the working
 * directory, so state from one start-up does not carry into the next test. The tests check the
 * settings file written under Config, the folders made, the captured message boxes and the
 * refusals that lock files cause.
 */
#include "orvinit.h"
#include "station.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>

namespace {

class Startup : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        oldCwd = QDir::currentPath();
        station = root + "/Station";
        QDir().mkpath(station);
        QDir::setCurrent(station);
        program = root + "/bin/tk419test";
    }
    void TearDown() override
    {
        OrvDone();
        QDir::setCurrent(oldCwd);
        StationTest::TearDown();
    }
    QByteArray stationIni() const { return readFile(station + "/Config/FALKNER.INI"); }

    QString oldCwd, station, program;
};

TEST_F(Startup, MissingSettingsFileWithIgnoreFillsANewFile)
{
    // The hook is a captureless lambda, so it reaches the local variable through a static pointer.
    // It records the language code that start-up passes in.
    int lcid = 0;
    static int *seen;
    seen = &lcid;
    SetLanguageStartHook([](int l) { *seen = l; });
    // No settings file exists yet. The captured box takes its default answer, so start-up goes on
    // and writes a filled-in file rather than ending.
    ASSERT_TRUE(OrvInit(program, {}));
    SetLanguageStartHook(nullptr);

    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].text, "INI-File nicht gefunden. Programm wird beendet.");
    EXPECT_EQ(lcid, 1031);
    // The app name is the program file name as NormalizeName makes it. The app path is the working
    // directory, and its parent is the test root.
    EXPECT_EQ(AppName, "TK419TEST");
    EXPECT_EQ(AppPath, station);
    EXPECT_EQ(ORVSOFTPath, root);
    EXPECT_FALSE(SettingsLoaded());  // released at the end of start-up

    const QString ini = QString::fromLatin1(stationIni());
    // Path defaults lie below the station (Data, Archiv) or below a shared folder under the test
    // root, which holds a subfolder named after the app.
    for (const QString &line : QStringList{
             "[PATH]", "Datapath=" + station + "/Data", "CommonfilePath=" + root + "/Gemeinsame Dateien",
             "CommonAppPath=" + root + "/Gemeinsame Dateien/TK419TEST", "Archivpath=" + station + "/Archiv",
             QString("[PROGRAMM]"), QString("DebugModus=false"), QString("COM_Logging=true"),
             QString("Fullscreen=true"), QString("Default_NKStellen=4"), QString("CSV_Kommazeichen_Wert=44"),
             QString("CSV_Dateierweiterung=csv"), QString("Hintdauer=5000"),
             QString("KundenProgrammHeader=_"), QString("Localized_Boolean=true"), QString("Language=1031"),
             QString("[STRING_CONSTANTS]"), QString("Falsch_String=nein"), QString("Wahr_String=ja")})
        EXPECT_TRUE(ini.contains(line + "\r\n")) << line.toStdString();
    EXPECT_FALSE(ini.contains("Version="));  // empty defaults are not written
    EXPECT_FALSE(ini.contains("OemLogo="));
    // Start-up also makes each of the standard station folders.
    for (const char *folder :
         {"Data", "Export", "Reports", "Scripts", "Temp", "Defaults", "Resource", "Archiv"})
        EXPECT_TRUE(QDir(station + "/" + folder).exists()) << folder;
    EXPECT_TRUE(QDir(root + "/Gemeinsame Dateien/TK419TEST").exists());

    EXPECT_EQ(BoolToText(true), "ja");  // booleans written from now on are localized
    // The product info carries the build number and can also be read as a settings variable.
    EXPECT_EQ(ProductInfo, "TK419 (build " + BuildNumber + " falkner elektronik)");
    EXPECT_EQ(LookupVariable("PROGRAMM.Produkinfo").toString(), ProductInfo);
}

TEST_F(Startup, AbortEndsWithoutFile)
{
    // Answering abort to the missing-file box stops start-up before anything is written.
    IgnoreAnswer = TMsgBoxResult::Abort;
    EXPECT_FALSE(OrvInit(program, {}));
    EXPECT_FALSE(QFile::exists(station + "/Config/FALKNER.INI"));
}

TEST_F(Startup, ExistingFileKeepsItsSectionNamesAndValues)
{
    QDir().mkpath(station + "/Config");
    QFile f(station + "/Config/FALKNER.INI");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file uses mixed-case section names and a network-style path. Start-up must keep both as
    // written and apply the file's values; the decimal separator becomes a point.
    f.write(
        "[Path]\r\nDatapath=//server/share/"
        "data\r\n[Programm]\r\nLanguage=1033\r\nCSV_Kommazeichen_Wert=46\r\n");
    f.close();
    ASSERT_TRUE(OrvInit(program, {}));
    EXPECT_TRUE(CapturedBoxes().empty());
    EXPECT_EQ(Datapath, "//server/share/data");
    // A Datapath that is already set is taken as it is, and no folder is made on it.
    EXPECT_FALSE(QDir("//server/share/data").exists());
    EXPECT_EQ(FormatSettings().DecimalSeparator, QChar('.'));
    const QByteArray ini = stationIni();
    EXPECT_TRUE(ini.startsWith("[Path]\r\nDatapath=//server/share/data\r\n"));
    EXPECT_FALSE(ini.contains("[PATH]"));
    EXPECT_TRUE(ini.contains("[Programm]\r\nLanguage=1033\r\n"));
}

TEST_F(Startup, SecondInstanceNeedsAnArgument)
{
    AppName = "TK419TEST";
    // A lock held here stands for a running first instance. Without an argument, start-up is
    // refused with a plain box; with an argument it goes ahead.
    QLockFile other(InstanceLockFileName());
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_FALSE(OrvInit(program, {}));
    ASSERT_FALSE(CapturedBoxes().empty());
    EXPECT_EQ(CapturedBoxes().back().text, QString::fromUtf8("TK419TEST läuft bereits auf diesem Rechner"));
    EXPECT_EQ(CapturedBoxes().back().kind, TMsgBoxKind::Plain);
    CapturedBoxes().clear();
    EXPECT_TRUE(OrvInit(program, {"XY"}));
}

// An instance started with an argument counts as running like the first one: once
// the first has ended, a start without argument is still refused while it runs.
TEST_F(Startup, InstanceWithArgumentStillKeepsAStartWithoutArgumentOut)
{
    // The name is unique to this process, so its lock file cannot clash with another test run.
    program = root + QString("/bin/tk419inst%1").arg(QCoreApplication::applicationPid());
    AppName = NormalizeName(QFileInfo(program).fileName());
    const QString running = AppName + QString::fromUtf8(" läuft bereits auf diesem Rechner");
    QLockFile first(InstanceLockFileName());
    ASSERT_TRUE(first.tryLock(0));

    QProcess second;
    second.setWorkingDirectory(station);
    // The helper program starts a second instance with the argument XY. The test waits for the
    // helper's first line, which must be "started".
    second.start(QStringLiteral(TK419_BUILD_DIR) + "/tests/instance_holder", {program, "XY"});
    while (!second.canReadLine()) ASSERT_TRUE(second.waitForReadyRead(20000));
    EXPECT_EQ(second.readLine(), "started\n");
    // The first instance ends here, leaving only the helper, which was started with an argument.
    first.unlock();

    EXPECT_FALSE(OrvInit(program, {}));
    ASSERT_FALSE(CapturedBoxes().empty());
    EXPECT_EQ(CapturedBoxes().back().text, running);
    // A start with a different argument is allowed alongside it; OrvDone ends this start again
    // before the final check.
    EXPECT_TRUE(OrvInit(program, {"YZ"}));
    OrvDone();

    second.closeWriteChannel();
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    CapturedBoxes().clear();
    // Once the helper has exited, a start without an argument succeeds and no "already running"
    // box appears.
    EXPECT_TRUE(OrvInit(program, {}));
    for (const CapturedBox &box : CapturedBoxes()) EXPECT_NE(box.text, running);
}

TEST_F(Startup, DesktopFolderIsRefused)
{
    const QString desktop = root + "/Desktop/station";
    QDir().mkpath(desktop);
    QDir::setCurrent(desktop);
    // A working directory inside a Desktop folder is refused with a box.
    EXPECT_FALSE(OrvInit(program, {}));
    EXPECT_EQ(CapturedBoxes().back().text, "Startpfad (Desktop) nicht erlaubt");
}

TEST_F(Startup, FromTheRootTheProgramFolderIsTheAppPath)
{
    QDir().mkpath(root + "/bin");
    // From the file-system root, the program's own folder becomes the app path; root/bin must
    // exist for that.
    QDir::setCurrent("/");
    ASSERT_TRUE(OrvInit(program, {}));
    EXPECT_EQ(AppPath, root + "/bin");
}

// From a root folder the program's own folder is meant; a bare program name was
// found through PATH and says nothing about where the program is.
TEST_F(Startup, ApplicationFolderIsTheWorkingDirectoryOrTheProgramsFolder)
{
    QDir().mkpath(root + "/bin");
    // Each row holds the working directory, the program as passed and the expected folder. The
    // third row expects the folder of the running test binary.
    const struct {
        QString cwd, program, folder;
    } cases[] = {
        {station, program, station},
        {"/", program, root + "/bin"},
        {"/", "tk419test", QCoreApplication::applicationDirPath()},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(QDir::setCurrent(c.cwd));
        EXPECT_EQ(ApplicationFolder(c.program), c.folder)
            << c.program.toStdString() << " from " << c.cwd.toStdString();
    }
}

TEST_F(Startup, UnusableProgramName)
{
    // A program name such as .!! is rejected with an error box.
    EXPECT_FALSE(OrvInit("/x/.!!", {}));
    EXPECT_EQ(CapturedBoxes().back().text, "Fehler in Programmname");
}

}  // namespace
