// The main window's save and print commands: gathers the window's fields for
// the save flow, runs its writers (value table window, CRV files, pictures)
// and prints the chart. The rules of naming and order live in the save flow.
#pragma once

#include "save_flow.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinter;
class TFoExcelExport;
class TFoTK419;
struct TKennlinienDaten;
struct TValueTableInput;
enum class TCurveId;

class TSaveCommand : public QObject, public TSaveHost {
    Q_OBJECT
public:
    explicit TSaveCommand(TFoTK419 &window);
    ~TSaveCommand() override;

    // ---- commands. One save or print at a time: the dialogs and the busy
    // window serve events, and a second F3 or F4 (a held key, a double click)
    // that arrives meanwhile is ignored.
    TSaveResult SpeichernbtnClick();
    void PrintBtnClick();
    void PrintPicture();
    void PrintCurve();
    // After the folder dialog of the data path field.
    void TestpfadAfterDialog(const QString &chosen);
    // Colours the test name field red for "unbekannt".
    void TestheaderChange();

    // ---- writers (each checks its switch and its preconditions)
    void ExportXLS();
    bool SaveCRV(QString *error);
    bool SaveCurveJPG(QString *error);
    bool SavePictureJPG(QString *error);

    // 0 nothing chosen, 1 the current picture, 2 the curves.
    int Druckauswahl = 0;
    QString Testtitel;
    QStringList ChartTitle;

    TFoExcelExport *excelExport() const { return m_export; }
    // Where prints go; without one the system's default printer at the time of each print.
    void setPrinter(std::unique_ptr<QPrinter> printer);
    // Writes the MES result documents; false with the reason. Unset: nothing to write.
    std::function<bool(QString *error)> WriteMesResult;
    // After each completed save, with the state its files were written with.
    std::function<void(const TSaveState &saved)> Saved;

    // TSaveHost
    bool InputText(const QString &prompt, QString &value) override;
    bool AskYesNo(const QString &question) override;
    void ReportError(const QString &text) override;
    void ReportHint(const QString &text) override;
    void ShowState(const TSaveState &state) override;
    bool RunWriter(TSaveWriter writer, const TSaveState &state, QString *error) override;

    // A copy of a curve as the writers take it.
    TKennlinienDaten curve(TCurveId id) const;
    // What the value table is made of: curves, parameters, direct tests.
    TValueTableInput valueTableInput() const;

private:
    TSaveSettings saveSettings() const;
    bool hasCurves() const;
    // MakeAutoFileName and the data folder; `suffix` names the file in the error.
    bool prepareDataPath(const QString &suffix, QString *error);
    void print(bool curvesOnly);
    bool m_running = false;  // a save or print runs

    TFoTK419 &m_w;
    TFoExcelExport *m_export;
    std::unique_ptr<QPrinter> m_printer;
};
