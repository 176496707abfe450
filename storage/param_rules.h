// The parameter workbook's rules without a window: which column holds which
// parameter, the chosen row as texts, and the checks that turn it into the
// parameter set for the GM528 device.
#pragma once

#include "gm528_link.h"

#include <QString>
#include <QStringList>

// Column of each parameter in the heading row; 0 means no heading was found
// (column 0 holds the set names).
struct TParamColumns {
    int URmax = 0;
    int IRmax = 0;
    int UDmax = 0;
    int IDmax = 0;
    int Udirekt = 0;
    int Idirekt = 0;
    int Rampe = 0;
    int Frequenz = 0;
    int Dauer = 0;
};

// A heading belongs to every parameter whose key text it contains once it is
// trimmed, stripped of blanks and lower-cased; the rightmost heading wins.
// Column 0 is not a heading.
TParamColumns FindParamColumns(const QStringList &headingRow);
// The normalised form of a heading.
QString NormalizedHeading(const QString &heading);

// The chosen row as trimmed texts. A parameter without a heading is empty
// (never the set name); FrequenzFehlt tells a missing frequency column from
// an empty frequency cell, which is no error.
struct TExcelparam {
    QString Name;
    QString URmax;
    QString IRmax;
    QString UDmax;
    QString IDmax;
    QString Frequenz;
    QString Rampe;
    QString Udirekt;
    QString Idirekt;
    QString Dauer;
    bool FrequenzFehlt = false;
};

// Fills `param` from `row`; false (and `param` emptied) when the name cell is empty.
bool TakeParamRow(const QStringList &row, const TParamColumns &columns, TExcelparam &param);

// Empty when `text` is a number in [min, max]; otherwise the message line
// (ending in "<BR>") and `value` = min. `name` is shown as given.
QString CheckParamValue(const QString &name, const QString &text, double min, double max, double &value);

// The frequency code for a cell such as "12,5 Hz": the first "hz" is dropped
// and the rest compared with the value list; the code is the number after the
// "=" of the frequency list entry at the same place. -1 when nothing matches.
int FrequencyCode(const QString &text, const QStringList &frequenzwerte, const QStringList &frequenzen);

// What the instrument allows (the maxima of the limit displays) and the lists.
struct TParamLimits {
    double MaxSpannung = 6000;
    double MaxStrom = 9999;
    double MaxDauer = 20;
    double MaxRampe = 20;
    QStringList Frequenzwerte;
    QStringList Frequenzen;
};

// Checks all parameters of a row into `set` and returns every failure in one
// text, one line per parameter; empty when the set may be sent.
QString BuildParamSet(const TExcelparam &param, const TParamLimits &limits, ParamSet &set);
