#include "orvlib_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};

void OnEndSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

}  // namespace

TEndSignals::TEndSignals(QObject *parent) : QObject(parent)
{
    if (g_taken.exchange(true)) return;
    // The pipe stays for the life of the process: a handler still running on
    // another thread must never write into a descriptor that was reused.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_taken = false;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TEndSignals::readPipe);
    struct sigaction sa{};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
}

TEndSignals::~TEndSignals()
{
    if (!m_notifier) return;
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    g_taken = false;
}

void TEndSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t k = 0; k < n; ++k) Q_EMIT endRequested(bytes[k]);
}

QString SignalName(int sig)
{
    switch (sig) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGQUIT:
            return QStringLiteral("SIGQUIT");
        default:
            return QStringLiteral("signal ") + QString::number(sig);
    }
}
