// Throughput of reply evaluation: how many received replies per second the
// link turns into values (the device is polled ten times a second).
#include "gm528_link.h"
#include "orvlib_ini.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class TNullPort : public TGm528Port {
public:
    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &) override { return m_open; }
    QByteArray readAll() override { return QByteArray(); }

private:
    bool m_open = false;
};

struct Station {
    Station()
    {
        AppPath = dir.path();
        Configpath = dir.path();
        SettingsDocument().clear();
        SetSettingsLoaded(true);
        link.setBusyWaitMs(0);
        link.setSettleMs(0);
        link.Reset();
        link.LoadTexts();
    }
    QTemporaryDir dir;
    TNullPort port;
    TGm528Link link{&port};
};

// Alternating status reports, so every reply changes values and marks.
void BM_StatusReplies(benchmark::State &state)
{
    Station s;
    const QByteArray a("I2,0,1500,12345#\r\n"), b("I2,0,1501,12346#\r\n");
    bool flip = false;
    for (auto _ : state) {
        s.link.Receive((flip = !flip) ? a : b);
        benchmark::DoNotOptimize(s.link.MessI());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusReplies);

// A burst of replies in one receive event, split at odd places.
void BM_ReplyBurst(benchmark::State &state)
{
    Station s;
    QByteArray burst;
    for (int i = 0; i < 64; ++i) burst += "G1500,1000,0,2,10#I5,0," + QByteArray::number(i) + ",12345#";
    const QByteArray first = burst.left(burst.size() / 3), rest = burst.mid(burst.size() / 3);
    for (auto _ : state) {
        s.link.Receive(first);
        s.link.Receive(rest);
    }
    state.SetItemsProcessed(state.iterations() * 128);
    state.SetBytesProcessed(state.iterations() * burst.size());
}
BENCHMARK(BM_ReplyBurst);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
