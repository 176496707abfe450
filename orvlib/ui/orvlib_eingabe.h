// ORVLIB_Eingabe: the small modal dialog that asks for a text, asks a yes/no
// question or shows a notice. Each call makes its own instance. Window thread
// only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TFoEingabe : public QDialog {
    Q_OBJECT
public:
    explicit TFoEingabe(QWidget *parent = nullptr);
    ~TFoEingabe() override;

    QLabel *Label1;
    QLineEdit *StrEdit;
    QPushButton *OKBtn;
    QPushButton *ESCBtn;

    // Escape presses ESCBtn only where the variant has a cancel answer.
    void setEscapeCancels(bool cancels) { m_escapeCancels = cancels; }

    static constexpr int kDesignWidth = 472;
    static constexpr int kDesignHeight = 154;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void firstActivation();
    bool handleKey(QEvent *event);
    void placeButtons();
    // Moves the window so that its frame lies wholly on the screen (the left
    // and top edges win when it is larger than the screen).
    void keepOnScreen();

    bool m_firstActivation = true;
    bool m_escapeCancels = true;
};

// The open input dialog, or nullptr. The message window brings it back in
// front after each message.
TFoEingabe *CurrentInputDialog();

// Asks for a text; `value` is the initial entry and receives the entered text
// on OK. True on OK; otherwise `value` is unchanged.
bool InputText(const QString &prompt, QString &value);
// True for "Ja"; false for "Nein" or the close box.
bool AskYesNo(const QString &question);
// Shows a text until the operator presses "Weiter" or closes the window.
void ShowNotice(const QString &text);
