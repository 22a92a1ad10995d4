#pragma once
// Hexadecimal text codecs of the instrument protocol. Written digits are upper case; either case is read.
// Readers take only the first 2, 4 or 8 characters and return all ones when the text is not hexadecimal.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kv {

QByteArray ByteToHexStr(quint8 value);
QByteArray WordToHexStr(quint16 value);
// The rightmost `digits` hex digits of value, zero-padded on the left.
QByteArray DWordToHexStr(quint32 value, int digits);
// The IEEE 754 bits of value, most significant byte first (1.0 is "3F800000").
QByteArray SingleToHexStr(float value);
// Two digits per character code; characters above 255 are written as "?".
QByteArray StrToHexStr(const QString &text);

// Whether text is not empty and every character of it is a hex digit (either case).
bool IsHexText(const QByteArray &text);

quint8 HexStrToByte(const QByteArray &hex);
quint16 HexStrToWord(const QByteArray &hex);
quint32 HexStrToLong(const QByteArray &hex);
// "FFFFFFFF" gives the largest single; a pair that is not hexadecimal, or the bits of an infinity, give a
// quiet NaN (bits FFC00000).
float HexStrToSingle(const QByteArray &hex);
// Each pair becomes one character ("?" for a pair that is not hexadecimal; a single last character is
// dropped), then leading and trailing blanks and control characters are trimmed.
QString HexStrToStr(const QByteArray &hex);

// Trims leading and trailing blanks and control characters (codes up to 0x20), as text fields are read.
QString TrimControl(const QString &text);

} // namespace kv
