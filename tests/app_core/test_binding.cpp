// The driver binding, the set-up with its read-backs, the time base and the
// acquisition step, against a scripted driver library; and the acquisition
// thread inside the core.
#include <QCoreApplication>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "acquisition.h"
#include "fake_hs3.h"
#include "orvlib_ini.h"
#include "tracer_core.h"

namespace {

// One captured call; keepOpen is only set from showError.
struct Message {
    enum Kind { Hint, Error, Info } kind;
    QString text;
    bool keepOpen = false;
};

// Records every hint, error and info line in the order received, so tests can check both the texts
// and which message came last.
struct CaptureMessages : TTracerMessages {
    void showHint(const QString &text) override { list.push_back({Message::Hint, text, false}); }
    void showError(const QString &text, bool keepOpen) override
    {
        list.push_back({Message::Error, text, keepOpen});
    }
    void addInfo(const QString &line) override { list.push_back({Message::Info, line, false}); }
    // Texts of one kind, in arrival order.
    QStringList texts(Message::Kind kind) const
    {
        QStringList out;
        for (const Message &m : list)
            if (m.kind == kind) out << m.text;
        return out;
    }
    std::vector<Message> list;
};

// The controls of a scripted library.
struct Fake {
    // Loads the library named hs3 from the folder and resolves every control by its exported name.
    // The reset clears what earlier tests scripted, since the fake's state lives in a static
    // inside the library rather than in this object.
    explicit Fake(const char *folder) : lib(QString(folder) + "/hs3")
    {
        // A load failure is reported with Qt's error string; construction continues with null
        // controls.
        EXPECT_TRUE(lib.load()) << lib.errorString().toStdString();
        reset = reinterpret_cast<FakeHs3_ResetFn>(lib.resolve("FakeHs3_Reset"));
        setResults = reinterpret_cast<FakeHs3_SetResultsFn>(lib.resolve("FakeHs3_SetResults"));
        setRecord = reinterpret_cast<FakeHs3_SetRecordFn>(lib.resolve("FakeHs3_SetRecord"));
        setDriverLength = reinterpret_cast<FakeHs3_SetDriverLengthFn>(lib.resolve("FakeHs3_SetDriverLength"));
        setMaxFrequency = reinterpret_cast<FakeHs3_SetMaxFrequencyFn>(lib.resolve("FakeHs3_SetMaxFrequency"));
        setState = reinterpret_cast<FakeHs3_SetStateFn>(lib.resolve("FakeHs3_SetState"));
        setThrow = reinterpret_cast<FakeHs3_SetThrowFn>(lib.resolve("FakeHs3_SetThrow"));
        callLogFn = reinterpret_cast<FakeHs3_CallLogFn>(lib.resolve("FakeHs3_CallLog"));
        countFn = reinterpret_cast<FakeHs3_CountFn>(lib.resolve("FakeHs3_Count"));
        if (reset) reset();
    }
    QStringList calls() const
    {
        // The size-0 call returns the log length; one more byte leaves room for the terminator the
        // second call writes.
        std::string buf(callLogFn(nullptr, 0) + 1, '\0');
        callLogFn(buf.data(), static_cast<uint32_t>(buf.size()));
        // Each log line becomes one entry; the empty piece after the trailing newline is dropped.
        return QString::fromStdString(buf.c_str()).split('\n', Qt::SkipEmptyParts);
    }
    uint32_t count(const char *name) const { return countFn(name); }

    QLibrary lib;
    FakeHs3_ResetFn reset = nullptr;
    FakeHs3_SetResultsFn setResults = nullptr;
    FakeHs3_SetRecordFn setRecord = nullptr;
    FakeHs3_SetDriverLengthFn setDriverLength = nullptr;
    FakeHs3_SetMaxFrequencyFn setMaxFrequency = nullptr;
    FakeHs3_SetStateFn setState = nullptr;
    FakeHs3_SetThrowFn setThrow = nullptr;
    FakeHs3_CallLogFn callLogFn = nullptr;
    FakeHs3_CountFn countFn = nullptr;
};

// Keeps the window thread's events flowing until `done` or a generous limit.
bool WaitFor(const std::function<bool()> &done, int limitMs = 10000)
{
    // The deadline is fixed on entry; done is checked before each round, so an already-true
    // condition returns at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Delivers events queued for this thread, such as notes and errors the acquisition thread
        // sends to the window thread, for at most 5 ms per round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last pass delivers anything posted between the final check and now.
    QCoreApplication::processEvents();
    return true;
}

// The acquisition without its thread, over a binding of the scripted library.
class AcquisitionTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the fake resets the library before scope exists,
    // and scope, ring and curves exist before acq takes them.
    AcquisitionTest() : fake(FAKE_HS3_DIR), acq(scope, ring, curves) {}
    void SetUp() override
    {
        // Binds the same scripted library that the fixture's fake controls; binding messages are
        // ignored.
        ASSERT_EQ(scope.bind(false, FAKE_HS3_DIR, [](const QString &) {}), kScopeBound);
        ring.allocate();
        curves.allocate();
        // Collects reported error texts and curve notes for the tests to inspect.
        acq.setReporters([this](const QString &t) { errors << t; },
                         [this](TCurveNote n) { notes.push_back(n); });
        // One test sets this global to true, so each test starts from false.
        ProgramEnding = false;
    }
    void setRanges(double strom, double spannung)
    {
        acq.updateMeasureState([&](TMeasureState &m) {
            m.StromBereich = strom;
            m.SpannungsBereich = spannung;
            m.XUnit = "V";
            m.YUnit = "uA";
        });
    }

    Fake fake;
    THs3Binding scope;
    TSampleRing ring;
    TCurveStore curves;
    TAcquisition acq;
    QStringList errors;
    std::vector<TCurveNote> notes;
};

}  // namespace

// ---------------------------------------------------------------- binding

TEST(Binding, MissingLibraryIsReportedAndTheCoreStaysUsable)
{
    // An empty folder, so the library is found neither by the system's search nor there.
    QTemporaryDir empty;
    CaptureMessages messages;
    TracerCore core;
    core.setMessages(&messages);
    core.allocate();
    EXPECT_EQ(core.bindScope(empty.path()), kScopeNotLoaded);
    const QStringList hints = messages.texts(Message::Hint);
    // Two hints: one for the system's search and one naming the folder's path.
    ASSERT_EQ(hints.size(), 2);
    EXPECT_EQ(hints[0], "HS3.DLL nicht gefunden");
    EXPECT_EQ(hints[1], empty.path() + "/hs3.dll nicht gefunden");
    // With nothing bound, the serial and calibration date print as zeros.
    EXPECT_EQ(core.scopeInfoText(), "HS3 sn: 0 Cal.date: 0.0.0");

    core.reportScopeState();
    ASSERT_FALSE(messages.list.empty());
    EXPECT_EQ(messages.list.back().kind, Message::Error);
    EXPECT_EQ(messages.list.back().text, "SCOPE nicht gefunden");
    // The not-found error asks to stay open.
    EXPECT_TRUE(messages.list.back().keepOpen);

    // The thread runs and stops without a driver; no record ever arrives.
    EXPECT_TRUE(core.restartIfRecordTimeChanged());
    // Once started, the thread is not terminated; after 30 ms it still has no sample and no scan.
    EXPECT_FALSE(core.acquisitionTerminated());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(core.sampleReady());
    EXPECT_EQ(core.scanCount(), 0);
    core.terminateAcquisition();
    EXPECT_TRUE(core.acquisitionTerminated());
    core.shutdown();
}

TEST(Binding, FailingInitInstrumentLeavesStateOne)
{
    Fake fake(FAKE_HS3_DIR);
    // InitInstrument answers HS3_E_NO_INSTRUMENT; ADC_Start stays OK.
    fake.setResults(HS3_E_NO_INSTRUMENT, HS3_OK);
    CaptureMessages messages;
    TracerCore core;
    core.setMessages(&messages);
    EXPECT_EQ(core.bindScope(FAKE_HS3_DIR), kScopeNotInitialised);
    // Found in the program's folder after the system's search missed it: no
    // notice that it was not found.
    EXPECT_TRUE(messages.texts(Message::Hint).isEmpty()) << messages.texts(Message::Hint).join('|').toStdString();
    core.reportScopeState();
    EXPECT_EQ(messages.list.back().text, "SCOPE nicht initialisiert");
    // After a failed init, the serial number is never asked for.
    EXPECT_EQ(fake.count("GetSerialNumber"), 0u);
    // No ExitInstrument for an instrument that never came up.
    core.shutdown();
    EXPECT_EQ(fake.count("ExitInstrument"), 0u);
}

TEST(Binding, LibraryLackingAnEntryPointIsRefused)
{
    // The partial library leaves out ADC_GetData, so binding stops at kScopeInitialised and names
    // that entry point in a hint.
    Fake fake(PARTIAL_HS3_DIR);
    CaptureMessages messages;
    TracerCore core;
    core.setMessages(&messages);
    core.allocate();
    EXPECT_EQ(core.bindScope(PARTIAL_HS3_DIR), kScopeInitialised);
    EXPECT_TRUE(messages.texts(Message::Hint).contains("Einsprungadresse @ADC_GetData nicht gefunden"));
    core.reportScopeState();
    EXPECT_EQ(messages.list.back().text, "SCOPE nicht bereit");
    // The serial and calibration date are still read from the partial library.
    EXPECT_EQ(core.scopeInfoText(), "HS3 sn: 12345 Cal.date: 7.11.2023");

    // Set-up and step leave the library alone.
    core.startAcquisition();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    core.terminateAcquisition();
    // Neither the set-up's first call nor the step's polling reaches the library.
    EXPECT_EQ(fake.count("SetMeasureMode"), 0u);
    EXPECT_EQ(fake.count("ADC_Running"), 0u);
    EXPECT_EQ(core.scanCount(), 0);
    core.shutdown();
    // Not exited at shutdown, although InitInstrument succeeded.
    EXPECT_EQ(fake.count("ExitInstrument"), 0u);
}

TEST(Binding, BoundLibraryGivesSerialAndCalibrationDateAndIsExitedAtShutdown)
{
    Fake fake(FAKE_HS3_DIR);
    TracerCore core;
    EXPECT_EQ(core.bindScope(FAKE_HS3_DIR), kScopeBound);
    EXPECT_EQ(core.scopeInfoText(), "HS3 sn: 12345 Cal.date: 7.11.2023");
    // The first call made on binding is InitInstrument with address 0.
    EXPECT_EQ(fake.calls().first(), "InitInstrument 0");
    core.shutdown();
    // A repeated shutdown does not exit the instrument a second time.
    core.shutdown();
    EXPECT_EQ(fake.count("ExitInstrument"), 1u);
}

// ---------------------------------------------------------------- set-up

TEST_F(AcquisitionTest, SetUpCallsInOrderAndTakesTheReadBacks)
{
    TAdcSetup adc;
    // Source 4 sets trigger values on both channels, as the expected calls show.
    adc.Triggersource = 4;
    adc.TriggerHyst = 2;
    adc.TriggerLevel = 30;
    adc.Kopplung_A = 0;
    adc.Kopplung_B = 1;
    adc.Sense_A = 8;
    adc.Sense_B = 20;
    adc.Offset_A = 3;
    adc.Offset_B = -2;
    // Above what the fake accepts, so the read-back must lower it to 14.
    adc.Resolution = 16;
    adc.Triggerdir = 1;
    acq.setAdcSetup(adc);
    acq.setup();

    // Every Set whose value the fake stores is followed by its Get read-back; mode, source, auto
    // ranging and post samples are not read back. The default record time of 12 ms at 312500 Hz
    // gives 3750 samples, sent to SetPostSamples both before and after SetRecordLength.
    const QStringList expected = {
        "GetAvailableResolutions",
        "GetAvailableSensitivities",
        "SetMeasureMode 3",
        "SetTriggerSource 4",
        "SetTriggerMode 1",
        "SetTriggerHys 1 2",
        "GetTriggerHys 1",
        "SetTriggerHys 2 2",
        "GetTriggerHys 2",
        "SetTriggerLevel 1 30",
        "GetTriggerLevel 1",
        "SetTriggerLevel 2 30",
        "GetTriggerLevel 2",
        "SetAutoRanging 1 0",
        "SetAutoRanging 2 0",
        "SetCoupling 1 0",
        "GetCoupling 1",
        "SetCoupling 2 1",
        "GetCoupling 2",
        "SetSensitivity 1 8",
        "GetSensitivity 1",
        "SetSensitivity 2 20",
        "GetSensitivity 2",
        "SetDcLevel 1 3",
        "GetDcLevel 1",
        "SetDcLevel 2 -2",
        "GetDcLevel 2",
        "SetResolution 16",
        "GetResolution",
        "GetMaxSampleFrequency",
        "SetSampleFrequency 312500",
        "GetSampleFrequency",
        "SetPostSamples 3750",
        "SetRecordLength 3750",
        "SetPostSamples 3750",
        "GetRecordLength",
        "ADC_Start",
    };
    QStringList calls = fake.calls();
    calls.removeFirst();  // InitInstrument and the two read on binding
    calls.removeFirst();
    calls.removeFirst();
    EXPECT_EQ(calls, expected);

    // The set-up keeps the instrument's read-backs rather than the requested values: sensitivities
    // 8 and 20 become 10 and 40, offsets 3 and -2 are halved, and resolution 16 becomes 14.
    const TAdcSetup back = acq.adcSetup();
    EXPECT_EQ(back.Kopplung_A, HS3_COUPLING_DC);  // the instrument only couples DC
    EXPECT_DOUBLE_EQ(back.Sense_A, 10);
    EXPECT_DOUBLE_EQ(back.Sense_B, 40);
    EXPECT_DOUBLE_EQ(back.Offset_A, 1.5);
    EXPECT_DOUBLE_EQ(back.Offset_B, -1);
    EXPECT_EQ(back.Resolution, 14);
    // The fake has no read-back for the trigger mode, so the requested 1 stays.
    EXPECT_EQ(back.Triggerdir, 1);

    // A second set-up starts from what the instrument accepted.
    fake.reset();
    acq.setup();
    EXPECT_TRUE(fake.calls().contains("SetSensitivity 2 40"));
    EXPECT_TRUE(fake.calls().contains("SetResolution 14"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(AcquisitionTest, TriggerChannelsBySource)
{
    struct Case {
        uint8_t source;
        bool ch1;
        bool ch2;
    };
    // Sources 0 and 1 pick one channel each, 2 picks neither, and 3 and 4 pick both.
    const Case cases[] = {
        {0, true, false}, {1, false, true}, {2, false, false}, {3, true, true}, {4, true, true}};
    for (const Case &c : cases) {
        // A fresh log for each case, so the read-back checks see only this set-up's calls.
        fake.reset();
        TAdcSetup adc;
        adc.Triggersource = c.source;
        acq.setAdcSetup(adc);
        acq.setup();
        const QStringList calls = fake.calls();
        EXPECT_EQ(calls.contains("GetTriggerHys 1"), c.ch1) << int(c.source);
        EXPECT_EQ(calls.contains("GetTriggerLevel 1"), c.ch1) << int(c.source);
        EXPECT_EQ(calls.contains("GetTriggerHys 2"), c.ch2) << int(c.source);
        EXPECT_EQ(calls.contains("GetTriggerLevel 2"), c.ch2) << int(c.source);
    }
}

TEST_F(AcquisitionTest, TimeBaseLowersTheFrequencyAndLimitsTheLength)
{
    // A maximum below the default 312500 Hz makes the set-up use the maximum itself.
    fake.setMaxFrequency(200000);
    acq.setup();
    EXPECT_TRUE(fake.calls().contains("SetSampleFrequency 200000"));
    TTimeBase tb = acq.timeBase();
    EXPECT_EQ(tb.MaxSampleFreq, 200000);
    EXPECT_EQ(tb.SampleFreqInEffect, 200000);
    EXPECT_EQ(tb.RecordTimeMs, 12);
    // The record time stays 12 ms, so the length is 0.012 s × 200000 Hz = 2400.
    EXPECT_EQ(tb.RecordLength, 2400);

    // The direct method's record time.
    fake.reset();
    // Method 3 takes its record time from Dauer: 0.25 s gives 250 ms, and at 312500 Hz that is
    // 78125 samples.
    acq.updateMeasureState([](TMeasureState &m) {
        m.PruefmethodeIndex = 3;
        m.Dauer = 0.25;
    });
    TAdcSetup adc;
    // Half of 78125 is 39062.5; the post samples are the remaining 39063.
    adc.Pretrigger_Proz = 50;
    acq.setAdcSetup(adc);
    acq.setup();
    tb = acq.timeBase();
    EXPECT_EQ(tb.RecordTimeMs, 250);
    EXPECT_EQ(tb.RecordLength, 78125);
    EXPECT_EQ(tb.PreSamples, 39062);  // 39062.5 to even
    EXPECT_EQ(tb.PostSamples, 78125 - 39062);

    // A driver reporting more than the ring holds is cut to 100000, and its
    // larger fill of the raw buffers does no harm.
    fake.reset();
    // Above kMaxSamples; the set-up cuts the length, while the fake's ADC_GetData still writes all
    // 131072 samples.
    fake.setDriverLength(131072);
    // Back to method 0 and a default set-up, so only the driver length differs from the first
    // case.
    acq.updateMeasureState([](TMeasureState &m) { m.PruefmethodeIndex = 0; });
    acq.setAdcSetup(TAdcSetup());
    setRanges(100, 1500);
    acq.setup();
    EXPECT_EQ(acq.timeBase().RecordLength, kMaxSamples);
    ASSERT_EQ(acq.step(), TAcquisition::TStep::Record);
    EXPECT_EQ(ring.sample(ring.latestSample()).Count, kMaxSamples);
}

TEST_F(AcquisitionTest, SimulationLeavesTheFirstStartToTheLibrary)
{
    // With Simulation set, the set-up sends no ADC_Start.
    acq.updateMeasureState([](TMeasureState &m) { m.Simulation = true; });
    acq.setup();
    EXPECT_EQ(fake.count("ADC_Start"), 0u);
}

// ---------------------------------------------------------------- step

TEST_F(AcquisitionTest, StepWaitsForARunningAndReadyInstrument)
{
    acq.setup();
    // Not running: the step waits, and adcRunning reflects the last poll.
    fake.setState(0, 1);
    EXPECT_EQ(acq.step(), TAcquisition::TStep::Waiting);
    EXPECT_FALSE(acq.adcRunning());
    // Running but not ready: still waiting, and no data is fetched.
    fake.setState(1, 0);
    EXPECT_EQ(acq.step(), TAcquisition::TStep::Waiting);
    EXPECT_TRUE(acq.adcRunning());
    EXPECT_FALSE(ring.sampleReady());
    EXPECT_EQ(fake.count("ADC_GetData"), 0u);
    // With both set, one record is fetched and published, and the scan count becomes 1.
    fake.setState(1, 1);
    EXPECT_EQ(acq.step(), TAcquisition::TStep::Record);
    EXPECT_TRUE(ring.sampleReady());
    EXPECT_EQ(acq.scanCount(), 1);
}

TEST_F(AcquisitionTest, StepConvertsPublishesAndExtendsTheCurve)
{
    // A triangle: the current peaks at sample 1000, the voltage at 1500.
    std::vector<uint16_t> ch1(3750), ch2(3750);
    // Each channel rises 20000 counts above mid-scale at its peak and falls 5 counts per sample
    // away from it; the lowest value, 39023 for the current at k = 3749, stays in range.
    for (int k = 0; k < 3750; ++k) {
        ch1[k] = static_cast<uint16_t>(32768 + 20000 - std::abs(k - 1000) * 5);
        ch2[k] = static_cast<uint16_t>(32768 + 20000 - std::abs(k - 1500) * 5);
    }
    fake.setRecord(ch1.data(), ch2.data(), 3750);
    setRanges(100, 1500);
    acq.updateMeasureState([](TMeasureState &m) {
        // Method 2 puts the maximum at the voltage peak, so MaxIndex is 1500 rather than the
        // current's 1000.
        m.MaxwertMethode = 2;
        m.StromDezimalen = 1;
    });
    acq.setup();
    ASSERT_EQ(acq.step(), TAcquisition::TStep::Record);
    const int s = ring.latestSample();
    ASSERT_EQ(s, 0);
    const TSample &r = ring.sample(s);
    EXPECT_EQ(r.Count, 3750);
    EXPECT_EQ(r.SampleFreq, 312500);
    // The default pretrigger gives no pre-samples.
    EXPECT_EQ(r.PreSamples, 0);
    EXPECT_EQ(r.MaxIndex, 1500);
    // Counts above mid-scale are scaled by twice the range over 65535: 20000 counts at 1500 give
    // about 915.6. MaxI is the current's own 20000-count peak, about 61.0, though at index 1500
    // the current is only 17500 above mid.
    EXPECT_DOUBLE_EQ(r.MaxU, 20000 * 1500 * 2 / 65535.0);
    EXPECT_DOUBLE_EQ(r.MaxI, 20000 * 100 * 2 / 65535.0);
    EXPECT_DOUBLE_EQ(r.URange, 1500);
    EXPECT_DOUBLE_EQ(r.IRange, 100);
    EXPECT_EQ(r.XUnit, "V");
    EXPECT_EQ(r.YUnit, "uA");
    // The next acquisition is started before the conversion.
    const QStringList calls = fake.calls();
    EXPECT_LT(calls.lastIndexOf("ADC_GetData"), calls.lastIndexOf("ADC_Start"));

    // The first point starts curve R, announced by a single TempToR note.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], TCurveNote::TempToR);
    const TKWerte c = curves.copy(TCurveId::R);
    ASSERT_EQ(c.Count, 1);
    // The point is the converted record's voltage and current at the maximum index.
    EXPECT_DOUBLE_EQ(c.X[0], r.U[1500]);
    EXPECT_DOUBLE_EQ(c.Y[0], r.I[1500]);
    // The decimals come from StromDezimalen.
    EXPECT_EQ(c.Decimals, 1);

    // The same record again adds no point.
    acq.step();
    // The repeated record takes the next ring slot, but its equal maximum point adds neither a
    // point nor a note.
    EXPECT_EQ(ring.latestSample(), 1);
    EXPECT_EQ(curves.count(TCurveId::R), 1);
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(AcquisitionTest, RecordWithoutSamplesIsPublishedButAddsNoPoint)
{
    // Method 2 with a Dauer of 0 yields a length of 0.
    acq.updateMeasureState([](TMeasureState &m) {
        m.PruefmethodeIndex = 2;
        m.Dauer = 0;  // a record time of 0 ms
    });
    acq.setup();
    ASSERT_EQ(acq.timeBase().RecordLength, 0);
    ASSERT_EQ(acq.step(), TAcquisition::TStep::Record);
    // The empty record is still published in the ring, but adds no curve point and no note.
    EXPECT_EQ(ring.sample(ring.latestSample()).Count, 0);
    EXPECT_EQ(curves.count(TCurveId::R), 0);
    EXPECT_EQ(curves.count(TCurveId::Temp), 0);
    EXPECT_TRUE(notes.empty());
}

TEST_F(AcquisitionTest, FailingAdcStartIsReportedEachTime)
{
    // Any ADC_Start result other than HS3_OK counts as a failure; 9 is used here.
    fake.setResults(HS3_OK, 9);
    acq.setup();
    ASSERT_EQ(errors, QStringList{"ADC kann nicht gestartet werden"});
    // The step still processes the record it has.
    EXPECT_EQ(acq.step(), TAcquisition::TStep::Record);
    EXPECT_EQ(acq.step(), TAcquisition::TStep::Record);
    // One report from the set-up plus one from each step's start: 1 + 2 = 3.
    EXPECT_EQ(errors.size(), 3);
    // No start for a further record while the program ends.
    ProgramEnding = true;
    EXPECT_EQ(acq.step(), TAcquisition::TStep::Record);
    ProgramEnding = false;
    // While ProgramEnding is set, the step starts nothing, so there is no further report.
    EXPECT_EQ(errors.size(), 3);
}

// ---------------------------------------------------------------- the core with its thread

TEST(CoreThread, RecordsNotesRestartsAndErrors)
{
    Fake fake(FAKE_HS3_DIR);
    CaptureMessages messages;
    TracerCore core;
    core.setMessages(&messages);
    core.settings().Strombereiche = TRangeList(DefaultStrombereiche());
    core.settings().Spannungsbereiche = TRangeList(DefaultSpannungsbereiche());
    core.allocate();
    ASSERT_EQ(core.bindScope(FAKE_HS3_DIR), kScopeBound);
    core.selectStromBereich(100);
    core.selectSpannungsBereich(1500);
    std::vector<uint16_t> ch1(3750), ch2(3750);
    for (int k = 0; k < 3750; ++k) {
        // Ramps rising 1 and 2 counts per sample; the highest value, 32768 + 7498, stays below
        // 65535.
        ch1[k] = static_cast<uint16_t>(32768 + k);
        ch2[k] = static_cast<uint16_t>(32768 + 2 * k);
    }
    fake.setRecord(ch1.data(), ch2.data(), 3750);

    // No record time in force yet: the first take-over starts the thread.
    core.setPruefmethodeIndex(0);
    EXPECT_TRUE(core.restartIfRecordTimeChanged());
    // WaitFor lets the thread's start and its 12 ms default record time become visible.
    EXPECT_TRUE(WaitFor([&] { return core.acquisitionStarts() == 1 && core.recordTimeMs() == 12; }));
    // The same record time again causes no restart.
    EXPECT_FALSE(core.restartIfRecordTimeChanged());

    // The first maximum point starts curve R; its note reaches the window thread.
    EXPECT_TRUE(WaitFor([&] { return messages.texts(Message::Info).contains("Temp -> R"); }));
    int s = -1;
    // takeNewestSample gives a negative index until a sample is new; the lambda stores the index
    // it found.
    ASSERT_TRUE(WaitFor([&] { return (s = core.takeNewestSample()) >= 0; }));
    EXPECT_EQ(core.sample(s).Count, 3750);
    EXPECT_EQ(core.curveCount(TCurveId::R), 1);

    // A duration of 0.3 s with method 3 restarts with a 300 ms record; 0.3 s again does not.
    core.setPruefmethodeIndex(3);
    core.setDauer(0.3);
    EXPECT_TRUE(core.restartIfRecordTimeChanged());
    EXPECT_TRUE(WaitFor([&] { return core.recordTimeMs() == 300; }));
    // The restart counts as the second start.
    EXPECT_EQ(core.acquisitionStarts(), 2);
    core.setDauer(0.3);
    EXPECT_FALSE(core.restartIfRecordTimeChanged());

    // An exception inside the step is shown once; the thread goes on.
    fake.setThrow(3);
    EXPECT_TRUE(WaitFor([&] { return core.stepErrors() >= 3; }));
    const int before = core.scanCount();
    EXPECT_TRUE(WaitFor([&] { return core.scanCount() > before + 2; }));
    const QStringList errors = messages.texts(Message::Error);
    // Three step errors, yet only one error message; the thread keeps scanning past them.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Fehler im Messablauf: Datenpuffer defekt");

    // Ending a DC test with LetztesBildLoeschen shows the record before the newest.
    core.setPruefmethodeIndex(0);
    core.setFrequenzIndex(kFrequenzIndexDC);
    core.settings().LetztesBildLoeschen = true;
    // The thread stops first, so latest and the R count no longer change while statusChanged runs.
    core.terminateAcquisition();
    const int latest = core.latestSample();
    ASSERT_GE(latest, 0);
    const int rCount = core.curveCount(TCurveId::R);
    const TracerCore::TNewCurveAction action = core.statusChanged(0);
    EXPECT_TRUE(action.redrawCurves);
    // The record before the newest is shown; with only sample 0 it stays 0, and one R point is
    // removed unless there were none.
    EXPECT_EQ(action.sampleToShow, latest > 0 ? latest - 1 : latest);
    EXPECT_EQ(core.curveCount(TCurveId::R), rCount > 0 ? rCount - 1 : 0);
    core.shutdown();
}

TEST(CoreThread, FailingAdcStartReachesTheWindowAndRecordsGoOn)
{
    Fake fake(FAKE_HS3_DIR);
    // Every ADC_Start fails.
    fake.setResults(HS3_OK, 9);
    CaptureMessages messages;
    TracerCore core;
    core.setMessages(&messages);
    core.allocate();
    ASSERT_EQ(core.bindScope(FAKE_HS3_DIR), kScopeBound);
    core.startAcquisition();
    EXPECT_TRUE(WaitFor([&] { return core.scanCount() > 3; }));
    core.terminateAcquisition();
    // Delivers error messages still queued from the acquisition thread before they are counted.
    QCoreApplication::processEvents();
    const QStringList errors = messages.texts(Message::Error);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first(), "ADC kann nicht gestartet werden");
    // These errors do not ask to stay open.
    EXPECT_FALSE(messages.list.back().keepOpen);
    // Once for the set-up and once per record.
    EXPECT_EQ(static_cast<uint32_t>(errors.size()), fake.count("ADC_Start"));
    // Every error is this one text.
    EXPECT_EQ(errors.count("ADC kann nicht gestartet werden"), errors.size());
    core.shutdown();
}

TEST(LoopThread, StartStopRestartAndPriority)
{
    // -100 and -1 mark that nothing has been observed yet; the step stores the nice value and the
    // scheduling policy of its own thread.
    std::atomic<int> setups{0}, steps{0}, nice{-100}, policy{-1};
    TLoopThread thread([&] { setups.fetch_add(1); },
                       [&] {
                           steps.fetch_add(1);
                           // getpriority can return -1 as a valid value, so errno is cleared
                           // before the call.
                           errno = 0;
                           nice.store(getpriority(PRIO_PROCESS, 0));
                           policy.store(sched_getscheduler(0));
                           return std::chrono::microseconds(500);
                       });
    EXPECT_TRUE(thread.terminated());
    errno = 0;
    // The calling thread's nice value, as the base for comparison.
    const int base = getpriority(PRIO_PROCESS, 0);
    thread.setPriority(kPriorityLowest);
    thread.start();
    thread.start();  // already running: no second thread
    ASSERT_TRUE(WaitFor([&] { return steps.load() > 2; }));
    EXPECT_EQ(setups.load(), 1);
    EXPECT_FALSE(thread.terminated());
    // kPriorityLowest raises the nice value by 10, capped at 19: a base of 0 gives 10, and a base
    // of 15 gives 19.
    EXPECT_EQ(nice.load(), std::min(base + 10, 19));

    // A running thread takes a new priority at once.
    thread.setPriority(kPriorityIdle);
    // Seen from inside the step, so the new policy was applied to the thread already running.
    ASSERT_TRUE(WaitFor([&] { return policy.load() == SCHED_IDLE; }));

    // stop returns only when the thread has ended, so no step runs afterwards.
    thread.stop();
    EXPECT_TRUE(thread.terminated());
    const int stepsAfterStop = steps.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(steps.load(), stepsAfterStop);

    // A later start creates a new thread and runs the set-up again.
    thread.setPriority(kPriorityLower);
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return steps.load() > stepsAfterStop + 2; }));
    EXPECT_EQ(setups.load(), 2);
    // starts counts every thread created.
    EXPECT_EQ(thread.starts(), 2);
    thread.terminateAndWait();
    EXPECT_TRUE(thread.terminated());
}

TEST(LoopThread, ExceptionsAreCountedPerStartAndTheLoopGoesOn)
{
    std::mutex m;
    std::vector<std::pair<QString, int>> reported;
    std::atomic<int> steps{0};
    // No set-up function; the third argument receives each exception's text and a count.
    TLoopThread thread(
        nullptr,
        [&]() -> std::chrono::microseconds {
            const int n = steps.fetch_add(1);
            // The first three steps throw and later ones return normally, so the loop must go on
            // after a throw.
            if (n < 3) throw std::runtime_error("kaputt");
            return std::chrono::microseconds(200);
        },
        [&](const QString &what, int count) {
            std::lock_guard<std::mutex> lock(m);
            reported.emplace_back(what, count);
        });
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return steps.load() > 5; }));
    // Stopped before the reports are read, so none can arrive while they are checked.
    thread.stop();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0].first, "kaputt");
    EXPECT_EQ(reported[0].second, 1);
    // The count runs 1, 2, 3 within one start.
    EXPECT_EQ(reported[2].second, 3);
}
