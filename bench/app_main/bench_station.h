// The whole station on the simulated bench for the station benchmarks: a station
// folder, the GM528 simulator (optionally in its demo loop) on a pseudo-terminal
// sharing its bench with the simulated driver, and the main window.
#pragma once

#include "fotk419.h"
#include "orvinit.h"
#include "orvlib_ini.h"
#include "orvlib_ui.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TBenchStation {
public:
    // large: records of 100 000 samples every 12 ms; demo: the device runs tests in a loop;
    // extraIni: more settings lines.
    bool start(const QString &name, bool large, bool demo, const QByteArray &extraIni = QByteArray())
    {
        QDir().mkpath(m_dir.path() + "/Config");
        const QString lib = QCoreApplication::applicationDirPath() + "/libhs3simu.so";
        QFile::remove(lib);
        QFile::link(QStringLiteral(TK419_BUILD_DIR) + "/libhs3simu.so", lib);
        const QString bench = m_dir.path() + "/bench.state";
        qputenv("TK419_BENCH", bench.toLocal8Bit());
        QStringList simArgs{"--link", m_dir.path() + "/gm528", "--bench", bench};
        if (demo) simArgs << "--demo";
        m_sim.start(QStringLiteral(TK419_BUILD_DIR) + "/gm528sim", simArgs);
        if (!m_sim.waitForStarted() || !m_sim.waitForReadyRead(5000)) return false;

        QByteArray ini = "[Messparameter]\r\nSimulation=ja\r\n[MESSGERAET]\r\nPort=" +
                         (m_dir.path() + "/gm528").toLocal8Bit() + "\r\n";
        if (large) ini += "[ADCSetup]\r\nSampleTime_Ms=12\r\nSamplefreq_Hz=8333334\r\n";
        ini += extraIni;
        QFile f(m_dir.path() + "/Config/FALKNER.INI");
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(ini);
        f.close();

        SetMessageBoxHandler([](TMsgBoxKind, const QString &) { return TMsgBoxResult::Ignore; });
        InstallOrvUi();
        QDir::setCurrent(m_dir.path());
        OrvLibStart();
        if (!OrvInit(m_dir.path() + "/" + name, {"bench"})) return false;
        m_window = std::make_unique<TFoTK419>();
        m_window->show();
        if (!QTest::qWaitFor([&] { return m_window->mainCycleRunning(); }, 10000)) return false;
        QTest::qWait(2000);  // settle: parameters read, acquisition running
        m_seenRateLines = m_window->rateLineCount();
        return true;
    }

    TFoTK419 &window() { return *m_window; }

    // Scans and plots of the rate lines that came since the last call.
    struct TRates {
        long scans = 0, plots = 0, lines = 0;
    };
    TRates takeRates()
    {
        static const QRegularExpression rate("Scan/sec = (\\d+)  Plot/sec = (\\d+)");
        TRates r;
        const int count = m_window->rateLineCount();
        if (count != m_seenRateLines) {
            m_seenRateLines = count;
            const auto m = rate.match(m_window->lastRateLine());
            if (m.hasMatch()) r = {m.captured(1).toLong(), m.captured(2).toLong(), 1};
        }
        return r;
    }

    ~TBenchStation()
    {
        m_window.reset();
        m_sim.write("quit\n");
        m_sim.waitForFinished(2000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    std::unique_ptr<TFoTK419> m_window;
    int m_seenRateLines = 0;
};
