// Endurance run of the whole station on the simulated bench: records of 100 000
// samples every 12 ms, the device's demo loop testing part after part. Every 10 s
// one line: resident memory, open files, threads and the rates of the last
// interval; at the end the memory growth after the warm-up, per hour.
// Usage: soak [seconds]   (default 3600)
#include "bench_station.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// One value of /proc/self/status ("VmRSS", "Threads"), its first number.
long ProcStatus(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

long OpenFiles()
{
    return long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 3600;
    constexpr int kSampleMs = 10000, kWarmUpMs = 60000;

    TBenchStation station;
    if (!station.start(QStringLiteral("soak"), true, true)) return 1;
    const int recordLength = station.window().core().timeBase().RecordLength;
    std::printf("soak: %d s, records of %d samples, demo tests\n", seconds, recordLength);
    std::printf("%8s %10s %6s %8s %9s %9s\n", "time s", "RSS kB", "files", "threads", "scans/s", "plots/s");

    QElapsedTimer wall;
    wall.start();
    long warmRss = -1, lastRss = 0, minScan = -1, maxScan = 0;
    qint64 warmAt = 0, nextSample = kSampleMs;
    TBenchStation::TRates interval;
    while (wall.elapsed() < qint64(seconds) * 1000) {
        QTest::qWait(50);
        const TBenchStation::TRates r = station.takeRates();
        interval.scans += r.scans;
        interval.plots += r.plots;
        interval.lines += r.lines;
        if (wall.elapsed() < nextSample) continue;
        nextSample += kSampleMs;
        lastRss = ProcStatus("VmRSS");
        const double scans = interval.lines ? double(interval.scans) / interval.lines : 0;
        const double plots = interval.lines ? double(interval.plots) / interval.lines : 0;
        std::printf("%8lld %10ld %6ld %8ld %9.1f %9.1f\n", wall.elapsed() / 1000, lastRss, OpenFiles(),
                    ProcStatus("Threads"), scans, plots);
        std::fflush(stdout);
        if (wall.elapsed() >= kWarmUpMs) {
            if (warmRss < 0) {
                warmRss = lastRss;
                warmAt = wall.elapsed();
            }
            const long s = long(scans);
            if (minScan < 0 || s < minScan) minScan = s;
            if (s > maxScan) maxScan = s;
        }
        interval = {};
    }
    if (warmRss >= 0 && wall.elapsed() > warmAt) {
        const double hours = (wall.elapsed() - warmAt) / 3.6e6;
        std::printf("after warm-up: RSS %ld -> %ld kB, %.0f kB per hour; scans/s between %ld and %ld\n", warmRss,
                    lastRss, (lastRss - warmRss) / hours, minScan, maxScan);
    }
    return 0;
}
