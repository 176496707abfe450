// orvlib_info: the diagnostic info window, shown and hidden with the I key.
// Window thread only.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

class TFoInfo : public QWidget {
    Q_OBJECT
public:
    explicit TFoInfo(QWidget *parent = nullptr);

    QPlainTextEdit *memo;
    int lineLimit() const { return m_limit; }
    QStringList lines() const { return m_lines; }
    void addLine(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    int m_limit = 40;  // "MaxInfoLines"
    QStringList m_lines;
    int m_multiBlock = 0;  // held lines that the memo shows as several blocks
};

// The info window, or nullptr before first use.
TFoInfo *FoInfo();

void AddInfoLine(const QString &text);
// Shows the info window if hidden, hides it if shown; the main window keeps
// the keyboard.
void ToggleInfoWindow(QWidget *mainWindow);
