/*
 * Keeps a history of measurement series either in a local SQLite file or on a PostgreSQL server,
 * both using one schema. HistoryMigrations describes that schema, and MigrateHistorySchema applies
 * it step by step, with Typed filling in the types for each driver. OpenLocalHistory and
 * OpenServerHistory each register a uniquely named Qt connection, check the stored schema version
 * and bring a writable database up to date before returning it; CloseHistory releases it again.
 * InsertSeries writes a series row and its two curves in one transaction, LoadSeries reads them
 * back, and QuerySeries lists summaries filtered and sorted on case-folded columns. Lists are
 * stored as JSON text and curve points as little-endian double blobs.
 */
#include "series_history_db.h"

#include "orvlib_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtEndian>

#include <libpq-fe.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Times are stored as sortable local-time text in SQLite and as timestamps on
// the server; both accept this form.
const char *const kTimeFormat = "yyyy-MM-ddTHH:mm:ss.zzz";

// Fills the {ID}, {BLOB} and {TIME} placeholders of a migration statement with the type names of
// the given driver. For example, "u {BLOB} NOT NULL" becomes "u BLOB NOT NULL" for SQLite and "u
// BYTEA NOT NULL" for PostgreSQL, so one statement list serves both databases.
QString Typed(const QString &sql, THistoryDriver driver)
{
    QString s = sql;
    const bool lite = driver == THistoryDriver::Sqlite;
    // AUTOINCREMENT: a local id is never used twice, even after the newest
    // series was deleted; the server knows series by it.
    s.replace(QStringLiteral("{ID}"), lite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                           : QStringLiteral("BIGSERIAL PRIMARY KEY"));
    s.replace(QStringLiteral("{BLOB}"), lite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
    s.replace(QStringLiteral("{TIME}"), lite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP"));
    return s;
}

// Some drivers report a failure with an empty text; callers then still get a readable, translated
// message instead of an empty error.
QString DbError(const QSqlError &e)
{
    const QString text = e.text().trimmed();
    return text.isEmpty() ? TranslateText(QStringLiteral("unbekannter Datenbankfehler")) : text;
}

// Runs an already prepared query. The error text is written only when the caller passed a place
// for it, so a null error pointer just yields false.
bool Exec(QSqlQuery &q, QString *error)
{
    if (q.exec()) return true;
    if (error) *error = DbError(q.lastError());
    return false;
}

// Same as Exec, but for a statement given as text, run on a fresh query that is dropped on return.
bool ExecText(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    if (error) *error = DbError(q.lastError());
    return false;
}

// QSqlDatabase keeps connections in a registry by name, so every open needs a name of its own. For
// example, the second call with "local" gives "tk419_history_local_2".
QString NewConnectionName(const char *kind)
{
    // Atomic, so connections opened from several threads never get the same number.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("tk419_history_%1_%2").arg(QLatin1String(kind)).arg(++counter);
}

// Lists as JSON arrays: any text, separators included, comes back as it was.
QString JoinList(const QStringList &list)
{
    // For example, the list a,"b" becomes ["a","\"b"]; an empty list becomes [], which matches the
    // column default.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list, and an entry that is not a string comes back
// as an empty string.
QStringList SplitList(const QString &text)
{
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array()) out << v.toString();
    return out;
}

// Points as little-endian doubles.
QByteArray PackValues(const QVector<double> &values)
{
    if (values.isEmpty()) return QByteArray("");  // an empty blob, not NULL
    // 8 bytes per value: three points give a 24-byte blob.
    QByteArray bytes(values.size() * int(sizeof(double)), Qt::Uninitialized);
    char *out = bytes.data();
    for (double v : values) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        // The raw IEEE bits are written, so NaN, infinities and negative zero are stored exactly.
        qToLittleEndian(bits, out);
        out += sizeof bits;
    }
    return bytes;
}

// Reads size / 8 values; trailing bytes that do not fill a whole double are ignored, and an empty
// blob gives an empty vector.
QVector<double> UnpackValues(const QByteArray &bytes)
{
    QVector<double> values(bytes.size() / int(sizeof(double)));
    const char *in = bytes.constData();
    for (double &v : values) {
        const quint64 bits = qFromLittleEndian<quint64>(in);
        std::memcpy(&v, &bits, sizeof v);
        in += sizeof bits;
    }
    return values;
}

int PointCount(const THistoryCurve &c) { return std::min(c.U.size(), c.I.size()); }

// Both the *_fold columns and the filter texts go through this, so searching and sorting on them
// ignore case.
QString Fold(const QString &text) { return text.toCaseFolded(); }

// Texts are never NULL in the tables; Qt binds a null QString as NULL.
QVariant Text(const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; }

// Used wherever a database reports a higher schema version than this program's migration list
// reaches; such a database is refused rather than changed.
QString NewerSchemaText(int version, int known)
{
    return TranslateText(QStringLiteral("Die Datenbank hat ein neueres Schema, sie wird nicht verändert")) +
           QStringLiteral(" (%1 > %2)").arg(version).arg(known);
}

}  // namespace

// ---------------------------------------------------------------- schema

const QVector<THistoryMigration> &HistoryMigrations()
{
    // Each entry is a version number and the statements that lead from the previous version to it.
    // Entries must stay in rising order, because MigrateHistorySchema applies them in list order
    // and KnownHistorySchemaVersion reads the last one. Version 2 fills series_uid for existing
    // rows with the same 'L:station/origin/id' form that LegacySeriesUid builds, falling back to
    // the row's own id where local_id is NULL. It then swaps the unique origin index for a plain
    // one, so the new key alone must be unique.
    static const QVector<THistoryMigration> steps = {
        {1,
         {QStringLiteral("CREATE TABLE series ("
                         " id {ID},"
                         " station TEXT NOT NULL DEFAULT '',"
                         " origin TEXT NOT NULL DEFAULT '',"  // the local database's own id
                         " local_id BIGINT,"                   // the id in the station's database
                         " sent INTEGER NOT NULL DEFAULT 0,"   // on the server (station only)
                         " saved_at {TIME} NOT NULL,"
                         " file_stem TEXT NOT NULL DEFAULT '',"
                         " title TEXT NOT NULL DEFAULT '',"
                         " test_name TEXT NOT NULL DEFAULT '',"
                         " test_name_fold TEXT NOT NULL DEFAULT '',"
                         " test_index INTEGER NOT NULL DEFAULT 0,"
                         " method INTEGER NOT NULL DEFAULT 0,"
                         " parameter_texts TEXT NOT NULL DEFAULT '[]',"
                         " parameter_set TEXT NOT NULL DEFAULT '',"
                         " result_texts TEXT NOT NULL DEFAULT '[]',"
                         " direct_values TEXT NOT NULL DEFAULT '[]',"
                         " mes_mode INTEGER NOT NULL DEFAULT 0,"
                         " lot_no TEXT NOT NULL DEFAULT '',"
                         " lot_no_fold TEXT NOT NULL DEFAULT '',"
                         " dut TEXT NOT NULL DEFAULT '',"
                         " dut_fold TEXT NOT NULL DEFAULT '',"
                         " process_step TEXT NOT NULL DEFAULT '',"
                         " verdict TEXT NOT NULL DEFAULT '',"
                         " files TEXT NOT NULL DEFAULT '[]',"
                         " points_r INTEGER NOT NULL DEFAULT 0,"
                         " points_d INTEGER NOT NULL DEFAULT 0)"),
          QStringLiteral("CREATE TABLE curves ("
                         " series_id BIGINT NOT NULL REFERENCES series(id) ON DELETE CASCADE,"
                         " curve CHAR(1) NOT NULL CHECK (curve IN ('R', 'D')),"
                         " unit_u TEXT NOT NULL DEFAULT '',"
                         " unit_i TEXT NOT NULL DEFAULT '',"
                         " info TEXT NOT NULL DEFAULT '',"
                         " n INTEGER NOT NULL,"
                         " u {BLOB} NOT NULL,"
                         " i {BLOB} NOT NULL,"
                         " PRIMARY KEY (series_id, curve))"),
          QStringLiteral("CREATE TABLE history_info (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
          QStringLiteral("CREATE INDEX series_saved_at ON series (saved_at)"),
          QStringLiteral("CREATE INDEX series_test_name ON series (test_name_fold)"),
          QStringLiteral("CREATE INDEX series_lot_no ON series (lot_no_fold)"),
          QStringLiteral("CREATE INDEX series_dut ON series (dut_fold)"),
          QStringLiteral("CREATE INDEX series_method ON series (method, saved_at)"),
          QStringLiteral("CREATE INDEX series_verdict ON series (verdict, saved_at)"),
          QStringLiteral("CREATE INDEX series_unsent ON series (sent, id)"),
          // On the server a station's series is there once, whatever happens
          // between the server's commit and the station's mark.
          QStringLiteral("CREATE UNIQUE INDEX series_origin ON series (station, origin, local_id)")}},
        // A key of each series' own: a station file restored from a backup, or
        // one that lost its last commits, reuses local ids for new series.
        // Series recorded before keep the key they were sent under.
        {2,
         {QStringLiteral("ALTER TABLE series ADD COLUMN series_uid TEXT"),
          QStringLiteral("UPDATE series SET series_uid = 'L:' || station || '/' || origin || '/' ||"
                         " COALESCE(local_id, id)"),
          QStringLiteral("DROP INDEX series_origin"),
          QStringLiteral("CREATE INDEX series_origin ON series (station, origin, local_id)"),
          QStringLiteral("CREATE UNIQUE INDEX series_uid ON series (series_uid)")}},
    };
    return steps;
}

// The version this program can write, taken from the last migration step; relies on the list never
// being empty.
int KnownHistorySchemaVersion() { return HistoryMigrations().last().Version; }

// Returns 0 for a database with no objects at all (a new file or an empty schema), -1 with an
// error for one that has objects but no schema_version table or cannot be read, and otherwise the
// highest recorded version.
int HistorySchemaVersion(QSqlDatabase &db, THistoryDriver driver, QString *error)
{
    QSqlQuery q(db);
    // On PostgreSQL only tables of the connection's current schema count, so other schemas on the
    // same server do not make the database look foreign.
    const QString objects = driver == THistoryDriver::Sqlite
                                ? QStringLiteral("SELECT name FROM sqlite_master")
                                : QStringLiteral("SELECT table_name FROM information_schema.tables"
                                                 " WHERE table_schema = current_schema()");
    if (!q.exec(objects)) {
        if (error)
            *error = TranslateText(QStringLiteral("Die Datei ist keine lesbare Datenbank")) + QStringLiteral(" (") +
                     DbError(q.lastError()) + QLatin1Char(')');
        return -1;
    }
    bool any = false, versioned = false;
    while (q.next()) {
        any = true;
        if (q.value(0).toString() == QLatin1String("schema_version")) versioned = true;
    }
    // An empty database is treated as ours at version 0, so every migration step will run on it.
    if (!any) return 0;
    if (!versioned) {
        if (error) *error = TranslateText(QStringLiteral("Die Datenbank ist keine Seriendatenbank dieses Programms"));
        return -1;
    }
    // An empty schema_version table gives NULL here, which toInt reads as 0.
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next()) {
        if (error)
            *error = TranslateText(QStringLiteral("Die Schemaversion der Datenbank ist nicht lesbar")) +
                     QStringLiteral(" (") + DbError(q.lastError()) + QLatin1Char(')');
        return -1;
    }
    const int version = q.value(0).toInt();
    q.finish();  // a transaction cannot commit while a statement is open
    return version;
}

// Applies every step above the stored version inside one transaction, so a failing statement rolls
// back all steps of this run and leaves the version as it was.
bool MigrateHistorySchema(QSqlDatabase &db, THistoryDriver driver, const QVector<THistoryMigration> &steps,
                          QString *error)
{
    // With no steps at all, only an empty database (version 0) passes.
    const int last = steps.isEmpty() ? 0 : steps.last().Version;
    const int version = HistorySchemaVersion(db, driver, error);
    if (version < 0) return false;
    if (version > last) {
        if (error) *error = NewerSchemaText(version, last);
        return false;
    }
    // The first version check runs outside any transaction, so an up-to-date database is neither
    // locked nor written.
    if (version == last) return true;
    // From here on, every failure is collected in why and reported once after the rollback.
    if (!db.transaction()) {
        if (error) *error = DbError(db.lastError());
        return false;
    }
    QString why;
    bool ok = true;
    // Stations of a plant may start together: one of them migrates the server.
    if (driver == THistoryDriver::Postgres)
        ok = ExecText(db, QStringLiteral("SELECT pg_advisory_xact_lock(419019)"), &why);
    // Another station may have migrated while this one waited.
    int current = ok ? HistorySchemaVersion(db, driver, &why) : -1;
    // The version is read again inside the transaction, after the lock: steps another process
    // already applied are skipped, and a newer schema found now stops the run.
    ok = ok && current >= 0 && current <= last;
    if (ok) ok = ExecText(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"), &why);
    // Each remaining step runs its statements in order and records its version right after them,
    // so schema_version always lists exactly the steps whose statements have run.
    for (const THistoryMigration &step : steps) {
        if (!ok) break;
        if (step.Version <= current) continue;
        for (const QString &sql : step.Statements) {
            ok = ExecText(db, Typed(sql, driver), &why);
            if (!ok) {
                // The step's version is appended to the driver's message, so a report shows which
                // step failed.
                why = QStringLiteral("%1 (%2)").arg(why).arg(step.Version);
                break;
            }
        }
        if (ok) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            q.addBindValue(step.Version);
            ok = Exec(q, &why);
        }
    }
    if (ok && !db.commit()) {
        ok = false;
        why = DbError(db.lastError());
    }
    // The rollback also releases the transaction-scoped advisory lock taken on PostgreSQL.
    if (!ok) {
        db.rollback();
        if (error)
            *error = TranslateText(QStringLiteral("Die Datenbank konnte nicht eingerichtet werden")) +
                     QStringLiteral(": ") + why;
    }
    return ok;
}

// ---------------------------------------------------------------- connections

QSqlDatabase OpenLocalHistory(const QString &fileName, bool readOnly, QString *error)
{
    // Opens or creates the SQLite file and returns an open connection, or an invalid QSqlDatabase
    // with the reason and file name in error. A read-only open never creates folders or files and
    // never migrates, so an older schema is returned as it is. A writable open switches to WAL,
    // migrates and stores the file's origin id.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        if (error) *error = TranslateText(QStringLiteral("Die Datenbank ist keine Datei")) + QStringLiteral(": ") + fileName;
        return QSqlDatabase();
    }
    // A read-only open of a missing file is left to SQLite to refuse, instead of creating its
    // folder.
    if (!readOnly && !info.exists() && !QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = TranslateText(QStringLiteral("Der Ordner der Datenbank kann nicht angelegt werden")) +
                     QStringLiteral(": ") + info.absolutePath();
        return QSqlDatabase();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), NewConnectionName("local"));
    db.setDatabaseName(fileName);
    // The busy timeout lets a statement wait up to 5000 ms for another process's lock on the file
    // before it fails.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    QString why;
    bool ok = db.open();
    if (!ok) why = DbError(db.lastError());
    // Reads only, so that a file that is not ours, or of a newer program,
    // stays as it was (WAL mode included).
    const int version = ok ? HistorySchemaVersion(db, THistoryDriver::Sqlite, &why) : -1;
    // Every failure below shares the cleanup at the end: why gets the reason, and the connection
    // is closed and unregistered.
    ok = ok && version >= 0;
    if (ok && version > KnownHistorySchemaVersion()) {
        why = NewerSchemaText(version, KnownHistorySchemaVersion());
        ok = false;
    }
    if (ok && !readOnly) {
        // WAL: the writer never blocks the browser's reads. synchronous=NORMAL:
        // a commit is in the WAL (the system's cache) before it returns, so a
        // killed program loses nothing; a power failure may lose the newest
        // series (their files stay) but never leaves a damaged file.
        QSqlQuery q(db);
        if (ok && (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next() ||
                   q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)) {
            why = DbError(q.lastError());
            ok = false;
        }
        q.finish();
        // foreign_keys must be on for each SQLite connection, or deleting a series would not
        // cascade to its curves.
        ok = ok && ExecText(db, QStringLiteral("PRAGMA synchronous=NORMAL"), &why) &&
             ExecText(db, QStringLiteral("PRAGMA foreign_keys=ON"), &why) &&
             MigrateHistorySchema(db, THistoryDriver::Sqlite, HistoryMigrations(), &why);
        if (ok) {
            // This database's own id: the server tells its series from those
            // of an earlier file of the same station.
            QSqlQuery id(db);
            // ON CONFLICT DO NOTHING keeps the first origin: a new UUID is stored only when the
            // file is created, and every later open leaves it unchanged.
            id.prepare(QStringLiteral("INSERT INTO history_info (name, value) VALUES ('origin', ?)"
                                      " ON CONFLICT (name) DO NOTHING"));
            id.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
            ok = Exec(id, &why);
        }
    }
    if (!ok) {
        if (error) *error = why + QStringLiteral(": ") + fileName;
        CloseHistory(db);
        return QSqlDatabase();
    }
    return db;
}

// Returns the first line of the file as the password, without its line end; an empty file gives an
// empty password. Each refusal names the file and its reason in error and leaves password
// untouched.
bool ReadPasswordFile(const QString &fileName, QString *password, QString *error)
{
    auto refuse = [&](const QString &reason) {
        if (error)
            *error = TranslateText(QStringLiteral("Passwortdatei wird nicht verwendet")) + QStringLiteral(": ") +
                     fileName + QStringLiteral(": ") + reason;
        return false;
    };
    // Opened once, never through a link, and checked on the opened file: a
    // file swapped between a check and the read is not read.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // With O_NOFOLLOW, a symbolic link as the last part of the path fails with ELOOP and is
    // reported as not being an ordinary file. O_NONBLOCK keeps the open from hanging on a FIFO,
    // which fstat then rejects.
    if (fd < 0) {
        if (errno == ENOENT) return refuse(TranslateText(QStringLiteral("nicht vorhanden")));
        if (errno == ELOOP) return refuse(TranslateText(QStringLiteral("keine gewöhnliche Datei")));
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Closes the descriptor on every return path below, refusals included.
    struct TCloser {
        int fd;
        ~TCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return refuse(TranslateText(QStringLiteral("keine gewöhnliche Datei")));
    // Only a file owned by the effective user of this process is read.
    if (st.st_uid != ::geteuid()) return refuse(TranslateText(QStringLiteral("gehört nicht diesem Benutzer")));
    // Any permission bit for group or others refuses the file, so only modes such as 600 or 400
    // pass.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return refuse(TranslateText(QStringLiteral("auch für Gruppe oder andere zugänglich (chmod 600)")));
    QByteArray line;
    char buffer[4096];
    // Reads until the first newline or until at least 4096 bytes are held, so a huge file without
    // a newline is never read whole; interrupted reads are retried.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0) break;
        line.append(buffer, int(n));
        if (line.contains('\n') || line.size() >= 4096) break;
    }
    // Everything from the first newline on is dropped; trailing carriage returns are then
    // stripped, so a line written on Windows gives the same password.
    const int end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    while (line.endsWith('\r')) line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}

namespace {

// A value in a libpq connection string.
QString ConnInfoValue(const QString &value)
{
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again:
    // a'b\c becomes 'a\'b\\c'.
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

}  // namespace

// Builds the libpq options for the server connection. It fails with an error for an SSL mode
// outside the list or a root certificate name containing a semicolon.
bool ServerConnectOptions(const TDatenbankSettings &settings, QString *options, QString *error)
{
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                      QStringLiteral("require"), QStringLiteral("verify-ca"),
                                      QStringLiteral("verify-full")};
    // Zeitlimit_s of 30 gives 30000 ms: keepalive probes start after 10 s of silence, repeat every
    // 5 s and give up after 3, and unacknowledged data fails after 30 s. Zero or less is treated
    // as 1 s, giving 1 s probes.
    const int limitMs = std::max(1, settings.Zeitlimit_s) * 1000;
    // Keepalives and the user timeout notice a dead network path; the server
    // ends a statement or a lock wait that takes longer than the limit.
    QStringList o = {QStringLiteral("connect_timeout=5"),
                     QStringLiteral("keepalives=1"),
                     QStringLiteral("keepalives_idle=%1").arg(std::max(1, limitMs / 3000)),
                     QStringLiteral("keepalives_interval=%1").arg(std::max(1, limitMs / 6000)),
                     QStringLiteral("keepalives_count=3"),
                     QStringLiteral("tcp_user_timeout=%1").arg(limitMs),
                     QStringLiteral("options='-c statement_timeout=%1 -c lock_timeout=%1'").arg(limitMs)};
    const QString mode = settings.SSLModus.trimmed();
    if (!mode.isEmpty()) {
        // An empty mode adds no sslmode, leaving libpq's own default in place.
        if (!modes.contains(mode)) {
            if (error)
                *error = TranslateText(QStringLiteral("Unbekannter SSLModus")) + QStringLiteral(": ") + mode + QStringLiteral(" (") +
                         modes.join(QStringLiteral(", ")) + QLatin1Char(')');
            return false;
        }
        o << QStringLiteral("sslmode=") + mode;
    }
    if (!settings.SSLStammzertifikat.isEmpty()) {
        // Qt splits the options at semicolons.
        if (settings.SSLStammzertifikat.contains(QLatin1Char(';'))) {
            if (error)
                *error = TranslateText(QStringLiteral("Der Name des Stammzertifikats darf kein Semikolon enthalten")) +
                         QStringLiteral(": ") + settings.SSLStammzertifikat;
            return false;
        }
        o << QStringLiteral("sslrootcert=") + ConnInfoValue(settings.SSLStammzertifikat);
    }
    *options = o.join(QLatin1Char(';'));
    // Written only on success; on failure options stays as it was.
    return true;
}

// A cheap round trip; false means the connection no longer answers or has failed.
bool ServerStillAnswers(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1")) && q.next();
}

// Sorts PostgreSQL SQLSTATE codes: true when the server rejected the statement itself, false for
// classes that may pass on a retry. For example, 23505 (class 23) gives true, 08006 and 40001 give
// false, and an empty code gives false.
bool RefusedForContent(const QString &sqlState)
{
    if (sqlState.size() != 5) return false;  // no answer from the server at all
    const QString cls = sqlState.left(2);
    // Connection, rollback (serialisation, deadlock), resources, operator
    // intervention (cancel, shutdown), object in use (lock timeout), system.
    static const QStringList passing = {QStringLiteral("08"), QStringLiteral("40"), QStringLiteral("53"),
                                        QStringLiteral("55"), QStringLiteral("57"), QStringLiteral("58"),
                                        QStringLiteral("XX")};
    // Any class not listed counts as refused for its content.
    return !passing.contains(cls);
}

// Builds the key that version 2 of the schema gave to series recorded before: "A", "u", 7 gives
// "L:A/u/7".
QString LegacySeriesUid(const QString &station, const QString &origin, qint64 localId)
{
    return QStringLiteral("L:%1/%2/%3").arg(station, origin).arg(localId);
}

// Opens the server connection, reports its socket to socketChanged, and migrates the server schema
// under the advisory lock. On failure it reports -1 to socketChanged and returns an invalid
// QSqlDatabase, with the server name and a one-line reason in error.
QSqlDatabase OpenServerHistory(const TDatenbankSettings &settings, QString *error,
                               const std::function<void(int)> &socketChanged)
{
    QString password, options, why;
    if (!ServerConnectOptions(settings, &options, &why)) {
        if (error) *error = why;
        return QSqlDatabase();
    }
    // A password file is read only when one is configured; a refusal from it ends the open with
    // that file's error.
    if (!settings.Passwortdatei.isEmpty() && !ReadPasswordFile(settings.Passwortdatei, &password, error))
        return QSqlDatabase();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), NewConnectionName("server"));
    db.setHostName(settings.Server);
    db.setPort(settings.Port);
    db.setDatabaseName(settings.Datenbankname);
    db.setUserName(settings.Benutzer);
    // An empty password is not set, leaving libpq to find credentials by its own means.
    if (!password.isEmpty()) db.setPassword(password);
    db.setConnectOptions(options);
    bool ok = db.open();
    if (!ok) why = DbError(db.lastError());
    if (ok && socketChanged) {
        // The socket is only taken when the driver's handle really is a libpq connection; any
        // other handle type reports nothing.
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0)
            socketChanged(PQsocket(*static_cast<PGconn *const *>(handle.data())));
    }
    ok = ok && MigrateHistorySchema(db, THistoryDriver::Postgres, HistoryMigrations(), &why);
    if (!ok) {
        if (error)
            *error = TranslateText(QStringLiteral("Datenbankserver nicht erreichbar")) + QStringLiteral(" (") +
                     settings.Server + QStringLiteral("): ") + why.simplified();
        // Tells the caller the reported socket is gone, since the connection is about to be
        // closed.
        if (socketChanged) socketChanged(-1);
        CloseHistory(db);
        return QSqlDatabase();
    }
    return db;
}

// Closes the connection and removes it from Qt's registry. The caller's handle is cleared first,
// so removeDatabase does not find this copy still referring to the connection.
void CloseHistory(QSqlDatabase &db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty()) QSqlDatabase::removeDatabase(name);
}

// ---------------------------------------------------------------- series

bool InsertSeries(QSqlDatabase &db, THistoryDriver driver, const TSeriesRecord &s, const QString &station,
                  const QString &origin, qint64 localId, qint64 *id, bool *inserted, QString *error,
                  QString *sqlState)
{
    // Writes one series and its R and D curves in one transaction. A series without a key is
    // refused before anything is written. On PostgreSQL, a key already on the server is not an
    // error: nothing is written, and inserted is false with id 0. On failure, error and sqlState
    // get the first failure's text and native code, for use with RefusedForContent.
    if (s.Uid.isEmpty()) {
        if (error) *error = QStringLiteral("series without a key");
        return false;
    }
    if (!db.transaction()) {
        if (error) *error = DbError(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    QString sql = QStringLiteral(
        "INSERT INTO series (station, origin, local_id, saved_at, file_stem, title, test_name, test_name_fold,"
        " test_index, method, parameter_texts, parameter_set, result_texts, direct_values, mes_mode, lot_no,"
        " lot_no_fold, dut, dut_fold, process_step, verdict, files, points_r, points_d, series_uid)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // RETURNING gives a row only when a row was inserted, so an empty result marks a series the
    // server already has.
    if (driver == THistoryDriver::Postgres) sql += QStringLiteral(" ON CONFLICT (series_uid) DO NOTHING RETURNING id");
    bool ok = q.prepare(sql);
    if (ok) {
        q.addBindValue(Text(station));
        q.addBindValue(Text(origin));
        // A local id of zero or less is stored as NULL.
        q.addBindValue(localId > 0 ? QVariant(localId) : QVariant(QVariant::LongLong));
        q.addBindValue(Text(s.Time.toString(QLatin1String(kTimeFormat))));
        q.addBindValue(Text(s.FileStem));
        q.addBindValue(Text(s.Title));
        q.addBindValue(Text(s.TestName));
        q.addBindValue(Text(Fold(s.TestName)));
        q.addBindValue(s.Index);
        q.addBindValue(s.Method);
        q.addBindValue(JoinList(s.ParameterTexts));
        q.addBindValue(Text(s.ParameterSet));
        q.addBindValue(JoinList(s.ResultTexts));
        q.addBindValue(JoinList(s.DirectValues));
        q.addBindValue(s.MesMode ? 1 : 0);
        q.addBindValue(Text(s.LotNo));
        q.addBindValue(Text(Fold(s.LotNo)));
        q.addBindValue(Text(s.DUT));
        q.addBindValue(Text(Fold(s.DUT)));
        q.addBindValue(Text(s.ProcessStep));
        q.addBindValue(Text(s.Verdict));
        q.addBindValue(JoinList(s.Files));
        q.addBindValue(PointCount(s.R));
        q.addBindValue(PointCount(s.D));
        q.addBindValue(s.Uid);
        ok = q.exec();
    }
    QString why = ok ? QString() : DbError(q.lastError());
    QString state = ok ? QString() : q.lastError().nativeErrorCode();
    qint64 newId = 0;
    // SQLite has no conflict clause here, so a successful insert there is always new.
    bool isNew = true;
    if (ok && driver == THistoryDriver::Postgres) {
        isNew = q.next();
        if (isNew) newId = q.value(0).toLongLong();
    } else if (ok) {
        // On SQLite the driver reports the AUTOINCREMENT id of the new row.
        newId = q.lastInsertId().toLongLong();
    }
    // Ends the series statement before the curve inserts run in the same transaction.
    q.finish();
    if (ok && isNew) {
        QSqlQuery c(db);
        ok = c.prepare(QStringLiteral("INSERT INTO curves (series_id, curve, unit_u, unit_i, info, n, u, i)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        // One prepared statement is executed twice, first for R, then for D; each curve's eight
        // values are bound anew before its run.
        for (const auto &[name, curve] : {std::pair<const char *, const THistoryCurve *>{"R", &s.R}, {"D", &s.D}}) {
            if (!ok) break;
            const int n = PointCount(*curve);
            c.addBindValue(newId);
            c.addBindValue(QString::fromLatin1(name));
            c.addBindValue(Text(curve->UnitU));
            c.addBindValue(Text(curve->UnitI));
            c.addBindValue(Text(curve->Info));
            c.addBindValue(n);
            // Both blobs are cut to the point count, so n, u and i always describe the same number
            // of points.
            c.addBindValue(PackValues(curve->U.mid(0, n)));
            c.addBindValue(PackValues(curve->I.mid(0, n)));
            ok = c.exec();
        }
        if (!ok && why.isEmpty()) {
            why = DbError(c.lastError());
            state = c.lastError().nativeErrorCode();
        }
    }
    if (ok && !db.commit()) {
        ok = false;
        why = DbError(db.lastError());
        state = db.lastError().nativeErrorCode();
    }
    // Only the first failure's text and SQLSTATE are kept; a failing commit replaces them.
    if (!ok) {
        db.rollback();
        if (error) *error = why;
        if (sqlState) *sqlState = state;
        return false;
    }
    if (id) *id = newId;
    if (inserted) *inserted = isNew;
    return true;
}

namespace {

// SummaryFrom reads these columns by position, so its indices must follow this order.
const char *const kSummaryColumns =
    "id, saved_at, file_stem, title, test_name, test_index, method, lot_no, dut, verdict, points_r, points_d";

// Time parsing uses the same format used when storing; text it cannot parse gives an invalid
// QDateTime.
TSeriesSummary SummaryFrom(const QSqlQuery &q)
{
    TSeriesSummary s;
    s.Id = q.value(0).toLongLong();
    s.Time = QDateTime::fromString(q.value(1).toString(), QLatin1String(kTimeFormat));
    s.FileStem = q.value(2).toString();
    s.Title = q.value(3).toString();
    s.TestName = q.value(4).toString();
    s.Index = q.value(5).toInt();
    s.Method = q.value(6).toInt();
    s.LotNo = q.value(7).toString();
    s.DUT = q.value(8).toString();
    s.Verdict = q.value(9).toString();
    s.PointsR = q.value(10).toInt();
    s.PointsD = q.value(11).toInt();
    return s;
}

}  // namespace

// Fills s only when the series row exists and both queries succeed; on any failure s is left
// untouched.
bool LoadSeries(QSqlDatabase &db, qint64 id, TSeriesRecord *s, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT saved_at, file_stem, title, test_name, test_index, method, parameter_texts,"
                             " parameter_set, result_texts, direct_values, mes_mode, lot_no, dut, process_step,"
                             " verdict, files, series_uid FROM series WHERE id = ?"));
    q.addBindValue(id);
    if (!Exec(q, error)) return false;
    if (!q.next()) {
        if (error) *error = TranslateText(QStringLiteral("Serie nicht gefunden")) + QStringLiteral(": %1").arg(id);
        return false;
    }
    TSeriesRecord r;
    r.Id = id;
    r.Time = QDateTime::fromString(q.value(0).toString(), QLatin1String(kTimeFormat));
    r.FileStem = q.value(1).toString();
    r.Title = q.value(2).toString();
    r.TestName = q.value(3).toString();
    r.Index = q.value(4).toInt();
    r.Method = q.value(5).toInt();
    r.ParameterTexts = SplitList(q.value(6).toString());
    r.ParameterSet = q.value(7).toString();
    r.ResultTexts = SplitList(q.value(8).toString());
    r.DirectValues = SplitList(q.value(9).toString());
    r.MesMode = q.value(10).toInt() != 0;
    r.LotNo = q.value(11).toString();
    r.DUT = q.value(12).toString();
    r.ProcessStep = q.value(13).toString();
    r.Verdict = q.value(14).toString();
    r.Files = SplitList(q.value(15).toString());
    r.Uid = q.value(16).toString();
    QSqlQuery c(db);
    c.prepare(QStringLiteral("SELECT curve, unit_u, unit_i, info, u, i FROM curves WHERE series_id = ?"));
    c.addBindValue(id);
    if (!Exec(c, error)) return false;
    while (c.next()) {
        // The table's check allows only 'R' and 'D', so a row that is not R fills D. A curve
        // without a row stays empty.
        THistoryCurve &curve = c.value(0).toString() == QLatin1String("R") ? r.R : r.D;
        curve.UnitU = c.value(1).toString();
        curve.UnitI = c.value(2).toString();
        curve.Info = c.value(3).toString();
        curve.U = UnpackValues(c.value(4).toByteArray());
        curve.I = UnpackValues(c.value(5).toByteArray());
    }
    *s = r;
    // Assigned whole, so the caller never sees a half-filled record.
    return true;
}

// Puts a backslash before \, % and _, so the text is matched literally by LIKE ... ESCAPE '\':
// 50%_a becomes 50\%\_a.
QString EscapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Builds the WHERE clause and its bound values in the same order, then reads the summaries. On any
// failure it returns the rows read so far, which is none, and the reason in error.
QVector<TSeriesSummary> QuerySeries(QSqlDatabase &db, const THistoryFilter &f, QString *error)
{
    QStringList where;
    QVariantList values;
    if (f.From.isValid()) {
        where << QStringLiteral("saved_at >= ?");
        // A bare date sorts before every stored time of that day, so saved_at >= From includes the
        // whole first day.
        values << f.From.toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (f.To.isValid()) {
        where << QStringLiteral("saved_at < ?");
        // To is moved one day on and compared with <, so every time on the To day, up to
        // 23:59:59.999, is included.
        values << f.To.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    }
    const struct {
        const char *column;
        const QString &text;
    } texts[] = {{"test_name_fold", f.TestName}, {"lot_no_fold", f.LotNo}, {"dut_fold", f.DUT}};
    // Each text filter matches anywhere in the folded column; an empty filter text adds no
    // condition.
    for (const auto &t : texts) {
        if (t.text.isEmpty()) continue;
        where << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(t.column));
        values << QStringLiteral("%") + EscapeLike(Fold(t.text)) + QStringLiteral("%");
    }
    if (f.Method >= 0) {
        where << QStringLiteral("method = ?");
        values << f.Method;
    }
    if (!f.Verdict.isEmpty()) {
        where << QStringLiteral("verdict = ?");
        values << f.Verdict;
    }
    // The sort column comes only from this fixed list, never from filter text, so it can be put
    // into the SQL directly.
    const char *order = "saved_at";
    switch (f.Sort) {
    case THistorySort::Time: order = "saved_at"; break;
    case THistorySort::TestName: order = "test_name_fold"; break;
    case THistorySort::LotNo: order = "lot_no_fold"; break;
    case THistorySort::DUT: order = "dut_fold"; break;
    case THistorySort::Method: order = "method"; break;
    case THistorySort::Verdict: order = "verdict"; break;
    }
    const QString direction = f.Descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QString sql = QStringLiteral("SELECT %1 FROM series").arg(QLatin1String(kSummaryColumns));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // id in the same direction breaks ties, so series with equal sort values keep a fixed order.
    sql += QStringLiteral(" ORDER BY %1%2, id%2 LIMIT ?").arg(QLatin1String(order), direction);
    // A Limit of zero or less binds -1, which SQLite reads as no limit.
    values << (f.Limit > 0 ? f.Limit : -1);
    QSqlQuery q(db);
    // Rows are read once, in order, so the driver need not keep them for scrolling back.
    q.setForwardOnly(true);
    QVector<TSeriesSummary> out;
    if (!q.prepare(sql)) {
        if (error) *error = DbError(q.lastError());
        return out;
    }
    for (const QVariant &v : values) q.addBindValue(v);
    if (!Exec(q, error)) return out;
    while (q.next()) out << SummaryFrom(q);
    return out;
}
