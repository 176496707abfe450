// The series history's database layer: schema, migrations and the statements
// shared by the station's SQLite file and the plant's PostgreSQL server.
// Used by TSeriesHistory; open to tests for the migration rules.
#pragma once

#include "series_history.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

enum class THistoryDriver { Sqlite, Postgres };

// One step of the schema: the statements that take a database from
// Version - 1 to Version. "{ID}", "{BLOB}" and "{TIME}" stand for the
// driver's types.
struct THistoryMigration {
    int Version = 0;
    QStringList Statements;
};
const QVector<THistoryMigration> &HistoryMigrations();
int KnownHistorySchemaVersion();  // the last step's version

// The schema version of an open database: 0 for one without any table;
// -1 with the reason for a file that is not a series history (damaged or
// foreign) or cannot be read. Reads only.
int HistorySchemaVersion(QSqlDatabase &db, THistoryDriver driver, QString *error);

// Runs the steps above the database's version, in order, in one transaction.
// A database of a newer version than the last step is refused untouched.
bool MigrateHistorySchema(QSqlDatabase &db, THistoryDriver driver, const QVector<THistoryMigration> &steps,
                          QString *error);

// Opens the station's file (created on first use unless readOnly) under a new
// connection name, checks it and, when writable, brings it to the known
// schema in WAL mode. A file that is not ours is never written.
QSqlDatabase OpenLocalHistory(const QString &fileName, bool readOnly, QString *error);
// Opens the plant server under a new connection name and brings it to the
// known schema. The password is read from the settings' password file.
// `socketChanged` learns the connection's socket as soon as it is connected
// (and -1 before it is closed here), so that another thread can cut a call
// that hangs.
QSqlDatabase OpenServerHistory(const TDatenbankSettings &settings, QString *error,
                               const std::function<void(int)> &socketChanged = {});
// The libpq connection options of the settings (timeouts, keepalives, TLS);
// false with the reason for a value that is not allowed.
bool ServerConnectOptions(const TDatenbankSettings &settings, QString *options, QString *error);
// True while the server still answers on the connection.
bool ServerStillAnswers(QSqlDatabase &db);
// An error state (SQLSTATE) with which the server refuses what was sent,
// not a failing connection, a timeout or a conflict that a retry could end.
bool RefusedForContent(const QString &sqlState);
// The server key of a series recorded before series had their own.
QString LegacySeriesUid(const QString &station, const QString &origin, qint64 localId);
// Closes and forgets a connection made by the functions above.
void CloseHistory(QSqlDatabase &db);

// The password file's content, when the file is safe to trust: a regular file
// owned by this user without group or other permissions.
bool ReadPasswordFile(const QString &fileName, QString *password, QString *error);

// Writes one series and its curves in one transaction; its local id (or the
// server's) in *id. `station`, `origin` and `localId` identify it on the
// server; on the server a series whose Uid is already there is left alone
// (*inserted false). A failure's SQLSTATE in *sqlState.
bool InsertSeries(QSqlDatabase &db, THistoryDriver driver, const TSeriesRecord &series, const QString &station,
                  const QString &origin, qint64 localId, qint64 *id, bool *inserted, QString *error,
                  QString *sqlState = nullptr);
bool LoadSeries(QSqlDatabase &db, qint64 id, TSeriesRecord *series, QString *error);
QVector<TSeriesSummary> QuerySeries(QSqlDatabase &db, const THistoryFilter &filter, QString *error);

// Text escaped for LIKE ... ESCAPE '\'.
QString EscapeLike(const QString &text);
