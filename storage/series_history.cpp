#include "series_history.h"

#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"
#include "series_history_db.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTextStream>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/socket.h>

const char *const kSectionDatenbank = "Datenbank";

TDatenbankSettings ReadDatenbankSettings()
{
    const QString sec = QLatin1String(kSectionDatenbank);
    TDatenbankSettings s;
    s.Aktiv = IniReadBool(sec, QStringLiteral("Aktiv"), s.Aktiv);
    s.Datei = IniReadString(sec, QStringLiteral("Datei"), s.Datei);
    s.Server = IniReadString(sec, QStringLiteral("Server"), s.Server);
    s.Port = IniReadInteger(sec, QStringLiteral("Port"), s.Port);
    s.Datenbankname = IniReadString(sec, QStringLiteral("Datenbankname"), s.Datenbankname);
    s.Benutzer = IniReadString(sec, QStringLiteral("Benutzer"), s.Benutzer);
    s.Passwortdatei = IniReadString(sec, QStringLiteral("Passwortdatei"), s.Passwortdatei);
    s.Station = IniReadString(sec, QStringLiteral("Station"), s.Station);
    s.SSLModus = IniReadString(sec, QStringLiteral("SSLModus"), s.SSLModus);
    s.SSLStammzertifikat = IniReadString(sec, QStringLiteral("SSLStammzertifikat"), s.SSLStammzertifikat);
    s.Zeitlimit_s = IniReadInteger(sec, QStringLiteral("Zeitlimit_s"), s.Zeitlimit_s);
    return s;
}

namespace {

using TClock = std::chrono::steady_clock;
// A server that could not be reached is tried again after this (and at every Record).
constexpr auto kServerRetry = std::chrono::seconds(30);
// At the end a send in progress gets this long before its connection is cut.
constexpr auto kServerStopWait = std::chrono::seconds(3);
// Series that could not be written locally wait in memory up to this many
// (about 32 MB of 1000-point curves); the oldest go first, their files stay.
constexpr size_t kMaxHeld = 1000;
// The local mark of a series the server refused for its content.
constexpr int kSetAside = 2;

// One failure reported once: again only after it changed or went away.
// A failure found before a handler was set reaches the handler when it is set.
struct TFailure {
    QString Reported;
    bool Unseen = false;
    bool Set(const QString &text)
    {
        if (text == Reported) return false;
        Reported = text;
        Unseen = !text.isEmpty();
        return Unseen;
    }
};

}  // namespace

struct TSeriesHistory::Impl {
    TDatenbankSettings Settings;
    QString File;
    QString Station;
    bool WithServer = false;

    mutable std::mutex Lock;
    std::condition_variable Wake, SendWake, Served;
    std::deque<TSeriesRecord> Pending;  // handed over, not yet tried
    quint64 Requested = 0, Done = 0;  // Flush generations written locally
    quint64 SendAsked = 0, SendDone = 0;  // ... and tried on the server
    bool SendNow = false;
    bool NewSeries = false;
    bool LocalReady = false;  // the local file exists at the known schema
    bool Stop = false, SenderEnded = false;
    int ServerSocket = -1;  // the open server connection's socket, for cutting it at the end
    THistoryStatus Status;
    std::function<void(const QString &)> Handler;
    std::thread Recorder, Sender;

    TFailure LocalFailure, ServerFailure;

    // Recorder thread only.
    std::deque<TSeriesRecord> Held;  // failed locally; tried again with the next series
    QSqlDatabase Local;
    // Sender thread only.
    QSqlDatabase SendLocal, Server;
    QString Origin;
    TClock::time_point NextServerTry = TClock::now();

    void Record();
    void Send();
    void Report(TFailure &failure, const QString &text, bool local);
    void Notify(const QString &text);
    bool Stopping() const;
    bool OpenLocal(QSqlDatabase &db, bool report);
    void WriteHeld();
    bool SendQueued(QString *error);
    bool OpenServer(QString *error);
    void CloseServer();
    void CountQueued(QSqlDatabase &db);
};

TSeriesHistory::TSeriesHistory(const TDatenbankSettings &settings) : d(std::make_unique<Impl>())
{
    d->Settings = settings;
    d->File = settings.Datei.isEmpty() ? AppPath + QStringLiteral("/Data/tk419_series.sqlite") : settings.Datei;
    d->Station = settings.Station.isEmpty() ? QSysInfo::machineHostName() : settings.Station;
    d->WithServer = !settings.Server.isEmpty();
    d->Status.ServerConfigured = d->WithServer;
    d->Recorder = std::thread([this] { d->Record(); });
    if (d->WithServer) d->Sender = std::thread([this] { d->Send(); });
}

TSeriesHistory::~TSeriesHistory()
{
    const auto deadline = TClock::now() + kServerStopWait;
    {
        std::lock_guard<std::mutex> guard(d->Lock);
        d->Stop = true;
    }
    d->Wake.notify_all();
    d->SendWake.notify_all();
    d->Recorder.join();
    if (!d->Sender.joinable()) return;
    {
        std::unique_lock<std::mutex> guard(d->Lock);
        if (!d->Served.wait_until(guard, deadline, [this] { return d->SenderEnded; }) && d->ServerSocket >= 0) {
            // A server call that hangs (held lock, dead network path) fails at
            // once; the series it was sending stays queued for the next start.
            ::shutdown(d->ServerSocket, SHUT_RDWR);
        }
    }
    d->Sender.join();
}

void TSeriesHistory::Record(const TSeriesRecord &series)
{
    {
        std::lock_guard<std::mutex> guard(d->Lock);
        d->Pending.push_back(series);
        d->NewSeries = true;
    }
    d->Wake.notify_all();
}

void TSeriesHistory::Flush()
{
    std::unique_lock<std::mutex> guard(d->Lock);
    const quint64 mine = ++d->Requested;
    d->Wake.notify_all();
    d->Served.wait(guard, [&] { return d->Done >= mine && (!d->WithServer || d->SendDone >= mine); });
}

void TSeriesHistory::FlushLocal()
{
    std::unique_lock<std::mutex> guard(d->Lock);
    const quint64 mine = ++d->Requested;
    d->Wake.notify_all();
    d->Served.wait(guard, [&] { return d->Done >= mine; });
}

THistoryStatus TSeriesHistory::Status() const
{
    std::lock_guard<std::mutex> guard(d->Lock);
    return d->Status;
}

void TSeriesHistory::SetErrorHandler(std::function<void(const QString &)> handler)
{
    QStringList unseen;
    {
        std::lock_guard<std::mutex> guard(d->Lock);
        d->Handler = handler;
        for (TFailure *f : {&d->LocalFailure, &d->ServerFailure}) {
            if (handler && f->Unseen) unseen << f->Reported;
            if (handler) f->Unseen = false;
        }
    }
    for (const QString &text : unseen) handler(text);
}

QString TSeriesHistory::LocalFile() const { return d->File; }

void TSeriesHistory::Impl::Report(TFailure &failure, const QString &text, bool local)
{
    std::function<void(const QString &)> handler;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (local) {
            Status.LocalOk = text.isEmpty();
            Status.LocalError = text;
        } else {
            Status.ServerReachable = text.isEmpty();
            Status.ServerError = text;
        }
        if (failure.Set(text) && Handler) {
            handler = Handler;
            failure.Unseen = false;
        }
    }
    if (handler) handler(text);
}

// A message of its own, not a lasting state (a series set aside).
void TSeriesHistory::Impl::Notify(const QString &text)
{
    std::function<void(const QString &)> handler;
    {
        std::lock_guard<std::mutex> guard(Lock);
        handler = Handler;
    }
    if (handler) handler(text);
}

bool TSeriesHistory::Impl::Stopping() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Stop;
}

bool TSeriesHistory::Impl::OpenLocal(QSqlDatabase &db, bool report)
{
    if (db.isOpen()) return true;
    QString error;
    db = OpenLocalHistory(File, false, &error);
    if (!db.isOpen()) {
        if (report)
            Report(LocalFailure, TranslateText(QStringLiteral("Seriendatenbank")) + QStringLiteral(": ") + error, true);
        return false;
    }
    if (report) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            LocalReady = true;
        }
        SendWake.notify_all();
    }
    return true;
}

void TSeriesHistory::Impl::WriteHeld()
{
    if (Held.empty() || !OpenLocal(Local, true)) return;
    while (!Held.empty()) {
        QString error;
        TSeriesRecord &series = Held.front();
        if (series.Uid.isEmpty()) series.Uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!InsertSeries(Local, THistoryDriver::Sqlite, series, Station, QString(), 0, nullptr, nullptr, &error)) {
            Report(LocalFailure,
                   TranslateText(QStringLiteral("Seriendatenbank")) + QStringLiteral(": ") + error +
                       QStringLiteral(": ") + File,
                   true);
            // A connection that failed may be stale (file replaced, disk back): open anew next time.
            CloseHistory(Local);
            return;
        }
        Held.pop_front();
    }
    Report(LocalFailure, QString(), true);
}

bool TSeriesHistory::Impl::OpenServer(QString *error)
{
    if (Server.isOpen()) return true;
    Server = OpenServerHistory(Settings, error, [this](int socket) {
        std::lock_guard<std::mutex> guard(Lock);
        ServerSocket = socket;
    });
    return Server.isOpen();
}

void TSeriesHistory::Impl::CloseServer()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        ServerSocket = -1;  // before the descriptor is closed and can be reused
    }
    CloseHistory(Server);
}

bool TSeriesHistory::Impl::SendQueued(QString *error)
{
    if (!OpenServer(error)) return false;
    for (;;) {
        QSqlQuery q(SendLocal);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id FROM series WHERE sent = 0 ORDER BY id LIMIT 100"))) return true;
        QVector<qint64> ids;
        while (q.next()) ids << q.value(0).toLongLong();
        q.finish();
        if (ids.isEmpty()) return true;
        for (qint64 id : ids) {
            if (Stopping()) return true;
            TSeriesRecord series;
            QString why;
            if (!LoadSeries(SendLocal, id, &series, &why)) return true;  // a local fault; reported by the next write
            // Series recorded before they had their own key keep the one they were sent under.
            if (series.Uid.isEmpty()) series.Uid = LegacySeriesUid(Station, Origin, id);
            int mark = 1;
            QString state;
            if (!InsertSeries(Server, THistoryDriver::Postgres, series, Station, Origin, id, nullptr, nullptr, &why,
                              &state)) {
                if (!RefusedForContent(state) || !ServerStillAnswers(Server)) {
                    *error = TranslateText(QStringLiteral("Datenbankserver")) + QStringLiteral(" (") +
                             Settings.Server + QStringLiteral("): ") + why.simplified();
                    CloseServer();
                    return false;
                }
                // The server answers but will never take this one: the rest go on.
                mark = kSetAside;
                Notify(TranslateText(QStringLiteral("Serie vom Datenbankserver abgewiesen, sie bleibt nur in der "
                                                    "Seriendatenbank der Station")) +
                       QStringLiteral(": %1 (Nr. %2): ").arg(series.FileStem).arg(id) + why.simplified());
            }
            // A crash here leaves the series unmarked; its key on the server
            // keeps the next sending from adding it twice.
            QSqlQuery done(SendLocal);
            done.prepare(QStringLiteral("UPDATE series SET sent = ? WHERE id = ?"));
            done.addBindValue(mark);
            done.addBindValue(id);
            if (!done.exec()) return true;
            CountQueued(SendLocal);
        }
    }
}

void TSeriesHistory::Impl::CountQueued(QSqlDatabase &db)
{
    int queued = 0, setAside = 0;
    QSqlQuery q(db);
    if (WithServer && db.isOpen() &&
        q.exec(QStringLiteral("SELECT COALESCE(SUM(sent = 0), 0), COALESCE(SUM(sent = %1), 0) FROM series")
                   .arg(kSetAside)) &&
        q.next()) {
        queued = q.value(0).toInt();
        setAside = q.value(1).toInt();
    }
    q.finish();
    std::lock_guard<std::mutex> guard(Lock);
    Status.Queued = queued;
    Status.SetAside = setAside;
    if (&db == &Local) Status.Held = int(Held.size());
}

// The recorder: local writing only, never waiting for the server.
void TSeriesHistory::Impl::Record()
{
    OpenLocal(Local, true);
    CountQueued(Local);
    for (;;) {
        quint64 target = 0;
        bool stopping = false, newSeries = false;
        {
            std::unique_lock<std::mutex> guard(Lock);
            Wake.wait(guard, [&] { return Stop || !Pending.empty() || Requested != Done; });
            for (TSeriesRecord &s : Pending) Held.push_back(std::move(s));
            Pending.clear();
            while (Held.size() > kMaxHeld) Held.pop_front();
            target = Requested;
            stopping = Stop;
            newSeries = NewSeries;
            NewSeries = false;
        }
        WriteHeld();
        CountQueued(Local);
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (WithServer && (newSeries || target != Done)) {
                SendAsked = target;
                SendNow = true;
            }
            Done = target;
        }
        SendWake.notify_all();
        Served.notify_all();
        if (stopping) break;
    }
    if (Local.isValid()) CloseHistory(Local);
}

// The sender: the local queue to the server, in order, on its own connections.
void TSeriesHistory::Impl::Send()
{
    bool firstTry = true;
    for (;;) {
        quint64 generation = 0;
        {
            std::unique_lock<std::mutex> guard(Lock);
            auto ready = [&] { return Stop || SendNow || (firstTry && LocalReady); };
            if (Status.Queued > 0)
                SendWake.wait_until(guard, NextServerTry, ready);
            else
                SendWake.wait(guard, ready);
            if (Stop) break;
            generation = SendAsked;
            SendNow = false;
            if (!LocalReady) {
                SendDone = generation;  // nothing recorded to send
                Served.notify_all();
                continue;
            }
        }
        firstTry = false;
        if (OpenLocal(SendLocal, false)) {
            if (Origin.isEmpty()) {
                QSqlQuery q(SendLocal);
                if (q.exec(QStringLiteral("SELECT value FROM history_info WHERE name = 'origin'")) && q.next())
                    Origin = q.value(0).toString();
            }
            QString error;
            Report(ServerFailure, SendQueued(&error) ? QString() : error, false);
            CountQueued(SendLocal);
        }
        NextServerTry = TClock::now() + kServerRetry;
        {
            std::lock_guard<std::mutex> guard(Lock);
            SendDone = generation;
        }
        Served.notify_all();
    }
    if (Server.isValid()) CloseServer();
    if (SendLocal.isValid()) CloseHistory(SendLocal);
    {
        std::lock_guard<std::mutex> guard(Lock);
        SenderEnded = true;
    }
    Served.notify_all();
}

// ---------------------------------------------------------------- reading

namespace {

// A read-only connection of the caller's thread; none (and no error) while
// nothing was recorded yet.
struct TReader {
    QSqlDatabase Db;
    explicit TReader(const QString &file, QString *error)
    {
        if (!QFileInfo::exists(file)) return;
        Db = OpenLocalHistory(file, true, error);
    }
    ~TReader()
    {
        if (Db.isValid()) CloseHistory(Db);
    }
};

}  // namespace

QString MethodName(int method)
{
    switch (method) {
        case 0: return QStringLiteral("R");
        case 1: return QStringLiteral("D");
        case 2: return QStringLiteral("R direkt");
        case 3: return QStringLiteral("D direkt");
        default: return QString::number(method);
    }
}

namespace {

// A number as the station writes it (its decimal mark; ";" separates the fields).
QString CsvNumber(double value)
{
    QString text = QString::number(value, 'g', 10);
    text.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return text;
}

}  // namespace

QString CsvTextField(const QString &text)
{
    QString t = text;
    // A text that a spreadsheet would take as a formula, or as the start of
    // one after a tab or line break, stays text.
    if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.at(0))) t.prepend(QLatin1Char('\''));
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
        t.contains(QLatin1Char('\r')))
        t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return t;
}

QVector<TSeriesSummary> TSeriesHistory::Query(const THistoryFilter &filter, QString *error) const
{
    TReader reader(d->File, error);
    if (!reader.Db.isOpen()) return {};
    return QuerySeries(reader.Db, filter, error);
}

bool TSeriesHistory::Load(qint64 id, TSeriesRecord *series, QString *error) const
{
    TReader reader(d->File, error);
    if (!reader.Db.isOpen()) {
        if (error && error->isEmpty()) *error = TranslateText(QStringLiteral("Serie nicht gefunden"));
        return false;
    }
    return LoadSeries(reader.Db, id, series, error);
}

bool TSeriesHistory::ExportCsv(const QVector<qint64> &ids, const QString &fileName, QString *error) const
{
    TReader reader(d->File, error);
    if (!reader.Db.isOpen()) {
        if (error && error->isEmpty()) *error = TranslateText(QStringLiteral("Serie nicht gefunden"));
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString() + QStringLiteral(": ") + fileName;
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out.setGenerateByteOrderMark(true);  // spreadsheet programs then read the umlauts right
    out << "Id;Zeit;Datei;Titel;Test;LfdNr;Methode;Los;DUT;Prozessschritt;Bewertung;Kurve;Punkt;U;Einheit U;I;"
           "Einheit I\r\n";
    for (qint64 id : ids) {
        TSeriesRecord s;
        if (!LoadSeries(reader.Db, id, &s, error)) return false;
        const QString head = QStringList{QString::number(s.Id),
                                         s.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                         CsvTextField(s.FileStem),
                                         CsvTextField(s.Title),
                                         CsvTextField(s.TestName),
                                         QString::number(s.Index),
                                         CsvTextField(TranslateText(MethodName(s.Method), false)),
                                         CsvTextField(s.LotNo),
                                         CsvTextField(s.DUT),
                                         CsvTextField(s.ProcessStep),
                                         CsvTextField(s.Verdict)}
                                 .join(QLatin1Char(';'));
        for (const auto &[name, curve] : {std::pair<const char *, const THistoryCurve *>{"R", &s.R}, {"D", &s.D}}) {
            for (int n = 0; n < curve->U.size() && n < curve->I.size(); ++n) {
                out << head << ';' << name << ';' << n + 1 << ';' << CsvNumber(curve->U[n]) << ';'
                    << CsvTextField(curve->UnitU) << ';' << CsvNumber(curve->I[n]) << ';'
                    << CsvTextField(curve->UnitI) << "\r\n";
            }
        }
    }
    out.flush();
    if (!file.commit()) {
        if (error) *error = file.errorString() + QStringLiteral(": ") + fileName;
        return false;
    }
    return true;
}
