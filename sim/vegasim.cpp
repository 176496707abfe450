// vegasim: the stand-in for the plant's MES client ("Vega") on the simulated bench.
//
//   vegasim [--exchange FOLDER] [--control SOCKET]
//
// A window whose title contains "Vega". "Auftrag senden" (or the control line
// "order") drops the next order document as FOLDER/XMLExport.xml; the list
// shows every result document "XMLImport_*.xml" that arrives in FOLDER.
// Control lines on the Unix socket, one answer line each:
//   order      -> "ok <file>"
//   results    -> "ok <count>" and the names, separated by ";"
//   summary F  -> one line about result document F
//   quit
// FOLDER defaults to ~/Userdata/Meridian. A second vegasim on the same folder ends at once.
#include "vega_client.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class TVegaWindow : public QWidget {
public:
    explicit TVegaWindow(const QString &exchange) : m_exchange(exchange)
    {
        setWindowTitle(QStringLiteral("Vega - MES-Client (Simulation)"));
        resize(640, 420);
        auto *v = new QVBoxLayout(this);
        m_state = new QLabel(this);
        v->addWidget(m_state);
        auto *send = new QPushButton(QStringLiteral("Auftrag senden"), this);
        send->setObjectName(QStringLiteral("send"));
        v->addWidget(send);
        v->addWidget(new QLabel(QStringLiteral("Ergebnisse:"), this));
        m_results = new QListWidget(this);
        v->addWidget(m_results, 1);
        connect(send, &QPushButton::clicked, this, [this] { dropOrder(); });

        QDir().mkpath(m_exchange);
        m_watch.addPath(m_exchange);
        connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
        // A watcher may miss changes on some file systems; a slow poll catches them.
        m_poll.setInterval(1000);
        connect(&m_poll, &QTimer::timeout, this, [this] { refresh(); });
        m_poll.start();
        m_state->setText(QStringLiteral("Austauschordner: ") + m_exchange);
        refresh();
    }

    QString dropOrder()
    {
        ++m_orders;
        const QString file = QDir(m_exchange).filePath(QStringLiteral("XMLExport.xml"));
        const bool ok = VegaWriteFile(file, VegaOrderDocument(m_orders));
        m_state->setText(ok ? QStringLiteral("Auftrag %1 (Los %2) übergeben").arg(m_orders).arg(VegaLot(m_orders))
                            : QStringLiteral("Auftrag konnte nicht geschrieben werden: ") + file);
        refresh();
        return ok ? file : QString();
    }

    QStringList results() const
    {
        return QDir(m_exchange).entryList({QStringLiteral("XMLImport_*.xml")}, QDir::Files, QDir::Name);
    }

    QString summary(const QString &name) const { return VegaResultSummary(QDir(m_exchange).filePath(name)); }

private:
    void refresh()
    {
        const QStringList names = results();
        if (names == m_shown) return;
        m_shown = names;
        m_results->clear();
        for (const QString &name : names) m_results->addItem(name + QStringLiteral("  -  ") + summary(name));
    }

    QString m_exchange;
    QLabel *m_state;
    QListWidget *m_results;
    QFileSystemWatcher m_watch;
    QTimer m_poll;
    QStringList m_shown;
    int m_orders = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("exchange"), QStringLiteral("exchange folder"), QStringLiteral("FOLDER"),
                    QDir::homePath() + QStringLiteral("/Userdata/Meridian")});
    args.addOption({QStringLiteral("control"), QStringLiteral("control socket"), QStringLiteral("SOCKET")});
    args.process(app);

    // One client per exchange folder: a second start ends at once.
    const QString exchange = args.value(QStringLiteral("exchange"));
    QDir().mkpath(exchange);
    QLockFile lock(QDir(exchange).filePath(QStringLiteral(".vegasim.lock")));
    if (!lock.tryLock(0)) return 0;

    TVegaWindow window(exchange);
    window.show();
    // Tells a watching test that the window has been asked for.
    QTimer::singleShot(0, [] { std::printf("vegasim: window shown\n"); std::fflush(stdout); });

    QLocalServer server;
    if (args.isSet(QStringLiteral("control"))) {
        const QString path = args.value(QStringLiteral("control"));
        QLocalServer::removeServer(path);
        server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server.listen(path)) {
            qWarning("vegasim: cannot listen on %s", qPrintable(path));
            return 1;
        }
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            QLocalSocket *s = server.nextPendingConnection();
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [&, s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    QString reply;
                    if (line == QLatin1String("order")) {
                        const QString file = window.dropOrder();
                        reply = file.isEmpty() ? QStringLiteral("error order not written") : QStringLiteral("ok ") + file;
                    } else if (line == QLatin1String("results")) {
                        const QStringList names = window.results();
                        reply = QStringLiteral("ok %1 ").arg(names.size()) + names.join(QLatin1Char(';'));
                    } else if (line.startsWith(QLatin1String("summary "))) {
                        reply = QStringLiteral("ok ") + window.summary(line.mid(8).trimmed());
                    } else if (line == QLatin1String("quit")) {
                        s->write("ok\n");
                        s->flush();
                        QTimer::singleShot(0, &app, &QApplication::quit);
                        continue;
                    } else {
                        reply = QStringLiteral("error unknown command");
                    }
                    s->write(reply.trimmed().toUtf8() + '\n');
                }
            });
        });
    }
    return app.exec();
}
