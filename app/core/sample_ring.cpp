#include "sample_ring.h"

void TSampleRing::allocate()
{
    for (TSample &s : m_slots) s.allocate();
}

void TSampleRing::release()
{
    for (TSample &s : m_slots) s.release();
    m_latest.store(-1);
    m_ready.store(false);
    m_writing.store(-1);
    m_taken.store(0);
    m_held = -1;
}

void TSampleRing::restart()
{
    m_ready.store(false);
    m_latest.store(-1);
}

int TSampleRing::beginWrite()
{
    int s = m_latest.load() + 1;
    if (s >= kRingSize) s = 0;
    // At most two slots are held at a time (old and new while the consumer
    // switches), so one of the five is always free.
    for (int tries = 0; tries < kRingSize; ++tries) {
        m_writing.store(s);
        if ((m_taken.load() & bit(s)) == 0) return s;
        if (++s >= kRingSize) s = 0;
    }
    return s;  // not reached
}

void TSampleRing::publish(int index)
{
    m_latest.store(index);
    m_writing.store(-1);
    m_ready.store(true);
}

bool TSampleRing::take(int index)
{
    if (index < 0 || index >= kRingSize) return false;
    if (index == m_held) return true;
    m_taken.fetch_or(bit(index));
    if (m_writing.load() == index) {
        m_taken.fetch_and(~bit(index));
        return false;
    }
    if (m_held >= 0) m_taken.fetch_and(~bit(m_held));
    m_held = index;
    return true;
}

int TSampleRing::takeNewest()
{
    if (!m_ready.exchange(false)) return -1;
    // The newest slot can be under the pen only when the producer has gone round
    // the whole ring since it was read; a newer one is then published.
    for (int tries = 0; tries < 3; ++tries) {
        const int k = m_latest.load();
        if (k < 0) return -1;
        if (take(k)) return k;
    }
    return -1;
}

void TSampleRing::drop()
{
    if (m_held >= 0) m_taken.fetch_and(~bit(m_held));
    m_held = -1;
}
