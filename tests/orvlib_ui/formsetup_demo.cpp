// A small catalogue-like window with the form customisation attached, for
// looking at it on a screen:
//   formsetup_demo <config folder> customize   moves and sizes controls in a
//                                               customisation, then presses OK
//   formsetup_demo <config folder> restart     shows the window as it was saved
// Each run ends by itself after a few seconds.
#include "orvlib_ini.h"
#include "orvlib_setup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// Builds an unparented top-level window with a label, a 6×4 grid and three buttons, all at fixed
// places. The object names matter: main finds "BtnUebernehmen" and "Grid" by name, so renaming
// them breaks the customise run.
QWidget *MakeCatalogue()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("FoKatalogDemo"));
    w->setWindowTitle(QStringLiteral("Katalog"));
    w->setGeometry(20, 40, 560, 380);
    auto *label = new QLabel(QStringLiteral("Parametersatz wählen"), w);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(12, 10, 300, 24);
    auto *grid = new QTableWidget(6, 4, w);
    grid->setObjectName(QStringLiteral("Grid"));
    grid->setGeometry(12, 40, 536, 260);
    grid->setHorizontalHeaderLabels({QStringLiteral("Typ"), QStringLiteral("Methode"), QStringLiteral("U max [V]"),
                                     QStringLiteral("I max [uA]")});
    const char *types[] = {"BY 500", "BY 520", "HV 12", "HV 18", "ZX 4", "ZX 7"};
    for (int r = 0; r < 6; ++r) {
        grid->setItem(r, 0, new QTableWidgetItem(QLatin1String(types[r])));
        grid->setItem(r, 1, new QTableWidgetItem(r % 2 ? QStringLiteral("D") : QStringLiteral("R")));
        // Each row gets made-up figures. Row 3, for example, gets 1000 + 500·3 = 2500 and 50 +
        // 10·3 = 80.
        grid->setItem(r, 2, new QTableWidgetItem(QString::number(1000 + 500 * r)));
        grid->setItem(r, 3, new QTableWidgetItem(QString::number(50 + 10 * r)));
    }
    const char *buttons[][2] = {{"BtnUebernehmen", "Übernehmen"}, {"BtnManuell", "Manuell"}, {"BtnSchliessen", "Schließen"}};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(buttons[i][1]), w);
        b->setObjectName(QLatin1String(buttons[i][0]));
        // The buttons land at x 12, 142 and 272, each 120 wide, in a row at y 316 below the grid,
        // which ends at y 300.
        b->setGeometry(12 + 130 * i, 316, 120, 40);
    }
    return w;
}

// Sends one synthetic mouse event straight to target. The local position is mapped from the global
// point, so later moves report where the cursor is relative to the control. Moves carry NoButton
// as the changed button; press and release carry LeftButton. The held-button state comes from
// `buttons`.
void Mouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, target->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// What an operator's mouse does with the designer: press, move, release.
void Drag(QWidget *control, const QPoint &from, const QPoint &delta)
{
    // Converts the start point to global coordinates once, so all three events share one reference
    // even if the control moves during the drag.
    const QPoint start = control->mapToGlobal(from);
    Mouse(control, QEvent::MouseButtonPress, start, Qt::LeftButton);
    Mouse(control, QEvent::MouseMove, start + delta, Qt::LeftButton);
    // The release reports no held buttons, which ends the drag in the designer.
    Mouse(control, QEvent::MouseButtonRelease, start + delta, Qt::NoButton);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Both the config folder and the mode are required. Without them the demo exits with 2 before
    // it touches the disk.
    if (argc < 3) return 2;
    Configpath = QString::fromLocal8Bit(argv[1]);
    Temppath = Configpath + QStringLiteral("/Temp");
    QDir().mkpath(Temppath);
    // The ini is written only when it is absent. Settings saved by an earlier customise run are
    // therefore kept for a restart run.
    if (!QFile::exists(SettingsFileName())) {
        QFile ini(SettingsFileName());
        if (!ini.open(QIODevice::WriteOnly)) return 1;
        ini.write("[PROGRAMM]\r\nUseFormDesigner=ja\r\nDemobetrieb=ja\r\n\r\n");
    }
    LoadSettingsFromDisk();
    // Any mode other than exactly "customize" behaves as the restart run.
    const bool customize = qstrcmp(argv[2], "customize") == 0;

    QWidget *window = MakeCatalogue();
    // The form setup is attached before the window is shown, so the shown window is the one the
    // setup acts on.
    AttachFormSetup(window);
    window->show();

    if (customize) {
        // Runs 500 ms after the event loop starts, once the window is on screen. Every drag below
        // happens inside one timer callback.
        QTimer::singleShot(500, window, [window] {
            CustomizeForm(window);
            auto *accept = window->findChild<QWidget *>(QStringLiteral("BtnUebernehmen"));
            auto *grid = window->findChild<QWidget *>(QStringLiteral("Grid"));
            // Grabs the button at (60,20) inside its own rectangle and moves it 400 to the right
            // and 200 up.
            Drag(accept, QPoint(60, 20), QPoint(400, -200));  // beside the grid
            // Grabs 3 pixels inside the right edge of the grid (x 533 of 536) and pulls it 150 to
            // the left.
            Drag(grid, QPoint(grid->width() - 3, 100), QPoint(-150, 0));  // narrower
            // Grabs 3 pixels above the bottom edge (y 257 of 260) and pulls it 60 up.
            Drag(grid, QPoint(40, grid->height() - 3), QPoint(0, -60));  // lower edge up
            TFoSetup *setup = FoSetup();
            // Selects the combo entry that starts with the button's name, so the inspector shows
            // that control.
            setup->cb->setCurrentIndex(setup->cb->findText(QStringLiteral("BtnUebernehmen"), Qt::MatchStartsWith));
            setup->ObjectInspector1->setCurrentRow(setup->ObjectInspector1->rowOf(QStringLiteral("Left")));
        });
        // OK is pressed at 6000 ms, before the quit at 6500 ms, so the customisation is accepted
        // and saved before the loop ends.
        QTimer::singleShot(6000, window, [] { FoSetup()->OKBtn->click(); });
    }
    QTimer::singleShot(customize ? 6500 : 5000, &app, &QApplication::quit);
    const int rc = app.exec();
    // The window has no parent, so it is deleted explicitly after the loop returns.
    delete window;
    return rc;
}
