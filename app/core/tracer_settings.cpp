/*
 * Reads the tracer's settings sections into TTracerSettings and TAdcSetup, and holds the
 * range-list logic built on them. A range list is kept in the file as one line of quoted items
 * separated by commas. It is parsed into name=value entries, and SelectRange and ShortRecordNote
 * work on those entries: one picks a measurement range for a limit, the other warns about records
 * shorter than half a signal period. LoadTracerSettings runs the section readers one after
 * another. Inside a reader, some defaults are built from values read just before them.
 */
#include "tracer_settings.h"

#include <QDate>
#include <QDir>

#include <stdexcept>

#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

// The readers below build their QString section names from these constants, which the header
// declares extern.
const char *const kSectionMessparameter = "Messparameter";
const char *const kSectionAdcSetup = "ADCSetup";

// ---------------------------------------------------------------- range lists

static TRangeEntry MakeEntry(const QString &item)
{
    // Splits at the first "=" only, so "a=b=c" gives Name "a" and Value "b=c". An item without "="
    // becomes its own Name and has an empty Value.
    TRangeEntry e;
    e.Text = item;
    const int eq = item.indexOf(QLatin1Char('='));
    if (eq < 0) {
        e.Name = item;
    } else {
        e.Name = item.left(eq);
        e.Value = item.mid(eq + 1);
    }
    return e;
}

TRangeList::TRangeList(const QStringList &items)
{
    // Item order is kept, because every entry is addressed by its position.
    m_entries.reserve(items.size());
    for (const QString &item : items) m_entries.push_back(MakeEntry(item));
}

QString TRangeList::storedForm(const QStringList &items)
{
    QStringList quoted;
    quoted.reserve(items.size());
    // Example: the items 50 and DC give the stored line "50","DC".
    for (const QString &item : items) quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

TRangeList TRangeList::fromStored(const QString &line)
{
    // The library splitter returns the items joined by CRLF, and they are split apart again here.
    // An empty result gives an empty list, not a list holding one empty entry.
    const QString split = SplitQuotedList(line);
    if (split.isEmpty()) return TRangeList();
    return TRangeList(split.split(QStringLiteral("\r\n")));
}

const TRangeEntry &TRangeList::entry(int index) const
{
    // The bounds check lives here, so name(), value() and text() also throw std::out_of_range.
    // Callers that must not throw test validIndex first, as ShortRecordNote does.
    if (!validIndex(index)) throw std::out_of_range("range list index");
    return m_entries[static_cast<size_t>(index)];
}

QStringList TRangeList::items() const
{
    QStringList out;
    for (const TRangeEntry &e : m_entries) out << e.Text;
    return out;
}

// Each default has the form Name=Value, with the value in uA. SelectRange compares limits against
// these values.
QStringList DefaultStrombereiche()
{
    return {"10 uA=10",   "20 uA=20",  "50 uA=50",  "100 uA=100", "200 uA=200",
            "500 uA=500", "1 mA=1000", "2 mA=2000", "5 mA=5000",  "10 mA=10000"};
}

QStringList DefaultSpannungsbereiche()
{
    return {"1500 V=1500", "3 kV=3000", "6 kV=6000"};
}

// Frequenzen values are FrequenzIndex codes, with DC at kFrequenzIndexDC. Frequenzwerte lists the
// same frequencies by position and has no "=", so each item is its own Name.
QStringList DefaultFrequenzen()
{
    return {"50 Hz=0", "25 Hz=1", "12,5 Hz=2", "6,25 Hz=3", "2 Hz=4", "DC=5"};
}

QStringList DefaultFrequenzwerte()
{
    return {"50", "25", "12,5", "6,25", "2", "DC"};
}

// Positions 0 and 1 are the methods that ShortRecordNote checks. Positions 2 and 3, the direct
// tests, never get a note.
QStringList DefaultPruefmethoden()
{
    return {"U<SUB><Font size 10>R</Font></SUB>=0", "U<SUB><Font size 10>D</Font></SUB>=1",
            "U<SUB><Font size 10>R direkt</Font></SUB>=2", "U<SUB><Font size 10>D direkt</Font></SUB>=3"};
}

QString ShortRecordNote(int pruefmethodeIndex, int frequenzIndex, const TRangeList &frequenzwerte, int recordTimeMs)
{
    // These cases return an empty note before any parsing: a method position other than 0 or 1,
    // the DC index, an index outside the list, or a record time that is not positive.
    if (pruefmethodeIndex < 0 || pruefmethodeIndex > 1 || frequenzIndex == kFrequenzIndexDC ||
        !frequenzwerte.validIndex(frequenzIndex) || recordTimeMs <= 0)
        return QString();
    const QString hz = frequenzwerte.name(frequenzIndex).trimmed();
    double frequency = 0;
    // A frequency text that does not parse ends in an empty note instead of an escaping exception.
    try {
        frequency = ParseFloat(hz);
    } catch (...) {
        return QString();
    }
    if (frequency <= 0) return QString();
    // Half a period in ms is 1000 / f / 2. Example: 50 Hz gives 10 ms, so an 8 ms record gets the
    // note and a 10 ms record does not. At 2 Hz the half period is 250 ms.
    const double halfPeriodMs = 500.0 / frequency;
    if (recordTimeMs >= halfPeriodMs) return QString();
    // The frequency appears as its stored text and the half period with at most four significant
    // digits. Only the fixed phrases go through TranslateText.
    return TranslateText(QStringLiteral("Aufzeichnung")) + QLatin1Char(' ') + QString::number(recordTimeMs) +
           QStringLiteral(" ms < ") + TranslateText(QStringLiteral("halbe Periode bei")) + QLatin1Char(' ') + hz +
           QStringLiteral(" Hz (") + QString::number(halfPeriodMs, 'g', 4) + QStringLiteral(" ms): ") +
           TranslateText(QStringLiteral("die Kennlinie zeigt nicht das Bauteil"));
}

TRangeChoice SelectRange(const TRangeList &list, double limit)
{
    TRangeChoice choice;
    // An empty list returns ok false, which leaves the caller's previous range in force.
    if (list.isEmpty()) return choice;
    try {
        int selected = -1;
        int largest = -1;
        double largestValue = 0;
        // The loop walks from the last entry down, and every entry that holds the limit overwrites
        // selected, so it ends at the lowest such index. Example with the default current ranges
        // and a limit of 150: indices 9 down to 4 hold it and index 3 (100) does not, so "200 uA"
        // is chosen.
        for (int k = list.count() - 1; k >= 0; --k) {
            const double v = ParseFloat(list.value(k));
            if (limit <= v) selected = k;
            // Walking downwards, ">=" keeps the first of equal largest values.
            if (largest < 0 || v >= largestValue) {
                largest = k;
                largestValue = v;
            }
        }
        // A limit above every range takes the largest one.
        if (selected < 0) selected = largest;
        // Example: a limit of 20000 with the default current ranges leaves selected at -1 and
        // falls back to index 9, "10 mA". The value is parsed again from the chosen entry.
        choice.index = selected;
        choice.name = list.name(selected);
        choice.value = ParseFloat(list.value(selected));
        choice.ok = true;
    } catch (const std::exception &) {
        choice = TRangeChoice();
    }
    return choice;
}

TCurrentFormat CurrentDisplayFormat(double rangeValue)
{
    // The thresholds are in uA: ranges from 1 mA up, from 100 uA up, and below 100 uA. Example:
    // the 500 uA range takes the second format and the 50 uA range the third.
    if (rangeValue >= 1000) return {QStringLiteral(",0 uA;"), 1};
    if (rangeValue >= 100) return {QStringLiteral(",0.0 uA;"), 1};
    return {QStringLiteral(",0.00 uA;"), 2};
}

int ScanPriorityFromText(const QString &text)
{
    // The position in this array is the priority code, from 0 for idle to 6 for time-critical.
    static const char *const words[] = {"idle",   "lowest",  "lower",       "normal",
                                        "higher", "highest", "timecritical"};
    const QString t = text.toLower();
    // The match is a case-insensitive substring test, so "Normal" gives 3 and a prefixed form such
    // as "tpHigher" gives 4. Text that matches no word falls back to 0, the idle code.
    for (int code = 0; code < 7; ++code)
        if (t.contains(QLatin1String(words[code]))) return code;
    return 0;
}

// ---------------------------------------------------------------- sections

QStringList BuiltinSourceSymbols()
{
    // ReadSymbols keeps this order, so position k in SourceSymbols always belongs to the k-th
    // built-in name.
    return {"VR", "IR", "VD", "ID", "VR_Direct", "IR_Direct", "VD_Direct", "ID_Direct"};
}

QStringList BuiltinConditionNames()
{
    return {"VR-Max", "IR-Max", "VD-Max", "ID-Max", "Freqeuncy", "Ramp", "U-Direkt", "I-Direkt", "Time"};
}

static QString WithoutTrailingSeparator(QString path)
{
    // Strips any run of trailing slashes or backslashes but keeps at least one character. So "/"
    // stays "/", and "data//" becomes "data" before "/name" is appended.
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

void ReadMessparameter(TTracerSettings &s)
{
    const QString sec = QLatin1String(kSectionMessparameter);
    // Datapath without its trailing separator is the base of two defaults: the experiment folder,
    // named by today's date as yyyyMMdd, and the parameter file path.
    const QString data = WithoutTrailingSeparator(Datapath);
    s.LetzterVersuchsPfad = IniReadString(
        sec, "LetzterVersuchsPfad", data + QLatin1Char('/') + QDate::currentDate().toString("yyyyMMdd"));
    s.LetzteVersuchsNr = IniReadInteger(sec, "LetzteVersuchsNr", 1);
    s.ExcelParamFile = IniReadExpanded(sec, "ExcelParamFile", data + QStringLiteral("/Tk419param.xls"));
    s.ExcelDialogImmer = IniReadBool(sec, "ExcelDialogImmer", false);
    s.Danzeigen = IniReadBool(sec, "Danzeigen", true);
    s.Ranzeigen = IniReadBool(sec, "Ranzeigen", true);
    s.XYanzeigen = IniReadBool(sec, "XYanzeigen", true);
    s.MaxwertMethode = IniReadInteger(sec, "MaxwertMethode", 0);
    s.MaxwertZeitpunkt = IniReadFloat(sec, "MaxwertZeitpunkt", 5.5);
    s.HelligkeitMaximal = IniReadInteger(sec, "HelligkeitMaximal", 127);
    s.Helligkeitverwenden = IniReadBool(sec, "Helligkeitverwenden", true);
    s.FarbeDCansteigend = IniReadInteger(sec, "FarbeDCansteigend", 65280);
    s.FarbeDCabfallend = IniReadInteger(sec, "FarbeDCabfallend", 16776960);
    s.FarbeGrenzwerte = IniReadInteger(sec, "FarbeGrenzwerte", 255);
    s.DateiAutomatik = IniReadBool(sec, "DateiAutomatik", true);
    s.Titeleingeben = IniReadBool(sec, "Titeleingeben", true);
    s.SpeichernalsJpg = IniReadBool(sec, "SpeichernalsJpg", true);
    s.FarbeSkalaX = IniReadInteger(sec, "FarbeSkalaX", 16776960);
    s.FarbeSkalay = IniReadInteger(sec, "FarbeSkalay", 255);
    s.Speichern_XY = IniReadBool(sec, "Speichern_XY", true);
    s.Speichern_XYT = IniReadBool(sec, "Speichern_XYT", true);
    s.SpeichernalsXLS = IniReadBool(sec, "SpeichernalsXLS", true);
    s.SpeichernalsCRV = IniReadBool(sec, "SpeichernalsCRV", true);
    s.XLSohneBestaetigung = IniReadBool(sec, "XLSohneBestaetigung", true);
    s.FarbeScopepanel = IniReadInteger(sec, "FarbeScopepanel", 0);
    s.Farbescope = IniReadInteger(sec, "Farbescope", 8421504);
    s.FarbeGrid = IniReadInteger(sec, "FarbeGrid", 32768);
    s.FarbeZeit = IniReadInteger(sec, "FarbeZeit", 32768);
    s.FarbeKennlinieD = IniReadInteger(sec, "FarbeKennlinieD", 65535);
    s.FarbeKennlinieR = IniReadInteger(sec, "FarbeKennlinieR", 65280);
    s.Kennlinieverbinden = IniReadBool(sec, "Kennlinieverbinden", true);
    s.KennlinieTitel_D = IniReadString(sec, "KennlinieTitel_D", "D");
    s.KennlinieTitel_R = IniReadString(sec, "KennlinieTitel_R", "R");
    s.Simulation = IniReadBool(sec, "Simulation", false);
    s.NurScope = IniReadBool(sec, "NurScope", false);
    s.LetztesBildLoeschen = IniReadBool(sec, "LetztesBildLoeschen", false);
    s.StatusInterval_ms = IniReadInteger(sec, "StatusInterval_ms", 100);
    s.WertAnzeigeInterval_ms = IniReadInteger(sec, "WertAnzeigeInterval_ms", 250);
    s.AllePunktemalen = IniReadBool(sec, "AllePunktemalen", true);
    s.MausbeimMessen = IniReadBool(sec, "MausbeimMessen", true);
    s.Excelautomatisch = IniReadBool(sec, "Excelautomatisch", false);
    s.FTastenbelegung = IniReadInteger(sec, "FTastenbelegung", 4);
    ReadRangeLists(s);
    s.MAX_Strom_mueA = IniReadFloat(sec, "MAX_Strom_mueA", 9999);
    s.MAX_Spannung_V = IniReadFloat(sec, "MAX_Spannung_V", 6000);
    s.MAX_Rampe_s = IniReadFloat(sec, "MAX_Rampe_s", 20);
    s.MAX_Dauer_s = IniReadFloat(sec, "MAX_Dauer_s", 20);
    s.lastFrequenz = IniReadInteger(sec, "lastFrequenz", 0);
    s.lastPruefmethode = IniReadInteger(sec, "lastPruefmethode", 0);
    s.Format_Rampe = IniReadString(sec, "Format_Rampe", ",0.0 s");
    s.Format_Dauer = IniReadString(sec, "Format_Dauer", ",0.0 s");
    s.BklinkSpeed = IniReadInteger(sec, "BklinkSpeed", 250);
}

void ReadRangeLists(TTracerSettings &s)
{
    const QString sec = QLatin1String(kSectionMessparameter);
    // The ini reader's default is the stored form of the built-in items, so a missing key yields
    // the same list after parsing as a stored one. A stored line that splits to nothing gives an
    // empty list, and SelectRange then refuses it.
    auto read = [&sec](const char *key, const QStringList &defaults) {
        return TRangeList::fromStored(IniReadString(sec, key, TRangeList::storedForm(defaults)));
    };
    s.Strombereiche = read("Strombereiche", DefaultStrombereiche());
    s.Spannungsbereiche = read("Spannungsbereiche", DefaultSpannungsbereiche());
    s.Frequenzen = read("Frequenzen", DefaultFrequenzen());
    s.Frequenzwerte = read("Frequenzwerte", DefaultFrequenzwerte());
    s.Pruefmethoden = read("Pruefmethoden", DefaultPruefmethoden());
}

void ReadSymbols(TTracerSettings &s)
{
    // The list is cleared first, so a second load replaces the eight entries instead of appending
    // to them. Each key is SourceSymbol_ plus the built-in name, and that name is also its
    // default.
    s.SourceSymbols.clear();
    for (const QString &name : BuiltinSourceSymbols())
        s.SourceSymbols << IniReadString("Symbols", QStringLiteral("SourceSymbol_") + name, name);
}

void ReadConditions(TTracerSettings &s)
{
    // Uses the same scheme with the Parameter_ prefix, giving nine entries in built-in order.
    s.ConditionNames.clear();
    for (const QString &name : BuiltinConditionNames())
        s.ConditionNames << IniReadString("Conditions", QStringLiteral("Parameter_") + name, name);
}

void ReadMeridian(TTracerSettings &s)
{
    const QString sec = QStringLiteral("Meridian");
    TMeridianSettings &m = s.Meridian;
    // Windows drive defaults become the same folders below the user's home.
    const QString home = WithoutTrailingSeparator(QDir::homePath());
    // The file-name defaults below are built from m.Meridian and m.MeridianLocal as just read, so
    // these path keys must be read first. A stored folder therefore also moves the default files.
    m.Meridian = IniReadPath(sec, "Meridian", home + QStringLiteral("/Userdata/Meridian"), false);
    m.MeridianBackup =
        IniReadPath(sec, "MeridianBackup", home + QStringLiteral("/Userdata/Meridian/XmlBackup"), false);
    m.MeridianLocal = IniReadPath(sec, "MeridianLocal",
                                  WithoutTrailingSeparator(AppPath) + QStringLiteral("/Meridian"), true);
    m.MeridianExportFilename =
        IniReadExpanded(sec, "MeridianExportFilename", m.Meridian + QStringLiteral("/XMLExport.xml"));
    m.MeridianImportFilename =
        IniReadExpanded(sec, "MeridianImportFilename", m.Meridian + QStringLiteral("/XMLImport"));
    m.MeridianLocalFilename =
        IniReadExpanded(sec, "MeridianLocalFilename", m.MeridianLocal + QStringLiteral("/Auftrag.xml"));
    m.Meridian_Standard_Client =
        IniReadExpanded(sec, "Meridian_Standard_Client", m.Meridian + QStringLiteral("/Vega/Vega"));
    m.Meridian_WindowCaption = IniReadExpanded(sec, "Meridian_WindowCaption", "Vega");
}

TAdcSetup ReadAdcSetup()
{
    const QString sec = QLatin1String(kSectionAdcSetup);
    TAdcSetup a;
    // 8-bit codes keep the low byte of what is stored, as a byte variable would.
    auto byte = [&sec](const char *key, int def) {
        // Example: a stored 300 becomes 300 & 0xFF = 44, and a stored -1 becomes 255.
        return static_cast<uint8_t>(IniReadInteger(sec, key, def) & 0xFF);
    };
    // These are stored as integers and used as floating-point values.
    auto intAsFloat = [&sec](const char *key, int def) {
        return static_cast<double>(IniReadInteger(sec, key, def));
    };
    // Kept as text; ScanPriorityFromText maps it to a priority code.
    a.ScanPrioritaet = IniReadString(sec, "ScanPrioritaet", "Normal");
    a.SampleTime_Ms = IniReadInteger(sec, "SampleTime_Ms", 12);
    a.Samplefreq_Hz = IniReadInteger(sec, "Samplefreq_Hz", 312500);
    a.Pretrigger_Proz = IniReadInteger(sec, "Pretrigger_Proz", 0);
    a.Resolution = byte("Resolution", 16);
    a.Kopplung_A = byte("Kopplung_A", 1);
    a.Kopplung_B = byte("Kopplung_B", 1);
    a.Sense_A = intAsFloat("Sense_A", 8);
    a.Sense_B = intAsFloat("Sense_B", 8);
    a.Offset_A = intAsFloat("Offset_A", 0);
    a.Offset_B = intAsFloat("Offset_B", 0);
    a.Triggersource = byte("Triggersource", 4);
    a.Triggerdir = byte("Triggerdir", 0);
    a.TriggerHyst = intAsFloat("TriggerHyst", 0);
    // TriggerLevel and the two gains are read as floating-point values, unlike the integer-stored
    // fields around them.
    a.TriggerLevel = IniReadFloat(sec, "TriggerLevel", 0);
    a.OffsetBin_Ch1 = IniReadInteger(sec, "OffsetBin_Ch1", 0);
    a.OffsetBin_Ch2 = IniReadInteger(sec, "OffsetBin_Ch2", 0);
    a.OffsetAbs_Ch1 = intAsFloat("OffsetAbs_Ch1", 0);
    a.OffsetAbs_Ch2 = intAsFloat("OffsetAbs_Ch2", 0);
    a.Gain_Ch1 = IniReadFloat(sec, "Gain_Ch1", 1.0);
    a.Gain_Ch2 = IniReadFloat(sec, "Gain_Ch2", 1.0);
    return a;
}

void LoadTracerSettings(TTracerSettings &s, TAdcSetup &adc)
{
    // The readers share no results, so the order only sets the sequence in which keys are read.
    // adc is replaced as a whole by the value ReadAdcSetup returns.
    ReadMessparameter(s);
    adc = ReadAdcSetup();
    ReadSymbols(s);
    ReadConditions(s);
    ReadMeridian(s);
}
