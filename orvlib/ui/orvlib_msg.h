// orvlib_msg: the program's single non-modal message window. Window thread
// only; a worker hands its text to the window thread first.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// Header panel with a banded vertical gradient and a centred caption.
class TGradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGradientPanel(QWidget *parent = nullptr);
    void setColors(const QColor &start, const QColor &end);
    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }
    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }
    static constexpr int kSteps = 15;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_start = Qt::white;
    QColor m_end = Qt::white;
    QString m_caption;
};

class TFoMsg : public QWidget {
    Q_OBJECT
public:
    explicit TFoMsg(QWidget *parent = nullptr);

    TGradientPanel *Cappanel;
    QLabel *Bild;
    QLabel *MsgLabel;
    QTimer *Timer1;

    int pictureIndex() const { return m_picture; }
    void setPicture(int index);
    // Moves the window by the placement rules (0 default or centred, 1 and 2
    // the alternative left edges, others unchanged).
    void applyPlacement(int placement);
    void stopAutoHide();
    void startAutoHide();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void timerExpired();
    int m_picture = 0;
};

// The instance; created (hidden, placed by rule 0) on first use. The program's
// start-up calls it to create the window with the other main windows.
TFoMsg *FoMsg();

// Reads "Fehlermeldezeit" and the placement settings of section "programm".
void MsgInit();

void ShowErrorMsg(const QString &text, int placement = 0, bool keepOpen = false);
void ShowHintMsg(const QString &text, bool keepOpen = false, int placement = 0);
// The program's main window: a hint kept open stays in front of it (as its
// transient), not in front of other programs, and is not raised over another
// window of the program that the operator works in. Without an owner it
// stays on top.
void SetMessageOwner(QWidget *owner);
void HideMsg();
// Counts the messages shown so far: a caller that hides "its" message can tell
// whether another one has been shown since.
int MsgSerial();
void ShowProgramEndMsg();
