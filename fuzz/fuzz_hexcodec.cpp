// The protocol's hexadecimal readers on any text, and what the writers make of their results.
#include "fuzzsupport.h"
#include "instrument/hexcodec.h"

#include <cmath>
#include <cstring>

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in = kvfuzz::bytes(data, size);
    const quint8 b = HexStrToByte(in);
    const quint16 w = HexStrToWord(in);
    const quint32 l = HexStrToLong(in);
    const float f = HexStrToSingle(in);
    const QString s = HexStrToStr(in);
    (void)TrimControl(QString::fromLatin1(in));

    // Read back, a value written gives itself; a text that is hex gives the value it spells.
    FUZZ_EXPECT(HexStrToByte(ByteToHexStr(b)) == b);
    FUZZ_EXPECT(HexStrToWord(WordToHexStr(w)) == w);
    FUZZ_EXPECT(HexStrToLong(DWordToHexStr(l, 8)) == l);
    if (IsHexText(in.left(2)) && in.size() >= 2)
        FUZZ_EXPECT(ByteToHexStr(b) == in.left(2).toUpper());
    if (IsHexText(in.left(4)) && in.size() >= 4)
        FUZZ_EXPECT(WordToHexStr(w) == in.left(4).toUpper());
    if (IsHexText(in.left(8)) && in.size() >= 8)
        FUZZ_EXPECT(DWordToHexStr(l, 8) == in.left(8).toUpper());
    if (!std::isnan(f)) {
        const float g = HexStrToSingle(SingleToHexStr(f));
        FUZZ_EXPECT(std::memcmp(&f, &g, sizeof f) == 0);
    }
    for (int digits = 0; digits <= 9; ++digits)
        FUZZ_EXPECT(DWordToHexStr(l, digits).size() == digits);

    // Texts of character codes up to 255 go out and come back trimmed as the reader trims.
    FUZZ_EXPECT(HexStrToStr(StrToHexStr(s)) == TrimControl(s));
    const QString latin = QString::fromLatin1(in);
    FUZZ_EXPECT(HexStrToStr(StrToHexStr(latin)) == TrimControl(latin));
    (void)StrToHexStr(QString::fromUtf8(in));
    return 0;
}
