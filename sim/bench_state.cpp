/*
 * Maps the shared bench file and passes BenchState through it with a sequence lock. The writer's
 * create() resets the file, keeps magic at 0 while initialising, publishes and then sets magic
 * with release; openExisting() maps it read-only and rejects a wrong magic or version. publish()
 * makes seq odd, stores every field, then makes it even, and read() retries until it sees the same
 * even seq before and after copying. Liveness comes from alive and heartbeatNs, which read()
 * checks before copying anything.
 */
#include "bench_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tk419sim {

namespace {

// The fields are shared between processes through the mapping, where only lock-free atomics work
// without a per-process lock.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "bench state needs lock-free 64-bit atomics");
static_assert(std::atomic<int64_t>::is_always_lock_free, "bench state needs lock-free 64-bit atomics");

// memcpy moves a double's bits into a uint64_t without breaking aliasing rules; doubles cross the
// file as these bits.
uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

constexpr auto kRelaxed = std::memory_order_relaxed;
// Fields are stored with release and loaded with acquire, so the sequence counter
// brackets them without separate fences.
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;

}  // namespace

BenchFile::~BenchFile()
{
    close();
}

void BenchFile::close()
{
    // Only unmaps; the file stays on disk for other processes.
    if (shared_) munmap(shared_, sizeof(BenchShared));
    shared_ = nullptr;
    writable_ = false;
}

bool BenchFile::create(const std::string &path, const BenchState &state, std::string *error)
{
    close();
    // O_NOFOLLOW makes open fail on a symbolic link; an existing file is reused and resized to the
    // layout.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(BenchShared)) != 0) {
        if (error) *error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    // The mapping stays valid after the descriptor is closed.
    void *p = mmap(nullptr, sizeof(BenchShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // The file is ours now; invalidate it while the fields are being set up.
    shared_ = static_cast<BenchShared *>(p);
    writable_ = true;
    // openExisting rejects the file while magic is 0, i.e. until initialisation below finishes.
    shared_->magic.store(0, kRelaxed);
    shared_->seq.store(0, kRelaxed);
    shared_->version.store(kBenchVersion, kRelaxed);
    shared_->alive.store(1, kRelaxed);
    shared_->heartbeatNs.store(monotonicNs(), kRelaxed);
    publish(state);
    // Pairs with openExisting's acquire load, so a reader that sees the magic also sees the
    // version and the first published state.
    shared_->magic.store(kBenchMagic, std::memory_order_release);
    return true;
}

bool BenchFile::openExisting(const std::string &path)
{
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // A file shorter than the layout would be mapped past its end, so it is refused.
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(BenchShared))) {
        ::close(fd);
        return false;
    }
    void *p = mmap(nullptr, sizeof(BenchShared), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    shared_ = static_cast<BenchShared *>(p);
    // Magic and version are checked in the mapped memory itself.
    if (shared_->magic.load(std::memory_order_acquire) != kBenchMagic ||
        shared_->version.load(kRelaxed) != kBenchVersion) {
        close();
        return false;
    }
    return true;
}

void BenchFile::publish(const BenchState &s)
{
    if (!shared_ || !writable_) return;
    BenchShared &b = *shared_;
    // seq is advanced with a plain load and store, not a read-modify-write, so publish expects to
    // be the only writer; the odd value marks a write in progress, e.g. 4 becomes 5 and then 6.
    uint32_t seq = b.seq.load(kRelaxed);
    b.seq.store(seq + 1, kRelaxed);
    b.preset.store(static_cast<int32_t>(s.preset), kRelease);
    b.method.store(s.method, kRelease);
    b.frequencyCode.store(s.frequencyCode, kRelease);
    b.outputOn.store(s.outputOn ? 1 : 0, kRelease);
    b.voltageRange.store(bits(s.voltageRange), kRelease);
    b.currentRange.store(bits(s.currentRange), kRelease);
    b.spreadKnee.store(bits(s.spread.knee), kRelease);
    b.spreadLeakage.store(bits(s.spread.leakage), kRelease);
    b.spreadCapacitance.store(bits(s.spread.capacitance), kRelease);
    b.rampT0Ns.store(s.amplitude.t0Ns, kRelease);
    b.rampA0.store(bits(s.amplitude.a0), kRelease);
    b.rampSlope.store(bits(s.amplitude.slope), kRelease);
    b.rampTarget.store(bits(s.amplitude.target), kRelease);
    // Release makes every field store visible before a reader can see the new even value.
    b.seq.store(seq + 2, std::memory_order_release);
}

void BenchFile::heartbeat()
{
    // heartbeatNs 0 marks a static bench, and heartbeat leaves it at 0 so setStatic(true) holds.
    if (shared_ && writable_ && shared_->heartbeatNs.load(kRelaxed) != 0)
        shared_->heartbeatNs.store(monotonicNs(), kRelaxed);
}

void BenchFile::markEnded()
{
    // Readers see alive 0 and stop at once, without waiting for the stale timeout.
    if (shared_ && writable_) shared_->alive.store(0, std::memory_order_release);
}

void BenchFile::setStatic(bool value)
{
    // setStatic(false) restarts the heartbeat from now so a reader does not see the bench as stale
    // straight away.
    if (shared_ && writable_) shared_->heartbeatNs.store(value ? 0 : monotonicNs(), kRelaxed);
}

bool BenchFile::read(BenchState *out, int64_t nowNs) const
{
    if (!shared_) return false;
    const BenchShared &b = *shared_;
    // nowNs must come from monotonicNs; with the 3 s limit a beat at 10 s is stale once nowNs
    // passes 13 s.
    if (b.alive.load(std::memory_order_acquire) == 0) return false;
    int64_t beat = b.heartbeatNs.load(kRelaxed);
    if (beat != 0 && nowNs - beat > kBenchStaleNs) return false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint32_t s1 = b.seq.load(std::memory_order_acquire);
        // Odd means a publish is under way; after 1000 attempts read gives up and returns false.
        if (s1 & 1u) continue;
        BenchState s;
        int32_t preset = b.preset.load(kAcquire);
        // An out-of-range preset reads as Open, so presetName and DutModel::make get a known
        // value.
        s.preset = (preset >= 0 && preset < kPresetCount) ? static_cast<Preset>(preset) : Preset::Open;
        s.method = b.method.load(kAcquire);
        s.frequencyCode = b.frequencyCode.load(kAcquire);
        s.outputOn = b.outputOn.load(kAcquire) != 0;
        s.voltageRange = fromBits(b.voltageRange.load(kAcquire));
        s.currentRange = fromBits(b.currentRange.load(kAcquire));
        s.spread.knee = fromBits(b.spreadKnee.load(kAcquire));
        s.spread.leakage = fromBits(b.spreadLeakage.load(kAcquire));
        s.spread.capacitance = fromBits(b.spreadCapacitance.load(kAcquire));
        s.amplitude.t0Ns = b.rampT0Ns.load(kAcquire);
        s.amplitude.a0 = fromBits(b.rampA0.load(kAcquire));
        s.amplitude.slope = fromBits(b.rampSlope.load(kAcquire));
        s.amplitude.target = fromBits(b.rampTarget.load(kAcquire));
        // A changed seq means a publish overlapped the copy; the copy is dropped and retried.
        if (b.seq.load(kRelaxed) != s1) continue;
        // The negated comparisons also reject NaN; a range that is not positive makes read fail
        // instead of returning it.
        if (!(s.voltageRange > 0) || !(s.currentRange > 0)) return false;
        *out = s;
        return true;
    }
    return false;
}

}  // namespace tk419sim
