// However the program ends, the GM528 leaves its test: the program itself (and a
// probe that crashes with the program's crash handler) on a pseudo-terminal with
// the device simulator, which is asked for its status after each end.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>

namespace {

// Folder from which the program, the device simulator and the crash probe are started.
const QString kBuild = QStringLiteral(TK419_BUILD_DIR);

// Polls every 20 ms and processes events between polls, so process output and state keep updating.
// It returns true as soon as done() holds, and false only after more than ms have passed with
// done() false.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

// Each test has its own folder and a device simulator started with the "open" preset and linked at
// port(). The program process exists only in tests that start it.
class Ending : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.path() + "/Config");
        sim.setProgram(kBuild + "/gm528sim");
        sim.setArguments({"--link", port(), "--bench", dir.path() + "/bench.state", "--preset", "open", "--speed", "10"});
        sim.start();
        ASSERT_TRUE(sim.waitForStarted());
        ASSERT_TRUE(sim.waitForReadyRead(5000));
        // The first output line is skipped so that later reads see only command answers.
        sim.readLine();  // the terminal's path
    }

    void TearDown() override
    {
        // The station may be null or already ended. Only running processes are killed, the program
        // before the simulator.
        for (QProcess *p : {station.get(), &sim}) {
            if (!p || p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished();
        }
    }

    QString port() const { return dir.path() + "/gm528"; }

    // Pending output is dropped first, so the answer belongs to this command. Reading stops at a
    // newline or after 3 s of silence, and a partial or empty answer is returned as it is.
    QByteArray simCommand(const QByteArray &line)
    {
        sim.readAll();
        sim.write(line + "\n");
        QByteArray answer;
        while (!answer.contains('\n') && sim.waitForReadyRead(3000)) answer += sim.readAll();
        return answer.trimmed();
    }

    // The simulator's status line; status -1 when it did not answer.
    int deviceStatus(QByteArray *line = nullptr)
    {
        const QByteArray answer = simCommand("status");
        if (line) *line = answer;
        // The pattern needs "ok status", a number and a following space. Anything else, including
        // no answer at all, gives -1.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^ok status (\\d+) ")).match(QString::fromLatin1(answer));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    bool lineHeld() { return simCommand("status").contains("line held"); }

    // A curve test on an open socket: no current limit ends it, and it holds its
    // voltage limit far longer than any test here.
    void startDeviceTest()
    {
        // Commands are sent only once the program or the probe has opened the line, or the test
        // could run with nobody holding it.
        ASSERT_TRUE(WaitFor([&] { return lineHeld(); }, 30000)) << "the line was never opened";
        ASSERT_EQ(simCommand("hold 6000"), "ok");
        ASSERT_EQ(simCommand("start"), "ok status 1");
        // "start" is answered with status 1. The test waits for status 2 before any ending is
        // tried.
        ASSERT_TRUE(WaitFor([&] { return deviceStatus() == 2; }, 30000)) << "the test never reached its limit";
    }

    void expectTestEnded()
    {
        QByteArray line;
        const int status = deviceStatus(&line);
        // A status above 2 means the test has gone past the state it held. The -1 for no answer
        // fails as well, and the raw line is printed.
        EXPECT_TRUE(status > 2) << line.constData();
    }

    void startStation(const QProcessEnvironment &env)
    {
        QFile ini(dir.path() + "/Config/FALKNER.INI");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The least settings the program needs here: simulation on, and the device port pointing
        // at the simulator's link.
        ini.write("[Messparameter]\r\nSimulation=ja\r\n[MESSGERAET]\r\nPort=" + port().toLocal8Bit() + "\r\n");
        ini.close();
        station = std::make_unique<QProcess>();
        // The program's error output appears in the test log. Its standard output is captured but
        // never read.
        station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station->setWorkingDirectory(dir.path());
        station->setProcessEnvironment(env);
        station->start(kBuild + "/tk419", QStringList());
        ASSERT_TRUE(station->waitForStarted());
    }

    QProcessEnvironment stationEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // "offscreen" lets the program run without a display, and the bench file is the one the
        // simulator was given.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TK419_BENCH", dir.path() + "/bench.state");
        return env;
    }

    bool waitForStationEnd() { return station->waitForFinished(30000); }

    // The signal during a test: the program ends in order (its own exit, not
    // the signal's) and the device has left the test.
    void endBySignal(int sig)
    {
        // A normal exit with code 0 shows that the program caught the signal and ended itself
        // rather than being killed by it.
        ASSERT_EQ(::kill(pid_t(station->processId()), sig), 0);
        ASSERT_TRUE(waitForStationEnd());
        EXPECT_EQ(station->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station->exitCode(), 0);
        expectTestEnded();
    }

    QTemporaryDir dir;
    QProcess sim;
    std::unique_ptr<QProcess> station;
};

TEST_F(Ending, EachEndSignalStopsTheTestAndEndsTheProgramInOrder)
{
    // A new program is started for each signal, while the simulator keeps running across all four.
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        startStation(stationEnv());
        startDeviceTest();
        endBySignal(sig);
    }
}

TEST_F(Ending, AHangingScopeDriverNeitherHoldsTheVoltageNorTheEnd)
{
    QProcessEnvironment env = stationEnv();
    env.insert("TK419_SIM_HANG_AFTER", "0");  // the first record never comes back
    startStation(env);
    startDeviceTest();
    endBySignal(SIGTERM);
}

TEST_F(Ending, LosingTheDisplaySendsTheStopFirst)
{
    const QString xvfbProgram = QStandardPaths::findExecutable("Xvfb");
    if (xvfbProgram.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QProcess xvfb;
    // "-displayfd 1" makes the server print its display number on standard output once it is
    // ready. That line becomes DISPLAY for the program.
    xvfb.start(xvfbProgram, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    ASSERT_TRUE(xvfb.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return xvfb.canReadLine(); }, 20000));
    const QByteArray display = xvfb.readLine().trimmed();
    ASSERT_FALSE(display.isEmpty());

    QProcessEnvironment env = stationEnv();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ":" + QString::fromLatin1(display));
    startStation(env);
    startDeviceTest();
    // The display goes away under the running program. The program still has to end by itself and
    // leave the device out of its test.
    xvfb.kill();
    xvfb.waitForFinished();
    ASSERT_TRUE(waitForStationEnd());
    expectTestEnded();
}

TEST_F(Ending, ACrashWritesTheStopToTheLine)
{
    // Each crash kind runs its own probe. The "open" line means the probe holds the port, "go"
    // sets off the crash, and the line must be free again before the next kind starts.
    for (const char *kind : {"segv", "fpe", "ill", "abort", "bus"}) {
        SCOPED_TRACE(kind);
        QProcess probe;
        probe.start(kBuild + "/tests/crash_probe", {port(), QString::fromLatin1(kind)});
        ASSERT_TRUE(probe.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return probe.canReadLine(); }, 10000));
        ASSERT_EQ(probe.readLine().trimmed(), "open");
        startDeviceTest();
        probe.write("go\n");
        ASSERT_TRUE(probe.waitForFinished(10000));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << "exit code " << probe.exitCode();
        expectTestEnded();
        ASSERT_TRUE(WaitFor([&] { return !lineHeld(); }, 5000));
    }
}

}  // namespace
