// GoogleTest entry that runs the tests on a private X server (Xvfb) with Qt's
// X11 platform. Without Xvfb the tests run offscreen and NoX11Reason says why.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Stays empty while Xvfb runs; StartXvfb fills it in when the tests have to fall back to
// offscreen.
QString NoX11Reason;

namespace {

pid_t StartXvfb(QString *display)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        NoX11Reason = QStringLiteral("Xvfb is not installed");
        return -1;
    }
    // Starts from a number between 150 and 249 taken from the process id, then skips any display
    // whose socket or lock file exists. For example, pid 12345 starts at 195.
    int n = 150 + int(getpid() % 100);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        ++n;
    *display = QStringLiteral(":%1").arg(n);
    const QByteArray program = xvfb.toLocal8Bit(), name = display->toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, Xvfb gets one 1280x1024 screen at 24 bits and no TCP listener. _exit(127)
        // ends the child if exec fails, without running the parent's exit handlers.
        execl(program.constData(), "Xvfb", name.constData(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
    // Waits up to 100 × 50 ms = 5 s for the server's socket to appear.
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (pid < 0 || !QFile::exists(socket)) {
        NoX11Reason = QStringLiteral("Xvfb did not start");
        // A kill is sent only when the fork succeeded.
        if (pid > 0) kill(pid, SIGTERM);
        return -1;
    }
    return pid;
}

}  // namespace

int main(int argc, char **argv)
{
    QString display;
    const pid_t xvfb = StartXvfb(&display);
    if (xvfb > 0) {
        qputenv("DISPLAY", display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result;
    {
        // Created after the environment is set, so Qt takes its platform from it. It is scoped so
        // it is destroyed before Xvfb is killed.
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        // Reaps the child so it does not linger as a zombie.
        waitpid(xvfb, nullptr, 0);
    }
    return result;
}
