// The program in a station folder of its own for the main-window tests, and the
// GM528 simulator on a pseudo-terminal sharing its bench with the scope library.
// Tests wait for states and observe without consuming the program's change marks.
#pragma once

#include "fotk419.h"
#include "orvinit.h"
#include "orvlib_logging.h"
#include "orvlib_info.h"
#include "orvlib_ini.h"
#include "orvlib_msg.h"
#include "orvlib_ui.h"
#include "ufomessgeraet.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

inline TMsgBoxResult IgnoreMessageBox(TMsgBoxKind, const QString &)
{
    return TMsgBoxResult::Ignore;
}

// A station folder, the environment started in it, and optionally the GM528
// simulator on a pseudo-terminal sharing its bench with the scope library.
class AppStation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InstallOrvUi();
        // The program loads the simulated driver from its own folder. The test
        // programs run side by side: the link is replaced in one step, never removed.
        const QString lib = QCoreApplication::applicationDirPath() + "/libhs3simu.so";
        const QString target = QStringLiteral(TK419_BUILD_DIR) + "/libhs3simu.so";
        if (QFileInfo(lib).symLinkTarget() == target) return;
        const QString fresh = lib + "." + QString::number(QCoreApplication::applicationPid());
        QFile::remove(fresh);
        ASSERT_TRUE(QFile::link(target, fresh));
        ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(lib).constData()), 0);
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        QDir().mkpath(dir.path() + "/Config");
        SetMessageBoxHandler(IgnoreMessageBox);
    }

    void TearDown() override
    {
        window.reset();
        if (sim) {
            sim->write("quit\n");
            sim->waitForFinished(3000);
            sim->kill();
            sim->waitForFinished();
        }
        OrvDone();
        ProgramEnding = false;
        QDir::setCurrent(oldCwd);
    }

    // The log and the day's settings copy in the test's folder: tests running
    // side by side never share (and lock) one log.
    void writeIni(const QByteArray &text)
    {
        QFile f(dir.path() + "/Config/FALKNER.INI");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text + "\r\n[PATH]\r\nCommonfilePath=" + (dir.path() + "/Gemeinsam").toLocal8Bit() + "\r\n");
    }

    void startSimulator(const QString &preset)
    {
        bench = dir.path() + "/bench.state";
        qputenv("TK419_BENCH", bench.toLocal8Bit());
        sim = std::make_unique<QProcess>();
        sim->start(QStringLiteral(TK419_BUILD_DIR) + "/gm528sim",
                   {"--link", dir.path() + "/gm528", "--bench", bench, "--preset", preset, "--speed", "4"});
        ASSERT_TRUE(sim->waitForStarted());
        ASSERT_TRUE(sim->waitForReadyRead(5000));
        sim->readLine();  // the terminal's path
    }

    // One control line to the simulator; its answer line.
    QByteArray simCommand(const QByteArray &line)
    {
        sim->readAll();
        sim->write(line + "\n");
        QByteArray answer;
        while (!answer.contains('\n') && sim->waitForReadyRead(3000)) answer += sim->readAll();
        return answer.trimmed();
    }

    void writeSimulatorIni(const QByteArray &more = QByteArray())
    {
        writeIni(QByteArray("[Messparameter]\r\nSimulation=ja\r\n") + more +
                 "[MESSGERAET]\r\nPort=" + (dir.path() + "/gm528").toLocal8Bit() + "\r\n");
    }

    // The device's status as the program last stored it, read without taking the
    // change mark that the main cycle needs.
    int deviceStatus() const { return window->messgeraet()->Link().CurrentStatus(); }
    bool waitForDeviceResult()
    {
        return QTest::qWaitFor([&] { return deviceStatus() >= 4 && deviceStatus() <= 10; }, 30000);
    }
    // Every drawn record adds a line to the clipboard log.
    int drawnRecords() const { return QGuiApplication::clipboard()->text().count('\n'); }
    bool waitForRecords(int n)
    {
        const int before = drawnRecords();
        return QTest::qWaitFor([&] { return drawnRecords() >= before + n; }, 10000);
    }

    void startProgram()
    {
        QDir::setCurrent(dir.path());
        ResetLogForTests();  // an earlier test's log is in its own, removed folder
        OrvLibStart();
        ASSERT_TRUE(OrvInit(dir.path() + "/tk419main", {"test"}));
        window = std::make_unique<TFoTK419>();
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->firstActivation(); }, 5000));
    }

    // The close command; the end notice serves events, so the shutdown may be
    // over before the command returns.
    void endProgram()
    {
        QSignalSpy finished(window.get(), &TFoTK419::finished);
        window->CloseCommand();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    }

    bool waitForCycle()
    {
        return QTest::qWaitFor([&] { return window->mainCycleRunning(); }, 20000);
    }
    // The device's parameters taken over (a loaded machine may take seconds).
    bool waitForParameters()
    {
        return QTest::qWaitFor([&] { return window->EditSpannungslimit->value() > 0; }, 20000);
    }

    // A regular file: nothing can be created below it.
    QString blockedFolder()
    {
        QFile f(dir.path() + "/datei");
        f.open(QIODevice::WriteOnly);
        return f.fileName() + "/Daten";
    }

    QTemporaryDir dir;
    QString oldCwd, bench;
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<TFoTK419> window;
};
