/*
 * Checks the hex codecs and the 256-byte memory block, written as 512 hex characters. sampleRecord
 * fills every field, and AssembleScratchPad lays the record out at the addresses of the
 * ScratchVars table. DecodeScratchPad, VerifyScratchPad and ParseScratchPad then read the block
 * back, judge it and hand it to the shared state. withChecksumField builds blocks whose checksum
 * byte is right by construction, so that only the way the checksum field itself is read can refuse
 * them.
 */
#include "instrument/hexcodec.h"
#include "instrument/instmemmap.h"
#include "instrument/vktcomms.h"

#include <gtest/gtest.h>
#include <testenv.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace kv;

namespace {

TMemRec sampleRecord()
{
    TMemRec r;
    r.Channel = 1;
    r.Direction = 0;
    r.Windings = 2;
    r.SampRate = 100;
    r.PulseRate = 700.0f;
    r.AccRate = 12.5f;
    r.FWVer = "2.10";
    r.HWVer = "B";
    r.PCBSerNo = "P1234567";
    r.IDString = "VKT SIMULATOR";
    r.ManfDate = "20120105";
    r.UnitSerNo = "K123456";
    r.CalDate = "20120315";
    r.CalChkDate = "20120401";
    r.TqScale = 0.002f;
    r.TqOff = -2.0f;
    r.RTDScale = 0.005f;
    r.RTDOff = 50.0f;
    r.PSIscale = 0.02f;
    r.PSIOff = -10.0f;
    r.TorqueMult = 4321;
    return r;
}

// Each byte takes two hex characters, so address 0x60 for 16 bytes is characters 192 to 223.
QByteArray at(const QByteArray &block, int address, int bytes) { return block.mid(2 * address, 2 * bytes); }

TEST(HexCodecs, SingleBitsBothWays)
{
    EXPECT_EQ(SingleToHexStr(1.0f), "3F800000");
    EXPECT_EQ(HexStrToSingle("3F800000"), 1.0f);
    EXPECT_EQ(HexStrToSingle("bf800000"), -1.0f);
    EXPECT_EQ(HexStrToSingle("FFFFFFFF"), std::numeric_limits<float>::max());
    // Each of these strings gives the same NaN, compared by its bits because a NaN never equals
    // itself.
    for (const char *bad : {"7F800000", "FF800000", "3F80zz00", "3F80"}) {
        const float f = HexStrToSingle(bad);
        EXPECT_TRUE(std::isnan(f)) << bad;
        EXPECT_EQ(std::bit_cast<quint32>(f), 0xFFC00000u) << bad;
    }
}

TEST(HexCodecs, ErrorValuesAndPrefixes)
{
    EXPECT_EQ(HexStrToByte("7f"), 0x7F);
    // Unreadable input gives the type's largest value: 255 for a byte, 65535 for a word,
    // 0xFFFFFFFF for a long.
    EXPECT_EQ(HexStrToByte("G1"), 255);
    EXPECT_EQ(HexStrToByte(""), 255);
    EXPECT_EQ(HexStrToByte("1234"), 0x12); // only the first two characters
    EXPECT_EQ(HexStrToWord("0ABC"), 0x0ABC);
    EXPECT_EQ(HexStrToWord("12 4"), 65535);
    EXPECT_EQ(HexStrToWord("-123"), 65535);
    EXPECT_EQ(HexStrToLong("AAE60"), 700000u);
    EXPECT_EQ(HexStrToLong("AAE6X"), 0xFFFFFFFFu);
    EXPECT_EQ(ByteToHexStr(0x0A), "0A");
    EXPECT_EQ(WordToHexStr(0xBEEF), "BEEF");
}

TEST(HexCodecs, Texts)
{
    EXPECT_EQ(StrToHexStr("AB"), "4142");
    EXPECT_EQ(StrToHexStr(QStringLiteral("\u00E9\u20AC")), "E93F"); // a code above 255 becomes "?"
    EXPECT_EQ(HexStrToStr("41424"), "AB");                          // a single last character is dropped
    EXPECT_EQ(HexStrToStr("41zz42"), "A?B");
    EXPECT_EQ(HexStrToStr("2041420000"), "AB"); // blanks and zero bytes trimmed
    EXPECT_EQ(HexStrToStr("E9"), QStringLiteral("\u00E9"));
}

TEST(MemoryBlock, EveryFieldAtItsAddress)
{
    TMemRec r = sampleRecord();
    r.FWVer = "AB";
    const QByteArray block = AssembleScratchPad(r);
    ASSERT_EQ(block.size(), scratch_len);

    // Single bytes come first, then the two-byte sample rate 100 as "0064"; floats appear as their
    // four-byte bit patterns.
    EXPECT_EQ(at(block, 0x10, 1), "01");
    EXPECT_EQ(at(block, 0x11, 1), "00");
    EXPECT_EQ(at(block, 0x12, 1), "02");
    EXPECT_EQ(at(block, 0x13, 2), "0064");
    EXPECT_EQ(at(block, 0x18, 4), SingleToHexStr(700.0f));
    EXPECT_EQ(at(block, 0x1C, 4), SingleToHexStr(12.5f));
    // Short texts are padded with zero bytes to fill their field: "AB" takes two of eight bytes.
    EXPECT_EQ(at(block, 0x40, 8), "4142000000000000");
    EXPECT_EQ(at(block, 0x48, 8), "4200000000000000");
    EXPECT_EQ(at(block, 0x50, 8), StrToHexStr("P1234567"));
    EXPECT_EQ(at(block, 0x60, 16), StrToHexStr("VKT SIMULATOR") + "000000");
    EXPECT_EQ(at(block, 0x70, 8), StrToHexStr("20120105"));
    EXPECT_EQ(at(block, 0x78, 8), StrToHexStr("K123456") + "00");
    EXPECT_EQ(at(block, 0x80, 8), StrToHexStr("20120315"));
    EXPECT_EQ(at(block, 0x88, 8), StrToHexStr("20120401"));
    EXPECT_EQ(at(block, 0x90, 4), SingleToHexStr(0.002f));
    // The offsets and 50.0f are checked against fixed patterns, so SingleToHexStr is tested
    // against known bytes and not only against itself.
    EXPECT_EQ(at(block, 0x94, 4), "C0000000");
    EXPECT_EQ(at(block, 0x98, 4), SingleToHexStr(0.005f));
    EXPECT_EQ(at(block, 0x9C, 4), "42480000");
    EXPECT_EQ(at(block, 0xA0, 4), SingleToHexStr(0.02f));
    EXPECT_EQ(at(block, 0xA4, 4), "C1200000");
    // TorqueMult 4321 is 0x10E1.
    EXPECT_EQ(at(block, 0xA8, 2), "10E1");
    EXPECT_EQ(at(block, 0xFF, 1), ByteToHexStr(r.CheckSum));
    // The checksum covers the first 510 characters, everything before its own byte at 0xFF.
    EXPECT_EQ(r.CheckSum, CalcCheckSum(block.left(510), false));

    // Bytes no field covers are "FF".
    for (auto [from, to] : {std::pair{0x00, 0x0F}, {0x15, 0x17}, {0x20, 0x3F}, {0x58, 0x5F}, {0xAA, 0xFE}})
        EXPECT_EQ(at(block, from, to - from + 1), QByteArray(2 * (to - from + 1), 'F')) << from;
}

TEST(MemoryBlock, TableRowsAreInAddressOrder)
{
    // Each row must start at or after the end of the row before, and the last must end at byte
    // 256, so no fields overlap and none runs past the block.
    int end = 0;
    for (const ScratchVar &v : ScratchVars) {
        EXPECT_GE(v.address, end) << v.field;
        end = v.address + v.bytes;
    }
    EXPECT_EQ(end, 256);
}

TEST(MemoryBlock, AssembledAndParsedBackIsTheSameRecord)
{
    TMemRec r = sampleRecord();
    const QByteArray block = AssembleScratchPad(r);
    TMemRec back;
    EXPECT_TRUE(DecodeScratchPad(block, back));
    EXPECT_TRUE(CompareMemRecord(back, r));
    EXPECT_TRUE(VerifyScratchPad(back, true));
    // Lower-case digits read the same values; the checksum covers the characters as sent, so it fails.
    TMemRec lower;
    // Decoding refuses the lower-case block yet fills the fields; copying the checksum over shows
    // that every other field matches.
    EXPECT_FALSE(DecodeScratchPad(block.toLower(), lower));
    lower.CheckSum = r.CheckSum;
    EXPECT_TRUE(CompareMemRecord(lower, r));
}

TEST(MemoryBlock, TooLongTextIsCutToItsField)
{
    TMemRec r = sampleRecord();
    r.IDString = "VKT 0123456789ABCDEFGH"; // 22 characters in a 16-byte field
    // Leading blanks are dropped before the text is cut to eight bytes, so "K1234567890" keeps
    // "K1234567".
    r.UnitSerNo = "  K1234567890 ";
    const QByteArray block = AssembleScratchPad(r);
    ASSERT_EQ(block.size(), scratch_len);
    TMemRec back;
    EXPECT_TRUE(DecodeScratchPad(block, back));
    EXPECT_EQ(back.IDString, "VKT 0123456789AB");
    EXPECT_EQ(back.UnitSerNo, "K1234567");
    EXPECT_EQ(back.CalDate, "20120315"); // the next field is still at its address
    EXPECT_EQ(back.TorqueMult, 4321);
}

TEST(MemoryBlock, ReadsUnderACommaLocaleToo)
{
    // A German locale writes decimals with a comma; decoding must not depend on it.
    kvtest::LocaleGuard de(QStringLiteral("de_DE"));
    TMemRec r = sampleRecord();
    TMemRec back;
    EXPECT_TRUE(DecodeScratchPad(AssembleScratchPad(r), back));
    EXPECT_EQ(back.TqScale, 0.002f);
}

// The block with its first filler bytes (never read) set so that its 510 checked characters have the
// checksum 0xFF, and the checksum field replaced by field.
QByteArray withChecksumField(QByteArray block, const QByteArray &field)
{
    // The first 32 characters are the filler bytes 0x00 to 0x0F, zeroed so that their share of the
    // sum is known.
    const qsizetype checked = scratch_len - 2;
    block.replace(0, 32, QByteArray(32, '0'));
    // The checksum is minus the byte sum, so the sum must come to 1: raise filler digits by what is missing.
    int missing = (1 + CalcCheckSum(block.left(checked), false)) & 0xFF;
    for (int i = 0; i < 32 && missing > 0; ++i) {
        // Each character can rise by at most 22 ('0' to 'F'); a step of 10 to 16 would land
        // between '9' and 'A', so 9 is used instead. For missing 30, 'F' takes 22 and then '8'
        // takes 8; for missing 12, '9' and then '3'. 32 characters can add up to 704, enough for
        // any value below 256.
        int step = qMin(missing, 'F' - '0');
        if (step > '9' - '0' && step < 'A' - '0')
            step = '9' - '0';
        block[i] = char('0' + step);
        missing -= step;
    }
    EXPECT_EQ(CalcCheckSum(block.left(checked), false), 0xFF);
    return block.replace(checked, 2, field);
}

TEST(MemoryBlock, ABlockThatFailsItsChecksumIsRefused)
{
    TMemRec r = sampleRecord();
    const QByteArray block = AssembleScratchPad(r);
    QByteArray wrongDigit = block;
    wrongDigit[2 * 0x60 + 1] = 'E'; // one digit of the identification changed
    const struct {
        const char *what;
        QByteArray block;
    } cases[] = {
        {"a digit changed", wrongDigit},
        // Even when the checksum byte happens to decode to the right value.
        {"cut short", block.left(500)},
        // The byte reader gives 255 for text that is not hex, the same as the true checksum here.
        {"a checksum field that is not hex", withChecksumField(block, "zz")},
        {"a checksum field with a blank", withChecksumField(block, "F ")},
    };
    TMemRec good;
    // With the true field "FF" the rebuilt block decodes, so each refusal below comes from the
    // changed field alone.
    ASSERT_TRUE(DecodeScratchPad(withChecksumField(block, "FF"), good));
    for (const auto &c : cases) {
        TMemRec back;
        // ok is passed to VerifyScratchPad as the checksum verdict, so a refused decode must also
        // make the verdict refuse.
        const bool ok = DecodeScratchPad(c.block, back);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(VerifyScratchPad(back, ok)) << c.what;
        // Every field is still decoded; only the verdict refuses the block.
        EXPECT_EQ(back.TorqueMult, 4321) << c.what;
    }
}

struct VerifyCase {
    const char *id;
    const char *serial;
    bool checksumOk;
    bool good;
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, AcceptanceRule)
{
    const auto &c = GetParam();
    TMemRec r = sampleRecord();
    r.IDString = c.id;
    r.UnitSerNo = c.serial;
    EXPECT_EQ(VerifyScratchPad(r, c.checksumOk), c.good);
}

// By these rows, the identification must contain upper-case VKT, the serial needs at least seven
// characters, and a failed checksum refuses an otherwise good record.
INSTANTIATE_TEST_SUITE_P(Table, Verify,
                         ::testing::Values(VerifyCase{"VKT", "1234567", true, true},
                                           VerifyCase{"MODEL VKT-9", "12345678", true, true},
                                           VerifyCase{"VKT", "123456", true, false},
                                           VerifyCase{"vkt", "1234567", true, false},
                                           VerifyCase{"RHEOMETER", "1234567", true, false},
                                           VerifyCase{"VKT", "1234567", false, false}));

TEST(ParseScratchPad, CopiesOnOutsideAWrite)
{
    SharedState st;
    TMemRec r = sampleRecord();
    const QByteArray block = AssembleScratchPad(r);
    // Outside a write, the raw block and the decoded record land in all three records of the
    // shared state.
    EXPECT_TRUE(ParseScratchPad(st, block));
    EXPECT_EQ(st.incommingScratch, block);
    EXPECT_TRUE(CompareMemRecord(st.TempMemRec, r));
    EXPECT_TRUE(CompareMemRecord(st.currentMemRec, r));
    EXPECT_TRUE(CompareMemRecord(st.nextMemRec, r));
}

TEST(ParseScratchPad, ReadBackOfAWriteStaysInTheWorkRecord)
{
    SharedState st;
    st.writtingVKTparameters = true;
    TMemRec r = sampleRecord();
    QByteArray block = AssembleScratchPad(r);
    block[2 * 0x60 + 1] = 'E';
    // During a write, a failed read-back clears the writing flag, leaves the decoded record only
    // in TempMemRec, and keeps the current and next records as they were.
    EXPECT_FALSE(ParseScratchPad(st, block));
    EXPECT_FALSE(st.writtingVKTparameters);
    EXPECT_EQ(st.TempMemRec.UnitSerNo, "K123456");
    EXPECT_TRUE(st.currentMemRec.UnitSerNo.isEmpty());
    EXPECT_TRUE(st.nextMemRec.UnitSerNo.isEmpty());
}

TEST(CompareMemRecord, AnyFieldDiffers)
{
    const TMemRec a = sampleRecord();
    for (const ScratchVar &v : ScratchVars) {
        TMemRec b = a;
        // Each table row's member is varied in turn: a text gains "x" and a number is raised by
        // one, so each field alone must make the records differ.
        std::visit([&](auto m) {
            if constexpr (std::is_same_v<decltype(m), QString TMemRec::*>)
                b.*m += "x";
            else
                b.*m = decltype(b.*m + 0)(b.*m + 1);
        }, v.member);
        EXPECT_FALSE(CompareMemRecord(a, b)) << v.field;
    }
    TMemRec n1 = a, n2 = a;
    // Both offsets hold the NaN that an unreadable string gives; CompareMemRecord still counts
    // them as equal, unlike ==.
    n1.TqOff = n2.TqOff = HexStrToSingle("zz");
    EXPECT_TRUE(CompareMemRecord(n1, n2)); // an unreadable value written back reads back the same
}

} // namespace
