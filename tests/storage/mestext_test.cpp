/*
 * Checks the text layer for order documents. It covers a 256-entry mapping between bytes and
 * characters, and decoding of UTF-8 documents that accepts only characters this mapping covers. It
 * also covers encoding back to bytes, and the escaping of text together with entity decoding.
 * Decoding refuses both malformed UTF-8 and characters that have no byte in the mapping, and every
 * refusal names the failing check.
 */
#include "mestext.h"

#include <gtest/gtest.h>

namespace {

TEST(MesText, EveryByteMapsToACharacterAndBack)
{
    // Every byte maps to a distinct character and back; characters outside the mapping give -1.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(MesCharToByte(MesByteToChar(uchar(b))), b);
    }
    EXPECT_EQ(MesByteToChar(0x80), QChar(0x20AC));  // euro sign
    EXPECT_EQ(MesByteToChar(0xE4), QChar(0xE4));    // a umlaut
    EXPECT_EQ(MesCharToByte(QChar(0x4E2D)), -1);
    EXPECT_EQ(MesCharToByte(QChar(0x80)), -1);  // taken by the euro sign
}

TEST(MesText, DecodeValidDocuments)
{
    struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain <a>", "plain <a>"},
        {"\xC3\xA4\xC2\xB5", QString::fromUtf8("\xC3\xA4\xC2\xB5")},  // a umlaut, micro
        {"\xC2\x80", QString(QChar(0x20AC))},
        {"\xEF\xBB\xBFx", "x"},  // byte order mark skipped
        {"", ""},
    };
    for (const auto &c : cases) {
        QString text;
        QString error;
        // A leading byte order mark is dropped, and empty input decodes to empty text.
        EXPECT_TRUE(DecodeMesDocument(c.bytes, text, &error)) << error.toStdString();
        EXPECT_EQ(text, c.text);
    }
}

TEST(MesText, DecodeRejectsInvalidUtf8AndTextBeyondLatin1)
{
    struct {
        QByteArray bytes;
        const char *errorPart;
    } cases[] = {
        {"ab\xC3", "UTF-8"},            // cut off
        {"\xC3(", "UTF-8"},             // bad continuation
        {"\xC0\x80", "UTF-8"},          // overlong
        {"\xE0\x80\x80", "UTF-8"},      // overlong
        {"\xED\xA0\x80", "UTF-8"},      // surrogate
        {"\xF5\x80\x80\x80", "UTF-8"},  // beyond U+10FFFF
        {"\x80", "UTF-8"},              // lone continuation
        {"\xFF", "UTF-8"},
        {"x\xE2\x82\xAC", "Latin-1"},  // euro sign as U+20AC
        {"\xC4\x80", "Latin-1"},       // U+0100
        {"\xF0\x9F\x98\x80", "Latin-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        QString text;
        QString error;
        // Each refusal names its kind, UTF-8 or Latin-1, and contains the word "Byte".
        EXPECT_FALSE(DecodeMesDocument(c.bytes, text, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
        EXPECT_TRUE(error.contains("Byte")) << error.toStdString();
    }
}

TEST(MesText, EncodeWritesLatin1CodePoints)
{
    // Each character is written as the UTF-8 of its mapped byte value, so the euro sign (byte
    // 0x80) becomes C2 80; unmappable characters become '?'.
    EXPECT_EQ(EncodeMesDocument(QString::fromUtf8("a\xC3\xA4")), QByteArray("a\xC3\xA4"));
    EXPECT_EQ(EncodeMesDocument(QString(QChar(0x20AC))), QByteArray("\xC2\x80"));
    EXPECT_EQ(EncodeMesDocument(QString(QChar(0x4E2D))), QByteArray("?"));
}

TEST(MesText, EscapeAndDecodeRoundTrip)
{
    const QString texts[] = {"A&B <1> x>y", "a\r\nb", "&amp; literal", "tab\there",
                             QString::fromUtf8("\xC3\xA4\xE2\x82\xAC")};
    for (const QString &t : texts) {
        const QString escaped = EscapeMesText(t);
        EXPECT_FALSE(escaped.contains('<'));
        EXPECT_FALSE(escaped.contains('>'));
        EXPECT_FALSE(escaped.contains('\r'));
        QString back;
        ASSERT_TRUE(DecodeMesEntities(escaped, back, nullptr));
        EXPECT_EQ(back, t);
    }
    // A control character is escaped as a space, so this text does not round-trip.
    EXPECT_EQ(EscapeMesText(QString("a") + QChar(1) + "b"), "a b");
}

TEST(MesText, EntityDecoding)
{
    struct {
        const char *in;
        QString out;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;", "AB"},
        {"&#228;", QString(QChar(0xE4))},
        {"&#128;", QString(QChar(0x20AC))},
        {"A & B", "A & B"},  // a lone ampersand stays
        {"&unknown;", "&unknown;"},
        {"&#;", "&#;"},
        {"x&", "x&"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        QString out;
        EXPECT_TRUE(DecodeMesEntities(QString::fromLatin1(c.in), out, nullptr));
        EXPECT_EQ(out, c.out);
    }
    QString out;
    QString error;
    // A numeric entity is taken as a byte value: &#128; gives the euro sign, while &#8364; is
    // refused as beyond Latin-1 and &#0; is refused as well.
    EXPECT_FALSE(DecodeMesEntities("&#8364;", out, &error));
    EXPECT_TRUE(error.contains("Latin-1"));
    EXPECT_FALSE(DecodeMesEntities("&#0;", out, &error));
}

}  // namespace
