// Numbers in protocol text, settings, stored texts and typed entries, and the string helpers that
// take such texts apart.
#include "fuzzsupport.h"
#include "core/globalvars.h"
#include "core/numtext.h"
#include "core/strnglib.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Numbers as shown in the user's locale, digits of its own included.
    static const QLocale locales[] = {QLocale::c(), QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("ar_EG")),
                                      QLocale(QStringLiteral("fa_IR"))};
    // parseShownNumber and parseShownInteger take no locale argument, so each locale in turn is
    // made the default before the texts are read.
    for (const QLocale &l : locales) {
        QLocale::setDefault(l);
        kvfuzz::eachText(data, size, [](const QString &t) {
            // The integer reading is compared with the number reading only below 2^53, where every
            // integer converts to a double exactly.
            const std::optional<double> n = parseShownNumber(t);
            if (n)
                FUZZ_EXPECT(std::isfinite(*n));
            // A text read as a whole number reads as that number too.
            if (const std::optional<qlonglong> w = parseShownInteger(t); w && std::llabs(*w) < (1LL << 53))
                FUZZ_EXPECT(n == double(*w));
        });
    }
    // The C locale is restored so that parseNumber and the helpers below, and the next input, do
    // not depend on the last locale in the loop.
    QLocale::setDefault(QLocale::c());

    kvfuzz::eachText(data, size, [](const QString &t) {
        const std::optional<double> n = parseNumber(t);
        if (n) {
            FUZZ_EXPECT(std::isfinite(*n));
            // The C text written for a parsed number must read back as exactly the same double.
            FUZZ_EXPECT(parseNumber(toCText(*n)) == n);
        }
        const std::optional<qlonglong> i = parseInteger(t);
        if (i) {
            FUZZ_EXPECT(parseInteger(QString::number(*i)) == i);
            // Any text that reads as an integer must also read as a number.
            FUZZ_EXPECT(n.has_value());
        }
        QStringList items;
        ParseDelimitedText(t, QLatin1Char(','), items);
        // Splitting on commas and joining again must give the text back, so empty fields between
        // commas have to be kept as items.
        FUZZ_EXPECT(items.join(QLatin1Char(',')) == t);
        (void)GetSeparator(t);
        (void)MaskDecPlaces(t);
        (void)DeleteCharFromStr(QLatin1Char(' '), t);
        (void)Replace(t, QStringLiteral(","), QStringLiteral("."));
    });
    // The first byte gives the places and the flags, and the next eight bytes give the double.
    if (size >= sizeof(double) + 1) {
        double v;
        std::memcpy(&v, data + 1, sizeof v);
        // The places run from -4 to 19. For example, data[0] = 3 gives 3 % 24 - 4 = -1, so
        // negative places reach the rounding helpers too.
        const int places = int(data[0] % 24) - 4;
        if (std::isfinite(v)) {
            FUZZ_EXPECT(parseNumber(toCText(v)) == v);
            // With fixed places, only a value below 1e15 with non-negative places has to read back
            // at all, not equally.
            if (places >= 0 && std::fabs(v) < 1e15)
                FUZZ_EXPECT(parseNumber(toCText(v, places)).has_value());
        }
        // Round_Off changes its argument in place, so it works on a copy and leaves v unchanged
        // for RoundedOff and FormatData. NaN and infinity are passed as well.
        double r = v;
        Round_Off(r, places);
        (void)RoundedOff(v, places);
        (void)FormatData(v, int(data[0] % 8), data[0] & 0x80);
    }
    return 0;
}
