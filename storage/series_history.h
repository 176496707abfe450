// The series history: every saved series also kept in a database (SQLite on
// the station, optionally sent on to the plant's PostgreSQL server), so that
// series can be searched, compared and exported. The files of a series stay
// its primary record; nothing here may stop or delay writing them.
// Headless (QtCore + QtSql).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// One curve of a series, in the units it was shown in.
struct THistoryCurve {
    QVector<double> U;  // in UnitU
    QVector<double> I;  // in UnitI
    QString UnitU = QStringLiteral("V");
    QString UnitI = QStringLiteral("uA");
    QString Info;  // the device's result text of this curve's test
};

// Everything recorded of one saved series.
struct TSeriesRecord {
    qint64 Id = 0;  // assigned by the local database
    // The series' key on the plant server, made when it is first recorded:
    // a restored or rolled-back station file reuses local ids, never this.
    QString Uid;
    QDateTime Time;  // when it was saved (local time)
    QString FileStem;  // RunFileStem
    QString Title;  // Testtitel
    QString TestName;  // Testheader
    int Index = 0;  // LfdNr
    int Method = 0;  // the device's test method of the last result
    QStringList ParameterTexts;  // the nine parameter display texts, in screen order
    QString ParameterSet;  // the parameter set's (catalogue row's) name; may be empty
    QStringList ResultTexts;  // the device's result texts
    QStringList DirectValues;  // the direct-test values as shown
    bool MesMode = false;
    QString LotNo, DUT, ProcessStep;
    THistoryCurve R, D;
    QString Verdict;  // "", "i.O." or "n.i.O." (only with a reference set)
    QStringList Files;  // the paths of the files the save wrote
};

// One line of the browser's list (no curve points).
struct TSeriesSummary {
    qint64 Id = 0;
    QDateTime Time;
    QString FileStem, Title, TestName;
    int Index = 0;
    int Method = 0;
    QString LotNo, DUT, Verdict;
    int PointsR = 0, PointsD = 0;
};

enum class THistorySort { Time, TestName, LotNo, DUT, Method, Verdict };

// Empty texts, invalid dates and Method < 0 do not filter. Texts match as a
// case-insensitive part of the field, never as SQL.
struct THistoryFilter {
    QDate From, To;  // inclusive
    QString TestName, LotNo, DUT;
    int Method = -1;
    QString Verdict;
    THistorySort Sort = THistorySort::Time;
    bool Descending = true;
    int Limit = 1000;
};

// Section "Datenbank" of FALKNER.INI.
struct TDatenbankSettings {
    bool Aktiv = true;  // record series at all
    QString Datei;  // the station's database file; empty: "Data/tk419_series.sqlite" of the station
    // The plant server; an empty Server: none.
    QString Server;
    int Port = 5432;
    QString Datenbankname = QStringLiteral("tk419");
    QString Benutzer;
    // A file holding only the password, readable by the station's user alone;
    // empty: libpq's own means (~/.pgpass, PGPASSFILE, peer or certificate).
    QString Passwortdatei;
    QString Station;  // this station's name on the server; empty: the host name
    // TLS to the server: libpq's sslmode (empty: libpq's default) and the file
    // of the root certificate that the server's certificate must chain to.
    QString SSLModus;
    QString SSLStammzertifikat;
    // A statement or lock wait on the server ends after this; a dead network
    // path is noticed after about the same time.
    int Zeitlimit_s = 30;
};
TDatenbankSettings ReadDatenbankSettings();
extern const char *const kSectionDatenbank;  // "Datenbank"

// State for the operator.
struct THistoryStatus {
    bool LocalOk = false;
    QString LocalError;  // the last local failure, translated; empty when none
    bool ServerConfigured = false;
    bool ServerReachable = false;
    int Queued = 0;  // series recorded locally and not yet on the server
    int Held = 0;  // series not yet in the local database (kept in memory, tried again at the next Record)
    int SetAside = 0;  // series the server refused for their content; kept locally, never sent
    QString ServerError;
};

// Owns the local database, a worker thread that records series in it and,
// with a server, a second one that sends the queue: a stalled server never
// delays local recording. Every call returns at once; failures are reported
// through Status() (and once each through the error callback).
class TSeriesHistory {
public:
    explicit TSeriesHistory(const TDatenbankSettings &settings);
    // Finishes what is queued locally; a send in progress gets a few seconds,
    // then its connection is cut (the series stays queued).
    ~TSeriesHistory();

    // Hands the series to the worker: one transaction in the local database,
    // then, with a server, sent in order and exactly once.
    void Record(const TSeriesRecord &series);
    // Waits until everything handed over so far is written locally and a send
    // attempt has been made since (tests).
    void Flush();
    // Waits only for the local writing.
    void FlushLocal();
    THistoryStatus Status() const;
    // Called on the worker thread, once for each new failure (local or
    // server), with a translated text; the receiver queues it to its own thread.
    void SetErrorHandler(std::function<void(const QString &)> handler);

    // Reading (the browser), on the caller's thread with its own connection.
    QVector<TSeriesSummary> Query(const THistoryFilter &filter, QString *error = nullptr) const;
    bool Load(qint64 id, TSeriesRecord *series, QString *error = nullptr) const;
    // Chosen series as CSV (one row per point of each curve, with the series'
    // fields): numbers with the station's decimal mark, the method as the
    // browser's list shows it.
    bool ExportCsv(const QVector<qint64> &ids, const QString &fileName, QString *error = nullptr) const;

    QString LocalFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// "R", "D", "R direkt", "D direkt"; the number for any other method.
QString MethodName(int method);

// One text field of the CSV export: quoted where it holds a separator, a quote
// or a line break, and kept text where a spreadsheet would read a formula
// (first character =, +, -, @, tab or carriage return: a quote is put before).
QString CsvTextField(const QString &text);
