#include "orvlib_update.h"

#include "orvlib_fil.h"
#include "orvlib_ini.h"
#include "orvlib_str.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

TUpdateRemover g_remover = nullptr;

// The archive name for the next update; the first free number from 001 on.
// With all 999 taken, the oldest archive is dropped and the others move down
// one number, so the newest update is always kept and the search ends.
QString NextArchiveName(const QString &folder)
{
    auto name = [&](int n) {
        return folder + QStringLiteral("/Update_") + ZeroPad(n, 3) + QStringLiteral(".INI");
    };
    for (int n = 1; n <= 999; ++n)
        if (!QFile::exists(name(n))) return name(n);
    QFile::remove(name(1));
    for (int n = 2; n <= 999; ++n) QFile::rename(name(n), name(n - 1));
    return name(999);
}

bool StartsWithKeyword(const QString &line, const char *keyword, QString &args)
{
    const QLatin1String kw(keyword);
    if (!line.startsWith(kw, Qt::CaseInsensitive)) return false;
    args = line.mid(kw.size() + 1);  // exactly one separator character is skipped
    return true;
}

void ApplyLines(const QStringList &lines)
{
    TIniDocument &doc = SettingsDocument();
    QString section;
    for (const QString &raw : lines) {
        QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1String("//")))
            continue;
        const int comment = line.indexOf(QLatin1String("//"));
        if (comment >= 0) line.truncate(comment);

        QString args;
        if (StartsWithKeyword(line, "DEL_SECTION", args)) {
            doc.deleteSection(args);
        } else if (StartsWithKeyword(line, "DEL_KEY", args)) {
            const int comma = args.indexOf(QLatin1Char(','));
            if (comma > 0) doc.deleteKey(args.left(comma), args.mid(comma + 1).trimmed());
        } else if (StartsWithKeyword(line, "REN_KEY", args)) {
            const int c1 = args.indexOf(QLatin1Char(','));
            const int c2 = c1 > 0 ? args.indexOf(QLatin1Char(','), c1 + 1) : -1;
            if (c1 > 0 && c2 > 0) {
                const QString sec = args.left(c1).trimmed();
                const QString oldKey = args.mid(c1 + 1, c2 - c1 - 1).trimmed();
                const QString newKey = args.mid(c2 + 1).trimmed();
                // Done already (an update applied again after a crash before
                // its deletion): the renamed key keeps its value.
                if (!doc.hasKey(sec, oldKey) && doc.hasKey(sec, newKey)) continue;
                const QString value = doc.value(sec, oldKey);
                doc.deleteKey(sec, oldKey);
                doc.setValue(sec, newKey, value);
            }
        } else if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            section = close > 0 ? line.mid(1, close - 1) : QString();
        } else {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && !section.isEmpty()) doc.setValue(section, line.left(eq), line.mid(eq + 1));
        }
    }
}

}  // namespace

void SetUpdateRemover(TUpdateRemover remover)
{
    g_remover = remover;
}

void ApplySettingsUpdate()
{
    // Re-entered from a handler that runs while a notice of this update is shown
    // (or from the log it writes): the update is applied once, not from inside
    // itself, but the caller still gets the file's document, never an empty one.
    static bool running = false;
    if (running) {
        if (!SettingsLoaded()) LoadSettingsFromDisk();
        return;
    }
    struct Guard {
        Guard() { running = true; }
        ~Guard() { running = false; }
    } guard;

    // An update that was applied but could not be archived (or saved) stays in
    // place; this run does not apply it again and shows its error once, until
    // the file is replaced or removed.
    static QString stuckUpdate;

    const QString updateFile = Configpath + QStringLiteral("/UPDATE.INI");
    const bool failedBefore = SettingsLoaded() && SettingsReadFailed();
    auto openError = [](const QString &file) {
        ShowLibraryMessage(TMsgBoxKind::Information, QStringLiteral("Fehler beim Öffnen von ") + file);
    };
    // Loads the document; an unreadable settings file is reported once, not on every operation.
    auto load = [&] {
        const bool ok = LoadSettingsFromDisk();
        if (!ok && !failedBefore) openError(SettingsFileName());
        return ok;
    };

    const QFileInfo info(updateFile);
    if (!info.exists()) {
        stuckUpdate.clear();
        if (!SettingsLoaded() || SettingsReadFailed()) load();
        return;
    }

    QFile f(updateFile);
    const bool readable = f.open(QIODevice::ReadOnly);
    QByteArray data = readable ? f.readAll() : QByteArray();
    f.close();
    const QString signature = updateFile + QLatin1Char(':') + QString::number(info.size()) + QLatin1Char(':') +
                              QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(':') +
                              QString::fromLatin1(data.toBase64());
    if (signature == stuckUpdate) {
        if (!SettingsLoaded() || SettingsReadFailed()) load();
        return;
    }
    if (!readable) {
        stuckUpdate = signature;
        openError(updateFile);
        if (!SettingsLoaded() || SettingsReadFailed()) load();
        return;
    }
    // The update waits while the settings file cannot be read: applied to an
    // empty document and saved, it would replace every setting.
    if (!load()) return;

    QByteArray expanded;
    if (ExpandSzdd(data, expanded)) data = expanded;
    QStringList lines = FromCp1252(data).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);

    // Applied and saved first: a crash or a full disk before the file is
    // archived and deleted leaves the update to be applied again, never lost
    // (a rename done already is not done again).
    ApplyLines(lines);
    if (!SaveSettingsToDisk()) {
        stuckUpdate = signature;  // told once; applied again at the next start
        openError(SettingsFileName());
        return;
    }
    const QString archiveFolder = Configpath + QStringLiteral("/UPDATES");
    QString archiveError;
    if (!QDir().mkpath(archiveFolder)) {
        archiveError = archiveFolder;
    } else {
        const QString target = NextArchiveName(archiveFolder);
        if (CopyFileExpanded(updateFile, target))
            (g_remover ? g_remover : ForceDeleteFile)(updateFile);
        else
            archiveError = target;
    }
    if (!archiveError.isEmpty()) {
        stuckUpdate = signature;
        ShowLibraryMessage(TMsgBoxKind::Information,
                           QStringLiteral("Fehler beim Archivieren von ") + updateFile +
                               QStringLiteral(" nach ") + archiveError);
    }
}
