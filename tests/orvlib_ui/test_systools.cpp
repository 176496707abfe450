// Window and process enumeration. Under the offscreen platform there is no
// window list: every search reports "not found"; starting programs works.
// With an X server (Xvfb, started by x11_test_main.cpp), with and without a
// window manager, the list is checked against a real client window.
#include "orvlib_systools.h"

#include <KWindowInfo>
#include <KWindowSystem>
#include <KX11Extras>

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Set by the X11 test main when no X server could be started.
extern QString NoX11Reason;

namespace {

QString Vegasim()
{
    return QStringLiteral(TK419_BUILD_DIR) + "/vegasim";
}

// Processes running the program file `exe`.
int Running(const QString &exe)
{
    int n = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs))
        n += QFile::symLinkTarget("/proc/" + pid + "/exe") == exe;
    return n;
}

// A script that writes its arguments, one a line, into a file beside it.
QString ArgumentScript(const QTemporaryDir &dir)
{
    const QString script = dir.path() + "/zeige args";
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return script;
}

TEST(SysTools, StartsAProgramWithItsArgumentsAndNoShell)
{
    QTemporaryDir dir;
    const QString script = ArgumentScript(dir);
    const QStringList args = {"a b", "; touch " + dir.path() + "/pwned", "$(id)"};
    ASSERT_TRUE(StartProgram(script, args));
    QFile out(dir.path() + "/args.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.size() > 0 && out.open(QIODevice::ReadOnly); }, 5000));
    EXPECT_EQ(QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts), args);
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));

    EXPECT_FALSE(StartProgram(dir.path() + "/fehlt"));
    EXPECT_FALSE(StartProgram(dir.path()));  // a folder
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(StartProgram(script));
    EXPECT_FALSE(StartOrActivateProgram("Vega", "", kShowMaximized));
}

// Nothing to enumerate without X11 or without a window manager.
void ExpectNothingFound(const QString &exe)
{
    RefreshWindowList();
    EXPECT_TRUE(WindowList().isEmpty());
    EXPECT_EQ(FindProcessByExe(exe), -1);
    EXPECT_EQ(FindProcessByExe(""), -1);
    EXPECT_FALSE(ActivateWindowByTitle("Vega", kShowMaximized));
}

class X11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NoX11Reason.isEmpty()) GTEST_SKIP() << NoX11Reason.toStdString();
        ASSERT_TRUE(KWindowSystem::isPlatformX11());
        ASSERT_TRUE(dir.isValid());
        // A client of its own name, so that other tests' clients are not counted.
        client = dir.path() + QStringLiteral("/Vega%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(QFile::copy(Vegasim(), client));
    }
    void TearDown() override
    {
        for (QProcess *p : {&vega, &wm}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished();
        }
    }
    // Returns once the client has asked the server to map its window.
    void startVega()
    {
        vega.start(client, {"--exchange", dir.path()});
        ASSERT_TRUE(vega.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return vega.readAllStandardOutput().contains("shown"); }, 10000));
    }
    bool startWindowManager()
    {
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (openbox.isEmpty()) return false;
        wm.start(openbox, {"--sm-disable"});
        if (!wm.waitForStarted()) return false;
        // Ready once it announces itself on the root window; a window mapped
        // while it is still starting may never be managed.
        return QTest::qWaitFor(
            [] {
                QProcess xprop;
                xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                xprop.waitForFinished();
                return xprop.readAllStandardOutput().contains("window id");
            },
            10000);
    }
    int vegaWindow()
    {
        RefreshWindowList();
        for (int i = 0; i < WindowList().size(); ++i)
            if (WindowList().at(i).ProcessId == quint32(vega.processId())) return i;
        return -1;
    }

    QTemporaryDir dir;
    QString client;
    QProcess vega, wm;
};

TEST(SysToolsOffscreen, WithoutX11NothingIsFound)
{
    if (KWindowSystem::isPlatformX11()) GTEST_SKIP() << "this binary runs on an X server";
    ExpectNothingFound(Vegasim());
}

TEST_F(X11, WithoutAWindowManagerNothingIsFound)
{
    startVega();
    ExpectNothingFound(Vegasim());
}

TEST_F(X11, WithAWindowManagerTheClientIsFoundRaisedAndMaximised)
{
    if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "no window manager (openbox) installed";
    ASSERT_TRUE(startWindowManager()) << "openbox did not come up";
    startVega();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vegaWindow() >= 0; }, 15000)) << "the client's window never appeared";
    const TProcessInfo w = WindowList().at(vegaWindow());
    EXPECT_TRUE(w.Caption.startsWith("Vega")) << w.Caption.toStdString();
    EXPECT_EQ(w.ExeName, QFileInfo(client).fileName().toUpper());
    EXPECT_TRUE(w.Visible);
    EXPECT_FALSE(w.ClassName.isEmpty());
    EXPECT_NE(w.Handle, 0u);

    // By file name only, in any case, wherever the path points.
    EXPECT_GE(FindProcessByExe("/anderswo/" + QFileInfo(client).fileName().toLower()), 0);
    EXPECT_EQ(FindProcessByExe("/anderswo/Vega.exe"), -1);

    EXPECT_FALSE(ActivateWindowByTitle("", kShowMaximized));
    EXPECT_FALSE(ActivateWindowByTitle("Orion", kShowMaximized));
    ASSERT_TRUE(ActivateWindowByTitle("vega - mes", kShowMaximized));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const KWindowInfo info(w.Handle, NET::WMState);
            return info.hasState(NET::Max) && KX11Extras::activeWindow() == w.Handle;
        },
        5000));

    // Running, but no title matches: false, and nothing is started (a start
    // would have forked before the call returned).
    EXPECT_FALSE(StartOrActivateProgram("Orion", client, kShowMaximized));
    EXPECT_TRUE(StartOrActivateProgram("VEGA", client, kShowMaximized));
    EXPECT_EQ(Running(client), 1);
}

}  // namespace
