// What the tracer settings dialog does to the settings, without a window:
// the brightness slider, the colour previews, the acquisition restart with new
// values and writing the dialog's settings.
#pragma once

#include "tracer_settings.h"

class TracerCore;

// The slider runs 0..255; "HelligkeitMaximal" is 256 minus its value.
int HelligkeitFromSlider(int slider);
int SliderFromHelligkeit(int helligkeitMaximal);  // bounded to 0..255

// A DC colour as the preview shows it at slider value b: the colour AND the
// grey b in all three bytes.
int PreviewColor(int colour, int slider);

// The four acquisition values the dialog edits.
struct TAdcChoice {
    int Samplefreq_Hz = 0;
    int SampleTime_Ms = 0;
    int Triggerdir = 0;
    int Resolution = 0;
};

// Stops the acquisition thread, takes the four values and starts it again
// (the thread applies them on its start).
void RestartAcquisitionWith(TracerCore &core, const TAdcChoice &choice);

// Writes the dialog's settings in its order and key spelling ("Sampletime_ms",
// "TriggerDir", ...) and the data folder, then saves the file once more.
void WriteSetupSettings(const TTracerSettings &s, const TAdcSetup &adc, const QString &dataFolder);
