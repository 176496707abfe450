// The simulated MES client: its order documents read by the program's reader,
// and the program itself driven through its control socket.
#include "uxml.h"
#include "vega_client.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(VegaOrder, IsReadByTheProgramWithOneDutTested)
{
    // Order numbers 1, 2 and 37 each produce their own document, parsed by the program's own order
    // reader.
    for (int n : {1, 2, 37}) {
        SCOPED_TRACE(n);
        TXMLAuftrag o;
        // On a parse failure, the reader's error text is printed.
        ASSERT_TRUE(o.ParseOrder(VegaOrderDocument(n))) << o.LastErrorText().toStdString();
        EXPECT_EQ(o.LotNo, VegaLot(n));
        EXPECT_EQ(o.ProcessStepName, "Sperrkennlinie 1200 V");
        const QStringList captions = o.DutCaptions();
        ASSERT_EQ(captions.size(), 4);
        // Exactly one of the four DUT captions carries the " *" mark, and it is the second one.
        EXPECT_EQ(captions.filter(" *").size(), 1);
        EXPECT_TRUE(captions.at(1).endsWith(" *"));
        // The first measurement detail of the first DUT is the reverse-voltage check, with its
        // limit, range mode and one condition.
        const TMeasurementdetail &vr = o.DUTs->at(0).MeasurementResults.at(0).MeasurementDetails.at(0);
        EXPECT_EQ(vr.Source, "VR");
        EXPECT_EQ(vr.LowerLimit, 1200);
        EXPECT_EQ(vr.RangeMode, 1);
        ASSERT_TRUE(vr.Conditions.has_value());
        EXPECT_EQ(vr.Conditions->size(), 1u);
    }
    EXPECT_NE(VegaLot(1), VegaLot(2));
}

// Runs the client as a separate process, with its exchange folder and control socket inside a
// fresh temporary folder.
class VegaProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vega.start(QStringLiteral(TK419_BUILD_DIR) + "/vegasim",
                   {"--exchange", dir.path() + "/Meridian", "--control", socketPath()});
        ASSERT_TRUE(vega.waitForStarted());
        // A started process is not yet listening, so the test waits up to 10 s for the socket file
        // to appear.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketPath()); }, 10000));
    }
    void TearDown() override
    {
        // DropsOrdersAndListsResults ends the process itself with "quit", so it is killed only if
        // still running.
        if (vega.state() != QProcess::NotRunning) {
            vega.kill();
            vega.waitForFinished();
        }
    }
    QString socketPath() const { return dir.path() + "/vega.sock"; }
    // Sends one newline-terminated request per connection and returns the first reply line,
    // trimmed. If connecting fails within 3 s the result is "no connection"; if no full line
    // arrives, readLine gives an empty string.
    QString command(const QByteArray &line)
    {
        QLocalSocket s;
        s.connectToServer(socketPath());
        if (!s.waitForConnected(3000)) return "no connection";
        s.write(line + "\n");
        s.flush();
        // Waits in 3 s steps until a whole line is buffered or no more data arrives.
        while (!s.canReadLine() && s.waitForReadyRead(3000)) {
        }
        return QString::fromUtf8(s.readLine()).trimmed();
    }

    QTemporaryDir dir;
    QProcess vega;
};

TEST_F(VegaProgram, DropsOrdersAndListsResults)
{
    const QString handOver = dir.path() + "/Meridian/XMLExport.xml";
    // Every "order" writes to the same hand-over file and replies with its path.
    EXPECT_EQ(command("order"), "ok " + handOver);
    TXMLAuftrag o;
    ASSERT_TRUE(o.LoadOrder(handOver));
    EXPECT_EQ(o.LotNo, VegaLot(1));
    EXPECT_EQ(command("results"), "ok 0");

    // A result as the tester writes it.
    const QString dmx = o.DUTs->at(0).DMX;
    TXMLMessung none;
    // Only the first measured flag is set, and both curves are empty, so the result is a reverse
    // voltage of 0 V.
    none.Measured[0] = true;  // a reverse voltage of 0 V measured
    o.ApplyMeasurement(dmx, none, TKennlinienDaten(), TKennlinienDaten());
    const QString name = "XMLImport_" + o.LotNo + "_" + dmx + "_241208063000.xml";
    // The result is saved in the exchange folder under the XMLImport_ name the client looks for.
    ASSERT_TRUE(o.SaveOrder(dmx, dir.path() + "/Meridian/" + name));
    EXPECT_EQ(command("results"), "ok 1 " + name);
    // 0 V measured: below the lower limit, status 2.
    EXPECT_EQ(command("summary " + name.toUtf8()), "ok " + dmx + " Status 2 geprüft");

    QFile broken(dir.path() + "/Meridian/XMLImport_kaputt.xml");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<LotProcessStep><DUTs>");
    broken.close();
    // A truncated document still gets an "ok" reply, with a note that it cannot be read, instead
    // of an error.
    EXPECT_TRUE(command("summary XMLImport_kaputt.xml").startsWith("ok nicht lesbar")) ;

    // The second order replaces the hand-over file and carries the next lot.
    EXPECT_EQ(command("order"), "ok " + handOver);
    ASSERT_TRUE(o.LoadOrder(handOver));
    EXPECT_EQ(o.LotNo, VegaLot(2));
    EXPECT_EQ(command("nonsense"), "error unknown command");

    // A second client on the same folder ends at once and leaves the first one its socket.
    QProcess second;
    // Same exchange folder and same socket path as the running client.
    second.start(QStringLiteral(TK419_BUILD_DIR) + "/vegasim",
                 {"--exchange", dir.path() + "/Meridian", "--control", socketPath()});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    // The first client still answers. The saved result and the broken file make two entries.
    EXPECT_TRUE(command("results").startsWith("ok 2 "));
    // "quit" is answered before the process exits, so the reply and the exit can both be checked.
    EXPECT_EQ(command("quit"), "ok");
    EXPECT_TRUE(vega.waitForFinished(5000));
}

}  // namespace
