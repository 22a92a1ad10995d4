// The protocol work per record and per command, against the 33 ms a live record takes on a 9600-baud line.
#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"
#include "siminstrument.h"

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// The simulator's factory calibration and its default bob.
SharedState calibrated()
{
    SharedState st;
    st.currentMemRec = sim::SimInstrument::factoryMemory(QStringLiteral("K123456"));
    st.geometry.src = 1.0f;
    st.geometry.smc = 500.0f;
    return st;
}

// One live-record reply: frame checksum test, then decoding into liveadc and livedata.
void BM_LiveRecordChecksumAndDecode(benchmark::State &state)
{
    SharedState st = calibrated();
    const QByteArray reply = MakeReply("R00056590" "1116F" "3A98" "01F4").chopped(1);
    for (auto _ : state) {
        const bool ok = ReplyChecksumOk(reply);
        benchmark::DoNotOptimize(ok);
        ParseLiveData(st, reply.left(live_record_len));
        benchmark::DoNotOptimize(st.livedata[5]);
    }
}
BENCHMARK(BM_LiveRecordChecksumAndDecode);

// A speed change framed and queued ("PW" and "GO"), then taken off the queue.
void BM_SpeedCommandFraming(benchmark::State &state)
{
    SharedState st;
    double rpm = 0;
    for (auto _ : state) {
        GotoSpeed(st, rpm, 0);
        benchmark::DoNotOptimize(st.transmit_buffer.takeHead());
        benchmark::DoNotOptimize(st.transmit_buffer.takeHead());
        rpm = rpm >= 1000 ? 0 : rpm + 12.5;
    }
}
BENCHMARK(BM_SpeedCommandFraming);

// The memory block decoded and checked (once per connection or write).
void BM_MemoryBlockDecode(benchmark::State &state)
{
    TMemRec r = calibrated().currentMemRec;
    const QByteArray block = AssembleScratchPad(r);
    for (auto _ : state) {
        TMemRec back;
        const bool ok = DecodeScratchPad(block, back) && VerifyScratchPad(back, true);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_MemoryBlockDecode);

} // namespace
