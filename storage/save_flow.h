// Saving a measurement series: how the series is named, in which order its
// writers run, and what a failure stops. Headless: the main window gathers
// its fields into TSaveState, answers the questions and runs the writers
// through TSaveHost, and shows the state again afterwards.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The saving switches of section "Messparameter".
struct TSaveSettings {
    bool DateiAutomatik = true;
    bool Titeleingeben = true;
    bool SpeichernalsXLS = true;
    bool XLSohneBestaetigung = true;
    bool SpeichernalsCRV = true;
    bool SpeichernalsJpg = true;
    bool Speichern_XY = true;
    bool Speichern_XYT = true;
};

constexpr int kLfdNrMin = 1;
constexpr int kLfdNrMax = 9999;

struct TSaveState {
    bool MesMode = false;
    QString Testheader;  // the test name field
    QString Testpfad;    // the folder shown; only remembered, never written to
    QString DataPath;    // where every file of the series goes
    QString LotNo, DUT, ProcessstepName;  // the MES fields
    int LfdNr = kLfdNrMin;
    int SavedLfdNr = 0;  // after a save: the index its files were written with
    QString RunFileStem;
    QString Testtitel;
    QStringList ChartTitle;  // title lines of the main chart, shown in pictures and prints
    QDateTime SavedAt;       // the save's time; in MES mode the measurement's time stamp
};

enum class TSaveWriter { MesResult, Xls, Crv, CurveJpg, PictureJpg };

class TSaveHost {
public:
    virtual ~TSaveHost() = default;
    // True on OK; `value` holds the preset and receives the answer.
    virtual bool InputText(const QString &prompt, QString &value) = 0;
    virtual bool AskYesNo(const QString &question) = 0;
    virtual void ReportError(const QString &text) = 0;
    virtual void ReportHint(const QString &text) = 0;
    // The state's texts back to the window (test name, title lines, index).
    virtual void ShowState(const TSaveState &state) = 0;
    // Runs one writer. False (with `error` naming the file and the reason)
    // ends the save there.
    virtual bool RunWriter(TSaveWriter writer, const TSaveState &state, QString *error) = 0;
};

// Busy: another save or print was running; this one did nothing.
enum class TSaveResult { Saved, Cancelled, Declined, Failed, Busy };

// The whole save command. `ProgramEnding` is the caller's to check.
TSaveResult RunSave(TSaveHost &host, TSaveState &state, const TSaveSettings &settings,
                    const QDateTime &now = QDateTime::currentDateTime());

// The test name a save offers in MES mode, and the one a DUT taken from the
// order gets: lot, a blank, DUT.
QString MesDefaultName(const QString &lotNo, const QString &dut);

// "TQ", the year modulo 1000 as four digits, month, day, hour, minute, second.
QString AutoFileStem(const QDateTime &now);
// Sets `runFileStem` to the automatic stem when it is empty.
void MakeAutoFileName(QString &runFileStem, const QDateTime &now = QDateTime::currentDateTime());
// Test name, "_", the index as four digits.
QString IndexedFileStem(const QString &testheader, int lfdNr);

// Every file a series of this stem may leave in `dataPath`.
QStringList SeriesFileNames(const QString &dataPath, const QString &runFileStem);
// dataPath + "/" + runFileStem + suffix (trailing separators of the path dropped).
QString SeriesFileName(const QString &dataPath, const QString &runFileStem, const QString &suffix);

// "Datei kann nicht geschrieben werden: <file> (<why>)", translated.
QString WriteErrorText(const QString &fileName, const QString &why);
// Creates the data folder; otherwise `error` names the file that cannot be written.
bool CreateDataFolder(const QString &dataPath, const QString &fileName, QString *error);

// Trailing separators removed, doubled ones reduced except a leading pair.
QString NormalizeDataPath(const QString &folder);

// After the folder dialog: an existing folder becomes the data path (also in
// "PATH"/"Datapath") and the remembered keys are written; otherwise `error`.
bool ApplyChosenDataPath(const QString &chosen, TSaveState &state, QString *error);

// "LetzterVersuchsPfad" and "LetzteVersuchsNr" of section "Messparameter".
void RememberSeries(const TSaveState &state);

// The test name the operator must not keep ("unbekannt", any case).
bool IsUnknownTestName(const QString &text);
