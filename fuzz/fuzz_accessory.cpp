// Replies of the temperature accessory, relayed by the instrument, classified for each bath type and
// state, and read on as the accessory controller reads the result.
#include "fuzzsupport.h"
#include "core/numtext.h"
#include "instrument/tmptcontrol.h"

#include <cmath>

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = kvfuzz::bytes(data, size);
    // The command sent last only tells the heater's temperature from its set point.
    static const QByteArray lastSent[] = {"RT", "RS", ""};
    for (int btype : {-1, 0, 1, 3}) {
        for (const QByteArray &sent : lastSent) {
            for (int flags = 0; flags < 4; ++flags) {
                bool tsel = flags & 1;
                QByteArray result;
                ProcessCommAndResponse(btype, reply, sent, result, tsel, flags & 2);
                FUZZ_EXPECT(!result.isEmpty());
                FUZZ_EXPECT(result.size() <= 31);
                const char kind = result.at(0);
                const std::optional<double> value = parseNumber(QString::fromLatin1(result.mid(1)));
                if (value)
                    FUZZ_EXPECT(std::isfinite(*value));
                if (kind == 'E') {
                    const int code = result.mid(1).toInt();
                    FUZZ_EXPECT(code >= 3 && code <= 9);
                    (void)AccessoryErrorText(code);
                }
            }
        }
    }
    return 0;
}
