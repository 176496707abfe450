/*
 * Runs a gm528sim child for tests. start spawns it with its standard input and output on pipes and
 * takes the first output line as the pseudo-terminal path; control sends later lines over the same
 * pipes. The terminal is opened raw as a separate port, and send, readReply, readFor and transact
 * move bytes over it. A buffer keeps any bytes that follow a reply for the next read. stop closes
 * the port and sends SIGTERM, then SIGKILL if the child has not ended after 5 s.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char **environ;

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // True only when poll reports data; both time-out and error give false.
    return poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

// Parses the number after the first 'I'. stoi stops at the comma, so "I5,0,1500,12345#" gives 5
// and "E6I0,0#" gives 0. A missing 'I', nothing after it, or no leading number gives -1.
int statusOf(const std::string &reply)
{
    size_t at = reply.find('I');
    if (at == std::string::npos || at + 1 >= reply.size()) return -1;
    try {
        return std::stoi(reply.substr(at + 1));
    } catch (...) {
        return -1;
    }
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The dup2 copies on descriptors 0 and 1 survive exec, while the close-on-exec originals are
    // closed in the child.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string program = TK419_BUILD_DIR "/gm528sim";
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into argStore's strings, so argStore must live until posix_spawn has returned.
    for (std::string &a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    // The child gets the parent's environment with extraEnv appended after it.
    for (char **e = environ; *e; ++e) envStore.push_back(*e);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp;
    for (std::string &e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the child's pipe ends, so a read sees end of file once the child exits.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    // start succeeds only if a first line, the device path, arrives within 10 s.
    device_ = readLine(fromChild_, &stdoutBuffer_, 10000);
    return !device_.empty();
}

int SimProcess::waitForExit(int timeoutMs)
{
    if (pid_ < 0) return -1;
    // Checks waitpid every 10 ms. An exit by signal gives -1, and pid_ is reset so stop does not
    // signal a process that has already been reaped.
    for (int64_t end = nowMs() + timeoutMs; nowMs() < end;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    return -1;
}

void SimProcess::stop()
{
    closePort();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // pid_ is still above zero only when the wait timed out; a child killed by a signal has
        // already been reaped.
        if (waitForExit(5000) < 0 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    toChild_ = fromChild_ = -1;
}

std::string SimProcess::readLine(int fd, std::string *buffer, int timeoutMs)
{
    // Hands out buffered lines first and keeps any bytes after the newline for the next call.
    // Time-out, end of file and read errors all return "", which the caller cannot tell from an
    // empty line.
    for (int64_t end = nowMs() + timeoutMs;;) {
        size_t nl = buffer->find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer->substr(0, nl);
            buffer->erase(0, nl + 1);
            return line;
        }
        int64_t left = end - nowMs();
        if (left <= 0 || !waitReadable(fd, static_cast<int>(left))) return "";
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return "";
        buffer->append(buf, static_cast<size_t>(n));
    }
}

std::string SimProcess::control(const std::string &line, int timeoutMs)
{
    std::string text = line + "\n";
    // A short write counts as failure and returns "".
    if (write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    return readLine(fromChild_, &stdoutBuffer_, timeoutMs);
}

bool SimProcess::openPort()
{
    port_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port_ < 0) return false;
    termios t;
    tcgetattr(port_, &t);
    // Raw mode, so the terminal layer neither echoes nor translates bytes such as carriage
    // returns.
    cfmakeraw(&t);
    tcsetattr(port_, TCSANOW, &t);
    return true;
}

void SimProcess::closePort()
{
    if (port_ >= 0) close(port_);
    port_ = -1;
    // Drops bytes buffered from the old port, so a reopened port starts empty.
    portBuffer_.clear();
}

bool SimProcess::portReadable(int timeoutMs)
{
    return port_ >= 0 && waitReadable(port_, timeoutMs);
}

void SimProcess::send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(port_, bytes.data() + done, bytes.size() - done);
        // Stops silently on an error or a zero write.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string SimProcess::readReply(int timeoutMs)
{
    for (int64_t end = nowMs() + timeoutMs;;) {
        // Each reply ends at the first '#', which is included. A buffer holding "A#V100#" gives
        // "A#" and then "V100#". On time-out the partial bytes are returned and the buffer is
        // emptied.
        size_t hash = portBuffer_.find('#');
        if (hash != std::string::npos) {
            std::string reply = portBuffer_.substr(0, hash + 1);
            portBuffer_.erase(0, hash + 1);
            return reply;
        }
        int64_t left = end - nowMs();
        if (left <= 0 || !waitReadable(port_, static_cast<int>(left))) {
            std::string partial;
            partial.swap(portBuffer_);
            return partial;
        }
        char buf[256];
        ssize_t n = read(port_, buf, sizeof buf);
        if (n > 0) portBuffer_.append(buf, static_cast<size_t>(n));
    }
}

std::string SimProcess::readFor(int timeoutMs)
{
    for (int64_t end = nowMs() + timeoutMs;;) {
        int64_t left = end - nowMs();
        // Reads until the deadline or a quiet wait, then returns everything received, including
        // bytes left over from earlier reads.
        if (left <= 0 || !waitReadable(port_, static_cast<int>(left))) break;
        char buf[256];
        ssize_t n = read(port_, buf, sizeof buf);
        if (n > 0) portBuffer_.append(buf, static_cast<size_t>(n));
    }
    std::string all;
    all.swap(portBuffer_);
    return all;
}

std::string SimProcess::transact(const std::string &command, int timeoutMs)
{
    send(command);
    return readReply(timeoutMs);
}
