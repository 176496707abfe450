/*
 * Translates program texts through one ".lng" file per language and maps Windows locale ids to Qt
 * locales, code pages and character sets. TLngFile keeps one file as a list of lines with an index
 * of its sections and keys, and TLanguageManager, a single instance behind one mutex, owns the
 * open file. setDirectory lists the languages, and setLanguage opens one of them and then calls
 * the listeners. TranslateText looks a text up by its key in the "Global" section, adds missing
 * texts and saves at once; stored values pass through EncodeLngValue and DecodeLngValue.
 * setLanguage accepts only names found by the last setDirectory, so the directory must be set
 * first; SetLanguage then uses the locale id as the file name and loads Qt's own translations.
 */
#include "orvlib_translate.h"

#include "orvlib_fil.h"
#include "orvlib_str.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QPointer>
#include <QTextCodec>
#include <QTranslator>

#include <map>
#include <mutex>

// Locale id last passed to SetLanguage; it is set even when no language file of that name exists.
std::atomic<int> CurrentLanguage{0};

namespace {

// Switch read by TranslateText: while false, every text comes back unchanged and the file is
// neither read nor written.
std::atomic<bool> g_translationActive{false};

// Section of all entries TranslateText reads and adds.
const QString kGlobalSection = QStringLiteral("Global");
const QString kLngSuffix = QStringLiteral(".lng");
// Markup is dropped from a key, so the label "U <sub>R</sub>" and the file
// keyword "UR" would share one entry and the keyword would pick up the label's
// tags. A text with markup keeps its entry under its key plus this suffix,
// which no key of a plain text can carry.
const QString kMarkupKeySuffix = QStringLiteral(".HTML");

// As in the key: "<" opens a tag only when the text has a ">" anywhere.
bool HasMarkup(const QString &text)
{
    // Both characters may stand anywhere in the text, so "a < b" without a ">" is no markup, while
    // "x > 0 < y" counts as markup.
    return text.contains(QLatin1Char('<')) && text.contains(QLatin1Char('>'));
}

// Code page 0, which the locale table gives languages with no ANSI code page, means UTF-8; a code
// page Qt has no codec for falls back to windows-1252.
QTextCodec *CodecOfCodePage(int codePage)
{
    QTextCodec *codec = codePage == 0 ? QTextCodec::codecForName("UTF-8")
                                      : QTextCodec::codecForName("windows-" + QByteArray::number(codePage));
    return codec ? codec : QTextCodec::codecForName("windows-1252");
}

// A language is named after its file, and a numeric name is read as a locale id. Any other name,
// and any id not in the table, reads as code page 1252.
QTextCodec *CodecOfLanguage(const QString &name)
{
    bool isNumber = false;
    const int lcid = name.toInt(&isNumber);
    return CodecOfCodePage(isNumber ? LanguageCodePage(lcid) : 1252);
}

// A language file kept line by line. Only the lines the program changes or adds
// are rewritten; everything else (lines before the first section, comments,
// lines it cannot read) goes back to the file exactly as it came.
class TLngFile {
public:
    // Resets to an empty file with CRLF line ends, a final line end and no byte order mark, and
    // empties both indexes.
    void clear()
    {
        m_lines.clear();
        m_bom.clear();
        m_eol = QStringLiteral("\r\n");
        m_finalEol = true;
        m_codec = CodecOfCodePage(1252);
        reindex();
    }

    // An absent or unreadable file counts as empty.
    void load(const QString &fileName, QTextCodec *codec)
    {
        clear();
        m_codec = codec;
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) return;
        QByteArray bytes = file.readAll();
        // A byte order mark names the file's encoding, whatever the language.
        static const struct {
            const char *bom;
            int size;
            const char *codec;
        } marks[] = {{"\xEF\xBB\xBF", 3, "UTF-8"}, {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"}};
        for (const auto &mark : marks) {
            if (bytes.startsWith(QByteArray(mark.bom, mark.size))) {
                m_bom = bytes.left(mark.size);
                bytes.remove(0, mark.size);
                m_codec = QTextCodec::codecForName(mark.codec);
                break;
            }
        }
        // The whole file is decoded in one step with the language's codec, or with the codec of
        // its byte order mark; the mark is kept apart so save can write it back.
        const QString text = m_codec->toUnicode(bytes);
        // CRLF is kept when any line has it; only a file with bare LF line ends is saved with LF.
        if (!text.contains(QStringLiteral("\r\n")) && text.contains(QLatin1Char('\n')))
            m_eol = QStringLiteral("\n");
        m_lines = text.split(QLatin1Char('\n'));
        // split always yields at least one element, so last() is valid even for an empty file. An
        // empty last element means the text ended with a line end, and it is dropped; an empty
        // file thus ends with no lines.
        m_finalEol = m_lines.last().isEmpty();
        if (m_finalEol) m_lines.removeLast();
        // Stray CRs are removed from every line, also in an LF file, so keys and values never end
        // in one.
        for (QString &line : m_lines) {
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        }
        reindex();
    }

    bool save(const QString &fileName) const
    {
        // Lines are joined with the line end found at load, and a final line end is added only if
        // the file had one or setValue added a section.
        QString text = m_lines.join(m_eol);
        if (m_finalEol && !m_lines.isEmpty()) text += m_eol;
        // IgnoreHeader stops the codec from writing a byte order mark of its own; the only mark
        // written is the one the file had when loaded.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        return WriteFileAtomic(fileName, m_bom + m_codec->fromUnicode(text.constData(), text.size(), &state));
    }

    const QTextCodec *codec() const { return m_codec; }

    // Lookup ignores case in section and key. The result is everything after the first "=", with
    // outer blanks trimmed, which is why EncodeLngValue quotes values that begin or end with a
    // blank.
    QString value(const QString &section, const QString &key, bool *found) const
    {
        const int line = m_keys.value(id(section, key), -1);
        if (found) *found = line >= 0;
        if (line < 0) return QString();
        const QString &text = m_lines.at(line);
        return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
    }

    // `stored` is the value as the file holds it.
    void setValue(const QString &section, const QString &key, const QString &stored)
    {
        // An existing entry is rewritten in place, while a new one is inserted into the first
        // block of its section. Only a new line changes line numbers, so only that case needs
        // reindex.
        const int line = m_keys.value(id(section, key), -1);
        if (line >= 0) {
            // The file's spelling of the key stays.
            const QString &text = m_lines.at(line);
            // Blanks around "=" and any old value are dropped, so "Key = old" becomes "Key=new".
            m_lines[line] = text.left(text.indexOf(QLatin1Char('='))).trimmed() + QLatin1Char('=') + stored;
            return;
        }
        const QString entry = key + QLatin1Char('=') + stored;
        // The section is looked up in lower case, as reindex stores it.
        const int last = m_sectionEnds.value(section.toLower(), -1);
        if (last >= 0) {
            // The new entry follows the last entry of the section's first block, or its header
            // when the block has no entries, so blank and comment lines after that block stay
            // behind it.
            m_lines.insert(last + 1, entry);
        } else {
            // A new section is set off by one blank line, and its own blank line follows it, so
            // the next section added also starts after a blank line.
            if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty()) m_lines << QString();
            m_lines << QLatin1Char('[') + section + QLatin1Char(']') << entry << QString();
            // The file now ends in a blank line and is saved with a final line end even if it had
            // none.
            m_finalEol = true;
        }
        reindex();
    }

private:
    // The newline cannot occur inside a line, so section and key can never merge into the id of
    // another pair.
    static QString id(const QString &section, const QString &key)
    {
        return section.toLower() + QLatin1Char('\n') + key.toLower();
    }

    // The first entry of a key counts; a section that appears twice gains its
    // new entries in its first block.
    void reindex()
    {
        // Lines before the first header and comment lines starting with ";" are never indexed, and
        // a line without "=", or one starting with "=", is no entry.
        m_keys.clear();
        m_sectionEnds.clear();
        QString section;
        bool inSection = false;
        bool firstBlock = false;
        for (int i = 0; i < m_lines.size(); ++i) {
            const QString line = m_lines.at(i).trimmed();
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed().toLower();
                inSection = true;
                // Only the first block of a section moves its end mark; entries of a later block
                // with the same name are still found, unless a key of the first block hides them.
                firstBlock = !m_sectionEnds.contains(section);
                if (firstBlock) m_sectionEnds.insert(section, i);
                continue;
            }
            if (!inSection || line.startsWith(QLatin1Char(';'))) continue;
            const int eq = line.indexOf(QLatin1Char('='));
            const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
            if (key.isEmpty()) continue;
            const QString entryId = section + QLatin1Char('\n') + key.toLower();
            if (!m_keys.contains(entryId)) m_keys.insert(entryId, i);
            if (firstBlock) m_sectionEnds[section] = i;
        }
    }

    QStringList m_lines;
    QByteArray m_bom;
    QString m_eol = QStringLiteral("\r\n");
    bool m_finalEol = true;
    QTextCodec *m_codec = nullptr;
    QHash<QString, int> m_keys;         // section and key -> line
    QHash<QString, int> m_sectionEnds;  // section -> its last entry (or its header)
};

}  // namespace

// Stored atomically, so any thread may switch translation on or off without the manager's lock.
void SetTranslationActive(bool active)
{
    g_translationActive = active;
}
bool TranslationActive()
{
    return g_translationActive;
}

// ---------------------------------------------------------------- value encoding

QString EncodeLngValue(const QString &value, const QTextCodec *codec)
{
    // A value is stored as it is unless the file could not give it back: outer blanks would be
    // trimmed by TLngFile::value, outer quotes would be taken by DecodeLngValue, control
    // characters would break the line, and some characters have no byte in the file's code page.
    bool plain = true;
    if (!value.isEmpty()) {
        if (value.front().isSpace() || value.back().isSpace()) plain = false;
        if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
            plain = false;
    }
    for (const QChar c : value) {
        if (c.unicode() < 32 || (codec && !codec->canEncode(c))) plain = false;
    }
    if (plain) return value;

    // Example: the value "A" with its quotes becomes "\"A\"", and a tab inside becomes "\t";
    // DecodeLngValue turns both back into the original.
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '"':
                out += QStringLiteral("\\\"");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            default:
                // Other control characters become two lowercase hex digits, so character 1 is
                // written as \x01.
                if (c.unicode() < 32)
                    out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
                else if (codec && !codec->canEncode(c))
                    // A German text added to, say, a Cyrillic file keeps its umlauts.
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString DecodeLngValue(const QString &stored)
{
    // Only a value with quotes at both ends is decoded; any other value is taken literally,
    // backslashes included.
    if (stored.size() < 2 || stored.front() != QLatin1Char('"') || stored.back() != QLatin1Char('"'))
        return stored;
    QString out;
    const int end = stored.size() - 1;
    for (int i = 1; i < end; ++i) {
        const QChar c = stored.at(i);
        // A backslash just before the closing quote has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= end) {
            out += c;
            continue;
        }
        const QChar n = stored.at(++i);
        switch (n.unicode()) {
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'x':
            case 'u': {
                const int digits = n == QLatin1Char('x') ? 2 : 4;
                // The hex digits must all lie before the closing quote. If they are missing or are
                // not hex, the letter itself ("x" or "u") is kept and the backslash is dropped.
                if (i + digits < end) {
                    bool ok = false;
                    const int code = stored.mid(i + 1, digits).toInt(&ok, 16);
                    if (ok) {
                        out += QChar(code);
                        i += digits;
                        break;
                    }
                }
                out += n;
                break;
            }
            default:
                out += n;  // "\\" and "\"" and anything unknown
        }
    }
    return out;
}

// ---------------------------------------------------------------- manager

struct TLanguageManager::Impl {
    // Guards every field; each public method takes it once, and Impl's own methods expect the
    // caller to hold it.
    mutable std::mutex lock;
    QString directory;
    QStringList languages;
    // Runs parallel to languages: an index in one list is the same language in the other.
    QStringList files;  // file name of each language, as the folder spells it
    QString current;    // empty: no file open
    QString fileName;
    // Copy of the current language file in memory, kept in step with the file on disk because
    // every change is saved at once.
    TLngFile document;
    int nextListenerId = 1;
    // Ordered by id, so listeners are called in the order they were added.
    std::map<int, std::function<void()>> listeners;

    // Caller holds the lock.
    void openCurrent()
    {
        document.clear();
        fileName.clear();
        if (current.isEmpty()) return;
        // files and languages share indexes, so the file name keeps the spelling the folder gives
        // it.
        fileName = QDir(directory).filePath(files.value(languages.indexOf(current)));
        document.load(fileName, CodecOfLanguage(current));
    }

    // Caller holds the lock.
    QString read(const QString &key) const
    {
        bool found = false;
        // A key whose value is empty reads as empty, and TranslateText treats that like a missing
        // key.
        const QString stored = document.value(kGlobalSection, key, &found);
        return found ? DecodeLngValue(stored) : QString();
    }
    void write(const QString &key, const QString &value)
    {
        document.setValue(kGlobalSection, key, EncodeLngValue(value, document.codec()));
    }
};

TLanguageManager::TLanguageManager() : d(new Impl) {}
TLanguageManager::~TLanguageManager() = default;

TLanguageManager &TLanguageManager::instance()
{
    // Built on first use and shared by the whole process.
    static TLanguageManager manager;
    return manager;
}

void TLanguageManager::setDirectory(const QString &directory)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->directory = directory;
    d->languages.clear();
    d->files.clear();
    const QDir dir(directory);
    const QFileInfoList files =
        dir.entryInfoList(QStringList() << QStringLiteral("*.lng"), QDir::Files, QDir::Unsorted);
    for (const QFileInfo &info : files) {
        // The language name is the file name without its last four characters, so "1031.lng" lists
        // as "1031".
        d->languages << info.fileName().left(info.fileName().size() - kLngSuffix.size());
        d->files << info.fileName();
    }
    // The current language stays only if its file is still in the new folder, and it is loaded
    // again either way, so edits made outside the program since it was opened are picked up.
    if (!d->languages.contains(d->current)) d->current.clear();
    d->openCurrent();
}

QString TLanguageManager::directory() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->directory;
}

QStringList TLanguageManager::languages() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->languages;
}

int TLanguageManager::languageCount() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->languages.size();
}

QString TLanguageManager::languageName(int index) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->languages.value(index);
}

bool TLanguageManager::setLanguage(const QString &name)
{
    // The listeners are copied under the lock and called after it is released, so a listener may
    // call back into the manager; std::mutex is not recursive and would deadlock otherwise.
    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        // An unknown name changes nothing: the previous file stays open and no listener is called.
        if (!d->languages.contains(name)) return false;
        // Additions are written as they happen, so the old file holds them already.
        d->current = name;
        d->openCurrent();
        for (const auto &entry : d->listeners) toCall.push_back(entry.second);
    }
    for (const auto &listener : toCall) listener();
    return true;
}

QString TLanguageManager::language() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->current;
}

QString TLanguageManager::fileName() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->fileName;
}

// Without a current language, or when the key is absent, def comes back and *found is false.
QString TLanguageManager::readValue(const QString &section, const QString &key, const QString &def,
                                    bool *found) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    bool present = false;
    QString value;
    if (!d->current.isEmpty()) value = d->document.value(section, key, &present);
    if (found) *found = present;
    return present ? DecodeLngValue(value) : def;
}

bool TLanguageManager::writeValue(const QString &section, const QString &key, const QString &value)
{
    std::lock_guard<std::mutex> guard(d->lock);
    // Empty keys are refused because reindex never indexes an entry with an empty key. The result
    // is that of the save.
    if (d->current.isEmpty() || key.isEmpty()) return false;
    d->document.setValue(section, key, EncodeLngValue(value, d->document.codec()));
    return d->document.save(d->fileName);
}

bool TLanguageManager::writeValues(const QString &section,
                                   const std::vector<std::pair<QString, QString>> &values)
{
    std::lock_guard<std::mutex> guard(d->lock);
    // Every change is made in memory and the file is saved once, so a list of many entries costs a
    // single write; entries with empty keys are skipped.
    if (d->current.isEmpty() || values.empty()) return false;
    for (const auto &entry : values) {
        if (!entry.first.isEmpty())
            d->document.setValue(section, entry.first, EncodeLngValue(entry.second, d->document.codec()));
    }
    return d->document.save(d->fileName);
}

int TLanguageManager::addListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> guard(d->lock);
    // Ids start at 1 and are never reused, so removing an id twice, or one never given, does
    // nothing.
    const int id = d->nextListenerId++;
    d->listeners[id] = std::move(listener);
    return id;
}

void TLanguageManager::removeListener(int id)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->listeners.erase(id);
}

QString TLanguageManager::translateGlobal(const QString &key, const QString &text, bool addIfMissing)
{
    std::lock_guard<std::mutex> guard(d->lock);
    // Without a language file, addIfMissing returns the text itself; otherwise an empty string,
    // which means "no translation".
    if (d->current.isEmpty()) return addIfMissing ? text : QString();
    const QString markupKey = key + kMarkupKeySuffix;
    // Example: the label "U <sub>R</sub>" and the keyword "UR" share one key, say "UR". The label
    // first tries "UR.HTML" and takes the "UR" entry only if it has markup or its own key differs
    // from "UR". An entry that is just "UR" is the keyword itself, so the label writes "UR.HTML=U
    // <sub>R</sub>".
    if (HasMarkup(text)) {
        const QString own = d->read(markupKey);
        if (!own.isEmpty()) return own;
        // Older files hold a label's translation under the plain key. An entry
        // that is only the plain German spelling of the text is not one.
        const QString shared = d->read(key);
        if (!shared.isEmpty() && (HasMarkup(shared) || MakeTranslationKey(shared) != key)) return shared;
        if (!addIfMissing) return QString();
        d->write(markupKey, text);
    } else {
        const QString shared = d->read(key);
        // A plain entry is the plain text's translation; an entry with markup belongs to a label
        // and cannot serve a plain text.
        if (!shared.isEmpty() && !HasMarkup(shared)) return shared;
        if (!addIfMissing) return QString();
        // A label's entry under the plain key moves to the label's own key, so
        // neither text loses its translation.
        if (!shared.isEmpty()) {
            bool labelHasEntry = false;
            d->document.value(kGlobalSection, markupKey, &labelHasEntry);
            if (!labelHasEntry) d->write(markupKey, shared);
        }
        d->write(key, text);
    }
    // Reached only when an entry was added; the result of the save is not passed on, and the text
    // itself comes back.
    d->document.save(d->fileName);
    return text;
}

// Drops listeners as well, so callers must add them again after a reset; setLanguage fails until
// setDirectory lists languages again.
void TLanguageManager::reset()
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->directory.clear();
    d->languages.clear();
    d->files.clear();
    d->current.clear();
    d->fileName.clear();
    d->document.clear();
    d->listeners.clear();
}

// ---------------------------------------------------------------- translation

QString TranslateText(const QString &text, bool addIfMissing)
{
    // Neither an empty text nor an inactive switch takes the lock or touches the file.
    if (text.isEmpty() || !g_translationActive) return text;
    const QString key = MakeTranslationKey(text);
    // A text of blanks and punctuation only has no key; it needs no translation.
    if (key.isEmpty()) return text;

    // The manager locks for the whole lookup, so TranslateText may be called from several threads.
    return TLanguageManager::instance().translateGlobal(key, text, addIfMissing);
}

namespace {

// Qt's own texts (standard buttons, file and colour dialogs); replaced at each switch.
QPointer<QTranslator> g_qtTranslator;

void LoadQtTranslations(int lcid)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    // QPointer is null if the translator was already destroyed, for example together with the
    // application object, so it is never deleted twice.
    if (g_qtTranslator) {
        QCoreApplication::removeTranslator(g_qtTranslator);
        delete g_qtTranslator;
    }
    // A language the station does not know shows the program's own language.
    const TLocaleInfo *info = FindLocaleOfLanguage(lcid);
    const QLocale locale = info ? info->locale() : QLocale(QLocale::German, QLocale::Germany);
    auto *translator = new QTranslator(app);
    // Looks in Qt's translation folder for "qtbase_" followed by the locale name, trying less
    // specific names as QTranslator does.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        g_qtTranslator = translator;
    } else {
        delete translator;  // no file for the language: Qt's built-in English
    }
}

}  // namespace

void SetLanguage(int lcid)
{
    CurrentLanguage = lcid;
    // Qt fonts carry no character set, so the language file and Qt's own texts follow.
    TLanguageManager::instance().setLanguage(QString::number(lcid));
    LoadQtTranslations(lcid);
}

// ---------------------------------------------------------------- locales

QString TLocaleInfo::displayName() const
{
    const QLocale loc = locale();
    // The language and country in their own language, falling back to Qt's English names. The
    // first letter is made upper case, since some native names start in lower case, e.g. "français
    // (France)" becomes "Français (France)".
    QString lang = loc.nativeLanguageName();
    if (lang.isEmpty()) lang = QLocale::languageToString(language);
    QString land = loc.nativeCountryName();
    if (land.isEmpty()) land = QLocale::countryToString(country);
    if (!lang.isEmpty()) lang[0] = lang[0].toUpper();
    return land.isEmpty() ? lang : lang + QStringLiteral(" (") + land + QLatin1Char(')');
}

QString TLocaleInfo::currencySymbol() const
{
    // The currency symbol Qt gives for the entry's locale.
    return locale().currencySymbol(QLocale::CurrencySymbol);
}

const std::vector<TLocaleInfo> &LocaleList()
{
    using L = QLocale;
    // Each row holds a locale id, Qt language, script, country, a three-letter code and the ANSI
    // code page; code page 0 reads as UTF-8 in CodecOfCodePage. The static list is built once, so
    // pointers into it stay valid.
    static const std::vector<TLocaleInfo> list = {
        {1025, L::Arabic, L::AnyScript, L::SaudiArabia, "ARA", 1256},
        {1026, L::Bulgarian, L::AnyScript, L::Bulgaria, "BGR", 1251},
        {1027, L::Catalan, L::AnyScript, L::Spain, "CAT", 1252},
        {1028, L::Chinese, L::TraditionalHanScript, L::Taiwan, "CHT", 950},
        {1029, L::Czech, L::AnyScript, L::CzechRepublic, "CSY", 1250},
        {1030, L::Danish, L::AnyScript, L::Denmark, "DAN", 1252},
        {1031, L::German, L::AnyScript, L::Germany, "DEU", 1252},
        {1032, L::Greek, L::AnyScript, L::Greece, "ELL", 1253},
        {1033, L::English, L::AnyScript, L::UnitedStates, "ENU", 1252},
        {1034, L::Spanish, L::AnyScript, L::Spain, "ESP", 1252},
        {1035, L::Finnish, L::AnyScript, L::Finland, "FIN", 1252},
        {1036, L::French, L::AnyScript, L::France, "FRA", 1252},
        {1037, L::Hebrew, L::AnyScript, L::Israel, "HEB", 1255},
        {1038, L::Hungarian, L::AnyScript, L::Hungary, "HUN", 1250},
        {1039, L::Icelandic, L::AnyScript, L::Iceland, "ISL", 1252},
        {1040, L::Italian, L::AnyScript, L::Italy, "ITA", 1252},
        {1041, L::Japanese, L::AnyScript, L::Japan, "JPN", 932},
        {1042, L::Korean, L::AnyScript, L::SouthKorea, "KOR", 949},
        {1043, L::Dutch, L::AnyScript, L::Netherlands, "NLD", 1252},
        {1044, L::NorwegianBokmal, L::AnyScript, L::Norway, "NOR", 1252},
        {1045, L::Polish, L::AnyScript, L::Poland, "PLK", 1250},
        {1046, L::Portuguese, L::AnyScript, L::Brazil, "PTB", 1252},
        {1048, L::Romanian, L::AnyScript, L::Romania, "ROM", 1250},
        {1049, L::Russian, L::AnyScript, L::Russia, "RUS", 1251},
        {1050, L::Croatian, L::AnyScript, L::Croatia, "HRV", 1250},
        {1051, L::Slovak, L::AnyScript, L::Slovakia, "SKY", 1250},
        {1052, L::Albanian, L::AnyScript, L::Albania, "SQI", 1250},
        {1053, L::Swedish, L::AnyScript, L::Sweden, "SVE", 1252},
        {1054, L::Thai, L::AnyScript, L::Thailand, "THA", 874},
        {1055, L::Turkish, L::AnyScript, L::Turkey, "TRK", 1254},
        {1057, L::Indonesian, L::AnyScript, L::Indonesia, "IND", 1252},
        {1058, L::Ukrainian, L::AnyScript, L::Ukraine, "UKR", 1251},
        {1059, L::Belarusian, L::AnyScript, L::Belarus, "BEL", 1251},
        {1060, L::Slovenian, L::AnyScript, L::Slovenia, "SLV", 1250},
        {1061, L::Estonian, L::AnyScript, L::Estonia, "ETI", 1257},
        {1062, L::Latvian, L::AnyScript, L::Latvia, "LVI", 1257},
        {1063, L::Lithuanian, L::AnyScript, L::Lithuania, "LTH", 1257},
        {1065, L::Persian, L::AnyScript, L::Iran, "FAR", 1256},
        {1066, L::Vietnamese, L::AnyScript, L::Vietnam, "VIT", 1258},
        {1067, L::Armenian, L::AnyScript, L::Armenia, "HYE", 0},
        {1069, L::Basque, L::AnyScript, L::Spain, "EUQ", 1252},
        {1071, L::Macedonian, L::AnyScript, L::Macedonia, "MKI", 1251},
        {1078, L::Afrikaans, L::AnyScript, L::SouthAfrica, "AFK", 1252},
        {1079, L::Georgian, L::AnyScript, L::Georgia, "KAT", 0},
        {1080, L::Faroese, L::AnyScript, L::FaroeIslands, "FOS", 1252},
        {1081, L::Hindi, L::AnyScript, L::India, "HIN", 0},
        {1086, L::Malay, L::AnyScript, L::Malaysia, "MSL", 1252},
        {1089, L::Swahili, L::AnyScript, L::Kenya, "SWK", 1252},
        {1110, L::Galician, L::AnyScript, L::Spain, "GLC", 1252},
        {2052, L::Chinese, L::SimplifiedHanScript, L::China, "CHS", 936},
        {2055, L::German, L::AnyScript, L::Switzerland, "DES", 1252},
        {2057, L::English, L::AnyScript, L::UnitedKingdom, "ENG", 1252},
        {2058, L::Spanish, L::AnyScript, L::Mexico, "ESM", 1252},
        {2060, L::French, L::AnyScript, L::Belgium, "FRB", 1252},
        {2064, L::Italian, L::AnyScript, L::Switzerland, "ITS", 1252},
        {2067, L::Dutch, L::AnyScript, L::Belgium, "NLB", 1252},
        {2068, L::NorwegianNynorsk, L::AnyScript, L::Norway, "NON", 1252},
        {2070, L::Portuguese, L::AnyScript, L::Portugal, "PTG", 1252},
        {2077, L::Swedish, L::AnyScript, L::Finland, "SVF", 1252},
        {3076, L::Chinese, L::TraditionalHanScript, L::HongKong, "ZHH", 950},
        {3079, L::German, L::AnyScript, L::Austria, "DEA", 1252},
        {3081, L::English, L::AnyScript, L::Australia, "ENA", 1252},
        {3082, L::Spanish, L::AnyScript, L::Spain, "ESN", 1252},
        {3084, L::French, L::AnyScript, L::Canada, "FRC", 1252},
        {4100, L::Chinese, L::SimplifiedHanScript, L::Singapore, "ZHI", 936},
        {4103, L::German, L::AnyScript, L::Luxembourg, "DEL", 1252},
        {4105, L::English, L::AnyScript, L::Canada, "ENC", 1252},
        {4108, L::French, L::AnyScript, L::Switzerland, "FRS", 1252},
        {5124, L::Chinese, L::TraditionalHanScript, L::Macau, "ZHM", 950},
        {5127, L::German, L::AnyScript, L::Liechtenstein, "DEC", 1252},
        {5129, L::English, L::AnyScript, L::NewZealand, "ENZ", 1252},
        {5132, L::French, L::AnyScript, L::Luxembourg, "FRL", 1252},
        {6153, L::English, L::AnyScript, L::Ireland, "ENI", 1252},
        {7177, L::English, L::AnyScript, L::SouthAfrica, "ENS", 1252},
    };
    return list;
}

const TLocaleInfo *FindLocale(int lcid)
{
    // Exact match only, searched in list order.
    for (const TLocaleInfo &info : LocaleList()) {
        if (info.lcid == lcid) return &info;
    }
    return nullptr;
}

const TLocaleInfo *FindLocaleOfLanguage(int lcid)
{
    if (const TLocaleInfo *info = FindLocale(lcid)) return info;
    // The low ten bits of a locale id are its primary language. Example: 6151 & 0x3FF is 7, the
    // same as 1031, so the first German row, 1031, is returned.
    const int primary = lcid & 0x3FF;
    for (const TLocaleInfo &info : LocaleList()) {
        if ((info.lcid & 0x3FF) == primary) return &info;
    }
    return nullptr;
}

int LanguageCodePage(int lcid)
{
    const TLocaleInfo *info = FindLocaleOfLanguage(lcid);
    // Unknown languages use code page 1252.
    return info ? info->ansiCodePage : 1252;
}

int CharsetOfCodePage(int codePage)
{
    // Maps a code page to a Windows GDI character set number; any other code page, including 0,
    // gives -1.
    switch (codePage) {
        case 1252:
            return 0;  // ANSI
        case 932:
            return 128;  // Shift-JIS
        case 949:
            return 129;  // Hangul
        case 1361:
            return 130;  // Johab
        case 936:
            return 134;  // GB2312
        case 950:
            return 136;  // Big5
        case 1253:
            return 161;  // Greek
        case 1254:
            return 162;  // Turkish
        case 1258:
            return 163;  // Vietnamese
        case 1255:
            return 177;  // Hebrew
        case 1256:
            return 178;  // Arabic
        case 1257:
            return 186;  // Baltic
        case 1251:
            return 204;  // Russian
        case 874:
            return 222;  // Thai
        case 1250:
            return 238;  // East European
        default:
            return -1;
    }
}

int CharsetOfLocale(int lcid)
{
    // Unlike LanguageCodePage, this uses the exact locale id only, so an id outside the table
    // gives 0.
    const TLocaleInfo *info = FindLocale(lcid);
    if (!info) return 0;
    int charset = CharsetOfCodePage(info->ansiCodePage);
    // A row with code page 0 has no character set of its own and takes that of code page 1252,
    // which is 0.
    if (charset < 0) charset = CharsetOfCodePage(1252);  // the station's ANSI code page
    if (charset < 0) charset = 1;
    return charset;
}
