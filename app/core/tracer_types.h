// Records shared by acquisition, evaluation and display: one acquired record,
// one characteristic curve and the limit rectangle.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Growable array of values; chart series are handed these arrays with a count.
using TChartValues = std::vector<double>;

constexpr int kRingSize = 5;         // records in the sample ring
constexpr int kMaxSamples = 100000;  // samples per record at most
constexpr int kCurvePoints = 1000;   // points per characteristic curve
constexpr int kLimitPoints = 5;      // points of the limit curve

// One acquired record. The arrays are allocated once and keep their length;
// only Count says how many values are valid.
struct TSample {
    int32_t SampleFreq = 0;         // Hz
    int32_t PretriggerPercent = 0;  // %
    int32_t PreSamples = 0;
    int32_t Count = 0;
    int32_t MaxIndex = 0;
    double MaxStep = 0;
    double MaxU = 0;    // V
    double MaxI = 0;    // uA
    TChartValues Step;  // kMaxSamples + 1 elements
    TChartValues U;     // V
    TChartValues I;     // uA
    TChartValues T;     // ms relative to the trigger point
    QString XUnit;
    QString YUnit;
    double URange = 0;  // V
    double IRange = 0;  // uA

    void allocate();
    void release();
    bool allocated() const { return U.size() >= static_cast<size_t>(kMaxSamples); }
};

// One characteristic curve of up to kCurvePoints points.
struct TKWerte {
    TChartValues X;  // V
    TChartValues Y;  // uA
    int32_t Count = 0;
    QString XUnit;
    QString YUnit;
    QString Info;  // status text of the device at the end of the curve's test
    int32_t Decimals = 0;

    void allocate();
    void release();
    bool allocated() const { return X.size() >= static_cast<size_t>(kCurvePoints); }
};

// The limit rectangle: five points.
struct TLimitdaten {
    TChartValues X;
    TChartValues Y;

    void allocate();
    void release();
};
