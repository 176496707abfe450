// SZDD expansion (settings update archives): any bytes. Never a crash; data it
// accepts expands to exactly the length its header declares.
#include "orvlib_fil.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), int(size));
    QByteArray out;
    if (!ExpandSzdd(in, out)) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData());
    const quint32 length = quint32(p[10]) | quint32(p[11]) << 8 | quint32(p[12]) << 16 | quint32(p[13]) << 24;
    if (quint32(out.size()) != length) std::abort();
    return 0;
}
