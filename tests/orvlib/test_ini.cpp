/*
 * Tests the settings layer over FALKNER.INI in the temporary Config folder. It covers parsing and
 * saving, defaults written back, on-disk encodings, backups, release and reload, failed saves, the
 * variable registry with its $ tokens, demo rights, profile folders and Delay. The global Ini
 * functions load the file lazily, and SetSettingsLoaded(false) makes the next call read the disk
 * again. The last test kills the separate settings_writer mid-burst and checks that the file still
 * loads whole.
 */
#include "orvinit.h"
#include "station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <climits>

namespace {

using Settings = StationTest;

TEST_F(Settings, LoadDropsCommentsAndBlanksAndSavesItsOwnForm)
{
    // Sections and keys are trimmed and match in any case, and a value keeps everything after the
    // first '=' (x=1=2 gives 1=2). The save drops the stray line, the comment and the blank, keeps
    // the bare key and ends each section with an empty line.
    writeIni(
        "stray=before any section\r\n; comment\r\n[ Messparameter ]\r\n  Limit =  1500 \r\n\r\nbare key\r\n"
        "[Second]\r\nx=1=2\r\n");
    EXPECT_EQ(IniReadString("Messparameter", "limit", ""), "1500");
    EXPECT_EQ(IniReadString("SECOND", "X", ""), "1=2");
    EXPECT_TRUE(IniWriteString("Second", "y", "new"));
    EXPECT_EQ(iniText(),
              "[Messparameter]\r\nLimit=1500\r\nbare key\r\n\r\n[Second]\r\nx=1=2\r\ny=new\r\n\r\n");
}

// A file an editor saved as Unicode: the byte order mark names the encoding and
// never glues onto the first section line.
// A file an editor saved as Unicode is read past its mark and written back in
// its own encoding, so letters Windows-1252 lacks (a Polish folder name) survive.
TEST_F(Settings, ByteOrderMarkIsReadPastAndKept)
{
    const QString text = QString::fromUtf8("[Messparameter]\r\nEinheit=µA\r\nOrdner=Łódź\r\n[P]\r\nA=1\r\n");
    const QString saved =
        QString::fromUtf8("[Messparameter]\r\nEinheit=µA\r\nOrdner=Łódź\r\n\r\n[P]\r\nA=1\r\nB=2\r\n\r\n");
    const auto utf16le = [](const QString &t) {
        QByteArray bytes;
        for (const QChar c : t) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return bytes;
    };
    struct Case {
        QByteArray file, expected;
    };
    for (const Case &c :
         {Case{QByteArray("\xEF\xBB\xBF") + text.toUtf8(), QByteArray("\xEF\xBB\xBF") + saved.toUtf8()},
          Case{QByteArray("\xFF\xFE") + utf16le(text), QByteArray("\xFF\xFE") + utf16le(saved)}}) {
        SetSettingsLoaded(false);
        writeIni(c.file);
        EXPECT_EQ(IniReadString("Messparameter", "Einheit", ""), QString::fromUtf8("µA"));
        // This write saves the whole file, and the expected bytes show that the mark and encoding
        // of the file just read are kept.
        IniWriteString("P", "B", "2");
        EXPECT_EQ(iniText(), c.expected);
        SetSettingsLoaded(false);
        EXPECT_EQ(IniReadString("Messparameter", "Ordner", ""), QString::fromUtf8("Łódź"));
    }
    EXPECT_FALSE(QFile::exists(iniPath() + ".bak"));
}

// Lines the document cannot place are dropped from the saved form, but the file
// that held them is kept beside it, never overwriting an older copy.
TEST_F(Settings, FileWithLinesOutsideSectionsIsKeptBeforeItIsRewritten)
{
    // Limit=1500 lies outside any section, so the first save keeps the original file first; .bak
    // is taken, so the copy goes to .bak2.
    const QByteArray original = "Limit=1500\r\n[P]\r\nA=1\r\n";
    writeIni(original);
    QFile older(iniPath() + ".bak");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    IniWriteString("P", "B", "2");
    IniWriteString("P", "C", "3");
    // The reloaded file has no stray line left, so the later save makes no further backup.
    IniRelease();
    IniWriteString("P", "D", "4");
    EXPECT_EQ(iniText(), "[P]\r\nA=1\r\nB=2\r\nC=3\r\nD=4\r\n\r\n");
    EXPECT_EQ(readFile(iniPath() + ".bak"), "older");
    EXPECT_EQ(readFile(iniPath() + ".bak2"), original);
    EXPECT_FALSE(QFile::exists(iniPath() + ".bak3"));
}

TEST_F(Settings, SectionsAreUpperCaseUnlessTheyExist)
{
    writeIni("[Messparameter]\r\nA=1\r\n");
    IniWriteString("Messparameter", "B", "2");
    // Programm does not exist yet, so it is created as PROGRAMM.
    IniWriteString("Programm", "C", "3");
    EXPECT_EQ(iniText(), "[Messparameter]\r\nA=1\r\nB=2\r\n\r\n[PROGRAMM]\r\nC=3\r\n\r\n");
}

TEST_F(Settings, DefaultsAreWrittenBackButNeverEmptyOnes)
{
    // Each default is stored as it is read, except the empty one, so Leer is absent from the file.
    // The float is saved with a decimal comma.
    EXPECT_EQ(IniReadString("PROGRAMM", "Text", "abc"), "abc");
    EXPECT_EQ(IniReadString("PROGRAMM", "Leer", ""), "");
    EXPECT_EQ(IniReadInteger("PROGRAMM", "Zahl", 42), 42);
    EXPECT_TRUE(IniReadBool("PROGRAMM", "Flag", true));
    EXPECT_DOUBLE_EQ(IniReadFloat("PROGRAMM", "Wert", 5.5), 5.5);
    EXPECT_EQ(iniText(), "[PROGRAMM]\r\nText=abc\r\nZahl=42\r\nFlag=true\r\nWert=5,5\r\n\r\n");
}

TEST_F(Settings, EmptyStoredValues)
{
    // The empty values are found, so the string and float read as empty and 0.0 and the boolean as
    // false; only the integer falls back to its default.
    writeIni("[P]\r\nS=\r\nI=\r\nB=\r\nF=\r\n");
    EXPECT_EQ(IniReadString("P", "S", "def"), "");
    EXPECT_EQ(IniReadInteger("P", "I", 7), 7);
    EXPECT_FALSE(IniReadBool("P", "B", true));
    EXPECT_DOUBLE_EQ(IniReadFloat("P", "F", 3.5), 0.0);
    // Only the integer is repaired.
    EXPECT_EQ(iniText(), "[P]\r\nS=\r\nI=7\r\nB=\r\nF=\r\n\r\n");
}

TEST_F(Settings, StoredTextsAreReadByTheirRules)
{
    // Ja, TRUE, 1, -1, on, OK and I.O. read as true, while nein, 2 and x read as false. A float
    // accepts a point or a comma, and an integer with a leading blank still parses.
    writeIni(
        "[P]\r\nB1=Ja\r\nB2=TRUE\r\nB3=1\r\nB4=-1\r\nB5=on\r\nB6=OK\r\nB7=I.O.\r\nN1=nein\r\nN2=2\r\nN3=x\r\n"
        "F1=12.5\r\nF2=12,5\r\nF3=zwölf\r\nI1=abc\r\nI2= 17\r\n");
    for (const char *k : {"B1", "B2", "B3", "B4", "B5", "B6", "B7"})
        EXPECT_TRUE(IniReadBool("P", k, false)) << k;
    for (const char *k : {"N1", "N2", "N3"}) EXPECT_FALSE(IniReadBool("P", k, true)) << k;
    EXPECT_DOUBLE_EQ(IniReadFloat("P", "F1", 0), 12.5);
    EXPECT_DOUBLE_EQ(IniReadFloat("P", "F2", 0), 12.5);
    EXPECT_DOUBLE_EQ(IniReadFloat("P", "F3", 2.5), 2.5);
    EXPECT_EQ(IniReadInteger("P", "I1", 9), 9);
    EXPECT_EQ(SettingsDocument().value("P", "I1"), "9");  // a bad integer is repaired
    EXPECT_EQ(IniReadInteger("P", "I2", 0), 17);
}

TEST_F(Settings, CodePage1252OnDisk)
{
    // The file is stored in Windows-1252, so µ, ö and ß each become one byte, and the read after
    // the release decodes them again.
    IniWriteString("P", "Einheit", QString::fromUtf8("µA Größe"));
    EXPECT_EQ(iniText(), QByteArray("[P]\r\nEinheit=\xb5"
                                    "A Gr\xf6\xdf"
                                    "e\r\n\r\n"));
    IniRelease();
    EXPECT_EQ(IniReadString("P", "einheit", ""), QString::fromUtf8("µA Größe"));
}

TEST_F(Settings, ReleaseSavesAndTheNextReadSeesTheDisk)
{
    IniWriteInteger("P", "A", 1);
    IniRelease();
    // Release saves and unloads, so the read after the file is rewritten from outside gives 2, not
    // the cached 1.
    EXPECT_FALSE(SettingsLoaded());
    writeIni("[P]\r\nA=2\r\n");
    EXPECT_EQ(IniReadInteger("P", "A", 0), 2);
}

TEST_F(Settings, FailedSaveKeepsTheValueAndTheNextWriteSavesIt)
{
    IniWriteString("P", "A", "1");
    const QString cfg = Configpath;
    // The value stays in memory although this save fails; restoring Configpath alone does not
    // write it.
    Configpath = root + "/missing-folder";  // saves fail: no such folder
    IniWriteString("P", "A", "2");
    EXPECT_EQ(IniReadString("P", "A", ""), "2");
    Configpath = cfg;
    EXPECT_TRUE(iniText().contains("A=1"));
    IniWriteString("P", "A", "2");  // same value, but the file is behind: saved now
    EXPECT_TRUE(iniText().contains("A=2"));
}

TEST_F(Settings, ReadsFillTheRegistryAndExpandTokens)
{
    Datapath = root + "/Data";
    // IniReadPath also registers the value as a variable, looked up here in a different case.
    IniReadPath("PATH", "Datapath", Datapath, false);
    bool found = false;
    EXPECT_EQ(LookupVariable("PATH.DATAPATH", &found).toString(), Datapath);
    EXPECT_TRUE(found);

    bool changed = true;
    // changed is set to true beforehand to prove that the call clears it when no token is present.
    EXPECT_EQ(ExpandPathMacros("Keine Marke/Im Text", &changed), "Keine Marke/Im Text");
    EXPECT_FALSE(changed);
    EXPECT_EQ(ExpandPathMacros("$DataPath/Vorlagen/Run.crv", &changed), Datapath + "/Vorlagen/Run.crv");
    EXPECT_TRUE(changed);
    RegisterVariable("SystemPath.WindowsTemp", "/tmp");
    EXPECT_EQ(ExpandPathMacros("$windowstemp/x"), "/tmp/x");
    // A token matches a variable by the name after the dot, in any case and whatever section it
    // was registered under; an unknown token is left as it is.
    EXPECT_EQ(ExpandPathMacros("$UNKNOWN/x"), "$UNKNOWN/x");
}

TEST_F(Settings, ExpandedDefaultWithTokenIsNotWrittenBack)
{
    RegisterVariable("PATH.Datapath", root + "/Data");
    // The default holds a $ token, so the expanded value is returned but nothing is stored.
    EXPECT_EQ(IniReadExpanded("Messparameter", "Vorlage", "$DATAPATH/v.xls"), root + "/Data/v.xls");
    EXPECT_FALSE(SettingsDocument().hasKey("MESSPARAMETER", "Vorlage"));
    // With the last argument true, the returned folder is also created.
    EXPECT_EQ(IniReadPath("Meridian", "MeridianLocal", root + "/local/mes", true), root + "/local/mes");
    EXPECT_TRUE(QDir(root + "/local/mes").exists());
}

TEST_F(Settings, DemoModeAndRights)
{
    // Without demo mode and with no rights, Admin is refused. Demo mode grants it and sets the
    // DEMO user, which is also visible as USER.Name.
    EXPECT_FALSE(UserHasRights({"Admin"}));
    IniWriteBool("PROGRAMM", "Demobetrieb", true);
    EXPECT_TRUE(UserHasRights({"Admin"}));
    EXPECT_EQ(CurrentUser().Name, "DEMO");
    EXPECT_EQ(CurrentUser().Fullname, "STANDARDBENUTZER");
    EXPECT_EQ(LookupVariable("USER.Name").toString(), "DEMO");

    IniWriteBool("PROGRAMM", "Demobetrieb", false);
    // An entry Messen=ja grants only Messen, while an admin entry also grants rights that are not
    // listed.
    UserRights() = QStringList{"Messen=ja"};
    EXPECT_TRUE(UserHasRights({"Messen"}));
    EXPECT_FALSE(UserHasRights({"Messen", "Loeschen"}));
    UserRights() << "admin=1";
    EXPECT_TRUE(UserHasRights({"Loeschen"}));
    UserRights().clear();
}

TEST_F(Settings, ProfileFolderIsCreated)
{
    // ü becomes UE, the blank becomes an underscore and all letters are upper case; an empty
    // profile uses Standard.
    CurrentUser().Profil = QString::fromUtf8("Prüfer 1");
    EXPECT_EQ(ProfileConfigPath(), Configpath + "/PRUEFER_1");
    EXPECT_TRUE(QDir(Configpath + "/PRUEFER_1").exists());
    CurrentUser().Profil.clear();
    EXPECT_EQ(ProfileConfigPath(), Configpath + "/Standard");
    CurrentUser() = TPersonal{};
}

TEST(Delay, WaitsWhileServingEvents)
{
    Delay(0);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    Delay(30);
    EXPECT_TRUE(fired);
    EXPECT_GE(t.nsecsElapsed(), 30'000'000);
    // Delay serves pending events while it waits, so the zero-delay timer fires within the 30 ms.
    DelayMicroseconds(200);  // below a millisecond: still returns
}

// A process killed in the middle of a burst of writes leaves a file that loads
// and holds a whole value for every key.
TEST_F(Settings, KilledWriterLeavesAWholeFile)
{
    // Each attempt kills the writer after a longer delay, 20 ms plus 37 ms per attempt, to hit
    // different points of a save.
    const QString writer = QStringLiteral(TK419_BUILD_DIR) + "/tests/settings_writer";
    const QRegularExpression whole("^round \\d+ x{200}$");
    for (int attempt = 0; attempt < 6; ++attempt) {
        QProcess p;
        p.start(writer, {Configpath});
        ASSERT_TRUE(p.waitForStarted());
        // Waits for the started line, which is printed after the first full round, so a whole file
        // exists before the kill.
        ASSERT_TRUE(p.waitForReadyRead(20000));
        QThread::msleep(20 + attempt * 37);
        p.kill();
        p.waitForFinished();

        TIniDocument doc;
        ASSERT_TRUE(doc.load(iniPath()));
        int lowest = INT_MAX, highest = 0;
        for (int k = 0; k < 40; ++k) {
            bool found = false;
            const QString v = doc.value("BURST", QString("Key%1").arg(k), &found);
            ASSERT_TRUE(found) << k;
            ASSERT_TRUE(whole.match(v).hasMatch()) << v.left(40).toStdString();
            const int round = v.section(' ', 1, 1).toInt();
            lowest = qMin(lowest, round);
            highest = qMax(highest, round);
        }
        EXPECT_LE(highest - lowest, 1);  // keys were written in order, one save each
        const QStringList leftovers = QDir(Configpath).entryList(QDir::Files);
        EXPECT_LE(leftovers.size(), 2) << leftovers.join(',').toStdString();
    }
}

}  // namespace
