/*
 * Converts between the dialog's controls and the stored settings, restarts acquisition with edited
 * ADC values and writes everything back to the settings file; the functions share no state.
 */
#include "setup_rules.h"

#include "orvlib_ini.h"
#include "tracer_core.h"

#include <QtGlobal>

int HelligkeitFromSlider(int slider)
{
    // Slider 0 gives 256 and slider 255 gives 1, so the stored value is never 0 for a slider in
    // range.
    return 256 - slider;
}

int SliderFromHelligkeit(int helligkeitMaximal)
{
    // Stored values outside 1..256 are clamped: 300 gives slider 0, and 0 would give 256, which is
    // held at 255.
    return qBound(0, 256 - helligkeitMaximal, 255);
}

int PreviewColor(int colour, int slider)
{
    // 65793 times b repeats b in each of the three low bytes: b = 16 gives 0x101010, so colour
    // 0x3366FF previews as 0x100010.
    return colour & (qBound(0, slider, 255) * 65793);
}

void RestartAcquisitionWith(TracerCore &core, const TAdcChoice &choice)
{
    // The thread is stopped first and started last, since it applies the setup only on its start.
    // The other ADC fields keep their current values.
    core.stopAcquisition();
    TAdcSetup adc = core.adcSetup();
    adc.Samplefreq_Hz = choice.Samplefreq_Hz;
    adc.Triggerdir = static_cast<uint8_t>(choice.Triggerdir);
    adc.SampleTime_Ms = choice.SampleTime_Ms;
    adc.Resolution = static_cast<uint8_t>(choice.Resolution);
    core.setAdcSetup(adc);
    core.startAcquisition();
}

void WriteSetupSettings(const TTracerSettings &s, const TAdcSetup &adc, const QString &dataFolder)
{
    const QString a = QLatin1String(kSectionAdcSetup);
    IniWriteInteger(a, QStringLiteral("Samplefreq_Hz"), adc.Samplefreq_Hz);
    IniWriteInteger(a, QStringLiteral("Sampletime_ms"), adc.SampleTime_Ms);
    IniWriteInteger(a, QStringLiteral("TriggerDir"), adc.Triggerdir);
    IniWriteInteger(a, QStringLiteral("Resolution"), adc.Resolution);
    // The data folder goes to section "Path", key "Datapath", not to the ADC section.
    IniWriteString(QStringLiteral("Path"), QStringLiteral("Datapath"), dataFolder);
    const QString m = QLatin1String(kSectionMessparameter);
    const std::pair<const char *, bool> flags[] = {
        {"DateiAutomatik", s.DateiAutomatik},   {"TitelEingeben", s.Titeleingeben},
        {"SpeichernAlsJPG", s.SpeichernalsJpg}, {"SpeichernAlsXLS", s.SpeichernalsXLS},
        {"Speichern_XY", s.Speichern_XY},       {"Speichern_XYT", s.Speichern_XYT},
        {"Kennlinieverbinden", s.Kennlinieverbinden},
    };
    for (const auto &f : flags) IniWriteBool(m, QLatin1String(f.first), f.second);
    IniWriteInteger(m, QStringLiteral("HelligkeitMaximal"), s.HelligkeitMaximal);
    IniWriteBool(m, QStringLiteral("Helligkeitverwenden"), s.Helligkeitverwenden);
    IniWriteBool(m, QStringLiteral("AllePunkteMalen"), s.AllePunktemalen);
    const std::pair<const char *, int> numbers[] = {
        {"FarbeDCansteigend", s.FarbeDCansteigend}, {"FarbeDCabfallend", s.FarbeDCabfallend},
        {"FarbeGrenzwerte", s.FarbeGrenzwerte},     {"FarbeSkalaX", s.FarbeSkalaX},
        {"FarbeSkalaY", s.FarbeSkalay},             {"FarbeScopepanel", s.FarbeScopepanel},
        {"FarbeKennlinieD", s.FarbeKennlinieD},     {"FarbeKennlinieR", s.FarbeKennlinieR},
        {"Farbescope", s.Farbescope},               {"FarbeGrid", s.FarbeGrid},
        {"FarbeZeit", s.FarbeZeit},                 {"MaxwertMethode", s.MaxwertMethode},
    };
    for (const auto &n : numbers) IniWriteInteger(m, QLatin1String(n.first), n.second);
    SaveSettingsToDisk();
}
