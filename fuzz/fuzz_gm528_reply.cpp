// GM528 replies as they come off the line: any bytes, in any pieces. The link
// never crashes, keeps its buffer bounded, its status within 0..20 and its
// traffic log at 30 lines, and the commands it sends on its own are only "G".
#include "gm528_link.h"

#include <cstdint>
#include <cstdlib>

namespace {

class TFuzzPort : public TGm528Port {
public:
    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &bytes) override
    {
        if (bytes != "G;") std::abort();
        return true;
    }
    QByteArray readAll() override { return QByteArray(); }

private:
    bool m_open = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzPort port;
    TGm528Link link(&port);
    link.setBusyWaitMs(0);
    link.setSettleMs(0);
    // The first byte cuts the rest into receive events of that many bytes.
    if (size == 0) return 0;
    const size_t piece = data[0] % 16 + 1;
    for (size_t i = 1; i < size; i += piece) {
        const size_t n = std::min(piece, size - i);
        link.Receive(QByteArray(reinterpret_cast<const char *>(data + i), int(n)));
        if (link.ReceiveBuffer().size() > TGm528Link::kMaxBufferChars) std::abort();
        const int status = link.CurrentStatus();
        if (status < 0 || status > 20) std::abort();
        if (link.LogLines().size() > TGm528Link::kLogLines) std::abort();
    }
    return 0;
}
