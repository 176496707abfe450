#include "orvlib_update.h"
#include "station.h"
#include "szdd.h"

namespace {

class Update : public StationTest {
protected:
    void writeUpdate(const QByteArray &text)
    {
        QFile f(Configpath + "/UPDATE.INI");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString archive(int n) const
    {
        return Configpath + QString("/UPDATES/Update_%1.INI").arg(n, 3, 10, QChar('0'));
    }
};

TEST_F(Update, WithoutUpdateFileNothingIsCreated)
{
    writeIni("[P]\r\nA=1\r\n");
    ApplySettingsUpdate();
    EXPECT_TRUE(SettingsLoaded());
    EXPECT_EQ(SettingsDocument().value("P", "A"), "1");
    EXPECT_FALSE(QDir(Configpath + "/UPDATES").exists());
    EXPECT_EQ(iniText(), "[P]\r\nA=1\r\n");  // not rewritten
}

TEST_F(Update, CommentsOnlyIsArchivedAndDeletedAndTheFileRewritten)
{
    writeIni("; old comment\r\n[P]\r\nA = 1\r\n");
    writeUpdate("; nothing\r\n// nothing either\r\n");
    ApplySettingsUpdate();
    EXPECT_FALSE(QFile::exists(Configpath + "/UPDATE.INI"));
    EXPECT_EQ(readFile(archive(1)), "; nothing\r\n// nothing either\r\n");
    EXPECT_EQ(iniText(), "[P]\r\nA=1\r\n\r\n");
}

TEST_F(Update, InstructionsAreApplied)
{
    writeIni("[PATH]\r\nDatapath=/d\r\nTemppath=/t\r\n[Alt]\r\nx=1\r\n[Weg]\r\ny=2\r\n[R]\r\nold=v\r\n");
    writeUpdate(
        "orphan=ignored\r\n"
        "[Neu]\r\n"
        "Key=Value // comment cut\r\n"
        "=no key\r\n"
        "del_key PATH,Datapath\r\n"
        "DEL_SECTION Weg\r\n"
        "REN_KEY R, old , new\r\n"
        "REN_KEY R,missing,created\r\n"
        "DEL_KEY ,Temppath\r\n"
        "[broken\r\n"
        "lost=1\r\n"
        "[Alt]\r\n"
        "x=2\r\n");
    ApplySettingsUpdate();
    const TIniDocument &d = SettingsDocument();
    EXPECT_EQ(d.value("Neu", "Key"), "Value ");
    EXPECT_FALSE(d.hasKey("Neu", ""));
    EXPECT_FALSE(d.hasKey("PATH", "Datapath"));
    EXPECT_TRUE(d.hasKey("PATH", "Temppath"));
    EXPECT_FALSE(d.hasSection("Weg"));
    EXPECT_EQ(d.value("R", "new"), "v");
    EXPECT_FALSE(d.hasKey("R", "old"));
    EXPECT_TRUE(d.hasKey("R", "created"));
    EXPECT_EQ(d.value("R", "created"), "");
    EXPECT_EQ(d.value("Alt", "x"), "2");
    EXPECT_FALSE(iniText().contains("orphan"));
    EXPECT_FALSE(iniText().contains("lost"));
    EXPECT_TRUE(iniText().contains("[Neu]\r\nKey=Value \r\n"));
}

TEST_F(Update, DelSectionWithoutSeparatorLosesTheFirstCharacter)
{
    writeIni("[PATH]\r\na=1\r\n[ATH]\r\nb=2\r\n");
    writeUpdate("DEL_SECTIONPATH\r\n");
    ApplySettingsUpdate();
    EXPECT_TRUE(SettingsDocument().hasSection("PATH"));
    EXPECT_FALSE(SettingsDocument().hasSection("ATH"));
}

TEST_F(Update, ArchiveNumbersTakeTheFirstFreeOne)
{
    QDir().mkpath(Configpath + "/UPDATES");
    for (int n : {1, 2}) {
        QFile f(archive(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    writeUpdate("; third\r\n");
    ApplySettingsUpdate();
    EXPECT_EQ(readFile(archive(3)), "; third\r\n");
    QFile::remove(archive(1));
    writeUpdate("; again first\r\n");
    ApplySettingsUpdate();
    EXPECT_EQ(readFile(archive(1)), "; again first\r\n");
}

TEST_F(Update, FullArchiveDropsTheOldestAndKeepsTheNew)
{
    QDir().mkpath(Configpath + "/UPDATES");
    for (int n = 1; n <= 999; ++n) {
        QFile f(archive(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(n));
    }
    writeUpdate("[P]\r\nA=newest\r\n");
    ApplySettingsUpdate();
    EXPECT_EQ(readFile(archive(999)), "[P]\r\nA=newest\r\n");
    EXPECT_EQ(readFile(archive(1)), "2");
    EXPECT_EQ(readFile(archive(998)), "999");
    EXPECT_EQ(SettingsDocument().value("P", "A"), "newest");
    EXPECT_FALSE(QFile::exists(Configpath + "/UPDATE.INI"));
}

TEST_F(Update, AppliedByTheNextSettingsOperationWhileRunning)
{
    IniWriteString("P", "A", "1");
    writeUpdate("[P]\r\nA=9\r\n");
    EXPECT_EQ(IniReadString("P", "A", ""), "9");
    EXPECT_TRUE(iniText().contains("A=9"));
}

TEST_F(Update, CompressedUpdateIsArchivedExpanded)
{
    const QByteArray plain = "[P]\r\nA=packed\r\n";
    writeUpdate(SzddLiterals(plain));
    ApplySettingsUpdate();
    EXPECT_EQ(readFile(archive(1)), plain);
    EXPECT_EQ(SettingsDocument().value("P", "A"), "packed");
}

// While a notice about an undeletable UPDATE.INI is shown, its event loop runs
// other handlers; they read and write the settings file as it is on disk.
TEST_F(Update, HandlersRunningDuringTheDeleteNoticeSeeTheWholeFile)
{
    writeIni("[P]\r\nA=1\r\n");
    writeUpdate("[P]\r\nU=1\r\n");
    SetUpdateRemover([](const QString &) {
        EXPECT_EQ(IniReadString("P", "A", "lost"), "1");
        IniReadString("P", "Neu", "def");
        IniWriteString("P", "B", "2");
        return false;
    });
    ApplySettingsUpdate();
    SetUpdateRemover(nullptr);
    EXPECT_EQ(iniText(), "[P]\r\nA=1\r\nU=1\r\nNeu=def\r\nB=2\r\n\r\n");
    EXPECT_TRUE(QFile::exists(Configpath + "/UPDATE.INI"));  // stays, and is applied again
    EXPECT_TRUE(QFile::exists(archive(1)));
}

// The update is in the saved settings before its file is archived and deleted;
// one applied again (a crash came before the deletion) changes nothing more.
TEST_F(Update, SavedBeforeDeletedAndHarmlessWhenAppliedAgain)
{
    writeIni("[R]\r\nold=v\r\n");
    const QByteArray update = "REN_KEY R,old,new\r\n[R]\r\nx=1\r\nDEL_KEY R,gone\r\n";
    writeUpdate(update);
    static QString savedWhenDeleted;
    SetUpdateRemover([](const QString &) {
        TIniDocument saved;
        saved.load(SettingsFileName());
        savedWhenDeleted = saved.value("R", "new") + "|" + saved.value("R", "x");
        return false;  // as if the program died before the file went
    });
    ApplySettingsUpdate();
    SetUpdateRemover(nullptr);
    EXPECT_EQ(savedWhenDeleted, "v|1");
    ASSERT_TRUE(QFile::exists(Configpath + "/UPDATE.INI"));

    // The next start applies it again.
    SetSettingsLoaded(false);
    SettingsDocument().clear();
    EXPECT_EQ(IniReadString("R", "new", "lost"), "v");
    EXPECT_EQ(savedIni().value("R", "new"), "v");
    EXPECT_EQ(savedIni().value("R", "x"), "1");
    EXPECT_FALSE(QFile::exists(Configpath + "/UPDATE.INI"));
}

// A settings file that exists but cannot be read (a folder of that name, which
// stops root too) is reported once and never saved over; a waiting update waits.
TEST_F(Update, UnreadableSettingsFileIsReportedOnceAndNeverSavedOver)
{
    ASSERT_TRUE(QDir().mkpath(iniPath()));
    writeUpdate("[P]\r\nU=1\r\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(IniReadString("P", "A", "def"), "def");
        IniWriteString("P", "B", "2");
    }
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].kind, TMsgBoxKind::Information);
    EXPECT_EQ(CapturedBoxes()[0].text, QString::fromUtf8("Fehler beim Öffnen von ") + iniPath());
    EXPECT_TRUE(QFile::exists(Configpath + "/UPDATE.INI"));

    // Readable again: what was written meanwhile never reached it; the update now applies.
    ASSERT_TRUE(QDir().rmdir(iniPath()));
    writeIni("[P]\r\nA=1\r\n");
    IniWriteString("P", "C", "3");
    EXPECT_EQ(iniText(), "[P]\r\nA=1\r\nU=1\r\nC=3\r\n\r\n");
    EXPECT_EQ(CapturedBoxes().size(), 1u);
}

// An update whose archive copy fails is applied once (a second REN_KEY would
// empty the renamed key), and the failure is told once, naming the archive.
TEST_F(Update, FailedArchiveCopyIsAppliedAndReportedOnce)
{
    writeIni("[R]\r\nold=v\r\n");
    QFile blocker(Configpath + "/UPDATES");  // a file where the archive folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeUpdate("REN_KEY R,old,new\r\n");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(IniReadString("R", "new", ""), "v");
    EXPECT_EQ(savedIni().value("R", "new"), "v");
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].text, "Fehler beim Archivieren von " + Configpath + "/UPDATE.INI nach " +
                                           Configpath + "/UPDATES");
    EXPECT_TRUE(QFile::exists(Configpath + "/UPDATE.INI"));

    // Another update file is applied again, and archived once the folder can be made.
    blocker.remove();
    writeUpdate("[R]\r\nx=1\r\n");
    EXPECT_EQ(IniReadString("R", "x", ""), "1");
    EXPECT_FALSE(QFile::exists(Configpath + "/UPDATE.INI"));
    EXPECT_EQ(readFile(archive(1)), "[R]\r\nx=1\r\n");
}

}  // namespace
