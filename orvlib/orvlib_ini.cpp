/*
 * Holds the program's settings file as an in-memory document of sections and key lines, loads and
 * saves it, and layers typed read and write calls on top that store defaults back into the file.
 * Every typed read registers its result as a variable named SECTION.key, and any variable whose
 * name contains "PATH." also serves as a $token that ExpandPathMacros replaces in path texts. The
 * global folder strings, the current user with its rights, event-serving waits and a replaceable
 * message box sit alongside. SettingsFileName builds on Configpath, so Configpath has to be set
 * before the first load or save.
 */
#include "orvlib_ini.h"

#include "orvlib_fil.h"
#include "orvlib_str.h"
#include "orvlib_update.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTextCodec>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

// ---------------------------------------------------------------- document

TIniDocument::Section *TIniDocument::findSection(const QString &name)
{
    // Linear search that ignores letter case; the first matching section wins.
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const TIniDocument::Section *TIniDocument::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

void TIniDocument::parse(const QString &text)
{
    m_sections.clear();
    // The flag is reset on every parse, so it reports only on this text.
    m_dropped = false;
    Section *current = nullptr;
    QStringList lines = text.split(QLatin1Char('\n'));
    // A byte order mark left in the decoded text would otherwise become part of the first section
    // header.
    if (!lines.isEmpty() && lines.first().startsWith(QChar(QChar::ByteOrderMark))) lines.first().remove(0, 1);
    for (QString line : lines) {
        line = line.trimmed();
        // Blank lines and ';' comment lines are skipped, so toText never writes them back, and
        // they do not set the dropped flag.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A section header seen twice is merged: keys after the second header join the first
            // section of that name.
            current = findSection(name);
            if (!current) {
                m_sections.push_back(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current) {
            // Key lines before the first header have no section to go into; the flag lets the
            // first save keep a copy of the file.
            m_dropped = true;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without '=' is kept with hasValue false and written back bare. With '=' both
        // sides are trimmed, so "a = b" is stored as key "a" and value "b".
        if (eq < 0)
            current->lines.push_back(Line{line, QString(), false});
        else
            current->lines.push_back(Line{line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), true});
    }
}

QString TIniDocument::toText() const
{
    QString out;
    for (const Section &s : m_sections) {
        // Writes CRLF line ends and an empty line after every section, whatever line ends the
        // loaded file had.
        out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const Line &l : s.lines) {
            out += l.key;
            if (l.hasValue) out += QLatin1Char('=') + l.value;
            out += QStringLiteral("\r\n");
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

bool TIniDocument::load(const QString &fileName)
{
    QFile f(fileName);
    m_unicode = nullptr;
    // A missing file counts as an empty document and as success; m_unicode stays null, so the
    // first save writes Windows-1252.
    if (!f.exists()) {
        clear();
        return true;
    }
    // On an open or read failure the document keeps its previous content; the caller decides
    // whether to clear it.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    // Windows-1252 unless a byte order mark says otherwise (an editor saved it as Unicode).
    m_unicode = QTextCodec::codecForUtfText(data, nullptr);
    parse(m_unicode ? m_unicode->toUnicode(data) : FromCp1252(data));
    return true;
}

bool TIniDocument::save(const QString &fileName) const
{
    if (!m_unicode) return WriteFileAtomic(fileName, ToCp1252(toText()));
    // A Unicode file is written back as it came, mark included: Windows-1252
    // would turn every letter it lacks into "?".
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QChar(QChar::ByteOrderMark) + toText();
    return WriteFileAtomic(fileName, m_unicode->fromUnicode(text.constData(), text.size(), &state));
}

bool TIniDocument::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool TIniDocument::hasKey(const QString &section, const QString &key) const
{
    bool found = false;
    // Goes through value, so hasKey and value match sections and keys the same way.
    value(section, key, &found);
    return found;
}

QString TIniDocument::value(const QString &section, const QString &key, bool *found) const
{
    if (found) *found = false;
    const Section *s = findSection(section);
    if (!s) return QString();
    // With duplicate keys only the first line counts.
    for (const Line &l : s->lines)
        if (l.key.compare(key, Qt::CaseInsensitive) == 0) {
            if (found) *found = true;
            return l.value;
        }
    return QString();
}

bool TIniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    // A missing section is created at the end of the document.
    if (!s) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    for (Line &l : s->lines)
        if (l.key.compare(key, Qt::CaseInsensitive) == 0) {
            // A change is also reported when only the key's spelling differs: for an existing
            // "port=1", setValue("Port", "1") returns true and rewrites the key as "Port".
            const bool changed = l.key != key || l.value != value || !l.hasValue;
            l = Line{key, value, true};
            return changed;
        }
    s->lines.push_back(Line{key, value, true});
    return true;
}

bool TIniDocument::deleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s) return false;
    // Removes only the first matching line; a duplicate key stays.
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (it->key.compare(key, Qt::CaseInsensitive) == 0) {
            s->lines.erase(it);
            return true;
        }
    return false;
}

bool TIniDocument::deleteSection(const QString &section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
        if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.erase(it);
            return true;
        }
    return false;
}

QStringList TIniDocument::sectionLines(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines) out << (l.hasValue ? l.key + QLatin1Char('=') + l.value : l.key);
    return out;
}

// ---------------------------------------------------------------- settings state

namespace {
TIniDocument g_document;
bool g_loaded = false;
// A save that failed leaves the document ahead of the file; the next write saves it.
bool g_unsaved = false;
// The file exists but could not be read: the empty document in memory must never
// be saved over it.
bool g_readFailed = false;
// The loaded file held lines the document dropped; the first save keeps the old file.
bool g_keepOriginal = false;

// Copies the settings file as it is to the first free FALKNER.INI.bak, .bak2, ...
bool KeepOriginalFile()
{
    // When there is no file, no backup is made and true is returned. Otherwise the file is copied
    // once to the first unused name from .bak and .bak2 up to .bak999, and false comes back when
    // all are taken or the copy fails.
    const QString file = SettingsFileName();
    if (!QFile::exists(file)) return true;
    for (int n = 1; n <= 999; ++n) {
        const QString backup = file + QStringLiteral(".bak") + (n > 1 ? QString::number(n) : QString());
        if (QFile::exists(backup)) continue;
        return QFile::copy(file, backup);
    }
    return false;
}
}  // namespace

TIniDocument &SettingsDocument()
{
    return g_document;
}
bool SettingsLoaded()
{
    return g_loaded;
}
void SetSettingsLoaded(bool loaded)
{
    // Clearing the read-failure and keep-original flags here means a document marked as loaded
    // this way may be saved over the file without a backup.
    g_loaded = loaded;
    g_readFailed = false;
    g_keepOriginal = false;
}
bool SettingsReadFailed()
{
    return g_readFailed;
}
QString SettingsFileName()
{
    return Configpath + QStringLiteral("/FALKNER.INI");
}

bool LoadSettingsFromDisk()
{
    g_unsaved = false;
    const bool ok = g_document.load(SettingsFileName());
    // A failed read leaves an empty document in memory, and g_readFailed then blocks every save
    // until SetSettingsLoaded or a later successful load resets it.
    if (!ok) g_document.clear();
    g_loaded = true;
    g_readFailed = !ok;
    // A backup is needed only when the file was read and lines were dropped.
    g_keepOriginal = ok && g_document.droppedLines();
    return ok;
}

bool SaveSettingsToDisk()
{
    // With g_readFailed the save is refused and g_unsaved is set, so each later write tries again
    // and is refused again.
    bool ok = !g_readFailed;
    if (ok && g_keepOriginal) {
        ok = KeepOriginalFile();
        // When the backup fails, nothing is saved and the flag stays set, so the next save tries
        // the backup again. After one success no further backup is made.
        g_keepOriginal = !ok;
    }
    ok = ok && g_document.save(SettingsFileName());
    g_unsaved = !ok;
    return ok;
}

// ---------------------------------------------------------------- environment

QString AppName;
QString AppPath;
QString ORVSOFTPath;
QString Configpath;
QString Datapath;
QString Exportpath;
QString CommonfilePath;
QString CommonAppPath;
QString Reportspath;
QString Scriptspath;
QString Temppath;
QString Defaultspath;
QString Resourcepath;
QString Ramdiskpath;
QString Archivpath;
std::atomic<bool> ProgramEnding{false};
QDate StartDate;
double TicksPerMicrosecond = 0;
long long TickFrequencyMs = 0;
QString ProductName;
QString BuildNumber;
QString ProductInfo;
QString BuildText;
QStringList CommandLineArguments;

TProgrammSettings &ProgrammSettings()
{
    // Function-local static, built on first call and shared by all callers.
    static TProgrammSettings settings;
    return settings;
}

// ---------------------------------------------------------------- registry & user

namespace {
struct VarEntry {
    QString name;
    QVariant value;
};
// Keyed by the upper-case name: sorted and unique without regard to case.
QMap<QString, VarEntry> &Registry()
{
    static QMap<QString, VarEntry> registry;
    return registry;
}
}  // namespace

void RegisterVariable(const QString &fullName, const QVariant &value)
{
    // Registering a name again in another letter case replaces the entry, and the stored spelling
    // becomes the latest one.
    Registry()[fullName.toUpper()] = VarEntry{fullName, value};
}

QVariant LookupVariable(const QString &fullName, bool *found)
{
    auto it = Registry().constFind(fullName.toUpper());
    if (found) *found = it != Registry().constEnd();
    return it != Registry().constEnd() ? it->value : QVariant();
}

void ClearVariables()
{
    Registry().clear();
}

QStringList VariableNames()
{
    QStringList names;
    // Names come in the order of their upper-case keys, each in its last registered spelling.
    for (const VarEntry &e : Registry()) names << e.name;
    return names;
}

TPersonal &CurrentUser()
{
    static TPersonal user;
    return user;
}

QStringList &UserRights()
{
    static QStringList rights;
    return rights;
}

static void RegisterUser()
{
    RegisterVariable(QStringLiteral("USER.Name"), CurrentUser().Name);
    RegisterVariable(QStringLiteral("USER.Fullname"), CurrentUser().Fullname);
    RegisterVariable(QStringLiteral("USER.Profil"), CurrentUser().Profil);
}

void OrvLibStart()
{
    // Resets rights and user, then registers USER.Name, USER.Fullname and USER.Profil with empty
    // values so that lookups find them.
    UserRights().clear();
    CurrentUser() = TPersonal{};
    RegisterUser();
}

static QString AsciiUpper(const QString &text)
{
    QString out = text;
    // Only a to z are changed, and letters such as ä stay as they are, unlike with
    // QString::toUpper.
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return out;
}

QString ExpandPathMacros(const QString &text, bool *changed)
{
    if (changed) *changed = false;
    // Text without '$' is returned without touching the registry.
    if (!text.contains(QLatin1Char('$'))) return text;
    QString out = text;
    // Variables are visited in the order of their upper-case keys, and the loop stops once no '$'
    // is left.
    for (const VarEntry &e : Registry()) {
        const QString upper = e.name.toUpper();
        // The token is the part of the name after its first "PATH.": a variable PATH.Datapath with
        // the value /srv/data gives $DATAPATH, and "$datapath/x" becomes "/srv/data/x" because the
        // replacement ignores case.
        const int at = upper.indexOf(QLatin1String("PATH."));
        if (at < 0) continue;
        const QString token = QLatin1Char('$') + AsciiUpper(e.name.mid(at + 5));
        // A name ending in "PATH." would give a bare '$', which is skipped.
        if (token.size() > 1) out.replace(token, e.value.toString(), Qt::CaseInsensitive);
        if (!out.contains(QLatin1Char('$'))) break;
    }
    if (changed) *changed = out != text;
    return out;
}

// ---------------------------------------------------------------- operations

namespace {
// Stores a value; saves when the document changed or an earlier save failed.
void WriteAndSave(const QString &section, const QString &key, const QString &value)
{
    // setValue reports whether anything changed; an unchanged value is still saved when g_unsaved
    // marks a failed earlier save.
    if (g_document.setValue(section, key, value) || g_unsaved) SaveSettingsToDisk();
}

QString ReadRaw(const QString &section, const QString &key, const QString &def, bool *found)
{
    // Every read goes through ApplySettingsUpdate first. `found` must not be null, and a missing
    // key yields `def`.
    ApplySettingsUpdate();
    const QString v = g_document.value(section, key, found);
    return *found ? v : def;
}
}  // namespace

QString IniReadString(const QString &section, const QString &key, const QString &def)
{
    // Section names are ASCII upper-cased before lookup, storage and registration, while key names
    // keep their spelling.
    const QString sec = AsciiUpper(section);
    bool found = false;
    const QString result = ReadRaw(sec, key, def, &found);
    // The result is stored when it matches the default apart from letter case, so a missing key
    // with the default "COM1" is written into the file; an empty result is never stored. A value
    // already in the file leaves the document unchanged, so no save follows unless one is pending.
    if (!result.isEmpty() && result.compare(def, Qt::CaseInsensitive) == 0) WriteAndSave(sec, key, result);
    RegisterVariable(sec + QLatin1Char('.') + key, result);
    return result;
}

QString IniReadExpanded(const QString &section, const QString &key, const QString &def)
{
    const QString sec = AsciiUpper(section);
    bool found = false;
    // The comparison with def happens after expansion, so only a result that still equals def is
    // stored, and then in its expanded form.
    const QString result = ExpandPathMacros(ReadRaw(sec, key, def, &found));
    if (!result.isEmpty() && result.compare(def, Qt::CaseInsensitive) == 0) WriteAndSave(sec, key, result);
    RegisterVariable(sec + QLatin1Char('.') + key, result);
    return result;
}

QString IniReadPath(const QString &section, const QString &key, const QString &def, bool create)
{
    const QString result = IniReadExpanded(section, key, def);
    // mkpath also creates missing parent folders, and its failure is not reported.
    if (create && !result.isEmpty()) QDir().mkpath(result);
    return result;
}

int IniReadInteger(const QString &section, const QString &key, int def)
{
    const QString sec = AsciiUpper(section);
    const QString defText = QString::number(def);
    bool found = false;
    QString text = ReadRaw(sec, key, defText, &found);
    bool ok = false;
    // Surrounding blanks are allowed, so " 7 " reads as 7.
    int result = text.trimmed().toInt(&ok, 10);
    // Text that is not a base-10 integer is replaced by the default, which is then written over
    // it: "abc" with def 5 stores "5".
    if (!ok) {
        result = def;
        text = defText;
    }
    if (text == defText) WriteAndSave(sec, key, text);
    RegisterVariable(sec + QLatin1Char('.') + key, result);
    return result;
}

bool IniReadBool(const QString &section, const QString &key, bool def)
{
    const QString sec = AsciiUpper(section);
    const QString defText = BoolToText(def);
    bool found = false;
    const QString text = ReadRaw(sec, key, defText, &found);
    const bool result = TextToBool(text);
    // Only text spelled exactly like the default's text is stored; any other text is read through
    // TextToBool and stays in the file as it is.
    if (text == defText) WriteAndSave(sec, key, text);
    RegisterVariable(sec + QLatin1Char('.') + key, result);
    return result;
}

double IniReadFloat(const QString &section, const QString &key, double def)
{
    const QString sec = AsciiUpper(section);
    const QString defText = FloatToStrGeneral(def);
    bool found = false;
    const QString text = ReadRaw(sec, key, defText, &found);
    double result = def;
    // Unparsable text gives def but stays in the file, unlike in IniReadInteger, because `text`
    // keeps its value and only equality with defText triggers a write.
    try {
        result = ParseFloat(text);
    } catch (const EConvertError &) {
        result = def;
    }
    if (text == defText) WriteAndSave(sec, key, text);
    RegisterVariable(sec + QLatin1Char('.') + key, result);
    return result;
}

bool IniWriteString(const QString &section, const QString &key, const QString &value)
{
    ApplySettingsUpdate();
    // Returns true whether or not the save succeeded; a failed save leaves g_unsaved set so the
    // next write retries.
    WriteAndSave(AsciiUpper(section), key, value);
    return true;
}

bool IniWriteInteger(const QString &section, const QString &key, int value)
{
    return IniWriteString(section, key, QString::number(value));
}

bool IniWriteBool(const QString &section, const QString &key, bool value)
{
    return IniWriteString(section, key, BoolToText(value));
}

void IniRelease()
{
    if (!g_loaded) return;
    // An unreadable file was reported when it was opened; there is nothing to save.
    const bool ok = g_readFailed || SaveSettingsToDisk();
    g_document.clear();
    SetSettingsLoaded(false);
    g_unsaved = false;
    if (!ok)
        ShowLibraryMessage(TMsgBoxKind::Question,
                           QStringLiteral("Fehler beim Schliessen von ") + SettingsFileName());
}

QString ProfileConfigPath()
{
    const QString profil = CurrentUser().Profil;
    // An empty profile uses the folder Standard, and any other profile name goes through
    // NormalizeName. The folder is created on every call.
    const QString path = Configpath + QLatin1Char('/') +
                         (profil.isEmpty() ? QStringLiteral("Standard") : NormalizeName(profil));
    QDir().mkpath(path);
    return path;
}

bool CheckDemoMode()
{
    // Reads through IniReadBool, so a missing key is stored with its default and the value is
    // registered as PROGRAMM.Demobetrieb.
    const bool demo = IniReadBool(QStringLiteral("PROGRAMM"), QStringLiteral("Demobetrieb"), false);
    if (demo) {
        TPersonal &u = CurrentUser();
        if (u.Profil.isEmpty()) u.Profil = QStringLiteral("STANDARD");
        u.Fullname = QStringLiteral("STANDARDBENUTZER");
        u.Name = QStringLiteral("DEMO");
    }
    // Registers the USER variables on every call, demo mode or not, so they follow the current
    // user.
    RegisterUser();
    return demo;
}

bool UserHasRights(const QStringList &rights)
{
    // Demo mode grants every right, and each call reads the setting again.
    if (CheckDemoMode()) return true;
    auto granted = [](const QString &right) {
        // The first line that names the right decides, and its value counts as granted only for
        // TRUE, JA, WAHR, YES or 1 in any letter case; "Admin=ja" therefore grants every right.
        for (const QString &line : UserRights()) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0 || line.left(eq).compare(right, Qt::CaseInsensitive) != 0) continue;
            const QString v = line.mid(eq + 1).toUpper();
            return v == QLatin1String("TRUE") || v == QLatin1String("JA") || v == QLatin1String("WAHR") ||
                   v == QLatin1String("YES") || v == QLatin1String("1");
        }
        return false;
    };
    if (granted(QStringLiteral("Admin"))) return true;
    // Every requested right must be granted, and an empty list counts as granted.
    for (const QString &r : rights)
        if (!granted(r)) return false;
    return true;
}

// ---------------------------------------------------------------- waits

void Delay(quint16 milliseconds)
{
    // Zero returns at once without serving events, and 65535 ms is the longest possible wait.
    if (milliseconds == 0) return;
    DelayMicroseconds(milliseconds * 1000.0);
}

void DelayMicroseconds(double microseconds)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto elapsedUs = [&] { return std::chrono::duration<double, std::micro>(clock::now() - start).count(); };
    QCoreApplication *app = QCoreApplication::instance();
    // Pending events are served once, even for a wait shorter than a millisecond.
    if (app) QCoreApplication::processEvents();
    for (;;) {
        const double remaining = microseconds - elapsedUs();
        if (remaining < 0) return;
        // Whole milliseconds go to a precise timer in a nested event loop and the rest to a thread
        // sleep: 2500 microseconds wait 2 ms in the loop, then sleep the remaining ~500 plus one.
        // Event handlers can run during the wait.
        if (app && remaining >= 1000) {
            // Sleep in the event loop: window events are served, the processor stays idle.
            QEventLoop loop;
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(static_cast<int>(remaining / 1000));
            loop.exec();
        } else {
            // Without an application object the whole wait is one sleep. The extra microsecond
            // means the next check usually finds the time used up.
            std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(remaining + 1));
        }
    }
}

// ---------------------------------------------------------------- messages

namespace {
TMsgBoxResult DefaultMessageBox(TMsgBoxKind kind, const QString &text)
{
    // Without a user interface the text goes to standard error; AbortIgnore answers Abort and
    // every other kind answers Ok.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return kind == TMsgBoxKind::AbortIgnore ? TMsgBoxResult::Abort : TMsgBoxResult::Ok;
}
TMsgBoxHandler g_msgHandler = DefaultMessageBox;
}  // namespace

void SetMessageBoxHandler(TMsgBoxHandler handler)
{
    // A null handler brings back the output to standard error.
    g_msgHandler = handler ? handler : DefaultMessageBox;
}

TMsgBoxResult ShowLibraryMessage(TMsgBoxKind kind, const QString &text)
{
    return g_msgHandler(kind, text);
}
