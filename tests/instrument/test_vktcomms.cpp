/*
 * Checks how commands to the instrument are framed. A frame is a body, two hex checksum digits
 * that bring the byte sum to zero modulo 256, and '\r'. The tests cover the memory read and write
 * frames, reply trailers and the rpm-to-pulse conversion with its 5-digit hex field. They also
 * cover the frames GotoSpeed and Add_To_Transmit queue in SharedState.transmit_buffer.
 */
#include "instrument/hexcodec.h"
#include "instrument/vktcomms.h"

#include <gtest/gtest.h>
#include <testenv.h>

using namespace kv;

namespace {

QByteArray cr(const char *s) { return QByteArray(s) + '\r'; }

struct SumCase {
    QByteArray body;
    bool iswrite;
    const char *hex;
};

class CheckSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(CheckSum, MatchesTheInstrumentsValues)
{
    const auto &c = GetParam();
    EXPECT_EQ(GetHexCheckSum(c.body, c.iswrite), QByteArray(c.hex));
    EXPECT_EQ(CalcCheckSum(c.body, c.iswrite), HexStrToByte(c.hex));
}

// Worked row "RC": 0x52 + 0x43 = 0x95, and 0x100 − 0x95 = 0x6B. The empty body sums to 0 and gives
// "00".
INSTANTIATE_TEST_SUITE_P(
    Frames, CheckSum,
    ::testing::Values(SumCase{"RC", false, "6B"}, SumCase{"GO", false, "6A"}, SumCase{"PS0", false, "2D"},
                      SumCase{"PS1", false, "2C"}, SumCase{"CH03", false, "12"},
                      SumCase{QByteArray("\x84" "000000"), false, "5C"}, SumCase{"", false, "00"},
                      // "?" stands for the memory commands' lead byte: 0x84, or 0x85 in the write frame.
                      SumCase{"?000000", false, "5C"}, SumCase{"A?", false, "3B"}, SumCase{"A?", true, "3A"},
                      SumCase{QByteArray("\x85" "000000"), true, "5B"}, SumCase{"?000000", true, "5B"}));

TEST(CheckSum, BodyPlusChecksumSumsToZero)
{
    const QByteArray body = "PW1116F90000111";
    int sum = CalcCheckSum(body, false);
    for (char c : body)
        sum += quint8(c);
    EXPECT_EQ(sum & 0xFF, 0);
    EXPECT_TRUE(CompareCheckSums(CalcCheckSum(body, false), 0xBE));
    EXPECT_FALSE(CompareCheckSums(0xBE, 0xBF));
}

TEST(Frames, MemoryFramesAreBytes)
{
    const QByteArray read = MemoryReadFrame();
    EXPECT_EQ(read, QByteArray("\x84" "0000005C\r"));
    EXPECT_EQ(read.size(), 10);

    const QByteArray block(512, 'A');
    const QByteArray write = MemoryWriteFrame(block);
    // 1 lead byte + 6 + 512 + 2 checksum digits + '\r' make 522. The checksum covers the first 519
    // bytes, computed with the write lead byte.
    EXPECT_EQ(write.size(), 522);
    EXPECT_EQ(quint8(write.at(0)), 0x85);
    EXPECT_EQ(write.mid(1, 6), "000000");
    EXPECT_EQ(write.mid(7, 512), block);
    EXPECT_EQ(write.mid(519, 2), GetHexCheckSum(write.left(519), true));
    EXPECT_TRUE(write.endsWith('\r'));
}

TEST(Frames, ReplyTrailerAndItsCheck)
{
    // MakeReply appends the status character, then the checksum and '\r'. ReplyChecksumOk takes
    // the text without the '\r' and checks its last two characters against the rest.
    const QByteArray reply = MakeReply("PS0", '2');
    EXPECT_EQ(reply, QByteArray("PS020") + GetHexCheckSum("PS020", false) + '\r');
    EXPECT_TRUE(ReplyChecksumOk(reply.chopped(1)));
    QByteArray bad = reply.chopped(1);
    bad[0] = 'Q';
    EXPECT_FALSE(ReplyChecksumOk(bad));
    EXPECT_FALSE(ReplyChecksumOk("A"));
    // The sum of this body is 0xFF, which the byte reader also gives for "zz".
    EXPECT_FALSE(ReplyChecksumOk("R000565900006F271003E800zz"));
    EXPECT_TRUE(ReplyChecksumOk("R000565900006F271003E800ff"));
}

struct PulseCase {
    double rpm;
    quint32 pulses;
    const char *field;
};

class Pulses : public ::testing::TestWithParam<PulseCase> {};

TEST_P(Pulses, ExtendedArithmeticGivesTheValuesSent)
{
    const auto &c = GetParam();
    EXPECT_EQ(RPMtoPulses(c.rpm), c.pulses);
    EXPECT_EQ(GetHexSpeed(c.rpm), QByteArray(c.field));
}

// 1 rpm is 700 pulses. 1, 250 and 1000 rpm give exact multiples, while 30 and 100 rpm come out one
// below (20999 and 69999).
INSTANTIATE_TEST_SUITE_P(Speeds, Pulses,
                         ::testing::Values(PulseCase{0, 0, "00000"}, PulseCase{1, 700, "002BC"},
                                           PulseCase{30, 20999, "05207"}, PulseCase{100, 69999, "1116F"},
                                           PulseCase{250, 175000, "2AB98"}, PulseCase{1000, 700000, "AAE60"}));

TEST(Pulses, SpeedFieldIsClampedAndRpmComesBack)
{
    // Speeds are held between 0 and 1000 rpm (700000 pulses), and NaN also gives 0. PulsesToRPM
    // divides back by 700 per rpm: 42000 gives 60.
    EXPECT_EQ(GetHexSpeed(1500), "AAE60");
    EXPECT_EQ(GetHexSpeed(-5), "00000");
    EXPECT_EQ(GetHexSpeed(std::nan("")), "00000");
    EXPECT_DOUBLE_EQ(PulsesToRPM(42000), 60.0);
    EXPECT_NEAR(PulsesToRPM(69999), 100.0, 0.002);
}

TEST(HexText, DWordAndModeFields)
{
    EXPECT_EQ(DWordToHexStr(0x1116F, 5), "1116F");
    // A width too narrow keeps the low digits, and shorter values are padded with '0'.
    EXPECT_EQ(DWordToHexStr(0xABCDEF, 4), "CDEF"); // the rightmost digits
    EXPECT_EQ(DWordToHexStr(0x2BC, 5), "002BC");
    EXPECT_EQ(DWordToHexStr(0xFFFFFFFF, 8), "FFFFFFFF");
    EXPECT_EQ(MBitsToHexStr(1, 0, 1), "101");
    EXPECT_EQ(MBitsToHexStr(1, 1, 1), "111");
    EXPECT_EQ(MBitsToHexStr(10, 0, 2), "1002");
}

struct SpeedCase {
    double rpm;
    int stype;
    QList<QByteArray> frames;
};

class GotoSpeedFrames : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(GotoSpeedFrames, QueuesTheFrames)
{
    const auto &c = GetParam();
    SharedState st;
    GotoSpeed(st, c.rpm, c.stype);
    EXPECT_EQ(st.transmit_buffer.frames(), c.frames);
    // curr_rpm keeps the requested speed even where the field was clamped (−5, 1500).
    EXPECT_EQ(st.curr_rpm, c.rpm); // unclamped
}

// stype 0 queues the speed frame and then "GO6A"; stype 1 queues the speed frame alone. 0 rpm and
// −5 rpm both send 00000 pulses, yet their frames differ in one digit after the speed field.
INSTANTIATE_TEST_SUITE_P(
    Table, GotoSpeedFrames,
    ::testing::Values(SpeedCase{0, 0, {cr("PW0000090000101DE"), cr("GO6A")}},
                      SpeedCase{100, 0, {cr("PW1116F90000111BE"), cr("GO6A")}},
                      SpeedCase{30, 1, {FrameCommand("PW0520790000111")}},
                      SpeedCase{250, 1, {FrameCommand("PW2AB9890000111")}},
                      SpeedCase{1500, 1, {cr("PWAAE6090000111A0")}},
                      SpeedCase{-5, 0, {cr("PW0000090000111DD"), cr("GO6A")}}));

TEST(GotoSpeedFrames, TextIsTheSameUnderACommaLocale)
{
    kvtest::LocaleGuard de(QStringLiteral("de_DE"));
    SharedState st;
    GotoSpeed(st, 100, 0);
    EXPECT_EQ(st.transmit_buffer.toByteArray(), "PW1116F90000111BE\rGO6A\r");
}

TEST(AddToTransmit, EmptyTextClearsTheQueue)
{
    SharedState st;
    Add_To_Transmit(st, FrameCommand("CH03"));
    Add_To_Transmit(st, FrameCommand("PS0"));
    GotoSpeed(st, 50, 0);
    EXPECT_EQ(st.transmit_buffer.size(), 4);
    Add_To_Transmit(st, "");
    // An empty text empties the queue instead of adding nothing, and frames added afterwards are
    // queued as usual.
    EXPECT_TRUE(st.transmit_buffer.isEmpty());
    Add_To_Transmit(st, FrameCommand("RC"));
    EXPECT_EQ(st.transmit_buffer.frames(), QList<QByteArray>{cr("RC6B")});
}

} // namespace
