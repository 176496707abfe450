// The serial line to the GM528 test set: its settings from FALKNER.INI and the
// small port interface the link talks through (QSerialPort in the program, a
// fake or a pseudo-terminal in tests).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// Basic settings of the serial component `Messgeraet` (section "MESSGERAET").
struct TSerialSettings {
    enum class Flow { None, Hardware, Software, Custom };

    QString Port = QStringLiteral("COM1");
    bool CustomBaud = false;  // "BaudRate" was "Custom": BaudRate holds "CustomBaudRate"
    qint32 BaudRate = 9600;
    QSerialPort::DataBits DataBits = QSerialPort::Data8;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    Flow FlowControl = Flow::None;
};

// Interpretation of the stored texts; case does not matter, unknown texts give
// the documented fall-backs.
bool BaudRateIsCustom(const QString &text);
qint32 BaudRateFromText(const QString &text);  // 9600 for an unknown text; 0 for "Custom"
QSerialPort::StopBits StopBitsFromText(const QString &text);
QSerialPort::DataBits DataBitsFromText(const QString &text);
QSerialPort::Parity ParityFromText(const QString &text);
TSerialSettings::Flow FlowFromText(const QString &text);

// Reads the section "MESSGERAET" with the settings operations; missing keys are
// written with their defaults. "CustomBaudRate" is read only for "Custom".
TSerialSettings LoadSerialSettings();

// The device name QSerialPort opens: "COM<n>" of a Windows station's settings
// becomes /dev/ttyS<n-1>; any other name is used as it stands.
QString SystemPortName(const QString &port);

// What the link needs of a serial line. All calls and signals on the window thread.
class TGm528Port : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TGm528Port() override = default;

    virtual bool open() = 0;  // false when the line cannot be opened; never throws
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Returns once the bytes have been handed to the line; false on a failure.
    virtual bool write(const QByteArray &bytes) = 0;
    // Everything received since the last call.
    virtual QByteArray readAll() = 0;
    virtual QString errorText() const { return QString(); }

Q_SIGNALS:
    // Characters have arrived; delivered through the event loop, never from inside a write.
    void dataArrived();
    // The line went away while open (adapter pulled, peer closed); the port is closed already.
    void lost(const QString &reason);
};

// The program's port: QSerialPort with the loaded settings.
class TSerialPort : public TGm528Port {
    Q_OBJECT
public:
    explicit TSerialPort(const TSerialSettings &settings, QObject *parent = nullptr);
    ~TSerialPort() override;

    void setSettings(const TSerialSettings &settings) { m_settings = settings; }
    const TSerialSettings &settings() const { return m_settings; }

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    QString errorText() const override { return m_error; }

    // Bound of the wait for a write to reach the line.
    static constexpr int kWriteTimeoutMs = 1000;

private:
    void onError(QSerialPort::SerialPortError error);
    void dropLine(const QString &reason);

    TSerialSettings m_settings;
    QSerialPort *m_port;
    QString m_error;
};
