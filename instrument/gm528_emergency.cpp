#include "gm528_emergency.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>

namespace {

std::atomic<int> g_line{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

constexpr char kStop[] = "R;";

void WriteStop()
{
    const int fd = g_line.load();
    if (fd < 0) return;
    // One attempt: a line that takes nothing now will not take it later.
    const ssize_t written = ::write(fd, kStop, sizeof kStop - 1);
    (void)written;
}

void OnCrash(int sig)
{
    WriteStop();
    // SA_RESETHAND has put the default action back; SA_NODEFER lets it through now.
    raise(sig);
}

void OnExit()
{
    WriteStop();
}

}  // namespace

void SetEmergencyStopLine(int fd)
{
    g_line.store(fd);
}

void ClearEmergencyStopLine(int fd)
{
    int expected = fd;
    g_line.compare_exchange_strong(expected, -1);
}

void InstallEmergencyStop()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    // A stack overflow leaves no stack for the handler: it runs on one of its own.
    static char altStack[64 * 1024];
    stack_t st{};
    st.ss_sp = altStack;
    st.ss_size = sizeof altStack;
    sigaltstack(&st, nullptr);
    struct sigaction sa{};
    sa.sa_handler = OnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL}) sigaction(sig, &sa, nullptr);
    std::atexit(OnExit);
}
