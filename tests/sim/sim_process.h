// A gm528sim process for tests: started with pipes on its standard input and output,
// reached over its pseudo-terminal, ended with SIGTERM.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts build/gm528sim with the arguments; extraEnv holds "NAME=value" entries.
    bool start(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {});
    // Waits for the process to end after "quit"; returns its exit status or -1.
    int waitForExit(int timeoutMs);
    void stop();

    const std::string &device() const { return device_; }

    // One control line; returns the answer line (empty on time-out).
    std::string control(const std::string &line, int timeoutMs = 5000);

    // Opens the device raw (as the program's serial port would).
    bool openPort();
    void closePort();
    void send(const std::string &bytes);
    // Whether bytes wait on the line, without taking them.
    bool portReadable(int timeoutMs);
    // Collects received bytes until a "#" arrives or the time is up.
    std::string readReply(int timeoutMs = 3000);
    // Whatever arrives within timeoutMs, without waiting for a terminator.
    std::string readFor(int timeoutMs);
    std::string transact(const std::string &command, int timeoutMs = 3000);
    // Polls "I;" until the status field satisfies the predicate; returns the last reply.
    template <class Pred>
    std::string pollStatus(Pred pred, int timeoutMs = 20000);

private:
    std::string readLine(int fd, std::string *buffer, int timeoutMs);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int port_ = -1;
    std::string stdoutBuffer_;
    std::string portBuffer_;
    std::string device_;
};

int statusOf(const std::string &iReply);  // field 1 of an I reply, -1 if none

template <class Pred>
std::string SimProcess::pollStatus(Pred pred, int timeoutMs)
{
    std::string last;
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        last = transact("I;");
        if (pred(statusOf(last))) return last;
        usleep(20000);
    }
    return last;
}
