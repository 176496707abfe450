// A characteristic curve as the file writers take it: a copy of the tracer's
// curve record, made by the caller under the curve lock, so that no writer
// ever reads arrays the acquisition thread is extending.
#pragma once

#include <QString>
#include <QVector>

#include <algorithm>

struct TKennlinienDaten {
    QVector<double> X;  // voltages, in XUnit
    QVector<double> Y;  // currents, in YUnit
    int Count = 0;      // valid points at the start of X and Y
    QString XUnit = QStringLiteral("V");
    QString YUnit = QStringLiteral("uA");
    QString Info;      // the device's result text of this curve's test
    int Decimals = 0;  // current decimals when the curve was last extended

    // Count limited to the points both arrays really hold.
    int points() const { return std::max(0, std::min({Count, int(X.size()), int(Y.size())})); }
};
