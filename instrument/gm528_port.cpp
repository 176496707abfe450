/*
 * Turns the text values of the "MESSGERAET" settings section into serial-port settings and
 * implements the link's port interface over QSerialPort. LoadSerialSettings reads each key through
 * the ini helpers and passes it to a *FromText function, which trims, ignores case and falls back
 * to a default for unrecognised text. TSerialPort::open applies those settings, maps a COM name to
 * a Linux device, and registers the open handle for the emergency stop; close clears that
 * registration before closing. A hard line error closes the port and emits lost, while other
 * errors are cleared and the line stays open.
 */
#include "gm528_port.h"

#include "gm528_emergency.h"
#include "orvlib_ini.h"

#include <QRegularExpression>

namespace {
const char kSection[] = "MESSGERAET";

// Trims and ignores case, so " custom " and "CUSTOM" both match "Custom".
bool Same(const QString &a, const char *b)
{
    return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
}  // namespace

bool BaudRateIsCustom(const QString &text)
{
    return Same(text, "Custom");
}

qint32 BaudRateFromText(const QString &text)
{
    // Only these exact numbers are accepted after trimming; "Custom" is caught first and gives 0,
    // and any other text such as "9601" falls through to 9600.
    static const qint32 rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                   19200, 38400, 56000, 57600, 115200, 128000, 256000};
    if (BaudRateIsCustom(text)) return 0;
    for (qint32 r : rates)
        if (text.trimmed() == QString::number(r)) return r;
    return 9600;
}

QSerialPort::StopBits StopBitsFromText(const QString &text)
{
    if (Same(text, "1.5")) return QSerialPort::OneAndHalfStop;
    if (Same(text, "2")) return QSerialPort::TwoStop;
    return QSerialPort::OneStop;
}

QSerialPort::DataBits DataBitsFromText(const QString &text)
{
    if (Same(text, "5")) return QSerialPort::Data5;
    if (Same(text, "6")) return QSerialPort::Data6;
    if (Same(text, "7")) return QSerialPort::Data7;
    return QSerialPort::Data8;
}

QSerialPort::Parity ParityFromText(const QString &text)
{
    if (Same(text, "Odd")) return QSerialPort::OddParity;
    if (Same(text, "Even")) return QSerialPort::EvenParity;
    if (Same(text, "Mark")) return QSerialPort::MarkParity;
    if (Same(text, "Space")) return QSerialPort::SpaceParity;
    return QSerialPort::NoParity;
}

TSerialSettings::Flow FlowFromText(const QString &text)
{
    if (Same(text, "Hardware")) return TSerialSettings::Flow::Hardware;
    if (Same(text, "Software")) return TSerialSettings::Flow::Software;
    if (Same(text, "None")) return TSerialSettings::Flow::None;
    // Any unrecognised text counts as Custom, which open() treats the same as no flow control.
    return TSerialSettings::Flow::Custom;
}

TSerialSettings LoadSerialSettings()
{
    TSerialSettings s;
    s.Port = IniReadString(kSection, QStringLiteral("Port"), QStringLiteral("COM1"));
    const QString baud = IniReadString(kSection, QStringLiteral("BaudRate"), QStringLiteral("9600"));
    s.CustomBaud = BaudRateIsCustom(baud);
    if (s.CustomBaud) {
        // A non-positive stored custom rate falls back to 9600; for example 0 or -5 give 9600.
        s.BaudRate = IniReadInteger(kSection, QStringLiteral("CustomBaudRate"), 9600);
        if (s.BaudRate <= 0) s.BaudRate = 9600;
    } else {
        s.BaudRate = BaudRateFromText(baud);
    }
    s.StopBits = StopBitsFromText(IniReadString(kSection, QStringLiteral("StopBits"), QStringLiteral("1")));
    s.DataBits = DataBitsFromText(IniReadString(kSection, QStringLiteral("DataBits"), QStringLiteral("8")));
    s.Parity = ParityFromText(IniReadString(kSection, QStringLiteral("Parity"), QStringLiteral("None")));
    s.FlowControl =
        FlowFromText(IniReadString(kSection, QStringLiteral("FlowControl"), QStringLiteral("None")));
    return s;
}

QString SystemPortName(const QString &port)
{
    // Only COM1 to COM999 match, since the first digit may not be 0; "com3" gives /dev/ttyS2,
    // while "COM0" or a device path is passed on trimmed.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(port.trimmed());
    if (m.hasMatch()) return QStringLiteral("/dev/ttyS") + QString::number(m.captured(1).toInt() - 1);
    return port.trimmed();
}

// ---------------------------------------------------------------- TSerialPort

TSerialPort::TSerialPort(const TSerialSettings &settings, QObject *parent)
    : TGm528Port(parent), m_settings(settings), m_port(new QSerialPort(this))
{
    m_port->setObjectName(QStringLiteral("Messgeraet"));
    // Queued: the link may wait inside its handler, and QSerialPort does not
    // report new characters while its own readyRead is still being handled.
    connect(m_port, &QSerialPort::readyRead, this, &TGm528Port::dataArrived, Qt::QueuedConnection);
    connect(m_port, &QSerialPort::errorOccurred, this, &TSerialPort::onError);
}

TSerialPort::~TSerialPort()
{
    close();
}

bool TSerialPort::open()
{
    // An open port keeps the settings it was opened with, so settings changed through setSettings
    // take effect only after a close and a new open.
    if (m_port->isOpen()) return true;
    m_port->setPortName(SystemPortName(m_settings.Port));
    m_port->setBaudRate(m_settings.BaudRate);
    m_port->setDataBits(m_settings.DataBits);
    // Linux has no 1.5 stop bits; two stop bits is what a UART gives as 1.5 with five data bits.
    m_port->setStopBits(m_settings.StopBits == QSerialPort::OneAndHalfStop ? QSerialPort::TwoStop
                                                                           : m_settings.StopBits);
    m_port->setParity(m_settings.Parity);
    switch (m_settings.FlowControl) {
        case TSerialSettings::Flow::Hardware:
            m_port->setFlowControl(QSerialPort::HardwareControl);
            break;
        case TSerialSettings::Flow::Software:
            m_port->setFlowControl(QSerialPort::SoftwareControl);
            break;
        default:  // "Custom" keeps the design's individual flags: all handshakes off
            m_port->setFlowControl(QSerialPort::NoFlowControl);
            break;
    }
    // Clears any earlier error state so that a failure here reports this attempt's errorString.
    m_port->clearError();
    if (!m_port->open(QIODevice::ReadWrite)) {
        // Kept for errorText(); the port's own error is cleared so it does not stay set for the
        // next attempt.
        m_error = m_port->errorString();
        m_port->clearError();
        return false;
    }
    m_error.clear();
    // DTR and RTS stay inactive; a pseudo-terminal has no modem lines, which is fine.
    m_port->setDataTerminalReady(false);
    // With hardware flow control the port drives RTS itself, so only the other modes force it low.
    if (m_settings.FlowControl != TSerialSettings::Flow::Hardware) m_port->setRequestToSend(false);
    m_port->clearError();
    // The emergency stop gets this handle; close() clears it with the same handle while it is
    // still valid.
    SetEmergencyStopLine(int(m_port->handle()));
    return true;
}

void TSerialPort::close()
{
    if (m_port->isOpen()) {
        // Cleared before closing because the handle is no longer valid once the port is closed.
        ClearEmergencyStopLine(int(m_port->handle()));
        m_port->close();
    }
    m_port->clearError();
}

bool TSerialPort::isOpen() const
{
    return m_port->isOpen();
}

bool TSerialPort::write(const QByteArray &bytes)
{
    if (!m_port->isOpen()) return false;
    // A short write counts as a failure without any wait.
    if (m_port->write(bytes) != bytes.size()) return false;
    // Waits in steps of kWriteTimeoutMs until the output buffer is empty; a step that times out
    // ends the wait, and an error that drops the line while waiting closes the port, so the result
    // is true only if the port is still open and nothing is left to write.
    while (m_port->isOpen() && m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(kWriteTimeoutMs)) break;
    }
    return m_port->isOpen() && m_port->bytesToWrite() == 0;
}

QByteArray TSerialPort::readAll()
{
    return m_port->isOpen() ? m_port->readAll() : QByteArray();
}

void TSerialPort::onError(QSerialPort::SerialPortError error)
{
    // clearError() reports NoError; failures while opening are reported by open().
    if (error == QSerialPort::NoError || !m_port->isOpen()) return;
    switch (error) {
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::DeviceNotFoundError:
        case QSerialPort::PermissionError:
            // These errors close the line and report it through lost().
            dropLine(m_port->errorString());
            break;
        default:  // modem lines a pseudo-terminal lacks, timeouts: the line is still there
            m_port->clearError();
            break;
    }
}

void TSerialPort::dropLine(const QString &reason)
{
    // Stored before closing so errorText() gives the reason to anyone reacting to lost().
    m_error = reason;
    // Closing here also stops the notifier that would keep reporting the dead line.
    close();
    // Emitted after close(), so receivers already see isOpen() false, as the interface promises.
    Q_EMIT lost(reason);
}
