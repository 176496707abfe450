/*
 * Allocates and releases the fixed-length arrays of records, curves and the limit rectangle.
 * allocate zero-fills each array to full length (Step gets one extra element) and resets Count.
 */
#include "tracer_types.h"

void TSample::allocate()
{
    Step.assign(kMaxSamples + 1, 0.0);
    U.assign(kMaxSamples, 0.0);
    I.assign(kMaxSamples, 0.0);
    T.assign(kMaxSamples, 0.0);
    Count = 0;
}

void TSample::release()
{
    // Swapping with an empty vector frees the storage, which clear() would keep. allocated() is
    // then false until the next allocate().
    TChartValues().swap(Step);
    TChartValues().swap(U);
    TChartValues().swap(I);
    TChartValues().swap(T);
    Count = 0;
}

void TKWerte::allocate()
{
    X.assign(kCurvePoints, 0.0);
    Y.assign(kCurvePoints, 0.0);
    Count = 0;
}

void TKWerte::release()
{
    TChartValues().swap(X);
    TChartValues().swap(Y);
    Count = 0;
}

void TLimitdaten::allocate()
{
    X.assign(kLimitPoints, 0.0);
    Y.assign(kLimitPoints, 0.0);
}

void TLimitdaten::release()
{
    TChartValues().swap(X);
    TChartValues().swap(Y);
}
