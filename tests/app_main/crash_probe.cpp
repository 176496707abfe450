// A child of the ending tests: opens the GM528 line as the program does, with
// the program's crash handler installed, says "open", waits for "go" on its
// standard input and then crashes in the way its argument names.
#include "gm528_emergency.h"
#include "gm528_port.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int *volatile g_null = nullptr;

void Crash(const std::string &kind)
{
    if (kind == "segv") *g_null = 1;
    // An integer division by zero is undefined to the compiler, which may drop it.
    if (kind == "fpe") std::raise(SIGFPE);
    if (kind == "ill") __builtin_trap();
    if (kind == "abort") std::abort();
    if (kind == "bus") std::raise(SIGBUS);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_probe PORT segv|fpe|ill|abort|bus\n");
        return 2;
    }
    InstallEmergencyStop();
    TSerialSettings settings;
    settings.Port = QString::fromLocal8Bit(argv[1]);
    TSerialPort port(settings);
    if (!port.open()) {
        std::fprintf(stderr, "crash_probe: %s\n", qPrintable(port.errorText()));
        return 3;
    }
    std::printf("open\n");
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "go", 2) != 0) return 4;
    Crash(argv[2]);
    return 5;  // the crash did not happen
}
