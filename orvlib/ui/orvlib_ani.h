// ORVLIB_Ani: the busy window with a running animation. Window thread only.
#pragma once

#include <QTimer>
#include <QWidget>

// Plays one of the library's own busy animations, endlessly.
//   1 search folder, 2 search file, 3 search computer,
//   4 copy files, 5 copy file,
//   6 recycle file, 7 empty bin, 8 delete file
class TAnimationPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TAnimationPlayer(QWidget *parent = nullptr);

    void setAnimation(int number);  // stops; numbers outside 1..8 show nothing
    int animation() const { return m_animation; }
    void play();
    void stop();
    void rewind()
    {
        m_frame = 0;
        update();
    }
    bool isPlaying() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }
    static constexpr int kFrames = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void advance();
    int m_animation = 0;
    int m_frame = 0;
    QTimer m_timer;
};

class TANIForm : public QWidget {
    Q_OBJECT
public:
    explicit TANIForm(QWidget *parent = nullptr);
    TAnimationPlayer *Player;
};

// The busy window, or nullptr before it is created.
TANIForm *ANIForm();
TANIForm *CreateBusyWindow();

// Shows the busy window under `title` with animation 1 to 8; 9 or more (and
// numbers below 1) change only the title.
void ShowBusy(const QString &title, int animation);
void HideBusy();
