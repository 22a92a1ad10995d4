// The link's logic without a port: reply handling, texts, logs, backup, port list and trace.
#include "linkrig.h"

#include "core/datafolders.h"
#include "core/ownfiles.h"
#include "instrument/hexcodec.h"
#include "instrument/instmemmap.h"
#include "instrument/membackup.h"
#include "instrument/memorylog.h"
#include "instrument/vktcomms.h"

#include <fakeclock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <utility>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kvtest;

namespace {

// A reply as NewDataPoint gets it: without its carriage return.
QByteArray reply(const QByteArray &body, char status = '0') { return MakeReply(body, status).chopped(1); }

// Builds a live-record body: "R0", a 3-digit hex record number, the hex torque word, 5 hex digits
// of pulses, then fixed thermometer and pressure fields, 22 characters in all. The trace test
// relies on that length: one character chopped gives "Wrong RC length =21".
QByteArray liveBody(int recnum, quint16 torque = 0x1000, quint32 pulses = 69999)
{
    return "R0" + DWordToHexStr(quint32(recnum), 3) + WordToHexStr(torque) + DWordToHexStr(pulses, 5) + "4E20" + "0200";
}

// Only the sample rate varies between callers; the fixed serial gives the backup section name, and
// this calibration date is the newest one the backup test uses.
TMemRec goodBlock(quint16 sampRate = 100)
{
    TMemRec m;
    m.IDString = "VKT INSTRUMENT";
    m.UnitSerNo = "K7654321";
    m.SampRate = sampRate;
    m.CalDate = "20120315";
    m.TqScale = 0.002f;
    m.TqOff = -2;
    m.RTDScale = 0.005f;
    m.RTDOff = 50;
    m.PSIscale = 0.02f;
    m.PSIOff = -10;
    m.TorqueMult = 100;
    return m;
}

// Builds a memory-read reply from the lead, a six-character header and the scratch pad. An
// all-zero header is the good case; a non-zero byte count or address makes the link refuse the
// block.
QByteArray blockReply(TMemRec m, const QByteArray &header = "000000")
{
    return reply(mem_read_lead + header + AssembleScratchPad(m));
}

// ---- texts ----

TEST(UsbPortErrors, CarryTheMessageTwoBlanksAndTheReason)
{
    // Status 0 and any status above 6, such as 7 or 18, fall back to the unspecified text. The
    // caller's message and the reason are joined by a colon and two blanks.
    const std::pair<int, const char *> cases[] = {
        {0, "Unspecified USBPort Error"}, {1, "Invalid Handle"},        {2, "Device Not Found"},
        {3, "Device Not Opened"},         {4, "General IO Error"},       {5, "Insufficient Resources"},
        {6, "Invalid Parameter"},         {7, "Unspecified USBPort Error"}, {18, "Unspecified USBPort Error"}};
    // Every status must throw EUSBPortError. ADD_FAILURE catches the case where HandleUSBError
    // returns without throwing.
    for (const auto &[status, reason] : cases) {
        try {
            HandleUSBError("Error Opening USBPort", status);
            ADD_FAILURE() << "no exception";
        } catch (const EUSBPortError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Error Opening USBPort:  ") + reason) << status;
        }
    }
    // Serial-port errors are turned into the matching FT status codes, so port failures reach the
    // same text table.
    EXPECT_EQ(USBStatusOf(QSerialPort::DeviceNotFoundError), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(USBStatusOf(QSerialPort::PermissionError), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(USBStatusOf(QSerialPort::ResourceError), FT_IO_ERROR);
}

TEST(Rs232Errors, TheFirstErrorInOrderGivesTheMessage)
{
    // With several CE flags set, the text follows a fixed order: framing, overrun, parity, I/O,
    // input overflow, break. Break only counts when nothing else is set: adding 0x20 to CE_BREAK
    // gives an empty text, as 0x20 does on its own.
    const std::pair<int, QString> cases[] = {
        {CE_FRAME | CE_OVERRUN | CE_IOE, "The hardware detected a framing error."},
        {CE_OVERRUN | CE_RXPARITY, "A character-buffer overrun has occurred. The next character is lost."},
        {CE_RXPARITY | CE_RXOVER, "The hardware detected a parity error."},
        {CE_IOE | CE_RXOVER, "An I/O error occurred during communications with the device."},
        {CE_RXOVER, "An input buffer overflow has occurred."},
        {CE_BREAK, "Kelvora has detected activity on RS232 port, if VKT is powered on and connected,\r\n"
                   "then please switch instrument to remote operation and try to reestablish connection.   "},
        {CE_BREAK | 0x20, ""},
        {0x20, ""},
    };
    for (const auto &[flags, text] : cases)
        EXPECT_EQ(VaCommErrorText(flags), text) << flags;
}

// ---- the packet handler without a port ----

class Replies : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts from a fresh rig. The two
    // references only save typing the rig prefix.
    LinkRig rig;
    LinkController &link = rig.link;
    SharedState &st = rig.st;
};

TEST_F(Replies, TheStatusCharacterSteersTheDelay)
{
    struct Case {
        char lastBodyChar;
        char status;
        int before, after;
    };
    // Each case gives the last body character, the status and the delay before and after. Status 2
    // or 3 lowers the delay by 10, status 1 raises it by 10 up to the max (85 becomes 90), and
    // status 0 lowers it by 1 down to the min (0 stays 0). A drop of 10 from 5 is clamped to 0. A
    // non-hex pair is handled like a drop of 10: 50 becomes 40.
    const Case cases[] = {
        {'0', '2', 50, 40}, {'0', '3', 50, 40}, {'0', '1', 50, 60}, {'0', '1', 85, 90},
        {'0', '0', 50, 49}, {'0', '0', 0, 0},   {'0', '2', 5, 0},   {'G', '0', 50, 40}, // "G0" is not hex
    };
    for (const Case &c : cases) {
        // The bounds are set on every pass so each clamp case sees the same limits of 0 and 90.
        link.comms_delay = quint16(c.before);
        link.max_comms_delay = 90;
        link.min_comms_delay = 0;
        QByteArray body = liveBody(1);
        // The body's last character and the status character are read together as a hex pair, so a
        // 'G' here spoils that pair without touching the status.
        body[body.size() - 1] = c.lastBodyChar;
        link.NewDataPoint(reply(body, c.status));
        EXPECT_EQ(link.comms_delay, c.after) << c.lastBodyChar << c.status << " from " << c.before;
    }
}

// Fake accessory. Its temperature query "T" goes out framed as "AWT", and every reply handed to it
// is kept so tests can check what reached it.
class Bath : public AccessoryHooks {
public:
    QByteArray temperatureQuery() override { return "T"; }
    void accessoryReply(const QByteArray &r) override { replies << r; }
    QList<QByteArray> replies;
};

// Every reply that fails its frame check raises badpcktcnt by exactly one. It leaves lastcmd and
// the delay as they were, reaches neither the window, the live data nor the accessory, and does
// not drop the connection.
TEST_F(Replies, AReplyThatFailsItsFrameCheckIsDroppedAndNothingIsSent)
{
    QByteArray wrongDigit = reply(liveBody(1));
    // Swapping the final digit between '0' and '1' keeps the reply's length and shape but breaks
    // its checksum.
    wrongDigit[wrongDigit.size() - 1] = wrongDigit.at(wrongDigit.size() - 1) == '0' ? '1' : '0';
    // A bath reply padded to a length, with a checksum field that is not hex.
    const auto padded = [](qsizetype length) { return "AWT0253" + QByteArray(length - 11, '0') + "00QQ"; };
    // The padded cases add up to the asked length: 7 lead characters, length minus 11 zeros, then
    // 4 more. So padded(149) has 149 characters.
    const struct {
        const char *what;
        QByteArray reply;
    } cases[] = {
        {"a wrong checksum digit", wrongDigit},
        {"too short to carry a body", "R0C"},
        // The body's checksum is 0xFF, which is what the byte reader gives for "zz".
        {"a checksum that is not hex", "R000565900006F271003E800zz"},
        {"149 characters", padded(149)},
        {"150 characters", padded(150)},
    };
    Bath bath;
    link.setAccessoryHooks(&bath);
    // The link is connected first, so the live speed has a value to compare against and the test
    // can show the connection survives the bad replies.
    link.NewDataPoint(blockReply(goodBlock(100)));
    const double speed = st.livedata[2];
    for (const auto &c : cases) {
        // These markers are reset before each reply, so any change made by a dropped reply would
        // show up in the checks.
        link.lastcmd = "PREVIOUS";
        link.comms_delay = 20;
        const int dropped = link.badpcktcnt;
        link.NewDataPoint(c.reply);
        EXPECT_EQ(link.badpcktcnt, dropped + 1) << c.what;
        EXPECT_EQ(link.lastcmd, "PREVIOUS") << c.what;
        EXPECT_EQ(link.comms_delay, 20) << c.what;
    }
    EXPECT_EQ(rig.window.liveRecords, 0);
    EXPECT_EQ(st.livedata[2], speed);
    EXPECT_TRUE(bath.replies.isEmpty());
    EXPECT_TRUE(st.vktconnected);
    link.setAccessoryHooks(nullptr);
}

TEST_F(Replies, ARejectedFrameGoesOutAgainAheadOfTheQueue)
{
    // A "?" reply sends lastcmd again unchanged, and the queued GO and CH03 frames stay queued in
    // their order behind it.
    link.lastcmd = FrameCommand("PW1116F90000111");
    Add_To_Transmit(st, FrameCommand("GO"));
    Add_To_Transmit(st, FrameCommand("CH03"));
    link.NewDataPoint(reply("?"));
    EXPECT_EQ(link.lastcmd, FrameCommand("PW1116F90000111"));
    EXPECT_EQ(st.transmit_buffer.toByteArray(), FrameCommand("GO") + FrameCommand("CH03"));
}

TEST_F(Replies, TheNextCommandIsTheQueueHeadElseThePoll)
{
    // GotoSpeed queues a speed frame and then GO. The next two replies send them in that order;
    // once the queue is empty, the RC poll goes out.
    GotoSpeed(st, 100, 0);
    link.NewDataPoint(reply(liveBody(1)));
    EXPECT_EQ(link.lastcmd, QByteArray("PW1116F90000111BE\r"));
    link.NewDataPoint(reply(liveBody(2)));
    EXPECT_EQ(link.lastcmd, QByteArray("GO6A\r"));
    link.NewDataPoint(reply(liveBody(3)));
    EXPECT_EQ(link.lastcmd, QByteArray("RC6B\r"));
    EXPECT_EQ(rig.window.liveRecords, 3);
}

TEST_F(Replies, ARecordOfTheWrongLengthIsIgnoredButTheLoopGoesOn)
{
    // A body one character short is not counted as a live record, but the RC poll still goes out
    // and rawdatastr keeps the whole reply text.
    link.NewDataPoint(reply(liveBody(1).chopped(1)));
    EXPECT_EQ(rig.window.liveRecords, 0);
    EXPECT_EQ(link.lastcmd, QByteArray("RC6B\r"));
    EXPECT_EQ(st.rawdatastr, QString::fromLatin1(reply(liveBody(1).chopped(1))));
}

TEST_F(Replies, PsResetsTheRecordBase)
{
    // A "PS" reply sets the record base back to 0, so later record numbers are counted from there.
    link.last_rec_num = 77;
    link.NewDataPoint(reply("PS"));
    EXPECT_EQ(link.last_rec_num, 0);
}

TEST_F(Replies, AGoodBlockConnectsAndSetsTheDelayFromTheSampleRate)
{
    // Sample rate 100 gives a comms delay of 10, and rate 50 gives 20 in the zero-rate test below.
    // The bounds are set to 90 and 0.
    link.NewDataPoint(blockReply(goodBlock(100)));
    EXPECT_TRUE(st.vktconnected);
    EXPECT_EQ(st.currentMemRec.UnitSerNo, "K7654321");
    EXPECT_EQ(link.comms_delay, 10);
    EXPECT_EQ(link.max_comms_delay, 90);
    EXPECT_EQ(link.min_comms_delay, 0);
    // The motor is stopped first, and the block backed up.
    EXPECT_EQ(link.lastcmd, QByteArray("PW0000090000101DE\r"));
    EXPECT_EQ(st.transmit_buffer.toByteArray(), QByteArray("GO6A\r"));
    EXPECT_TRUE(RegIniSettings::storeHasSection("K7654321", "VKT Memory Parameters"));
    EXPECT_FALSE(st.badSampRate);
}

TEST_F(Replies, ABlockReadDuringARunKeepsTheMotorAtTheRunsSpeed)
{
    // The instrument comes back mid-run: its block must not stop the motor under the run.
    st.test_running = true;
    st.curr_rpm = 100;
    link.NewDataPoint(blockReply(goodBlock(100)));
    ASSERT_TRUE(st.vktconnected);
    EXPECT_EQ(link.lastcmd, FrameCommand("PW" + GetHexSpeed(100) + "90000" + MBitsToHexStr(1, 1, 1)));
    EXPECT_EQ(st.curr_rpm, 100);
}

TEST_F(Replies, ABlockWithABadFrameChecksumIsStillJudgedByItsOwn)
{
    // A reply of exactly mem_reply_len is handled as a memory block. Even with its frame checksum
    // and lead spoiled it connects the link and is not counted as a bad packet.
    QByteArray r = blockReply(goodBlock());
    ASSERT_EQ(r.size(), mem_reply_len);
    r[r.size() - 1] = r.at(r.size() - 1) == '0' ? '1' : '0';
    r[0] = 'X'; // and a lead that is not the memory lead
    link.NewDataPoint(r);
    EXPECT_TRUE(st.vktconnected);
    EXPECT_EQ(link.badpcktcnt, 0);
}

TEST_F(Replies, ASampleRateOfZeroKeepsTheDelayAndBarsTests)
{
    // The first block sets the delay to 10. The second block's status 0 lowers it to 9, and its
    // zero rate keeps that 9, sets badSampRate and writes a log line. A later block at rate 50
    // clears the flag and sets the delay to 20.
    link.NewDataPoint(blockReply(goodBlock(100)));
    link.NewDataPoint(blockReply(goodBlock(0)));
    EXPECT_TRUE(st.vktconnected);
    EXPECT_EQ(link.comms_delay, 9); // 10, lowered by 1 for the reply's status, and kept
    EXPECT_TRUE(st.badSampRate);
    EXPECT_TRUE(rig.memoryLogText().contains("Sample rate 0 in the memory block; the previous delay is kept."));
    link.NewDataPoint(blockReply(goodBlock(50)));
    EXPECT_FALSE(st.badSampRate);
    EXPECT_EQ(link.comms_delay, 20);
}

TEST_F(Replies, ABadBlockHeaderIsShownOnceWhileItRepeats)
{
    // Two different header faults in a row give only one dialog, and the window notes one repeat.
    // The link stays unconnected.
    link.NewDataPoint(blockReply(goodBlock(), "010000"));
    link.NewDataPoint(blockReply(goodBlock(), "000010"));
    EXPECT_FALSE(st.vktconnected);
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"+Error reading memory block. Byte count or address not equal to 0, "
                                               "attempting to read memory block OK"});
    EXPECT_EQ(rig.window.repeats.size(), 1);
    // Once the link is up, a new fault is shown again.
    link.NewDataPoint(blockReply(goodBlock()));
    link.NewDataPoint(blockReply(goodBlock(), "010000"));
    EXPECT_EQ(rig.dialogs.shown.size(), 2);
}

TEST_F(Replies, SixtyRecordsWithABathConnectedBringTheBathQuery)
{
    // The bath query only goes out while an accessory is connected.
    Bath bath;
    link.setAccessoryHooks(&bath);
    st.AccInfo.acc_connected = true;
    // Records 1 to 59 each answer with the normal RC poll.
    for (int i = 1; i <= 59; ++i)
        link.NewDataPoint(reply(liveBody(i)));
    EXPECT_EQ(link.lastcmd, QByteArray("RC6B\r"));
    // The 60th record sends "AWT", sets last_aw_sent to "T" and resets get_tmpt_cnt to 0.
    link.NewDataPoint(reply(liveBody(60)));
    EXPECT_EQ(link.lastcmd, FrameCommand("AWT"));
    EXPECT_EQ(link.last_aw_sent, "T");
    EXPECT_EQ(link.get_tmpt_cnt, 0);
    // The "AW" lead is stripped before the reply goes to the hook: "AWT0250" arrives as "T0250".
    // Polling then goes back to RC.
    link.NewDataPoint(reply("AWT0250"));
    EXPECT_EQ(bath.replies, QList<QByteArray>{"T0250"});
    EXPECT_EQ(link.lastcmd, QByteArray("RC6B\r"));
    link.setAccessoryHooks(nullptr);
}

// Fake run hooks. They record the order of the take-data calls; `due` sets what TakeKZNData
// returns. They also count stores and fits and collect the x value of each power-law point.
class RunHooks : public DataTakingHooks {
public:
    bool TakeQTData() override { order << "QT"; return false; }
    // A true result here stops the chain: with due set, the order is QT then KZN, and QS is never
    // called.
    bool TakeKZNData() override { order << "KZN"; return due; }
    bool TakeQStepsTestData() override { order << "QS"; return false; }
    void storeDataPoint() override { ++stored; }
    void addPowerLawPoint(const TPL_point &p) override { points << p.xdata; }
    void calcPowerLaw() override { ++fits; }
    QStringList order;
    bool due = false;
    int stored = 0, fits = 0;
    QList<double> points;
};

TEST_F(Replies, LiveRecordsDriveTheRunClocksAndTheDataRules)
{
    RunHooks run;
    link.setDataTakingHooks(&run);
    link.NewDataPoint(blockReply(goodBlock(100)));
    link.starting_prog = true;
    // Record 0 carries no number: the run has not begun.
    link.NewDataPoint(reply(liveBody(0)));
    EXPECT_FALSE(st.test_running);
    EXPECT_TRUE(run.order.isEmpty());
    // The first numbered record while starting_prog is set starts the run, clears starting_prog,
    // and calls the three take hooks in order.
    link.NewDataPoint(reply(liveBody(5)));
    EXPECT_TRUE(st.test_running);
    EXPECT_FALSE(link.starting_prog);
    EXPECT_EQ(run.order, (QStringList{"QT", "KZN", "QS"}));

    // A data interval of 2000 ms shows up as 2.0 in dataint_cntr after a stored point. Each later
    // 100 ms record takes 0.1 off it, so record 8 leaves 1.9.
    st.data_interval = 2000;
    // With do_pl set and phase 2, a due KZN point also adds one power-law point whose x equals
    // livedata[7].
    st.QkTestInfo.do_pl = true;
    st.QkTestInfo.phase = 2;
    run.due = true;
    run.order.clear();
    st.take_data_point = true;
    link.NewDataPoint(reply(liveBody(7)));
    EXPECT_EQ(run.order, (QStringList{"QT", "KZN"}));
    EXPECT_EQ(run.stored, 1);
    EXPECT_FALSE(st.take_data_point);
    EXPECT_EQ(st.dataint_time, 0);
    EXPECT_EQ(st.dataint_cntr, 2.0);
    ASSERT_EQ(run.points.size(), 1);
    EXPECT_NEAR(run.points.first(), st.livedata[7], 1e-9);
    EXPECT_NEAR(st.QkTestInfo.total_testtime, 0.7, 1e-9); // records 5 -> 7 at 100 ms after the base

    run.due = false;
    // calc_pl asks for one fit on the next record and is cleared once the fit has run.
    st.QkTestInfo.calc_pl = true;
    link.NewDataPoint(reply(liveBody(8)));
    EXPECT_EQ(run.fits, 1);
    EXPECT_FALSE(st.QkTestInfo.calc_pl);
    EXPECT_NEAR(st.dataint_cntr, 1.9, 1e-9);
    link.setDataTakingHooks(nullptr);
}

TEST_F(Replies, ARecordNumberThatIsNoNumberAddsNoRunTime)
{
    // At rate 100 each record step counts 0.1 s of run time.
    link.NewDataPoint(blockReply(goodBlock(100)));
    st.test_running = true;
    link.NewDataPoint(reply(liveBody(5)));
    QByteArray garbled = liveBody(6);
    // Positions 2 to 4 hold the record number. Replacing them with non-hex text leaves a record
    // whose number cannot be read.
    garbled.replace(2, 3, "X6Z"); // the checksum still holds
    link.NewDataPoint(reply(garbled));
    link.NewDataPoint(reply(liveBody(6)));
    // Records 5 to 6 count 0.6 s. The garbled record between them adds nothing to the run time or
    // the hold time.
    EXPECT_NEAR(st.QkTestInfo.total_testtime, 0.6, 1e-9);
    EXPECT_NEAR(st.QkTestInfo.last_holdtime, 0.6, 1e-9);
}

TEST_F(Replies, AGarbledRecordIsNeverTakenAsAReading)
{
    RunHooks run;
    link.setDataTakingHooks(&run);
    link.NewDataPoint(blockReply(goodBlock(100)));
    st.test_running = true;
    link.NewDataPoint(reply(liveBody(5)));
    const double speed = st.livedata[2];
    const double runTime = st.QkTestInfo.total_testtime;
    run.due = true;
    // Each position falls in a different reading field, and each replacement character is not a
    // hex digit.
    for (const auto &[at, text] : {std::pair{6, "Z"}, std::pair{11, "G"}, std::pair{15, " "}, std::pair{20, "-"}}) {
        QByteArray garbled = liveBody(6);
        garbled.replace(at, 1, text); // torque, speed, thermometer, pressure fields; the checksum still holds
        link.NewDataPoint(reply(garbled));
        // No garbled reading changes the live speed, stores a point or adds run time.
        EXPECT_EQ(st.livedata[2], speed) << garbled.constData();
    }
    EXPECT_EQ(run.stored, 0);
    EXPECT_EQ(st.QkTestInfo.total_testtime, runTime);
    // The clean record 6 that follows is stored as usual, so the garbled ones left the run's state
    // intact.
    link.NewDataPoint(reply(liveBody(6)));
    EXPECT_EQ(run.stored, 1);
    link.setDataTakingHooks(nullptr);
}

TEST_F(Replies, TorqueMultiplierSamplesAreTakenWhileTheMotorTurns)
{
    link.NewDataPoint(blockReply(goodBlock()));
    // Torque-multiplier sampling is on, but a record at 0 rpm adds no row.
    st.tqmultiplier.incalc = true;
    st.curr_rpm = 0;
    link.NewDataPoint(reply(liveBody(1)));
    EXPECT_TRUE(rig.window.tqRows.isEmpty());
    // At 100 rpm each record adds a row with the running point count. All records carry the same
    // torque, so the total is twice livedata[1].
    st.curr_rpm = 100;
    link.NewDataPoint(reply(liveBody(2)));
    link.NewDataPoint(reply(liveBody(3)));
    EXPECT_EQ(st.tqmultiplier.pntcnt, 2);
    ASSERT_EQ(rig.window.tqRows.size(), 2);
    EXPECT_EQ(rig.window.tqRows.at(1).second, 2);
    EXPECT_DOUBLE_EQ(st.tqmultiplier.tqtotal, 2 * st.livedata[1]);
}

TEST_F(Replies, AMemoryWriteNeedsAnInstrument)
{
    // Without a connection the write is refused at once with a dialog, and no write is left
    // pending.
    EXPECT_FALSE(link.WMWriteMemory());
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"The memory block cannot be written: no instrument is connected."});
    EXPECT_FALSE(link.memoryWriteBusy());
    // handleMessage reports whether the link took the message: the memory-write message is taken,
    // the go-to-temperature one is not.
    EXPECT_TRUE(link.handleMessage(wm_writemem));
    EXPECT_FALSE(link.handleMessage(wm_gototmpt));
}

TEST_F(Replies, ATimeOutOnAClosedPortDoesNothing)
{
    // With no port open, a time-out neither counts a comms error nor shows a dialog.
    link.lastcmd = FrameCommand("RC");
    link.USBComPort1TimeOut();
    EXPECT_EQ(link.vkt_comm_err_cnt, 0);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
}

// ---- memory log ----

TEST(MemoryLogText, DatesAndNames)
{
    // fromto reorders a YYYYMMDD date into month/day/year with slashes. File names use zero-padded
    // month and day.
    EXPECT_EQ(fromto("20120315"), "03/15/2012");
    EXPECT_EQ(memoryLogFileName(QDate(2012, 3, 9)), "errorLog_03_09_2012.txt");
    // Text between '|' marks stays one item. A '$' part is split at blanks as well, so "two three"
    // gives two items but "four five" stays whole.
    EXPECT_EQ(MemoryLog::logItems("|Torque multiplier will be set to 250|"),
              QStringList{"Torque multiplier will be set to 250"});
    EXPECT_EQ(MemoryLog::logItems("one$two three|four five|"), (QStringList{"one", "two", "three", "four five"}));
    // SingleText prints a float in its shortest form, with no trailing zeros or decimal point.
    EXPECT_EQ(SingleText(0.002f), "0.002");
    EXPECT_EQ(SingleText(-2.0f), "-2");
}

class MemoryLogFile : public ::testing::Test {
protected:
    // Reads the current log file back as lines, with empty lines dropped.
    QStringList lines() const
    {
        QFile f(st.LogPathAndFileName);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    TempEnv env;
    // The locale and the fixed clock pin the date and time text in the entries. The time prints in
    // 12-hour form: 14:05:07 shows as 2:05:07.
    LocaleGuard locale{"en_US"};
    FakeClock clock{QDateTime(QDate(2012, 3, 9), QTime(14, 5, 7))};
    SharedState st;
    RecordingDialogs dialogs;
    MemoryLog log{st, clock, dialogs};
};

TEST_F(MemoryLogFile, IsMadeInTheDataFolderAndKeptWhenItExists)
{
    QString why;
    // The reason text is only filled in on failure, to explain a failed assert.
    ASSERT_TRUE(OpenMemoryLog(st, clock, &why)) << why.toStdString();
    EXPECT_EQ(st.LogPathAndFileName, dataFolderPath(DataSubFolder::VKTMemLog) + "errorLog_03_09_2012.txt");
    ASSERT_TRUE(log.LogVKT("First", "|one|"));
    // Opening the log again on the same day appends to the existing file, so both entries are in
    // it.
    ASSERT_TRUE(OpenMemoryLog(st, clock));
    ASSERT_TRUE(log.LogVKT("Second", "|two|"));
    EXPECT_EQ(lines().filter("Action: ").size(), 2);
}

TEST_F(MemoryLogFile, EntriesAreWrittenLineByLine)
{
    ASSERT_TRUE(OpenMemoryLog(st, clock));
    // A LogVKT entry takes five lines: a rule of 65 dashes, the action, the time stamp, one line
    // per item, and a closing rule.
    ASSERT_TRUE(log.LogVKT("Prep to write memory block with new torque mult.", "|Torque multiplier will be set to 250|"));
    st.TempMemRec = goodBlock();
    st.badVKTidcount = 3;
    st.incommingScratch = "ABCD";
    ASSERT_TRUE(log.LogVKTMemoPar(true, "RESENDING REQUEST TO READ VKT MEMORY BLOCK......:"));
    const QStringList l = lines();
    // 38 lines in all: the five-line entry, then the parameter dump. The dump is framed by rules
    // of 60 stars and 58 exclamation marks, holds the attempt count, the raw text and each block
    // field, and ends with the resend text.
    ASSERT_EQ(l.size(), 5 + 3 + 4 + 22 + 1 + 1 + 2);
    EXPECT_EQ(l[0], QString(65, '-'));
    EXPECT_EQ(l[1], "Action: Prep to write memory block with new torque mult.");
    EXPECT_TRUE(l[2].startsWith("Log entry created at 03/09/2012  2:05:07")) << l[2].toStdString();
    EXPECT_EQ(l[3], "Torque multiplier will be set to 250");
    EXPECT_EQ(l[4], QString(65, '-'));
    EXPECT_EQ(l[5], QString(60, '*'));
    EXPECT_TRUE(l[6].startsWith("Log created at 03/09/2012  "));
    EXPECT_EQ(l[8], QString(58, '!'));
    EXPECT_EQ(l[9], "Error while trying to read memory block VKT parameter:");
    EXPECT_EQ(l[10], "Number of attempt to Read Memory block:3");
    EXPECT_EQ(l[11], "Raw data string  :ABCD");
    EXPECT_EQ(l[12], "Channel = 0");
    EXPECT_EQ(l[15], "SampRate = 100");
    EXPECT_EQ(l[18], "ID = VKT INSTRUMENT");
    EXPECT_EQ(l[21], "UnitSerNo = K7654321");
    EXPECT_EQ(l[25], "TqScale = 0.002");
    EXPECT_EQ(l[29], "PSIScale = 0.02");
    EXPECT_EQ(l[31], "TorqueMult = 100");
    // TorqueMult appears on two lines of the dump.
    EXPECT_EQ(l[33], "TorqueMult = 100");
    EXPECT_EQ(l[34], "RESENDING REQUEST TO READ VKT MEMORY BLOCK......:");
    EXPECT_EQ(l[35], QString(58, '!'));
    EXPECT_EQ(l[36], QString(60, '*'));
    EXPECT_EQ(l[37], QString(60, '*'));
}

// In a memory-log folder others may change, someone takes the day's log away during the run and puts a
// link to another file of the user's at its name: the entries that follow go to the same day's log in the
// user's own folder, the link's file stays as it was, and the user is told once.
TEST_F(MemoryLogFile, ALinkPutAtTheLogsNameDuringTheRunIsNotFollowed)
{
    QStringList told;
    // The teller takes the one-time notice about moving to the user's own folder, so the test can
    // count it instead of showing it.
    setOwnFolderTeller([&told](const QString &text) { told << text; });
    const QString folder = dataFolderPath(DataSubFolder::VKTMemLog);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mode 01777 makes the folder writable by all with the sticky bit set, the case where others
    // may replace files in it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    ASSERT_TRUE(OpenMemoryLog(st, clock));
    const QString shared = st.LogPathAndFileName;
    EXPECT_EQ(shared, folder + "errorLog_03_09_2012.txt");
    ASSERT_TRUE(log.LogVKT("First", "|one|"));

    const QString notes = env.path("notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's notes\n");
    }
    // The log is swapped for a link to another file after the first entry, while the log is open.
    ASSERT_TRUE(QFile::remove(shared));
    ASSERT_TRUE(QFile::link(notes, shared));
    ASSERT_TRUE(log.LogVKT("Second", "|two|"));
    ASSERT_TRUE(log.LogVKT("Third", "|three|"));
    // Later entries go to a per-user subfolder, named with the user's id, holding a log with the
    // same day's name. The linked file is left untouched.
    EXPECT_EQ(st.LogPathAndFileName, folder + QStringLiteral("kelvora2012-%1/errorLog_03_09_2012.txt").arg(::getuid()));
    EXPECT_EQ(lines().filter("Action: "), (QStringList{"Action: Second", "Action: Third"}));
    QFile kept(notes);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's notes\n"));
    // The user is told exactly once, through the teller and not through a dialog.
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // The teller is reset so later tests get the default one.
    setOwnFolderTeller({});
}

TEST_F(MemoryLogFile, AFileThatCannotBeWrittenIsReportedOnce)
{
    // A folder in its place cannot be opened for writing, not even by root.
    st.LogPathAndFileName = env.path("folder");
    ASSERT_TRUE(QDir().mkpath(st.LogPathAndFileName));
    // Both logging calls fail, but only the first shows a dialog.
    EXPECT_FALSE(log.LogVKT("A", "|a|"));
    EXPECT_FALSE(log.LogVKTMemoPar(false, {}));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().text.startsWith("EInOutError error raised, with message : "));
}

// ---- memory backup ----

TEST(MemoryBackup, IsWrittenForANewSerialAndANewerCalibrationOnly)
{
    TempEnv env;
    RecordingDialogs dialogs;
    RegIniSettings settings(dialogs);
    SharedState st;
    // Backup is only written while an instrument is connected.
    st.vktconnected = true;
    st.currentMemRec = goodBlock();
    st.currentMemRec.CalDate = "20120101";
    const QByteArray raw = mem_read_lead + QByteArray("000000") + AssembleScratchPad(st.currentMemRec);
    // The first write for a serial stores the raw block and its decoded fields under that serial's
    // store.
    EXPECT_TRUE(writeVKTmemToReg(st, settings, raw));
    EXPECT_EQ(settings.storeName(), "K7654321");
    EXPECT_EQ(settings.ReadIniSettings(rtString, "VKT Memory Parameters", "Raw VKT Memory", "").toString(),
              QString::fromLatin1(raw));
    EXPECT_EQ(settings.ReadIniSettings(rtInteger, "VKT Memory Parameters", "Sample Rate", 0).toInt(), 100);
    EXPECT_EQ(float(settings.ReadIniSettings(rtDouble, "VKT Memory Parameters", "TorqueScale", 0).toDouble()), 0.002f);

    // After that, only a strictly later, all-digit calibration date is written. The same date, an
    // earlier date and a date with a non-digit are refused, and a newer date written once is
    // refused the next time.
    const std::pair<const char *, bool> cases[] = {
        {"20120101", false}, {"20111231", false}, {"2012031X", false}, {"20120315", true}, {"20120315", false}};
    for (const auto &[date, written] : cases) {
        st.currentMemRec.CalDate = date;
        EXPECT_EQ(writeVKTmemToReg(st, settings, raw), written) << date;
    }
    EXPECT_EQ(settings.ReadIniSettings(rtString, "VKT Memory Parameters", "LastCalibDate", "").toString(), "20120315");
    // Once disconnected, even a newer date is not written, and no path here shows a dialog.
    st.vktconnected = false;
    st.currentMemRec.CalDate = "20200101";
    EXPECT_FALSE(writeVKTmemToReg(st, settings, raw));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// ---- port list ----

TEST(PortList, ShowsNoneTheExtraPortsThatExistAndMarksUsbDevices)
{
    LinkRig rig;
    QFile plain(rig.env.path("ttyPLAIN")), usb(rig.env.path("ttyUSBX"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly) && usb.open(QIODevice::WriteOnly));
    // The extra-port list holds an existing file, a missing path, a USB entry tagged with its
    // serial after "|usb|", and a blank. Only the two existing ones are listed, after "None".
    rig.setExtraPorts({plain.fileName(), rig.env.path("missing"), usb.fileName() + "|usb|FTX1", " "});
    rig.link.ScanForPorts();
    PortListModel &list = rig.link.COMPortcb();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.caption(0), "None");
    EXPECT_EQ(list.caption(1), plain.fileName());
    EXPECT_EQ(list.caption(2), "USB: " + usb.fileName());
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(list.data(list.index(2), PortListModel::SerialRole).toString(), "FTX1");
    // The serial from the tag maps back to the port path. An unknown serial gives an empty string.
    EXPECT_EQ(rig.link.USBComPort1().USBSerialToComNum("FTX1"), usb.fileName());
    EXPECT_EQ(rig.link.USBComPort1().ListUSBPorts(), QStringList{usb.fileName()});
    EXPECT_TRUE(rig.link.USBComPort1().USBSerialToComNum("OTHER").isEmpty());
}

TEST(PortList, AUsbPortThatCannotBeOpenedIsReportedAndClosed)
{
    LinkRig rig;
    QFile notATty(rig.env.path("ttyUSBX"));
    ASSERT_TRUE(notATty.open(QIODevice::WriteOnly));
    // The missing second port is dropped, so index 1 selects the USB entry, which is a plain file
    // and no serial device.
    rig.setExtraPorts({notATty.fileName() + "|usb|FTX1", rig.env.path("ttyNONE")});
    rig.link.ScanForPorts();
    rig.link.selectPort(1);
    // The failed open gives one USB error dialog, queues nothing and leaves the window's controls
    // alone.
    EXPECT_FALSE(rig.link.USBComPort1().Open());
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_TRUE(rig.dialogs.texts().first().startsWith("Error Opening USBPort:  ")) << rig.dialogs.texts().first().toStdString();
    // Nothing queued, the controls stay as they were.
    EXPECT_TRUE(rig.st.transmit_buffer.isEmpty());
    EXPECT_TRUE(rig.window.controls.isEmpty());
}

TEST(PortList, TheActivePortIsKeptInTheUserSettings)
{
    TempEnv env;
    // TempEnv gives an empty settings location, so the port reads as 0 before anything is stored.
    // The value is kept under the "Current" key of the user settings file.
    EXPECT_EQ(ReadActivePortFromRegistry(), 0);
    ASSERT_TRUE(PutActivePortinregistry(3));
    EXPECT_EQ(ReadActivePortFromRegistry(), 3);
    EXPECT_EQ(QSettings(userSettingsPath(), QSettings::IniFormat).value("Current").toInt(), 3);
}

// ---- trace ----

TEST(Trace, RecordsLiveRepliesOnlyWhileRecording)
{
    SharedState st;
    TechSupportTrace trace(st);
    // Nothing is traced before recording starts.
    trace.traceLiveRecord(liveBody(1));
    EXPECT_TRUE(trace.lines().isEmpty());
    trace.recdata_bitemClick();
    EXPECT_TRUE(st.rec_all);
    trace.traceLiveRecord(liveBody(1));
    trace.traceLiveRecord(liveBody(2).chopped(1));
    trace.stoprec_bitemClick();
    EXPECT_FALSE(st.rec_all);
    trace.traceLiveRecord(liveBody(3).chopped(1));
    EXPECT_EQ(trace.lines(), (QStringList{"Recording All Data", QString::fromLatin1(liveBody(1)),
                                          "Error****/bad Data pckt/Wrong RC length =21",
                                          QString::fromLatin1(liveBody(2).chopped(1)), "error****/",
                                          "Stopped Recording Data"}));
}

TEST(Trace, IsSavedReadOnlyWithTheLogExtension)
{
    TempEnv env;
    SharedState st;
    RecordingDialogs dialogs;
    TechSupportTrace trace(st);
    // The suggested name uses no zero padding, so minute 5 stays "5".
    EXPECT_EQ(TechSupportTrace::suggestedLogName(QDateTime(QDate(2012, 3, 9), QTime(14, 5))), "2012_3_9 14_5");
    // Only the file's own suffix is replaced by .LOG, not dots in folder names; a name with no
    // suffix gets .LOG added.
    EXPECT_EQ(TechSupportTrace::logFileName("/a/b.c/trace.txt"), "/a/b.c/trace.LOG");
    EXPECT_EQ(TechSupportTrace::logFileName("/a/b.c/trace"), "/a/b.c/trace.LOG");
    trace.recdata_bitemClick();
    trace.addLine("R0001");
    ASSERT_TRUE(trace.savelog_bitemClick(env.path("trace.txt"), dialogs));
    QFile f(env.path("trace.LOG"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "Recording All Data\nR0001\n");
    // The saved log loses all write permissions. That is why a second save to the same name fails
    // and the access-denied dialog is the only one shown.
    EXPECT_FALSE(QFileInfo(f).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    // The second save to the same name fails, whoever runs it.
    EXPECT_FALSE(trace.savelog_bitemClick(env.path("trace.LOG"), dialogs));
    EXPECT_EQ(dialogs.texts(), QStringList{"Cannot create file \"" + env.path("trace.LOG") + "\". Access is denied."});
    EXPECT_TRUE(dialogs.shown.size() == 1);
}

// Saved into a folder others may write, where someone put a link to a file of the user's at the log's name:
// the link is neither written through nor its file made read-only; the user is told why.
TEST(Trace, ALinkAtTheChosenNameInASharedFolderIsNotWrittenThrough)
{
    TempEnv env;
    const QString shared = env.path("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    // A folder writable by all with the sticky bit, holding a link at the name the save will use.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString notes = env.path("notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's notes\n");
    }
    ASSERT_TRUE(QFile::link(notes, shared + "/trace.LOG"));
    SharedState st;
    RecordingDialogs dialogs;
    TechSupportTrace trace(st);
    trace.addLine("R0001");
    // The save is refused and the dialog gives the link as the reason. The linked file keeps its
    // text and its owner write permission.
    EXPECT_FALSE(trace.savelog_bitemClick(shared + "/trace.txt", dialogs));
    EXPECT_EQ(dialogs.texts(), QStringList{"Cannot create file \"" + shared + "/trace.LOG\". It is a symbolic link."});
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "the user's notes\n");
    EXPECT_TRUE(QFileInfo(notes).permissions() & QFile::WriteOwner);
}

// ---- waiting in place ----

TEST(InPlace, AWaitCannotNestAndEndsEarlyWhenAsked)
{
    // Both waits share one CompressedTime, so the inner wait can see the outer one.
    CompressedTime time(1);
    InPlaceWait outer(time), inner(time);
    bool nested = true;
    // From inside the outer wait, the inner wait returns false at once because waits cannot nest,
    // and end() stops the outer wait early.
    QTimer::singleShot(1, [&] {
        nested = inner.wait(10);
        outer.end();
    });
    QElapsedTimer t;
    t.start();
    // The outer wait returns true well before its 60000 ms limit, with the 5000 ms bound checking
    // it ended early, and is no longer running afterwards.
    EXPECT_TRUE(outer.wait(60000));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(nested);
    EXPECT_FALSE(outer.running());
}

} // namespace
