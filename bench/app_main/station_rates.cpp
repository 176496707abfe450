// Runs the station on the simulated bench for a while and reports:
//   idle      the device idle, default 12 ms records: CPU time of the window
//             thread and of the whole process per second of wall time;
//   large     records of 100 000 samples at 12 ms during demo tests: scans and
//             plots per second as the rate line counts them;
//   persist   as large, with the live picture's persistence on (500 ms).
// Usage: station_rates [idle|large|persist] [seconds]
#include "bench_station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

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
}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? argv[1] : "idle";
    const int seconds = argc > 2 ? atoi(argv[2]) : 30;
    const bool persist = mode == "persist";
    const bool large = mode == "large" || persist;

    TBenchStation station;
    const QByteArray extra = persist ? QByteArray("[Anzeige]\r\nNachleuchten_ms=500\r\n") : QByteArray();
    if (!station.start(QStringLiteral("station_rates"), large, large, extra)) return 1;
    TFoTK419 &window = station.window();

    const double thread0 = ThreadCpuSeconds(), process0 = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    long scans = 0, plots = 0, lines = 0;
    // The program's own event loop: waking the window thread to look (as
    // QTest::qWait does every 10 ms) would be counted as the station's work.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const TBenchStation::TRates r = station.takeRates();
        scans += r.scans;
        plots += r.plots;
        lines += r.lines;
        if (wall.elapsed() >= seconds * 1000) app.quit();
    });
    look.start(500);
    app.exec();
    const double w = wall.elapsed() / 1000.0;
    std::printf("mode %s, %.1f s, record length %d samples\n", qPrintable(mode), w,
                window.core().timeBase().RecordLength);
    std::printf("window thread CPU: %.1f %% of one core\n", 100.0 * (ThreadCpuSeconds() - thread0) / w);
    std::printf("whole process CPU: %.1f %% of one core\n", 100.0 * (ProcessCpuSeconds() - process0) / w);
    if (lines > 0)
        std::printf("scans/s %.1f, plots/s %.1f (over %ld rate lines)\n", double(scans) / lines,
                    double(plots) / lines, lines);
    return 0;
}
