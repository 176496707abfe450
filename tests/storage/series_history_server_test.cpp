// The series history against a real PostgreSQL server that the test starts in
// a temporary folder: series queue while it is down and reach it in order and
// exactly once when it is up, also after a crash between the server's commit
// and the station's mark; an unsafe password file is refused.
#include "series_history.h"
#include "series_history_db.h"
#include "series_history_testing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A PostgreSQL cluster of its own: unix socket in its folder, no TCP. As root
// it runs as "nobody" (the server refuses to run as root).
class TPgServer {
public:
    QString Why;  // why it cannot run; empty when it can

    TPgServer()
    {
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &v : found) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
            if (QFile::exists(bin + QStringLiteral("initdb"))) m_bin = bin;
        }
        if (m_bin.isEmpty()) {
            Why = QStringLiteral("no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)");
            return;
        }
        if (!m_dir.isValid()) {
            Why = QStringLiteral("no temporary folder");
            return;
        }
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                Why = QStringLiteral("cannot hand the temporary folder to user nobody");
                return;
            }
        }
        QString out;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("tk419"), QStringLiteral("-A"),
                  QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 &out))
            Why = QStringLiteral("initdb failed: ") + out;
    }
    ~TPgServer()
    {
        if (m_running) Stop();
    }
    QString socketDir() const { return m_dir.path(); }
    bool Start()
    {
        QString out;
        m_running = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), data(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
                         QStringLiteral("-w"), QStringLiteral("-o"),
                         QStringLiteral("-k %1 -c listen_addresses= -c fsync=off").arg(m_dir.path()),
                         QStringLiteral("start")},
                        &out);
        if (!m_running) Why = QStringLiteral("pg_ctl start failed: ") + out;
        return m_running;
    }
    bool Stop()
    {
        QString out;
        const bool ok = run(QStringLiteral("pg_ctl"),
                            {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("fast"),
                             QStringLiteral("-w"), QStringLiteral("stop")},
                            &out);
        m_running = !ok;
        return ok;
    }
    TDatenbankSettings settings(const QString &station) const
    {
        TDatenbankSettings s;
        s.Server = socketDir();
        s.Datenbankname = QStringLiteral("postgres");
        s.Benutzer = QStringLiteral("tk419");
        s.Station = station;
        return s;
    }

private:
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    bool run(const QString &tool, const QStringList &args, QString *out)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0)
            p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"),
                                                           QStringLiteral("--regid=nogroup"),
                                                           QStringLiteral("--clear-groups"), m_bin + tool} +
                                                   args);
        else
            p.start(m_bin + tool, args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *out = QString::fromLocal8Bit(p.readAll()).right(600);
        return ok;
    }

    QString m_bin;
    QTemporaryDir m_dir;
    bool m_running = false;
};

class HistoryServerTest : public ::testing::Test {
protected:
    static TPgServer *server;
    static void SetUpTestSuite() { server = new TPgServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->Why.isEmpty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << server->Why.toStdString();
    }
    QTemporaryDir dir;
    TDatenbankSettings settings(const QString &station) const
    {
        TDatenbankSettings s = server->settings(station);
        s.Datei = dir.filePath(QStringLiteral("station.sqlite"));
        return s;
    }
    // The server's series of a station: local id and index, in the server's order.
    static std::vector<std::pair<qint64, int>> OnServer(const QString &station)
    {
        std::vector<std::pair<qint64, int>> out;
        TTestDb db(QStringLiteral("postgres"), QStringLiteral("QPSQL"));
        db.db.setHostName(server->socketDir());
        db.db.setUserName(QStringLiteral("tk419"));
        if (!db.open()) {
            ADD_FAILURE() << db.db.lastError().text().toStdString();
            return out;
        }
        QSqlQuery q(db.db);
        q.prepare(QStringLiteral("SELECT local_id, test_index FROM series WHERE station = ? ORDER BY id"));
        q.addBindValue(station);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        while (q.next()) out.emplace_back(q.value(0).toLongLong(), q.value(1).toInt());
        return out;
    }
};
TPgServer *HistoryServerTest::server = nullptr;

std::vector<std::pair<qint64, int>> Expected(std::initializer_list<int> indexes)
{
    std::vector<std::pair<qint64, int>> out;
    for (int k : indexes) out.emplace_back(k, k);  // local ids follow the recording order
    return out;
}

TEST_F(HistoryServerTest, QueuedWhileDownThenSentInOrderExactlyOnce)
{
    server->Stop();  // down, whatever an earlier test left
    TSeriesHistory history(settings(QStringLiteral("ST1")));
    std::mutex lock;
    QStringList errors;
    history.SetErrorHandler([&](const QString &text) {
        std::lock_guard<std::mutex> guard(lock);
        errors << text;
    });
    for (int k = 1; k <= 3; ++k) {
        history.Record(MakeTestSeries(k, 200));
        history.Flush();
    }
    THistoryStatus st = history.Status();
    EXPECT_TRUE(st.LocalOk);
    EXPECT_TRUE(st.ServerConfigured);
    EXPECT_FALSE(st.ServerReachable);
    EXPECT_EQ(st.Queued, 3);
    EXPECT_TRUE(st.ServerError.contains(server->socketDir())) << st.ServerError.toStdString();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    }
    // The browser reads the station's own database meanwhile.
    EXPECT_EQ(history.Query(THistoryFilter()).size(), 3);

    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
    history.Flush();
    st = history.Status();
    EXPECT_TRUE(st.ServerReachable) << st.ServerError.toStdString();
    EXPECT_EQ(st.Queued, 0);
    EXPECT_TRUE(st.ServerError.isEmpty());
    EXPECT_EQ(OnServer(QStringLiteral("ST1")), Expected({1, 2, 3}));

    // A crash after the server's commit and before the station's mark: the
    // station sends them again; the server keeps one of each.
    {
        TTestDb db(history.LocalFile());
        db.exec("UPDATE series SET sent = 0 WHERE id IN (2, 3)");
    }
    history.Record(MakeTestSeries(4, 200));
    history.Flush();
    EXPECT_EQ(history.Status().Queued, 0);
    EXPECT_EQ(OnServer(QStringLiteral("ST1")), Expected({1, 2, 3, 4}));

    // The series on the server is the one recorded, points and all.
    TTestDb db(QStringLiteral("postgres"), QStringLiteral("QPSQL"));
    db.db.setHostName(server->socketDir());
    db.db.setUserName(QStringLiteral("tk419"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db.db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT id FROM series WHERE station = 'ST1' AND local_id = 2")) && q.next());
    TSeriesRecord out;
    QString error;
    ASSERT_TRUE(LoadSeries(db.db, q.value(0).toLongLong(), &out, &error)) << error.toStdString();
    ExpectSameSeries(MakeTestSeries(2, 200), out);
}

// A station that restarts with a queue sends it by itself (the start-up try).
TEST_F(HistoryServerTest, AQueueLeftAtTheLastEndIsSentAtStart)
{
    server->Stop();
    {
        TSeriesHistory history(settings(QStringLiteral("ST2")));
        history.Record(MakeTestSeries(1, 10));
        history.Record(MakeTestSeries(2, 10));
        history.Flush();
        EXPECT_EQ(history.Status().Queued, 2);
    }
    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
    TSeriesHistory history(settings(QStringLiteral("ST2")));
    // Waits for the state without asking for a try (Flush would ask).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto sent = [&] {
        const THistoryStatus st = history.Status();
        return st.ServerReachable && st.Queued == 0;
    };
    while (!sent() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sent()) << history.Status().ServerError.toStdString();
    EXPECT_EQ(OnServer(QStringLiteral("ST2")), Expected({1, 2}));
}

TEST_F(HistoryServerTest, UnsafePasswordFilesAreRefusedBeforeConnecting)
{
    server->Start();  // it may run already
    const QString good = dir.filePath(QStringLiteral("good.pw"));
    const QString secret = QStringLiteral("s3cr3t-Pw");
    auto write = [&](const QString &name, QFile::Permissions perms) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(secret.toUtf8() + "\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(perms));
    };
    write(good, QFile::ReadOwner | QFile::WriteOwner);
    const QString open = dir.filePath(QStringLiteral("open.pw"));
    write(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString link = dir.filePath(QStringLiteral("link.pw"));
    ASSERT_TRUE(QFile::link(good, link));
    const QString folder = dir.filePath(QStringLiteral("folder.pw"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString foreign = dir.filePath(QStringLiteral("foreign.pw"));
    write(foreign, QFile::ReadOwner | QFile::WriteOwner);
    const passwd *nobody = ::getpwnam("nobody");
    const bool canChown = ::geteuid() == 0 && nobody &&
                          ::chown(QFile::encodeName(foreign).constData(), nobody->pw_uid, nobody->pw_gid) == 0;

    const struct {
        QString file;
        const char *reason;  // empty: accepted
    } cases[] = {
        {open, "Gruppe oder andere"},
        {link, "keine gewöhnliche Datei"},
        {folder, "keine gewöhnliche Datei"},
        {dir.filePath(QStringLiteral("missing.pw")), "nicht vorhanden"},
        {canChown ? foreign : QString(), "gehört nicht diesem Benutzer"},
        {good, ""},
    };
    int station = 0;
    for (const auto &c : cases) {
        if (c.file.isEmpty()) continue;
        SCOPED_TRACE(c.file.toStdString());
        const QString name = QStringLiteral("PW%1").arg(++station);
        QTemporaryDir local;
        TDatenbankSettings s = server->settings(name);
        s.Datei = local.filePath(QStringLiteral("station.sqlite"));
        s.Passwortdatei = c.file;
        TSeriesHistory history(s);
        history.Record(MakeTestSeries(1, 10));
        history.Flush();
        const THistoryStatus st = history.Status();
        EXPECT_FALSE(st.ServerError.contains(secret));
        if (*c.reason) {
            EXPECT_TRUE(st.ServerError.contains(c.file)) << st.ServerError.toStdString();
            EXPECT_TRUE(st.ServerError.contains(QString::fromUtf8(c.reason))) << st.ServerError.toStdString();
            EXPECT_EQ(st.Queued, 1);
            EXPECT_TRUE(OnServer(name).empty());
        } else {
            EXPECT_TRUE(st.ServerError.isEmpty()) << st.ServerError.toStdString();
            EXPECT_EQ(OnServer(name), Expected({1}));
        }
    }
}

}  // namespace
