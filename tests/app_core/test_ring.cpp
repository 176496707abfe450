// The sample ring's hand-off between the acquisition thread and the window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sample_ring.h"

namespace {

class RingTest : public ::testing::Test {
protected:
    void SetUp() override { ring.allocate(); }
    int produce(int marker)
    {
        const int s = ring.beginWrite();
        ring.slot(s).Count = marker;
        ring.publish(s);
        return s;
    }
    TSampleRing ring;
};

}  // namespace

TEST_F(RingTest, PublishesSlotsInTurnAndTakesTheNewest)
{
    EXPECT_EQ(ring.latestSample(), -1);
    EXPECT_EQ(ring.takeNewest(), -1);
    EXPECT_EQ(produce(10), 0);
    EXPECT_EQ(produce(11), 1);
    EXPECT_TRUE(ring.sampleReady());
    EXPECT_EQ(ring.takeNewest(), 1);
    EXPECT_FALSE(ring.sampleReady());
    EXPECT_EQ(ring.sample(1).Count, 11);
    EXPECT_EQ(ring.takeNewest(), -1);  // nothing new
    for (int k = 0; k < 3; ++k) produce(20 + k);
    EXPECT_EQ(ring.latestSample(), 4);
    EXPECT_EQ(produce(30), 0);  // wraps after slot 4
}

TEST_F(RingTest, ProducerSkipsTheHeldSlot)
{
    produce(1);                                  // slot 0
    ASSERT_EQ(ring.takeNewest(), 0);             // the window draws slot 0
    for (int k = 0; k < 4; ++k) produce(2 + k);  // slots 1..4
    EXPECT_EQ(produce(6), 1);                    // slot 0 is held: skipped
    EXPECT_EQ(ring.sample(0).Count, 1);
    ASSERT_EQ(ring.takeNewest(), 1);  // taking a new one lets slot 0 go
    EXPECT_EQ(ring.held(), 1);
    for (int k = 0; k < 3; ++k) produce(7 + k);  // 2, 3, 4
    EXPECT_EQ(produce(10), 0);
    EXPECT_EQ(produce(11), 2);  // slot 1 is held
}

TEST_F(RingTest, ConsumerNeverTakesTheSlotBeingFilled)
{
    produce(1);
    ASSERT_TRUE(ring.take(0));
    const int s = ring.beginWrite();
    EXPECT_EQ(s, 1);
    EXPECT_FALSE(ring.take(s));
    EXPECT_EQ(ring.held(), 0);  // the slot held before stays held
    ring.publish(s);
    EXPECT_TRUE(ring.take(s));
    EXPECT_EQ(ring.held(), 1);
    ring.drop();
    EXPECT_EQ(ring.held(), -1);
    EXPECT_FALSE(ring.take(5));
    EXPECT_FALSE(ring.take(-1));
}

TEST_F(RingTest, RestartBeginsAtSlotZeroAndClearsReady)
{
    produce(1);
    produce(2);
    ring.restart();
    EXPECT_FALSE(ring.sampleReady());
    EXPECT_EQ(ring.latestSample(), -1);
    EXPECT_EQ(produce(3), 0);
}

// A producer fills every value of a slot with one sequence number; the consumer
// checks that each record it takes is whole and never older than the last one.
TEST_F(RingTest, ConcurrentRecordsAreAlwaysWhole)
{
    constexpr int kRecords = 20000;
    constexpr int kValues = 512;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int seq = 1; seq <= kRecords; ++seq) {
            const int s = ring.beginWrite();
            TSample &r = ring.slot(s);
            r.Count = kValues;
            for (int k = 0; k < kValues; ++k) {
                r.U[k] = seq;
                r.I[k] = -seq;
            }
            r.MaxIndex = seq;
            ring.publish(s);
        }
        done.store(true);
    });
    int taken = 0, torn = 0, last = 0, backwards = 0;
    while (!done.load() || ring.sampleReady()) {
        const int s = ring.takeNewest();
        if (s < 0) {
            std::this_thread::yield();
            continue;
        }
        const TSample &r = ring.sample(s);
        const int seq = r.MaxIndex;
        for (int k = 0; k < r.Count; ++k)
            if (r.U[k] != seq || r.I[k] != -seq) {
                ++torn;
                break;
            }
        if (seq < last) ++backwards;
        last = seq;
        ++taken;
    }
    producer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(last, kRecords);
}
