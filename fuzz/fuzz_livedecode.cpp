// Live records as the link takes them: the reply checksum, the field check, the decoded counts and the
// engineering values, and the run's clocks moved on by the record number.
#include "fuzzsupport.h"
#include "instrument/hexcodec.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"

#include <cmath>

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = kvfuzz::bytes(data, size);
    (void)ReplyChecksumOk(reply);
    if (reply.size() < 5)
        return 0;
    const QByteArray body = reply.left(reply.size() - 4);

    const LiveRecord r = DecodeLiveRecord(body);
    if (LiveRecordFieldsAreHex(body)) {
        FUZZ_EXPECT(body.size() >= live_record_len);
        FUZZ_EXPECT(r.recnum == HexStrToWord("0" + body.mid(2, 3)));
        FUZZ_EXPECT(r.torque == HexStrToWord(body.mid(5, 4)));
        FUZZ_EXPECT(r.pulses == HexStrToLong(body.mid(9, 5)));
        FUZZ_EXPECT(r.thermo == HexStrToWord(body.mid(14, 4)));
        FUZZ_EXPECT(r.pressure == HexStrToWord(body.mid(18, 4)));
    }

    // Calibrations as an instrument may hold them, the odd ones included.
    static const float scales[][6] = {
        {0.002f, -2.0f, 0.01f, 0.0f, 0.02f, -10.0f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {-1e30f, 1e30f, 1e-30f, -5.0f, 1e30f, 1e30f},
        {NAN, NAN, NAN, NAN, INFINITY, -INFINITY},
    };
    for (const auto &s : scales) {
        SharedState st;
        auto &m = st.currentMemRec;
        m.TqScale = s[0];
        m.TqOff = s[1];
        m.RTDScale = s[2];
        m.RTDOff = s[3];
        m.PSIscale = s[4];
        m.PSIOff = s[5];
        m.TorqueMult = 100;
        m.SampRate = r.recnum; // any rate the block may carry
        st.geometry.src = 1.0f;
        st.geometry.smc = 500.0f;
        ParseLiveData(st, body);
        const double torque = st.livedata[1];
        FUZZ_EXPECT(std::isnan(torque) || (torque >= -10 && torque <= 105));

        quint16 last = quint16(data[0] | (size > 1 ? data[1] << 8 : 0));
        const int step = RecordStep(last, r.recnum);
        FUZZ_EXPECT(step >= 0 && step <= rec_num_wrap);
        quint16 last2 = last;
        const qint64 ms = ElapsedStepMs(true, last2, r.recnum, m.SampRate);
        FUZZ_EXPECT(ms >= 0);
        double clock = 0;
        AdvanceClock(clock, ms);
        FUZZ_EXPECT(clock >= 0);
    }
    return 0;
}
