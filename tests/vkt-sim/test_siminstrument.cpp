/*
 * Drives SimInstrument one line at a time through handleLine, with a FakeClock or advance() moving
 * its time. Every reply is read back through the program's own framing, checksum, memory-block and
 * live-record decoders. The fixture gives each test a fresh clock, config and instrument, and
 * tests needing another config build their own instrument from it. Faults are injected through
 * one-shot or counted calls such as silence, corruptNextChecksum, serveBadBlock and dropWrites.
 * Each of these tests checks the faulty replies and that normal answers resume afterwards.
 */
#include "siminstrument.h"

#include "instrument/hexcodec.h"
#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"

#include <fakeclock.h>
#include <gtest/gtest.h>
#include <testenv.h>

#include <cmath>

using namespace kv;
using namespace kv::sim;

namespace {

// Frames a command as the program would and drops the last character, giving the line handleLine
// expects.
QByteArray line(const QByteArray &body) { return FrameCommand(body).chopped(1); }

// The reply body and whether its trailer is well-formed.
QByteArray bodyOf(const std::optional<QByteArray> &reply)
{
    if (!reply || !reply->endsWith('\r'))
        return "<none>";
    const QByteArray r = reply->chopped(1);
    EXPECT_TRUE(ReplyChecksumOk(r)) << r.constData();
    // With the CR gone, the last four characters are the status, a "0" and the two checksum
    // characters, as FaultsShowInTheReplies shows.
    return r.chopped(4);
}

class Instrument : public ::testing::Test {
protected:
    std::optional<QByteArray> send(const QByteArray &body) { return sim.handleLine(line(body)); }
    // The program's view of a live record: the stored block's calibration and the bob's constants.
    SharedState decode(const QByteArray &record)
    {
        // ParseLiveData scales the record with the calibration in the instrument's block and the
        // bob geometry from cfg, so both are filled first.
        SharedState st;
        EXPECT_TRUE(DecodeScratchPad(sim.block(), st.currentMemRec));
        st.geometry.src = float(cfg.src);
        st.geometry.smc = float(cfg.smc);
        ParseLiveData(st, record);
        return st;
    }

    kvtest::FakeClock clock;
    SimConfig cfg;
    SimInstrument sim{cfg, clock};
};

TEST_F(Instrument, AcknowledgesCommands)
{
    EXPECT_EQ(bodyOf(send("GO")), "GO");
    EXPECT_EQ(bodyOf(send("CH03")), "CH03");
    EXPECT_EQ(bodyOf(send("PS0")), "PS0");
    EXPECT_EQ(bodyOf(send("PS1")), "PS1");
    EXPECT_EQ(bodyOf(send("PW1116F90000111")), "PW");
    // The stored pulse count follows from the PW command, and the stop-mode variant sets it to
    // zero.
    EXPECT_EQ(sim.pulses(), 69999u);
    EXPECT_EQ(bodyOf(send("PW1116F90000101")), "PW"); // stop mode
    EXPECT_EQ(sim.pulses(), 0u);
}

TEST_F(Instrument, RejectsBadAndUnknownFrames)
{
    // Unframed lines, unknown commands, short or malformed PW frames and damaged read frames are
    // all answered with "?".
    for (const QByteArray &l : {QByteArray("RC00"), QByteArray("RC"), QByteArray("R"), line("XY"), line("PW12"),
                                line("PW1116F80000111"), line("PWZZZZZ90000111"), line("PW1116F90000121"),
                                QByteArray("\x84" "000000" "5D"), line(QByteArray("\x84" "010000"))})
        EXPECT_EQ(bodyOf(sim.handleLine(l)), "?") << l.toHex().constData();
    // Every line is logged, good or bad.
    EXPECT_EQ(sim.frameLog().size(), 10);
    // The log holds each line as received, in order.
    EXPECT_EQ(sim.frameLog().first(), "RC00");
}

TEST_F(Instrument, MemoryReadReply)
{
    const auto reply = send(QByteArray("\x84" "000000"));
    ASSERT_TRUE(reply);
    // The reply is the body plus the closing CR. The body starts with the 7-byte request echoed
    // back, followed by the memory block.
    EXPECT_EQ(reply->size(), mem_reply_len + 1);
    const QByteArray body = bodyOf(reply);
    EXPECT_EQ(body.left(7), QByteArray("\x84" "000000"));
    TMemRec r;
    EXPECT_TRUE(DecodeScratchPad(body.mid(7), r));
    EXPECT_TRUE(VerifyScratchPad(r, true));
    // Factory defaults: serial SIM0001 and sample rate 100.
    EXPECT_EQ(r.UnitSerNo, "SIM0001");
    EXPECT_EQ(r.SampRate, 100);
    EXPECT_TRUE(r.IDString.contains("VKT"));
    EXPECT_GT(r.TorqueMult, 0);
}

TEST_F(Instrument, MemoryWriteIsCheckedAndStored)
{
    TMemRec r = SimInstrument::factoryMemory("K765432");
    r.TorqueMult = 1234;
    const QByteArray block = AssembleScratchPad(r);
    QByteArray written;
    // blockWritten receives exactly the accepted block, which also becomes what later reads
    // return.
    sim.blockWritten = [&](const QByteArray &b) { written = b; };

    EXPECT_EQ(bodyOf(sim.handleLine(MemoryWriteFrame(block).chopped(1))), QByteArray("\x85" "000000"));
    EXPECT_EQ(written, block);
    EXPECT_EQ(sim.block(), block);
    EXPECT_EQ(bodyOf(send(QByteArray("\x84" "000000"))).mid(7), block);

    // A block with a broken checksum is refused and changes nothing.
    QByteArray bad = block;
    // One hex digit is overwritten so that the checksum no longer matches.
    bad[2 * 0x60] = '6';
    written.clear();
    EXPECT_EQ(bodyOf(sim.handleLine(MemoryWriteFrame(bad).chopped(1))), "?");
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(sim.block(), block);
}

TEST_F(Instrument, RecordNumbersFollowTheClockAndWrap)
{
    // The record number is elapsed time divided by 100 ms, rounded down. 350 ms gives 3, and
    // 199950 ms gives 1999.
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 0); // first sample period
    clock.advance(100);
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 1);
    clock.advance(250);
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 3);
    clock.advance(1996 * 100);
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 1999);
    clock.advance(100);
    // At 200050 ms the count would be 2000, but it wraps to 1 rather than 0.
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 1);
    // "PS" starts counting again.
    send("PS0");
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 0);
    clock.advance(200);
    EXPECT_EQ(DecodeLiveRecord(bodyOf(send("RC"))).recnum, 2);
}

TEST(InstrumentTime, ScaledAndPerPoll)
{
    kvtest::FakeClock clock;
    SimConfig fast;
    fast.timeScale = 10;
    SimInstrument a(fast, clock);
    clock.advance(50);
    // timeScale 10 runs simulated time ten times faster: 50 ms of clock is 500 ms, which is five
    // records.
    EXPECT_EQ(a.recordNumber(), 5);

    SimConfig poll;
    poll.stepPerPoll = true;
    SimInstrument b(poll, clock);
    // With stepPerPoll the clock is ignored, and each RC poll steps one record.
    clock.advance(100000);
    for (int expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(DecodeLiveRecord(bodyOf(b.handleLine(line("RC")))).recnum, expected);
    b.advance(1000);
    // advance(1000) adds ten records to the three already polled, and this poll steps one more,
    // giving 14.
    EXPECT_EQ(DecodeLiveRecord(bodyOf(b.handleLine(line("RC")))).recnum, 14);
}

TEST(InstrumentTime, PacedPollsGoNoFurtherThanTheTimeGiven)
{
    kvtest::FakeClock clock;
    SimConfig paced;
    paced.stepPerPoll = true;
    paced.paced = true;
    SimInstrument s(paced, clock);
    const auto record = [&] { return DecodeLiveRecord(bodyOf(s.handleLine(line("RC")))).recnum; };
    clock.advance(100000);
    EXPECT_EQ(record(), 0) << "no time given yet";
    // A 200 ms tick gives two records, however many polls come.
    s.advance(200);
    EXPECT_EQ(record(), 1);
    EXPECT_EQ(record(), 2);
    EXPECT_EQ(record(), 2);
    // Time given while nobody polls is kept for at most a second.
    for (int i = 0; i < 30; ++i)
        s.advance(200);
    for (int i = 0; i < 20; ++i)
        record();
    EXPECT_EQ(record(), 12);
}

TEST_F(Instrument, NewtonianRecordDecodesToItsViscosity)
{
    cfg.fluid = *FluidModel::parse("newtonian:750");
    cfg.src = 0.5;
    cfg.smc = 800;
    // The fixture's sim was built before cfg changed, so a separate instrument is built from the
    // new config.
    SimInstrument s(cfg, clock);
    s.handleLine(line("PW1116F90000111"));
    const QByteArray rec = bodyOf(s.handleLine(line("RC")));
    ASSERT_EQ(rec.size(), live_record_len);
    SharedState st;
    ASSERT_TRUE(DecodeScratchPad(s.block(), st.currentMemRec));
    st.geometry.src = 0.5f;
    st.geometry.smc = 800.0f;
    ParseLiveData(st, rec);
    EXPECT_NEAR(st.livedata[2], 100.0, 0.01);
    // livedata[5] is checked against the configured 750 within 0.5%, and livedata[3] against 25.
    EXPECT_NEAR(st.livedata[5], 750.0, 750 * 0.005);
    EXPECT_NEAR(st.livedata[3], 25.0, 0.05);
    EXPECT_NEAR(st.livedata[4], 0.0, 0.02);
}

TEST_F(Instrument, PowerLawRecordDecodesToItsViscosity)
{
    // The exponent is written with a comma here and still parses.
    cfg.fluid = *FluidModel::parse("powerlaw:20:0,6");
    SimInstrument s(cfg, clock);
    for (const char *pw : {"PW0520790000111", "PW2AB9890000111"}) { // 30 and 250 rpm
        s.handleLine(line(pw));
        SharedState st;
        ASSERT_TRUE(DecodeScratchPad(s.block(), st.currentMemRec));
        st.geometry.src = float(cfg.src);
        st.geometry.smc = float(cfg.smc);
        ParseLiveData(st, bodyOf(s.handleLine(line("RC"))));
        const double rate = st.livedata[7];
        // The expected viscosity is 100·K·rate^(n−1), with K 20 and n 0.6, at the rate the record
        // itself reports. The tolerance is 1%.
        EXPECT_NEAR(st.livedata[5], 100 * 20 * std::pow(rate, 0.6 - 1), st.livedata[5] * 0.01) << pw;
    }
}

TEST(FluidModelText, Parses)
{
    EXPECT_EQ(FluidModel::parse("newtonian:12.5")->cp, 12.5);
    const auto p = FluidModel::parse("powerlaw:3:0.5");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, FluidModel::Kind::PowerLaw);
    // Worked example: 3 × 16^0.5 = 3 × 4 = 12.
    EXPECT_DOUBLE_EQ(p->shearStress(16), 12.0);
    // Missing parameters, non-numbers, a zero exponent and unknown kinds all fail to parse.
    for (const char *bad : {"", "newtonian", "newtonian:x", "powerlaw:1", "powerlaw:1:0", "water:1"})
        EXPECT_FALSE(FluidModel::parse(bad)) << bad;
}

TEST_F(Instrument, FaultsShowInTheReplies)
{
    // silence(2) swallows the next two replies, whatever the commands are.
    sim.silence(2);
    EXPECT_FALSE(send("GO"));
    EXPECT_FALSE(send("RC"));
    EXPECT_EQ(bodyOf(send("GO")), "GO");

    // Only the next reply's checksum is damaged.
    sim.corruptNextChecksum();
    const auto bad = send("GO");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(ReplyChecksumOk(bad->chopped(1)));
    EXPECT_EQ(bodyOf(send("GO")), "GO");

    sim.shortNextRecord();
    // Only one record is cut short, by one character.
    EXPECT_EQ(bodyOf(send("RC")).size(), live_record_len - 1);
    EXPECT_EQ(bodyOf(send("RC")).size(), live_record_len);

    sim.setStatus('2');
    const auto st = send("GO");
    ASSERT_TRUE(st);
    // The status character sits just before the "0", the checksum and the CR, and the checksum
    // still covers it.
    EXPECT_EQ(st->at(st->size() - 5), '2'); // status, "0", checksum, CR
    EXPECT_TRUE(ReplyChecksumOk(st->chopped(1)));
}

struct BadBlockCase {
    const char *kind;
    bool checksumOk;
    bool good;
    quint16 sampRate;
};

class BadBlocks : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(BadBlocks, ServedForTheGivenReadsOnly)
{
    const auto &c = GetParam();
    kvtest::FakeClock clock;
    SimInstrument sim(SimConfig{}, clock);
    sim.serveBadBlock(*parseBadBlock(c.kind), 2);
    for (int read = 0; read < 3; ++read) {
        const QByteArray body = bodyOf(sim.handleLine(line(QByteArray("\x84" "000000"))));
        TMemRec r;
        const bool ok = DecodeScratchPad(body.mid(7), r);
        const bool bad = read < 2;
        EXPECT_EQ(ok, bad ? c.checksumOk : true) << read;
        EXPECT_EQ(VerifyScratchPad(r, ok), bad ? c.good : true) << read;
        EXPECT_EQ(r.SampRate, bad ? c.sampRate : 100) << read;
    }
}

// Each row gives the kind name, whether the checksum passes, whether verification passes and the
// SampRate decoded. samprate0 passes both checks but carries SampRate 0.
INSTANTIATE_TEST_SUITE_P(Kinds, BadBlocks,
                         ::testing::Values(BadBlockCase{"checksum", false, false, 100},
                                           BadBlockCase{"novkt", true, false, 100},
                                           BadBlockCase{"shortserial", true, false, 100},
                                           BadBlockCase{"samprate0", true, true, 0}));

TEST_F(Instrument, DroppedWriteIsAnsweredButNotStored)
{
    // The write below is acknowledged as usual, yet the stored block stays as it was.
    const QByteArray before = sim.block();
    TMemRec r = SimInstrument::factoryMemory("K765432");
    sim.dropWrites(1);
    EXPECT_EQ(bodyOf(sim.handleLine(MemoryWriteFrame(AssembleScratchPad(r)).chopped(1))),
              QByteArray("\x85" "000000"));
    EXPECT_EQ(sim.block(), before);
}

// Answers only T, with a fixed reply, and reports a fixed sample temperature of 60.
class EchoBath : public AccessoryModel {
public:
    std::optional<QByteArray> handle(const QByteArray &command, qint64) override
    {
        if (command == "T")
            return QByteArray("T0250");
        return std::nullopt;
    }
    double sampleTemperature(qint64, double) override { return 60.0; }
};

TEST_F(Instrument, AccessoryCommandsGoToTheAccessory)
{
    // With no accessory, AW commands get no reply. An accessory that returns nothing, as for AWI
    // below, gives no reply either.
    EXPECT_FALSE(send("AWT")); // no bath: no answer
    sim.setAccessory(std::make_unique<EchoBath>());
    EXPECT_EQ(bodyOf(send("AWT")), "AWT0250");
    EXPECT_FALSE(send("AWI"));
    // The sample temperature in RC records comes from the accessory.
    EXPECT_NEAR(decode(bodyOf(send("RC"))).livedata[3], 60.0, 0.05);
}

TEST(InstrumentState, LoadBlockRefusesWhatIsNotABlock)
{
    kvtest::FakeClock clock;
    SimInstrument sim(SimConfig{}, clock);
    const QByteArray good = sim.block();
    // A truncated block and one with a non-hex character are both refused, and neither changes the
    // stored block.
    EXPECT_FALSE(sim.loadBlock(good.left(510)));
    QByteArray nonHex = good;
    nonHex[3] = 'x';
    EXPECT_FALSE(sim.loadBlock(nonHex));
    EXPECT_EQ(sim.block(), good);
    TMemRec r = SimInstrument::factoryMemory("ZZ12345");
    EXPECT_TRUE(sim.loadBlock(AssembleScratchPad(r)));
    EXPECT_EQ(sim.block(), AssembleScratchPad(r));
}

} // namespace
