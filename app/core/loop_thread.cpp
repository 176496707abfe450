/*
 * Runs a caller's set-up once and then its step over and over on a std::thread, resting between
 * steps for the pause the step returns, on a condition variable that requestStop wakes early. The
 * owner calls start, stop, requestStop and abandon; run is the thread body, and it publishes its
 * kernel thread id so that setPriority can re-apply the priority while the thread runs. m_finished
 * is true whenever no body is running, and start joins a body that ended on its own before it
 * creates a new one. Exceptions from set-up or step go to the error callback with a running count,
 * and the loop goes on.
 */
#include "loop_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

TLoopThread::TLoopThread(TSetup setup, TStep step, TError error)
    : m_setup(std::move(setup)), m_step(std::move(step)), m_error(std::move(error))
{
    // getpriority can legitimately return -1, so errno, cleared first, is the only sign of
    // failure; on failure the base nice value is taken as 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    m_baseNice = errno == 0 ? nice : 0;
}

TLoopThread::~TLoopThread()
{
    stop();
}

void TLoopThread::start()
{
    if (m_thread.joinable()) {
        // A thread that is still running is left alone, so calling start twice creates only one
        // thread.
        if (!m_finished.load()) return;
        m_thread.join();  // finished on its own; collect it
    }
    m_stop.store(false);
    m_finished.store(false);
    m_thread = std::thread([this] { run(); });
}

void TLoopThread::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // The flag is set under the mutex that the waiting thread holds while it checks the
        // predicate, so the notify cannot slip in between that check and its sleep.
        m_stop.store(true);
    }
    m_wake.notify_all();
}

void TLoopThread::abandon()
{
    // Only a thread that is still running is detached; a finished one stays joinable, and the next
    // start or stop joins it.
    if (m_thread.joinable() && !m_finished.load()) m_thread.detach();
}

void TLoopThread::stop()
{
    requestStop();
    if (m_thread.joinable()) m_thread.join();
    m_finished.store(true);
}

void TLoopThread::setPriority(int code)
{
    m_priority.store(code);
    if (m_tid.load() != 0) applyPriority();
}

void TLoopThread::applyPriority()
{
    const long tid = m_tid.load();
    if (tid == 0) return;
    const int code = m_priority.load();
    // Linux threads have a nice value each; idle is its own scheduling class.
    // Raising above normal needs privileges; without them the thread stays normal.
    // Steps relative to the nice value the program runs with.
    static const int niceStep[] = {19, 10, 5, 0, -5, -10, -15};
    sched_param param{};
    // Codes at or below idle switch to the SCHED_IDLE class and leave the nice value untouched.
    if (code <= kPriorityIdle) {
        sched_setscheduler(static_cast<pid_t>(tid), SCHED_IDLE, &param);
        return;
    }
    sched_setscheduler(static_cast<pid_t>(tid), SCHED_OTHER, &param);
    const int index = code > kPriorityTimeCritical ? kPriorityTimeCritical : code;
    int nice = m_baseNice + niceStep[index];
    // The result is clamped to Linux's nice range; for example, a base of 10 with code 1 gives 10
    // + 19 = 29, which becomes 19, and a base of 0 with code 4 gives -5.
    nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

void TLoopThread::run()
{
    // The kernel thread id is what sched_setscheduler and setpriority accept to target this one
    // thread instead of the whole process.
    m_tid.store(static_cast<long>(syscall(SYS_gettid)));
    applyPriority();
    m_starts.fetch_add(1);
    int errors = 0;
    auto guarded = [&](auto &&call) {
        try {
            call();
        } catch (const std::exception &e) {
            if (m_error) m_error(QString::fromLocal8Bit(e.what()), ++errors);
        } catch (...) {
            if (m_error) m_error(QStringLiteral("?"), ++errors);
        }
    };
    guarded([&] {
        if (m_setup) m_setup();
    });
    while (!m_stop.load()) {
        std::chrono::microseconds pause{0};
        // pause is reset to 0 on every round, so a step that throws is retried at once; without a
        // step, the loop rests 1000 microseconds.
        guarded([&] { pause = m_step ? m_step() : std::chrono::microseconds(1000); });
        if (pause.count() > 0) {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            // The predicate ends the rest as soon as a stop is requested, so stop does not wait
            // out a long pause.
            m_wake.wait_for(lock, pause, [this] { return m_stop.load(); });
        }
    }
    // The id is cleared before the thread is marked finished, so setPriority stops targeting a
    // thread that is ending.
    m_tid.store(0);
    m_finished.store(true);
}
