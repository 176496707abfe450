// ORVLib_Translator: the language selection and the translator that a window
// registers with so that its captions, labels and hints follow the language.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <vector>

// Translates the design texts of one window. Create it at the end of the
// window's construction: it notes every text as the German original, applies
// the current language and does so again at each language switch.
//
// The texts live in the language file in a section named after the window
// (its objectName): key "<object>.<property>", value the translated text. A
// text that the file lacks is shown in German and added to the file, ready to
// be translated. Widgets whose dynamic property "orvNoTranslate" is true, and
// their children, are left alone (for texts that the code sets at run time).
class QMenu;

class TTranslator : public QObject {
    Q_OBJECT
public:
    explicit TTranslator(QWidget *window);
    ~TTranslator() override;

    QString section() const { return m_section; }
    // Applies the current language now (done on every language switch).
    void retranslate();

private:
    enum class Kind { WindowTitle, Text, Title, ToolTip, Placeholder, Header, Tab, Action };
    struct Entry {
        QPointer<QObject> object;
        Kind kind;
        int index;
        QString key;
        QString german;
        QString applied;  // what the last retranslation set
    };
    void collect(QWidget *widget);
    void collectMenu(QMenu *menu);
    void add(QObject *object, Kind kind, int index, const QString &property, const QString &german);
    static void apply(const Entry &entry, const QString &text);
    static QString current(const Entry &entry);

    QPointer<QWidget> m_window;
    QString m_section;
    std::vector<Entry> m_entries;
    int m_listener = 0;
};

// Selection form of the languages found in the resource folder.
class TOrvTranslator : public QDialog {
    Q_OBJECT
public:
    explicit TOrvTranslator(QWidget *parent = nullptr);

    QTableWidget *Localesview;
    QPushButton *OKBtn;
    QPushButton *ESCBtn;
    TTranslator *Translator;

    // Rebuilds the grid from the language manager's list.
    void fillLocales();
    // The LCID cell of a data row (0-based); -1 when the row has none.
    int rowLcid(int row) const;

    static constexpr int kColumns = 6;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The selection form, or nullptr before start-up created it.
TOrvTranslator *OrvTranslator();

// Creates the selection form (once): the language manager's folder becomes the
// resource folder and TranslateText starts translating.
TOrvTranslator *CreateLanguageSelection();

// Shows the selection modally; a different choice is applied and stored under
// "Language" in section "PROGRAMM".
class QWidget;
void SelectLanguage(QWidget *opener = nullptr);

// Language list of the selection form, from the language manager.
int LanguageCount();
QString LanguageName(int index);
