// Crash-test helper: writes settings in a burst, forever, until it is killed.
// Each round writes the same round number into every key.
#include "orvlib_ini.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    Configpath = QString::fromLocal8Bit(argv[1]);
    for (int round = 1;; ++round) {
        for (int k = 0; k < 40; ++k)
            IniWriteString("BURST", QStringLiteral("Key%1").arg(k),
                           QStringLiteral("round %1 ").arg(round) + QString(200, 'x'));
        if (round == 1) {
            std::printf("started\n");
            std::fflush(stdout);
        }
    }
}
