// The value table of a measurement series: test parameters, the results of
// the direct tests and the points of both curves side by side, in the units
// shown on screen. The export window shows it and writes it as a workbook.
#pragma once

#include "kennliniendaten.h"
#include "xlsworkbook.h"

#include <QString>
#include <QStringList>

struct TValueTableInput {
    TKennlinienDaten CurveR, CurveD;
    QString Testtitel;
    QString ParamText;       // the parameter set's name or "manuell"
    QStringList ParamTexts;  // the nine parameter display texts, in heading order
    QString XUnit = QStringLiteral("V"), YUnit = QStringLiteral("uA");  // the program-wide units
    int StromDezimalen = 2;
    double DirektR[2] = {0, 0};  // voltage and current of the reverse direct test
    double DirektD[2] = {0, 0};  // of the forward direct test
    QString DirektRText, DirektDText;
    // The reference comparison's line of this series (empty: none), below the
    // info line of the curve it judged.
    QString VerdictLine;
    bool VerdictOnD = false;
};

constexpr int kValueTableColumns = 9;

// The direct tests' measured values as the table shows them, in the units of
// its headings: UR, IR, UD, ID, e.g. "1500,0 V", "12,34 uA"; empty for a
// direct test without a result.
QStringList DirectValueTexts(const TValueTableInput &input);

// The longer curve's point count plus 8.
int ValueTableRowCount(const TValueTableInput &input);

// Text cells, bold where the table marks them; numbers fixed point with the
// program's decimal separator.
TWorkbookTable BuildValueTable(const TValueTableInput &input);
