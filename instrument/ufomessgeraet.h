// UFoMessgeraet: the window of the GM528 link ("GM528-Interface"). A thin view
// over TGm528Link: command field, traffic log and line lamps; device errors and
// status texts go to the message window.
#pragma once

#include "gm528_link.h"

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

// A small round indicator lamp; flash() lights it briefly, setOn() holds it.
class TIndicatorLamp : public QWidget {
    Q_OBJECT
public:
    explicit TIndicatorLamp(const QColor &color, QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    void flash();
    QSize sizeHint() const override { return QSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_on = false;
    QTimer m_off;
};

class TFoMessgeraet : public QWidget {
    Q_OBJECT
public:
    // The program's window: the serial port `Messgeraet` with the settings of "MESSGERAET".
    explicit TFoMessgeraet(QWidget *parent = nullptr);
    // The same window over a given line (tests); the window does not own it.
    explicit TFoMessgeraet(TGm528Port *port, QWidget *parent = nullptr);

    TGm528Link &Link() { return *m_link; }

    // The operations the other windows call, as the link provides them.
    bool Connect() { return m_link->Connect(); }
    bool Disconnect() { return m_link->Disconnect(); }
    void SendCommand(const QString &command) { m_link->SendCommand(command); }
    void SendA() { m_link->SendA(); }
    void SendI() { m_link->SendI(); }
    void SendS() { m_link->SendS(); }
    void SendR() { m_link->SendR(); }
    void SendStopAtShutdown() { m_link->SendStopAtShutdown(); }
    void SendG() { m_link->SendG(); }
    void SendParameters(const ParamSet &p) { m_link->SendParameters(p); }
    bool IsBusy() const { return m_link->IsBusy(); }

    int Pruefmethode() { return m_link->Pruefmethode(); }
    int Spannungslimit() { return m_link->Spannungslimit(); }
    double Stromlimit() { return m_link->Stromlimit(); }
    int Frequenzcode() { return m_link->Frequenzcode(); }
    int Rampe() { return m_link->Rampe(); }
    double Dauer() { return m_link->Dauer(); }
    int Status() { return m_link->Status(); }
    QString Statustext() const { return m_link->Statustext(); }
    int MessU() { return m_link->MessU(); }
    double MessI() { return m_link->MessI(); }
    bool MethodeGeaendert() const { return m_link->MethodeGeaendert(); }
    bool ParameterGeaendert() const { return m_link->ParameterGeaendert(); }
    bool StatusGeaendert() const { return m_link->StatusGeaendert(); }
    bool MesswerteGeaendert() const { return m_link->MesswerteGeaendert(); }

    QLabel *Label1;
    QLineEdit *dxEdit1;
    QPlainTextEdit *Memo1;
    TIndicatorLamp *TxLamp;
    TIndicatorLamp *RxLamp;
    TIndicatorLamp *AktivLamp;

protected:
    void showEvent(QShowEvent *event) override;     // FormShow
    void keyPressEvent(QKeyEvent *event) override;  // FormKeyPress

private:
    void FormCreate(TGm528Port *port);
    void dxEdit1KeyDown();
    void showLog();

    TGm528Link *m_link = nullptr;
    int m_ownMessage = 0;  // MsgSerial() of the last message this window showed
    bool CoversForeignError();
    int m_foreignError = 0;  // MsgSerial() of another part's error seen on the window
    QElapsedTimer m_foreignErrorSince;
    int m_errorShowMs = 2000;  // "Fehlermeldezeit"
};
