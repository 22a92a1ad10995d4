/*
 * Converts between numbers, floats, text and the hex text of the instrument protocol. Writers pad
 * with '0' on the left. Readers go through readHex, which accepts either case and reads no more
 * than 2, 4 or 8 characters. An unreadable value becomes all ones, or a quiet NaN for a single.
 */
#include "instrument/hexcodec.h"

#include <bit>
#include <limits>
#include <optional>

namespace kv {

namespace {

constexpr char digits[] = "0123456789ABCDEF";

// Gives -1 for any character that is not a hex digit; readHex and IsHexText both rely on that.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The value of the first maxChars characters; nullopt when there are none or one is not a hex digit.
std::optional<quint32> readHex(const QByteArray &hex, int maxChars)
{
    // Characters past maxChars are ignored, so HexStrToByte("1A7") is 0x1A. Shorter text is read
    // as it is: "A" gives 10.
    const QByteArray part = hex.left(maxChars);
    if (part.isEmpty())
        return std::nullopt;
    quint32 v = 0;
    for (char c : part) {
        const int d = hexValue(c);
        if (d < 0)
            return std::nullopt;
        // Eight digits fill the 32 bits exactly, so no reader can overflow.
        v = (v << 4) | quint32(d);
    }
    return v;
}

constexpr quint32 quietNaNBits = 0xFFC00000u;

} // namespace

QByteArray DWordToHexStr(quint32 value, int digitsWanted)
{
    QByteArray out(qMax(digitsWanted, 0), '0');
    // The loop stops once value is used up, and the leftover places keep '0'. Digits beyond the
    // width are dropped: DWordToHexStr(0x1234, 2) gives "34". A negative width gives empty text.
    for (int i = int(out.size()) - 1; i >= 0 && value != 0; --i, value >>= 4)
        out[i] = digits[value & 0xF];
    return out;
}

QByteArray ByteToHexStr(quint8 value) { return DWordToHexStr(value, 2); }
QByteArray WordToHexStr(quint16 value) { return DWordToHexStr(value, 4); }
QByteArray SingleToHexStr(float value) { return DWordToHexStr(std::bit_cast<quint32>(value), 8); }

QByteArray StrToHexStr(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text)
        out += ByteToHexStr(c.unicode() < 256 ? quint8(c.unicode()) : quint8('?'));
    return out;
}

bool IsHexText(const QByteArray &text)
{
    for (char c : text)
        if (hexValue(c) < 0)
            return false;
    // Empty text passes the loop and is rejected here.
    return !text.isEmpty();
}

quint8 HexStrToByte(const QByteArray &hex) { return quint8(readHex(hex, 2).value_or(0xFF)); }
quint16 HexStrToWord(const QByteArray &hex) { return quint16(readHex(hex, 4).value_or(0xFFFF)); }
quint32 HexStrToLong(const QByteArray &hex) { return readHex(hex, 8).value_or(0xFFFFFFFFu); }

float HexStrToSingle(const QByteArray &hex)
{
    quint32 bits = 0;
    // All four byte pairs are required. "3F80" alone gives the NaN, because the pair at offset 4
    // is empty.
    for (int i = 0; i < 8; i += 2) {
        const QByteArray pair = hex.mid(i, 2);
        const auto v = pair.size() == 2 ? readHex(pair, 2) : std::nullopt;
        if (!v)
            return std::bit_cast<float>(quietNaNBits);
        bits = (bits << 8) | *v;
    }
    // All-ones bits are a NaN pattern, so they are caught before the bit_cast.
    if (bits == 0xFFFFFFFFu)
        return std::numeric_limits<float>::max();
    const float f = std::bit_cast<float>(bits);
    if (f == std::numeric_limits<float>::infinity() || f == -std::numeric_limits<float>::infinity())
        return std::bit_cast<float>(quietNaNBits);
    return f;
}

QString TrimControl(const QString &text)
{
    qsizetype b = 0, e = text.size();
    // Code 0x20 counts, so spaces are trimmed as well as control characters.
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

QString HexStrToStr(const QByteArray &hex)
{
    QString out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        const auto v = readHex(hex.mid(i, 2), 2);
        out += v ? QChar(char16_t(*v)) : QLatin1Char('?');
    }
    return TrimControl(out);
}

} // namespace kv
