// gm528sim: the simulated GM528 test set on a pseudo-terminal.
//
//   gm528sim [--link PATH] [--bench FILE] [--control SOCKET] [--preset NAME] [--speed F]
//            [--demo] [--seed N]
//
// Prints the terminal's device path as its first line, then answers control lines read
// from standard input (and from clients of the control socket) with one line each.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_state.h"
#include "gm528_device.h"

using namespace tk419sim;

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

struct Options {
    std::string link;
    std::string bench;
    std::string control;
    std::string preset;
    std::string speed;
    bool demo = false;
    uint64_t seed = 1;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: gm528sim [--link PATH] [--bench FILE] [--control SOCKET] [--preset NAME]\n"
                 "                [--speed FACTOR] [--demo] [--seed N]\n"
                 "  --bench defaults to $%s; without either the scope library free-runs.\n",
                 kBenchEnv);
}

bool parseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--link") {
            if (!value(&o->link)) return false;
        } else if (a == "--bench") {
            if (!value(&o->bench)) return false;
        } else if (a == "--control") {
            if (!value(&o->control)) return false;
        } else if (a == "--preset") {
            if (!value(&o->preset)) return false;
        } else if (a == "--speed") {
            if (!value(&o->speed)) return false;
        } else if (a == "--demo") {
            o->demo = true;
        } else if (a == "--seed") {
            std::string s;
            if (!value(&s)) return false;
            o->seed = std::strtoull(s.c_str(), nullptr, 10);
        } else {
            return false;
        }
    }
    return true;
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A line-based control stream: standard input with standard output, or a socket client.
struct ControlStream {
    int in = -1;
    int out = -1;
    std::string buffer;   // received, not yet a whole line
    std::string pending;  // answers the client has not taken yet (socket clients)
    bool socket = false;
    bool atEof = false;
};

// Answers a socket client may leave unread before it is dropped: one that never reads
// must not hold up the simulator or grow without end.
constexpr size_t kMaxControlBacklog = 64 * 1024;
// Replies due on the line but not yet taken by the terminal.
constexpr size_t kMaxLineBacklog = 64 * 1024;

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes what the client takes now; false when the client is gone.
bool flushPending(ControlStream &cs)
{
    while (!cs.pending.empty()) {
        ssize_t n = ::send(cs.out, cs.pending.data(), cs.pending.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        cs.pending.erase(0, static_cast<size_t>(n));
    }
    return true;
}

// Sends an answer; false when the client is gone or has left too much unread.
bool answer(ControlStream &cs, const std::string &line)
{
    if (!cs.socket) {
        writeAll(cs.out, line);  // the operator's own console: waited for, never dropped
        return true;
    }
    cs.pending += line;
    return flushPending(cs) && cs.pending.size() <= kMaxControlBacklog;
}

void closeStream(ControlStream &cs)
{
    if (cs.socket && cs.in >= 0) ::close(cs.in);
    cs.in = -1;
}

// True while no program has the terminal's far side open.
bool lineHungUp(int master)
{
    pollfd p{master, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

// Empties the far side's input queue: replies written before the last program closed
// the line must not reach the next one. Best effort; the open fails if a program
// has meanwhile taken the line exclusively, and then it is no longer free anyway.
void flushFarSide(const char *device)
{
    int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    tcflush(fd, TCIFLUSH);
    ::close(fd);
}

// Creates the link only over nothing or over an old symbolic link, never over a file.
bool makeLink(const std::string &link, const std::string &target)
{
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "gm528sim: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "gm528sim: cannot create %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void removeLinkIfOurs(const std::string &link, const std::string &target)
{
    if (link.empty()) return;
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

int openControlSocket(const std::string &path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "gm528sim: control socket path too long\n");
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    mode_t old = umask(0077);
    int rc = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "gm528sim: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!parseOptions(argc, argv, &opt)) {
        usage();
        return 2;
    }
    if (opt.bench.empty()) {
        const char *env = std::getenv(kBenchEnv);
        if (env) opt.bench = env;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("gm528sim: pseudo-terminal");
        return 1;
    }
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0) {
        std::perror("gm528sim: ptsname");
        return 1;
    }
    const std::string device = name;
    // Make the far side raw (no echo, no line editing) for clients that do not set it;
    // the setting stays with the terminal. It is closed again so that the master reports
    // a hang-up whenever no program holds the line.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::perror("gm528sim: open terminal");
        return 1;
    }
    termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);
    setNonBlocking(master);

    Gm528Device dev(opt.seed);
    int64_t now = monotonicNs();
    if (!opt.preset.empty() && dev.control("preset " + opt.preset, now, nullptr).rfind("ok", 0) != 0) {
        std::fprintf(stderr, "gm528sim: unknown preset %s\n", opt.preset.c_str());
        return 2;
    }
    if (!opt.speed.empty() && dev.control("speed " + opt.speed, now, nullptr).rfind("ok", 0) != 0) {
        std::fprintf(stderr, "gm528sim: bad speed %s\n", opt.speed.c_str());
        return 2;
    }
    if (opt.demo) dev.control("demo on", now, nullptr);

    BenchFile bench;
    if (!opt.bench.empty()) {
        std::string error;
        if (!bench.create(opt.bench, dev.bench(), &error)) {
            std::fprintf(stderr, "gm528sim: cannot create bench state %s: %s\n", opt.bench.c_str(),
                         error.c_str());
            return 1;
        }
    }
    if (!opt.link.empty() && !makeLink(opt.link, device)) return 1;
    int listener = opt.control.empty() ? -1 : openControlSocket(opt.control);
    if (!opt.control.empty() && listener < 0) {
        removeLinkIfOurs(opt.link, device);
        return 1;
    }

    std::printf("%s\n", device.c_str());
    std::fflush(stdout);

    std::vector<ControlStream> streams;
    streams.push_back({STDIN_FILENO, STDOUT_FILENO, "", "", false, false});
    std::string pendingOut;  // bytes due but not yet taken by the terminal
    bool quit = false;
    int64_t lastBeat = 0;

    while (!quit && !gStop) {
        now = monotonicNs();
        int timeoutMs = 5;
        if (!dev.outgoing().empty()) {
            int64_t wait = (dev.outgoing().front().dueNs - now) / 1000000;
            timeoutMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(timeoutMs, wait)));
        }
        std::vector<pollfd> fds;
        // A free line reports a hang-up all the time: it is looked at once a pass instead.
        fds.push_back({dev.lineHeld() ? master : -1, POLLIN, 0});
        if (listener >= 0) fds.push_back({listener, POLLIN, 0});
        for (const ControlStream &s : streams) {
            short events = 0;
            if (s.in >= 0 && !s.atEof) events |= POLLIN;
            if (s.in >= 0 && !s.pending.empty()) events |= POLLOUT;
            fds.push_back({s.in, events, 0});
        }
        int rc = poll(fds.data(), fds.size(), timeoutMs);
        if (rc < 0 && errno != EINTR) break;
        now = monotonicNs();

        // Read first, then ask whether the line is held. A device carries out what
        // reached it, also from a program that has gone since (its last "R;" written
        // while crashing); only its replies are dropped then, and a command it left
        // unfinished does not run into the next program's bytes.
        std::string received;
        char buf[512];
        for (int reads = 0; reads < 64; ++reads) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            received.append(buf, static_cast<size_t>(n));
        }
        const bool wasHeld = dev.lineHeld();
        const bool held = !lineHungUp(master);
        if (!received.empty()) dev.receive(received, now);
        dev.setLineHeld(held);
        if (!held) {
            pendingOut.clear();
            if (wasHeld) flushFarSide(name);
        }

        size_t k = 1;
        if (listener >= 0) {
            if (fds[k].revents & POLLIN) {
                int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client >= 0) streams.push_back({client, client, "", "", true, false});
            }
            ++k;
        }
        for (size_t s = 0; s < streams.size(); ++s, ++k) {
            ControlStream &cs = streams[s];
            if (k >= fds.size() || cs.in < 0) continue;
            if (cs.socket && (fds[k].revents & (POLLOUT | POLLERR | POLLHUP)) && !flushPending(cs)) {
                closeStream(cs);
                continue;
            }
            if (cs.atEof || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char line[1024];
            ssize_t n = ::read(cs.in, line, sizeof line);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // Standard input at its end: keep running, controlled by signals or the socket.
                if (!cs.socket) cs.in = -1;
                cs.atEof = true;
                continue;
            }
            cs.buffer.append(line, static_cast<size_t>(n));
            size_t nl;
            while (cs.in >= 0 && (nl = cs.buffer.find('\n')) != std::string::npos) {
                std::string text = cs.buffer.substr(0, nl);
                cs.buffer.erase(0, nl + 1);
                if (!text.empty() && text.back() == '\r') text.pop_back();
                std::string reply = dev.control(text, now, &quit);
                if (!reply.empty() && !answer(cs, reply + "\n")) closeStream(cs);
            }
            if (cs.buffer.size() > 4096) cs.buffer.clear();
        }
        // A socket client that has ended goes once it has taken its answers.
        for (size_t s = streams.size(); s-- > 1;) {
            ControlStream &cs = streams[s];
            if (cs.in >= 0 && cs.atEof && cs.pending.empty()) closeStream(cs);
            if (cs.in < 0) streams.erase(streams.begin() + static_cast<long>(s));
        }

        dev.tick(now);
        // Publish what the test set applies before its reply can be seen.
        if (bench.isOpen()) {
            if (dev.takeBenchChanged()) bench.publish(dev.bench());
            if (now - lastBeat > 100000000) {
                bench.heartbeat();
                lastBeat = now;
            }
        }
        if (!dev.lineHeld()) {
            dev.setLineHeld(false);  // nobody takes what was queued during this pass
        } else {
            if (pendingOut.size() < kMaxLineBacklog)
                pendingOut += dev.takeDue(now, kMaxLineBacklog - pendingOut.size());
            while (!pendingOut.empty()) {
                ssize_t n = ::write(master, pendingOut.data(), pendingOut.size());
                if (n <= 0) break;  // the terminal is full: try again on the next pass
                pendingOut.erase(0, static_cast<size_t>(n));
            }
        }
    }

    bench.markEnded();
    removeLinkIfOurs(opt.link, device);
    if (listener >= 0) unlink(opt.control.c_str());
    return 0;
}
