// ORVLIB_INI: the program environment, the one settings file FALKNER.INI and
// the settings operations every other module reads and writes through.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <vector>

// ---------------------------------------------------------------- document

class QTextCodec;

// FALKNER.INI in memory: ordered sections of ordered key=value lines.
// Section names and keys match without regard to case.
class TIniDocument {
public:
    struct Line {
        QString key;
        QString value;
        bool hasValue = true;  // a loaded line without "=" is a bare key
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    void clear()
    {
        m_sections.clear();
        m_dropped = false;
    }
    void parse(const QString &text);
    QString toText() const;  // the saved form: CRLF line ends, one blank line per section

    // Windows-1252 unless a byte order mark says otherwise; false when unreadable.
    bool load(const QString &fileName);
    // Atomic (temporary file + rename); in the encoding the file was loaded in.
    bool save(const QString &fileName) const;

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    // The stored value; `found` false (and the empty text) when the key is absent.
    QString value(const QString &section, const QString &key, bool *found = nullptr) const;
    // True when the document changed (a new key, another value or another key spelling).
    bool setValue(const QString &section, const QString &key, const QString &value);
    bool deleteKey(const QString &section, const QString &key);
    bool deleteSection(const QString &section);
    QStringList sectionLines(const QString &section) const;  // "key=value" lines
    const std::vector<Section> &sections() const { return m_sections; }
    // The last parse dropped lines that were neither blank, comments nor in a section.
    bool droppedLines() const { return m_dropped; }

private:
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    std::vector<Section> m_sections;
    bool m_dropped = false;
    QTextCodec *m_unicode = nullptr;  // the codec of a file that came with a byte order mark
};

// The process-wide settings document and its state.
TIniDocument &SettingsDocument();
bool SettingsLoaded();
void SetSettingsLoaded(bool loaded);
QString SettingsFileName();  // Configpath + "/FALKNER.INI"
// Discards memory and loads the file (empty when absent). A file that exists but
// cannot be read leaves an empty document that is never saved over it.
bool LoadSettingsFromDisk();
bool SettingsReadFailed();  // the last load found the file unreadable
// Saves the document; refused after a failed load. The first save after a load
// that dropped lines keeps the old file as FALKNER.INI.bak (.bak2, ...).
bool SaveSettingsToDisk();

// ---------------------------------------------------------------- environment

extern QString AppName;
extern QString AppPath;
extern QString ORVSOFTPath;
extern QString Configpath;
extern QString Datapath;
extern QString Exportpath;
extern QString CommonfilePath;
extern QString CommonAppPath;
extern QString Reportspath;
extern QString Scriptspath;
extern QString Temppath;
extern QString Defaultspath;
extern QString Resourcepath;
extern QString Ramdiskpath;
extern QString Archivpath;
extern std::atomic<bool> ProgramEnding;
extern QDate StartDate;
extern double TicksPerMicrosecond;
extern long long TickFrequencyMs;
extern QString ProductName;
extern QString BuildNumber;
extern QString ProductInfo;
extern QString BuildText;
extern QStringList CommandLineArguments;  // without the program name

// Held program settings of section "PROGRAMM" (PathInit).
struct TProgrammSettings {
    bool DebugModus = false;
    bool DebugSQL = false;
    bool COM_Logging = false;  // false until PathInit has read it
    int Default_NKStellen = 4;
    bool Fullscreen = true;
    int Screen_Height_Max = 0;
    int Screen_Width_Max = 0;
    QString CSV_Dateierweiterung = QStringLiteral(".csv");
    QString MyDatetimeFormat;
    bool Testmodus = false;
    bool UseExterneProgramme = false;
    QStringList ExterneProgramme;
    QString Version;
    QString KundenProgrammHeader;
    QString Projekt;
    QString OemLogo;
    int Hintdauer = 5000;
    QStringList StringConstants;  // "key=value" of section String_Constants
};
TProgrammSettings &ProgrammSettings();

// ---------------------------------------------------------------- registry & user

void RegisterVariable(const QString &fullName, const QVariant &value);
QVariant LookupVariable(const QString &fullName, bool *found = nullptr);
void ClearVariables();
QStringList VariableNames();  // sorted without regard to case

struct TPersonal {
    QString Name;
    QString Fullname;
    QString Profil = QStringLiteral("STANDARD");
};
TPersonal &CurrentUser();
QStringList &UserRights();  // name=value lines; empty in this program
void OrvLibStart();         // library start: user record and its registry entries

// Replaces "$" tokens of the PATH group (and SystemPath.) without regard to case;
// the rest of the text keeps its case (a case-sensitive file system would name
// another file otherwise).
QString ExpandPathMacros(const QString &text, bool *changed = nullptr);

// ---------------------------------------------------------------- operations

QString IniReadString(const QString &section, const QString &key, const QString &def);
QString IniReadExpanded(const QString &section, const QString &key, const QString &def);
QString IniReadPath(const QString &section, const QString &key, const QString &def, bool create);
int IniReadInteger(const QString &section, const QString &key, int def);
bool IniReadBool(const QString &section, const QString &key, bool def);
double IniReadFloat(const QString &section, const QString &key, double def);
bool IniWriteString(const QString &section, const QString &key, const QString &value);
bool IniWriteInteger(const QString &section, const QString &key, int value);
bool IniWriteBool(const QString &section, const QString &key, bool value);
void IniRelease();

QString ProfileConfigPath();
bool CheckDemoMode();
bool UserHasRights(const QStringList &rights);

// Waits that keep window events flowing; they never spin the processor.
void Delay(quint16 milliseconds);
void DelayMicroseconds(double microseconds);

// ---------------------------------------------------------------- messages

// How the library shows its start-up and settings messages. The program sets a
// message-box handler; headless tests capture the calls.
enum class TMsgBoxKind { Question, Information, Plain, AbortIgnore };
enum class TMsgBoxResult { Ok, Abort, Ignore };
using TMsgBoxHandler = TMsgBoxResult (*)(TMsgBoxKind kind, const QString &text);
void SetMessageBoxHandler(TMsgBoxHandler handler);
TMsgBoxResult ShowLibraryMessage(TMsgBoxKind kind, const QString &text);
