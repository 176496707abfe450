// CRV characteristic-curve files: a short keyword header and one row per
// curve point, voltage in volts and current in amperes, for curve viewers
// and archives. One file per curve: "_Ur.crv" for R, "_Ud.crv" for D.
#pragma once

#include "kennliniendaten.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// Factors that bring a curve's values to volts and amperes; units compare
// without regard to case.
double CrvXFactor(const QString &xUnit);
double CrvYFactor(const QString &yUnit);

// One number of a point row: "0.000000E+0" with the program's decimal separator.
QString FormatCrvNumber(double value);

// A date in the program's short date format ("d"/"m"/"y" runs, "/" as the
// date separator, quoted text literal).
QString FormatShortDate(const QDate &date);

// The whole file, Windows-1252, every line ending with CR LF.
QByteArray BuildCrvFile(const TKennlinienDaten &curve, const QString &testtitel, bool reverseCurve,
                        const QDate &date);

// dataPath + "/" + runFileStem + "_Ur.crv" (reverse) or "_Ud.crv" (forward).
QString CrvFileName(const QString &dataPath, const QString &runFileStem, bool reverseCurve);

// What a CRV file holds, in volts and amperes as stored.
struct TCrvContent {
    QVector<double> X;  // V
    QVector<double> Y;  // A
    bool ReverseCurve = true;  // "UR" in the topic row; "UD": forward
};

// Reads a file built by BuildCrvFile (keyword rows as written or translated,
// either decimal separator). False with `error` saying why for a file that is
// not one: rows missing or out of order, a point count that does not match,
// a point row that is no pair of numbers, a topic that names no curve.
bool ParseCrvFile(const QByteArray &bytes, TCrvContent &content, QString *error = nullptr);

enum class TCrvResult { Written, NothingToWrite, Failed };

// Writes both files (R first) as soon as one curve has points, each through a
// temporary file renamed over the old one. On failure `error` tells why; an R
// file already written stays.
TCrvResult WriteCrvFiles(const TKennlinienDaten &curveR, const TKennlinienDaten &curveD,
                         const QString &testtitel, const QString &dataPath, const QString &runFileStem,
                         const QDate &date, QString *error = nullptr);
