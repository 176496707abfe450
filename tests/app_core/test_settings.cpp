// Settings of the tracer: defaults written into an empty file, range lists in
// their stored form, range selection, display formats and thread priority.
#include <QDir>
#include <QFileInfo>

#include "station.h"
#include "tracer_core.h"
#include "tracer_settings.h"

namespace {

// One expected entry of the saved file: the section and key, and the exact text stored for that
// key, built with the helpers below so it has the same form the settings writer produces.
struct KeyDefault {
    const char *section;
    const char *key;
    QString stored;
};

// Booleans are compared in whatever spelling BoolToText gives, so the expectations do not fix that
// spelling here.
QString B(bool v)
{
    return BoolToText(v);
}
QString F(double v)
{
    return FloatToStrGeneral(v);
}
QString I(int v)
{
    return QString::number(v);
}

}  // namespace

using TracerSettingsTest = StationTest;

// Loading settings with no stored values must write every known key with its default, and the file
// written is read back here key by key.
TEST_F(TracerSettingsTest, EmptyFileFillsWithEveryKeyAndItsDefault)
{
    TracerCore core;
    core.loadSettings();

    // The fixture's data folder: the path defaults below are built from it and from root, so the
    // expectations follow wherever the fixture puts its folders.
    const QString data = Datapath;
    // Each entry is checked on its own. Extra keys and key order are not checked, so the writer
    // may add keys without breaking this list.
    const std::vector<KeyDefault> expected = {
        {"Messparameter", "LetzteVersuchsNr", I(1)},
        {"Messparameter", "ExcelParamFile", data + "/Tk419param.xls"},
        {"Messparameter", "ExcelDialogImmer", B(false)},
        {"Messparameter", "Danzeigen", B(true)},
        {"Messparameter", "Ranzeigen", B(true)},
        {"Messparameter", "XYanzeigen", B(true)},
        {"Messparameter", "MaxwertMethode", I(0)},
        {"Messparameter", "MaxwertZeitpunkt", F(5.5)},
        {"Messparameter", "HelligkeitMaximal", I(127)},
        {"Messparameter", "Helligkeitverwenden", B(true)},
        {"Messparameter", "FarbeDCansteigend", I(65280)},
        {"Messparameter", "FarbeDCabfallend", I(16776960)},
        {"Messparameter", "FarbeGrenzwerte", I(255)},
        {"Messparameter", "DateiAutomatik", B(true)},
        {"Messparameter", "Titeleingeben", B(true)},
        {"Messparameter", "SpeichernalsJpg", B(true)},
        {"Messparameter", "FarbeSkalaX", I(16776960)},
        {"Messparameter", "FarbeSkalay", I(255)},
        {"Messparameter", "Speichern_XY", B(true)},
        {"Messparameter", "Speichern_XYT", B(true)},
        {"Messparameter", "SpeichernalsXLS", B(true)},
        {"Messparameter", "SpeichernalsCRV", B(true)},
        {"Messparameter", "XLSohneBestaetigung", B(true)},
        {"Messparameter", "FarbeScopepanel", I(0)},
        {"Messparameter", "Farbescope", I(8421504)},
        {"Messparameter", "FarbeGrid", I(32768)},
        {"Messparameter", "FarbeZeit", I(32768)},
        {"Messparameter", "FarbeKennlinieD", I(65535)},
        {"Messparameter", "FarbeKennlinieR", I(65280)},
        {"Messparameter", "Kennlinieverbinden", B(true)},
        {"Messparameter", "KennlinieTitel_D", "D"},
        {"Messparameter", "KennlinieTitel_R", "R"},
        {"Messparameter", "Simulation", B(false)},
        {"Messparameter", "NurScope", B(false)},
        {"Messparameter", "LetztesBildLoeschen", B(false)},
        {"Messparameter", "StatusInterval_ms", I(100)},
        {"Messparameter", "WertAnzeigeInterval_ms", I(250)},
        {"Messparameter", "AllePunktemalen", B(true)},
        {"Messparameter", "MausbeimMessen", B(true)},
        {"Messparameter", "Excelautomatisch", B(false)},
        {"Messparameter", "FTastenbelegung", I(4)},
        {"Messparameter", "MAX_Strom_mueA", F(9999)},
        {"Messparameter", "MAX_Spannung_V", F(6000)},
        {"Messparameter", "MAX_Rampe_s", F(20)},
        {"Messparameter", "MAX_Dauer_s", F(20)},
        {"Messparameter", "lastFrequenz", I(0)},
        {"Messparameter", "lastPruefmethode", I(0)},
        {"Messparameter", "Format_Rampe", ",0.0 s"},
        {"Messparameter", "Format_Dauer", ",0.0 s"},
        {"Messparameter", "BklinkSpeed", I(250)},
        {"ADCSetup", "ScanPrioritaet", "Normal"},
        {"ADCSetup", "SampleTime_Ms", I(12)},
        {"ADCSetup", "Samplefreq_Hz", I(312500)},
        {"ADCSetup", "Pretrigger_Proz", I(0)},
        {"ADCSetup", "Resolution", I(16)},
        {"ADCSetup", "Kopplung_A", I(1)},
        {"ADCSetup", "Kopplung_B", I(1)},
        {"ADCSetup", "Sense_A", I(8)},
        {"ADCSetup", "Sense_B", I(8)},
        {"ADCSetup", "Offset_A", I(0)},
        {"ADCSetup", "Offset_B", I(0)},
        {"ADCSetup", "Triggersource", I(4)},
        {"ADCSetup", "Triggerdir", I(0)},
        {"ADCSetup", "TriggerHyst", I(0)},
        {"ADCSetup", "TriggerLevel", F(0)},
        {"ADCSetup", "OffsetBin_Ch1", I(0)},
        {"ADCSetup", "OffsetBin_Ch2", I(0)},
        {"ADCSetup", "OffsetAbs_Ch1", I(0)},
        {"ADCSetup", "OffsetAbs_Ch2", I(0)},
        {"ADCSetup", "Gain_Ch1", F(1.0)},
        {"ADCSetup", "Gain_Ch2", F(1.0)},
        {"Symbols", "SourceSymbol_VR", "VR"},
        {"Symbols", "SourceSymbol_ID_Direct", "ID_Direct"},
        {"Conditions", "Parameter_VR-Max", "VR-Max"},
        {"Conditions", "Parameter_Freqeuncy", "Freqeuncy"},
        {"Conditions", "Parameter_Time", "Time"},
        {"Meridian", "Meridian_WindowCaption", "Vega"},
        {"Meridian", "MeridianLocal", root + "/Meridian"},
        {"Meridian", "MeridianLocalFilename", root + "/Meridian/Auftrag.xml"},
    };
    // The file as the load wrote it, not the values held in memory.
    const TIniDocument doc = savedIni();
    for (const KeyDefault &k : expected) {
        bool found = false;
        // The found flag tells a missing key from one stored empty, so a key whose default is
        // empty text would still have to exist. Each failure message names the section and key.
        const QString value = doc.value(k.section, k.key, &found);
        EXPECT_TRUE(found) << k.section << "." << k.key;
        EXPECT_EQ(value, k.stored) << k.section << "." << k.key;
    }
    // Every symbol and condition key is there.
    for (const QString &name : BuiltinSourceSymbols())
        EXPECT_TRUE(doc.hasKey("Symbols", "SourceSymbol_" + name));
    // Pinning the count makes a new built-in symbol fail here until the lists are brought into
    // line. Only two symbols have their values checked above; the loop checks that every one has a
    // key.
    EXPECT_EQ(BuiltinSourceSymbols().size(), 8);
    for (const QString &name : BuiltinConditionNames())
        EXPECT_TRUE(doc.hasKey("Conditions", "Parameter_" + name));
    // As with the symbols: nine built-in conditions, each with a key, although only three values
    // are pinned above.
    EXPECT_EQ(BuiltinConditionNames().size(), 9);
    // These keys' defaults depend on the folders, so only their presence is checked.
    for (const char *key : {"Meridian", "MeridianBackup", "MeridianExportFilename", "MeridianImportFilename",
                            "Meridian_Standard_Client"})
        EXPECT_TRUE(doc.hasKey("Meridian", key)) << key;
    // The data folder, a separator and today's date.
    EXPECT_EQ(doc.value("Messparameter", "LetzterVersuchsPfad"),
              data + "/" + QDate::currentDate().toString("yyyyMMdd"));
    // The local MES folder is created.
    EXPECT_TRUE(QFileInfo(root + "/Meridian").isDir());
}

// Range lists are written as comma-separated items in double quotes, each item "name=value". A
// second load must parse them back item for item.
TEST_F(TracerSettingsTest, RangeListsAreStoredQuotedAndReadBack)
{
    TracerCore core;
    core.loadSettings();
    const TIniDocument doc = savedIni();
    // The current list is longer than three items, so only its start is compared. The count of 10
    // is checked after the reload.
    EXPECT_TRUE(doc.value("Messparameter", "Strombereiche")
                    .startsWith(QStringLiteral("\"10 uA=10\",\"20 uA=20\",\"50 uA=50\"")));
    EXPECT_EQ(doc.value("Messparameter", "Spannungsbereiche"), "\"1500 V=1500\",\"3 kV=3000\",\"6 kV=6000\"");
    // Frequency values have no "=value" part and use a comma as decimal separator. Only the
    // quoting keeps "12,5" from splitting into two items.
    EXPECT_EQ(doc.value("Messparameter", "Frequenzwerte"), "\"50\",\"25\",\"12,5\",\"6,25\",\"2\",\"DC\"");

    // A second run reads what the first one wrote.
    SetSettingsLoaded(false);
    // Both resets come before the second core, so its loadSettings starts without the first run's
    // state and has to take its lists from the file.
    SettingsDocument().clear();
    TracerCore again;
    again.loadSettings();
    const TTracerSettings &s = again.settings();
    // name() and value() return the parts on either side of '='. Item 6 is "1 mA" and item 9 has
    // value "10000", which shows that the names carry units and the values do not.
    ASSERT_EQ(s.Strombereiche.count(), 10);
    EXPECT_EQ(s.Strombereiche.name(6), "1 mA");
    EXPECT_EQ(s.Strombereiche.value(9), "10000");
    ASSERT_EQ(s.Frequenzen.count(), 6);
    EXPECT_EQ(s.Frequenzen.name(2), "12,5 Hz");  // the comma inside the quotes stays
    EXPECT_EQ(s.Frequenzen.value(5), "5");
    // text() returns the whole item. value() is empty for an item without an '=' part, as the
    // stored Frequenzwerte show.
    ASSERT_EQ(s.Frequenzwerte.count(), 6);
    EXPECT_EQ(s.Frequenzwerte.text(3), "6,25");
    EXPECT_EQ(s.Frequenzwerte.value(3), "");
    // Names are kept verbatim, markup included. An index one past the end throws std::out_of_range
    // rather than returning empty text.
    ASSERT_EQ(s.Pruefmethoden.count(), 4);
    EXPECT_EQ(s.Pruefmethoden.name(2), "U<SUB><Font size 10>R direkt</Font></SUB>");
    EXPECT_EQ(s.Pruefmethoden.value(3), "3");
    EXPECT_THROW(s.Pruefmethoden.name(4), std::out_of_range);
}

// Values in the file override the defaults. Section names here are upper case and some keys differ
// in case, with \r\n line endings, so matching has to ignore case.
TEST_F(TracerSettingsTest, StoredValuesReplaceDefaults)
{
    // The blank after the comma between the two quoted voltage items must not stop the list from
    // parsing into two items.
    writeIni(
        "[MESSPARAMETER]\r\nSpannungsbereiche=\"500 V=500\", \"2 kV=2000\"\r\nMaxwertMethode=4\r\n"
        "maxwertzeitpunkt=6.25\r\n"
        "[ADCSETUP]\r\nSense_A=8,5\r\nSampletime_ms=20\r\nResolution=268\r\nScanPrioritaet=Higher\r\n"
        "[SYMBOLS]\r\nSourceSymbol_VR=V_R\r\n"
        "[MERIDIAN]\r\nMeridian=/srv/mes\r\n");
    TracerCore core;
    core.loadSettings();
    const TTracerSettings &s = core.settings();
    ASSERT_EQ(s.Spannungsbereiche.count(), 2);
    EXPECT_EQ(s.Spannungsbereiche.name(1), "2 kV");
    EXPECT_EQ(s.MaxwertMethode, 4);
    EXPECT_DOUBLE_EQ(s.MaxwertZeitpunkt, 6.25);
    // The loaded method reaches the measure state as well as the settings.
    EXPECT_EQ(core.measureState().MaxwertMethode, 4);
    const TAdcSetup adc = core.adcSetup();
    // Stored as an integer: a fraction is not accepted and the default applies.
    EXPECT_DOUBLE_EQ(adc.Sense_A, 8);
    EXPECT_EQ(adc.SampleTime_Ms, 20);  // keys match without regard to case
    // A stored 268 reads back as 268 & 0xFF = 12. The value is cut to its low byte, not rejected
    // and not clamped.
    EXPECT_EQ(adc.Resolution, 268 & 0xFF);
    // "Higher" maps to its priority by the text rules tested in ScanPriority below.
    EXPECT_EQ(core.scanPriority(), kPriorityHigher);
    EXPECT_EQ(s.SourceSymbols.value(0), "V_R");
    // Only VR is overridden, so symbol 1 keeps its built-in value "IR".
    EXPECT_EQ(s.SourceSymbols.value(1), "IR");
    // All three paths are derived from the one folder key. "/srv/mes" gives
    // "/srv/mes/XMLExport.xml", "/srv/mes/XMLImport" and "/srv/mes/Vega/Vega".
    EXPECT_EQ(s.Meridian.MeridianExportFilename, "/srv/mes/XMLExport.xml");
    EXPECT_EQ(s.Meridian.MeridianImportFilename, "/srv/mes/XMLImport");
    EXPECT_EQ(s.Meridian.Meridian_Standard_Client, "/srv/mes/Vega/Vega");
}

// SelectRange takes the smallest range whose value is at least the limit. A limit of 10 gives "10
// uA", but 10.5 gives "20 uA". A limit of 0 or below gives the smallest range, and a limit above
// every range (20000, 6001) gives the largest.
TEST(RangeSelection, CurrentAndVoltageRanges)
{
    const TRangeList strom(DefaultStrombereiche());
    const TRangeList spannung(DefaultSpannungsbereiche());
    struct Case {
        const TRangeList *list;
        double limit;
        const char *name;
        double value;
    };
    const Case cases[] = {
        {&strom, 10, "10 uA", 10},         {&strom, 10.5, "20 uA", 20},     {&strom, 0, "10 uA", 10},
        {&strom, 150, "200 uA", 200},      {&strom, 9999, "10 mA", 10000},  {&strom, 20000, "10 mA", 10000},
        {&spannung, 1500, "1500 V", 1500}, {&spannung, 1501, "3 kV", 3000}, {&spannung, 6001, "6 kV", 6000},
        {&spannung, -5, "1500 V", 1500},
    };
    for (const Case &c : cases) {
        const TRangeChoice r = SelectRange(*c.list, c.limit);
        EXPECT_TRUE(r.ok) << c.limit;
        EXPECT_EQ(r.name, c.name) << c.limit;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.limit;
    }
}

// The largest is chosen by value, not by position. Among 5, 50 and 20, a limit of 99 gives "b"
// (50), not the last item "c".
TEST(RangeSelection, AboveEveryRangeTakesTheLargestEvenWhenNotLast)
{
    const TRangeList list(QStringList{"a=5", "b=50", "c=20"});
    const TRangeChoice r = SelectRange(list, 99);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.name, "b");
    // Values with a decimal point or comma are numbers alike.
    const TRangeList decimals(QStringList{"x=0,5", "y=1.5"});
    // "0,5" and "1.5" both parse as numbers. Since 0.7 is above 0.5, the choice is "y" (1.5).
    EXPECT_EQ(SelectRange(decimals, 0.7).name, "y");
}

// One value that is not a number makes the whole selection fail, even though "1 mA=1000" would
// cover 500. The range and format already in force stay unchanged, and an empty list fails too.
TEST(RangeSelection, BadListFailsAndKeepsThePreviousSelection)
{
    TracerCore core;
    core.settings().Strombereiche = TRangeList(DefaultStrombereiche());
    // 150 selects "200 uA", and 200 falls in the one-decimal band of CurrentDisplayFormat.
    ASSERT_TRUE(core.selectStromBereich(150).ok);
    EXPECT_DOUBLE_EQ(core.measureState().StromBereich, 200);
    EXPECT_EQ(core.measureState().YUnit, "uA");
    EXPECT_EQ(core.currentFormat().format, ",0.0 uA;");

    core.settings().Strombereiche = TRangeList(QStringList{"1 uA=1", "kaputt=abc", "1 mA=1000"});
    EXPECT_FALSE(core.selectStromBereich(500).ok);
    EXPECT_DOUBLE_EQ(core.measureState().StromBereich, 200);
    EXPECT_EQ(core.currentFormat().format, ",0.0 uA;");
    core.settings().Strombereiche.clear();
    EXPECT_FALSE(core.selectStromBereich(5).ok);

    // Voltage before any selection: 0 and no unit.
    EXPECT_DOUBLE_EQ(core.measureState().SpannungsBereich, 0);
    EXPECT_TRUE(core.measureState().XUnit.isEmpty());
    core.settings().Spannungsbereiche = TRangeList(DefaultSpannungsbereiche());
    // A limit of 2000 takes "3 kV" with value 3000. The unit is "V" because the stored value is in
    // volts, not in the unit of the name.
    EXPECT_EQ(core.selectSpannungsBereich(2000).name, "3 kV");
    EXPECT_EQ(core.measureState().XUnit, "V");
    EXPECT_DOUBLE_EQ(core.measureState().SpannungsBereich, 3000);
}

// The format depends on the range value. At 1000 and above it is ",0 uA;" with decimals still 1.
// From 100 to 500 it is ",0.0 uA;", and at 50 and below it is ",0.00 uA;" with 2. Values between
// these pinned points are not checked.
TEST(RangeSelection, CurrentDisplayFormatByRange)
{
    struct Case {
        double range;
        const char *format;
        int decimals;
    };
    const Case cases[] = {{10000, ",0 uA;", 1}, {1000, ",0 uA;", 1},  {500, ",0.0 uA;", 1},
                          {100, ",0.0 uA;", 1}, {50, ",0.00 uA;", 2}, {10, ",0.00 uA;", 2}};
    for (const Case &c : cases) {
        const TCurrentFormat f = CurrentDisplayFormat(c.range);
        EXPECT_EQ(f.format, c.format) << c.range;
        EXPECT_EQ(f.decimals, c.decimals) << c.range;
    }
    TracerCore core;
    core.settings().Strombereiche = TRangeList(DefaultStrombereiche());
    // A limit of 30 selects the 50 uA range, which gives 2 decimals. A limit of 1000 selects a
    // range of at least 1000, which switches to the whole-number format.
    core.selectStromBereich(30);
    EXPECT_EQ(core.measureState().StromDezimalen, 2);
    core.selectStromBereich(1000);
    EXPECT_EQ(core.measureState().StromDezimalen, 1);
    EXPECT_EQ(core.currentFormat().format, ",0 uA;");
}

// A priority word found anywhere in the text counts, without regard to case: "tpLowest" gives 1
// and "HIGHEST" gives 5. "time critical" with a space contains no word and falls to 0, as do empty
// and unknown text. "BelowNormal" gives 3.
TEST(ScanPriority, FirstContainedWordWins)
{
    const std::pair<const char *, int> cases[] = {
        {"Idle", 0},   {"tpLowest", 1},  {"Lower", 2},        {"Normal", 3},
        {"Higher", 4}, {"HIGHEST", 5},   {"TimeCritical", 6}, {"time critical", 0},
        {"", 0},       {"irgendwas", 0}, {"BelowNormal", 3},
    };
    for (const auto &c : cases) EXPECT_EQ(ScanPriorityFromText(c.first), c.second) << c.first;
}

// For curve tests (methods 0 and 1), the note names the record time when that time is shorter than
// half a period of the chosen frequency. Otherwise the note is empty. At 2 Hz the period is 500
// ms, so the half is 250: 249 ms is named, while exactly 250 is not.
TEST(ShortRecord, ARecordShorterThanHalfAPeriodOfACurveTestIsNamed)
{
    const TRangeList hz(DefaultFrequenzwerte());  // 50, 25, 12,5, 6,25, 2, DC
    struct Case {
        int method, frequenz, recordMs;
        bool named;
    };
    const Case cases[] = {
        {0, 4, 12, true},     // 2 Hz: half a period is 250 ms
        {1, 4, 249, true},    // D curves alike
        {0, 4, 250, false},   // exactly half a period
        {0, 0, 12, false},    // 50 Hz: 10 ms
        {0, 0, 9, true},
        {0, 2, 39, true},     // 12,5 Hz: 40 ms
        {0, 5, 12, false},    // DC
        {2, 4, 12, false},    // direct tests take no curve
        {0, 9, 12, false},    // a frequency not in the list
        {0, 4, 0, false},     // no record time in force yet
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.frequenz << " " << c.recordMs);
        // The frequency is passed as an index into the list. An index outside it, such as 9,
        // yields no note rather than an error.
        const QString note = ShortRecordNote(c.method, c.frequenz, hz, c.recordMs);
        EXPECT_EQ(!note.isEmpty(), c.named) << note.toStdString();
        if (c.named) {
            EXPECT_TRUE(note.contains(QString::number(c.recordMs) + " ms")) << note.toStdString();
        }
    }
    // The note also names the frequency and its half period: at 2 Hz with 12 ms it reads "2 Hz
    // (250 ms)".
    EXPECT_TRUE(ShortRecordNote(0, 4, hz, 12).contains("2 Hz (250 ms)"));
}
