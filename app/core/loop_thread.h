// A restartable looping thread: start runs the set-up once, then the step
// repeatedly until stopped; a later start creates a new thread and runs the
// set-up again.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Priority codes (from ScanPrioritaet).
enum TThreadPriority : int {
    kPriorityIdle = 0,
    kPriorityLowest = 1,
    kPriorityLower = 2,
    kPriorityNormal = 3,
    kPriorityHigher = 4,
    kPriorityHighest = 5,
    kPriorityTimeCritical = 6,
};

class TLoopThread {
public:
    using TSetup = std::function<void()>;
    // Returns how long to rest before the next step (zero: go on at once).
    using TStep = std::function<std::chrono::microseconds()>;
    // An exception escaped set-up or step: its text and how many there were
    // since this thread started (1 for the first). The loop goes on.
    using TError = std::function<void(const QString &what, int countSinceStart)>;

    TLoopThread(TSetup setup, TStep step, TError error = nullptr);
    ~TLoopThread();  // stops and waits
    TLoopThread(const TLoopThread &) = delete;
    TLoopThread &operator=(const TLoopThread &) = delete;

    // Creates the thread unless one is running. Owner's thread only.
    void start();
    // Ends the thread and waits for it.
    void stop();
    // The shutdown form of stop.
    void terminateAndWait() { stop(); }
    // Asks the thread to end without waiting for it (see terminated()).
    void requestStop();
    // Gives up on a thread that did not end when asked (a driver call that
    // hangs): it is no longer waited for, here or by the destructor. Whatever
    // it uses must then stay allocated until the process ends.
    void abandon();
    // No thread is running (never started, stopped, or finished).
    bool terminated() const { return m_finished.load(); }
    bool running() const { return !terminated(); }

    // Applied to a running thread at once (as far as the system allows) and
    // to every later start.
    void setPriority(int code);
    int priority() const { return m_priority.load(); }

    // Number of set-ups run so far (tests see restarts).
    int starts() const { return m_starts.load(); }

private:
    void run();
    void applyPriority();

    TSetup m_setup;
    TStep m_step;
    TError m_error;
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{true};
    std::atomic<int> m_priority{kPriorityNormal};
    std::atomic<int> m_starts{0};
    std::atomic<long> m_tid{0};
    int m_baseNice = 0;
};
