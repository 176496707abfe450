/*
 * Sets up the process at start: it times the clock, names the program, enforces single-instance
 * rules with lock files in the temp folder, sets default number and date formats, finds the
 * application and configuration folders, loads the settings file and fills the program-wide
 * folders and settings from it. OrvInit runs the steps in order and returns false at the first
 * failure, after a message. PathInit runs inside OrvInit once the settings are loaded, and OrvDone
 * undoes the loaded state and frees the instance lock. SetScreenWorkArea and SetLanguageStartHook
 * must be called before OrvInit to take effect.
 */
#include "orvinit.h"

#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_update.h"

#include "tk419_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>
#include <memory>

namespace {
TLanguageStartHook g_languageHook = nullptr;
// Zero until SetScreenWorkArea is called; PathInit uses these as the defaults for Screen_Width_Max
// and Screen_Height_Max.
int g_screenWidth = 0;
int g_screenHeight = 0;
// Held for the whole run so the lock file stays claimed; OrvDone releases it.
std::unique_ptr<QLockFile> g_instanceLock;

// Returns false so a caller can show the text and give up in one statement, as in `return
// Fail(...)`.
bool Fail(const QString &text)
{
    ShowLibraryMessage(TMsgBoxKind::Question, text);
    return false;
}

// A value names a folder to create unless it is a network path or no path at all.
bool ShouldCreate(const QString &path)
{
    // For example "C:/Data" is created, "//server/share" and "\\\\server\\share" are not, and a
    // bare "Data" without any separator is not treated as a folder.
    return !path.contains(QLatin1String("//")) && !path.contains(QLatin1String("\\\\")) &&
           (path.contains(QLatin1Char('/')) || path.contains(QLatin1Char('\\')));
}

QString StandardLocation(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

void RegisterSystemPaths()
{
    const QString none;
    // Entries paired with an empty string are still registered, so every listed name exists as a
    // variable even where no location is known.
    const std::pair<const char *, QString> folders[] = {
        {"CommonFiles", none},
        {"Current", QDir::currentPath()},
        {"ProgramFiles", none},
        {"Windows", none},
        {"WindowsSystem", none},
        {"WindowsTemp", QDir::tempPath()},
        {"DesktopFolder", StandardLocation(QStandardPaths::DesktopLocation)},
        {"ProgramsFolder", StandardLocation(QStandardPaths::ApplicationsLocation)},
        {"PersonalFolder", StandardLocation(QStandardPaths::DocumentsLocation)},
        {"FavoritesFolder", none},
        {"StartupFolder", none},
        {"RecentFolder", none},
        {"SendToFolder", none},
        {"StartmenuFolder", none},
        {"DesktopDirectoryFolder", StandardLocation(QStandardPaths::DesktopLocation)},
        {"NethoodFolder", none},
        {"FontsFolder", StandardLocation(QStandardPaths::FontsLocation)},
        {"CommonStartmenuFolder", none},
        {"CommonProgramsFolder", none},
        {"CommonStartupFolder", none},
        {"CommonDesktopdirectoryFolder", none},
        {"CommonAppdataFolder", none},
        {"AppdataFolder", StandardLocation(QStandardPaths::GenericDataLocation)},
        {"PrinthoodFolder", none},
        {"CommonFavoritesFolder", none},
        {"TemplatesFolder", none},
        {"InternetCacheFolder", StandardLocation(QStandardPaths::GenericCacheLocation)},
        {"CookiesFolder", none},
        {"HistoryFolder", none},
        {"ProfileFolder", StandardLocation(QStandardPaths::HomeLocation)},
    };
    // Each becomes "SystemPath." plus the name, so "Current" is registered as "SystemPath.Current"
    // holding the current directory.
    for (const auto &f : folders)
        RegisterVariable(QStringLiteral("SystemPath.") + QLatin1String(f.first), f.second);
}

QString HeldText(const QString &value)
{
    // A lone "_" stands for empty text. Reading with "_" as the default makes an absent key and a
    // key set to "_" both yield an empty string.
    return value == QLatin1String("_") ? QString() : value;
}
}  // namespace

void SetLanguageStartHook(TLanguageStartHook hook)
{
    g_languageHook = hook;
}

void SetScreenWorkArea(int width, int height)
{
    g_screenWidth = width;
    g_screenHeight = height;
}

QString InstanceLockFileName()
{
    // Depends on AppName, so it is only meaningful after OrvInit has set the name.
    return QDir::tempPath() + QLatin1Char('/') + AppName + QStringLiteral(".lock");
}

namespace {
// An instance started with an argument while the lock is held takes a numbered
// lock of its own, so it still counts as running after the first one has ended.
QString NumberedLockFileName(int n)
{
    return QDir::tempPath() + QLatin1Char('/') + AppName + QLatin1Char('.') + QString::number(n) +
           QStringLiteral(".lock");
}

bool NumberedInstanceRuns()
{
    // The glob below also matches names such as "App.x.lock"; this pattern keeps only those with
    // digits between the dots, such as "App.3.lock".
    const QRegularExpression numbered(QLatin1Char('^') + QRegularExpression::escape(AppName) +
                                      QStringLiteral("\\.\\d+\\.lock$"));
    const QStringList names =
        QDir(QDir::tempPath()).entryList({AppName + QStringLiteral(".*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!numbered.match(name).hasMatch()) continue;
        QLockFile lock(QDir::tempPath() + QLatin1Char('/') + name);
        // A stale time of zero lets tryLock take over a lock whose owning process no longer
        // exists.
        lock.setStaleLockTime(0);
        // The temporary lock object unlocks and deletes the file when it goes out of scope, so
        // stale numbered locks are cleaned up as a side effect of the scan.
        if (lock.tryLock(0)) continue;  // left by an ended instance: taken and removed again
        // Other errors, such as a permission problem, are skipped and do not count as a running
        // instance.
        if (lock.error() == QLockFile::LockFailedError) return true;
    }
    return false;
}
}  // namespace

QString ApplicationFolder(const QString &programFile)
{
    QString path = QDir::currentPath();
    // A path shorter than four characters is a root, such as "/" or "C:/".
    if (path.size() < 4) {
        // From a root folder: the program's own folder. A bare name was found
        // through PATH, relative to nothing here; the system knows where it is.
        if (programFile.contains(QLatin1Char('/')))
            path = QFileInfo(programFile).absolutePath();
        else if (QCoreApplication::instance())
            path = QCoreApplication::applicationDirPath();
        else
            path = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // Trailing slashes were chopped above, but a bare "/" keeps its single slash, because the loop
    // stops at one character.
    return path;
}

bool PathInit()
{
    const QString PATH = QStringLiteral("PATH");
    const QString PROGRAMM = QStringLiteral("PROGRAMM");

    // Part one: folders and program settings.
    struct Folder {
        const char *key;
        QString *target;
        // The default is built when each entry is reached, so CommonAppPath picks up the
        // CommonfilePath value just read from the settings, not the default from the table.
        QString def;  // empty: derived from the folder read before
    };
    const Folder folders[] = {
        {"Datapath", &Datapath, AppPath + QStringLiteral("/Data")},
        {"Exportpath", &Exportpath, AppPath + QStringLiteral("/Export")},
        {"CommonfilePath", &CommonfilePath, ORVSOFTPath + QStringLiteral("/Gemeinsame Dateien")},
        {"CommonAppPath", &CommonAppPath, QString()},
        {"Reportspath", &Reportspath, AppPath + QStringLiteral("/Reports")},
        {"Scriptspath", &Scriptspath, AppPath + QStringLiteral("/Scripts")},
        {"Temppath", &Temppath, AppPath + QStringLiteral("/Temp")},
        {"Defaultspath", &Defaultspath, AppPath + QStringLiteral("/Defaults")},
        {"Resourcepath", &Resourcepath, AppPath + QStringLiteral("/Resource")},
        {"Ramdiskpath", &Ramdiskpath, AppPath + QStringLiteral("/Data")},
        {"Archivpath", &Archivpath, AppPath + QStringLiteral("/Archiv")},
    };
    // The order of the table matters for that derivation. On a failed mkpath the loop stops, and
    // the folders before it keep the values already assigned.
    for (const Folder &f : folders) {
        const QString def = f.def.isEmpty() ? CommonfilePath + QLatin1Char('/') + AppName : f.def;
        const QString value = IniReadPath(PATH, QLatin1String(f.key), def, false);
        *f.target = value;
        if (ShouldCreate(value) && !QDir().mkpath(value))
            return Fail(QStringLiteral("Fehler Verzeichnis kann nicht erstellt werden"));
    }

    TProgrammSettings &p = ProgrammSettings();
    TFormatSettings &fmt = FormatSettings();
    p.DebugModus = IniReadBool(PROGRAMM, QStringLiteral("DebugModus"), false);
    p.DebugSQL = IniReadBool(PROGRAMM, QStringLiteral("DebugSQL"), false);
    p.COM_Logging = IniReadBool(PROGRAMM, QStringLiteral("COM_Logging"), true);
    p.Default_NKStellen = IniReadInteger(PROGRAMM, QStringLiteral("Default_NKStellen"), 4);
    p.Fullscreen = IniReadBool(PROGRAMM, QStringLiteral("Fullscreen"), true);
    p.Screen_Height_Max = IniReadInteger(PROGRAMM, QStringLiteral("Screen_Height_Max"), g_screenHeight);
    p.Screen_Width_Max = IniReadInteger(PROGRAMM, QStringLiteral("Screen_Width_Max"), g_screenWidth);
    // The default is the current decimal separator, which OrvInit has set to ',' just before
    // calling PathInit.
    const int decimal =
        IniReadInteger(PROGRAMM, QStringLiteral("CSV_Kommazeichen_Wert"), fmt.DecimalSeparator.unicode());
    // A QChar holds one UTF-16 unit, so a value that is zero, negative or 0x10000 or above is
    // ignored and the previous separator stays.
    if (decimal > 0 && decimal < 0x10000) fmt.DecimalSeparator = QChar(decimal);
    QLocale system = QLocale::system();
    // The default list separator must differ from the system's decimal point: ';' where the
    // decimal point is ',', and ',' otherwise.
    const QChar osList = system.decimalPoint() == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    const int list = IniReadInteger(PROGRAMM, QStringLiteral("CSV_Trennzeichen_Wert"), osList.unicode());
    if (list > 0 && list < 0x10000) fmt.ListSeparator = QChar(list);
    // The stored value has no dot, so the default "csv" becomes ".csv".
    p.CSV_Dateierweiterung =
        QLatin1Char('.') +
        IniReadString(PROGRAMM, QStringLiteral("CSV_Dateierweiterung"), QStringLiteral("csv"));
    p.MyDatetimeFormat =
        IniReadString(PROGRAMM, QStringLiteral("MyDatetimeFormat"), QStringLiteral("DD.MM.YYYY hh:mm:ss"));
    p.Testmodus = IniReadBool(PROGRAMM, QStringLiteral("Testmodus"), false);
    p.UseExterneProgramme = IniReadBool(PROGRAMM, QStringLiteral("UseExterneProgramme"), false);
    if (p.UseExterneProgramme) {
        const QString EXT = QStringLiteral("ExterneProgramme");
        // Only when the section is absent are the four entries read with their defaults; an
        // existing section is taken as it stands.
        if (!SettingsDocument().hasSection(EXT)) {
            const QString office = QDir::homePath() + QStringLiteral("/Programme/Microsoft Office/Office");
            IniReadExpanded(EXT, QStringLiteral("MS-Word"), office + QStringLiteral("/WINWORD.exe"));
            IniReadExpanded(EXT, QStringLiteral("MS-Word_PATH"), office);
            IniReadExpanded(EXT, QStringLiteral("MS-EXCEL"), office + QStringLiteral("/EXCEL.exe"));
            IniReadExpanded(EXT, QStringLiteral("MS-EXCEL_PATH"), office);
        }
        p.ExterneProgramme = SettingsDocument().sectionLines(EXT);
    }

    // Part two.
    p.Version = IniReadString(PROGRAMM, QStringLiteral("Version"), QString());
    // With the "_" default, an unset header reads as empty.
    p.KundenProgrammHeader =
        HeldText(IniReadString(PROGRAMM, QStringLiteral("KundenProgrammHeader"), QStringLiteral("_")));
    ProductName = QStringLiteral(TK419_PRODUCT_NAME).trimmed();
    if (ProductName.isEmpty()) ProductName = AppName;
    BuildNumber = QStringLiteral(TK419_FILE_VERSION);
    // With no file version in the build, the number is joined from the four version parts, for
    // example 2.1.0.7.
    if (BuildNumber.isEmpty())
        BuildNumber = QStringLiteral("%1.%2.%3.%4")
                          .arg(TK419_VERSION_MAJOR)
                          .arg(TK419_VERSION_MINOR)
                          .arg(TK419_VERSION_PATCH)
                          .arg(TK419_VERSION_TWEAK);
    ProductInfo =
        ProductName + QStringLiteral(" (build ") + BuildNumber + QStringLiteral(" falkner elektronik)");
    BuildText = QStringLiteral("build ") + BuildNumber;
    p.Projekt = HeldText(IniReadString(PROGRAMM, QStringLiteral("Projekt"), QStringLiteral("_")));
    p.OemLogo = IniReadExpanded(PROGRAMM, QStringLiteral("OemLogo"), QString());
    p.Hintdauer = IniReadInteger(PROGRAMM, QStringLiteral("Hintdauer"), 5000);

    RegisterVariable(QStringLiteral("PROGRAMM.Buildinfo"), BuildText);
    RegisterVariable(QStringLiteral("PROGRAMM.Produkinfo"), ProductInfo);
    RegisterVariable(QStringLiteral("PROGRAMM.produkname"), ProductName);
    RegisterVariable(QStringLiteral("PROGRAMM.KundenInfo"), p.KundenProgrammHeader);
    RegisterSystemPaths();

    const QString SC = QStringLiteral("String_Constants");
    const std::pair<const char *, const char *> constants[] = {
        {"fail_String", "fail"},   {"Pass_String", "pass"},   {"Inaktiv_String", "inaktiv"},
        {"Aktiv_String", "aktiv"}, {"False_String", "false"}, {"True_String", "true"},
        {"Falsch_String", "nein"}, {"Wahr_String", "ja"},     {"aus_String", "aus"},
        {"ein_String", "ein"},
    };
    // Cleared first so that a repeated PathInit does not append a second set of lines.
    p.StringConstants.clear();
    TBoolWords &words = BoolWords();
    for (const auto &c : constants) {
        const QString key = QLatin1String(c.first);
        const QString value = IniReadString(SC, key, QLatin1String(c.second));
        // Stored as "key=value" lines, for example "Pass_String=pass" when the key is unset.
        p.StringConstants << key + QLatin1Char('=') + value;
        if (key == QLatin1String("False_String")) words.FalseWord = value;
        if (key == QLatin1String("True_String")) words.TrueWord = value;
        if (key == QLatin1String("Falsch_String")) words.FalschWord = value;
        if (key == QLatin1String("Wahr_String")) words.WahrWord = value;
    }
    words.Localized = IniReadBool(PROGRAMM, QStringLiteral("Localized_Boolean"), true);
    return true;
}

bool OrvInit(const QString &programFile, const QStringList &arguments)
{
    // 1. Clock, end flag, start date.
    using period = std::chrono::steady_clock::period;
    // Ticks per second of steady_clock; with a nanosecond period that is 1e9, giving 1000 ticks
    // per microsecond and 1000000 per millisecond (rounded by the added 0.5).
    const double frequency = double(period::den) / double(period::num);
    TicksPerMicrosecond = frequency / 1e6;
    TickFrequencyMs = static_cast<long long>(frequency / 1000.0 + 0.5);
    ProgramEnding = false;
    StartDate = QDate::currentDate();
    CommandLineArguments = arguments;

    // 2.-3. Program name.
    AppName = NormalizeName(QFileInfo(programFile).completeBaseName());
    // Every later step relies on AppName, because it names the lock files and the default common
    // application folder.
    if (AppName.isEmpty()) return Fail(QStringLiteral("Fehler in Programmname"));
    RegisterVariable(QStringLiteral("PROGRAMM.AppName"), QFileInfo(programFile).absoluteFilePath());

    // 4.-5. Single instance: a lock named after AppName. Any argument allows a
    // further instance; without one, no other instance of AppName may run.
    g_instanceLock = std::make_unique<QLockFile>(InstanceLockFileName());
    g_instanceLock->setStaleLockTime(0);  // a lock left by a crashed process is taken over
    bool otherRuns = false;
    // Holding the main lock is not enough: an instance started with an argument may still hold a
    // numbered lock after the first instance has ended.
    if (g_instanceLock->tryLock(0)) {
        otherRuns = NumberedInstanceRuns();
    } else {
        if (g_instanceLock->error() != QLockFile::LockFailedError)
            return Fail(QStringLiteral("Fehler Apphandle"));
        // The main lock is held by a live process. Only an instance with arguments looks for a
        // free numbered lock, and it takes the first one from 1 to 999 that it can lock.
        otherRuns = true;
        g_instanceLock.reset();
        for (int n = 1; n < 1000 && !arguments.isEmpty() && !g_instanceLock; ++n) {
            auto lock = std::make_unique<QLockFile>(NumberedLockFileName(n));
            lock->setStaleLockTime(0);
            if (lock->tryLock(0)) g_instanceLock = std::move(lock);
        }
        if (!arguments.isEmpty() && !g_instanceLock) return Fail(QStringLiteral("Fehler Apphandle"));
    }
    // Without arguments, any other instance means refusal. Releasing the lock before the message
    // lets the running instance keep its claim unaffected.
    if (otherRuns && arguments.isEmpty()) {
        g_instanceLock.reset();
        ShowLibraryMessage(TMsgBoxKind::Plain, AppName + QStringLiteral(" läuft bereits auf diesem Rechner"));
        return false;
    }

    // 6. Process-wide formats.
    TFormatSettings &fmt = FormatSettings();
    // These are the defaults that PathInit may then override from the settings, so they have to be
    // set before it runs.
    fmt.ThousandSeparator = QChar();
    fmt.DecimalSeparator = QLatin1Char(',');
    fmt.DateSeparator = QLatin1Char('.');
    fmt.ShortDateFormat = QStringLiteral("DD.MM.YYYY");
    fmt.ShortTimeFormat = QStringLiteral("HH:mm:ss");

    // 7.-9. Application folder and its parent.
    AppPath = ApplicationFolder(programFile);
    if (AppPath.isEmpty() || !QFileInfo(AppPath).isDir())
        return Fail(QStringLiteral("Fehler : AppPath=") + AppPath);
    const int sep = LastBackslashPos(AppPath);
    ORVSOFTPath = sep > 0 ? AppPath.left(sep - 1) : QString();
    // Falls back to AppPath when no parent could be taken, so ORVSOFTPath is never shorter than
    // two characters.
    if (ORVSOFTPath.size() < 2) ORVSOFTPath = AppPath;
    // Any path containing "Desktop" is refused, including a folder that merely has the word in its
    // name.
    if (AppPath.contains(QLatin1String("Desktop")))
        return Fail(QStringLiteral("Startpfad (Desktop) nicht erlaubt"));

    // 10. Configuration folder.
    Configpath = AppPath + QStringLiteral("/Config");
    if (ShouldCreate(Configpath) && !QDir().mkpath(Configpath))
        return Fail(QStringLiteral("Fehler Configpath"));
    RegisterVariable(QStringLiteral("PATH.Configpath"), Configpath);
    RegisterVariable(QStringLiteral("PATH.AppPath"), AppPath);
    RegisterVariable(QStringLiteral("PATH.ORVSOFTPath"), ORVSOFTPath);

    // 11. The settings file.
    SetSettingsLoaded(false);
    if (!QFileInfo::exists(SettingsFileName())) {
        // Only the Ignore answer continues, and then with an empty settings document marked as
        // loaded, so every later read falls back to its default.
        if (ShowLibraryMessage(TMsgBoxKind::AbortIgnore,
                               QStringLiteral("INI-File nicht gefunden. Programm wird beendet.")) !=
            TMsgBoxResult::Ignore)
            return false;
        SettingsDocument().clear();
        SetSettingsLoaded(true);
    } else if (!LoadSettingsFromDisk()) {
        return Fail(QStringLiteral("Fehler in IniFile"));
    }

    // 12.-15.
    ApplySettingsUpdate();
    // PathInit and the language read both come before IniRelease, because they read from the
    // loaded settings.
    if (!PathInit()) return false;
    const int lcid = IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Language"), 1031);
    // The hook, if one was set, receives the language value; 1031 is used when the settings have
    // none.
    if (g_languageHook) g_languageHook(lcid);
    IniRelease();
    return true;
}

void OrvDone()
{
    // The reverse of OrvInit: the settings are marked unloaded and emptied, and the instance lock
    // is released so a new instance may start.
    SetSettingsLoaded(false);
    SettingsDocument().clear();
    g_instanceLock.reset();
}
