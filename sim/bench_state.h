// Bench state shared between the test-set simulator (writer) and the simulated scope
// driver (reader): a small memory-mapped file whose path both take from the environment
// variable TK419_BENCH, so benches started with different paths never see each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "bench_model.h"

namespace tk419sim {

constexpr const char *kBenchEnv = "TK419_BENCH";

// Layout of the mapped file. Every field is a lock-free atomic; the writer publishes a
// consistent set under a sequence counter (odd while writing).
struct BenchShared {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> version;
    std::atomic<uint32_t> seq;
    std::atomic<uint32_t> alive;  // 0 once the writer has ended
    // Writer's CLOCK_MONOTONIC time of its last sign of life; 0 for a static bench
    // (written once by a tool) that never goes stale.
    std::atomic<int64_t> heartbeatNs;
    std::atomic<int32_t> preset;
    std::atomic<int32_t> method;
    std::atomic<int32_t> frequencyCode;
    std::atomic<int32_t> outputOn;
    std::atomic<uint64_t> voltageRange;  // double bits
    std::atomic<uint64_t> currentRange;
    std::atomic<uint64_t> spreadKnee;
    std::atomic<uint64_t> spreadLeakage;
    std::atomic<uint64_t> spreadCapacitance;
    std::atomic<int64_t> rampT0Ns;
    std::atomic<uint64_t> rampA0;
    std::atomic<uint64_t> rampSlope;
    std::atomic<uint64_t> rampTarget;
};

constexpr uint32_t kBenchMagic = 0x544b4253;  // "TKBS"
constexpr uint32_t kBenchVersion = 1;
// A writer silent for longer than this is taken as gone.
constexpr int64_t kBenchStaleNs = 3000000000LL;

class BenchFile {
public:
    BenchFile() = default;
    ~BenchFile();
    BenchFile(const BenchFile &) = delete;
    BenchFile &operator=(const BenchFile &) = delete;

    // Writer: creates or resets the file (mode 0600) and publishes state.
    bool create(const std::string &path, const BenchState &state, std::string *error = nullptr);
    // Reader: maps an existing file; fails when it is missing or not a bench file.
    bool openExisting(const std::string &path);
    void close();
    bool isOpen() const { return shared_ != nullptr; }

    void publish(const BenchState &state);
    void heartbeat();            // writer: sign of life
    void markEnded();            // writer: alive := 0
    void setStatic(bool value);  // writer: no heartbeat expected (tools, tests)

    // Reader: the published state when the writer is alive, else false.
    bool read(BenchState *state, int64_t nowNs) const;

private:
    BenchShared *shared_ = nullptr;
    bool writable_ = false;
};

}  // namespace tk419sim
