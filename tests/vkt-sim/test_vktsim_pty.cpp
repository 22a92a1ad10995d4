// vkt-sim as the program meets it: a real pseudo-terminal opened with QSerialPort at 9600 8N1.
#include "simprocess.h"

#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>

#include <gtest/gtest.h>
#include <testenv.h>

using namespace kv;
using namespace kv::sim;

namespace {

// The host side of the line.
class Line {
public:
    // Sets 9600 baud, eight data bits, no parity, one stop bit and no flow control before open(),
    // so the settings apply when the port opens. Every reported error except NoError is kept in
    // errors, which reply() and the unplug test read.
    explicit Line(const QString &path)
    {
        port.setPortName(path);
        port.setBaudRate(QSerialPort::Baud9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        // The lambda captures this, so the slot relies on the Line outliving its own port member;
        // the connection ends with the port.
        QObject::connect(&port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::NoError)
                errors.append(e);
        });
    }
    bool open() { return port.open(QIODevice::ReadWrite); }
    void send(const QByteArray &bytes)
    {
        port.write(bytes);
        port.flush();
    }
    // The next reply without its carriage return; empty when none comes in time.
    QByteArray reply(int timeoutMs = 3000)
    {
        // One deadline covers the whole wait, so a reply that arrives in several pieces still
        // shares a single timeout rather than getting a fresh one per read.
        const QDeadlineTimer deadline(timeoutMs);
        // A reply already sitting in buf skips the wait entirely; this is how a second reply that
        // came in the same read is returned at once.
        while (!buf.contains('\r') && !deadline.hasExpired()) {
            // The remaining time is kept at 1 ms or more, so the last pass still waits briefly. A
            // failed wait only ends the loop early once an error has been recorded; otherwise it
            // keeps trying until the deadline.
            if (port.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
                buf += port.readAll();
            else if (!errors.isEmpty())
                break;
        }
        // Splits at the first carriage return only. For buf "AB\rCD\r" this returns "AB" and
        // leaves "CD\r" for the next call.
        const qsizetype cr = buf.indexOf('\r');
        // On timeout the partial bytes stay in buf and are joined with whatever arrives next.
        if (cr < 0)
            return {};
        const QByteArray r = buf.left(cr);
        buf.remove(0, cr + 1);
        return r;
    }
    QByteArray exchange(const QByteArray &frame)
    {
        send(frame);
        return reply();
    }

    QSerialPort port;
    QByteArray buf;
    QList<QSerialPort::SerialPortError> errors;
};

// Drops the last four bytes of a reply. The qMin keeps chopped() within the reply's size, so an
// empty reply from a timeout gives an empty body instead of an invalid chop. For example, "PW"
// followed by four bytes gives "PW".
QByteArray body(const QByteArray &reply) { return reply.chopped(qMin<qsizetype>(4, reply.size())); }

// Built once and reused by every test; the frame log check compares against it without its final
// byte.
const QByteArray memRead = MemoryReadFrame();

class SimOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator's serial number, src 1 and smc 500 are the values the tests below expect
        // back or copy into their own geometry. A failed ASSERT here ends the test before the port
        // is opened.
        ASSERT_TRUE(sim.start({"--serial", "K1234567", "--fluid", "newtonian:500", "--src", "1", "--smc", "500",
                               "--step-per-poll"}))
            << sim.error().toStdString();
        line = std::make_unique<Line>(sim.portPath());
        ASSERT_TRUE(line->open()) << line->port.errorString().toStdString();
    }

    // Returns the decoded record even when its checksum fails. The caller learns the checksum
    // result through checksumOk, when that pointer is given.
    TMemRec readBlock(bool *checksumOk = nullptr)
    {
        const QByteArray r = line->exchange(memRead);
        EXPECT_EQ(r.size(), mem_reply_len);
        TMemRec m;
        // The scratch pad starts at offset 7, after the one lead byte and the six characters that
        // MemoryBlockAndLiveRecordDecode checks.
        const bool ok = DecodeScratchPad(r.mid(7, scratch_len), m);
        if (checksumOk)
            *checksumOk = ok;
        return m;
    }

    SimProcess sim;
    std::unique_ptr<Line> line;
};

TEST_F(SimOverPty, MemoryBlockAndLiveRecordDecode)
{
    EXPECT_EQ(line->port.baudRate(), 9600);
    const QByteArray block = line->exchange(memRead);
    ASSERT_EQ(block.size(), mem_reply_len);
    EXPECT_EQ(quint8(block.at(0)), 0x84);
    EXPECT_EQ(block.mid(1, 6), "000000");
    EXPECT_TRUE(ReplyChecksumOk(block));

    SharedState st;
    EXPECT_TRUE(ParseScratchPad(st, block.mid(7, scratch_len)));
    EXPECT_TRUE(VerifyScratchPad(st.TempMemRec, true));
    EXPECT_EQ(st.currentMemRec.UnitSerNo, "K1234567");
    // These match the --src and --smc values the simulator was started with, so the speed sent and
    // the values read back use the same constants.
    st.geometry.src = 1;
    st.geometry.smc = 500;

    // GotoSpeed only queues its frame in transmit_buffer; takeHead removes that frame so it can be
    // sent here by hand.
    GotoSpeed(st, 100, 1);
    const QByteArray pw = line->exchange(st.transmit_buffer.takeHead());
    EXPECT_TRUE(ReplyChecksumOk(pw));
    EXPECT_EQ(body(pw), "PW");

    const QByteArray rc = line->exchange(FrameCommand("RC"));
    // A live-record reply is the record itself plus the four trailing bytes that body() removes.
    ASSERT_EQ(rc.size(), live_record_len + 4);
    EXPECT_TRUE(ReplyChecksumOk(rc));
    ParseLiveData(st, body(rc));
    EXPECT_NEAR(st.livedata[2], 100.0, 0.01);
    EXPECT_NEAR(st.livedata[5], 500.0, 2.5);
    EXPECT_NEAR(st.livedata[3], 25.0, 0.05);
}

TEST_F(SimOverPty, BadFramesGetAQuestionMark)
{
    // Each malformed or unknown frame is still answered, with "?" and a valid checksum. The hex of
    // the frame tags any failure.
    for (const QByteArray &frame : {QByteArray("RC00\r"), FrameCommand("ZZ"), QByteArray("\x84" "0000005D\r")}) {
        const QByteArray r = line->exchange(frame);
        EXPECT_EQ(body(r), "?") << frame.toHex().constData();
        EXPECT_TRUE(ReplyChecksumOk(r));
    }
    // Line feeds and empty lines are not frames.
    EXPECT_EQ(body(line->exchange("\n\r\rGO6A\r\n")), "GO");
}

TEST_F(SimOverPty, MemoryWriteSurvivesARestart)
{
    TMemRec m = readBlock();
    m.TorqueMult = 777;
    m.CalDate = "20240229";
    // The write is acknowledged with lead byte 0x85 and six characters before the trailing bytes.
    const QByteArray ack = line->exchange(MemoryWriteFrame(AssembleScratchPad(m)));
    EXPECT_EQ(body(ack), QByteArray("\x85" "000000"));
    EXPECT_TRUE(ReplyChecksumOk(ack));

    // The old port is closed before the restart. The new Line is built from portPath() again once
    // the process is back.
    line.reset();
    ASSERT_TRUE(sim.restart()) << sim.error().toStdString();
    line = std::make_unique<Line>(sim.portPath());
    ASSERT_TRUE(line->open());
    bool ok = false;
    const TMemRec back = readBlock(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.TorqueMult, 777);
    EXPECT_EQ(back.CalDate, "20240229");
    EXPECT_EQ(back.UnitSerNo, "K1234567");
}

TEST_F(SimOverPty, InjectedFaultsShowOnTheWire)
{
    // Silence: the next command gets nothing, so the first reply that comes is the next command's.
    ASSERT_TRUE(sim.silence(1));
    // Sent without waiting; any reply it got would be read by the exchange below.
    line->send(FrameCommand("PS0"));
    EXPECT_EQ(body(line->exchange(FrameCommand("GO"))), "GO");

    ASSERT_TRUE(sim.corruptNextChecksum());
    const QByteArray corrupt = line->exchange(FrameCommand("GO"));
    EXPECT_EQ(body(corrupt), "GO");
    EXPECT_FALSE(ReplyChecksumOk(corrupt));

    ASSERT_TRUE(sim.shortRecord());
    const QByteArray shortRec = line->exchange(FrameCommand("RC"));
    EXPECT_EQ(body(shortRec).size(), live_record_len - 1);
    EXPECT_TRUE(ReplyChecksumOk(shortRec));

    ASSERT_TRUE(sim.setStatus('3'));
    const QByteArray status = line->exchange(FrameCommand("RC"));
    // The status character sits just before the four trailing bytes, at size - 4.
    EXPECT_EQ(status.at(status.size() - 4), '3');
    EXPECT_TRUE(ReplyChecksumOk(status));
    // The status is reset so the RC replies that follow are unaffected.
    ASSERT_TRUE(sim.setStatus('0'));

    // No bath behind the instrument: an accessory command gets no answer.
    line->send(FrameCommand("AWT"));
    EXPECT_EQ(body(line->exchange(FrameCommand("GO"))), "GO");

    // ok starts true, so the false result below can only come from readBlock setting it.
    bool ok = true;
    ASSERT_TRUE(sim.badBlock("checksum"));
    readBlock(&ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(sim.badBlock("novkt"));
    // This fault removes the identifier but still leaves a valid checksum.
    EXPECT_FALSE(readBlock(&ok).IDString.contains("VKT"));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(sim.badBlock("shortserial"));
    EXPECT_EQ(readBlock().UnitSerNo.size(), 6);
    ASSERT_TRUE(sim.badBlock("samprate0"));
    EXPECT_EQ(readBlock().SampRate, 0);
    // After the four one-shot faults a plain read decodes cleanly again, so each badBlock applies
    // to a single read.
    const TMemRec good = readBlock(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(VerifyScratchPad(good, ok));

    const QList<QByteArray> log = sim.frames();
    ASSERT_GE(log.size(), 10);
    // The log holds frames without their carriage return; the first entry is the PS0 sent without
    // waiting above.
    EXPECT_EQ(log.first(), "PS02D");
    EXPECT_EQ(log.last(), memRead.chopped(1));
    // The unanswered accessory command is still logged.
    EXPECT_TRUE(log.contains("AWT" + GetHexCheckSum("AWT", false)));
    // An unknown fault name is refused.
    EXPECT_FALSE(sim.badBlock("nonsense"));
}

TEST_F(SimOverPty, CountsCommandsInFlight)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(body(line->exchange(FrameCommand("GO"))), "GO");
    // Three exchanges, each finished before the next starts, never have two commands outstanding.
    EXPECT_EQ(sim.maxInFlight(), 1);
    // Two frames written at once are two commands in flight.
    line->send(FrameCommand("GO") + FrameCommand("CH03"));
    // Both replies can come in one read; the second reply() finds the CH03 reply already in buf.
    EXPECT_EQ(body(line->reply()), "GO");
    EXPECT_EQ(body(line->reply()), "CH03");
    EXPECT_EQ(sim.maxInFlight(), 2);
}

TEST_F(SimOverPty, RecordNumbersStepPerPoll)
{
    line->exchange(FrameCommand("PS0"));
    // With step-per-poll each RC moves the record number on by one: 1, 2, then 3.
    for (quint16 expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(DecodeLiveRecord(body(line->exchange(FrameCommand("RC")))).recnum, expected);
    EXPECT_GE(sim.advance(1000), 0);
    // Without advance the next poll would give 4; advance(1000) adds ten more, so 3 + 1 + 10 = 14.
    EXPECT_EQ(DecodeLiveRecord(body(line->exchange(FrameCommand("RC")))).recnum, 14);
}

TEST_F(SimOverPty, UnplugClosesTheDeviceAndReplugBringsItBack)
{
    EXPECT_EQ(body(line->exchange(FrameCommand("GO"))), "GO");
    ASSERT_TRUE(sim.unplug());
    // Linux hangs the line up, as it does when a USB adapter is pulled: the next read ends with an error
    // (QSerialPort calls it a read error, as the read returns nothing) and a write fails with EIO, which
    // QSerialPort reports as the resource gone.
    EXPECT_TRUE(line->reply(3000).isEmpty());
    // The failed read has recorded at least one error even before anything is written.
    EXPECT_FALSE(line->errors.isEmpty());
    line->send(FrameCommand("GO"));
    EXPECT_TRUE(line->errors.contains(QSerialPort::ResourceError));
    EXPECT_FALSE(QFileInfo::exists(sim.portPath()));
    // The device path is gone, so a fresh port cannot open it.
    Line absent(sim.portPath());
    EXPECT_FALSE(absent.open());

    // replug gives a new device, and portPath() becomes a link to it, so a new Line is needed; the
    // old port stays broken.
    const QString slave = sim.replug();
    ASSERT_FALSE(slave.isEmpty());
    EXPECT_EQ(QFileInfo(sim.portPath()).symLinkTarget(), slave);
    line = std::make_unique<Line>(sim.portPath());
    ASSERT_TRUE(line->open());
    EXPECT_EQ(body(line->exchange(FrameCommand("GO"))), "GO");
}

// With wire time, a reply comes no sooner than its bytes and the command's take at 9600 baud (about
// 1.04 ms a byte), and replies keep their order.
TEST(SimWireTime, RepliesTakeTheirTimeOnTheLine)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--wire-delay"})) << sim.error().toStdString();
    Line line(sim.portPath());
    ASSERT_TRUE(line.open());
    QElapsedTimer t;
    t.start();
    line.send(memRead + FrameCommand("GO"));
    EXPECT_EQ(line.reply().size(), mem_reply_len);
    // Each byte takes 10 bits at 8N1, about 1.04 ms at 9600 baud. The bound counts 10 command
    // bytes, the reply and its carriage return. Integer division rounds down, so the bound sits
    // slightly under the exact time.
    EXPECT_GE(t.elapsed(), (10 + mem_reply_len + 1) * 10 * 1000 / 9600);
    EXPECT_EQ(body(line.reply()), "GO");
    // This adds the GO frame's 5 bytes and 9 for its reply, which cannot start before the memory
    // reply is on the line.
    EXPECT_GE(t.elapsed(), (10 + mem_reply_len + 1 + 5 + 9) * 10 * 1000 / 9600);
    // Both frames went out in one write, so the simulator saw two commands in flight.
    EXPECT_EQ(sim.maxInFlight(), 2);
}

} // namespace
