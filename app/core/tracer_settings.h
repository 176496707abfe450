// The tracer's own settings in FALKNER.INI: sections "Messparameter",
// "ADCSetup", "Symbols", "Conditions" and "Meridian", the five range lists and
// the measurement state derived from them (range selection, current format,
// thread priority).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------- range lists

// One entry of a range list: the stored item, split at its first "=".
struct TRangeEntry {
    QString Text;   // the whole item ("10 uA=10")
    QString Name;   // before "=" ("10 uA"); the whole item when it has none
    QString Value;  // after "=" ("10"); empty when the item has none
};

// An ordered list of name=value items, addressed by zero-based position.
class TRangeList {
public:
    TRangeList() = default;
    explicit TRangeList(const QStringList &items);

    // The stored line: every item in double quotes, separated by commas.
    static QString storedForm(const QStringList &items);
    // Reads a stored line (quoted-list splitting of the library).
    static TRangeList fromStored(const QString &line);

    int count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool validIndex(int index) const { return index >= 0 && index < count(); }
    // Throw std::out_of_range for an index outside the list.
    const TRangeEntry &entry(int index) const;
    QString name(int index) const { return entry(index).Name; }
    QString value(int index) const { return entry(index).Value; }
    QString text(int index) const { return entry(index).Text; }
    QStringList items() const;
    void clear() { m_entries.clear(); }

private:
    std::vector<TRangeEntry> m_entries;
};

// Default items of the five lists.
QStringList DefaultStrombereiche();
QStringList DefaultSpannungsbereiche();
QStringList DefaultFrequenzen();
QStringList DefaultFrequenzwerte();
QStringList DefaultPruefmethoden();

constexpr int kFrequenzIndexDC = 5;

// Result of a range selection; ok false leaves the previous selection in force.
struct TRangeChoice {
    bool ok = false;
    int index = -1;
    QString name;
    double value = 0;
};

// The smallest-index entry whose value holds `limit` (limit <= value); a limit
// above every entry takes the entry with the largest value. An entry whose value
// is no number, or an empty list, fails the whole selection.
TRangeChoice SelectRange(const TRangeList &list, double limit);

// A record shorter than half a period of a curve test's signal sees only a
// sliver of it: its maximum point is not the signal's peak, and the curve not
// the part's behaviour. The note that says so (translated); empty when the
// record is long enough, at DC, for direct tests, or for an unknown frequency.
// `frequenzwerte`: the frequencies in Hz by FrequenzIndex ("50", "12,5", "DC").
QString ShortRecordNote(int pruefmethodeIndex, int frequenzIndex, const TRangeList &frequenzwerte, int recordTimeMs);

// Display format and decimals of currents for a current range (uA).
struct TCurrentFormat {
    QString format;
    int decimals = 2;
};
TCurrentFormat CurrentDisplayFormat(double rangeValue);

// Thread priority code 0..6 (idle .. time-critical) from ScanPrioritaet.
int ScanPriorityFromText(const QString &text);

// ---------------------------------------------------------------- sections

// Section "ADCSetup"; the acquisition's set-up reads it and writes back what the
// instrument accepted.
struct TAdcSetup {
    QString ScanPrioritaet = QStringLiteral("Normal");
    int SampleTime_Ms = 12;
    int Samplefreq_Hz = 312500;
    int Pretrigger_Proz = 0;
    uint8_t Resolution = 16;
    uint8_t Kopplung_A = 1;
    uint8_t Kopplung_B = 1;
    double Sense_A = 8;
    double Sense_B = 8;
    double Offset_A = 0;
    double Offset_B = 0;
    uint8_t Triggersource = 4;
    uint8_t Triggerdir = 0;
    double TriggerHyst = 0;
    double TriggerLevel = 0;
    int OffsetBin_Ch1 = 0;
    int OffsetBin_Ch2 = 0;
    double OffsetAbs_Ch1 = 0;
    double OffsetAbs_Ch2 = 0;
    double Gain_Ch1 = 1.0;
    double Gain_Ch2 = 1.0;
};

// Section "Meridian" (MES exchange).
struct TMeridianSettings {
    QString Meridian;
    QString MeridianBackup;
    QString MeridianLocal;
    QString MeridianExportFilename;
    QString MeridianImportFilename;
    QString MeridianLocalFilename;
    QString Meridian_Standard_Client;
    QString Meridian_WindowCaption;
};

// Built-in names of the MES measured values and conditions.
QStringList BuiltinSourceSymbols();   // 8 names, "VR" .. "ID_Direct"
QStringList BuiltinConditionNames();  // 9 names, "VR-Max" .. "Time"

// Section "Messparameter" with the range lists, plus "Symbols", "Conditions" and
// "Meridian". Window thread only.
struct TTracerSettings {
    QString LetzterVersuchsPfad;
    int LetzteVersuchsNr = 1;
    QString ExcelParamFile;
    bool ExcelDialogImmer = false;
    bool Danzeigen = true;
    bool Ranzeigen = true;
    bool XYanzeigen = true;
    int MaxwertMethode = 0;
    double MaxwertZeitpunkt = 5.5;
    int HelligkeitMaximal = 127;
    bool Helligkeitverwenden = true;
    int FarbeDCansteigend = 65280;
    int FarbeDCabfallend = 16776960;
    int FarbeGrenzwerte = 255;
    bool DateiAutomatik = true;
    bool Titeleingeben = true;
    bool SpeichernalsJpg = true;
    int FarbeSkalaX = 16776960;
    int FarbeSkalay = 255;
    bool Speichern_XY = true;
    bool Speichern_XYT = true;
    bool SpeichernalsXLS = true;
    bool SpeichernalsCRV = true;
    bool XLSohneBestaetigung = true;
    int FarbeScopepanel = 0;
    int Farbescope = 8421504;
    int FarbeGrid = 32768;
    int FarbeZeit = 32768;
    int FarbeKennlinieD = 65535;
    int FarbeKennlinieR = 65280;
    bool Kennlinieverbinden = true;
    QString KennlinieTitel_D = QStringLiteral("D");
    QString KennlinieTitel_R = QStringLiteral("R");
    bool Simulation = false;
    bool NurScope = false;
    bool LetztesBildLoeschen = false;
    int StatusInterval_ms = 100;
    int WertAnzeigeInterval_ms = 250;
    bool AllePunktemalen = true;
    bool MausbeimMessen = true;
    bool Excelautomatisch = false;
    int FTastenbelegung = 4;
    TRangeList Strombereiche;
    TRangeList Spannungsbereiche;
    TRangeList Frequenzen;
    TRangeList Frequenzwerte;
    TRangeList Pruefmethoden;
    double MAX_Strom_mueA = 9999;
    double MAX_Spannung_V = 6000;
    double MAX_Rampe_s = 20;
    double MAX_Dauer_s = 20;
    int lastFrequenz = 0;
    int lastPruefmethode = 0;
    QString Format_Rampe = QStringLiteral(",0.0 s");
    QString Format_Dauer = QStringLiteral(",0.0 s");
    int BklinkSpeed = 250;

    QStringList SourceSymbols;   // "Symbols": 8 entries
    QStringList ConditionNames;  // "Conditions": 9 entries
    TMeridianSettings Meridian;
};

// Each reader goes through the settings operations, so a key that is missing
// is written with its default.
void ReadMessparameter(TTracerSettings &s);
void ReadRangeLists(TTracerSettings &s);
void ReadSymbols(TTracerSettings &s);
void ReadConditions(TTracerSettings &s);
void ReadMeridian(TTracerSettings &s);
TAdcSetup ReadAdcSetup();
// All of the above.
void LoadTracerSettings(TTracerSettings &s, TAdcSetup &adc);

extern const char *const kSectionMessparameter;  // "Messparameter"
extern const char *const kSectionAdcSetup;       // "ADCSetup"
