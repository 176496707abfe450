// Runs the station on the simulated bench for a while and reports:
//   idle      the device idle, default 12 ms records: CPU time of the window
//             thread and of the whole process per second of wall time;
//   large     records of 100 000 samples at 12 ms during demo tests: scans and
//             plots per second as the rate line counts them.
// Usage: station_rates [idle|large] [seconds]
#include "fotk419.h"
#include "orvinit.h"
#include "orvlib_ini.h"
#include "orvlib_ui.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace {
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
double ProcessCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}
TMsgBoxResult Ignore(TMsgBoxKind, const QString &)
{
    return TMsgBoxResult::Ignore;
}
}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? argv[1] : "idle";
    const int seconds = argc > 2 ? atoi(argv[2]) : 30;
    const bool large = mode == "large";

    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Config");
    const QString lib = QCoreApplication::applicationDirPath() + "/libhs3simu.so";
    QFile::remove(lib);
    QFile::link(QStringLiteral(TK419_BUILD_DIR) + "/libhs3simu.so", lib);
    const QString bench = dir.path() + "/bench.state";
    qputenv("TK419_BENCH", bench.toLocal8Bit());
    QProcess sim;
    QStringList simArgs{"--link", dir.path() + "/gm528", "--bench", bench};
    if (large) simArgs << "--demo";
    sim.start(QStringLiteral(TK419_BUILD_DIR) + "/gm528sim", simArgs);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) return 1;

    QByteArray ini =
        "[Messparameter]\r\nSimulation=ja\r\n[MESSGERAET]\r\nPort=" + (dir.path() + "/gm528").toLocal8Bit() +
        "\r\n";
    if (large) ini += "[ADCSetup]\r\nSampleTime_Ms=12\r\nSamplefreq_Hz=8333334\r\n";
    QFile f(dir.path() + "/Config/FALKNER.INI");
    f.open(QIODevice::WriteOnly);
    f.write(ini);
    f.close();

    SetMessageBoxHandler(Ignore);
    InstallOrvUi();
    QDir::setCurrent(dir.path());
    OrvLibStart();
    if (!OrvInit(dir.path() + "/station_rates", {"bench"})) return 1;
    TFoTK419 window;
    window.show();
    if (!QTest::qWaitFor([&] { return window.mainCycleRunning(); }, 10000)) return 1;
    QTest::qWait(2000);  // settle: parameters read, acquisition running

    const double thread0 = ThreadCpuSeconds(), process0 = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const QRegularExpression rate("Scan/sec = (\\d+)  Plot/sec = (\\d+)");
    int seen = window.rateLineCount();
    long scans = 0, plots = 0, lines = 0;
    while (wall.elapsed() < seconds * 1000) {
        QTest::qWait(20);
        if (window.rateLineCount() != seen) {
            seen = window.rateLineCount();
            const auto m = rate.match(window.lastRateLine());
            if (m.hasMatch()) {
                scans += m.captured(1).toLong();
                plots += m.captured(2).toLong();
                ++lines;
            }
        }
    }
    const double w = wall.elapsed() / 1000.0;
    std::printf("mode %s, %.1f s, record length %d samples\n", qPrintable(mode), w,
                window.core().timeBase().RecordLength);
    std::printf("window thread CPU: %.1f %% of one core\n", 100.0 * (ThreadCpuSeconds() - thread0) / w);
    std::printf("whole process CPU: %.1f %% of one core\n", 100.0 * (ProcessCpuSeconds() - process0) / w);
    if (lines > 0)
        std::printf("scans/s %.1f, plots/s %.1f (over %ld rate lines)\n", double(scans) / lines,
                    double(plots) / lines, lines);
    sim.write("quit\n");
    sim.waitForFinished(2000);
    return 0;
}
