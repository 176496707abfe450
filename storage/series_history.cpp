#include "series_history.h"

#include "orvlib_ini.h"
#include "orvlib_translate.h"
#include "series_history_db.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTextStream>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
    return s;
}

namespace {

using TClock = std::chrono::steady_clock;
// A server that could not be reached is tried again after this (and at every Record).
constexpr auto kServerRetry = std::chrono::seconds(30);
// Series that could not be written locally wait in memory up to this many
// (about 32 MB of 1000-point curves); the oldest go first, their files stay.
constexpr size_t kMaxHeld = 1000;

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

    mutable std::mutex Lock;
    std::condition_variable Wake, Served;
    std::deque<TSeriesRecord> Pending;  // handed over, not yet tried
    quint64 Requested = 0, Done = 0;  // Flush generations
    bool NewSeries = false;
    bool Stop = false;
    THistoryStatus Status;
    std::function<void(const QString &)> Handler;
    std::thread Worker;

    TFailure LocalFailure, ServerFailure;

    // Worker thread only.
    std::deque<TSeriesRecord> Held;  // failed locally; tried again with the next series
    QSqlDatabase Local, Server;
    QString Origin;
    TClock::time_point NextServerTry = TClock::now();

    void Run();
    void Report(TFailure &failure, const QString &text, bool local);
    bool OpenLocal();
    void WriteHeld();
    bool SendQueued(QString *error);
    void CountQueued();
};

TSeriesHistory::TSeriesHistory(const TDatenbankSettings &settings) : d(std::make_unique<Impl>())
{
    d->Settings = settings;
    d->File = settings.Datei.isEmpty() ? AppPath + QStringLiteral("/Data/tk419_series.sqlite") : settings.Datei;
    d->Station = settings.Station.isEmpty() ? QSysInfo::machineHostName() : settings.Station;
    d->Status.ServerConfigured = !settings.Server.isEmpty();
    d->Worker = std::thread([this] { d->Run(); });
}

TSeriesHistory::~TSeriesHistory()
{
    {
        std::lock_guard<std::mutex> guard(d->Lock);
        d->Stop = true;
    }
    d->Wake.notify_all();
    d->Worker.join();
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

bool TSeriesHistory::Impl::OpenLocal()
{
    if (Local.isOpen()) return true;
    QString error;
    Local = OpenLocalHistory(File, false, &error);
    if (!Local.isOpen()) {
        Report(LocalFailure, TranslateText(QStringLiteral("Seriendatenbank")) + QStringLiteral(": ") + error, true);
        return false;
    }
    QSqlQuery q(Local);
    if (q.exec(QStringLiteral("SELECT value FROM history_info WHERE name = 'origin'")) && q.next())
        Origin = q.value(0).toString();
    q.finish();
    return true;
}

void TSeriesHistory::Impl::WriteHeld()
{
    if (Held.empty() || !OpenLocal()) return;
    while (!Held.empty()) {
        QString error;
        if (!InsertSeries(Local, THistoryDriver::Sqlite, Held.front(), Station, Origin, 0, nullptr, nullptr, &error)) {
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

bool TSeriesHistory::Impl::SendQueued(QString *error)
{
    if (!Server.isOpen()) {
        Server = OpenServerHistory(Settings, error);
        if (!Server.isOpen()) return false;
    }
    for (;;) {
        QSqlQuery q(Local);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id FROM series WHERE sent = 0 ORDER BY id LIMIT 100"))) return true;
        QVector<qint64> ids;
        while (q.next()) ids << q.value(0).toLongLong();
        if (ids.isEmpty()) return true;
        for (qint64 id : ids) {
            TSeriesRecord series;
            QString why;
            if (!LoadSeries(Local, id, &series, &why)) return true;  // a local fault; reported by the next write
            if (!InsertSeries(Server, THistoryDriver::Postgres, series, Station, Origin, id, nullptr, nullptr, &why)) {
                *error = TranslateText(QStringLiteral("Datenbankserver")) + QStringLiteral(" (") + Settings.Server +
                         QStringLiteral("): ") + why.simplified();
                CloseHistory(Server);
                return false;
            }
            // A crash here leaves the series unmarked; the server's unique key
            // keeps the next sending from adding it twice.
            QSqlQuery mark(Local);
            mark.prepare(QStringLiteral("UPDATE series SET sent = 1 WHERE id = ?"));
            mark.addBindValue(id);
            if (!mark.exec()) return true;
            CountQueued();
        }
    }
}

void TSeriesHistory::Impl::CountQueued()
{
    int queued = 0;
    QSqlQuery q(Local);
    if (Status.ServerConfigured && Local.isOpen() && q.exec(QStringLiteral("SELECT COUNT(*) FROM series WHERE sent = 0")) &&
        q.next())
        queued = q.value(0).toInt();
    std::lock_guard<std::mutex> guard(Lock);
    Status.Queued = queued;
    Status.Held = int(Held.size());
}

void TSeriesHistory::Impl::Run()
{
    const bool withServer = !Settings.Server.isEmpty();
    OpenLocal();
    CountQueued();
    for (;;) {
        quint64 target = 0;
        bool stopping = false, newSeries = false;
        {
            std::unique_lock<std::mutex> guard(Lock);
            auto ready = [&] { return Stop || !Pending.empty() || Requested != Done; };
            if (withServer && Status.Queued > 0)
                Wake.wait_until(guard, NextServerTry, ready);
            else
                Wake.wait(guard, ready);
            for (TSeriesRecord &s : Pending) Held.push_back(std::move(s));
            Pending.clear();
            while (Held.size() > kMaxHeld) Held.pop_front();
            target = Requested;
            stopping = Stop;
            newSeries = NewSeries;
            NewSeries = false;
        }
        WriteHeld();
        const bool asked = newSeries || target != Done;
        if (withServer && !stopping && Local.isOpen() && (asked || TClock::now() >= NextServerTry)) {
            QString error;
            Report(ServerFailure, SendQueued(&error) ? QString() : error, false);
            NextServerTry = TClock::now() + kServerRetry;
        }
        CountQueued();
        {
            std::lock_guard<std::mutex> guard(Lock);
            Done = target;
        }
        Served.notify_all();
        if (stopping) break;
    }
    if (Server.isValid()) CloseHistory(Server);
    if (Local.isValid()) CloseHistory(Local);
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
                                         QString::number(s.Method),
                                         CsvTextField(s.LotNo),
                                         CsvTextField(s.DUT),
                                         CsvTextField(s.ProcessStep),
                                         CsvTextField(s.Verdict)}
                                 .join(QLatin1Char(';'));
        for (const auto &[name, curve] : {std::pair<const char *, const THistoryCurve *>{"R", &s.R}, {"D", &s.D}}) {
            for (int n = 0; n < curve->U.size() && n < curve->I.size(); ++n) {
                out << head << ';' << name << ';' << n + 1 << ';' << QString::number(curve->U[n], 'g', 10) << ';'
                    << CsvTextField(curve->UnitU) << ';' << QString::number(curve->I[n], 'g', 10) << ';'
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
