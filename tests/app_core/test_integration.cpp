// The whole core against the simulated bench: the acquisition thread runs for a
// few seconds while a second thread consumes records the way the window does.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "bench_model.h"
#include "bench_state.h"
#include "tracer_core.h"

namespace {

struct Collect : TTracerMessages {
    void showHint(const QString &text) override { hints << text; }
    void showError(const QString &text, bool) override { errors << text; }
    void addInfo(const QString &line) override { infos << line; }
    QStringList hints, errors, infos;
};

// What the consumer found wrong in the records it took.
struct Findings {
    int taken = 0;
    int wrongCount = 0;
    int wrongHeader = 0;
    int maxIndexOutside = 0;
    int statsMismatch = 0;
    int stepMismatch = 0;
};

bool Near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

void CheckRecord(const TSample &r, Findings &f)
{
    ++f.taken;
    if (r.Count != 3750) {
        ++f.wrongCount;
        return;
    }
    if (r.SampleFreq != 312500 || r.PreSamples != 0 || r.URange != 1500 || r.IRange != 100 ||
        r.XUnit != "V" || r.YUnit != "uA" || r.T[0] != 0)
        ++f.wrongHeader;
    if (r.MaxIndex < 0 || r.MaxIndex >= r.Count) ++f.maxIndexOutside;
    double maxU = r.U[0], maxI = r.I[0], maxStep = 0;
    bool stepsOk = r.Step[0] == 0;
    for (int k = 1; k < r.Count; ++k) {
        maxU = std::max(maxU, r.U[k]);
        maxI = std::max(maxI, r.I[k]);
        const double du = r.U[k] - r.U[k - 1], di = r.I[k] - r.I[k - 1];
        if (!Near(r.Step[k], std::sqrt(du * du + di * di))) stepsOk = false;
        maxStep = std::max(maxStep, r.Step[k]);
    }
    if (maxU != r.MaxU || maxI != r.MaxI || maxStep != r.MaxStep) ++f.statsMismatch;
    if (!stepsOk) ++f.stepMismatch;
}

void PumpFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

TEST(SimulatedBench, RecordsArriveWholeAtThePacedRateAndCurveRGrowsWithTheRamp)
{
    using namespace tk419sim;
    // The test set ramps a 50 Hz test of the 1200 V diode from 200 V upwards.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BenchState bench;
    bench.preset = Preset::Diode1200;
    bench.method = 0;
    bench.frequencyCode = 0;
    bench.voltageRange = 1500;
    bench.currentRange = 100;
    bench.amplitude.t0Ns = monotonicNs();
    bench.amplitude.a0 = 200;
    bench.amplitude.slope = 300;
    bench.amplitude.target = 1400;
    BenchFile writer;
    const std::string benchPath = (dir.path() + "/bench").toStdString();
    ASSERT_TRUE(writer.create(benchPath, bench));
    writer.setStatic(true);
    setenv(kBenchEnv, benchPath.c_str(), 1);
    unsetenv("TK419_SIM_PACING");
    unsetenv("TK419_SIM_NO_INSTRUMENT");

    Collect messages;
    TracerCore core;
    core.setMessages(&messages);
    core.settings().Simulation = true;
    core.settings().Strombereiche = TRangeList(DefaultStrombereiche());
    core.settings().Spannungsbereiche = TRangeList(DefaultSpannungsbereiche());
    core.applySettingsToAcquisition();
    core.allocate();
    // Loaded as the program loads it: by name, else from the program's folder.
    ASSERT_EQ(core.bindScope(TK419_BUILD_DIR), kScopeBound);
    const auto bound = std::chrono::steady_clock::now();
    ASSERT_TRUE(core.selectStromBereich(100).ok);
    ASSERT_TRUE(core.selectSpannungsBereich(1500).ok);
    core.setPruefmethodeIndex(0);
    core.statusChanged(1);  // the device runs a test: the next point starts curve R
    ASSERT_EQ(core.curveTarget(), kTargetR);
    core.applyScanPriority();
    ASSERT_TRUE(core.restartIfRecordTimeChanged());

    Findings findings;
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        while (!stop.load()) {
            const int s = core.takeNewestSample();
            if (s < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            CheckRecord(core.sample(s), findings);
        }
        core.dropSample();
    });

    PumpFor(std::chrono::milliseconds(1000));
    const int countAfterOneSecond = core.curveCount(TCurveId::R);
    PumpFor(std::chrono::milliseconds(2000));
    stop.store(true);
    consumer.join();
    core.terminateAcquisition();
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bound).count();
    QCoreApplication::processEvents();

    // Every consumed record is whole and consistent.
    EXPECT_GT(findings.taken, 10);
    EXPECT_EQ(findings.wrongCount, 0);
    EXPECT_EQ(findings.wrongHeader, 0);
    EXPECT_EQ(findings.maxIndexOutside, 0);
    EXPECT_EQ(findings.statsMismatch, 0);
    EXPECT_EQ(findings.stepMismatch, 0);

    // Records come no faster than one per 12 ms record time (the bench paces
    // them), and the core keeps up with a good share of that pace.
    const int scans = core.scanCount();
    const double paced = elapsedMs / 12.0;
    EXPECT_LE(scans, paced + 1) << scans << " records in " << elapsedMs << " ms";
    EXPECT_GE(scans, paced / 4) << scans << " records in " << elapsedMs << " ms";
    EXPECT_LE(findings.taken, scans);

    // The curve R grows with the ramp: more points, rising voltage.
    const TKWerte r = core.curve(TCurveId::R);
    EXPECT_GT(countAfterOneSecond, 0);
    EXPECT_GT(r.Count, countAfterOneSecond);
    ASSERT_GT(r.Count, 10);
    EXPECT_GT(r.X[r.Count - 1], r.X[0] + 300) << r.X[0] << " .. " << r.X[r.Count - 1];
    EXPECT_EQ(r.XUnit, "V");
    EXPECT_EQ(r.YUnit, "uA");
    EXPECT_TRUE(messages.infos.contains("Temp -> R"));
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join("; ").toStdString();

    core.shutdown();
    unsetenv(kBenchEnv);
}
