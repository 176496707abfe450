// The series history against a real PostgreSQL server that the test starts in
// a temporary folder: series queue while it is down and reach it in order and
// exactly once when it is up, also after a crash between the server's commit
// and the station's mark or a restored station file; a stalled server never
// holds up local recording or the end; a series the server refuses is set
// aside; password login over TCP, TLS checked; an unsafe password file is
// refused.
#include "series_history.h"
#include "series_history_db.h"
#include "series_history_testing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A free TCP port of the loopback address (taken by the server right after).
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// A PostgreSQL cluster of its own: the superuser "tk419" trusted on the unix
// socket in its folder; over TCP on the loopback address a password
// (scram-sha-256) and, where openssl can make a certificate, TLS. As root it
// runs as "nobody" (the server refuses to run as root).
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
                 {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("tk419"),
                  QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 &out)) {
            Why = QStringLiteral("initdb failed: ") + out;
            return;
        }
        m_port = FreePort();
        // The server's certificate, also the clients' root; a second one that
        // signed nothing of this server.
        m_tls = MakeCertificate(QStringLiteral("server")) && MakeCertificate(QStringLiteral("other"));
    }
    // The certificate files made in the folder (.crt, .key); false without openssl.
    bool MakeCertificate(const QString &name)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                 QStringLiteral("-keyout"), m_dir.filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                 m_dir.filePath(name + QStringLiteral(".crt"))});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
        const passwd *nobody = ::getpwnam("nobody");
        for (const QString &f : {name + QStringLiteral(".key"), name + QStringLiteral(".crt")}) {
            const QByteArray path = QFile::encodeName(m_dir.filePath(f));
            if (::chmod(path.constData(), 0600) != 0) return false;
            if (::geteuid() == 0 && (!nobody || ::chown(path.constData(), nobody->pw_uid, nobody->pw_gid) != 0))
                return false;
        }
        // The clients read the root certificate as themselves.
        return ::chmod(QFile::encodeName(m_dir.filePath(name + QStringLiteral(".crt"))).constData(), 0644) == 0;
    }
    bool tls() const { return m_tls; }
    int port() const { return m_port; }
    QString certificate(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".crt")); }
    ~TPgServer()
    {
        if (m_running) Stop();
    }
    QString socketDir() const { return m_dir.path(); }
    bool Start()
    {
        if (m_running) return true;
        QString out;
        m_running = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), data(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
                         QStringLiteral("-w"), QStringLiteral("-o"),
                         QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_dir.path()).arg(m_port) +
                             (m_tls ? QStringLiteral(" -c ssl=on -c ssl_cert_file=%1 -c ssl_key_file=%2")
                                          .arg(certificate(QStringLiteral("server")),
                                               m_dir.filePath(QStringLiteral("server.key")))
                                    : QString()),
                         QStringLiteral("start")},
                        &out);
        if (!m_running) Why = QStringLiteral("pg_ctl start failed: ") + out;
        return m_running;
    }
    bool Stop()
    {
        if (!m_running) return true;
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
        s.Port = m_port;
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
    int m_port = 5432;
    bool m_tls = false;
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
    // The superuser's connection over the socket.
    static std::unique_ptr<TTestDb> Superuser(const QString &database = QStringLiteral("postgres"))
    {
        auto db = std::make_unique<TTestDb>(database, QStringLiteral("QPSQL"));
        db->db.setHostName(server->socketDir());
        db->db.setPort(server->port());
        db->db.setUserName(QStringLiteral("tk419"));
        return db;
    }
    // The server's series of a station: local id and index, in the server's order.
    static std::vector<std::pair<qint64, int>> OnServer(const QString &station,
                                                        const QString &database = QStringLiteral("postgres"))
    {
        std::vector<std::pair<qint64, int>> out;
        const auto super = Superuser(database);
        TTestDb &db = *super;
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
    const auto super = Superuser();
    TTestDb &db = *super;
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
    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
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

// Waits for a state of the history without asking it for anything.
template <typename Pred>
bool WaitFor(Pred pred, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pred();
}

// A table lock on the server (as VACUUM FULL or ALTER TABLE take it): the
// station keeps recording locally, the queue it shows grows, and its end does
// not wait for the lock. The limit is long, so only cutting the connection
// can end the hanging send.
TEST_F(HistoryServerTest, AStalledServerNeverHoldsUpTheStation)
{
    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
    TDatenbankSettings s = settings(QStringLiteral("LOCK"));
    s.Zeitlimit_s = 3600;
    const auto locker = Superuser();
    {
        TSeriesHistory history(s);
        history.Record(MakeTestSeries(1, 50));
        history.Flush();
        ASSERT_EQ(OnServer(QStringLiteral("LOCK")), Expected({1}));

        locker->exec("BEGIN");
        locker->exec("LOCK TABLE series IN ACCESS EXCLUSIVE MODE");
        for (int k = 2; k <= 6; ++k) {
            history.Record(MakeTestSeries(k, 50));
            history.FlushLocal();
            EXPECT_EQ(history.Query(THistoryFilter()).size(), k);
        }
        EXPECT_TRUE(WaitFor([&] { return history.Status().Queued == 5; })) << history.Status().Queued;
        EXPECT_TRUE(history.Status().LocalOk);
        // The history ends here, with the lock still held.
    }
    locker->exec("ROLLBACK");
    TSeriesHistory history(s);
    EXPECT_TRUE(WaitFor([&] {
        const THistoryStatus st = history.Status();
        return st.ServerReachable && st.Queued == 0;
    })) << history.Status().ServerError.toStdString();
    EXPECT_EQ(OnServer(QStringLiteral("LOCK")), Expected({1, 2, 3, 4, 5, 6}));
}

// A text the server will not take (a NUL from an MES order) holds up only its
// own series, which stays in the station's file with a message naming it.
TEST_F(HistoryServerTest, ASeriesTheServerRefusesIsSetAsideAndTheRestGoOn)
{
    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
    std::mutex lock;
    QStringList messages;
    {
        TSeriesHistory history(settings(QStringLiteral("NUL")));
        history.SetErrorHandler([&](const QString &text) {
            std::lock_guard<std::mutex> guard(lock);
            messages << text;
        });
        for (int k = 1; k <= 3; ++k) {
            TSeriesRecord series = MakeTestSeries(k, 20);
            if (k == 2) series.LotNo = QStringLiteral("L2") + QChar(0) + QStringLiteral("X");
            history.Record(series);
            history.Flush();
        }
        const THistoryStatus st = history.Status();
        EXPECT_EQ(st.Queued, 0);
        EXPECT_EQ(st.SetAside, 1);
        EXPECT_TRUE(st.ServerReachable) << st.ServerError.toStdString();
        EXPECT_EQ(history.Query(THistoryFilter()).size(), 3);
    }
    EXPECT_EQ(OnServer(QStringLiteral("NUL")), Expected({1, 3}));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Probe_0002"))) << messages[0].toStdString();
    // Not sent again after a restart.
    TSeriesHistory again(settings(QStringLiteral("NUL")));
    again.Record(MakeTestSeries(4, 20));
    again.Flush();
    EXPECT_EQ(OnServer(QStringLiteral("NUL")), Expected({1, 3, 4}));
}

// A station file restored from a copy reuses the local ids of series the
// server already holds; the new series still reach it.
TEST_F(HistoryServerTest, ARestoredStationFileNeverHidesANewSeries)
{
    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
    const TDatenbankSettings s = settings(QStringLiteral("RESTORE"));
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    // A file backup of the database: the file and its write-ahead log, if any.
    auto copyFiles = [](const QString &from, const QString &to) {
        for (const char *suffix : {"", "-wal", "-shm"}) QFile::remove(to + suffix);
        for (const char *suffix : {"", "-wal"})
            if (QFile::exists(from + suffix) && !QFile::copy(from + suffix, to + suffix)) return false;
        return true;
    };
    for (int k = 1; k <= 4; ++k) {
        if (k == 3) {
            ASSERT_TRUE(copyFiles(s.Datei, copy));  // the backup holds series 1 and 2
        }
        TSeriesHistory history(s);
        history.Record(MakeTestSeries(k, 20));
        history.Flush();
        EXPECT_EQ(history.Status().Queued, 0);
    }
    ASSERT_TRUE(copyFiles(copy, s.Datei));
    {
        TSeriesHistory history(s);
        history.Record(MakeTestSeries(5, 20));
        history.Flush();
        EXPECT_EQ(history.Status().Queued, 0);
    }
    const auto super = Superuser();
    ASSERT_TRUE(super->open());
    QSqlQuery q(super->db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT test_index, local_id FROM series WHERE station = 'RESTORE' ORDER BY id")));
    QVector<int> indexes;
    QVector<qint64> localIds;
    while (q.next()) {
        indexes << q.value(0).toInt();
        localIds << q.value(1).toLongLong();
    }
    EXPECT_EQ(indexes, (QVector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(localIds, (QVector<qint64>{1, 2, 3, 4, 3}));  // the id was used again
}

// The password travels over TCP to a server that asks for it (scram-sha-256),
// and TLS is as strict as set: a server certificate from another root is refused.
TEST_F(HistoryServerTest, PasswordLoginOverTcpAndTlsAsSet)
{
    ASSERT_TRUE(server->Start()) << server->Why.toStdString();
    {
        const auto super = Superuser();
        super->exec("DROP DATABASE IF EXISTS plant");
        super->exec("DROP ROLE IF EXISTS station");
        super->exec("CREATE ROLE station LOGIN PASSWORD 'Pw-419 station'");
        super->exec("CREATE DATABASE plant OWNER station");
    }
    auto passwordFile = [&](const QString &name, const QByteArray &password) {
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(password + "\n");
        f.close();
        EXPECT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        return file;
    };
    const QString good = passwordFile(QStringLiteral("good.pw"), "Pw-419 station");
    const QString wrong = passwordFile(QStringLiteral("wrong.pw"), "not it");
    const struct {
        const char *name;
        QString password, mode, root;
        bool needsTls;
        const char *refusal;  // empty: sent
    } cases[] = {
        {"password", good, QStringLiteral("disable"), QString(), false, ""},
        {"wrong password", wrong, QStringLiteral("disable"), QString(), false, "password authentication failed"},
        {"no password", QString(), QStringLiteral("disable"), QString(), false, "password"},
        {"unknown mode", good, QStringLiteral("required"), QString(), false, "SSLModus"},
        {"verified", good, QStringLiteral("verify-full"), server->certificate(QStringLiteral("server")), true, ""},
        {"other root", good, QStringLiteral("verify-full"), server->certificate(QStringLiteral("other")), true,
         "certificate verify failed"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsTls && !server->tls()) {
            ADD_FAILURE() << "no test certificate (openssl missing?)";
            continue;
        }
        const QString station = QStringLiteral("TCP%1").arg(++n);
        TDatenbankSettings s = settings(station);
        s.Datei = dir.filePath(station + QStringLiteral(".sqlite"));
        s.Server = QStringLiteral("127.0.0.1");
        s.Datenbankname = QStringLiteral("plant");
        s.Benutzer = QStringLiteral("station");
        s.Passwortdatei = c.password;
        s.SSLModus = c.mode;
        s.SSLStammzertifikat = c.root;
        TSeriesHistory history(s);
        history.Record(MakeTestSeries(1, 10));
        history.Flush();
        const THistoryStatus st = history.Status();
        EXPECT_FALSE(st.ServerError.contains(QStringLiteral("Pw-419")));
        if (*c.refusal) {
            EXPECT_TRUE(st.ServerError.contains(QString::fromUtf8(c.refusal))) << st.ServerError.toStdString();
            EXPECT_EQ(st.Queued, 1);
            EXPECT_TRUE(OnServer(station, QStringLiteral("plant")).empty());
        } else {
            EXPECT_TRUE(st.ServerError.isEmpty()) << st.ServerError.toStdString();
            EXPECT_EQ(OnServer(station, QStringLiteral("plant")), Expected({1}));
        }
    }
}

}  // namespace
