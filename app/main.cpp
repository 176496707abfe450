// Program entry: the library modules start in their order (log, environment,
// OrvInit), then the main window is created and the message loop runs.
#include "fotk419.h"
#include "gm528_emergency.h"
#include "orvinit.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_msg.h"
#include "orvlib_signals.h"
#include "orvlib_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdlib>

namespace {

TMsgBoxResult ShowStartupBox(TMsgBoxKind kind, const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(AppName.isEmpty() ? QStringLiteral("TK419") : AppName);
    box.setText(text);
    switch (kind) {
        case TMsgBoxKind::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case TMsgBoxKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case TMsgBoxKind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case TMsgBoxKind::AbortIgnore:
            box.setIcon(QMessageBox::Warning);
            break;
    }
    if (kind == TMsgBoxKind::AbortIgnore) {
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Ignore);
        return box.exec() == QMessageBox::Ignore ? TMsgBoxResult::Ignore : TMsgBoxResult::Abort;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return TMsgBoxResult::Ok;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before any line to the GM528 can be open.
    InstallEmergencyStop();
    SetMessageBoxHandler(ShowStartupBox);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        SetScreenWorkArea(screen->availableGeometry().width(), screen->availableGeometry().height());
    OrvLibStart();
    InstallOrvUi();
    QStringList args = app.arguments();
    const QString programFile = args.isEmpty() ? QString() : args.takeFirst();
    if (!OrvInit(programFile, args)) return 1;

    app.setApplicationName(QStringLiteral("TK 419"));
    app.setQuitOnLastWindowClosed(false);
    // The main window first; it creates the X-Y-T display and the GM528 window.
    TFoTK419 window;
    FoMsg();
    QObject::connect(&window, &TFoTK419::finished, &app, &QApplication::quit);
    // A logout, a service stop or Ctrl-C ends the program as End does: the
    // device gets "R" and the settings and the log are written. Until here the
    // signals end the process at once; no line to the device is open yet.
    TEndSignals endSignals;
    QObject::connect(&endSignals, &TEndSignals::endRequested, &window, [&window](int sig) {
        if (ProgramEnding) return;
        Log(QStringLiteral("SysInfo"), SignalName(sig) + QStringLiteral(": Programmende"));
        window.CloseCommand();
    });
    window.show();
    const int rc = app.exec();

    ProgramEnding = true;
    CloseLog();
    OrvDone();
    // A thread stuck in the driver would hold up the exit, or touch what the
    // destructors release.
    if (window.acquisitionAbandoned()) std::_Exit(rc);
    return rc;
}
