/*
 * Exercises the file helpers for deleting, copying with token expansion and SZDD unpacking, and
 * atomic writing, all inside the temporary station folder that StationTest provides. FileUtil
 * installs a notice handler that collects every caption and text, so tests can check exactly which
 * notices would be shown. TearDown removes that handler before the base class resets the library.
 */
#include "orvlib_fil.h"
#include "station.h"
#include "szdd.h"

namespace {

class FileUtil : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        SetNoticeHandler([this](const QString &caption, const QString &text) {
            captions << caption;
            notices << text;
        });
    }
    void TearDown() override
    {
        SetNoticeHandler(nullptr);
        StationTest::TearDown();
    }
    // Fails the test through ASSERT if the file cannot be created; any existing content is
    // replaced.
    void makeFile(const QString &name, const QByteArray &data)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QStringList captions, notices;
};

TEST_F(FileUtil, DeletingAnOrdinaryFileShowsNothing)
{
    makeFile(root + "/a.txt", "x");
    EXPECT_TRUE(ForceDeleteFile(root + "/a.txt"));
    EXPECT_FALSE(QFile::exists(root + "/a.txt"));
    EXPECT_TRUE(notices.isEmpty());
}

// Deleting a missing file fails and produces three notices, marked V1 to V3, all captioned
// Hinweis; the test pins their exact texts.
TEST_F(FileUtil, DeletingAMissingFileShowsThreeNotices)
{
    const QString name = root + "/fehlt.txt";
    EXPECT_FALSE(ForceDeleteFile(name));
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0], name + QString::fromUtf8("<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: ") +
                              QString(16, '1'));
    EXPECT_EQ(notices[1], name + QString::fromUtf8("<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: ") +
                              "0001111111111111");
    EXPECT_EQ(notices[2], name + QString::fromUtf8("<BR>konnte nicht gelöscht werden(V3)"));
    EXPECT_EQ(captions, QStringList({"Hinweis", "Hinweis", "Hinweis"}));
}

TEST_F(FileUtil, TokensInNames)
{
    // Tokens match case-insensitively: $TEMPPATH and $temppath both expand through the registered
    // PATH.Temppath.
    RegisterVariable("PATH.Temppath", root + "/Temp");
    QDir().mkpath(root + "/Temp");
    makeFile(root + "/src.txt", "hallo");
    EXPECT_TRUE(CopyFileExpanded(root + "/src.txt", "$TEMPPATH/dst.txt"));
    EXPECT_EQ(readFile(root + "/Temp/dst.txt"), "hallo");
    EXPECT_TRUE(ForceDeleteFile("$temppath/dst.txt"));
    EXPECT_FALSE(QFile::exists(root + "/Temp/dst.txt"));
}

TEST_F(FileUtil, CopyReplacesAnExistingDestination)
{
    makeFile(root + "/src.bin", QByteArray("\x00\x01\xff", 3));
    makeFile(root + "/dst.bin", "a much longer old content");
    EXPECT_TRUE(CopyFileExpanded(root + "/src.bin", root + "/dst.bin"));
    EXPECT_EQ(readFile(root + "/dst.bin"), QByteArray("\x00\x01\xff", 3));
    // A missing source fails without creating the destination and without raising a notice.
    EXPECT_FALSE(CopyFileExpanded(root + "/missing", root + "/dst2.bin"));
    EXPECT_FALSE(QFile::exists(root + "/dst2.bin"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(FileUtil, SzddIsExpanded)
{
    // "ABC" as literals, then a back-reference to window position 4080 of length 6,
    // then a reference into the blank-filled start of the window.
    QByteArray packed = SzddHeader(12);
    // 0x07 sets only the low three flag bits, as SzddLiterals would build (1 << 3) - 1. So the
    // three letters are literals, and the two byte pairs under the clear bits are back-references
    // that fill the 12 bytes the header declares.
    packed.append(char(0x07))
        .append("ABC")
        .append(char(0xF0))
        .append(char(0xF3))
        .append(char(0x00))
        .append(char(0x00));
    makeFile(root + "/packed.in_", packed);
    EXPECT_TRUE(CopyFileExpanded(root + "/packed.in_", root + "/packed.ini"));
    EXPECT_EQ(readFile(root + "/packed.ini"), "ABCABCABC   ");

    // The text is 47 bytes: five full chunks with flag 0xFF and a last chunk of seven bytes with
    // flag 0x7F.
    const QByteArray text = QByteArray("[P]\r\nLang genug um mehrere Bloecke zu fuellen\r\n");
    makeFile(root + "/lit.in_", SzddLiterals(text));
    EXPECT_TRUE(CopyFileExpanded(root + "/lit.in_", root + "/lit.ini"));
    EXPECT_EQ(readFile(root + "/lit.ini"), text);
}

TEST_F(FileUtil, DamagedSzddIsNotCopied)
{
    // After the chop the data holds less than the 12 bytes the header declares, so the copy is
    // refused and no partial output is left.
    QByteArray packed = SzddLiterals("abcdefghijkl");
    packed.chop(3);
    makeFile(root + "/bad.in_", packed);
    EXPECT_FALSE(CopyFileExpanded(root + "/bad.in_", root + "/bad.ini"));
    EXPECT_FALSE(QFile::exists(root + "/bad.ini"));
}

TEST_F(FileUtil, AtomicWriteReportsFailure)
{
    QString error;
    // Without the folder the write fails and fills error. The second call shows that the error
    // argument may be left out.
    EXPECT_FALSE(WriteFileAtomic(root + "/no/such/folder/x", "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(WriteFileAtomic(root + "/x", "abc"));
    EXPECT_EQ(readFile(root + "/x"), "abc");
}

// A link placed where a document of a shared folder goes is replaced by the
// document; the file it pointed to is untouched.
TEST_F(FileUtil, WritesForASharedFolderNeverFollowALink)
{
    const QString victim = root + "/victim", doc = root + "/doc.xml";
    ASSERT_TRUE(WriteFileAtomic(victim, "keep"));
    ASSERT_TRUE(QFile::link(victim, doc));
    QString error;
    ASSERT_TRUE(WriteFileAtomicNoFollow(doc, "new", &error)) << error.toStdString();
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_FALSE(QFileInfo(doc).isSymLink());
    EXPECT_EQ(readFile(doc), "new");
    // The replaced document is readable by others, not only by its owner.
    EXPECT_TRUE(QFileInfo(doc).permissions().testFlag(QFile::ReadOther));
    // Written again, and no temporary file is left beside it.
    ASSERT_TRUE(WriteFileAtomicNoFollow(doc, "newer"));
    EXPECT_EQ(readFile(doc), "newer");
    // Only victim and doc remain; Hidden is included so a leftover dot-file would also be counted.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_FALSE(WriteFileAtomicNoFollow(root + "/no/such/folder/x", "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
