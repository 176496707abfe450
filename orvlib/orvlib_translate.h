// Text translation through the language files (".lng" in the resource folder).
//
// One process-wide language manager owns the language folder, the list of
// languages found there and the open language file. Lookups and additions come
// from the window thread and from the acquisition thread; the manager
// serialises them with its own lock. Switching the language happens on the
// window thread only.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTextCodec;

// The text of the current language for a German text; the German text itself
// when no language is set up. Thread-safe.
QString TranslateText(const QString &text, bool addIfMissing = true);

// Language applied last by SetLanguage (an LCID); 0 until then.
extern std::atomic<int> CurrentLanguage;

// TranslateText translates only while the language selection exists; the user
// interface library switches this on when it creates the selection.
void SetTranslationActive(bool active);
bool TranslationActive();

// Applies a language to the whole program: CurrentLanguage, the language
// manager (when a file of that language exists), every registered window and
// Qt's own texts (standard buttons and dialogs).
// Window thread only.
void SetLanguage(int lcid);

// ---------------------------------------------------------------- manager

class TLanguageManager {
public:
    static TLanguageManager &instance();

    // Sets the language folder and rebuilds the list. The current language is
    // kept when it is still listed; otherwise no language file is open and the
    // built-in German texts apply.
    void setDirectory(const QString &directory);
    QString directory() const;

    // Language names: the ".lng" file names of the folder without extension,
    // in the folder's order.
    QStringList languages() const;
    int languageCount() const;
    QString languageName(int index) const;

    // Switches to a listed language: stores pending additions of the old file,
    // opens the new one and tells every listener. An unlisted name changes
    // nothing and returns false.
    bool setLanguage(const QString &name);
    QString language() const;  // empty while no file is open
    QString fileName() const;  // full name of the open file, empty when none

    // Reads a value of the open file; `def` when the file or the entry is missing.
    QString readValue(const QString &section, const QString &key, const QString &def,
                      bool *found = nullptr) const;
    // Writes a value into the open file (nothing happens when none is open).
    // The file is rewritten at once, so additions survive a crash.
    bool writeValue(const QString &section, const QString &key, const QString &value);
    // Several values of one section with a single rewrite of the file.
    bool writeValues(const QString &section, const std::vector<std::pair<QString, QString>> &values);

    // The "Global" lookup of TranslateText for a text and its key: a text with
    // markup has an entry of its own, and a plain text never gets a value with
    // markup. A missing text is added in German when `addIfMissing` is set.
    QString translateGlobal(const QString &key, const QString &text, bool addIfMissing);

    // Called on the window thread after each language switch.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    // Forgets folder, list, file and listeners (tests).
    void reset();

    ~TLanguageManager();

private:
    TLanguageManager();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Stored-value encoding of the language files: plain text as it stands;
// values with leading or trailing blanks, control characters, surrounding
// quotes or characters that the file's code page (`codec`) lacks are written in
// double quotes with backslash escapes.
QString EncodeLngValue(const QString &value, const QTextCodec *codec = nullptr);
QString DecodeLngValue(const QString &stored);

// ---------------------------------------------------------------- locales

// One Windows locale as the language selection describes it.
struct TLocaleInfo {
    int lcid = 0;
    QLocale::Language language = QLocale::AnyLanguage;
    QLocale::Script script = QLocale::AnyScript;
    QLocale::Country country = QLocale::AnyCountry;
    const char *abbreviation = "";  // three-letter language name ("DEU", "ENU")
    int ansiCodePage = 0;           // 0: the locale has no ANSI code page

    QLocale locale() const { return QLocale(language, script, country); }
    QString displayName() const;  // "Deutsch (Deutschland)"
    QString currencySymbol() const;
};

// The locales this station knows, ordered by LCID.
const std::vector<TLocaleInfo> &LocaleList();
const TLocaleInfo *FindLocale(int lcid);
// The locale of an LCID, else the first one of its primary language; nullptr
// when neither is known.
const TLocaleInfo *FindLocaleOfLanguage(int lcid);
// The Windows code page a language file of this LCID is written in (0 for a
// language that has none: such files are UTF-8); 1252 for an unknown language.
int LanguageCodePage(int lcid);
// The Windows character set of a code page (0 ANSI, 204 Cyrillic ...); -1 for
// a code page that has none.
int CharsetOfCodePage(int codePage);
// Character set of a locale: from its ANSI code page, else from the system's
// (1252), else the default set 1; 0 for an LCID that is not in the list.
int CharsetOfLocale(int lcid);
