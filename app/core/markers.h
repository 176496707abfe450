// Two markers on the U/I chart and what lies between them: the voltage and
// current differences and the differential resistance.
#pragma once

#include <QString>

struct TMarkerPoint {
    bool Set = false;
    double U = 0;  // V
    double I = 0;  // uA
};

struct TMarkerDelta {
    bool Valid = false;  // both markers set
    double DeltaU_V = 0;
    double DeltaI_uA = 0;
    // dU/dI in ohm; infinite when the current does not change.
    double Resistance_Ohm = 0;
};

TMarkerDelta MarkerDelta(const TMarkerPoint &a, const TMarkerPoint &b);

// A resistance with the unit that keeps its number between 1 and 1000 (ohm,
// kilo-, mega-, giga-ohm), three significant digits, the program's decimal
// separator; "unendlich" (translated) when infinite.
QString FormatResistance(double ohm);

// The read-out lines: A and B with U and I, then dU, dI and dU/dI.
QString MarkerReadout(const TMarkerPoint &a, const TMarkerPoint &b, const QString &currentFormat);
