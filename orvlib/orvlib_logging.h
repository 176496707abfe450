// orvlib_Logging: the daily log of what the operator was shown.
#pragma once

#include <QDateTime>
#include <QString>

// Queues an entry (source padded to 10 columns). Entries reach the file at
// most once a minute, and at program end. Never throws; a folder that cannot
// be written only loses the log, never the program.
void Log(const QString &source, const QString &text);

// Writes what is queued now (the minute timer does this on its own).
void FlushLog();
// Program end: no more entries, flush, "Closed Logfile", close.
void CloseLog();

// Test hooks: the clock the log uses, and forgetting all log state.
using TLogClock = QDateTime (*)();
void SetLogClock(TLogClock clock);
void ResetLogForTests();
QString CurrentLogFileName();
