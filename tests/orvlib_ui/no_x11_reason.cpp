// The offscreen test binary never has an X server.
#include <QString>

QString NoX11Reason = QStringLiteral("the test runs on the offscreen platform");
