// Legacy KESTUN program files (".zkp"), for both bath protocols and both decimal separators: a file
// that is read gives a program that the check leaves as it is; one that is not says why.
#include "fuzzsupport.h"
#include "testdef/kestunprogram.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const KestunTable tables[] = {KestunTable(0, makeKestunMasks(QLatin1Char('.'))),
                                         KestunTable(1, makeKestunMasks(QLatin1Char('.'))),
                                         KestunTable(0, makeKestunMasks(QLatin1Char(',')))};
    const QByteArray bytes = kvfuzz::bytes(data, size);
    (void)decodeLegacyText(bytes);
    for (const KestunTable &t : tables) {
        const auto r = readZkp(bytes, t);
        if (const QString *why = std::get_if<QString>(&r)) {
            FUZZ_EXPECT(why->startsWith(zkp_read_error));
            continue;
        }
        const ZkpProgram &p = std::get<ZkpProgram>(r);
        const KestunCheck again = CheckProgram(p.steps, t);
        FUZZ_EXPECT(again.steps == p.steps);
        FUZZ_EXPECT(again.removed.isEmpty());
        (void)programProblems(p.steps, t);
    }
    return 0;
}
