// The simulated GM528 test set without its I/O: it takes the bytes received on the
// serial line and control lines from the operator of the bench, keeps the test
// parameters, runs tests against the bench model and queues the replies it sends.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "bench_model.h"

namespace tk419sim {

class Gm528Device {
public:
    // Status numbers reported in I replies.
    enum Status : int {
        kIdle = 0,
        kRamping = 1,
        kHolding = 2,
        kStopped = 4,
        kULimit = 5,
        kILimit = 6,
        kDuration = 7,
        kFault = 9,
        kManual = 10,
        kNewPart = 11,
    };

    // Test parameters as they travel on the wire (currents x10, duration x100).
    struct Parameters {
        int urMax = 1500;
        int irMax10 = 1000;
        int udMax = 1500;
        int idMax10 = 1000;
        int frequencyCode = 0;
        int ramp = 5;
        int uDirect = 1000;
        int iDirect10 = 1000;
        int duration100 = 100;
        int method = 0;
    };

    struct Chunk {
        int64_t dueNs;
        std::string bytes;
    };

    // Replies queued for the line are held up to this many bytes; a reply that does not
    // fit is lost whole, as on a device whose send buffer is full.
    static constexpr size_t kMaxQueuedBytes = 64 * 1024;

    explicit Gm528Device(uint64_t seed = 1);

    // Bytes from the serial line; replies are queued in outgoing().
    void receive(const std::string &bytes, int64_t nowNs);
    // Advances a running test and the demo loop.
    void tick(int64_t nowNs);
    // One control line; returns the answer ("ok ..." or "error ..."). Sets *quit on "quit".
    std::string control(const std::string &line, int64_t nowNs, bool *quit);

    const std::deque<Chunk> &outgoing() const { return outgoing_; }
    size_t queuedBytes() const { return queuedBytes_; }
    // Removes and returns the replies due by nowNs, whole chunks up to maxBytes.
    std::string takeDue(int64_t nowNs, size_t maxBytes);
    // Whether a program holds the serial line. Nobody can take what is sent while it is
    // free, so queued replies and a partly received command are forgotten then.
    void setLineHeld(bool held);
    bool lineHeld() const { return lineHeld_; }
    const BenchState &bench() const { return bench_; }
    // True once after every change of what the scope should see.
    bool takeBenchChanged();
    int status() const { return status_; }
    const Parameters &parameters() const { return params_; }

private:
    void execute(const std::string &command, int64_t nowNs);
    void reply(std::string text, int64_t nowNs);
    bool enqueue(std::vector<Chunk> chunks);
    void discardOutput();
    std::string replyForG() const;
    std::string replyForI() const;
    bool applyParameters(const std::string &fields);
    void startTest(int64_t nowNs);
    void endTest(int status, int64_t nowNs);
    void limitsFor(int method, double *uLimit, double *iLimitUa) const;
    void publishIdle();
    bool running() const { return status_ == kRamping || status_ == kHolding; }
    void insertNewPart();
    void demoStep(int64_t nowNs);
    std::string statusLine() const;

    Parameters params_;
    int status_ = kIdle;
    int measuredU_ = 0;
    double measuredI_ = 0;  // uA
    BenchState bench_;
    bool benchChanged_ = true;
    std::string rxBuffer_;
    std::deque<Chunk> outgoing_;
    size_t queuedBytes_ = 0;
    bool lineHeld_ = false;

    // test in progress
    double uLimit_ = 0;
    double iLimit_ = 0;
    int64_t holdEndNs_ = 0;

    // misbehaviour and timing
    bool silent_ = false;
    int garbageCount_ = 0;  // replies still to garble; negative: all
    bool split_ = false;
    int64_t replyDelayNs_ = 0;
    int64_t splitGapNs_ = 50000000;
    char errorCode_ = 0;
    int errorCount_ = 0;  // replies still to carry the code; 0 with a code set: until cleared
    double speed_ = 1.0;
    double holdSeconds_ = 1.0;

    enum DemoPhase { kDemoIdle, kDemoInserted, kDemoTesting, kDemoShowing };
    bool demo_ = false;
    DemoPhase demoPhase_ = kDemoIdle;
    int64_t demoNextNs_ = 0;

    std::mt19937_64 rng_;
};

}  // namespace tk419sim
