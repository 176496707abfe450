// The ring of five acquired records between the acquisition thread (the one
// producer) and the window thread (the one consumer).
//
// The producer fills a slot, then publishes its index (LatestSample) and sets
// SampleReady. The consumer takes a slot before reading it and holds it until it
// takes the next one (the chart draws straight from the slot's arrays); the
// producer never fills a slot that is held, and the consumer never takes the
// slot being filled. All index traffic is sequentially consistent, which the
// hand-shake relies on: either the producer sees the consumer's hold and skips
// the slot, or the consumer sees the producer's write mark and backs off.
#pragma once

#include <array>
#include <atomic>

#include "tracer_types.h"

class TSampleRing {
public:
    void allocate();
    void release();  // only while no thread writes
    bool allocated() const { return m_slots[0].allocated(); }

    // ---- producer (acquisition thread)
    // Restarts at slot 0 (the next beginWrite writes slot 0) and clears SampleReady.
    void restart();
    // Chooses the slot to fill: the one after LatestSample, skipping a held one.
    int beginWrite();
    TSample &slot(int index) { return m_slots[static_cast<size_t>(index)]; }
    // LatestSample := index, then SampleReady.
    void publish(int index);

    // ---- consumer (window thread)
    // When SampleReady is set: clears it, takes the newest record and returns its
    // index; -1 when nothing new is ready (or the producer keeps overtaking).
    int takeNewest();
    // Takes a given slot, e.g. the record before the newest; false when it is
    // being filled now. On failure the slot held before stays held.
    bool take(int index);
    // Lets go of the held slot (the chart no longer shows it).
    void drop();
    int held() const { return m_held; }
    const TSample &sample(int index) const { return m_slots[static_cast<size_t>(index)]; }

    // ---- either side
    int latestSample() const { return m_latest.load(); }
    bool sampleReady() const { return m_ready.load(); }

private:
    static unsigned bit(int index) { return 1u << index; }

    std::array<TSample, kRingSize> m_slots;
    std::atomic<int> m_latest{-1};
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_writing{-1};
    std::atomic<unsigned> m_taken{0};
    int m_held = -1;  // consumer only
};
