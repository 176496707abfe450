// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT) as an
// event of the thread that created the watch: the handler only writes the
// signal's number into a pipe, which that thread reads. The program then ends
// in order, as by its own close command.
#pragma once

#include <QObject>

class QSocketNotifier;

class TEndSignals : public QObject {
    Q_OBJECT
public:
    // One watch per process; a second one installs nothing.
    explicit TEndSignals(QObject *parent = nullptr);
    ~TEndSignals() override;  // the signals take their default course again

Q_SIGNALS:
    void endRequested(int sig);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

// "SIGTERM" and so on, for the log.
QString SignalName(int sig);
