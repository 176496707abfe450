// The save command without a window: naming, the questions, the order of the
// writers, what a failure or a cancel leaves, and the folder choice.
#include "save_flow.h"

#include "orvlib_ini.h"
#include "station.h"

#include <QDir>
#include <QFileInfo>

#include <deque>

namespace {

// The window's side of the save: answers from a script, writers that touch
// their files (or fail), and a record of what was asked and run.
class ScriptedHost : public TSaveHost {
public:
    // One scripted reply to InputText: ok false stands for a cancelled dialog, and text is what
    // the operator typed.
    struct Answer {
        bool ok;
        QString text;
    };
    // Consumed front first. When the deque runs out, InputText reports a cancel, so an unscripted
    // prompt ends the save as Cancelled.
    std::deque<Answer> answers;  // for InputText, in order
    // The single reply AskYesNo gives to every question. It defaults to yes so that replacing a
    // series goes ahead unless a test says otherwise.
    bool yes = true;
    // Only consulted when fail is set. The writer named here then reports the error "kaputt"
    // instead of writing.
    TSaveWriter failing = TSaveWriter::MesResult;
    bool fail = false;

    // Filled in call order, so tests can count prompts and questions and compare the exact error
    // texts.
    QStringList prompts, questions, errors, hints;
    std::vector<TSaveWriter> ran;
    int shown = 0;

    bool InputText(const QString &prompt, QString &value) override
    {
        prompts << prompt;
        if (answers.empty()) return false;
        const Answer a = answers.front();
        answers.pop_front();
        // On a cancel the caller's value is left as it was; only a confirmed answer overwrites it.
        if (a.ok) value = a.text;
        return a.ok;
    }
    bool AskYesNo(const QString &question) override
    {
        questions << question;
        return yes;
    }
    void ReportError(const QString &text) override { errors << text; }
    void ReportHint(const QString &text) override { hints << text; }
    void ShowState(const TSaveState &) override { ++shown; }
    bool RunWriter(TSaveWriter writer, const TSaveState &state, QString *error) override
    {
        // Recorded before the failure check, so a failing writer still appears last in ran.
        ran.push_back(writer);
        if (fail && writer == failing) {
            *error = QStringLiteral("kaputt");
            return false;
        }
        // Each writer leaves one file, so a later save finds the series.
        QDir().mkpath(state.DataPath);
        // One marker file per writer, named from the stem plus ".w" and the writer's integer
        // value, e.g. ".w2" for a writer whose value is 2.
        QFile f(SeriesFileName(state.DataPath, state.RunFileStem, QStringLiteral(".w%1").arg(int(writer))));
        f.open(QIODevice::WriteOnly);
        // The Crv writer also leaves an "_Ur.crv" file beside its marker.
        if (writer == TSaveWriter::Crv) {
            QFile crv(SeriesFileName(state.DataPath, state.RunFileStem, QStringLiteral("_Ur.crv")));
            crv.open(QIODevice::WriteOnly);
        }
        return true;
    }
};

// Builds on StationTest, which supplies Datapath, root and savedIni; each test starts from the
// state and settings below.
class SaveFlow : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        state.DataPath = Datapath;
        state.Testpfad = "/daten";
        // The title prompt is off by default, so the only prompts that appear are name prompts
        // unless a case switches titles on.
        settings.Titeleingeben = false;
    }
    // Reads a key of the "Messparameter" section from the ini file the save wrote.
    QString remembered(const char *key) const { return savedIni().value("Messparameter", key); }

    // A fixed clock, so automatic stems are predictable: this time gives "TQ00240517140359".
    const QDateTime now{QDate(2024, 5, 17), QTime(14, 3, 59)};
    ScriptedHost host;
    TSaveState state;
    TSaveSettings settings;
};

// The year is taken modulo 1000 and padded to four digits: 2024 gives "0024" and 1999 gives
// "0999". Date and time follow without separators. A name that is already set is left alone.
TEST(SaveNaming, AutomaticStemHasAFourDigitYearModuloThousand)
{
    EXPECT_EQ(AutoFileStem(QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59))), "TQ00240517140359");
    EXPECT_EQ(AutoFileStem(QDateTime(QDate(1999, 12, 31), QTime(0, 0, 1))), "TQ09991231000001");
    QString kept = "Probe_0001";
    MakeAutoFileName(kept);
    EXPECT_EQ(kept, "Probe_0001");
}

// Trailing separators are dropped and runs are collapsed, except that a leading pair of the same
// separator stays, as for a share path. Bare "///" collapses to "/".
TEST(SaveNaming, DataPathKeepsALeadingPairOnly)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/daten//tk419///", "/daten/tk419"},
        {"//server//share//", "//server/share"},
        {"\\\\srv\\\\a\\", "\\\\srv\\a"},
        {"/a/b", "/a/b"},
        {"/", "/"},
        {"///", "/"},
    };
    for (const auto &c : cases) EXPECT_EQ(NormalizeDataPath(c.first), c.second) << c.first;
}

// Only the whole word matches, in any case; a longer name or an empty one is not treated as
// unknown.
TEST(SaveNaming, UnknownTestNameIgnoresCase)
{
    EXPECT_TRUE(IsUnknownTestName("unbekannt"));
    EXPECT_TRUE(IsUnknownTestName("UNBEKANNT"));
    EXPECT_FALSE(IsUnknownTestName("unbekannt2"));
    EXPECT_FALSE(IsUnknownTestName(""));
}

// Stem, title and questions for the ways a save can be named.
TEST_F(SaveFlow, NamesTheSeries)
{
    // One naming scenario: the inputs (MES mode, header, index, title prompt, scripted answers)
    // and the expected stem, title, chart lines and prompt count.
    struct Case {
        const char *what;
        bool mes;
        QString header;
        int index;
        bool titleAsked;
        std::deque<ScriptedHost::Answer> answers;
        QString stem;
        QString titel;
        QStringList chartTitle;
        int prompts;
    };
    // A blank header is trimmed and confirmed empty, yet still gets "_0003". An MES name is used
    // as is, without index, and the title comes from ProcessstepName. A cleared MES name falls
    // back to the clock stem. An asked title puts two lines in the chart title.
    const Case cases[] = {
        {"name filled, no title: no dialog", false, "Probe", 7, false, {}, "Probe_0007", "", {"Test : Probe_0007"}, 0},
        {"empty name confirmed empty", false, "  ", 3, false, {{true, ""}}, "_0003", "", {"Test : _0003"}, 1},
        {"MES name 4711", true, "4711", 5, false, {}, "4711", "Sperrtest", {"Test : 4711"}, 0},
        {"MES name cleared", true, "", 5, false, {{true, " "}}, "TQ00240517140359", "Sperrtest",
         {"Test : TQ00240517140359"}, 1},
        {"title asked", false, "Probe", 7, true, {{true, "Serie A"}}, "Probe_0007", "Serie A",
         {"Test  : Serie A", "Datei : Probe_0007"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost h;
        h.answers = c.answers;
        // Each case works on copies, so the answers and state of one case cannot leak into the
        // next.
        TSaveState s = state;
        s.MesMode = c.mes;
        s.Testheader = c.header;
        s.LfdNr = c.index;
        s.LotNo = "L1";
        s.DUT = "7";
        s.ProcessstepName = "Sperrtest";
        TSaveSettings set = settings;
        set.Titeleingeben = c.titleAsked;
        EXPECT_EQ(RunSave(h, s, set, now), TSaveResult::Saved);
        EXPECT_EQ(s.RunFileStem, c.stem);
        EXPECT_EQ(s.Testtitel, c.titel);
        EXPECT_EQ(s.ChartTitle, c.chartTitle);
        EXPECT_EQ(h.prompts.size(), c.prompts);
    }
}

// In MES mode with an empty header, the name prompt is preset from LotNo and DUT joined by a
// space.
TEST_F(SaveFlow, MesModeOffersLotAndDutAsTheName)
{
    state.MesMode = true;
    state.LotNo = "L42";
    state.DUT = "0815";
    host.answers = {{false, ""}};
    EXPECT_EQ(RunSave(host, state, settings, now), TSaveResult::Cancelled);
    ASSERT_EQ(host.prompts.size(), 1);
    EXPECT_EQ(host.prompts[0], QString::fromUtf8("Dateiname für diesen Test"));
    // The preset went back into the field, trimmed; nothing was written.
    EXPECT_EQ(state.Testheader, "L42 0815");
    EXPECT_TRUE(host.ran.empty());
}

TEST_F(SaveFlow, WritersRunInTheirOrderAndOnlyWhenSwitchedOn)
{
    struct Case {
        bool mes, xls, crv, jpg, xy, xyt;
        std::vector<TSaveWriter> ran;
    };
    using W = TSaveWriter;
    // The order is fixed as MesResult, Xls, Crv, CurveJpg, PictureJpg. The third case shows
    // PictureJpg running with only the XYT switch on while CurveJpg stays off with the Jpg switch
    // off.
    const Case cases[] = {
        {true, true, true, true, true, true, {W::MesResult, W::Xls, W::Crv, W::CurveJpg, W::PictureJpg}},
        {false, true, true, true, true, true, {W::Xls, W::Crv, W::CurveJpg, W::PictureJpg}},
        {false, false, true, false, false, true, {W::Crv, W::PictureJpg}},
        {false, false, false, false, false, false, {}},
    };
    for (const Case &c : cases) {
        ScriptedHost h;
        TSaveState s = state;
        s.MesMode = c.mes;
        s.Testheader = "Probe";
        TSaveSettings set = settings;
        set.SpeichernalsXLS = c.xls;
        set.SpeichernalsCRV = c.crv;
        set.SpeichernalsJpg = c.jpg;
        set.Speichern_XY = c.xy;
        set.Speichern_XYT = c.xyt;
        EXPECT_EQ(RunSave(h, s, set, now), TSaveResult::Saved);
        EXPECT_EQ(h.ran, c.ran);
    }
}

// Whichever of these writers fails, the save stops there, reports its text once, keeps index 4 and
// remembers nothing in the ini.
TEST_F(SaveFlow, AFailingWriterEndsTheSaveAndKeepsIndexAndKeys)
{
    using W = TSaveWriter;
    for (W failing : {W::MesResult, W::Crv, W::CurveJpg, W::PictureJpg}) {
        ScriptedHost h;
        h.fail = true;
        h.failing = failing;
        TSaveState s = state;
        s.MesMode = true;
        s.Testheader = "Probe";
        s.LfdNr = 4;
        EXPECT_EQ(RunSave(h, s, settings, now), TSaveResult::Failed);
        // The failing writer being the last one recorded proves that no later writer was started.
        EXPECT_EQ(h.ran.back(), failing) << "later writers must not run";
        EXPECT_EQ(h.errors, QStringList{"kaputt"});
        EXPECT_EQ(s.LfdNr, 4);
        EXPECT_FALSE(savedIni().hasKey("Messparameter", "LetzteVersuchsNr"));
    }
}

// Index 12 saves as Probe_0012 and then moves to 13. The remembered path is the trimmed Testpfad
// joined with the header.
TEST_F(SaveFlow, ASavedSeriesAdvancesTheIndexAndIsRemembered)
{
    state.Testheader = "Probe";
    state.LfdNr = 12;
    state.Testpfad = "  /daten/tk ";
    EXPECT_EQ(RunSave(host, state, settings, now), TSaveResult::Saved);
    EXPECT_EQ(state.LfdNr, 13);
    EXPECT_EQ(state.SavedLfdNr, 12);  // the series' own index, for its record
    EXPECT_EQ(remembered("LetzterVersuchsPfad"), "/daten/tk/Probe");
    EXPECT_EQ(remembered("LetzteVersuchsNr"), "13");

    // With DateiAutomatik off, the index is used (Probe_0013) but not advanced, so SavedLfdNr and
    // LfdNr both end at 13.
    settings.DateiAutomatik = false;
    EXPECT_EQ(RunSave(host, state, settings, now), TSaveResult::Saved);
    EXPECT_EQ(state.RunFileStem, "Probe_0013");
    EXPECT_EQ(state.LfdNr, 13);
    EXPECT_EQ(state.SavedLfdNr, 13);
}

// Each case cancels at a different prompt. Besides returning Cancelled, it must leave no writer
// run, the index unchanged, nothing remembered and no file in the data path.
TEST_F(SaveFlow, CancelledQuestionsWriteNothing)
{
    struct Case {
        const char *what;
        QString header;
        bool title;
        std::deque<ScriptedHost::Answer> answers;
    };
    const Case cases[] = {
        {"file name", "", false, {{false, ""}}},
        {"title", "Probe", true, {{false, ""}}},
        {"title after the name", "", true, {{true, "Probe"}, {false, ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost h;
        h.answers = c.answers;
        TSaveState s = state;
        s.Testheader = c.header;
        s.LfdNr = 8;
        TSaveSettings set = settings;
        set.Titeleingeben = c.title;
        EXPECT_EQ(RunSave(h, s, set, now), TSaveResult::Cancelled);
        EXPECT_TRUE(h.ran.empty());
        EXPECT_EQ(s.LfdNr, 8);
        EXPECT_FALSE(savedIni().hasKey("Messparameter", "LetzterVersuchsPfad"));
        EXPECT_TRUE(QDir(Datapath).entryList(QDir::Files).isEmpty());
    }
}

// Whatever makes a save meet the stem of an earlier one (the last index, an
// index set back or not advancing, an MES name used again), the earlier series
// is replaced only when the operator says so.
TEST_F(SaveFlow, AnEarlierSeriesIsReplacedOnlyAfterAsking)
{
    struct Case {
        const char *what;
        bool mes, automatik;
        int lfdNr;
        const char *stem;
    };
    const Case cases[] = {
        {"last index", false, true, 9999, "Probe_9999"},
        {"index not advancing", false, false, 7, "Probe_0007"},
        {"MES name used again", true, true, 7, "Probe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied per case, so the first save never finds an earlier series from the previous
        // case.
        QDir(Datapath).removeRecursively();
        ScriptedHost h;
        TSaveState s = state;
        s.MesMode = c.mes;
        s.Testheader = "Probe";
        s.LfdNr = c.lfdNr;
        TSaveSettings set = settings;
        set.DateiAutomatik = c.automatik;
        // The first save finds nothing to replace.
        EXPECT_EQ(RunSave(h, s, set, now), TSaveResult::Saved);
        EXPECT_TRUE(h.questions.isEmpty());
        EXPECT_EQ(s.RunFileStem, c.stem);
        // Resets the index so the next save computes the same stem, however the first save moved
        // it.
        s.LfdNr = c.lfdNr;

        h.yes = false;
        h.ran.clear();
        // A "no" gives Declined: the question named the stem, nothing was written and the index is
        // unchanged.
        EXPECT_EQ(RunSave(h, s, set, now), TSaveResult::Declined);
        ASSERT_EQ(h.questions.size(), 1);
        EXPECT_TRUE(h.questions[0].contains(c.stem));
        EXPECT_TRUE(h.ran.empty());
        EXPECT_EQ(s.LfdNr, c.lfdNr);

        h.yes = true;
        EXPECT_EQ(RunSave(h, s, set, now), TSaveResult::Saved);
        // With the default settings four writers run; MES mode adds MesResult as a fifth.
        EXPECT_EQ(h.ran.size(), c.mes ? 5u : 4u);
    }
}

// Every save is a measurement of its own: its time goes into its MES documents.
TEST_F(SaveFlow, EachSaveCarriesItsOwnTime)
{
    // The same clock would give both saves one time; the second save passes now plus 65 seconds
    // and must store that.
    state.MesMode = true;
    state.Testheader = "L42 D001";
    EXPECT_EQ(RunSave(host, state, settings, now), TSaveResult::Saved);
    EXPECT_EQ(state.SavedAt, now);
    state.Testheader = "L42 D003";
    EXPECT_EQ(RunSave(host, state, settings, now.addSecs(65)), TSaveResult::Saved);
    EXPECT_EQ(state.SavedAt, now.addSecs(65));
}

TEST_F(SaveFlow, TypedNamesStayInsideTheDataPath)
{
    // Names that climb out of the folder, use backslashes, or hold a slash and a newline must
    // still yield files directly in the data path, with one hint to the operator.
    for (const QString &typed : {QString("../../etc/passwd"), QString(".."), QString("a\\..\\b"), QString("x/\ny")}) {
        ScriptedHost h;
        h.answers = {{true, typed}};
        TSaveState s = state;
        s.Testheader.clear();
        EXPECT_EQ(RunSave(h, s, settings, now), TSaveResult::Saved) << typed.toStdString();
        for (const QString &name : SeriesFileNames(s.DataPath, s.RunFileStem))
            EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(Datapath).absolutePath()) << name.toStdString();
        EXPECT_EQ(h.hints.size(), 1) << "the operator is told the name changed";
        EXPECT_FALSE(s.Testheader.contains('/'));
    }
}

TEST_F(SaveFlow, ChosenFolderBecomesTheDataPath)
{
    // Doubled and trailing slashes are normalized to root + "/neu". The global Datapath, the state
    // and the PATH entry of the ini all take that value.
    const QString chosen = root + "//neu///";
    QDir().mkpath(root + "/neu");
    state.Testheader = "Probe";
    state.LfdNr = 3;
    QString error;
    ASSERT_TRUE(ApplyChosenDataPath(chosen, state, &error));
    EXPECT_EQ(Datapath, root + "/neu");
    EXPECT_EQ(state.DataPath, root + "/neu");
    EXPECT_EQ(savedIni().value("PATH", "Datapath"), root + "/neu");
    // The remembered path joins the new folder with the header, and index 3 is remembered
    // unchanged.
    EXPECT_EQ(remembered("LetzterVersuchsPfad"), root + "/neu/Probe");
    EXPECT_EQ(remembered("LetzteVersuchsNr"), "3");
}

TEST_F(SaveFlow, AMissingFolderIsReportedAndChangesNothing)
{
    const QString before = Datapath;
    QString error;
    // The folder is not created. The call returns false with the German error text, and neither
    // Datapath nor the ini is changed.
    EXPECT_FALSE(ApplyChosenDataPath(root + "/fehlt", state, &error));
    EXPECT_EQ(error, "Pfad " + root + "/fehlt konnte nicht erstellt werden");
    EXPECT_EQ(Datapath, before);
    EXPECT_FALSE(savedIni().hasKey("Messparameter", "LetzterVersuchsPfad"));
}

}  // namespace
