// Characters of the MES documents. Texts of the order are single-byte texts
// of the program's code page (Windows-1252); in the UTF-8 document each byte
// stands as the Latin-1 code point of the same number. These helpers map
// between the two, decode UTF-8 strictly and escape the markup characters.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The character a byte of the single-byte world stands for (Windows-1252,
// the five bytes it leaves undefined standing for themselves).
QChar MesByteToChar(uchar byte);
// The byte of a character; -1 when the code page has none for it.
int MesCharToByte(QChar c);

// Strict UTF-8 (no overlong forms, no surrogates); a leading byte order mark
// is skipped. Every code point must lie within Latin-1. On failure `error`
// names the problem and the byte offset.
bool DecodeMesDocument(const QByteArray &bytes, QString &text, QString *error);
// The text as UTF-8; a character without a byte in the code page becomes "?".
QByteArray EncodeMesDocument(const QString &text);

// Element content as written: "&", "<", ">" as entities, carriage return and
// line feed as character references (a raw line break would be lost by the
// line-based reader), other control characters except the tab as a blank.
QString EscapeMesText(const QString &text);
// The reverse: the five predefined entities and decimal or hexadecimal
// character references (1..255); an "&" that starts none of them stays.
bool DecodeMesEntities(const QString &value, QString &out, QString *error);
