// gm528sim over its pseudo-terminal: the wire format, every command and reply, the
// status rules of a test cycle, the control commands and the bench state it shares.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_model.h"
#include "bench_state.h"
#include "gm528_device.h"
#include "hs3.h"
#include "hs3simu_ext.h"
#include "sim_process.h"

using namespace tk419sim;

namespace {

std::vector<std::string> fieldsOf(const std::string &reply, char letter)
{
    std::vector<std::string> out;
    size_t at = reply.find(letter);
    if (at == std::string::npos) return out;
    std::string rest = reply.substr(at + 1);
    if (!rest.empty() && rest.back() == '#') rest.pop_back();
    std::string cur;
    for (char ch : rest) {
        if (ch == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

bool isRunning(int status)
{
    return status == 1 || status == 2;
}

// The statuses seen keep the order of `expected` and end with its last; a short phase may
// pass between two polls.
bool followsInOrder(const std::vector<int> &seen, const std::vector<int> &expected)
{
    size_t k = 0;
    for (int s : seen) {
        while (k < expected.size() && expected[k] != s) ++k;
        if (k == expected.size()) return false;
    }
    return !seen.empty() && seen.back() == expected.back();
}

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int connectControl(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads from fd until `done` holds for what was read, the peer closes or the time is up.
std::string readUntil(int fd, const std::function<bool(const std::string &)> &done, int timeoutMs,
                      bool *closed = nullptr)
{
    std::string got;
    if (closed) *closed = false;
    for (int64_t end = steadyMs() + timeoutMs; !done(got);) {
        int64_t left = end - steadyMs();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            // A client dropped with commands still unread learns it as a reset.
            if (closed) *closed = n == 0 || errno == ECONNRESET;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

class Gm528SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        benchPath_ = ::testing::TempDir() + "gm528sim_bench_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(sim_.start({"--bench", benchPath_, "--preset", "open"}));
        ASSERT_EQ(sim_.device().rfind("/dev/pts/", 0), 0u) << sim_.device();
        ASSERT_TRUE(sim_.openPort());
    }
    void TearDown() override
    {
        sim_.stop();
        unlink(benchPath_.c_str());
    }

    BenchState readBench()
    {
        BenchFile f;
        BenchState s;
        EXPECT_TRUE(f.openExisting(benchPath_));
        EXPECT_TRUE(f.read(&s, monotonicNs()));
        return s;
    }

    // Runs the test started by "S;" to its end and returns every status seen, in order.
    std::vector<int> followTest(std::string *lastReply)
    {
        std::vector<int> seen;
        for (int i = 0; i < 2000; ++i) {
            std::string r = sim_.transact("I;");
            int st = statusOf(r);
            if (seen.empty() || seen.back() != st) seen.push_back(st);
            *lastReply = r;
            if (!isRunning(st)) break;
            usleep(5000);
        }
        return seen;
    }

    // Waits until the simulator reports the line as held or free.
    bool lineIs(const char *state)
    {
        const std::string expected = std::string(" line ") + state + " ";
        for (int i = 0; i < 500; ++i) {
            if (sim_.control("status").find(expected) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }

    SimProcess sim_;
    std::string benchPath_;
};

struct Exchange {
    const char *command;
    const char *reply;
};

// The command and reply examples, in one session (later rows rely on earlier ones).
TEST_F(Gm528SimTest, CommandsAndReplies)
{
    const Exchange session[] = {
        {"A;", "A#"},
        {"V;", "V100#"},
        {"G;", "G1500,1000,0,0,5#"},
        {"I;", "I0,0#"},
        // URmax 1500, IRmax 100 (x10), frequency code 0, ramp 5; then M0
        {"P1500,1000,,,0,5,,,;", "P#"},
        {"M0;", "M0#"},
        {"G;", "G1500,1000,0,0,5#"},
        // forward limits: D curve
        {"P,,3000,50,2,10,,,;", "P#"},
        {"G;", "G3000,50,1,2,10#"},
        // direct voltage and duration with forward limits: D direkt, duration x100
        {"P,,2000,100,,,1500,1000,250;", "P#"},
        {"G;", "G1500,1000,3,250#"},
        // nothing set: everything stays
        {"P,,,,,,,,;", "P#"},
        {"G;", "G1500,1000,3,250#"},
        {"P1000,500,,,4,3,,,;", "P#"},
        {"G;", "G1000,500,0,4,3#"},
        {"P,,,,,,800,20,5;", "P#"},
        {"G;", "G800,20,2,5#"},
        {"I;", "I0,2#"},
        // blanks, carriage returns and line feeds carry no meaning
        {" G ;\r\n", "G800,20,2,5#"},
        // refused: unknown letters, lower case, wrong field count, not a number
        {"x;", "E4#"},
        {"v;", "E4#"},
        {"P1,2;", "E4P#"},
        {"P1500,abc,,,0,5,,,;", "E4P#"},
        {"M7;", "E4M#"},
        {"G;", "G800,20,2,5#"},
        // manual operation: status 10 with measured values; back with M0
        {"M1;", "M1#"},
        {"I;", "I10,2,0,0#"},
        {"M0;", "M0#"},
        {"I;", "I0,2#"},
        {"R;", "R#"},
        {"I;", "I0,2#"},
    };
    for (const Exchange &e : session) EXPECT_EQ(sim_.transact(e.command), e.reply) << e.command;
}

// A whole parameter row (as the program sends a workbook row) is kept for every
// method; the front panel's method switch chooses which one the next test runs.
TEST_F(Gm528SimTest, WholeRowKeepsTheFrontPanelMethod)
{
    const Exchange session[] = {
        {"P2000,500,40,1000,2,3,800,20,150;", "P#"},
        {"G;", "G2000,500,0,2,3#"},  // method 0 (R) from the start stays
        {"I;", "I0,0#"},
    };
    for (const Exchange &e : session) EXPECT_EQ(sim_.transact(e.command), e.reply) << e.command;
    const std::pair<const char *, const char *> methods[] = {
        {"1", "G40,1000,1,2,3#"}, {"2", "G800,20,2,150#"}, {"3", "G800,20,3,150#"}, {"0", "G2000,500,0,2,3#"}};
    for (const auto &m : methods) {
        EXPECT_EQ(sim_.control(std::string("method ") + m.first), std::string("ok method ") + m.first);
        EXPECT_EQ(sim_.transact("G;"), m.second) << m.first;
        EXPECT_EQ(sim_.transact("I;"), std::string("I0,") + m.first + "#");
        // Another whole row leaves the chosen method as it is.
        EXPECT_EQ(sim_.transact("P2000,500,40,1000,2,3,800,20,150;"), "P#");
        EXPECT_EQ(sim_.transact("G;"), m.second) << m.first;
    }
    EXPECT_EQ(sim_.control("method 4"), "error method 0..3");
    EXPECT_EQ(sim_.control("method x"), "error method 0..3");
}

TEST_F(Gm528SimTest, CommandsMaySpanWritesAndShareOne)
{
    sim_.send("I");
    EXPECT_EQ(sim_.readFor(100), "");
    EXPECT_EQ(sim_.transact(";"), "I0,0#");
    sim_.send("A;V;G;");
    EXPECT_EQ(sim_.readReply(), "A#");
    EXPECT_EQ(sim_.readReply(), "V100#");
    EXPECT_EQ(sim_.readReply(), "G1500,1000,0,0,5#");
}

// Parameters, start, ramp (1), hold (2), voltage limit (5); a new part (11); start
// again and stop (4).
TEST_F(Gm528SimTest, WholeTestCycleEndsAtTheVoltageLimit)
{
    ASSERT_EQ(sim_.control("speed 2"), "ok");
    ASSERT_EQ(sim_.control("hold 2"), "ok");
    ASSERT_EQ(sim_.transact("P1000,1000,,,0,1,,,;"), "P#");
    ASSERT_EQ(sim_.transact("M0;"), "M0#");
    BenchState idle = readBench();
    EXPECT_FALSE(idle.outputOn);
    EXPECT_EQ(idle.voltageRange, 1500);
    EXPECT_EQ(idle.currentRange, 100);
    EXPECT_EQ(idle.preset, Preset::Open);

    ASSERT_EQ(sim_.transact("S;"), "S#");
    EXPECT_TRUE(readBench().outputOn);
    std::string last;
    std::vector<int> seen = followTest(&last);
    EXPECT_TRUE(followsInOrder(seen, {1, 2, 5})) << last;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 2), 1) << last;
    std::vector<std::string> f = fieldsOf(last, 'I');
    ASSERT_EQ(f.size(), 4u) << last;
    EXPECT_EQ(f[1], "0");
    EXPECT_EQ(f[2], "1000");
    // The measured current is the open socket's at the limit voltage.
    BenchState at = idle;
    at.outputOn = true;
    at.amplitude.a0 = at.amplitude.target = 1000;
    EXPECT_NEAR(std::stod(f[3]) / 100, peakValuesAt(at, 0).current, 0.011);
    EXPECT_FALSE(readBench().outputOn);
    // The end status stays until something new happens.
    EXPECT_EQ(statusOf(sim_.transact("I;")), 5);

    EXPECT_EQ(sim_.control("newpart"), "ok status 11");
    std::string r = sim_.transact("I;");
    EXPECT_EQ(statusOf(r), 11);
    EXPECT_EQ(fieldsOf(r, 'I').size(), 4u);

    ASSERT_EQ(sim_.control("speed 0.1"), "ok");  // slow ramp: time to stop it
    ASSERT_EQ(sim_.transact("S;"), "S#");
    EXPECT_EQ(statusOf(sim_.transact("I;")), 1);
    EXPECT_EQ(fieldsOf(sim_.transact("I;"), 'I').size(), 2u);  // no values while ramping
    ASSERT_EQ(sim_.transact("R;"), "R#");
    EXPECT_EQ(statusOf(sim_.transact("I;")), 4);
}

TEST_F(Gm528SimTest, ComponentBreakingDownEndsAtTheCurrentLimit)
{
    ASSERT_EQ(sim_.control("preset varistor"), "ok preset varistor");
    ASSERT_EQ(sim_.control("speed 4"), "ok");
    ASSERT_EQ(sim_.transact("P1500,1000,,,0,1,,,;"), "P#");
    ASSERT_EQ(sim_.transact("S;"), "S#");
    std::string last;
    std::vector<int> seen = followTest(&last);
    EXPECT_EQ(seen.back(), 6) << last;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 2), 0);  // never reached the voltage
    std::vector<std::string> f = fieldsOf(last, 'I');
    ASSERT_EQ(f.size(), 4u);
    EXPECT_LT(std::stoi(f[2]), 1500);
    EXPECT_GT(std::stoi(f[2]), 500);
    EXPECT_GE(std::stoi(f[3]), 10000);  // 100 uA x 100
}

TEST_F(Gm528SimTest, DirectTestEndsAfterItsDuration)
{
    ASSERT_EQ(sim_.transact("P,,,,,,500,1000,100;"), "P#");
    ASSERT_EQ(sim_.transact("G;"), "G500,1000,2,100#");
    ASSERT_EQ(sim_.transact("S;"), "S#");
    EXPECT_TRUE(isDcSignal(readBench().method, readBench().frequencyCode));
    std::string last;
    std::vector<int> seen = followTest(&last);
    EXPECT_TRUE(followsInOrder(seen, {1, 2, 7})) << last;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 2), 1) << last;
    EXPECT_EQ(fieldsOf(last, 'I')[2], "500");
}

TEST_F(Gm528SimTest, ErrorCodesRideOnReplies)
{
    EXPECT_EQ(sim_.control("error 1"), "ok");
    EXPECT_EQ(sim_.transact("A;"), "E1A#");
    EXPECT_EQ(sim_.transact("A;"), "A#");

    EXPECT_EQ(sim_.control("error 6 2"), "ok");
    EXPECT_EQ(sim_.transact("I;"), "E6I0,0#");
    EXPECT_EQ(sim_.transact("I;"), "E6I0,0#");
    EXPECT_EQ(sim_.transact("I;"), "I0,0#");

    // An open safety loop (until cleared) keeps the test set from starting.
    EXPECT_EQ(sim_.control("error 1 0"), "ok");
    EXPECT_EQ(sim_.transact("S;"), "E1S#");
    EXPECT_EQ(sim_.transact("I;"), "E1I0,0#");
    EXPECT_EQ(sim_.control("error clear"), "ok");
    EXPECT_EQ(sim_.transact("I;"), "I0,0#");

    // Fault current during a test: it stops with status 9.
    ASSERT_EQ(sim_.control("speed 0.1"), "ok");
    ASSERT_EQ(sim_.transact("S;"), "S#");
    EXPECT_EQ(sim_.control("error 2"), "ok");
    std::string r = sim_.transact("I;");
    EXPECT_EQ(r.substr(0, 4), "E2I9") << r;
    EXPECT_EQ(fieldsOf(r, 'I').size(), 4u);
}

TEST_F(Gm528SimTest, MisbehaviourOnCommand)
{
    EXPECT_EQ(sim_.control("silent on"), "ok");
    sim_.send("A;");
    EXPECT_EQ(sim_.readFor(300), "");
    EXPECT_EQ(sim_.control("silent off"), "ok");
    EXPECT_EQ(sim_.transact("A;"), "A#");

    EXPECT_EQ(sim_.control("garbage 1"), "ok");
    std::string junk = sim_.transact("A;");
    ASSERT_FALSE(junk.empty());
    EXPECT_EQ(junk.back(), '#');
    EXPECT_TRUE(std::none_of(junk.begin(), junk.end(), [](char c) { return std::isupper(c); })) << junk;
    EXPECT_EQ(sim_.transact("A;"), "A#");

    EXPECT_EQ(sim_.control("split on 300"), "ok");
    sim_.send("G;");
    std::string first = sim_.readFor(150);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.find('#'), std::string::npos) << first;
    EXPECT_EQ(first + sim_.readReply(), "G1500,1000,0,0,5#");
    EXPECT_EQ(sim_.control("split off"), "ok");

    EXPECT_EQ(sim_.control("raw I5,0,1500,12345#"), "ok");
    EXPECT_EQ(sim_.readReply(), "I5,0,1500,12345#");

    EXPECT_EQ(sim_.control("nonsense").rfind("error", 0), 0u);
    EXPECT_EQ(sim_.control("preset nothing"), "error unknown preset");
}

TEST_F(Gm528SimTest, DemoLoopRunsTestsByItself)
{
    ASSERT_EQ(sim_.control("speed 2"), "ok");
    ASSERT_EQ(sim_.transact("P1000,1000,,,0,1,,,;"), "P#");
    ASSERT_EQ(sim_.control("demo on"), "ok");
    EXPECT_EQ(statusOf(sim_.pollStatus([](int s) { return s == 11; })), 11);
    EXPECT_TRUE(isRunning(statusOf(sim_.pollStatus(isRunning))));
    EXPECT_EQ(statusOf(sim_.pollStatus([](int s) { return s == 5; })), 5);
    EXPECT_EQ(statusOf(sim_.pollStatus([](int s) { return s == 0; })), 0);  // idle: the program asks for G
    EXPECT_EQ(statusOf(sim_.pollStatus([](int s) { return s == 11; })), 11);  // and again
}

// What the line carried for a program that has closed it never reaches the next one.
TEST_F(Gm528SimTest, NextProgramStartsOnACleanLine)
{
    EXPECT_TRUE(lineIs("held"));
    struct Case {
        const char *what;
        std::function<void()> beforeClose;
        const char *whileFree;
    };
    const Case cases[] = {
        {"reply left unread", [&] { sim_.send("I;"); EXPECT_TRUE(sim_.portReadable(3000)); }, nullptr},
        {"reply due after the close",
         [&] {
             EXPECT_EQ(sim_.control("delay 300"), "ok");
             sim_.send("I;");
         },
         nullptr},
        {"command cut off by the close", [&] { sim_.send("I"); }, nullptr},
        {"text sent while nobody holds the line", [] {}, "raw I5,0#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.beforeClose();
        sim_.closePort();
        ASSERT_TRUE(lineIs("free"));
        if (c.whileFree) {
            EXPECT_EQ(sim_.control(c.whileFree), "ok");
        }
        ASSERT_TRUE(sim_.openPort());
        EXPECT_EQ(sim_.transact("A;"), "A#");
        ASSERT_EQ(sim_.control("delay 0"), "ok");
    }
}

// Replies wait for their time (or for a reader) in a queue of bounded size; what does not
// fit is lost whole, never half a reply.
TEST(Gm528Device, ReplyQueueIsBounded)
{
    for (const char *split : {"split off", "split on"}) {
        SCOPED_TRACE(split);
        Gm528Device dev;
        dev.setLineHeld(true);
        ASSERT_EQ(dev.control(split, 0, nullptr), "ok");
        ASSERT_EQ(dev.control("delay 1000", 0, nullptr), "ok");  // nothing falls due meanwhile
        const std::string reply = "V100#";
        const size_t replies = 2 * Gm528Device::kMaxQueuedBytes / reply.size();
        for (size_t i = 0; i < replies; ++i) dev.receive("V;", 0);
        size_t queued = 0;
        for (const Gm528Device::Chunk &c : dev.outgoing()) queued += c.bytes.size();
        EXPECT_LE(queued, Gm528Device::kMaxQueuedBytes);
        EXPECT_GT(queued, Gm528Device::kMaxQueuedBytes - reply.size());
        EXPECT_EQ(dev.control("raw X#", 0, nullptr), "error reply queue full");
        const std::string all = dev.takeDue(INT64_MAX, SIZE_MAX);
        EXPECT_EQ(all.size(), queued);
        EXPECT_EQ(all.size() % reply.size(), 0u);
        EXPECT_EQ(all.substr(all.size() - reply.size()), reply);
        EXPECT_EQ(dev.control("raw X#", 0, nullptr), "ok");
    }
}

TEST(Gm528Device, SpreadChangesThePartInTheSocket)
{
    Gm528Device dev;
    ASSERT_EQ(dev.control("preset diode", 0, nullptr), "ok preset diode1200");
    dev.takeBenchChanged();
    EXPECT_EQ(dev.control("spread 0.9 1.5 1", 0, nullptr), "ok");
    EXPECT_TRUE(dev.takeBenchChanged());
    EXPECT_DOUBLE_EQ(dev.bench().spread.knee, 0.9);
    EXPECT_DOUBLE_EQ(dev.bench().spread.leakage, 1.5);
    EXPECT_DOUBLE_EQ(dev.bench().spread.capacitance, 1.0);
    for (const char *bad : {"spread", "spread 0.9 1", "spread 0 1 1", "spread -1 1 1", "spread x 1 1"})
        EXPECT_EQ(dev.control(bad, 0, nullptr), "error spread KNEE LEAKAGE CAPACITANCE") << bad;
    EXPECT_DOUBLE_EQ(dev.bench().spread.knee, 0.9);
    // A preset is the part itself again.
    ASSERT_EQ(dev.control("preset diode", 0, nullptr), "ok preset diode1200");
    EXPECT_DOUBLE_EQ(dev.bench().spread.knee, 1.0);
}

// A control client that sends and never reads is dropped once its answers pile up; the
// simulator keeps answering everybody else meanwhile.
TEST(Gm528SimProcess, ControlClientThatNeverReadsIsDropped)
{
    const std::string path = ::testing::TempDir() + "gm528sim_ctl_" + std::to_string(getpid());
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--control", path}));
    const int mute = connectControl(path);
    ASSERT_GE(mute, 0);
    fcntl(mute, F_SETFL, fcntl(mute, F_GETFL) | O_NONBLOCK);
    // Far more answers than a socket holds and the simulator keeps for a client.
    std::string commands;
    while (commands.size() < 40000) commands += "help\n";
    size_t sent = 0;
    for (int64_t end = steadyMs() + 5000; sent < commands.size() && steadyMs() < end;) {
        ssize_t n = send(mute, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else {
            pollfd p{mute, POLLOUT, 0};
            poll(&p, 1, 50);
        }
    }
    EXPECT_EQ(sent, commands.size());

    const int other = connectControl(path);
    ASSERT_GE(other, 0);
    ASSERT_EQ(write(other, "status\n", 7), 7);
    const std::string status =
        readUntil(other, [](const std::string &got) { return got.find('\n') != std::string::npos; }, 5000);
    EXPECT_EQ(status.rfind("ok status ", 0), 0u) << status;
    EXPECT_EQ(sim.control("status").rfind("ok status ", 0), 0u);

    // The simulator hangs up on the mute client. Watched without reading: reading
    // would make it a client that reads after all.
    pollfd hangUp{mute, POLLRDHUP, 0};
    for (int64_t end = steadyMs() + 30000; !(hangUp.revents & (POLLRDHUP | POLLHUP)) && steadyMs() < end;)
        poll(&hangUp, 1, 100);
    EXPECT_TRUE(hangUp.revents & (POLLRDHUP | POLLHUP));
    close(mute);
    close(other);
}

TEST(Gm528SimProcess, LinkNamesTheTerminalUntilTheEnd)
{
    std::string link = ::testing::TempDir() + "gm528sim_link_" + std::to_string(getpid());
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--link", link}));
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(sim.device(), target);
    EXPECT_EQ(sim.control("quit"), "ok");
    EXPECT_EQ(sim.waitForExit(5000), 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0);
}

TEST(Gm528SimProcess, RefusesToReplaceAFileWithItsLink)
{
    std::string path = ::testing::TempDir() + "gm528sim_file_" + std::to_string(getpid());
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("keep", f);
    fclose(f);
    SimProcess sim;
    EXPECT_FALSE(sim.start({"--link", path}));
    EXPECT_NE(sim.waitForExit(5000), 0);
    f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_NE(fgets(buf, sizeof buf, f), nullptr);
    fclose(f);
    EXPECT_STREQ(buf, "keep");
    unlink(path.c_str());
}

TEST(Gm528SimProcess, ParallelBenchesKeepTheirOwnState)
{
    std::string a = ::testing::TempDir() + "gm528sim_a_" + std::to_string(getpid());
    std::string b = ::testing::TempDir() + "gm528sim_b_" + std::to_string(getpid());
    SimProcess simA, simB;
    ASSERT_TRUE(simA.start({"--bench", a, "--preset", "short"}));
    ASSERT_TRUE(simB.start({}, {std::string(kBenchEnv) + "=" + b}));
    ASSERT_EQ(simB.control("preset thyristor"), "ok preset thyristor1600");
    EXPECT_NE(simA.device(), simB.device());
    BenchFile fa, fb;
    BenchState sa, sb;
    ASSERT_TRUE(fa.openExisting(a));
    ASSERT_TRUE(fb.openExisting(b));
    // The state is published on the simulator's next pass.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(fa.read(&sa, monotonicNs()));
        ASSERT_TRUE(fb.read(&sb, monotonicNs()));
        if (sb.preset == Preset::Thyristor1600) break;
        usleep(10000);
    }
    EXPECT_EQ(sa.preset, Preset::Short);
    EXPECT_EQ(sb.preset, Preset::Thyristor1600);
    simA.stop();
    EXPECT_FALSE(fa.read(&sa, monotonicNs()));  // ended
    EXPECT_TRUE(fb.read(&sb, monotonicNs()));
    unlink(a.c_str());
    unlink(b.c_str());
}

// The simulated scope sees what the simulated test set applies.
TEST_F(Gm528SimTest, ScopeSeesTheAppliedVoltage)
{
    void *lib = dlopen(TK419_BUILD_DIR "/libhs3simu.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<Hs3InitInstrumentFn>(dlsym(lib, "InitInstrument"));
    auto exitInstrument = reinterpret_cast<Hs3ExitInstrumentFn>(dlsym(lib, "ExitInstrument"));
    auto setPacing = reinterpret_cast<Hs3Simu_SetPacingFn>(dlsym(lib, "Hs3Simu_SetPacing"));
    auto setFrequency = reinterpret_cast<Hs3SetSampleFrequencyFn>(dlsym(lib, "SetSampleFrequency"));
    auto setLength = reinterpret_cast<Hs3SetRecordLengthFn>(dlsym(lib, "SetRecordLength"));
    auto setPost = reinterpret_cast<Hs3SetPostSamplesFn>(dlsym(lib, "SetPostSamples"));
    auto setSensitivity = reinterpret_cast<Hs3SetSensitivityFn>(dlsym(lib, "SetSensitivity"));
    auto setResolution = reinterpret_cast<Hs3SetResolutionFn>(dlsym(lib, "SetResolution"));
    auto start = reinterpret_cast<Hs3ADC_StartFn>(dlsym(lib, "ADC_Start"));
    auto getData = reinterpret_cast<Hs3ADC_GetDataFn>(dlsym(lib, "ADC_GetData"));
    ASSERT_TRUE(init && exitInstrument && setPacing && setFrequency && setLength && setPost &&
                setSensitivity && setResolution && start && getData);

    setenv(kBenchEnv, benchPath_.c_str(), 1);
    setPacing(0);
    ASSERT_EQ(init(0), HS3_OK);
    uint32_t fs = 312500;
    setFrequency(&fs);
    setLength(6250);
    setPost(6250);
    setResolution(16);
    for (uint8_t ch = 1; ch <= 2; ++ch) {
        double s = 8;
        setSensitivity(ch, &s);
    }
    std::vector<uint16_t> ch1(6250), ch2(6250);
    auto peakVolts = [&](double range) {
        start();
        EXPECT_EQ(getData(ch1.data(), ch2.data()), HS3_OK);
        return (*std::max_element(ch2.begin(), ch2.end()) - 32768) * range * 2 / 65535;
    };

    ASSERT_EQ(sim_.transact("P2400,1000,,,0,1,,,;"), "P#");  // 3 kV range
    ASSERT_EQ(sim_.control("hold 30"), "ok");
    for (int i = 0; i < 100 && readBench().voltageRange != 3000; ++i) usleep(10000);
    EXPECT_LT(peakVolts(3000), 5);  // idle: nothing applied
    ASSERT_EQ(sim_.transact("S;"), "S#");
    EXPECT_EQ(statusOf(sim_.pollStatus([](int s) { return s == 2; })), 2);
    EXPECT_NEAR(peakVolts(3000), 2400, 2400 * 0.005);
    ASSERT_EQ(sim_.transact("R;"), "R#");
    exitInstrument();
    setPacing(-1);
    unsetenv(kBenchEnv);
}

}  // namespace
