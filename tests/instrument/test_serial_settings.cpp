// Serial settings of section "MESSGERAET": stored texts and their meaning.
#include "link_fixture.h"

namespace {

using SerialSettingsTest = StationFixture;

// With no stored file, loading yields these values and writes each one back as text;
// CustomBaudRate is not written because the rate is not Custom.
TEST_F(SerialSettingsTest, FreshFileGetsTheDesignValues)
{
    const TSerialSettings s = LoadSerialSettings();
    EXPECT_EQ(s.Port, "COM1");
    EXPECT_EQ(s.BaudRate, 9600);
    EXPECT_FALSE(s.CustomBaud);
    EXPECT_EQ(s.DataBits, QSerialPort::Data8);
    EXPECT_EQ(s.StopBits, QSerialPort::OneStop);
    EXPECT_EQ(s.Parity, QSerialPort::NoParity);
    EXPECT_EQ(s.FlowControl, TSerialSettings::Flow::None);
    const char *written[][2] = {{"Port", "COM1"},  {"BaudRate", "9600"}, {"StopBits", "1"},
                                {"DataBits", "8"}, {"Parity", "None"},   {"FlowControl", "None"}};
    for (auto &kv : written) EXPECT_EQ(iniValue("MESSGERAET", kv[0]), kv[1]) << kv[0];
    // found starts true, so the check below proves that iniValue cleared it for the absent key.
    bool found = true;
    iniValue("MESSGERAET", "CustomBaudRate", &found);
    EXPECT_FALSE(found);
}

TEST_F(SerialSettingsTest, StoredTextsAreApplied)
{
    // Custom, even and HARDWARE differ in case from the default texts, and the expectations show
    // they still match.
    writeIni(
        "[MESSGERAET]\r\nPort=/dev/ttyUSB0\r\nBaudRate=custom\r\nCustomBaudRate=250000\r\n"
        "StopBits=2\r\nDataBits=7\r\nParity=even\r\nFlowControl=HARDWARE\r\n");
    const TSerialSettings s = LoadSerialSettings();
    EXPECT_EQ(s.Port, "/dev/ttyUSB0");
    EXPECT_TRUE(s.CustomBaud);
    EXPECT_EQ(s.BaudRate, 250000);
    EXPECT_EQ(s.StopBits, QSerialPort::TwoStop);
    EXPECT_EQ(s.DataBits, QSerialPort::Data7);
    EXPECT_EQ(s.Parity, QSerialPort::EvenParity);
    EXPECT_EQ(s.FlowControl, TSerialSettings::Flow::Hardware);
}

TEST_F(SerialSettingsTest, CustomRateIsReadOnlyForCustom)
{
    // CustomBaudRate counts only when BaudRate is Custom. Custom without a stored rate falls back
    // to 9600, and that 9600 is written back.
    writeIni("[MESSGERAET]\r\nBaudRate=19200\r\nCustomBaudRate=250000\r\n");
    EXPECT_EQ(LoadSerialSettings().BaudRate, 19200);
    writeIni("[MESSGERAET]\r\nBaudRate=Custom\r\n");
    EXPECT_EQ(LoadSerialSettings().BaudRate, 9600);
    EXPECT_EQ(iniValue("MESSGERAET", "CustomBaudRate"), "9600");
}

TEST(SerialTextsTest, BaudRates)
{
    const struct {
        const char *text;
        qint32 rate;
    } cases[] = {{"110", 110},       {"300", 300},       {"600", 600},       {"1200", 1200},
                 {"2400", 2400},     {"4800", 4800},     {"9600", 9600},     {"14400", 14400},
                 {"19200", 19200},   {"38400", 38400},   {"56000", 56000},   {"57600", 57600},
                 {"115200", 115200}, {"128000", 128000}, {"256000", 256000}, {"CUSTOM", 0},
                 {"230400", 9600},   {"fast", 9600},     {"", 9600}};
    for (auto &c : cases) EXPECT_EQ(BaudRateFromText(c.text), c.rate) << c.text;
}

TEST(SerialTextsTest, FramingAndFlow)
{
    // Only exact forms count: 1,5 with a comma falls back to one stop bit, 9 to eight data bits,
    // and even parity to no parity. Any unknown flow text, such as RTS/CTS, maps to Custom.
    EXPECT_EQ(StopBitsFromText("1.5"), QSerialPort::OneAndHalfStop);
    EXPECT_EQ(StopBitsFromText("2"), QSerialPort::TwoStop);
    EXPECT_EQ(StopBitsFromText("1,5"), QSerialPort::OneStop);
    EXPECT_EQ(DataBitsFromText("5"), QSerialPort::Data5);
    EXPECT_EQ(DataBitsFromText("6"), QSerialPort::Data6);
    EXPECT_EQ(DataBitsFromText("9"), QSerialPort::Data8);
    EXPECT_EQ(ParityFromText("odd"), QSerialPort::OddParity);
    EXPECT_EQ(ParityFromText("Mark"), QSerialPort::MarkParity);
    EXPECT_EQ(ParityFromText("SPACE"), QSerialPort::SpaceParity);
    EXPECT_EQ(ParityFromText("even parity"), QSerialPort::NoParity);
    EXPECT_EQ(FlowFromText("software"), TSerialSettings::Flow::Software);
    EXPECT_EQ(FlowFromText("none"), TSerialSettings::Flow::None);
    EXPECT_EQ(FlowFromText("Custom"), TSerialSettings::Flow::Custom);
    EXPECT_EQ(FlowFromText("RTS/CTS"), TSerialSettings::Flow::Custom);
}

TEST(SerialTextsTest, PortNames)
{
    // COMn maps to /dev/ttyS with n minus one, in either case, so com12 becomes ttyS11. COM0,
    // plain device names and paths pass through unchanged.
    EXPECT_EQ(SystemPortName("COM1"), "/dev/ttyS0");
    EXPECT_EQ(SystemPortName("com12"), "/dev/ttyS11");
    EXPECT_EQ(SystemPortName("ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(SystemPortName("/tmp/gm528"), "/tmp/gm528");
    EXPECT_EQ(SystemPortName("COM0"), "COM0");
}

}  // namespace
