#include "save_flow.h"

#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Messparameter");

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// One writer's place in the fixed order and the switch that turns it on.
struct TWriterStep {
    TSaveWriter writer;
    bool on;
};

}  // namespace

QString AutoFileStem(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("TQ") + ZeroPad(d.year() % 1000, 4) + ZeroPad(d.month(), 2) + ZeroPad(d.day(), 2) +
           ZeroPad(t.hour(), 2) + ZeroPad(t.minute(), 2) + ZeroPad(t.second(), 2);
}

void MakeAutoFileName(QString &runFileStem, const QDateTime &now)
{
    if (runFileStem.isEmpty()) runFileStem = AutoFileStem(now);
}

QString IndexedFileStem(const QString &testheader, int lfdNr)
{
    return testheader + QLatin1Char('_') + ZeroPad(lfdNr, 4);
}

QString SeriesFileName(const QString &dataPath, const QString &runFileStem, const QString &suffix)
{
    QString folder = dataPath;
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.chop(1);
    return folder + QLatin1Char('/') + runFileStem + suffix;
}

QString MesDefaultName(const QString &lotNo, const QString &dut)
{
    return lotNo + QLatin1Char(' ') + dut;
}

QStringList SeriesFileNames(const QString &dataPath, const QString &runFileStem)
{
    QStringList names;
    for (const char *suffix : {".xls", "_Ur.crv", "_Ud.crv", ".jpg", "xy.jpg", "xyt.jpg"})
        names << SeriesFileName(dataPath, runFileStem, QLatin1String(suffix));
    return names;
}

QString WriteErrorText(const QString &fileName, const QString &why)
{
    return TranslateText(QStringLiteral("Datei kann nicht geschrieben werden")) + QStringLiteral(": ") + fileName +
           QStringLiteral(" (") + why + QLatin1Char(')');
}

bool CreateDataFolder(const QString &dataPath, const QString &fileName, QString *error)
{
    if (QDir().mkpath(dataPath)) return true;
    if (error) *error = WriteErrorText(fileName, TranslateText(QStringLiteral("Ordner kann nicht angelegt werden")));
    return false;
}

QString NormalizeDataPath(const QString &folder)
{
    QString t = folder;
    // The root keeps its one separator: an empty data path would fail every writer.
    while (t.size() > 1 && IsSeparator(t.back())) t.chop(1);
    // A network path keeps its leading pair; any later pair becomes one.
    for (int i = t.size() - 1; i >= 2; --i)
        if (IsSeparator(t[i]) && IsSeparator(t[i - 1])) t.remove(i, 1);
    return t;
}

bool ApplyChosenDataPath(const QString &chosen, TSaveState &state, QString *error)
{
    if (chosen.isEmpty() || !QDir(chosen).exists()) {
        if (error)
            *error = TranslateText(QStringLiteral("Pfad")) + QLatin1Char(' ') + chosen + QLatin1Char(' ') +
                     TranslateText(QStringLiteral("konnte nicht erstellt werden"));
        return false;
    }
    const QString path = NormalizeDataPath(chosen);
    Datapath = path;
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Datapath"), path);
    state.DataPath = path;
    state.Testpfad = path;
    RememberSeries(state);
    return true;
}

void RememberSeries(const TSaveState &state)
{
    // Joined with "/"; a value from a Windows station still splits at its "\".
    IniWriteString(kSection, QStringLiteral("LetzterVersuchsPfad"),
                   state.Testpfad.trimmed() + QLatin1Char('/') + state.Testheader);
    IniWriteInteger(kSection, QStringLiteral("LetzteVersuchsNr"), state.LfdNr);
}

bool IsUnknownTestName(const QString &text)
{
    return text.compare(QLatin1String("unbekannt"), Qt::CaseInsensitive) == 0;
}

TSaveResult RunSave(TSaveHost &host, TSaveState &state, const TSaveSettings &settings, const QDateTime &now)
{
    // File name.
    // A filled test name is kept as it is (also in MES mode); lot and DUT are
    // only offered when the operator is asked.
    QString answer = state.Testheader.trimmed();
    bool confirmed = true;
    if (answer.isEmpty()) {
        if (state.MesMode) answer = MesDefaultName(state.LotNo, state.DUT);
        confirmed = host.InputText(TranslateText(QString::fromUtf8("Dateiname für diesen Test")), answer);
    }
    // Typed names become one path component: nothing is written outside the data path.
    bool renamed = false;
    state.Testheader = SafeFileComponent(answer.trimmed(), &renamed);
    host.ShowState(state);
    if (!confirmed) return TSaveResult::Cancelled;
    if (renamed)
        host.ReportHint(TranslateText(QString::fromUtf8("Dateiname geändert in")) + QLatin1Char(' ') +
                        state.Testheader);

    // File stem.
    if (state.MesMode) {
        state.Testtitel = state.ProcessstepName;
        state.RunFileStem = state.Testheader;
    } else {
        state.RunFileStem = IndexedFileStem(state.Testheader, state.LfdNr);
    }
    MakeAutoFileName(state.RunFileStem, now);

    // Title.
    state.ChartTitle.clear();
    bool titleConfirmed = true;
    if (settings.Titeleingeben) {
        titleConfirmed = host.InputText(TranslateText(QString::fromUtf8("Titel für diesen Test")), state.Testtitel);
        // The words are translated, the spacing stays: it tells the two forms apart.
        state.ChartTitle << TranslateText(QStringLiteral("Test")) + QStringLiteral("  : ") + state.Testtitel
                         << TranslateText(QStringLiteral("Datei")) + QStringLiteral(" : ") + state.RunFileStem;
    } else {
        state.ChartTitle << TranslateText(QStringLiteral("Test")) + QStringLiteral(" : ") + state.RunFileStem;
    }
    host.ShowState(state);
    if (!titleConfirmed) return TSaveResult::Cancelled;

    // An earlier series of the same stem (the last index, an index set back, an
    // MES name used again) is replaced only when the operator says so.
    const QStringList names = SeriesFileNames(state.DataPath, state.RunFileStem);
    const bool exists = std::any_of(names.begin(), names.end(), [](const QString &n) { return QFile::exists(n); });
    if (exists && !host.AskYesNo(TranslateText(QStringLiteral("Die Messreihe")) + QLatin1Char(' ') +
                                 state.RunFileStem + QLatin1Char(' ') +
                                 TranslateText(QStringLiteral("gibt es schon. Ersetzen?"))))
        return TSaveResult::Declined;

    // Each save is a measurement of its own: its MES documents carry its time.
    state.SavedAt = now;

    const TWriterStep steps[] = {
        {TSaveWriter::MesResult, state.MesMode},
        {TSaveWriter::Xls, settings.SpeichernalsXLS},
        {TSaveWriter::Crv, settings.SpeichernalsCRV},
        {TSaveWriter::CurveJpg, settings.SpeichernalsJpg},
        {TSaveWriter::PictureJpg, settings.Speichern_XY || settings.Speichern_XYT},
    };
    for (const TWriterStep &step : steps) {
        if (!step.on) continue;
        QString error;
        if (!host.RunWriter(step.writer, state, &error)) {
            host.ReportError(error);
            return TSaveResult::Failed;
        }
    }

    state.SavedLfdNr = state.LfdNr;
    if (settings.DateiAutomatik) state.LfdNr = std::min(state.LfdNr + 1, kLfdNrMax);
    RememberSeries(state);
    host.ShowState(state);
    return TSaveResult::Saved;
}
