#include "orvlib_logging.h"

#include "orvlib_fil.h"
#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_update.h"

#include <QCoreApplication>
#include <QFile>
#include <QRecursiveMutex>
#include <QTimer>

#include <deque>
#include <memory>

#include <sys/file.h>

namespace {

struct TLogItem {
    QDateTime time;
    QString source;
    QString text;
};

QDateTime SystemClock()
{
    return QDateTime::currentDateTime();
}
TLogClock g_clock = SystemClock;

class TOrvLogFile {
public:
    TOrvLogFile()
    {
        baseName = AppName;
        // The argument is outside text: it must not lead the file into another folder.
        if (!CommandLineArguments.isEmpty())
            baseName += QLatin1Char('_') + SafeFileComponent(CommandLineArguments.first().trimmed());
        baseName = baseName.left(255);
        dateText = g_clock().toString(QStringLiteral("yyMMdd"));
        open();
        if (QCoreApplication::instance()) {
            timer = std::make_unique<QTimer>();
            timer->setInterval(60000);
            QObject::connect(timer.get(), &QTimer::timeout, [this] { onTimer(); });
            timer->start();
        }
    }

    void enqueue(const QString &source, const QString &text, const QDateTime &time)
    {
        if (!isOpen) return;
        const QString trimmed = text.trimmed();
        QMutexLocker lock(&queueLock);
        if (!queue.empty() && queue.back().text == trimmed) return;
        queue.push_back(TLogItem{time, PadRight(source, 10), trimmed});
    }

    void flush()
    {
        if (!anyOpened) return;
        QMutexLocker lock(&queueLock);
        while (!queue.empty()) {
            const TLogItem item = queue.front();
            queue.pop_front();
            const QString day = item.time.toString(QStringLiteral("yyMMdd"));
            if (day != dateText) {
                bookkeeping("Closed Logfile ");
                file.close();
                isOpen = false;
                dateText = day;
                open(/*dayChange=*/true);
            }
            // Nothing is ever written to a closed file; an entry without a file is dropped.
            if (file.isOpen()) {
                writeLine(FormatTimeMs(item.time) + QLatin1Char(';') + item.source + QLatin1Char(';') +
                          item.text);
            }
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
        }
        file.flush();
    }

    void close()
    {
        isOpen = false;
        flush();
        if (file.isOpen()) {
            bookkeeping("Closed Logfile ");
            file.close();
        }
        if (timer) timer->stop();
    }

    QString fileName;

private:
    void open(bool dayChange = false)
    {
        // A log is not started while the program ends; a day change met by the
        // final flush still gets its file, so the last entries are kept.
        if (ProgramEnding && !dayChange) return;
        fileName = CommonAppPath + QLatin1Char('/') + baseName + QLatin1Char('_') + dateText +
                   QStringLiteral(".Log");
        if (!QFile::exists(fileName)) {
            QFile create(fileName);
            if (!create.open(QIODevice::WriteOnly)) return;
            create.write(ToCp1252(lineText(bookkeepingText("Create Logfile "))));
            create.close();
        }
        const QString copy = CommonAppPath + QLatin1Char('/') + baseName + QStringLiteral("_Falkner_") +
                             dateText + QStringLiteral(".ini");
        if (!QFile::exists(copy)) {
            ApplySettingsUpdate();
            // An unreadable settings file was reported; an empty copy would stand for the day.
            if (!SettingsReadFailed()) {
                WriteFileAtomic(copy, ToCp1252(SettingsDocument().toText()));
                IniRelease();
            }
        }
        file.setFileName(fileName);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return;
        // Others may read the log but not write it: a second instance with the same
        // argument keeps no log rather than mixing its lines into this one.
        if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
            file.close();
            return;
        }
        bookkeeping("Open Logfile ");
        isOpen = true;
        anyOpened = true;
    }

    QString bookkeepingText(const char *what) const
    {
        return FormatTimeMs(g_clock()) + QStringLiteral(";LOG       ;") + QLatin1String(what) + fileName +
               QLatin1Char(';');
    }
    void bookkeeping(const char *what) { writeLine(bookkeepingText(what), /*filter=*/false); }

    static QString lineText(const QString &line) { return line + QStringLiteral("\r\n"); }

    void writeLine(const QString &line, bool filter = true)
    {
        const QByteArray bytes = ToCp1252(lineText(filter ? ControlCharsToBlank(line) : line));
        if (file.write(bytes) != bytes.size()) writeFailed = true;
    }

    void onTimer()
    {
        timer->stop();
        writeFailed = false;
        flush();
        // A failing flush leaves the timer off: what is queued is written at program end.
        if (!ProgramEnding && !writeFailed) timer->start();
    }

    QString baseName;
    QString dateText;
    QFile file;
    bool isOpen = false;
    bool writeFailed = false;
    std::deque<TLogItem> queue;
    QRecursiveMutex queueLock;
    std::unique_ptr<QTimer> timer;

public:
    bool anyOpened = false;
};

std::unique_ptr<TOrvLogFile> g_log;

}  // namespace

void Log(const QString &source, const QString &text)
{
    if (!ProgrammSettings().COM_Logging) return;
    if (!g_log) g_log = std::make_unique<TOrvLogFile>();
    g_log->enqueue(source, text, g_clock());
}

void FlushLog()
{
    if (g_log) g_log->flush();
}

void CloseLog()
{
    if (g_log) g_log->close();
}

void SetLogClock(TLogClock clock)
{
    g_clock = clock ? clock : SystemClock;
}

void ResetLogForTests()
{
    g_log.reset();
}

QString CurrentLogFileName()
{
    return g_log ? g_log->fileName : QString();
}
