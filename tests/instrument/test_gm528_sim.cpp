// The GM528 link over a real pseudo-terminal against the simulated test set.
#include "link_fixture.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString kSimProgram = QStringLiteral(TK419_BUILD_DIR "/gm528sim");

// Lets the event loop run until the condition holds or the generous limit
// passes; the limit only keeps a broken build from hanging the run.
bool RunUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.setSingleShot(true);
    check.start(10);
    limit.start(limitMs);
    loop.exec();
    return done();
}

// One run of gm528sim with its terminal linked at a fixed path.
class Simulator {
public:
    bool start(const QString &link, const QStringList &extra = {})
    {
        m_process.reset(new QProcess);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(kSimProgram, QStringList{"--link", link} + extra);
        if (!m_process->waitForStarted(5000)) return false;
        m_device = readLine();
        return m_device.startsWith("/dev/") && QFileInfo(link).symLinkTarget() == m_device;
    }
    // A control line; returns the simulator's one-line answer.
    QString control(const QString &line)
    {
        m_process->write((line + "\n").toUtf8());
        m_process->waitForBytesWritten(5000);
        return readLine();
    }
    void quit()
    {
        if (!m_process) return;
        control("quit");
        if (!m_process->waitForFinished(5000)) m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    ~Simulator()
    {
        if (m_process) quit();
    }

private:
    QString readLine()
    {
        while (!m_process->canReadLine())
            if (!m_process->waitForReadyRead(5000)) return QString();
        return QString::fromUtf8(m_process->readLine()).trimmed();
    }
    std::unique_ptr<QProcess> m_process;
    QString m_device;
};

class SimLinkTest : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        ASSERT_TRUE(QFileInfo(kSimProgram).isExecutable()) << "build the gm528sim target";
        linkPath = dir.path() + "/gm528";
        writeIni(("[MESSGERAET]\r\nPort=" + linkPath + "\r\n" + serialSettings()).toUtf8());
        port.reset(new TSerialPort(LoadSerialSettings()));
        link.reset(new TGm528Link(port.get()));
        link->Reset();
        link->LoadTexts();
    }
    void TearDown() override
    {
        link.reset();
        port.reset();
        sim.quit();
        StationFixture::TearDown();
    }
    virtual QString serialSettings() const { return "BaudRate=19200\r\n"; }
    bool replied(QChar letter)
    {
        return RunUntil([&] { return !link->Pending(letter); });
    }
    // Polls the status like the main cycle does until `done` holds.
    bool pollUntil(const std::function<bool()> &done, int intervalMs = 20)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, link.get(), [&] { link->SendI(); });
        poll.start(intervalMs);
        return RunUntil(done);
    }

    QString linkPath;
    Simulator sim;
    std::unique_ptr<TSerialPort> port;
    std::unique_ptr<TGm528Link> link;
};

TEST_F(SimLinkTest, WholeDeviceCycle)
{
    ASSERT_TRUE(sim.start(linkPath, {"--speed", "5"}));
    QSignalSpy hints(link.get(), &TGm528Link::hintMessage);

    ASSERT_TRUE(link->Connect());
    link->SendA();
    ASSERT_TRUE(replied('A'));

    ParamSet p;
    p.URmax = 800;
    p.IRmax = 250;
    p.Frequenzcode = 1;
    p.Rampe = 2;
    link->SendParameters(p);
    ASSERT_TRUE(replied('P'));
    ASSERT_TRUE(replied('M'));
    EXPECT_TRUE(sim.control("status").contains("ulimit 800 ilimit 250 "));
    EXPECT_TRUE(link->LogLines().contains("-> P800,2500,,,1,2,,,;"));
    EXPECT_TRUE(link->LogLines().contains("-> M0;"));

    // The idle report makes the link ask for the parameters by itself.
    link->SendI();
    ASSERT_TRUE(RunUntil([&] { return link->ParameterGeaendert() && !link->Pending('G'); }));
    EXPECT_EQ(link->Spannungslimit(), 800);
    EXPECT_DOUBLE_EQ(link->Stromlimit(), 250);
    EXPECT_EQ(link->Pruefmethode(), 0);
    EXPECT_EQ(link->Frequenzcode(), 1);
    EXPECT_EQ(link->Rampe(), 2);

    // A test from its start to its end, followed by status polling.
    link->SendS();
    ASSERT_TRUE(replied('S'));
    bool sawRunning = false;
    ASSERT_TRUE(pollUntil([&] {
        const int s = link->Status();
        sawRunning = sawRunning || s == 1 || s == 2;
        return s >= 4 && s <= 9;
    }));
    EXPECT_TRUE(sawRunning);
    const int end = link->Status();
    EXPECT_EQ(link->Statustext(), link->StatusText(end));
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_EQ(hints.last()[0].toString(), link->StatusText(end));
    EXPECT_GT(link->MessU(), 0);
    EXPECT_GT(link->MessI(), 0);

    link->SendR();
    ASSERT_TRUE(replied('R'));

    link->SendCommand("M1");
    ASSERT_TRUE(replied('M'));
    ASSERT_TRUE(pollUntil([&] { return link->Status() == 10; }));
    EXPECT_EQ(link->Statustext(), "manuell");
    EXPECT_EQ(hints.last()[0].toString(), "manuell");
    EXPECT_EQ(link->LogLines().size(), TGm528Link::kLogLines);
}

// Every kind of setting applies to a real terminal.
class SimLinkFramingTest : public SimLinkTest {
protected:
    QString serialSettings() const override
    {
        return "BaudRate=Custom\r\nCustomBaudRate=250000\r\nStopBits=2\r\nDataBits=7\r\n"
               "Parity=Odd\r\nFlowControl=Software\r\n";
    }
};

TEST_F(SimLinkFramingTest, CustomRateAndFramingOpenTheLine)
{
    ASSERT_TRUE(sim.start(linkPath));
    ASSERT_TRUE(port->settings().CustomBaud);
    ASSERT_TRUE(link->Connect()) << port->errorText().toStdString();
    link->SendA();
    EXPECT_TRUE(replied('A'));
}

TEST_F(SimLinkTest, SilentDeviceNeverHangsTheLink)
{
    ASSERT_TRUE(sim.start(linkPath));
    link->setBusyWaitMs(100);
    ASSERT_TRUE(link->Connect());
    link->SendI();
    ASSERT_TRUE(replied('I'));

    ASSERT_TRUE(sim.control("silent on").startsWith("ok"));
    link->SendS();
    // Each command waits at most the bound for the missing reply, then goes out anyway.
    for (int k = 0; k < 3; ++k) link->SendI();
    EXPECT_TRUE(link->IsBusy());
    int sent = 0;
    for (const QString &l : link->LogLines()) sent += l == "-> I;";
    EXPECT_EQ(sent, 4);

    ASSERT_TRUE(sim.control("silent off").startsWith("ok"));
    link->SendI();
    EXPECT_TRUE(replied('I'));
    // The lost replies cost one wait each; nothing is left to wait for (a
    // reply may still make the link ask for the parameters: "G" is answered).
    EXPECT_FALSE(link->Pending('S'));
    EXPECT_TRUE(RunUntil([&] { return !link->IsBusy(); }));
}

TEST_F(SimLinkTest, RepliesInPiecesAndWithErrorCodes)
{
    ASSERT_TRUE(sim.start(linkPath));
    QSignalSpy errors(link.get(), &TGm528Link::errorMessage);
    ASSERT_TRUE(sim.control("split on").startsWith("ok"));
    ASSERT_TRUE(sim.control("error 1 1").startsWith("ok"));
    link->SendG();
    ASSERT_TRUE(replied('G'));
    EXPECT_EQ(link->Spannungslimit(), 1500);  // the simulator's start values
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "Sicherheitsschleife unterbrochen");

    // Garbage without meaning still ends in "#" and leaves the link working.
    ASSERT_TRUE(sim.control("split off").startsWith("ok"));
    ASSERT_TRUE(sim.control("garbage 2").startsWith("ok"));
    link->setBusyWaitMs(100);
    for (int k = 0; k < 3; ++k) link->SendI();
    EXPECT_TRUE(replied('I'));
    EXPECT_EQ(link->ReceiveBuffer(), "");
}

TEST_F(SimLinkTest, PulledPortClosesAndTheLinkRecovers)
{
    ASSERT_TRUE(sim.start(linkPath, {"--speed", "0.2"}));
    QSignalSpy connection(link.get(), &TGm528Link::connectionChanged);
    link->setBusyWaitMs(100);
    link->setSettleMs(20);
    ASSERT_TRUE(link->Connect());
    link->SendS();
    ASSERT_TRUE(replied('S'));
    ASSERT_TRUE(pollUntil([&] { return link->Status() == 1 || link->Status() == 2; }));

    // The adapter goes away in the middle of the test.
    sim.quit();
    ASSERT_TRUE(RunUntil([&] { return !link->Connected(); }));
    EXPECT_FALSE(connection.last()[0].toBool());
    EXPECT_FALSE(link->IsBusy());

    // Commands while it is away are lost without hanging.
    link->SendI();
    link->SendI();
    EXPECT_FALSE(link->Connected());
    EXPECT_TRUE(link->Pending('I'));

    // Back again: the next command reopens the line and the replies flow.
    ASSERT_TRUE(sim.start(linkPath));
    link->SendI();
    EXPECT_TRUE(link->Connected());
    ASSERT_TRUE(replied('I'));
    ASSERT_TRUE(RunUntil([&] { return !link->Pending('G'); }));  // the fresh device is idle
    EXPECT_EQ(link->Status(), 0);
    EXPECT_TRUE(connection.last()[0].toBool());
}

}  // namespace
