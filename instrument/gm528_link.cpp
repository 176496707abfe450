#include "gm528_link.h"

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace {
// Nearest integer, ties to the even neighbour.
long long RoundEven(double v)
{
    return static_cast<long long>(std::nearbyint(v));
}

const char kMarkLetters[] = "SAVPGIMR";
}  // namespace

QString ParameterCommand(const ParamSet &p)
{
    QStringList f;
    auto add = [&f](bool set, double value) { f << (set ? QString::number(RoundEven(value)) : QString()); };
    add(p.URmax > 0, p.URmax);
    add(p.IRmax > 0, p.IRmax * 10);
    add(p.UDmax > 0, p.UDmax);
    add(p.IDmax > 0, p.IDmax * 10);
    f << (p.Frequenzcode >= 0 ? QString::number(p.Frequenzcode) : QString());
    add(p.Rampe > 0, p.Rampe);
    add(p.Udirekt >= 0, p.Udirekt);
    add(p.Idirekt >= 0, p.Idirekt * 10);
    add(p.Dauer >= 0, p.Dauer * 100);
    return QLatin1Char('P') + f.join(QLatin1Char(','));
}

TGm528Link::TGm528Link(TGm528Port *port, QObject *parent)
    : QObject(parent), m_port(port), m_answerTimer(new QTimer(this))
{
    connect(m_port, &TGm528Port::dataArrived, this, &TGm528Link::onDataArrived);
    connect(m_port, &TGm528Port::lost, this, &TGm528Link::onLost);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_silent || ProgramEnding) return;
        m_silent = true;
        LogLine(TranslateText(QStringLiteral("Keine Antwort seit")) + QLatin1Char(' ') +
                QString::number(m_answerTimeMs) + QStringLiteral(" ms"));
        Q_EMIT silenceChanged(true);
    });
}

void TGm528Link::Reset()
{
    m_buffer.clear();
    for (bool &m : m_marks) m = false;
    m_pruefmethode = m_spannungslimit = m_frequenzcode = m_rampe = m_status = m_messU = 0;
    m_stromlimit = m_dauer = m_messI = 0;
    m_statustext.clear();
    m_methodeGeaendert = m_parameterGeaendert = m_statusGeaendert = m_messwerteGeaendert = false;
}

void TGm528Link::LoadTexts()
{
    static const char *const errorDefaults[10] = {"/kein Fehler",
                                                  "Sicherheitsschleife unterbrochen",
                                                  "Fehlerstromerkennung ausgelöst",
                                                  "",
                                                  "Kommunikationsfehler",
                                                  "",
                                                  "Stelltrafo zurückfahren",
                                                  "",
                                                  "",
                                                  ""};
    for (int i = 0; i < 10; ++i)
        m_errorTexts[i] =
            IniReadString(QStringLiteral("FehlerCodes"), QStringLiteral("ECode") + QString::number(i),
                          QString::fromUtf8(errorDefaults[i]));
    static const char *const statusDefaults[21] = {
        "",        "",      "",         "",       "BOD Stop", "U Limit",
        "I Limit", "Dauer", "U direkt", "Fehler", "manuell",  "neues Bauteil",
        "",        "",      "",         "",       "",         "",
        "",        "",      ""};
    for (int i = 1; i <= 20; ++i)
        m_statusTexts[i] =
            IniReadString(QStringLiteral("Statustexte"), QStringLiteral("Status_") + QString::number(i),
                          QString::fromUtf8(statusDefaults[i]));
}

QString TGm528Link::ErrorText(int code) const
{
    return code >= 0 && code <= 9 ? m_errorTexts[code] : QString();
}

QString TGm528Link::StatusText(int status) const
{
    return status >= 1 && status <= 20 ? m_statusTexts[status] : QString();
}

// ---------------------------------------------------------------- connection

bool TGm528Link::Connected() const
{
    return m_port->isOpen();
}

bool TGm528Link::Connect()
{
    if (ProgramEnding) return false;
    if (m_port->isOpen()) return true;
    if (m_port->open()) {
        m_openFailureLogged = false;
        // Nothing has been sent on a fresh line, so no earlier mark can still be answered.
        for (bool &m : m_marks) m = false;
        LogLine(TranslateText(QStringLiteral("Verbindung geöffnet")));
        Q_EMIT connectionChanged(true);
        Q_EMIT marksChanged();
    } else if (!m_openFailureLogged) {
        // Once per outage: the command poll would otherwise fill the log with it.
        m_openFailureLogged = true;
        LogLine(TranslateText(QStringLiteral("Verbindung nicht möglich")) + QStringLiteral(": ") +
                m_port->errorText());
    }
    Delay(static_cast<quint16>(m_settleMs));
    return m_port->isOpen();
}

bool TGm528Link::Disconnect()
{
    m_answerTimer->stop();
    if (m_port->isOpen()) {
        m_port->close();
        Q_EMIT connectionChanged(false);
        Delay(static_cast<quint16>(m_settleMs));
    }
    return !m_port->isOpen();
}

void TGm528Link::onLost(const QString &reason)
{
    const QString line = TranslateText(QStringLiteral("Verbindung verloren")) + QStringLiteral(": ") + reason;
    LogLine(line);
    Log(QStringLiteral("SysInfo"), QStringLiteral("GM528: ") + line);
    // No reply to anything sent on the dead line can come any more.
    for (bool &m : m_marks) m = false;
    m_buffer.clear();
    Q_EMIT connectionChanged(false);
    Q_EMIT marksChanged();
}

// ---------------------------------------------------------------- marks

int TGm528Link::MarkIndex(QChar letter)
{
    for (int i = 0; i < MarkCount; ++i)
        if (letter == QLatin1Char(kMarkLetters[i])) return i;
    return -1;
}

bool TGm528Link::Pending(QChar letter) const
{
    const int i = MarkIndex(letter);
    return i >= 0 && m_marks[i];
}

bool TGm528Link::IsBusy() const
{
    for (int i = 0; i < MarkCount; ++i)
        if (i != MarkM && m_marks[i]) return true;
    return false;
}

void TGm528Link::clearMark(int mark)
{
    if (!m_marks[mark]) return;
    m_marks[mark] = false;
    Q_EMIT marksChanged();
}

// ---------------------------------------------------------------- sending

void TGm528Link::waitWhileBusy()
{
    if (!QCoreApplication::instance() || m_busyWaitMs <= 0) return;
    // An event loop with a bound: replies, timers and operator input are served
    // meanwhile, and the wait ends as soon as the marks are clear.
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer ending;  // ProgramEnding is a plain flag without a signal
    connect(&ending, &QTimer::timeout, &loop, [&loop] {
        if (ProgramEnding) loop.quit();
    });
    connect(this, &TGm528Link::marksChanged, &loop, [this, &loop] {
        if (!IsBusy()) loop.quit();
    });
    bound.start(m_busyWaitMs);
    ending.start(20);
    loop.exec();
}

void TGm528Link::SendCommand(const QString &command)
{
    if (command.isEmpty()) return;
    const int mark = MarkIndex(command.at(0));
    if (mark < 0) return;  // unknown or lower-case command: neither sent nor logged
    if (IsBusy() && !ProgramEnding) {
        waitWhileBusy();
        // What is still unanswered after the full bound is lost (a device switched
        // on late, a reply garbled on the line): one wait is its whole cost, so the
        // later commands go out at the full rate again.
        if (IsBusy() && !ProgramEnding) dropUnanswered();
    }
    m_marks[mark] = true;
    if (ProgramEnding) return;
    const QString text = command + QLatin1Char(';');
    if (!Connect()) return;
    m_marks[mark] = true;  // a fresh line cleared the marks
    LogLine(QStringLiteral("-> ") + VisibleControlChars(text));
    if (m_port->write(text.toLatin1())) {
        if (!m_answerTimer->isActive() && !m_silent) m_answerTimer->start(m_answerTimeMs);
        Q_EMIT transmitted();
    }
    else if (m_port->isOpen())
        LogLine(TranslateText(QStringLiteral("Senden fehlgeschlagen")) + QStringLiteral(": ") +
                m_port->errorText());
}

void TGm528Link::dropUnanswered()
{
    QString letters;
    for (int i = 0; i < MarkCount; ++i)
        if (i != MarkM && m_marks[i]) {
            letters += QLatin1Char(kMarkLetters[i]);
            m_marks[i] = false;
        }
    if (letters.isEmpty()) return;
    LogLine(TranslateText(QStringLiteral("Keine Antwort auf")) + QLatin1Char(' ') + letters);
    Q_EMIT marksChanged();
}

void TGm528Link::SendStopAtShutdown()
{
    // Sent although the program is ending, which stops every other command: a
    // high-voltage test must not run on after the program.
    if (!m_port->isOpen() && !m_port->open()) return;
    if (!m_port->write(QByteArrayLiteral("R;"))) return;
    // Give the line a moment to carry it and the device to answer before the
    // port is closed; the answer itself is no longer evaluated.
    if (!QCoreApplication::instance() || m_busyWaitMs <= 0) return;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_port, &TGm528Port::dataArrived, &loop, &QEventLoop::quit);
    connect(m_port, &TGm528Port::lost, &loop, &QEventLoop::quit);
    bound.start(m_busyWaitMs);
    loop.exec();
}

void TGm528Link::SendParameters(const ParamSet &p)
{
    SendCommand(ParameterCommand(p));
    SendCommand(QStringLiteral("M0"));
}

// ---------------------------------------------------------------- receiving

void TGm528Link::onDataArrived()
{
    const QByteArray chars = m_port->readAll();
    if (!chars.isEmpty()) Receive(chars);
}

void TGm528Link::Receive(const QByteArray &chars)
{
    if (ProgramEnding) return;
    const QString text = QString::fromLatin1(chars);
    LogLine(QStringLiteral("<- ") + text);
    Q_EMIT received();
    for (QChar c : text) {
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' ') &&
            c != QLatin1Char(';'))
            m_buffer += c;
    }
    int end;
    while ((end = m_buffer.indexOf(QLatin1Char('#'))) >= 0) {
        const QString reply = m_buffer.left(end);
        int next = end + 1;
        while (next < m_buffer.size() && m_buffer.at(next) == QLatin1Char('#')) ++next;
        // Taken out before evaluation: a send inside it may let a nested receive run.
        m_buffer.remove(0, next);
        if (!reply.isEmpty()) ParseReply(reply);
    }
    if (m_buffer.size() > kMaxBufferChars) {
        const QString line = TranslateText(QStringLiteral("Empfang ohne # verworfen, Zeichen:")) +
                             QLatin1Char(' ') + QString::number(m_buffer.size());
        m_buffer.clear();
        LogLine(line);
        Log(QStringLiteral("SysInfo"), QStringLiteral("GM528: ") + line);
    }
}

template <typename T>
void TGm528Link::storeInt(T &value, int wire, bool &mark)
{
    if (value == wire) return;
    value = wire;
    mark = true;
}

void TGm528Link::storeScaled(double &value, int wire, int factor, bool &mark)
{
    // Compared on the wire's integer scale, so a value that went through the
    // division compares equal to the same wire number again.
    if (std::llround(value * factor) == wire) return;
    value = static_cast<double>(wire) / factor;
    mark = true;
}

void TGm528Link::storeStatus(int n, bool errorShown)
{
    if (n > 20 || n < 0) return;
    if (n != m_status) {
        m_status = n;
        m_statusGeaendert = true;
        if (n >= 1) m_statustext = m_statusTexts[n];
    }
    // The error of this very reply comes before the test's stop.
    if (n != kStatusFault && !errorShown) {
        m_heldError.clear();
        m_heldErrorShown = false;
    }
    if (n == 0) return;  // the caller asks for the parameters
    // A device error of the same reply stays in the message window.
    if (errorShown) return;
    // The fault status after an error code: the error stays on the screen, as
    // an error, for as long as the device holds the fault.
    if (n == kStatusFault && !m_heldError.isEmpty()) {
        if (!m_heldErrorShown) Q_EMIT errorHeld(m_heldError);
        m_heldErrorShown = true;
        return;
    }
    if (!m_statustext.isEmpty())
        Q_EMIT hintMessage(m_statustext);
    else
        Q_EMIT hideMessage();
}

void TGm528Link::ParseReply(const QString &reply)
{
    if (ProgramEnding) return;
    m_answerTimer->stop();
    if (m_silent) {
        m_silent = false;
        LogLine(TranslateText(QStringLiteral("Antwortet wieder")));
        Q_EMIT silenceChanged(false);
    }

    bool errorShown = false;
    const int e = reply.indexOf(QLatin1Char('E'));
    if (e >= 0 && e + 1 < reply.size()) {
        const QChar code = reply.at(e + 1);
        if (code >= QLatin1Char('0') && code <= QLatin1Char('9')) {
            const QString text = m_errorTexts[code.unicode() - '0'];
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('/'))) {
                errorShown = true;
                m_heldError = text;
                m_heldErrorShown = false;
                Q_EMIT errorMessage(text);
            }
        }
    }

    const int g = reply.indexOf(QLatin1Char('G'));
    if (g >= 0) {
        clearMark(MarkG);
        const QString part = reply.mid(g + 1);
        storeInt(m_spannungslimit, FieldAsInteger(part, 1), m_parameterGeaendert);
        storeScaled(m_stromlimit, FieldAsInteger(part, 2), 10, m_parameterGeaendert);
        storeInt(m_pruefmethode, FieldAsInteger(part, 3), m_methodeGeaendert);
        if (m_pruefmethode >= 2) {
            storeScaled(m_dauer, FieldAsInteger(part, 4), 100, m_parameterGeaendert);
        } else {
            storeInt(m_frequenzcode, FieldAsInteger(part, 4), m_parameterGeaendert);
            storeInt(m_rampe, FieldAsInteger(part, 5), m_parameterGeaendert);
        }
    }

    bool askParameters = false;
    const int i = reply.indexOf(QLatin1Char('I'));
    if (i >= 0) {
        clearMark(MarkI);
        const QString part = reply.mid(i + 1);
        storeStatus(FieldAsInteger(part, 1), errorShown);
        storeInt(m_pruefmethode, FieldAsInteger(part, 2), m_methodeGeaendert);
        if (m_status > 1 && m_status != 3) {
            storeInt(m_messU, FieldAsInteger(part, 3), m_messwerteGeaendert);
            storeScaled(m_messI, FieldAsInteger(part, 4), 100, m_messwerteGeaendert);
        }
        // Asked for after the whole report is stored: the send may wait, and
        // newer replies evaluated meanwhile must not be overwritten by this one.
        askParameters = FieldAsInteger(part, 1) == 0;
    }

    static const Mark others[] = {MarkV, MarkP, MarkR, MarkA, MarkS, MarkM};
    for (Mark m : others)
        if (reply.contains(QLatin1Char(kMarkLetters[m]))) clearMark(m);

    if (askParameters) SendG();
}

// ---------------------------------------------------------------- values

int TGm528Link::Pruefmethode()
{
    m_methodeGeaendert = false;
    return m_pruefmethode;
}

int TGm528Link::Spannungslimit()
{
    m_parameterGeaendert = false;
    return m_spannungslimit;
}

double TGm528Link::Stromlimit()
{
    m_parameterGeaendert = false;
    return m_stromlimit;
}

int TGm528Link::Frequenzcode()
{
    m_parameterGeaendert = false;
    return m_frequenzcode;
}

int TGm528Link::Rampe()
{
    m_parameterGeaendert = false;
    return m_rampe;
}

double TGm528Link::Dauer()
{
    m_parameterGeaendert = false;
    return m_dauer;
}

int TGm528Link::Status()
{
    m_statusGeaendert = false;
    return m_status;
}

int TGm528Link::MessU()
{
    m_messwerteGeaendert = false;
    return m_messU;
}

double TGm528Link::MessI()
{
    m_messwerteGeaendert = false;
    return m_messI;
}

// ---------------------------------------------------------------- log

void TGm528Link::LogLine(const QString &line)
{
    if (ProgramEnding) return;
    // Line breaks inside received text start new memo lines.
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList parts = text.split(QLatin1Char('\n'));
    if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
    m_log << parts;
    if (m_log.size() > kLogLines) m_log.erase(m_log.begin(), m_log.end() - kLogLines);
    Q_EMIT logChanged();
}
