// Single-instance helper: starts the environment as the program named in the
// first argument (with the further arguments as its own), prints "started" and
// runs until its standard input is closed.
#include "orvinit.h"
#include "orvlib_ini.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) return 2;
    args.removeFirst();
    const QString program = args.takeFirst();
    SetMessageBoxHandler([](TMsgBoxKind kind, const QString &) {
        return kind == TMsgBoxKind::AbortIgnore ? TMsgBoxResult::Ignore : TMsgBoxResult::Ok;
    });
    OrvLibStart();
    if (!OrvInit(program, args)) return 1;
    std::printf("started\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    OrvDone();
    return 0;
}
