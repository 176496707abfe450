// Language manager, TranslateText and the locale list (headless).
#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCodec>

#include <ostream>
#include <thread>

// Lets gtest show QString values in failure messages as quoted text rather than as raw bytes.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QByteArray ReadBytes(const QString &name)
{
    QFile file(name);
    // A file that cannot be opened reads as empty bytes, so before-and-after comparisons treat a
    // missing file like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    // Truncate drops old content when a case writes a shorter file; a failed open ends only this
    // helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A resource folder with a German-free English file and a few others.
class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The manager is shared through instance(), so every test starts from a reset one with
        // translation switched on; the two files written next stay closed until a test calls open.
        TLanguageManager::instance().reset();
        SetTranslationActive(true);
        CurrentLanguage = 0;
        WriteBytes(lng(QStringLiteral("1033")),
                   "[Global]\r\nPROGRAMMWIRDBEENDET=Program is ending\r\nFRAGE=Question\r\n\r\n");
        WriteBytes(lng(QStringLiteral("1036")), "[Global]\r\nFRAGE=Question (fr)\r\n\r\n");
    }
    void TearDown() override
    {
        TLanguageManager::instance().reset();
        // Leaves translation off for the tests of other fixtures that run afterwards.
        SetTranslationActive(false);
    }
    QString lng(const QString &name) const { return dir.filePath(name + QStringLiteral(".lng")); }
    // What a fresh reader finds in a language file.
    QString stored(const QString &name, const QString &key) const
    {
        TIniDocument doc;
        // A separate reader, so the check sees what reached the disk rather than the manager's
        // memory; "<absent>" tells a missing key from an empty value.
        doc.load(lng(name));
        bool found = false;
        const QString value = doc.value(QStringLiteral("Global"), key, &found);
        return found ? DecodeLngValue(value) : QStringLiteral("<absent>");
    }
    void open(const QString &name)
    {
        // The folder comes first because setLanguage accepts only a language whose file the folder
        // holds and returns false for any other.
        TLanguageManager::instance().setDirectory(dir.path());
        ASSERT_TRUE(TLanguageManager::instance().setLanguage(name));
    }

    QTemporaryDir dir;
};

TEST_F(TranslateTest, ListsLanguageFilesOfTheFolder)
{
    // A file without the .lng ending is not listed, and names appear without the ending; setting
    // the folder alone selects no language.
    WriteBytes(dir.filePath(QStringLiteral("notes.txt")), "x");
    TLanguageManager::instance().setDirectory(dir.path());
    QStringList names = TLanguageManager::instance().languages();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("1033"), QStringLiteral("1036")}));
    EXPECT_EQ(TLanguageManager::instance().languageCount(), 2);
    EXPECT_TRUE(TLanguageManager::instance().language().isEmpty());
}

TEST_F(TranslateTest, LooksUpTranslationByKey)
{
    open(QStringLiteral("1033"));
    // The key is built from the text: "Programm wird beendet" loses its blanks and is upper-cased
    // to PROGRAMMWIRDBEENDET, the entry written in SetUp.
    EXPECT_EQ(TranslateText(QStringLiteral("Programm wird beendet")), QStringLiteral("Program is ending"));
    // Blanks, punctuation and letter case do not change the key.
    EXPECT_EQ(TranslateText(QStringLiteral("programm WIRD beendet.")), QStringLiteral("Program is ending"));
    EXPECT_EQ(TranslateText(QStringLiteral(" F r a g e ")), QStringLiteral("Question"));
}

TEST_F(TranslateTest, MissingTextIsAddedAndReturnedInGerman)
{
    open(QStringLiteral("1033"));
    // A missing text comes back unchanged and is appended to the file under its key, here FEHLER.
    EXPECT_EQ(TranslateText(QStringLiteral(" F e h l e r ")), QStringLiteral(" F e h l e r "));
    // Stored so that the blanks survive the file.
    EXPECT_EQ(stored(QStringLiteral("1033"), QStringLiteral("FEHLER")), QStringLiteral(" F e h l e r "));
    EXPECT_TRUE(ReadBytes(lng(QStringLiteral("1033"))).contains("FEHLER=\" F e h l e r \""));
    // The earlier entries are kept.
    EXPECT_EQ(stored(QStringLiteral("1033"), QStringLiteral("FRAGE")), QStringLiteral("Question"));
    // The second text with the same key finds the first one's entry.
    EXPECT_EQ(TranslateText(QStringLiteral("Fehler")), QStringLiteral(" F e h l e r "));
}

TEST_F(TranslateTest, WithoutAddingMissingTextGivesEmptyText)
{
    open(QStringLiteral("1033"));
    const QByteArray before = ReadBytes(lng(QStringLiteral("1033")));
    // Passing false asks not to add the text: the result is an empty QString and the file's bytes
    // stay the same.
    EXPECT_EQ(TranslateText(QStringLiteral("Unbekannt"), false), QString());
    EXPECT_EQ(ReadBytes(lng(QStringLiteral("1033"))), before);
}

TEST_F(TranslateTest, TextsThatChangeNothing)
{
    struct Case {
        const char *what;
        bool active;
        bool openFile;
        QString text;
    };
    const Case cases[] = {
        {"empty text", true, true, QString()},
        {"selection not created yet", false, true, QStringLiteral("Neu")},
        {"no language file open", true, false, QStringLiteral("Neu")},
        {"text without key characters", true, true, QStringLiteral(" -- ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset and reopen for each case, so a file or flag from the case before does not carry
        // over; the flag is set after opening.
        TLanguageManager::instance().reset();
        TLanguageManager::instance().setDirectory(dir.path());
        if (c.openFile) {
            ASSERT_TRUE(TLanguageManager::instance().setLanguage(QStringLiteral("1033")));
        }
        SetTranslationActive(c.active);
        const QByteArray before = ReadBytes(lng(QStringLiteral("1033")));
        // In each case the text is returned as given and no byte of the file changes; " -- " has
        // no characters that go into a key.
        EXPECT_EQ(TranslateText(c.text), c.text);
        EXPECT_EQ(ReadBytes(lng(QStringLiteral("1033"))), before);
    }
}

TEST_F(TranslateTest, AngleBracketWithoutTagStaysInKey)
{
    open(QStringLiteral("1033"));
    TranslateText(QStringLiteral("a < b"));
    // The lone '<' is not taken for a tag, so "a < b" gives the key A_KL_B, while tags such as
    // <sub> in the next test are dropped.
    EXPECT_EQ(stored(QStringLiteral("1033"), QStringLiteral("A_KL_B")), QStringLiteral("a < b"));
}

// "[Global]" with these entries, as the program writes it.
QByteArray GlobalSection(const QStringList &entries)
{
    QByteArray out = "[Global]\r\n";
    // Each entry is UTF-8 and ends in CRLF; the trailing empty line closes the section, so an
    // empty list gives just the header and a blank line.
    for (const QString &entry : entries) out += entry.toUtf8() + "\r\n";
    return out + "\r\n";
}

// A label's markup and a plain text share a key; the plain text (a CRV keyword,
// a device status) must never be given the markup.
TEST_F(TranslateTest, MarkupTextAndPlainTextKeepSeparateEntries)
{
    // Tags are dropped from the key but their contents kept, so "U <sub>R</sub>" and "UR" both
    // give UR, and "Zeile<BR>zwei" and "Zeile zwei" both give ZEILEZWEI.
    const struct {
        QString markup;
        QString plain;
        QString key;
    } cases[] = {
        {QStringLiteral("U <sub>R</sub>"), QStringLiteral("UR"), QStringLiteral("UR")},
        {QStringLiteral("U <sub>D</sub>"), QStringLiteral("UD"), QStringLiteral("UD")},
        {QStringLiteral("I <sub>R</sub>"), QStringLiteral("IR"), QStringLiteral("IR")},
        {QStringLiteral("I <sub>D</sub>"), QStringLiteral("ID"), QStringLiteral("ID")},
        {QStringLiteral("U <sub>direkt</sub>"), QStringLiteral("U direkt"), QStringLiteral("UDIREKT")},
        {QStringLiteral("Zeile<BR>zwei"), QStringLiteral("Zeile zwei"), QStringLiteral("ZEILEZWEI")},
    };
    for (const auto &c : cases) {
        for (const bool markupFirst : {true, false}) {
            SCOPED_TRACE(c.markup.toStdString() + (markupFirst ? " first" : " second"));
            // Each pass starts from an empty file and a reset manager, so entries of the earlier
            // pass or order cannot answer the lookups.
            WriteBytes(lng(QStringLiteral("1031")), GlobalSection({}));
            TLanguageManager::instance().reset();
            open(QStringLiteral("1031"));
            const QString first = markupFirst ? c.markup : c.plain;
            const QString second = markupFirst ? c.plain : c.markup;
            // The file has no entries, so each text comes back unchanged the first time; the
            // repeat lookups check that each finds its own entry, not the other's.
            EXPECT_EQ(TranslateText(first), first);
            EXPECT_EQ(TranslateText(second), second);
            EXPECT_EQ(TranslateText(c.plain), c.plain);
            EXPECT_EQ(TranslateText(c.markup), c.markup);
            const QString plainEntry = c.key + QLatin1Char('=') + c.plain;
            const QString markupEntry = c.key + QStringLiteral(".HTML=") + c.markup;
            // The file must hold exactly two entries in the order of first use, the plain text
            // under the bare key and the markup under key.HTML; for UR with markup first that is
            // UR.HTML=U <sub>R</sub> then UR=UR.
            EXPECT_EQ(QString::fromUtf8(ReadBytes(lng(QStringLiteral("1031")))),
                      QString::fromUtf8(GlobalSection(markupFirst ? QStringList{markupEntry, plainEntry}
                                                                  : QStringList{plainEntry, markupEntry})));
        }
    }
}

// Files written before markup texts had entries of their own stay usable.
TEST_F(TranslateTest, SharedEntriesOfOlderFiles)
{
    const QString label = QStringLiteral("U <sub>R</sub>");
    // Each case gives the old file, the results expected for the markup and the plain text, and
    // the file expected afterwards, which is the same for both lookup orders.
    const struct {
        const char *what;
        QString markup;
        QString plain;
        QStringList before;
        QString markupResult;
        QString plainResult;
        QStringList after;
    } cases[] = {
        {"label's German text under the shared key",
         label,
         QStringLiteral("UR"),
         {QStringLiteral("UR=U <sub>R</sub>")},
         label,
         QStringLiteral("UR"),
         {QStringLiteral("UR=UR"), QStringLiteral("UR.HTML=U <sub>R</sub>")}},
        {"translation with markup",
         label,
         QStringLiteral("UR"),
         {QStringLiteral("UR=V <sub>R</sub>")},
         QStringLiteral("V <sub>R</sub>"),
         QStringLiteral("UR"),
         {QStringLiteral("UR=UR"), QStringLiteral("UR.HTML=V <sub>R</sub>")}},
        {"plain translation serves both",
         QStringLiteral("U <sub>direkt</sub>"),
         QStringLiteral("U direkt"),
         {QStringLiteral("UDIREKT=U direct")},
         QStringLiteral("U direct"),
         QStringLiteral("U direct"),
         {QStringLiteral("UDIREKT=U direct")}},
    };
    // A markup value under the bare key moves to key.HTML and the bare key gets the plain text
    // itself, as in UR=UR; a value without markup stays shared, so both texts get "U direct" and
    // the file does not change.
    for (const auto &c : cases) {
        for (const bool markupFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (markupFirst ? ", label first" : ", label second"));
            WriteBytes(lng(QStringLiteral("1033")), GlobalSection(c.before));
            TLanguageManager::instance().reset();
            open(QStringLiteral("1033"));
            const QString first = markupFirst ? c.markup : c.plain;
            const QString second = markupFirst ? c.plain : c.markup;
            EXPECT_EQ(TranslateText(first), markupFirst ? c.markupResult : c.plainResult);
            EXPECT_EQ(TranslateText(second), markupFirst ? c.plainResult : c.markupResult);
            EXPECT_EQ(TranslateText(c.markup), c.markupResult);
            EXPECT_EQ(TranslateText(c.plain), c.plainResult);
            EXPECT_EQ(QString::fromUtf8(ReadBytes(lng(QStringLiteral("1033")))),
                      QString::fromUtf8(GlobalSection(c.after)));
        }
    }
}

// Whatever the reader does not understand goes back to the file unchanged when
// a missing text is added.
TEST_F(TranslateTest, AdditionKeepsLinesTheReaderDoesNotUse)
{
    const struct {
        const char *what;
        QByteArray before;
        QString lookup;
        QString translation;
        QByteArray after;  // once "Neu" is added
    } cases[] = {
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[Global]\r\nFRAGE=Frage \xC3\xBC\r\n\r\n",
         QStringLiteral("Frage"), QStringLiteral("Frage ü"),
         "\xEF\xBB\xBF[Global]\r\nFRAGE=Frage \xC3\xBC\r\nNEU=Neu\r\n\r\n"},
        {"lines before the first section",
         "; English, 2019\r\nVersion=3\r\n\r\n[Global]\r\nFRAGE=Question\r\n", QStringLiteral("Frage"),
         QStringLiteral("Question"),
         "; English, 2019\r\nVersion=3\r\n\r\n[Global]\r\nFRAGE=Question\r\nNEU=Neu\r\n"},
        {"comments and odd lines",
         "[Global]\r\n; checked\r\nFRAGE = Question\r\nno entry\r\n=no key\r\n\r\n[FoX]\r\nA.text=a\r\n",
         QStringLiteral("Frage"), QStringLiteral("Question"),
         "[Global]\r\n; checked\r\nFRAGE = Question\r\nNEU=Neu\r\nno entry\r\n=no "
         "key\r\n\r\n[FoX]\r\nA.text=a\r\n"},
        {"a section in two parts",
         "[Global]\r\nFRAGE=Question\r\n[FoX]\r\nA.text=a\r\n[Global]\r\nZWEI=Two\r\n",
         QStringLiteral("zwei"), QStringLiteral("Two"),
         "[Global]\r\nFRAGE=Question\r\nNEU=Neu\r\n[FoX]\r\nA.text=a\r\n[Global]\r\nZWEI=Two\r\n"},
        {"line feeds only, no final line end", "[Global]\nFRAGE=Question", QStringLiteral("Frage"),
         QStringLiteral("Question"), "[Global]\nFRAGE=Question\nNEU=Neu"},
    };
    // Each case first looks up a text to show that the reader understood the file, then adds
    // "Neu"; the expected bytes place NEU=Neu right after the last entry of the first [Global]
    // part, before odd lines, blank lines and any later part.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(lng(QStringLiteral("1033")), c.before);
        TLanguageManager::instance().reset();
        open(QStringLiteral("1033"));
        // "zwei" finding Two shows that the second part of a split section is read as well, and
        // "Frage ü" that a file with a byte order mark is read as UTF-8.
        EXPECT_EQ(TranslateText(c.lookup), c.translation);
        EXPECT_EQ(TranslateText(QStringLiteral("Neu")), QStringLiteral("Neu"));
        // The comparison is byte for byte, so the byte order mark, LF line ends and a missing
        // final line end must all survive; "FRAGE = Question" shows that blanks around '=' are
        // read too.
        EXPECT_EQ(ReadBytes(lng(QStringLiteral("1033"))), c.after);
    }
}

// Each language file is in its language's Windows code page; a German text
// added to it keeps letters that the code page lacks.
TEST_F(TranslateTest, LanguageFilesInTheirCodePages)
{
    const struct {
        const char *language;
        const char *codePage;
        QString question;
        QByteArray storedAddition;
    } cases[] = {
        {"1045", "windows-1250", QStringLiteral("Pytanie: źdźbło, łąka"), "PRUEFUNG=Prüfung"},
        {"1049", "windows-1251", QStringLiteral("Вопрос"), "PRUEFUNG=\"Pr\\u00fcfung\""},
        {"1032", "windows-1253", QStringLiteral("Ερώτηση"), "PRUEFUNG=\"Pr\\u00fcfung\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        const QString name = QString::fromLatin1(c.language);
        // The file is written in the case's code page, so reading the question back checks that
        // the manager decodes it in that code page.
        QTextCodec *codec = QTextCodec::codecForName(c.codePage);
        ASSERT_NE(codec, nullptr);
        const QString before = QStringLiteral("[Global]\r\nFRAGE=") + c.question + QStringLiteral("\r\n\r\n");
        WriteBytes(lng(name), codec->fromUnicode(before));
        for (int pass = 0; pass < 2; ++pass) {  // the second pass reads what the first wrote
            TLanguageManager::instance().reset();
            open(name);
            EXPECT_EQ(TranslateText(QStringLiteral("Frage")), c.question);
            // "Prüfung" gives the key PRUEFUNG; the second pass must find the entry the first
            // added rather than add it again, so the file ends with one such line.
            EXPECT_EQ(TranslateText(QString::fromUtf8("Prüfung")), QString::fromUtf8("Prüfung"));
        }
        const QString after = QStringLiteral("[Global]\r\nFRAGE=") + c.question + QStringLiteral("\r\n") +
                              QString::fromUtf8(c.storedAddition) + QStringLiteral("\r\n\r\n");
        EXPECT_EQ(codec->toUnicode(ReadBytes(lng(name))), after);
    }
}

// Qt's own texts (standard buttons, file dialogs) follow the chosen language.
TEST_F(TranslateTest, QtTextsFollowTheLanguage)
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(QDir(folder).filePath(QStringLiteral("qtbase_de.qm"))))
        GTEST_SKIP() << "Qt's translations (qttranslations5-l10n) are not installed";
    const struct {
        int lcid;
        QString cancel;
    } cases[] = {
        {1031, QStringLiteral("Abbrechen")}, {1033, QStringLiteral("Cancel")},
        {1049, QStringLiteral("Отмена")},    {3079, QStringLiteral("Abbrechen")},  // Austrian German
        {0, QStringLiteral("Abbrechen")},  // the program's own language
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lcid);
        SetLanguage(c.lcid);
        // The cases alternate, so each SetLanguage call must replace Qt's texts of the case
        // before, not add to them.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), c.cancel);
    }
}

TEST_F(TranslateTest, LanguageSwitchOpensOtherFile)
{
    open(QStringLiteral("1033"));
    EXPECT_EQ(TranslateText(QStringLiteral("Frage")), QStringLiteral("Question"));
    ASSERT_TRUE(TLanguageManager::instance().setLanguage(QStringLiteral("1036")));
    EXPECT_EQ(TranslateText(QStringLiteral("Frage")), QStringLiteral("Question (fr)"));
    // An unknown language leaves the open file alone.
    EXPECT_FALSE(TLanguageManager::instance().setLanguage(QStringLiteral("1049")));
    // The failed switch must leave 1036 selected, not clear the selection.
    EXPECT_EQ(TLanguageManager::instance().language(), QStringLiteral("1036"));
}

TEST_F(TranslateTest, SetLanguageKeepsFileOfUnknownLanguage)
{
    TLanguageManager::instance().setDirectory(dir.path());
    int switches = 0;
    TLanguageManager::instance().addListener([&switches] { ++switches; });
    SetLanguage(1033);
    EXPECT_EQ(CurrentLanguage.load(), 1033);
    EXPECT_EQ(TLanguageManager::instance().language(), QStringLiteral("1033"));
    EXPECT_EQ(switches, 1);
    SetLanguage(1049);  // no file: the language is noted, the English file stays
    EXPECT_EQ(CurrentLanguage.load(), 1049);
    EXPECT_EQ(TLanguageManager::instance().language(), QStringLiteral("1033"));
    // The noted language changes while the open file and the listener count stay, so listeners
    // hear only of switches that opened a file.
    EXPECT_EQ(switches, 1);
}

TEST_F(TranslateTest, FolderChangeKeepsListedLanguageOnly)
{
    open(QStringLiteral("1036"));
    QTemporaryDir other;
    WriteBytes(QDir(other.path()).filePath(QStringLiteral("1033.lng")), "[Global]\r\n");
    TLanguageManager::instance().setDirectory(other.path());
    // 1036 is gone: no file is open and the built-in German texts apply.
    EXPECT_TRUE(TLanguageManager::instance().language().isEmpty());
    EXPECT_EQ(TranslateText(QStringLiteral("Frage")), QStringLiteral("Frage"));
    TLanguageManager::instance().setDirectory(dir.path());
    ASSERT_TRUE(TLanguageManager::instance().setLanguage(QStringLiteral("1033")));
    // Setting the same folder again must keep a language whose file it still lists.
    TLanguageManager::instance().setDirectory(dir.path());
    EXPECT_EQ(TLanguageManager::instance().language(), QStringLiteral("1033"));
}

TEST_F(TranslateTest, ConcurrentLookupsAndAdditions)
{
    open(QStringLiteral("1033"));
    constexpr int kTexts = 60;
    auto worker = [](const QString &prefix) {
        for (int i = 0; i < kTexts; ++i) {
            const QString text = prefix + QString::number(i);
            EXPECT_EQ(TranslateText(text), text);
            EXPECT_EQ(TranslateText(QStringLiteral("Programm wird beendet")),
                      QStringLiteral("Program is ending"));
        }
    };
    // Two threads add 60 new texts each while both keep looking up an existing entry, so additions
    // and lookups interleave on the one open file.
    std::thread a(worker, QStringLiteral("Erfassung "));
    std::thread b(worker, QStringLiteral("Fenster "));
    a.join();
    b.join();
    // A fresh reader must find all 120 additions on disk, so no thread's write was lost to the
    // other's; "Erfassung 0" is stored under ERFASSUNG0.
    for (int i = 0; i < kTexts; ++i) {
        EXPECT_EQ(stored(QStringLiteral("1033"), QStringLiteral("ERFASSUNG%1").arg(i)),
                  QStringLiteral("Erfassung %1").arg(i));
        EXPECT_EQ(stored(QStringLiteral("1033"), QStringLiteral("FENSTER%1").arg(i)),
                  QStringLiteral("Fenster %1").arg(i));
    }
}

TEST(LngValue, EncodingRoundTrips)
{
    // A value is stored bare unless it has leading or trailing blanks, a line break or a quote;
    // then it is quoted and CR, LF and quotes become backslash escapes. A backslash in a bare
    // value stays single, and an empty value stays empty.
    const struct {
        QString value;
        QString stored;
    } cases[] = {
        {QStringLiteral("Error"), QStringLiteral("Error")},
        {QStringLiteral(" F e h l e r "), QStringLiteral("\" F e h l e r \"")},
        {QStringLiteral("Zeile 1\r\nZeile 2"), QStringLiteral("\"Zeile 1\\r\\nZeile 2\"")},
        {QStringLiteral("\"quoted\""), QStringLiteral("\"\\\"quoted\\\"\"")},
        {QStringLiteral("a \\ b"), QStringLiteral("a \\ b")},
        {QStringLiteral("Spannung <BR>in V"), QStringLiteral("Spannung <BR>in V")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(EncodeLngValue(c.value), c.stored);
        EXPECT_EQ(DecodeLngValue(c.stored), c.value);
    }
}

TEST(Locales, CharsetsFollowCodePages)
{
    // An lcid outside the table, such as 99999, expects charset 0.
    const struct {
        int lcid;
        int charset;
    } cases[] = {{1031, 0},   {1033, 0},   {1049, 204}, {1045, 238}, {1032, 161}, {1041, 128},
                 {2052, 134}, {1028, 136}, {1055, 162}, {1067, 0},   {99999, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(CharsetOfLocale(c.lcid), c.charset) << c.lcid;
    }
}

TEST(Locales, CodePageOfLanguageFiles)
{
    // 1067 expects 0 while the unknown 99999 expects 1252, so the two cases are not handled alike.
    const struct {
        int lcid;
        int codePage;
    } cases[] = {{1031, 1252}, {1045, 1250}, {1049, 1251}, {1032, 1253},
                 {1055, 1254}, {1062, 1257}, {2074, 1250},  // Serbian (Latin) is not listed; Croatian shares
                                                            // its primary language
                 {1067, 0},    {99999, 1252}};
    for (const auto &c : cases) {
        EXPECT_EQ(LanguageCodePage(c.lcid), c.codePage) << c.lcid;
    }
}

TEST(Locales, ListIsOrderedAndDescribesLocales)
{
    const auto &list = LocaleList();
    ASSERT_FALSE(list.empty());
    // Strictly ascending lcids, so the list also holds no duplicates.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].lcid, list[i].lcid);
    for (const TLocaleInfo &info : list) {
        SCOPED_TRACE(info.lcid);
        EXPECT_EQ(QString::fromLatin1(info.abbreviation).size(), 3);
        // The primary language is the low ten bits of the LCID; the Qt locale must agree on it.
        EXPECT_EQ(info.locale().language(), info.language);
        EXPECT_FALSE(info.displayName().isEmpty());
    }
    const TLocaleInfo *german = FindLocale(1031);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->displayName(), QStringLiteral("Deutsch (Deutschland)"));
    EXPECT_EQ(german->currencySymbol(), QStringLiteral("€"));
    EXPECT_EQ(german->ansiCodePage, 1252);
}

// The shipped English file translates every literal text the program passes
// whole through TranslateText, and the component texts of the language
// selection. Texts built at run time cannot be listed here.
TEST(ShippedEnglish, TranslatesEveryOperatorText)
{
    // The macro is a string literal joined to "/../.." at compile time; the result must reach the
    // folder holding resources and the module folders scanned below.
    const QString root = QStringLiteral(TK419_TEST_DATA "/../..");
    TIniDocument english;
    ASSERT_TRUE(english.load(root + QStringLiteral("/resources/1033.lng")));
    // The texts are looked up as the program does, in a copy of the file.
    QTemporaryDir dir;
    // The manager opens a copy in a temporary folder, so whatever it does to its file never
    // touches the shipped one that english was read from.
    ASSERT_TRUE(
        QFile::copy(root + QStringLiteral("/resources/1033.lng"), dir.filePath(QStringLiteral("1033.lng"))));
    TLanguageManager::instance().reset();
    TLanguageManager::instance().setDirectory(dir.path());
    ASSERT_TRUE(TLanguageManager::instance().setLanguage(QStringLiteral("1033")));
    SetTranslationActive(true);
    auto translated = [](const QString &text) {
        // A text with an empty key counts as translated, since TranslateText returns such texts
        // unchanged; any other needs a non-empty lookup result, with adding switched off.
        return MakeTranslationKey(text).isEmpty() || !TranslateText(text, false).isEmpty();
    };

    // The literal must be the whole first argument: TranslateText(QStringLiteral("...")) or
    // TranslateText("...").
    const QRegularExpression call(
        QStringLiteral(
            "TranslateText\\(\\s*(?:(?:QStringLiteral|QString::fromUtf8|QLatin1String)\\(LIT\\)|LIT)\\s*[,)]")
            .replace(QStringLiteral("LIT"), QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"")));
    QSet<QString> missing;
    int found = 0;
    for (const QString &module : {QStringLiteral("orvlib"), QStringLiteral("app"), QStringLiteral("storage"),
                                  QStringLiteral("instrument")}) {
        QDirIterator it(root + QLatin1Char('/') + module, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = QString::fromUtf8(ReadBytes(it.next()));
            auto matches = call.globalMatch(source);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                // LIT appears twice in the pattern, once wrapped in QStringLiteral,
                // QString::fromUtf8 or QLatin1String and once bare, so only one of the two groups
                // captured and the other is null.
                QString text = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
                text.replace(QStringLiteral("\\\""), QStringLiteral("\""))
                    .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
                ++found;
                // A set, so a text used at several places is reported once.
                if (!translated(text)) missing << text;
            }
        }
    }
    // The main window's limit labels, built from the test method.
    for (const char *label : {"U <sub>R</sub>", "U <sub>D</sub>", "I <sub>R</sub>", "I <sub>D</sub>"}) {
        // They are not whole literals in a call, so the scan above cannot find them.
        if (!translated(QString::fromLatin1(label))) missing << QString::fromLatin1(label);
    }
    TLanguageManager::instance().reset();
    SetTranslationActive(false);
    // At least 11 matches, so a wrong root or a pattern that finds nothing fails instead of
    // passing with an empty list.
    EXPECT_GT(found, 10);
    EXPECT_TRUE(missing.isEmpty()) << QStringList(missing.values()).join(QStringLiteral(" | ")).toStdString();
    // These checks read the shipped file itself, in its OrvTranslator section.
    for (const QString &key : {QStringLiteral("OrvTranslator.windowTitle"), QStringLiteral("OKBtn.text"),
                               QStringLiteral("ESCBtn.text"), QStringLiteral("Localesview.header0"),
                               QStringLiteral("Localesview.header4")})
        EXPECT_FALSE(english.value(QStringLiteral("OrvTranslator"), key).isEmpty()) << key.toStdString();
}

}  // namespace
