// Program entry: the library modules start in their order (log, environment,
// OrvInit), then the main window is created and the message loop runs.
#include "orvinit.h"
#include "orvlib_ini.h"
#include "orvlib_logging.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>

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
    SetMessageBoxHandler(ShowStartupBox);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        SetScreenWorkArea(screen->availableGeometry().width(), screen->availableGeometry().height());
    OrvLibStart();
    QStringList args = app.arguments();
    const QString programFile = args.isEmpty() ? QString() : args.takeFirst();
    if (!OrvInit(programFile, args)) return 1;

    app.setApplicationName(ProductName);
    QMainWindow window;
    window.setWindowTitle(ProductInfo);
    auto *label = new QLabel(ProductInfo, &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(800, 600);
    window.show();
    const int rc = app.exec();

    ProgramEnding = true;
    CloseLog();
    OrvDone();
    return rc;
}
