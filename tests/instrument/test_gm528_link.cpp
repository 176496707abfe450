// The GM528 protocol core against a fake line: replies, values and change
// marks, commands, waits, the log and the receive buffer.
#include "link_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// Each test gets a new TGm528Link over the fake port. A settle time of 0 and a busy wait of 200 ms
// keep the waits short, and Reset followed by LoadTexts gives a known start with the default texts
// written.
class LinkTest : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        link.reset(new TGm528Link(&port));
        link->setSettleMs(0);
        link->setBusyWaitMs(200);
        link->Reset();
        link->LoadTexts();
    }
    void TearDown() override
    {
        link.reset();
        StationFixture::TearDown();
    }
    // Pushes the bytes through the fake port as if the device had sent them, so the link evaluates
    // them at once.
    void receive(const char *text) { port.deliver(QByteArray(text)); }
    // Reads every value, which clears every change mark.
    void readAll()
    {
        link->Pruefmethode();
        link->Spannungslimit();
        link->Status();
        link->MessU();
    }
    // True while any of the four change marks is still set.
    bool anyMark() const
    {
        return link->MethodeGeaendert() || link->ParameterGeaendert() || link->StatusGeaendert() ||
               link->MesswerteGeaendert();
    }

    TFakePort port;
    std::unique_ptr<TGm528Link> link;
};

// ---------------------------------------------------------------- I replies

TEST_F(LinkTest, StatusReplyStoresValuesAndShowsHint)
{
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    // Status 5 with method 0 and U 1500 is read here. The wire current 12345 is divided by 100 to
    // give 123.45, and the text for status 5 is sent as a hint.
    receive("I5,0,1500,12345#");
    EXPECT_TRUE(link->StatusGeaendert());
    EXPECT_TRUE(link->MesswerteGeaendert());
    EXPECT_FALSE(link->MethodeGeaendert());  // method was 0 already
    EXPECT_EQ(link->Status(), 5);
    EXPECT_EQ(link->Statustext(), "U Limit");
    EXPECT_EQ(link->Pruefmethode(), 0);
    EXPECT_EQ(link->MessU(), 1500);
    EXPECT_DOUBLE_EQ(link->MessI(), 123.45);
    ASSERT_EQ(hints.count(), 1);
    EXPECT_EQ(hints[0][0].toString(), "U Limit");
}

TEST_F(LinkTest, StatusReplySetsMethodMarkWhenMethodChanges)
{
    receive("G1000,10,1,0,5#");
    readAll();
    receive("I5,0,1500,12345#");
    EXPECT_TRUE(link->MethodeGeaendert());
    EXPECT_EQ(link->Pruefmethode(), 0);
}

TEST_F(LinkTest, StatusThreeKeepsMeasuredValuesAndHidesMessage)
{
    // The first report leaves U 7 and a current of 8, which reads as 0.08. Status 3 then takes the
    // method but keeps these measured values, and sends hideMessage instead of a hint.
    receive("I5,0,7,8#");
    readAll();
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    QSignalSpy hides(link.get(), &TGm528Link::hideMessage);
    receive("I3,2,100,200#");
    EXPECT_EQ(link->Status(), 3);
    EXPECT_EQ(link->Pruefmethode(), 2);
    EXPECT_FALSE(link->MesswerteGeaendert());
    EXPECT_EQ(link->MessU(), 7);
    EXPECT_DOUBLE_EQ(link->MessI(), 0.08);
    EXPECT_EQ(link->Statustext(), "");
    EXPECT_EQ(hints.count(), 0);
    EXPECT_EQ(hides.count(), 1);
}

TEST_F(LinkTest, StatusZeroAsksForParametersAtOnce)
{
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    QSignalSpy hides(link.get(), &TGm528Link::hideMessage);
    // Status 0 sends "G;" at once and marks G as pending, without any hint or hide.
    receive("I0,0#");
    ASSERT_EQ(port.writes.size(), 1);
    EXPECT_EQ(port.writes[0], "G;");
    EXPECT_TRUE(link->Pending('G'));
    EXPECT_EQ(hints.count() + hides.count(), 0);
}

TEST_F(LinkTest, HintRepeatsOnEveryStatusReplyButMarksOnlyOnChange)
{
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    // Status 10 is sent as a hint on every report, even when nothing has changed.
    receive("I10,1,0,0#");
    readAll();
    receive("I10,1,0,0#");
    EXPECT_FALSE(anyMark());
    EXPECT_EQ(hints.count(), 2);
}

TEST_F(LinkTest, StatusAboveTwentyIsIgnored)
{
    receive("I6,0,5,5#");
    readAll();
    receive("I21,1,9,9#");
    // The out-of-range status sets no status mark, yet the rest of the reply is still evaluated.
    EXPECT_FALSE(link->StatusGeaendert());
    EXPECT_EQ(link->Status(), 6);
    // The stored status (6) still admits the measured values.
    EXPECT_EQ(link->MessU(), 9);
    EXPECT_EQ(link->Pruefmethode(), 1);
}

TEST_F(LinkTest, SameReplyTwiceSetsMarksOnlyOnce)
{
    // The first report changes status, method and values, so all three marks are set. The
    // identical second report, after readAll, sets none of them.
    receive("I5,1,1500,12345#");
    EXPECT_TRUE(link->StatusGeaendert() && link->MethodeGeaendert() && link->MesswerteGeaendert());
    readAll();
    receive("I5,1,1500,12345#");
    EXPECT_FALSE(anyMark());
    receive("G1500,1000,1,2,10#");
    EXPECT_TRUE(link->ParameterGeaendert());
    // Reading the current limit alone clears the parameter mark, so the repeated G reply shows
    // that an unchanged reply sets no mark again.
    link->Stromlimit();
    receive("G1500,1000,1,2,10#");
    EXPECT_FALSE(link->ParameterGeaendert());
}

// ---------------------------------------------------------------- G replies

TEST_F(LinkTest, ParameterReplyForDirectMethodStoresDuration)
{
    // The first reply sets frequency code 4 and ramp 7. The four-field reply then sets U 1500, a
    // wire current of 1000 read as 100, method 3 and a wire duration of 250 read as 2.5, and
    // leaves the code and ramp alone. It also clears the pending G.
    receive("G100,10,0,4,7#");
    readAll();
    receive("G1500,1000,3,250#");
    EXPECT_TRUE(link->ParameterGeaendert());
    EXPECT_TRUE(link->MethodeGeaendert());
    EXPECT_EQ(link->Spannungslimit(), 1500);
    EXPECT_DOUBLE_EQ(link->Stromlimit(), 100);
    EXPECT_EQ(link->Pruefmethode(), 3);
    EXPECT_DOUBLE_EQ(link->Dauer(), 2.5);
    EXPECT_EQ(link->Frequenzcode(), 4);
    EXPECT_EQ(link->Rampe(), 7);
    EXPECT_FALSE(link->Pending('G'));
}

TEST_F(LinkTest, ParameterReplyForRampMethodStoresFrequencyAndRamp)
{
    // The four-field reply sets the duration to 3000 / 100 = 30. The five-field reply then sets U
    // 3000, a current of 50 / 10 = 5, frequency code 2 and ramp 10, and leaves the duration alone.
    receive("G1,1,2,3000#");
    readAll();
    receive("G3000,50,1,2,10#");
    EXPECT_EQ(link->Frequenzcode(), 2);
    EXPECT_EQ(link->Rampe(), 10);
    EXPECT_DOUBLE_EQ(link->Stromlimit(), 5);
    EXPECT_DOUBLE_EQ(link->Dauer(), 30);  // left from the direct report
    EXPECT_EQ(link->Spannungslimit(), 3000);
}

// Whether a value changed is decided on the received integers: 1000, 1001 and 3 read as 100.0,
// 100.1 and 0.3. Repeating the same integer never sets the mark.
TEST_F(LinkTest, ScaledValuesCompareOnTheWireScale)
{
    struct Step {
        const char *reply;
        bool changed;
        double current;
    } steps[] = {
        {"G0,1000,0,0,0#", true, 100.0},  {"G0,1000,0,0,0#", false, 100.0}, {"G0,1001,0,0,0#", true, 100.1},
        {"G0,1001,0,0,0#", false, 100.1}, {"G0,3,0,0,0#", true, 0.3},       {"G0,3,0,0,0#", false, 0.3},
    };
    for (const Step &s : steps) {
        receive(s.reply);
        EXPECT_EQ(link->ParameterGeaendert(), s.changed) << s.reply;
        EXPECT_DOUBLE_EQ(link->Stromlimit(), s.current) << s.reply;
    }
}

TEST_F(LinkTest, FieldThatIsNoNumberReadsZero)
{
    // A field that cannot be read as a number gives 0, and the other fields are still stored.
    receive("G1500,abc,1,x,10#");
    EXPECT_EQ(link->Spannungslimit(), 1500);
    EXPECT_DOUBLE_EQ(link->Stromlimit(), 0);
    EXPECT_EQ(link->Frequenzcode(), 0);
    EXPECT_EQ(link->Rampe(), 10);
}

// ---------------------------------------------------------------- getters

TEST_F(LinkTest, ReadingAValueClearsOnlyItsOwnMark)
{
    // Each case reads one value and lists the four marks expected to be left after that read.
    // Statustext clears no mark.
    struct Case {
        const char *name;
        std::function<void(TGm528Link &)> read;
        bool methode, parameter, status, messwerte;  // marks left after the read
    } cases[] = {
        {"Pruefmethode", [](TGm528Link &l) { l.Pruefmethode(); }, false, true, true, true},
        {"Spannungslimit", [](TGm528Link &l) { l.Spannungslimit(); }, true, false, true, true},
        {"Stromlimit", [](TGm528Link &l) { l.Stromlimit(); }, true, false, true, true},
        {"Frequenzcode", [](TGm528Link &l) { l.Frequenzcode(); }, true, false, true, true},
        {"Rampe", [](TGm528Link &l) { l.Rampe(); }, true, false, true, true},
        {"Dauer", [](TGm528Link &l) { l.Dauer(); }, true, false, true, true},
        {"Status", [](TGm528Link &l) { l.Status(); }, true, true, false, true},
        {"MessU", [](TGm528Link &l) { l.MessU(); }, true, true, true, false},
        {"MessI", [](TGm528Link &l) { l.MessI(); }, true, true, true, false},
        {"Statustext", [](TGm528Link &l) { l.Statustext(); }, true, true, true, true},
    };
    int round = 0;
    for (const Case &c : cases) {
        // Alternate the values so that every round changes all of them.
        receive(round % 2 ? "G100,10,1,1,1#I5,0,10,10#" : "G200,20,0,2,2#I6,1,20,20#");
        ++round;
        ASSERT_TRUE(link->MethodeGeaendert() && link->ParameterGeaendert() && link->StatusGeaendert() &&
                    link->MesswerteGeaendert())
            << c.name;
        c.read(*link);
        EXPECT_EQ(link->MethodeGeaendert(), c.methode) << c.name;
        EXPECT_EQ(link->ParameterGeaendert(), c.parameter) << c.name;
        EXPECT_EQ(link->StatusGeaendert(), c.status) << c.name;
        EXPECT_EQ(link->MesswerteGeaendert(), c.messwerte) << c.name;
        // All marks are cleared before the next round so that it starts from the same state.
        readAll();
    }
}

// ---------------------------------------------------------------- errors

TEST_F(LinkTest, ErrorCodesShowTheirTexts)
{
    // ECode4 begins with "/" and is therefore not shown, while ECode5 replaces its default text
    // with "Netz fehlt".
    writeIni("[FehlerCodes]\r\nECode4=/still\r\nECode5=Netz fehlt\r\n");
    link->LoadTexts();
    struct Case {
        const char *reply;
        const char *shown;  // nullptr: nothing shown
    } cases[] = {
        {"E1", "Sicherheitsschleife unterbrochen"},
        {"E0", nullptr},
        {"E3", nullptr},  // empty text
        {"E4", nullptr},  // text beginning with "/"
        {"E5", "Netz fehlt"},
        {"E", nullptr},
        {"EX", nullptr},
        {"I5,0,1,1E2", "Fehlerstromerkennung ausgelöst"},
    };
    for (const Case &c : cases) {
        // A new spy for each case makes the count cover that one reply only.
        QSignalSpy errors(link.get(), &TGm528Link::errorMessage);
        port.deliver(QByteArray(c.reply) + "#");
        // E1 shows its default text, and E0, E3 with its empty default, E4 beginning with "/" and
        // a code without a number all show nothing. An error code following a status report in the
        // same reply is still shown.
        if (c.shown) {
            ASSERT_EQ(errors.count(), 1) << c.reply;
            EXPECT_EQ(errors[0][0].toString(), QString::fromUtf8(c.shown)) << c.reply;
        } else {
            EXPECT_EQ(errors.count(), 0) << c.reply;
        }
    }
}

TEST_F(LinkTest, ErrorOfAStatusReplyIsNotHiddenByItsStatus)
{
    QSignalSpy errors(link.get(), &TGm528Link::errorMessage);
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    QSignalSpy hides(link.get(), &TGm528Link::hideMessage);
    // Each error comes before a status report in the same reply. The error is shown and the status
    // sends neither a hint nor a hide.
    receive("E1I1,0#");
    receive("E2I5,0,10,10#");
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(hints.count() + hides.count(), 0);
    EXPECT_EQ(link->Status(), 5);  // the values are stored all the same
    EXPECT_EQ(link->MessU(), 10);
    receive("E0I5,0,10,10#");  // code 0 shows nothing, so the status hint does
    EXPECT_EQ(hints.count(), 1);
}

// An error code stops the test with the fault status 9: the error stays, as an
// error, for as long as the device holds that status; no green "Fehler" hint.
TEST_F(LinkTest, TheFaultStatusKeepsItsErrorUntilTheStatusChanges)
{
    QSignalSpy errors(link.get(), &TGm528Link::errorMessage);
    QSignalSpy held(link.get(), &TGm528Link::errorHeld);
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    // E1 arrives with status 2, and the next two reports hold the fault status 9.
    receive("E1I2,0,900,10#");
    receive("I9,0,900,10#");
    receive("I9,0,900,10#");
    // The error was sent once as an error, is held once while status 9 lasts, and no hint is sent
    // for status 9.
    EXPECT_EQ(errors.count(), 1);
    ASSERT_EQ(held.count(), 1) << "held once, not with every report";
    EXPECT_EQ(held[0][0].toString(), "Sicherheitsschleife unterbrochen");
    EXPECT_EQ(hints.count(), 0);
    // The device leaves the fault: its status hint follows as always.
    receive("I11,0#");
    EXPECT_EQ(hints.count(), 1);
    // A fault status without an error code before it is a plain hint.
    receive("I9,0,900,10#");
    EXPECT_EQ(held.count(), 1);
    EXPECT_EQ(hints.count(), 2);
    // The error in the same reply as the fault status is held from the next one on.
    receive("E2I9,0,900,10#");
    receive("I9,0,900,10#");
    ASSERT_EQ(held.count(), 2);
    EXPECT_EQ(held[1][0].toString(), QString::fromUtf8("Fehlerstromerkennung ausgelöst"));
}

// No reply for longer than the answer time to a command sent: the device is
// silent (logged, signalled once) until its next reply.
TEST_F(LinkTest, ADeviceWithoutRepliesIsSilentUntilItAnswers)
{
    link->setAnswerTimeMs(150);
    QSignalSpy silence(link.get(), &TGm528Link::silenceChanged);
    link->SendI();
    receive("I2,0,100,1#");  // answered in time
    link->SendI();
    ASSERT_TRUE(silence.wait(2000));
    EXPECT_TRUE(link->Silent());
    EXPECT_EQ(silence[0][0].toBool(), true);
    EXPECT_TRUE(link->LogLines().last().contains("150 ms")) << link->LogLines().last().toStdString();
    // Another unanswered command while the link is already silent raises no further signal.
    link->SendI();  // still silent: said once
    QTest::qWait(300);
    EXPECT_EQ(silence.count(), 1);
    // The next reply ends the silence with a false signal and is evaluated as usual.
    receive("I2,0,200,2#");
    EXPECT_FALSE(link->Silent());
    ASSERT_EQ(silence.count(), 2);
    EXPECT_EQ(silence[1][0].toBool(), false);
    EXPECT_EQ(link->MessU(), 200) << "the reply is evaluated as always";
}

TEST_F(LinkTest, TextsComeFromTheSettingsAndDefaultsAreWritten)
{
    // Loading the texts writes their defaults into the file: ECode6 and Status_11 are there.
    // ECode3 and Status_1 have empty defaults and are not written.
    EXPECT_EQ(iniValue("FEHLERCODES", "ECode6"), QString::fromUtf8("Stelltrafo zurückfahren"));
    EXPECT_EQ(iniValue("STATUSTEXTE", "Status_11"), "neues Bauteil");
    bool found = true;
    iniValue("FEHLERCODES", "ECode3", &found);
    EXPECT_FALSE(found);  // empty defaults stay out of the file
    iniValue("STATUSTEXTE", "Status_1", &found);
    EXPECT_FALSE(found);

    // Texts written under Statustexte replace the defaults for status 5 and status 2. The hint for
    // status 2 uses the new text.
    writeIni("[Statustexte]\r\nStatus_5=Spannungsgrenze\r\nStatus_2=Test laeuft\r\n");
    link->LoadTexts();
    EXPECT_EQ(link->StatusText(5), "Spannungsgrenze");
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    receive("I2,0,1,1#");
    ASSERT_EQ(hints.count(), 1);
    EXPECT_EQ(hints[0][0].toString(), "Test laeuft");
}

// ---------------------------------------------------------------- receive buffer

TEST_F(LinkTest, SplitReplyIsEvaluatedOnceWhenTheTerminatorArrives)
{
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    // A reply without its "#" stays in the buffer unevaluated until the terminator arrives.
    receive("I5,0,");
    EXPECT_FALSE(link->StatusGeaendert());
    EXPECT_EQ(link->ReceiveBuffer(), "I5,0,");
    receive("1500,1#");
    EXPECT_EQ(hints.count(), 1);
    EXPECT_EQ(link->Status(), 5);
    EXPECT_EQ(link->MessU(), 1500);
    EXPECT_DOUBLE_EQ(link->MessI(), 0.01);
    EXPECT_EQ(link->ReceiveBuffer(), "");
}

TEST_F(LinkTest, RepeatedTerminatorsAndNoiseCharactersAreSkipped)
{
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);
    // The space, ";" and CR LF inside the first report are skipped, and repeated "#" evaluate
    // nothing. That leaves one hint each for I5, I6 and I7.
    receive("I 5,0;\r\n,1500,12345###I6,0,1,1#");
    receive("##I7,0,2,2#");
    EXPECT_EQ(hints.count(), 3);
    EXPECT_EQ(link->Status(), 7);
    EXPECT_EQ(link->ReceiveBuffer(), "");
}

TEST_F(LinkTest, InputWithoutTerminatorIsBoundedAndLogged)
{
    // Input without a terminator is kept up to exactly kMaxBufferChars. Two more characters clear
    // the buffer, and the log shows the length that was reached, which is the bound plus 2.
    const QByteArray noise(TGm528Link::kMaxBufferChars, 'x');
    receive(noise.constData());
    EXPECT_EQ(link->ReceiveBuffer().size(), TGm528Link::kMaxBufferChars);  // at the bound: kept
    receive("yy");
    EXPECT_EQ(link->ReceiveBuffer(), "");
    EXPECT_TRUE(link->LogLines().last().contains(QString::number(TGm528Link::kMaxBufferChars + 2)));
    receive("I5,0,1,1#");  // the next reply is whole again
    EXPECT_EQ(link->Status(), 5);
}

// ---------------------------------------------------------------- commands

TEST_F(LinkTest, CommandLettersDecideWhatIsSent)
{
    struct Case {
        const char *command;
        const char *wire;  // nullptr: dropped
    } cases[] = {
        {"V", "V;"}, {"v", nullptr}, {"M1", "M1;"}, {"X", nullptr}, {"", nullptr}, {"P1,2", "P1,2;"},
    };
    // The fake device answers each write with its first letter and "#", which clears the pending
    // mark so that no busy wait runs.
    port.onWrite = [&](const QByteArray &b) { port.deliver(b.left(1) + "#"); };  // answering device
    for (const Case &c : cases) {
        port.writes.clear();
        const int logged = link->LogLines().size();
        // "V", "M1" and "P1,2" go out with ";" and are logged. A lowercase "v", the unknown "X"
        // and the empty command are dropped without a write or a log line.
        link->SendCommand(c.command);
        if (c.wire) {
            ASSERT_EQ(port.writes.size(), 1) << c.command;
            EXPECT_EQ(port.writes[0], c.wire);
            EXPECT_TRUE(link->LogLines().contains(QString("-> ") + c.wire)) << c.command;
        } else {
            EXPECT_TRUE(port.writes.isEmpty()) << c.command;
            EXPECT_EQ(link->LogLines().size(), logged) << c.command;
        }
    }
}

TEST_F(LinkTest, MarksFollowCommandsAndReplies)
{
    // M is marked as pending but does not make the link busy. S makes it busy until the S reply
    // arrives, and M stays pending until its own reply.
    link->SendCommand("M1");
    EXPECT_TRUE(link->Pending('M'));
    EXPECT_FALSE(link->IsBusy());  // M alone never makes the link busy
    link->SendS();
    EXPECT_TRUE(link->IsBusy());
    receive("S#");
    EXPECT_FALSE(link->IsBusy());
    EXPECT_TRUE(link->Pending('M'));
    receive("M#");
    EXPECT_FALSE(link->Pending('M'));
    // A, V, P and R each make the link busy until a reply with their letter arrives.
    for (const char *c : {"A", "V", "P", "R"}) {
        link->SendCommand(c);
        EXPECT_TRUE(link->IsBusy()) << c;
        port.deliver(QByteArray(c) + "#");
        EXPECT_FALSE(link->IsBusy()) << c;
    }
}

TEST_F(LinkTest, ControlCharactersAreLoggedVisibly)
{
    // The tab is logged as <9> but written to the line unchanged.
    link->SendCommand(QString("V\t1"));
    EXPECT_EQ(link->LogLines().last(), "-> V<9>1;");
    EXPECT_EQ(port.writes.last(), "V\t1;");
}

TEST_F(LinkTest, BusyWaitEndsWhenTheReplyArrives)
{
    link->setBusyWaitMs(60000);  // would stall the test if the reply did not end it
    link->SendS();
    bool pendingAtWrite = true;
    port.onWrite = [&](const QByteArray &b) {
        if (b == "I;") pendingAtWrite = link->Pending('S');
    };
    QTimer::singleShot(20, [&] { port.deliver("S#"); });
    link->SendI();
    EXPECT_FALSE(pendingAtWrite);
    EXPECT_EQ(port.writes.last(), "I;");
}

TEST_F(LinkTest, AnUnansweredCommandCostsOneWaitOnly)
{
    // The device is switched on after the program: "A" is never answered.
    link->setBusyWaitMs(30);
    link->SendA();
    port.onWrite = [&](const QByteArray &b) {
        if (b == "I;") port.deliver("I3,0#");
    };
    link->SendI();
    EXPECT_FALSE(link->Pending('A'));
    EXPECT_FALSE(link->IsBusy());
    EXPECT_TRUE(link->LogLines().contains("Keine Antwort auf A"));
    // Every later command goes out without waiting (a wait would stall the test).
    link->setBusyWaitMs(60000);
    link->SendI();
    link->SendI();
    EXPECT_EQ(port.writes, (QByteArrayList{"A;", "I;", "I;", "I;"}));
}

TEST_F(LinkTest, SilentDeviceCostsOneBoundedWaitPerCommand)
{
    link->setBusyWaitMs(30);
    link->SendS();
    link->SendI();
    EXPECT_FALSE(link->Pending('S'));
    EXPECT_TRUE(link->Pending('I'));
    link->SendI();
    ASSERT_EQ(port.writes.size(), 3);
    EXPECT_EQ(port.writes[2], "I;");
    EXPECT_TRUE(link->Pending('I'));
}

TEST_F(LinkTest, ShutdownSendsTheStopAlthoughTheProgramEnds)
{
    link->setBusyWaitMs(60000);  // the reply ends the wait
    port.onWrite = [&](const QByteArray &b) {
        // The R reply is delivered on the next turn of the event loop, which the shutdown wait
        // must run in order to receive it.
        if (b == "R;") QTimer::singleShot(0, [&] { port.deliver("R#"); });
    };
    ProgramEnding = true;
    // Even while the program is ending, the stop command opens the line once and sends R. An
    // ordinary R afterwards is refused.
    link->SendStopAtShutdown();  // the line was never opened: it is opened for this
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(port.writes, (QByteArrayList{"R;"}));
    link->SendR();  // an ordinary command stays refused
    EXPECT_EQ(port.writes.size(), 1);
}

TEST_F(LinkTest, ProgramEndingStopsTheBusyWait)
{
    link->setBusyWaitMs(60000);
    link->SendS();
    QTimer::singleShot(20, [] { ProgramEnding = true; });
    link->SendI();
    EXPECT_TRUE(link->Pending('I'));  // the mark is set, nothing is sent
    EXPECT_EQ(port.writes.size(), 1);
}

TEST_F(LinkTest, NothingHappensWhileProgramEnds)
{
    // While the program is ending, received text is neither buffered nor logged, ParseReply stores
    // nothing, Connect fails and no command is written.
    ProgramEnding = true;
    receive("I5,0,1,1#");
    EXPECT_EQ(link->ReceiveBuffer(), "");
    EXPECT_TRUE(link->LogLines().isEmpty());
    link->ParseReply("I5,0,1,1");
    EXPECT_FALSE(link->StatusGeaendert());
    EXPECT_FALSE(link->Connect());
    link->SendS();
    EXPECT_TRUE(port.writes.isEmpty());
}

TEST_F(LinkTest, ParametersAreSentWithManualModeOff)
{
    // URmax 1500 is sent as it is, and IRmax 100 becomes 1000 on the wire. Fields left at the
    // ParamSet defaults are sent empty, and each P command is followed by "M0;".
    ParamSet p;
    p.URmax = 1500;
    p.IRmax = 100;
    p.Frequenzcode = 0;
    p.Rampe = 5;
    port.onWrite = [&](const QByteArray &b) { port.deliver(b.left(1) + "#"); };
    link->SendParameters(p);
    link->SendParameters(ParamSet{});
    ASSERT_EQ(port.writes.size(), 4);
    EXPECT_EQ(port.writes[0], "P1500,1000,,,0,5,,,;");
    EXPECT_EQ(port.writes[1], "M0;");
    EXPECT_EQ(port.writes[2], "P,,,,,,,,;");
    EXPECT_EQ(port.writes[3], "M0;");
}

TEST(ParameterCommandTest, FieldsRoundToTheEvenNeighbour)
{
    struct Case {
        ParamSet p;
        const char *text;
    } cases[] = {
        {{2.5, 12.25, 3.5, 0.05, 5, 2.5, 0, 0, 0}, "P2,122,4,0,5,2,0,0,0"},
        {{0, 0, 0, 0, -1, 0, -1, -1, -1}, "P,,,,,,,,"},
        {{6000, 9999, 1, 1, 4, 20, 1000.5, 0.25, 0.125}, "P6000,99990,1,10,4,20,1000,2,12"},
        {{1499.6, 0.15, -1, -1, 3, 1.4, 1001.5, 12.35, 20}, "P1500,2,,,3,1,1002,124,2000"},
    };
    for (const Case &c : cases) EXPECT_EQ(ParameterCommand(c.p), c.text);
}

// ---------------------------------------------------------------- log

TEST_F(LinkTest, LogKeepsTheLastThirtyLines)
{
    QSignalSpy changes(link.get(), &TGm528Link::logChanged);
    for (int i = 1; i <= 31; ++i) link->LogLine(QString("line %1").arg(i));
    ASSERT_EQ(link->LogLines().size(), TGm528Link::kLogLines);
    EXPECT_EQ(link->LogLines().first(), "line 2");
    EXPECT_EQ(link->LogLines().last(), "line 31");
    EXPECT_EQ(changes.count(), 31);
}

TEST_F(LinkTest, ReceivedTextIsLoggedUnchanged)
{
    // The received text is logged with its ";", space and "#" kept. Only the trailing CR LF does
    // not appear in the log line.
    receive("I5,0;\r\n");
    EXPECT_EQ(link->LogLines().last(), "<- I5,0;");
    receive("1,2 #");
    EXPECT_EQ(link->LogLines().last(), "<- 1,2 #");
}

// ---------------------------------------------------------------- connection

TEST_F(LinkTest, PortThatCannotOpenLosesTheCommandAndKeepsItsMark)
{
    port.openOk = false;
    link->SendS();
    EXPECT_TRUE(link->Pending('S'));
    link->setBusyWaitMs(0);
    link->SendI();
    EXPECT_TRUE(port.writes.isEmpty());
    EXPECT_TRUE(link->Pending('I'));
    EXPECT_EQ(port.opens, 2);  // every command tries again
    int failures = 0;
    for (const QString &l : link->LogLines()) failures += l.contains("no such port");
    EXPECT_EQ(failures, 1);  // reported once per outage
    port.openOk = true;
    link->SendI();
    ASSERT_EQ(port.writes.size(), 1);
    EXPECT_FALSE(link->Pending('S'));  // a fresh line drops marks nothing can answer
    EXPECT_TRUE(link->Pending('I'));
}

TEST_F(LinkTest, ConnectAndDisconnect)
{
    // A second Connect does not open the port again, and a second Disconnect still returns true.
    // The connection signal fires only on a real change: true, then false.
    QSignalSpy changes(link.get(), &TGm528Link::connectionChanged);
    EXPECT_TRUE(link->Connect());
    EXPECT_TRUE(link->Connect());
    EXPECT_EQ(port.opens, 1);
    EXPECT_TRUE(link->Disconnect());
    EXPECT_FALSE(link->Connected());
    EXPECT_TRUE(link->Disconnect());
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_FALSE(changes[1][0].toBool());
}

TEST_F(LinkTest, PulledPortIsReopenedByTheNextCommand)
{
    // Unplugging ends the connection, the busy state and the partial reply in the buffer, and logs
    // "unplugged". The next command opens the port again and works as usual.
    link->SendS();
    receive("I5,0,");
    port.pull();
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->IsBusy());
    EXPECT_EQ(link->ReceiveBuffer(), "");
    EXPECT_TRUE(link->LogLines().last().contains("unplugged"));
    link->SendI();
    EXPECT_EQ(port.opens, 2);
    EXPECT_EQ(port.writes.last(), "I;");
    receive("I6,0,1,1#");
    EXPECT_EQ(link->Status(), 6);
}

// A status 0 report sends G from inside the evaluation; while that send waits,
// more received characters are evaluated, and the outer evaluation carries on
// with what is left.
TEST_F(LinkTest, ReceiveInsideTheSendOfAnEvaluation)
{
    // With S pending and a long busy wait, the G sent from the I0 report waits until the S reply
    // and I6 arrive 20 ms later.
    link->setBusyWaitMs(60000);
    link->SendS();
    QTimer::singleShot(20, [&] { port.deliver("S#I6,1,5,5#"); });
    receive("I0,0#I5,0,1,1#");
    EXPECT_EQ(port.writes.last(), "G;");
    // I5 was still in the buffer, so the nested receive evaluates I5, S and I6
    // in that order and the outer evaluation finds nothing left; the report
    // that asked for G does not overwrite the newer values.
    EXPECT_EQ(link->Status(), 6);
    EXPECT_EQ(link->Pruefmethode(), 1);
    EXPECT_FALSE(link->Pending('S'));
    EXPECT_EQ(link->ReceiveBuffer(), "");
}

}  // namespace
