// The GM528 protocol and device state, without a window: pending marks, the
// receive buffer, reply evaluation, device values with their change marks,
// status and error texts, commands and the 30-line traffic log.
//
// Everything runs on the window thread. Waits (the busy wait before a command,
// the settle time after opening) serve events, so a receive, a timer or an
// operator action may run inside a send.
#pragma once

#include "gm528_port.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

// The nine test parameters of a parameter row; a value that is not set is -1.
// Voltages in V, currents in uA, times in s.
struct ParamSet {
    double URmax = -1;
    double IRmax = -1;
    double UDmax = -1;
    double IDmax = -1;
    int Frequenzcode = -1;
    double Rampe = -1;
    double Udirekt = -1;
    double Idirekt = -1;
    double Dauer = -1;
};

// The "P" command text for a parameter set (without the terminator).
QString ParameterCommand(const ParamSet &p);

class TGm528Link : public QObject {
    Q_OBJECT
public:
    // The link uses the port but does not own it.
    explicit TGm528Link(TGm528Port *port, QObject *parent = nullptr);

    static constexpr int kLogLines = 30;
    static constexpr int kStatusFault = 9;  // "Fehler": a test stopped by a device error
    // Input that never brings a "#" is dropped beyond this many characters.
    static constexpr int kMaxBufferChars = 1024;
    // Longest wait for the previous command's reply before the next command goes out.
    static constexpr int kBusyWaitMs = 300;
    static constexpr int kSettleMs = 200;

    // Window creation: clears buffer, marks and values and reads the ten error
    // texts and twenty status texts from the settings.
    void Reset();
    void LoadTexts();

    bool Connect();
    bool Disconnect();
    bool Connected() const;

    void SendCommand(const QString &command);
    void SendA() { SendCommand(QStringLiteral("A")); }
    void SendI() { SendCommand(QStringLiteral("I")); }
    void SendS() { SendCommand(QStringLiteral("S")); }
    void SendR() { SendCommand(QStringLiteral("R")); }
    void SendG() { SendCommand(QStringLiteral("G")); }
    void SendParameters(const ParamSet &p);
    // Shutdown: "R" even though ProgramEnding is set, then a short wait for the
    // line to carry it (bounded by the busy wait).
    void SendStopAtShutdown();

    bool IsBusy() const;
    // No reply for longer than the answer time ("Antwortzeit_ms") to a command
    // that went out: the device is silent until its next reply.
    bool Silent() const { return m_silent; }
    void setAnswerTimeMs(int ms) { m_answerTimeMs = ms > 0 ? ms : kAnswerTimeMs; }
    static constexpr int kAnswerTimeMs = 1000;
    // Pending mark of a command letter (S A V P G I M R); false for any other.
    bool Pending(QChar letter) const;

    // Device values. Reading clears the change mark of the value's group.
    int Pruefmethode();
    int Spannungslimit();
    double Stromlimit();
    int Frequenzcode();
    int Rampe();
    double Dauer();
    int Status();
    // The status as stored, without clearing its change mark (observers, tests).
    int CurrentStatus() const { return m_status; }
    QString Statustext() const { return m_statustext; }
    int MessU();
    double MessI();

    // Change marks, read without clearing.
    bool MethodeGeaendert() const { return m_methodeGeaendert; }
    bool ParameterGeaendert() const { return m_parameterGeaendert; }
    bool StatusGeaendert() const { return m_statusGeaendert; }
    bool MesswerteGeaendert() const { return m_messwerteGeaendert; }

    // Characters from the line (the receive event).
    void Receive(const QByteArray &chars);
    // One reply without its "#".
    void ParseReply(const QString &reply);

    QString ReceiveBuffer() const { return m_buffer; }
    const QStringList &LogLines() const { return m_log; }
    void LogLine(const QString &line);

    QString ErrorText(int code) const;     // codes 0..9
    QString StatusText(int status) const;  // numbers 1..20

    // Tests shorten the waits; the program keeps the defaults.
    void setBusyWaitMs(int ms) { m_busyWaitMs = ms; }
    void setSettleMs(int ms) { m_settleMs = ms; }

Q_SIGNALS:
    // Operator messages; the window routes them to the message window.
    void errorMessage(const QString &text);
    // The device holds its fault status (9) after the error `text`: shown as an
    // error until the status changes (the window's message then follows it).
    void errorHeld(const QString &text);
    void hintMessage(const QString &text);
    void hideMessage();
    void logChanged();
    void connectionChanged(bool open);
    void transmitted();
    void received();
    // A pending mark was cleared (ends a busy wait early).
    void marksChanged();
    // The device fell silent (true) or answers again (false).
    void silenceChanged(bool silent);

private:
    enum Mark { MarkS, MarkA, MarkV, MarkP, MarkG, MarkI, MarkM, MarkR, MarkCount };
    static int MarkIndex(QChar letter);

    void onDataArrived();
    void onLost(const QString &reason);
    void waitWhileBusy();
    void dropUnanswered();
    void clearMark(int mark);
    void storeStatus(int n, bool errorShown);
    template <typename T>
    void storeInt(T &value, int wire, bool &mark);
    void storeScaled(double &value, int wire, int factor, bool &mark);

    TGm528Port *m_port;
    bool m_marks[MarkCount] = {};
    QString m_buffer;

    int m_pruefmethode = 0;
    int m_spannungslimit = 0;
    double m_stromlimit = 0;
    int m_frequenzcode = 0;
    int m_rampe = 0;
    double m_dauer = 0;
    int m_status = 0;
    QString m_statustext;
    QTimer *m_answerTimer;  // runs from the first command without a reply since the last reply
    int m_answerTimeMs = kAnswerTimeMs;
    bool m_silent = false;
    QString m_heldError;  // the last error code's text, while the status may still be its fault
    bool m_heldErrorShown = false;
    int m_messU = 0;
    double m_messI = 0;
    bool m_methodeGeaendert = false;
    bool m_parameterGeaendert = false;
    bool m_statusGeaendert = false;
    bool m_messwerteGeaendert = false;

    QString m_errorTexts[10];
    QString m_statusTexts[21];  // index 0 unused
    QStringList m_log;
    bool m_openFailureLogged = false;
    int m_busyWaitMs = kBusyWaitMs;
    int m_settleMs = kSettleMs;
};
