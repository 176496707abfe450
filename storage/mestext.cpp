/*
 * Converts between the UTF-8 bytes of MES documents and texts in which each character stands for
 * one byte of Windows-1252, and escapes or unescapes element content. Decoding walks the UTF-8 by
 * hand, rejects malformed sequences and any code point above 0xFF, and passes each code point
 * through MesByteToChar. Encoding reverses this: MesCharToByte finds the byte, which is then
 * written as the UTF-8 form of the Latin-1 code point with the same number. EscapeMesText and
 * DecodeMesEntities are the matching pair for element text.
 */
#include "mestext.h"

#include "orvlib_translate.h"

namespace {

// Windows-1252 in 0x80..0x9F; the undefined bytes stand for themselves.
const ushort kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString ByteOffsetText(int offset)
{
    return QStringLiteral(" (Byte ") + QString::number(offset) + QLatin1Char(')');
}

QString Hex4(uint code)
{
    return QStringLiteral("U+") + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QChar MesByteToChar(uchar byte)
{
    if (byte >= 0x80 && byte <= 0x9F) return QChar(kHighControls[byte - 0x80]);
    // Bytes outside 0x80..0x9F map to the code point with the same number.
    return QChar(byte);
}

int MesCharToByte(QChar c)
{
    const ushort u = c.unicode();
    // ASCII and 0xA0..0xFF map to themselves. Any other character is found only by a linear search
    // of the 32 table entries, else -1.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == u) return 0x80 + i;
    return -1;
}

bool DecodeMesDocument(const QByteArray &bytes, QString &text, QString *error)
{
    text.clear();
    const int n = bytes.size();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    int i = 0;
    // A byte order mark is skipped only at the very start.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
    // Each character takes at least one byte, so n - i is an upper bound.
    text.reserve(n - i);
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            text += QChar(b);
            ++i;
            continue;
        }
        int len = 0;
        uint code = 0;
        uint minimum = 0;
        // Lead bytes 0xC0, 0xC1 and 0xF5..0xFF, and stray continuation bytes, leave len at 0 and
        // fail below.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            code = b & 0x1F;
            minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            code = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            code = b & 0x07;
            minimum = 0x10000;
        }
        // A sequence cut off at the end of the data is invalid.
        bool valid = len > 0 && i + len <= n;
        for (int k = 1; valid && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (p[i + k] & 0x3F);
        }
        // The minimum rejects overlong forms. For example, E0 80 80 yields code 0, which is below
        // 0x800.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            if (error)
                *error = TranslateText(QStringLiteral("Ungültige UTF-8-Bytefolge")) + ByteOffsetText(i);
            return false;
        }
        // A well-formed code point above 0xFF still fails. For example, E2 82 AC yields 0x20AC,
        // reported as "U+20AC" with the offset of its first byte.
        if (code > 0xFF) {
            if (error)
                *error = TranslateText(QStringLiteral("Zeichen außerhalb von Latin-1")) + QLatin1Char(' ') +
                         Hex4(code) + ByteOffsetText(i);
            return false;
        }
        // Code points 0x80..0x9F go through the table, so C2 80 becomes the character of byte
        // 0x80.
        text += MesByteToChar(uchar(code));
        i += len;
    }
    return true;
}

QByteArray EncodeMesDocument(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        const int b = MesCharToByte(c);
        if (b < 0) {
            out += '?';
        } else if (b < 0x80) {
            out += char(b);
        } else {
            // Bytes 0x80..0xFF take two UTF-8 bytes. For example, 0xE4 gives 0xC0|3 = C3 and
            // 0x80|0x24 = A4.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Quotes stay as they are, since only element content is escaped.
QString EscapeMesText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '\r':
                out += QLatin1String("&#13;");
                break;
            case '\n':
                out += QLatin1String("&#10;");
                break;
            case '\t':
                out += c;
                break;
            default:
                // Other characters below 0x20 become a blank; everything from 0x20 up passes
                // unchanged.
                out += c.unicode() < 0x20 ? QChar(QLatin1Char(' ')) : c;
        }
    }
    return out;
}

bool DecodeMesEntities(const QString &value, QString &out, QString *error)
{
    out.clear();
    // Text without "&" is copied as it is.
    if (!value.contains(QLatin1Char('&'))) {
        out = value;
        return true;
    }
    out.reserve(value.size());
    int i = 0;
    while (i < value.size()) {
        const QChar c = value.at(i);
        const int semi = c == QLatin1Char('&') ? value.indexOf(QLatin1Char(';'), i + 1) : -1;
        // With no ";" after it, or one more than 10 characters away, the "&" is literal.
        if (semi < 0 || semi - i > 10) {
            out += c;
            ++i;
            continue;
        }
        const QString name = value.mid(i + 1, semi - i - 1);
        QChar decoded;
        if (name == QLatin1String("amp")) {
            decoded = QLatin1Char('&');
        } else if (name == QLatin1String("lt")) {
            decoded = QLatin1Char('<');
        } else if (name == QLatin1String("gt")) {
            decoded = QLatin1Char('>');
        } else if (name == QLatin1String("quot")) {
            decoded = QLatin1Char('"');
        } else if (name == QLatin1String("apos")) {
            decoded = QLatin1Char('\'');
        } else if (name.size() >= 2 && name.at(0) == QLatin1Char('#')) {
            bool ok = false;
            uint code = 0;
            // A hex reference needs a letter or digit after "x"; otherwise ok stays false and the
            // text is kept as written.
            if (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'))
                code = name.size() > 2 && name.at(2).isLetterOrNumber() ? name.mid(2).toUInt(&ok, 16) : 0;
            else if (name.at(1).isDigit())
                code = name.mid(1).toUInt(&ok, 10);
            // A reference that parses to 0 or above 255 fails the whole decode.
            if (ok && (code == 0 || code > 0xFF)) {
                if (error)
                    *error = TranslateText(QStringLiteral("Zeichen außerhalb von Latin-1")) +
                             QLatin1Char(' ') + QLatin1Char('&') + name + QLatin1Char(';');
                return false;
            }
            // Numeric references go through MesByteToChar, so "&#128;" gives the same character
            // that byte 0x80 decodes to.
            if (ok) decoded = MesByteToChar(uchar(code));
        }
        // An unknown name or unparsable number copies only the "&", and scanning resumes at the
        // next character.
        if (decoded.isNull()) {
            out += c;
            ++i;
            continue;
        }
        out += decoded;
        i = semi + 1;
    }
    return true;
}
