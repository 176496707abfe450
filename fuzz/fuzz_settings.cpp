// Settings and language files as a station may hold them: any bytes.
//   first byte 0: FALKNER.INI. It loads, saves and loads again with the same
//                 values; nothing it held in a section is lost.
//   first byte 1: a language file (English, Russian or Greek by the second byte).
//                 Texts are looked up, a missing one is added, and the addition
//                 reads back.
//   first byte 2: UPDATE.INI beside a small FALKNER.INI. Applying it never
//                 crashes and leaves a FALKNER.INI that still loads.
#include "orvlib_ini.h"
#include "orvlib_translate.h"
#include "orvlib_update.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
}

TMsgBoxResult Quiet(TMsgBoxKind, const QString &)
{
    return TMsgBoxResult::Ok;
}

const QTemporaryDir &Folder()
{
    static QTemporaryDir dir;
    static bool ready = false;
    if (!ready) {
        ready = true;
        QDir().mkpath(dir.path() + QStringLiteral("/Config"));
        AppPath = dir.path();
        Configpath = dir.path() + QStringLiteral("/Config");
        SetMessageBoxHandler(Quiet);
    }
    return dir;
}

void SettingsRoundTrip(const QByteArray &bytes)
{
    const QString file = Folder().path() + QStringLiteral("/a.ini");
    WriteFile(file, bytes);
    TIniDocument first;
    if (!first.load(file)) return;
    if (!first.save(file)) std::abort();
    TIniDocument second;
    if (!second.load(file)) std::abort();
    for (const TIniDocument::Section &section : first.sections())
        for (const TIniDocument::Line &line : section.lines) {
            bool found = false;
            const QString value = second.value(section.name, line.key, &found);
            if (!found || value != first.value(section.name, line.key)) {
                std::fprintf(stderr, "[%s] %s: <%s> read back as <%s>\n", qPrintable(section.name),
                             qPrintable(line.key), qPrintable(first.value(section.name, line.key)),
                             found ? qPrintable(value) : "nothing");
                std::abort();
            }
        }
}

void LanguageFile(uint8_t which, const QByteArray &bytes)
{
    static const char *const names[] = {"1033", "1049", "1032"};
    const QString name = QLatin1String(names[which % 3]);
    WriteFile(Folder().path() + QLatin1Char('/') + name + QStringLiteral(".lng"), bytes);
    TLanguageManager &manager = TLanguageManager::instance();
    manager.reset();
    manager.setDirectory(Folder().path());
    if (!manager.setLanguage(name)) return;
    SetTranslationActive(true);
    TranslateText(QStringLiteral("Programm wird beendet"), false);
    TranslateText(QStringLiteral("U <sub>R</sub>"), false);
    const QString added = QStringLiteral("Neu hinzugefügt");
    TranslateText(added);
    if (TranslateText(added, false) != added) std::abort();
    SetTranslationActive(false);
    manager.reset();
}

void UpdateFile(const QByteArray &bytes)
{
    const QString config = Folder().path() + QStringLiteral("/Config");
    WriteFile(config + QStringLiteral("/FALKNER.INI"),
              "[PROGRAMM]\r\nLanguage=1031\r\n[PATH]\r\nDatapath=$APPPATH\\Data\r\n");
    WriteFile(config + QStringLiteral("/UPDATE.INI"), bytes);
    SetSettingsLoaded(false);
    SettingsDocument().clear();
    ApplySettingsUpdate();
    QFile::remove(config + QStringLiteral("/UPDATE.INI"));
    TIniDocument after;
    if (!after.load(config + QStringLiteral("/FALKNER.INI"))) std::abort();
    SetSettingsLoaded(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 2), int(size - 2));
    switch (data[0] % 3) {
        case 0:
            SettingsRoundTrip(rest);
            break;
        case 1:
            LanguageFile(data[1], rest);
            break;
        default:
            UpdateFile(rest);
            break;
    }
    return 0;
}
