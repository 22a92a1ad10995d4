// The link controller against vkt-sim on a pseudo-terminal, with link time compressed 20 times.
#include "linkrig.h"

#include "core/reginisettings.h"
#include "instrument/instmemmap.h"
#include "instrument/vktcomms.h"
#include "simprocess.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kv {
// Names answers for instance names and failure output; any button other than Retry or Yes prints
// as No.
const char *answerName(MsgButton b) { return b == MsgButton::Retry ? "Retry" : b == MsgButton::Yes ? "Yes" : "No"; }
// gtest finds this printer by argument-dependent lookup, so it has to sit in namespace kv next to
// MsgButton.
void PrintTo(MsgButton b, std::ostream *os) { *os << answerName(b); }
} // namespace kv

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// Frames as logged by the simulator, without the last byte that the frame builders append.
const QByteArray memRead = MemoryReadFrame().chopped(1);
const QByteArray rc = FrameCommand("RC").chopped(1);
const QByteArray ch03 = FrameCommand("CH03").chopped(1);
const QByteArray ps0 = FrameCommand("PS0").chopped(1);

// Compared word for word against the dialog text.
const QString scanQuestion =
    "Port scan will interrupt existing connection. Are you sure you want to scan for ports.";

int countOf(const QList<QByteArray> &frames, const QByteArray &frame)
{
    // Counts exact matches of one whole frame.
    return int(std::count(frames.cbegin(), frames.cend(), frame));
}

int countStarting(const QList<QByteArray> &frames, char lead)
{
    // Counts frames by their first byte, for write frames whose contents vary.
    return int(std::count_if(frames.cbegin(), frames.cend(), [&](const QByteArray &f) { return f.startsWith(lead); }));
}

enum class Kind { Rs232, Usb };
// Prints the parameter in gtest failure messages.
void PrintTo(Kind k, std::ostream *os) { *os << (k == Kind::Usb ? "USB" : "RS-232"); }

class LinkOnSim : public ::testing::Test {
protected:
    void startSim(const QStringList &extra = {})
    {
        // The serial number comes back later in the caption, the memory record and the name of the
        // backup section.
        ASSERT_TRUE(sim.start(QStringList{"--serial", "K1234567", "--fluid", "newtonian:500", "--src", "1", "--smc",
                                          "500", "--step-per-poll"} +
                              extra))
            << sim.error().toStdString();
    }
    // Lists the simulator as an RS-232 port or a USB device and picks it.
    void connect(Kind kind)
    {
        // A "|usb|serial" suffix makes the entry a USB device; a bare path is an RS-232 port.
        rig.setExtraPorts({kind == Kind::Usb ? sim.portPath() + "|usb|FT1234" : sim.portPath()});
        rig.link.ScanForPorts();
        // Two entries: index 0 is the no-port choice and index 1 is the simulator, which is why
        // selectPort(0) closes the port in a later test.
        ASSERT_EQ(rig.link.COMPortcb().count(), 2);
        rig.link.selectPort(1);
        ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; })) << "no memory block accepted";
    }
    // Waits until n more live records have been handled.
    bool records(int n)
    {
        const int until = rig.window.liveRecords + n;
        return rig.waitFor([&] { return rig.window.liveRecords >= until; });
    }

    SimProcess sim;
    LinkRig rig;
};

TEST_F(LinkOnSim, ConnectReadsTheBlockThenPollsOneCommandAtATime)
{
    startSim();
    // The spy is attached before connecting, so the single connection change is counted.
    QSignalSpy connected(&rig.link, &LinkController::vktConnectedChanged);
    connect(Kind::Usb);
    EXPECT_EQ(rig.link.COMPortcb().caption(1), "USB: " + sim.portPath());
    EXPECT_EQ(rig.st.porttype, 1);
    ASSERT_TRUE(records(30));

    EXPECT_EQ(rig.st.currentMemRec.UnitSerNo, "K1234567");
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(rig.link.max_comms_delay, 90); // SampRate 100
    const QList<QByteArray> frames = sim.frames();
    ASSERT_GE(frames.size(), 33);
    // The session opens with the memory read, CH03 and PS0, in that order, before any poll.
    EXPECT_EQ(frames.mid(0, 3), (QList<QByteArray>{memRead, ch03, ps0}));
    // The motor is stopped once the instrument is known, then the poll runs.
    EXPECT_TRUE(frames.at(3).startsWith("PW00000"));
    EXPECT_TRUE(frames.at(4).startsWith("GO"));
    // After the motor stop and GO, every frame is an RC poll.
    for (int i = 5; i < frames.size(); ++i)
        EXPECT_EQ(frames.at(i), rc) << i;
    EXPECT_EQ(sim.maxInFlight(), 1);
    EXPECT_EQ(rig.link.badpcktcnt, 0);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());

    // The pick is recorded: caption, "Current", the block's backup and the memory log.
    EXPECT_EQ(rig.window.captions,
              QStringList{"VKT S/N: K1234567 Varnok Engineering Labs - Kelvora 2012  - V3.0.24"});
    // Selecting the port records index 1 as the port used last.
    EXPECT_EQ(ReadActivePortFromRegistry(), 1);
    EXPECT_EQ(rig.link.activeport, 1);
    EXPECT_TRUE(RegIniSettings::storeHasSection("K1234567", "VKT Memory Parameters"));
    EXPECT_TRUE(rig.memoryLogText().contains("VKT Memory Block is read with no error."));
    // The controls are enabled exactly once, on connection.
    EXPECT_EQ(rig.window.controls, QList<bool>{true});
}

TEST_F(LinkOnSim, AQueuedSpeedGoesOutAsTheNextCommands)
{
    startSim();
    // Set to the same values the simulator was started with (--src 1, --smc 500).
    rig.st.geometry.src = 1;
    rig.st.geometry.smc = 500;
    connect(Kind::Rs232);
    ASSERT_TRUE(records(5));
    ASSERT_TRUE(sim.clearLog());
    // Queues a speed of 100. The PW frame and one GO go out next, and polling resumes right after
    // them.
    GotoSpeed(rig.st, 100, 0);
    ASSERT_TRUE(records(5));
    const QList<QByteArray> frames = sim.frames();
    const qsizetype pw = frames.indexOf("PW1116F90000111BE");
    ASSERT_GE(pw, 0);
    EXPECT_EQ(frames.value(pw + 1), "GO6A");
    EXPECT_EQ(frames.value(pw + 2), rc);
    // GO appears once, so the queued speed is not sent twice.
    EXPECT_EQ(countOf(frames, "GO6A"), 1);
    EXPECT_NEAR(rig.st.livedata[2], 100.0, 0.01);
    EXPECT_NEAR(rig.st.livedata[5], 500.0, 2.5);
    EXPECT_EQ(sim.maxInFlight(), 1);
}

TEST_F(LinkOnSim, AScanAnsweredNoChangesNothingAndNoneClosesThePort)
{
    startSim();
    connect(Kind::Rs232);
    ASSERT_TRUE(records(2));
    // The scan question is answered No.
    rig.dialogs.answers = {MsgButton::No};
    rig.link.ScanForPorts();
    EXPECT_EQ(rig.dialogs.texts(), QStringList{scanQuestion});
    // After No, the same port stays selected and records keep arriving.
    EXPECT_EQ(rig.link.COMPortcb().selectedIndex(), 1);
    EXPECT_TRUE(records(2));

    ASSERT_TRUE(rig.st.vktconnected);
    // Entry 0 closes the port and clears the connection flag.
    rig.link.selectPort(0);
    EXPECT_FALSE(rig.link.VaComm1().Active());
    EXPECT_FALSE(rig.link.portOpen());
    EXPECT_FALSE(rig.st.vktconnected); // no test can start on a closed port
    EXPECT_EQ(rig.window.controls, QList<bool>{true}); // left as they were
    EXPECT_TRUE(rig.st.optschanged);
    // No scan question without an open port.
    rig.link.ScanForPorts();
    EXPECT_EQ(rig.dialogs.shown.size(), 1);
}

// Runs the corrupt-reply test once for each port kind.
class CorruptReply : public LinkOnSim, public ::testing::WithParamInterface<Kind> {};

TEST_P(CorruptReply, IsDroppedAndTheTimeOutRestartsTheLink)
{
    startSim();
    connect(GetParam());
    ASSERT_TRUE(records(5));
    QSignalSpy changes(&rig.link, &LinkController::vktConnectedChanged);
    rig.dialogs.answers = {MsgButton::Yes};
    ASSERT_TRUE(sim.clearLog());
    // The checksum of the next reply is damaged, so the link drops that reply and waits for the
    // time-out.
    ASSERT_TRUE(sim.corruptNextChecksum());

    // Nothing answers a dropped reply; 8 s of link time later the instrument counts as lost, the ports
    // are scanned (the question), and the same port is opened again with a memory read.
    ASSERT_TRUE(rig.waitFor([&] { return changes.count() >= 2; }));
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(changes.at(1).at(0).toBool());
    // The dropped reply is counted as one bad packet.
    EXPECT_EQ(rig.link.badpcktcnt, 1);
    EXPECT_EQ(rig.dialogs.texts(), QStringList{scanQuestion});
    ASSERT_TRUE(records(5));
    // Polls up to the one whose reply was corrupt, then the memory read alone (no resend beside it).
    const QList<QByteArray> frames = sim.frames();
    const qsizetype read = frames.indexOf(memRead);
    // At least the poll whose reply was damaged comes before the memory read.
    ASSERT_GE(read, 1);
    for (qsizetype i = 0; i < read; ++i)
        EXPECT_EQ(frames.at(i), rc) << i;
    // Exactly one memory read: the restart does not resend the lost poll next to it.
    EXPECT_EQ(countOf(frames, memRead), 1);
    EXPECT_EQ(sim.maxInFlight(), 1);
    EXPECT_TRUE(rig.link.portOpen());
}

// Instances are named Usb and Rs232.
INSTANTIATE_TEST_SUITE_P(BothPortKinds, CorruptReply, ::testing::Values(Kind::Rs232, Kind::Usb),
                         [](const auto &info) { return info.param == Kind::Usb ? "Usb" : "Rs232"; });

TEST_F(LinkOnSim, ASilentInstrumentIsLostAndTheQuestionComesOncePerOutage)
{
    startSim();
    connect(Kind::Usb);
    ASSERT_TRUE(records(3));
    rig.dialogs.answers = {MsgButton::Yes};
    // The poll and the next two memory reads get no answer.
    ASSERT_TRUE(sim.silence(3));
    // Losing the instrument fits in the default wait; reconnecting, after the two unanswered
    // reads, is given 10 s.
    ASSERT_TRUE(rig.waitFor([&] { return !rig.st.vktconnected; }));
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }, 10000));
    // Only one scan question for the whole outage, although two reads went unanswered.
    EXPECT_EQ(rig.dialogs.count(scanQuestion), 1);
    EXPECT_EQ(rig.dialogs.shown.size(), 1);
    ASSERT_TRUE(records(3));
    // Four memory reads: one on connection, two unanswered during the outage, and the one that
    // reconnects.
    EXPECT_EQ(countOf(sim.frames(), memRead), 4);
    EXPECT_EQ(sim.maxInFlight(), 1);
}

TEST_F(LinkOnSim, AnUnpluggedDeviceClosesOnceAndReconnectsWhenItReturns)
{
    startSim();
    connect(Kind::Usb);
    ASSERT_TRUE(records(3));
    // Watches the USB port for the device-lost signal.
    QSignalSpy lost(&rig.link.USBComPort1(), &TUSBComPort::DeviceLost);
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(rig.waitFor([&] { return !rig.st.vktconnected; }));
    EXPECT_EQ(lost.count(), 1);
    // The port is closed once the device has gone.
    EXPECT_FALSE(rig.link.USBComPort1().Open());
    // The port list no longer holds it.
    EXPECT_EQ(rig.link.COMPortcb().count(), 1);
    // Some link time passes unplugged: nothing more is reported.
    rig.waitFor([] { return false; }, 200);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(rig.dialogs.texts(),
              QStringList{"USB connection was interapted.\r1)Please insure that VKT is connected to PC\r2)Rescan ports.\r"
                          "3)Select correct port from dropdown."});
    // The interruption is reported by dialog only; nothing goes to repeatedFault.
    EXPECT_TRUE(rig.window.repeats.isEmpty());

    ASSERT_FALSE(sim.replug().isEmpty());
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }));
    ASSERT_TRUE(records(3));
    // After the replug the entry is back at index 1 with its serial number, and no second dialog
    // has appeared.
    EXPECT_EQ(rig.link.COMPortcb().count(), 2);
    EXPECT_EQ(rig.link.COMPortcb().selectedIndex(), 1);
    EXPECT_EQ(rig.link.USBComPort1().SerialNum(), "FT1234");
    EXPECT_EQ(rig.dialogs.shown.size(), 1);
}

TEST_F(LinkOnSim, AUsbEntryWhoseDeviceHasGoneOpensNoOtherDevice)
{
    startSim();
    SimProcess other;
    ASSERT_TRUE(other.start(QStringList{"--serial", "K7654321"})) << other.error().toStdString();
    // Two USB entries with different serial numbers; the other simulator is entry 2.
    rig.setExtraPorts({sim.portPath() + "|usb|FT1234", other.portPath() + "|usb|FT5678"});
    rig.link.ScanForPorts();
    ASSERT_EQ(rig.link.COMPortcb().count(), 3);
    rig.link.selectPort(1);
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }));
    // The second device goes after the list was made; the user picks its entry.
    ASSERT_TRUE(other.unplug());
    // Picking an entry whose device has gone opens nothing, not even the first device that is
    // still present.
    rig.link.selectPort(2);
    EXPECT_FALSE(rig.link.USBComPort1().Open());
    EXPECT_FALSE(rig.link.portOpen());
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"Error Opening USBPort:  Device Not Found"});
}

TEST_F(LinkOnSim, AnUnpluggedRs232PortReportsItsIoErrorOnce)
{
    startSim();
    connect(Kind::Rs232);
    ASSERT_TRUE(records(3));
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(rig.waitFor([&] { return !rig.st.vktconnected; }));
    // 4000 ms of link time pass after the loss; the I/O error is reported only once.
    rig.waitFor([] { return false; }, 200);
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"An I/O error occurred during communications with the device."});
    ASSERT_FALSE(sim.replug().isEmpty());
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }));
    EXPECT_TRUE(records(3));
}

TEST_F(LinkOnSim, TheLinkWaitsWhileTheUserAnswersItsQuestion)
{
    startSim();
    // The first five memory blocks are bad, which brings up the restore question.
    ASSERT_TRUE(sim.badBlock("novkt", 5));
    rig.dialogs.answers = {MsgButton::Retry};
    // The box lets events through; the user takes 20 s of link time (beyond the reply time-out) to answer.
    rig.dialogs.whileShown = [&] { rig.waitFor([] { return false; }, 1000); };
    rig.setExtraPorts({sim.portPath() + "|usb|FT1234"});
    rig.link.ScanForPorts();
    rig.link.selectPort(1);
    // 8000 real ms, because the box alone holds the link for 1000 real ms before reading resumes.
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }, 8000));
    rig.dialogs.whileShown = nullptr;
    ASSERT_TRUE(records(5));
    // Waiting on the box does not count as a reply time-out, so no other dialog follows.
    EXPECT_EQ(rig.dialogs.shown.size(), 1); // the question only: no lost instrument, no scan question
    // Six reads: the five bad blocks and, after Retry, the good sixth.
    EXPECT_EQ(countOf(sim.frames(), memRead), 6);
    EXPECT_EQ(sim.maxInFlight(), 1);
}

class BadBlocks : public LinkOnSim, public ::testing::WithParamInterface<MsgButton> {};


TEST_P(BadBlocks, FiveInARowAskTheQuestion)
{
    startSim();
    ASSERT_TRUE(sim.badBlock("novkt", 5));
    // The parameter is the answer to the restore question.
    rig.dialogs.answers = {GetParam()};
    rig.setExtraPorts({sim.portPath()});
    rig.link.ScanForPorts();
    rig.link.selectPort(1);
    const QString question = "VKT sends to PC invalid memory block parameters. Would you like to restor parameters?\r"
                             "*Click Yes to restore parameters\r*Click No to view connection attempt log \r"
                             "*Click Retry to re-attempt connection";
    ASSERT_TRUE(rig.waitFor([&] { return !rig.dialogs.shown.isEmpty(); }));
    EXPECT_EQ(rig.dialogs.shown.first().text, question);
    EXPECT_EQ(rig.dialogs.shown.first().kind, MsgKind::Error);
    // The box offers Yes, No and Retry together.
    EXPECT_EQ(rig.dialogs.shown.first().buttons, MsgButton::Yes | MsgButton::No | MsgButton::Retry);
    const QString lost = "VKT lost or contains corrupted calibration parameters.\r"
                         "Please, refer to help on how to restore VKT Memory Block. ";
    if (GetParam() == MsgButton::Retry) {
        // Read again: the sixth block is good.
        ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }));
        EXPECT_EQ(countOf(sim.frames(), memRead), 6);
        EXPECT_EQ(rig.dialogs.shown.size(), 1);
        EXPECT_FALSE(rig.st.resetVKTparameters);
    } else {
        // The restore offer follows; the loop goes on without an identified instrument.
        ASSERT_TRUE(rig.waitFor([&] { return rig.dialogs.shown.size() == 2; }));
        EXPECT_EQ(rig.dialogs.shown.at(1).text, lost);
        EXPECT_TRUE(rig.st.resetVKTparameters);
        EXPECT_EQ(rig.window.help, QList<int>{17});
        // No also opens the log viewer; Yes does not.
        EXPECT_EQ(rig.window.logViewerShown, GetParam() == MsgButton::No ? 1 : 0);
        EXPECT_FALSE(rig.st.vktconnected);
        // No sixth read: the loop goes on polling without an identified instrument, as the RC wait
        // shows.
        EXPECT_EQ(countOf(sim.frames(), memRead), 5);
        ASSERT_TRUE(rig.waitFor([&] { return countOf(sim.frames(), rc) > 0; }));
    }
    const QString log = rig.memoryLogText();
    // Retry logs five resend lines; the other answers log four.
    EXPECT_EQ(log.count("RESENDING REQUEST TO READ VKT MEMORY BLOCK......:"), GetParam() == MsgButton::Retry ? 5 : 4);
    // Only Yes logs a restore attempt.
    EXPECT_EQ(log.count("Attempt to restore VKT parameters"), GetParam() == MsgButton::Yes ? 1 : 0);
    EXPECT_EQ(sim.maxInFlight(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, BadBlocks, ::testing::Values(MsgButton::Retry, MsgButton::Yes, MsgButton::No),
                         [](const auto &info) { return answerName(info.param); });

TMemRec storedBlock(const SimProcess &sim)
{
    // Reads the block the simulator stored in its state file; if the file cannot be opened, a
    // default TMemRec is returned.
    QFile f(sim.statePath());
    TMemRec m;
    if (f.open(QIODevice::ReadOnly))
        DecodeScratchPad(f.readAll().trimmed(), m);
    return m;
}

TEST_F(LinkOnSim, AMemoryWriteIsReadBackAndChecked)
{
    startSim();
    connect(Kind::Usb);
    ASSERT_TRUE(records(3));
    ASSERT_TRUE(sim.clearLog());
    // The calibration date is set later than the stored one, so the write also refreshes the
    // backup, as checked below.
    rig.st.nextMemRec.TorqueMult = 250;
    rig.st.nextMemRec.CalDate = "20300101";
    ASSERT_TRUE(rig.link.WMWriteMemory());
    // memoryWriteBusy covers the whole write, including its read-back.
    ASSERT_TRUE(rig.waitFor([&] { return !rig.link.memoryWriteBusy(); }));
    ASSERT_TRUE(records(3));

    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 250);
    EXPECT_EQ(storedBlock(sim).TorqueMult, 250);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
    const QList<QByteArray> frames = sim.frames();
    // Write frames start with byte 0x85, and exactly one was sent.
    EXPECT_EQ(countStarting(frames, '\x85'), 1);
    const qsizetype write = std::find_if(frames.cbegin(), frames.cend(), [](const QByteArray &f) {
                                return f.startsWith('\x85');
                            }) - frames.cbegin();
    EXPECT_EQ(frames.value(write).size(), 521); // and its carriage return
    // The write is followed straight away by a memory read that checks it.
    EXPECT_EQ(frames.value(write + 1), memRead);
    // slept() counts link milliseconds: the write sleeps at least 2000 while the instrument stores
    // the block.
    EXPECT_GE(rig.time.slept(), 2000);
    EXPECT_EQ(sim.maxInFlight(), 1);
    EXPECT_TRUE(rig.memoryLogText().contains("Action: New parameter block is written"));
    // A newer calibration date refreshes the backup.
    EXPECT_EQ(rig.settings.ReadIniSettings(rtString, "VKT Memory Parameters", "LastCalibDate", "").toString(),
              "20300101");

    // Writes the instrument drops are tried three times, then reported.
    ASSERT_TRUE(sim.clearLog());
    // The simulator discards the next three writes.
    ASSERT_TRUE(sim.dropWrites(3));
    rig.st.nextMemRec.TorqueMult = 300;
    ASSERT_TRUE(rig.link.WMWriteMemory());
    ASSERT_TRUE(rig.waitFor([&] { return !rig.link.memoryWriteBusy(); }));
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VKT memory parameters error, try to restart Kelvora software and if "
                                               "prompted restore parameters manually."});
    EXPECT_EQ(countStarting(sim.frames(), '\x85'), 3);
    // On failure the current record, the next record and the stored block all keep 250.
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 250);
    EXPECT_EQ(rig.st.nextMemRec.TorqueMult, 250);
    EXPECT_EQ(storedBlock(sim).TorqueMult, 250);
    // A failed write leaves the instrument connected.
    EXPECT_TRUE(rig.st.vktconnected);
    EXPECT_TRUE(rig.memoryLogText().contains("Action: Error Event\n"));
    EXPECT_TRUE(rig.memoryLogText().contains("\nTempMemRec<>nextMemRec parameters are set to currentMemRec\n"));
    EXPECT_TRUE(records(3));
    EXPECT_EQ(sim.maxInFlight(), 1);
}

TEST_F(LinkOnSim, AMemoryWriteWithoutAnAnswerIsTriedAgainThenGivenUp)
{
    startSim();
    connect(Kind::Usb);
    QSignalSpy done(&rig.link, &LinkController::memoryWriteDone);
    // Writes mult while the next `silent` commands get no answer and the next `dropped` writes are not kept.
    auto write = [&](quint16 mult, int silent, int dropped) {
        ASSERT_TRUE(records(3));
        ASSERT_TRUE(sim.clearLog());
        ASSERT_TRUE(sim.dropWrites(dropped));
        ASSERT_TRUE(sim.silence(silent));
        rig.st.nextMemRec.TorqueMult = mult;
        ASSERT_TRUE(rig.link.WMWriteMemory());
        // Repeated reply time-outs add up in link time, so this wait allows 20 s of real time.
        ASSERT_TRUE(rig.waitFor([&] { return !rig.link.memoryWriteBusy(); }, 20000));
    };

    // The write frame and its read-back get no answer (the block is stored all the same): the reply
    // time-out sends the write again.
    write(260, 2, 0);
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().first().toBool());
    // Two write frames: the first try and one resend.
    EXPECT_EQ(countStarting(sim.frames(), '\x85'), 2);
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 260);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('|').toStdString();

    // Three tries, none answered nor kept: the write fails with its message and the old block stays.
    write(270, 6, 3);
    ASSERT_EQ(done.size(), 2);
    EXPECT_FALSE(done.last().first().toBool());
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"VKT memory parameters error, try to restart Kelvora software and if "
                                               "prompted restore parameters manually."});
    EXPECT_EQ(countStarting(sim.frames(), '\x85'), 3);
    // nextMemRec is set back to the current record, 260.
    EXPECT_EQ(rig.st.nextMemRec.TorqueMult, 260);
    // The log is never cleared, so the count includes the 1 line from the first write above.
    EXPECT_EQ(rig.memoryLogText().count("No reply to the memory write's read-back"), 1 + 3);
    // The instrument answers again: the block is read and the loop goes on, with no scan question.
    EXPECT_TRUE(records(3));
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 260);
    EXPECT_TRUE(rig.st.vktconnected);
    EXPECT_EQ(rig.dialogs.count(scanQuestion), 0);
    EXPECT_EQ(done.size(), 2);
    EXPECT_EQ(sim.maxInFlight(), 1);
}

TEST_F(LinkOnSim, AWriteCutShortByAnUnplugIsReportedOnce)
{
    startSim();
    connect(Kind::Usb);
    ASSERT_TRUE(records(3));
    // The device goes while the write waits for the instrument to store the block.
    rig.time.beforeSleep = [&](qint64 ms) {
        // Only the sleep that waits for the block to be stored triggers the unplug.
        if (ms == memory_write_wait_ms) {
            ASSERT_TRUE(sim.unplug());
        }
    };
    rig.st.nextMemRec.TorqueMult = 250;
    rig.link.WMWriteMemory();
    EXPECT_TRUE(rig.waitFor([&] { return !rig.link.memoryWriteBusy(); }));
    // Cleared so that later sleeps, the rig's teardown included, do not unplug again.
    rig.time.beforeSleep = nullptr;
    EXPECT_EQ(rig.dialogs.count("VKT memory parameters error, try to restart Kelvora software and if prompted "
                                "restore parameters manually."),
              1);
    EXPECT_EQ(rig.memoryLogText().count("Action: Error Event\n"), 1);
    // After the cut-short write, nextMemRec is set back to the current record.
    EXPECT_EQ(rig.st.nextMemRec.TorqueMult, rig.st.currentMemRec.TorqueMult);
}

TEST_F(LinkOnSim, ShortRecordsAreTracedWhileRecording)
{
    startSim();
    connect(Kind::Rs232);
    ASSERT_TRUE(records(2));
    // Starts recording every raw record in the debug memo.
    rig.link.DebugMemo().recdata_bitemClick();
    // The simulator sends one record that is a byte short.
    ASSERT_TRUE(sim.shortRecord());
    ASSERT_TRUE(rig.waitFor([&] { return rig.link.DebugMemo().lines().size() >= 6; }));
    rig.link.DebugMemo().stoprec_bitemClick();
    const QStringList lines = rig.link.DebugMemo().lines();
    EXPECT_EQ(lines.first(), "Recording All Data");
    EXPECT_EQ(lines.last(), "Stopped Recording Data");
    // 21 is the length of the short record; whole records are 22, as checked below.
    const qsizetype bad = lines.indexOf("Error****/bad Data pckt/Wrong RC length =21");
    ASSERT_GE(bad, 1);
    EXPECT_EQ(lines.at(bad + 1).size(), 21);
    EXPECT_TRUE(lines.at(bad + 1).startsWith('R'));
    EXPECT_EQ(lines.at(bad + 2), "error****/");
    // The lines between the start line and the error are whole records of 22 characters.
    for (const QString &l : lines.mid(1, bad - 1))
        EXPECT_EQ(l.size(), 22) << l.toStdString();
    // The loop went on past the short record.
    EXPECT_TRUE(records(2));
}

// ---- the ports on a bare pseudo-terminal ----

// The far end of a port: a pseudo-terminal whose master the test writes.
class Pty {
public:
    Pty()
    {
        // The master is non-blocking, so read() returns at once when nothing is waiting.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // On failure path stays empty, and each test checks it before use.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
        // Held open raw, so the line neither echoes nor hangs up between opens.
        hold = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(hold, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(hold, TCSANOW, &t);
    }
    ~Pty()
    {
        if (hold >= 0)
            ::close(hold);
        if (master >= 0)
            ::close(master);
    }
    // Fails the test unless every byte goes out in one call.
    void write(const QByteArray &bytes) { ASSERT_EQ(::write(master, bytes.constData(), bytes.size()), bytes.size()); }
    QByteArray read()
    {
        char buf[1024];
        const ssize_t n = ::read(master, buf, sizeof buf);
        // Gives an empty array when nothing is waiting or the read fails.
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    int master = -1, hold = -1;
    QString path;
};

TEST(UsbPort, SplitsPacketsAtTheEndCharacterAndTimesOutWhileSilent)
{
    // At factor 1000, the 8000 ms time-out passes in 8 real ms.
    LinkRig rig(1000);
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    rig.setExtraPorts({pty.path + "|usb|PTY1"});
    // A port of its own, outside the rig's link controller, so this port is the only reader of the
    // pseudo-terminal.
    PortDirectory ports(false);
    TUSBComPort usb(ports, rig.time);
    QList<QByteArray> packets;
    int timeouts = 0;
    QObject::connect(&usb, &TUSBComPort::OnPacket, [&](const QByteArray &p) { packets << p; });
    QObject::connect(&usb, &TUSBComPort::OnTimeOut, [&] { ++timeouts; });
    usb.SetComNumber(pty.path);
    // The serial number comes from the settings entry for that path.
    EXPECT_EQ(usb.SerialNum(), "PTY1");
    // A location no device has changes nothing.
    usb.SetComNumber("/dev/none");
    EXPECT_EQ(usb.ComNumber(), pty.path);
    usb.SetOpen(true);
    ASSERT_TRUE(usb.Open());
    usb.SetTimeOut(8000);

    // With no end character yet, "RC01" stays buffered and no packet comes within 20 ms.
    pty.write("RC01");
    rig.waitFor([] { return false; }, 20);
    EXPECT_TRUE(packets.isEmpty());
    // One write can finish a packet, carry a whole one and start another.
    pty.write("23\rGO6A\rPS");
    ASSERT_TRUE(rig.waitFor([&] { return packets.size() == 2; }));
    EXPECT_EQ(packets, (QList<QByteArray>{"RC0123\r", "GO6A\r"}));
    // A block of 1 + 522 + 1 = 524 bytes with the end character only at its end arrives as one
    // packet.
    const QByteArray block = '\x84' + QByteArray(522, 'F') + '\r';
    pty.write("0\r" + block);
    ASSERT_TRUE(rig.waitFor([&] { return packets.size() == 4; }));
    EXPECT_EQ(packets.at(2), "PS0\r");
    EXPECT_EQ(packets.at(3), block);

    // 8 s of silence are 8 ms here: the time-out repeats while nothing comes.
    timeouts = 0;
    ASSERT_TRUE(rig.waitFor([&] { return timeouts >= 3; }));
    usb.PutString("RC6B\r");
    rig.waitFor([] { return false; }, 20);
    EXPECT_EQ(pty.read(), "RC6B\r");
    // Once closed, the port gives no more time-outs, and writing to it throws EUSBPortError.
    usb.SetOpen(false);
    timeouts = 0;
    rig.waitFor([] { return false; }, 50);
    EXPECT_EQ(timeouts, 0);
    EXPECT_THROW(usb.PutString("RC6B\r"), EUSBPortError);
}

TEST(UsbPort, TheReplyTimeOutCountsFromTheCommand)
{
    // At factor 10, 500 real ms are 5000 link ms, and the 8000 ms time-out falls 800 real ms after
    // the command. Counted from opening, it would already have fired within the second 500 ms.
    LinkRig rig(10);
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    rig.setExtraPorts({pty.path + "|usb|PTY1"});
    PortDirectory ports(false);
    TUSBComPort usb(ports, rig.time);
    int timeouts = 0;
    QObject::connect(&usb, &TUSBComPort::OnTimeOut, [&] { ++timeouts; });
    usb.SetComNumber(pty.path);
    usb.SetOpen(true);
    ASSERT_TRUE(usb.Open());
    usb.SetTimeOut(8000);
    // A command goes out after 5 s of quiet (a user answered a box); its reply has its full 8 s.
    rig.waitFor([] { return false; }, 500);
    usb.PutString("RC6B\r");
    rig.waitFor([] { return false; }, 500);
    EXPECT_EQ(timeouts, 0);
    // About 300 more real ms bring the single time-out.
    EXPECT_TRUE(rig.waitFor([&] { return timeouts == 1; }));
}

TEST(Rs232Port, LinesEndAtCarriageReturnsAndLineFeedsAreSkipped)
{
    LinkRig rig;
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    rig.setExtraPorts({pty.path});
    rig.link.ScanForPorts();
    rig.link.selectPort(1);
    ASSERT_TRUE(rig.link.VaComm1().Active());
    // The link sends the memory read as it opens the port; its arrival shows the port is live.
    ASSERT_TRUE(rig.waitFor([&] { return !pty.read().isEmpty(); })); // the memory read
    // A live record built by MakeReply; its last byte is left out of what the link stores.
    const QByteArray record = MakeReply("R0001" "0FA0" "1116F" "4E20" "0200");
    // The record is split across two writes, with line feeds at the start, in the middle and
    // before the carriage return; all of them must be skipped to rebuild it.
    pty.write("\n" + record.left(10) + "\n");
    pty.write(record.mid(10).chopped(1) + "\n\r");
    ASSERT_TRUE(rig.waitFor([&] { return rig.window.liveRecords == 1; }));
    EXPECT_EQ(rig.link.badpcktcnt, 0);
    EXPECT_EQ(rig.st.rawdatastr, QString::fromLatin1(record.chopped(1)));
}

// ---- the start-up search ----

class Search : public ::testing::Test {
protected:
    static QStringList simArgs(const QString &serial)
    {
        // No --bath option, so no accessory is involved.
        return {"--serial", serial, "--step-per-poll"};
    }
    LinkRig rig;
};

TEST_F(Search, SkipsASilentAndAHeldPortAndConnectsToTheOneThatAnswers)
{
    SimProcess silent, held, answering;
    ASSERT_TRUE(silent.start(simArgs("SILENT01"))) << silent.error().toStdString();
    ASSERT_TRUE(held.start(simArgs("HELD0001"))) << held.error().toStdString();
    ASSERT_TRUE(answering.start(simArgs("ANSWER01"))) << answering.error().toStdString();
    // The silence count is far more than the test sends, so this simulator answers nothing.
    ASSERT_TRUE(silent.silence(1000000));
    // Another program holds this one.
    QProcess holder;
    // flock -n locks the terminal for 30 s, so the link cannot take this port.
    holder.start("flock", {"-n", held.portPath(), "sleep", "30"});
    ASSERT_TRUE(holder.waitForStarted());
    // Checked again after 100 ms, because with -n flock exits at once when it cannot get the lock.
    ASSERT_TRUE(rig.waitFor([&] { return holder.state() == QProcess::Running; }));
    rig.waitFor([] { return false; }, 100);
    ASSERT_EQ(holder.state(), QProcess::Running) << "flock could not hold the port";

    rig.setExtraPorts({silent.portPath(), held.portPath(), answering.portPath() + "|usb|FTANSWER"});
    rig.st.zkstarting = true;
    rig.link.ScanForPorts();
    rig.st.zkstarting = false;
    ASSERT_EQ(rig.link.COMPortcb().count(), 4);
    // VKTPort walks the entries in order: the silent one gets one memory read and no answer, the
    // held one is never written to, and the third connects over USB.
    rig.link.VKTPort();

    EXPECT_TRUE(rig.st.vktconnected);
    EXPECT_EQ(rig.link.activeport, 3);
    EXPECT_EQ(rig.st.currentMemRec.UnitSerNo, "ANSWER01");
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
    EXPECT_EQ(silent.frames(), QList<QByteArray>{memRead});
    EXPECT_TRUE(held.frames().isEmpty());
    // Only the USB port is left open, and the RS-232 port used for the earlier entries is closed.
    EXPECT_FALSE(rig.link.VaComm1().Active());
    EXPECT_TRUE(rig.link.USBComPort1().Open());
    // Ends the holder so it does not outlive the test.
    holder.kill();
    holder.waitForFinished();
}

TEST_F(Search, TriesThePortAnotherCopyRecordedLast)
{
    SimProcess first, second;
    ASSERT_TRUE(first.start(simArgs("FIRST001"))) << first.error().toStdString();
    ASSERT_TRUE(second.start(simArgs("SECOND01"))) << second.error().toStdString();
    rig.setExtraPorts({first.portPath(), second.portPath()});
    rig.link.ScanForPorts();
    // With 1 recorded, the search connects to entry 2 and sends nothing to entry 1.
    PutActivePortinregistry(1);
    rig.link.VKTPort();
    EXPECT_EQ(rig.link.activeport, 2);
    EXPECT_EQ(rig.st.currentMemRec.UnitSerNo, "SECOND01");
    EXPECT_TRUE(first.frames().isEmpty());
}

} // namespace
