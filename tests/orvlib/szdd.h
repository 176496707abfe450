// Builds SZDD data (the expand tool's format) for tests: literals only, plus
// an optional hand-made back-reference block.
#pragma once

#include <QByteArray>

inline QByteArray SzddHeader(quint32 length)
{
    QByteArray h("SZDD\x88\xF0\x27\x33", 8);
    h.append('A').append('\0');
    for (int i = 0; i < 4; ++i) h.append(char((length >> (8 * i)) & 0xFF));
    return h;
}

inline QByteArray SzddLiterals(const QByteArray &plain)
{
    QByteArray out = SzddHeader(quint32(plain.size()));
    for (int i = 0; i < plain.size(); i += 8) {
        const QByteArray chunk = plain.mid(i, 8);
        out.append(char((1 << chunk.size()) - 1));
        out.append(chunk);
    }
    return out;
}
