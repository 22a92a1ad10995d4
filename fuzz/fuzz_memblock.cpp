// The instrument's memory block as the link takes it: the reply's header fields, the decoded record,
// the acceptance rule, and the record written back out and read again.
#include "fuzzsupport.h"
#include "instrument/hexcodec.h"
#include "instrument/instmemmap.h"
#include "instrument/vktcomms.h"

using namespace kv;

namespace {

void check(const QByteArray &block)
{
    TMemRec rec;
    const bool ok = DecodeScratchPad(block, rec);
    FUZZ_EXPECT(!ok || block.size() == scratch_len);
    (void)VerifyScratchPad(rec, ok);

    SharedState st;
    FUZZ_EXPECT(ParseScratchPad(st, block) == ok);
    FUZZ_EXPECT(CompareMemRecord(st.currentMemRec, rec));

    // What the program writes back of a record it read reads back as the same record.
    TMemRec out = rec;
    const QByteArray again = AssembleScratchPad(out);
    FUZZ_EXPECT(again.size() == scratch_len);
    TMemRec back;
    FUZZ_EXPECT(DecodeScratchPad(again, back));
    out.CheckSum = back.CheckSum;
    rec.CheckSum = back.CheckSum;
    FUZZ_EXPECT(CompareMemRecord(back, rec));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in = kvfuzz::bytes(data, size);
    check(in);
    // The same block with a checksum that holds, so the fuzzer reaches what follows the check.
    if (in.size() >= scratch_len - 2) {
        QByteArray fixed = in.left(scratch_len - 2);
        fixed += GetHexCheckSum(fixed, false);
        check(fixed);
    }
    // The reply's header: the byte count and the address before the block.
    if (in.size() >= 7) {
        (void)HexStrToByte(in.mid(1, 2));
        (void)HexStrToWord(in.mid(3, 4));
    }
    return 0;
}
