#include "instrument/linkcontroller.h"

#include "instrument/hexcodec.h"
#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "instrument/membackup.h"
#include "instrument/vktcomms.h"

#include <QScopedValueRollback>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace kv {

namespace {

LinkWindowHooks noWindow;
DataTakingHooks noDataTaking;
AccessoryHooks noAccessory;

constexpr qsizetype maxPartialLine = 4096;

const QString resendNote = QStringLiteral("RESENDING REQUEST TO READ VKT MEMORY BLOCK......:");
const QString badHeaderText = QStringLiteral(
    "+Error reading memory block. Byte count or address not equal to 0, attempting to read memory block OK");
const QString badBlockQuestion =
    QStringLiteral("VKT sends to PC invalid memory block parameters. Would you like to restor parameters?") +
    QLatin1Char('\r') + QStringLiteral("*Click Yes to restore parameters") + QLatin1Char('\r') +
    QStringLiteral("*Click No to view connection attempt log ") + QLatin1Char('\r') +
    QStringLiteral("*Click Retry to re-attempt connection");
const QString vktLostText = QStringLiteral("VKT lost or contains corrupted calibration parameters.") +
                            QLatin1Char('\r') +
                            QStringLiteral("Please, refer to help on how to restore VKT Memory Block. ");
const QString usbInterruptedText =
    QStringLiteral("USB connection was interapted.") + QLatin1Char('\r') +
    QStringLiteral("1)Please insure that VKT is connected to PC") + QLatin1Char('\r') + QStringLiteral("2)Rescan ports.") +
    QLatin1Char('\r') + QStringLiteral("3)Select correct port from dropdown.");
const QString scanQuestion =
    QStringLiteral("Port scan will interrupt existing connection. Are you sure you want to scan for ports.");
const QString memoryWriteError = QStringLiteral(
    "VKT memory parameters error, try to restart Kelvora software and if prompted restore parameters manually.");

QString className(const std::exception &e)
{
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return out;
}

// A frame with exactly one carriage return at its end.
QByteArray oneFrame(QByteArray frame)
{
    while (frame.endsWith(frame_end))
        frame.chop(1);
    return frame + frame_end;
}

} // namespace

LinkController::LinkController(SharedState &st, Dialogs &dialogs, RegIniSettings &settings, Clock &clock,
                               TimerSource &timers, PortDirectory &ports, QObject *parent)
    : QObject(parent), st_(st), dialogs_(dialogs), settings_(settings), clock_(clock), timers_(timers),
      directory_(ports), usb_(ports, timers), rs232_(timers), trace_(st), memLog_(st, clock, dialogs),
      searchWait_(timers), window_(&noWindow), data_(&noDataTaking), accessory_(&noAccessory)
{
    // The USB port as the main window sets it up; the reply time-out starts when a port is chosen.
    usb_.SetBaudRate(br__9600);
    usb_.SetDataBits(db8);
    usb_.SetParity(pNone);
    usb_.SetStopBits(sb1);
    usb_.InSize = 8192;
    usb_.SetTimeOut(0);
    connect(&usb_, &TUSBComPort::OnPacket, this, &LinkController::USBComPort1Packet);
    connect(&usb_, &TUSBComPort::OnTimeOut, this, &LinkController::USBComPort1TimeOut);
    connect(&usb_, &TUSBComPort::DeviceLost, this, [this] { onDeviceLost(true); });
    connect(&rs232_, &TVaComm::RxChar, this, &LinkController::VaComm1RxChar);
    connect(&rs232_, &TVaComm::Error, this, &LinkController::VaComm1Error);
    connect(&rs232_, &TVaComm::TimeOut, this, &LinkController::USBComPort1TimeOut);
    connect(&rs232_, &TVaComm::DeviceLost, this, [this] { onDeviceLost(false); });
    connect(&watch_, &QTimer::timeout, this, &LinkController::watchForPort);
}

LinkController::~LinkController() = default;

void LinkController::setWindowHooks(LinkWindowHooks *hooks) { window_ = hooks ? hooks : &noWindow; }
void LinkController::setDataTakingHooks(DataTakingHooks *hooks) { data_ = hooks ? hooks : &noDataTaking; }
void LinkController::setAccessoryHooks(AccessoryHooks *hooks) { accessory_ = hooks ? hooks : &noAccessory; }

bool LinkController::portOpen() const
{
    return st_.porttype == 1 ? usb_.Open() : st_.porttype == 0 && rs232_.Active();
}

// ---- command/reply loop ----

void LinkController::NewDataPoint(const QByteArray &instr)
{
    // Nothing is in flight while a handler waits for the user; a reply arriving then is stray, and
    // handling it would send a second command.
    if (handling_)
        return;
    const QScopedValueRollback guard(handling_, true);
    try {
        handleReply(instr);
    } catch (const EUSBPortError &e) {
        logFailure(e.message());
    } catch (const std::exception &e) {
        logFailure(className(e) + QStringLiteral(" error raised, with message : ") + QString::fromLocal8Bit(e.what()));
    }
}

void LinkController::handleReply(QByteArray instr)
{
    awaitingReply_ = false;
    const qsizetype L = instr.size();
    // A reply needs one body character besides its four-character trailer.
    if (L < 5) {
        ++badpcktcnt;
        return;
    }
    // One bound for both rules, so that no length escapes both.
    const bool longReply = L > long_reply_len;
    if (longReply && quint8(instr.at(0)) != 0x84)
        instr[0] = mem_read_lead;
    if (instr.at(0) != '?' && !longReply && !ReplyChecksumOk(instr)) {
        ++badpcktcnt;
        return;
    }

    // The status (the last body character and the first of the trailer) steers the delay.
    const quint16 status = HexStrToWord(instr.mid(L - 5, 2));
    int delay = comms_delay;
    if (status & 2)
        delay = qMax(delay - 10, int(min_comms_delay));
    else if (status & 1)
        delay = qMin(delay + 10, int(max_comms_delay));
    else
        delay = qMax(delay - 1, int(min_comms_delay));
    comms_delay = quint16(delay);

    if (instr.at(0) == 'R')
        st_.rawdatastr = QString::fromLatin1(instr);
    const QByteArray body = instr.left(L - 4);
    const char lead = body.at(0);

    // While a memory write waits for its read-back, other replies (its own answer) send nothing.
    if (write_ == Write::ReadBack && quint8(lead) != 0x84)
        return;

    if (lead == 'P') {
        if (body.size() > 1 && body.at(1) == 'S')
            last_rec_num = 0;
    } else if (lead == '?') {
        st_.transmit_buffer.prepend(lastcmd);
    } else if (lead == 'A' && body.size() > 1 && body.at(1) == 'W') {
        accessory().accessoryReply(body.mid(2));
    } else if (lead == 'R') {
        trace_.traceLiveRecord(body);
        // A short or garbled record is traced, never taken as a reading.
        if (LiveRecordFieldsAreHex(body))
            handleLiveRecord(body);
    } else if (quint8(lead) == 0x84) {
        if (!handleMemoryBlock(body))
            return;
    }
    sendNextCommand(body);
}

void LinkController::handleLiveRecord(const QByteArray &body)
{
    ParseLiveData(st_, body);
    const quint16 recnum = DecodeLiveRecord(body).recnum;
    if (starting_prog && recnum > 0 && !st_.test_running) {
        starting_prog = false;
        st_.test_running = true;
    }
    const qint64 stepMs = ElapsedStepMs(st_.test_running, last_rec_num, recnum, st_.currentMemRec.SampRate);
    if (st_.test_running) {
        AdvanceClock(st_.dataint_time, stepMs);
        AdvanceClock(st_.QkTestInfo.last_holdtime, stepMs);
        AdvanceClock(st_.QkTestInfo.total_testtime, stepMs);
    } else {
        st_.dataint_time = 0;
    }
    if (st_.AccInfo.acc_connected)
        ++get_tmpt_cnt;
    if (st_.tqmultiplier.incalc && st_.curr_rpm > 0) {
        ++st_.tqmultiplier.pntcnt;
        st_.tqmultiplier.tqtotal += st_.livedata[1];
        window().addTRQM_GridRow(st_.livedata[1], st_.livedata[2], st_.livedata[3], st_.livedata[4],
                                 st_.livedata[5], st_.livedata[6], st_.tqmultiplier.pntcnt);
    }
    window().DisplayLiveData();

    if (st_.test_running) {
        AdvanceClock(st_.dataint_cntr, -stepMs);
        DataTakingHooks &d = data();
        d.liveRecordInRun();
        // A record asked for before the instrument answered the new speed still shows the old one: the
        // point waits for the first record after the reply.
        if (!SpeedCommandQueued(st_) && (d.TakeQTData() || d.TakeKZNData() || d.TakeQStepsTestData())) {
            d.storeDataPoint();
            st_.dataint_time = 0;
            st_.dataint_cntr = st_.data_interval / 1000.0;
            st_.take_data_point = false;
            TQTestRec &q = st_.QkTestInfo;
            if (q.do_pl && q.phase == 2 && !q.calc_pl) {
                try {
                    d.addPowerLawPoint({st_.livedata[7], st_.livedata[6], st_.livedata[3]});
                } catch (const std::exception &e) {
                    showOnce(MsgKind::Error, className(e) + QStringLiteral(" error raised, with message : ") +
                                                 QString::fromLocal8Bit(e.what()));
                }
            }
        }
        if (st_.QkTestInfo.calc_pl) {
            d.calcPowerLaw();
            st_.QkTestInfo.calc_pl = false;
        }
    }
    if (st_.FastHeat.orig_stpt == 0)
        st_.FastHeat.orig_stpt = 1;
    accessory().liveRecordHandled();
    emit liveRecordHandled();
}

bool LinkController::handleMemoryBlock(const QByteArray &body)
{
    if (HexStrToByte(body.mid(1, 2)) != 0 || HexStrToWord(body.mid(3, 4)) != 0) {
        showOnce(MsgKind::Error, badHeaderText);
        WMResendReadMem();
        setConnected(false);
        return false;
    }
    const bool verifying = write_ == Write::ReadBack;
    const bool accepted = VerifyScratchPad(st_.TempMemRec, ParseScratchPad(st_, body.mid(7, scratch_len)));
    // A bad read-back is read again, and that block is a read-back too.
    if (verifying && !accepted)
        st_.writtingVKTparameters = true;
    checkMemoryBlock(accepted);
    // The question after repeated bad blocks, answered Yes or No, ends the write.
    if (verifying && !accepted && st_.badVKTidcount >= bad_block_question_count) {
        st_.nextMemRec = st_.currentMemRec;
        finishMemoryWrite(false);
    }
    bool takeBlock = accepted;
    if (verifying && accepted) {
        takeBlock = checkReadBack();
        if (write_ != Write::Idle)
            return false; // the write goes out again
    }
    window().memoryBlockShown(st_.vktconnected);

    if (st_.vktconnected) {
        // A bad block while connected (a read-back) keeps counting, so repeated bad blocks still ask.
        if (accepted)
            st_.badVKTidcount = 0;
        // During a run (the instrument back after its cable was out) the run's speed goes out again: a
        // stopped motor would let the run go on to its end with no data taken.
        if (st_.start_test || st_.test_running)
            GotoSpeed(st_, st_.curr_rpm, 0);
        else if (!window().torqueMultViewShowing())
            GotoSpeed(st_, 0, 0);
        window().LipSealSetup(false);
        if (takeBlock)
            writeVKTmemToReg(st_, settings_, body);
    } else {
        if (st_.badVKTidcount < bad_block_question_count)
            return false; // the block is being read again
        st_.badVKTidcount = 0;
        dialogs_.error(vktLostText);
        st_.resetVKTparameters = true;
        window().openHelp(17);
    }

    if (st_.vktconnected && usedropdown) {
        activeport = ports_.selectedIndex();
        window().VKTsettingsAplication();
        PutActivePortinregistry(activeport);
        if (takeBlock)
            writeVKTmemToReg(st_, settings_, body);
        window().setCaption(QStringLiteral("VKT S/N: ") + st_.currentMemRec.UnitSerNo + QLatin1Char(' ') +
                            QString::fromLatin1(ProductOrganization) + QStringLiteral(" - ") +
                            QString::fromLatin1(ProductName) + QStringLiteral(" - V") +
                            QString::fromLatin1(ProductVersion));
        usedropdown = false;
    }

    const quint16 rate = st_.currentMemRec.SampRate;
    if (rate == 0 || rate == 0xFFFF) {
        // No delay follows from it: keep the one in use, and let no test start on it.
        st_.badSampRate = true;
        memLog_.LogVKT(QStringLiteral("Error Event"),
                       QStringLiteral("|Sample rate %1 in the memory block; the previous delay is kept.|").arg(rate));
        logFailure(QStringLiteral("Sample rate %1 in the memory block").arg(rate));
    } else {
        st_.badSampRate = false;
        comms_delay = quint16(1000 / rate);
        max_comms_delay = quint16(2 * comms_delay + 70);
        min_comms_delay = 0;
    }
    return true;
}

void LinkController::checkMemoryBlock(bool accepted)
{
    if (accepted) {
        setConnected(true);
        memLog_.LogVKTMemoPar(false, QString());
        return;
    }
    ++st_.badVKTidcount;
    if (st_.badVKTidcount < bad_block_question_count) {
        memLog_.LogVKTMemoPar(true, resendNote);
        WMResendReadMem();
        return;
    }
    const MsgButton answer =
        dialogs_.message(MsgKind::Error, badBlockQuestion, MsgButton::Yes | MsgButton::No | MsgButton::Retry);
    if (answer == MsgButton::Retry) {
        st_.badVKTidcount = 0;
        memLog_.LogVKTMemoPar(true, resendNote);
        WMResendReadMem();
    } else if (answer == MsgButton::No) {
        window().showMemoryLogViewer();
        setConnected(false);
    } else {
        memLog_.LogVKTMemoPar(true, QStringLiteral("Attempt to restore VKT parameters"));
        setConnected(false);
    }
}

bool LinkController::checkReadBack()
{
    if (CompareMemRecord(st_.TempMemRec, written_)) {
        st_.currentMemRec = st_.TempMemRec;
        st_.nextMemRec = st_.TempMemRec;
        endMemoryWrite();
        memLog_.LogVKT(QStringLiteral("New parameter block is written"),
                       QStringLiteral("|New trq. mult. as well as other parameters successfully were written to VKT "
                                      "memory block.|"));
        window().memoryWritten();
        emit memoryWriteDone(true);
        return true;
    }
    if (++st_.vktMemWrtError < max_memory_write_tries) {
        sendMemoryWrite();
        return false;
    }
    st_.TempMemRec = st_.currentMemRec;
    st_.nextMemRec = st_.currentMemRec;
    endMemoryWrite();
    memLog_.LogVKT(QStringLiteral("Error Event"), QStringLiteral("|TempMemRec<>nextMemRec parameters are set to currentMemRec|"));
    dialogs_.error(memoryWriteError);
    emit memoryWriteDone(false);
    return false; // the block read back is not what was meant: no backup of it
}

void LinkController::sendNextCommand(const QByteArray &body)
{
    // A frame already went out while this reply was handled (a memory read, a recovery): it is the one
    // in flight.
    if (awaitingReply_)
        return;
    vkt_comm_err_cnt = 0;
    if (write_ == Write::Deferred) {
        sendMemoryWrite();
        return;
    }
    st_.transmitting = true;
    QByteArray query;
    if (!st_.transmit_buffer.isEmpty()) {
        lastcmd = st_.transmit_buffer.takeHead();
    } else if (get_tmpt_cnt >= 60 && st_.AccInfo.acc_connected &&
               !(query = accessory().temperatureQuery()).isEmpty()) {
        lastcmd = FrameCommand(vktcmds[5] + query);
        last_aw_sent = query.left(query.startsWith('R') ? 2 : 1);
        get_tmpt_cnt = 0;
    } else {
        lastcmd = FrameCommand(vktcmds[3]);
    }
    st_.transmitting = false;
    window().replyHandled(body);
    if (comms_delay > 0)
        clock_.sleepMs(comms_delay);
    if (portOpen())
        WriteStringNow(lastcmd);
}

void LinkController::WriteStringNow(const QByteArray &cmd)
{
    if (st_.porttype == 0) {
        if (rs232_.WriteText(cmd))
            awaitingReply_ = true;
    } else if (st_.porttype == 1) {
        usb_.PutString(cmd);
        awaitingReply_ = true;
    }
}

void LinkController::USBComPort1Packet(const QByteArray &packet)
{
    const qsizetype end = packet.indexOf(usb_.EndChar);
    NewDataPoint(end < 0 ? packet : packet.left(end));
}

void LinkController::VaComm1RxChar(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (!rs232_.Active())
            return; // a handler closed the port; the rest belongs to no one
        if (c == '\n')
            continue;
        if (c == '\r') {
            const QByteArray line = FMessage;
            FMessage.clear();
            NewDataPoint(line);
        } else {
            FMessage += c;
            if (FMessage.size() > maxPartialLine)
                FMessage.clear();
        }
    }
}

void LinkController::USBComPort1TimeOut()
{
    // While a handler waits for the user no command is out; the timer repeats afterwards.
    if (do_exit || !portOpen() || handling_)
        return;
    const QScopedValueRollback guard(handling_, true);
    // The command is taken as lost; recovery may write a frame of its own, which is then the one out.
    awaitingReply_ = false;
    try {
        if (st_.porttype == 1) {
            if (usb_.ListUSBPorts().isEmpty() && !st_.test_stoping) {
                onDeviceLost(true);
                return;
            }
            if (usb_.ComNumber().isEmpty())
                return;
        }
        if (write_ != Write::Idle) {
            memoryWriteTimedOut();
            return;
        }
        if (lastcmd.isEmpty())
            lastcmd = FrameCommand(vktcmds[3]).chopped(1);
        int *failed = &vkt_comm_err_cnt;
        if (lastcmd.contains(vktcmds[5])) {
            failed = &acc_comm_err_cnt;
            CommErrorCount(acc_comm_err_cnt, false, true);
        } else {
            CommErrorCount(vkt_comm_err_cnt, true, true);
            if (vkt_comm_err_cnt >= 1) {
                int twice = 2;
                CommErrorCount(twice, false, false);
            }
            st_.test_stoping = false;
        }
        if (*failed < 2 && !awaitingReply_ && portOpen())
            WriteStringNow(oneFrame(lastcmd));
    } catch (const EUSBPortError &e) {
        logFailure(e.message());
    } catch (const std::exception &e) {
        logFailure(className(e) + QStringLiteral(" error raised, with message : ") + QString::fromLocal8Bit(e.what()));
    }
}

void LinkController::VaComm1Error(int errors)
{
    const QString text = VaCommErrorText(errors);
    if (!text.isEmpty())
        showOnce(MsgKind::Information, text);
}

void LinkController::CommErrorCount(int &incount, bool is_VKT, bool ck_next_bath)
{
    ++incount;
    if (!is_VKT && incount < 2)
        return;
    if (is_VKT) {
        setConnected(false);
        window().SetLED(LinkWindowHooks::Led::Instrument, false);
        accessory().instrumentLost();
        window().ClearDashBoard();
        ports_.setSelectedIndex(0);
        scanForPorts(true);
        return;
    }
    AccessoryRecord &acc = st_.AccInfo;
    if (acc.acc_autodetect && acc.acc_bath_type < acc.acc_max_baths && ck_next_bath) {
        ++acc.acc_bath_type;
        last_aw_sent = accessory().bathTypeChanged();
        incount = 0;
        return;
    }
    try {
        reopenPort();
        last_aw_sent.clear();
        accessory().resetAccessory();
        WriteStringNow(st_.vktconnected ? FrameCommand(vktcmds[3]) : MemoryReadFrame());
    } catch (const EUSBPortError &e) {
        showOnce(MsgKind::Error, QStringLiteral("+++ EUSBporterror ") + e.message());
    }
}

void LinkController::reopenPort()
{
    if (st_.porttype == 1) {
        if (!usb_.Open())
            usb_.SetOpen(true);
    } else if (st_.porttype == 0 && !rs232_.Active() && !rs232Location_.isEmpty()) {
        rs232_.PortNum = rs232Location_;
        if (rs232_.Open())
            rs232_.SetTimeOut(reply_timeout_ms);
    }
}

// ---- memory block ----

void LinkController::WMResendReadMem() { WriteStringNow(MemoryReadFrame()); }

bool LinkController::WMWriteMemory()
{
    // A connected instrument, or one that answers with a block it cannot be identified by (restore).
    if (!portOpen() || !(st_.vktconnected || st_.resetVKTparameters)) {
        dialogs_.error(QStringLiteral("The memory block cannot be written: no instrument is connected."));
        return false;
    }
    if (write_ != Write::Idle) {
        dialogs_.error(QStringLiteral("The memory block is being written; try again when it is done."));
        return false;
    }
    memLog_.LogVKT(QStringLiteral("Prep to write memory block with new torque mult."),
                   QStringLiteral("|Torque multiplier will be set to %1|").arg(st_.nextMemRec.TorqueMult));
    // Kept apart: a block read before the write goes out replaces nextMemRec.
    toWrite_ = st_.nextMemRec;
    st_.TempMemRec = toWrite_;
    st_.vktMemWrtError = 0;
    if (awaitingReply_) {
        write_ = Write::Deferred; // goes out in place of the next command
        return true;
    }
    return sendMemoryWrite();
}

bool LinkController::sendMemoryWrite()
{
    st_.TempMemRec = toWrite_;
    const QByteArray block = AssembleScratchPad(st_.TempMemRec);
    // What the instrument should give back: texts cut to their fields, the block's own checksum.
    DecodeScratchPad(block, written_);
    st_.writtingVKTparameters = true;
    write_ = Write::ReadBack;
    try {
        WriteStringNow(MemoryWriteFrame(block));
        clock_.sleepMs(memory_write_wait_ms);
        lastcmd = MemoryReadFrame();
        WriteStringNow(lastcmd);
    } catch (const EUSBPortError &e) {
        // A device that went away has closed the port and reported the write already.
        if (write_ != Write::Idle)
            abandonMemoryWrite(e.message());
        return false;
    }
    return true;
}

void LinkController::endMemoryWrite()
{
    write_ = Write::Idle;
    st_.writtingVKTparameters = false;
}

void LinkController::abandonMemoryWrite(const QString &why)
{
    endMemoryWrite();
    st_.nextMemRec = st_.currentMemRec;
    memLog_.LogVKT(QStringLiteral("Error Event"), QLatin1Char('|') + why + QLatin1Char('|'));
    dialogs_.error(memoryWriteError);
    emit memoryWriteDone(false);
}

void LinkController::memoryWriteTimedOut()
{
    // The command the write waited for is lost: the write goes out in its place.
    if (write_ == Write::Deferred) {
        sendMemoryWrite();
        return;
    }
    memLog_.LogVKT(QStringLiteral("Error Event"),
                   QStringLiteral("|No reply to the memory write's read-back (try %1 of %2).|")
                       .arg(st_.vktMemWrtError + 1)
                       .arg(max_memory_write_tries));
    if (++st_.vktMemWrtError < max_memory_write_tries) {
        sendMemoryWrite();
        return;
    }
    abandonMemoryWrite(QStringLiteral("The instrument did not answer the memory write."));
    // The block is asked for again: an instrument that answers takes the loop up again, a silent one
    // meets the ordinary time-out.
    lastcmd = MemoryReadFrame();
    WriteStringNow(lastcmd);
}

void LinkController::finishMemoryWrite(bool confirmed)
{
    endMemoryWrite();
    emit memoryWriteDone(confirmed);
}

bool LinkController::handleMessage(int msg, qintptr, qintptr)
{
    if (msg == wm_ResendReadMem) {
        try {
            WMResendReadMem();
        } catch (const EUSBPortError &e) {
            logFailure(e.message());
        }
        return true;
    }
    if (msg == wm_writemem) {
        WMWriteMemory();
        return true;
    }
    return false;
}

// ---- ports ----

void LinkController::ScanForPorts() { scanForPorts(false); }

void LinkController::scanForPorts(bool recovering)
{
    if (usb_.Open() || rs232_.Active()) {
        // During one outage the question is asked once; later time-outs keep that answer.
        bool yes;
        if (recovering && outageScan_) {
            yes = *outageScan_;
        } else {
            yes = dialogs_.message(MsgKind::Warning, scanQuestion, MsgButton::Yes | MsgButton::No) == MsgButton::Yes;
            if (recovering)
                outageScan_ = yes;
        }
        if (!yes)
            return;
    }
    CloseComPort();
    // With its port closed the instrument is gone: no test may start on it.
    setConnected(false);
    window().SetLED(LinkWindowHooks::Led::Instrument, false);
    window().SetLED(LinkWindowHooks::Led::Accessory, false);
    window().ClearDashBoard();
    ports_.clear();
    DetectPorts();
    USBPorts = usb_.ListUSBPorts();
    for (int i = 1; i < ports_.count(); ++i)
        if (isUSB(ports_.entry(i).port.location))
            ports_.setCaption(i, QStringLiteral("USB: ") + ports_.caption(i));
}

void LinkController::DetectPorts()
{
    QList<PortListEntry> entries{{QStringLiteral("None"), {}}};
    for (const SerialPortEntry &p : directory_.ports())
        entries.append({p.location, p});
    ports_.setEntries(entries);
    ports_.setSelectedIndex(0);
}

void LinkController::COMPortcbItemSelected(int) { usedropdown = true; }

void LinkController::selectPort(int index)
{
    const int previous = ports_.selectedIndex();
    COMPortcbItemSelected(index);
    ports_.setSelectedIndex(index);
    COMPortcbItemSelectionChanged(previous, index);
}

bool LinkController::COMPortcbItemSelectionChanged(int previousitemindex, int itemindex, bool quiet)
{
    window().clearInstrumentName();
    if (previousitemindex < 0)
        return false;
    if (!st_.zkstarting)
        st_.optschanged = true;
    if (itemindex != previousitemindex) {
        CloseComPort();
        // The closed port's instrument is gone: no test may start until a new block identifies one.
        setConnected(false);
    }
    if (itemindex <= 0 || itemindex >= ports_.count())
        return false;
    watch_.stop();
    const PortListEntry entry = ports_.entry(itemindex);
    const QString location = entry.port.location;
    // USB entries are the ones captioned so (a location may hold "USB" without being an FTDI device).
    if (!entry.caption.startsWith(QLatin1String("USB: "))) {
        st_.porttype = 0;
        rs232_.PortNum = location;
        if (!rs232_.Open()) {
            rs232_.Close();
            rs232_.PortNum.clear();
            if (!quiet)
                dialogs_.error(QStringLiteral("The port %1 cannot be opened: %2").arg(location, rs232_.errorString()));
            return false;
        }
        rs232Location_ = location;
        rs232_.SetTimeOut(reply_timeout_ms);
        lastcmd = MemoryReadFrame();
        WriteStringNow(lastcmd);
    } else {
        try {
            usb_.SetOpen(false);
            st_.porttype = 1;
            usb_.SetComNumber(location);
            // No device at that location any more: the serial number kept from before would open another.
            if (usb_.ComNumber() != location)
                HandleUSBError(QStringLiteral("Error Opening USBPort"), FT_DEVICE_NOT_FOUND);
            usb_.SetOpen(true);
            usb_.SetTimeOut(reply_timeout_ms);
            lastcmd = MemoryReadFrame();
            WriteStringNow(lastcmd);
        } catch (const EUSBPortError &e) {
            usb_.SetOpen(false);
            usb_.SetComNumber(QString());
            if (!quiet)
                dialogs_.error(e.message());
            return false;
        }
    }
    st_.transmit_buffer.clear();
    Add_To_Transmit(st_, FrameCommand(vktcmds[4]));
    Add_To_Transmit(st_, FrameCommand(vktcmds[7]));
    window().CommCtrlSetup(true);
    return true;
}

void LinkController::CloseComPort()
{
    // The port goes before the write was read back: as far as anyone knows it did not happen.
    if (write_ != Write::Idle)
        abandonMemoryWrite(QStringLiteral("The port was closed before the memory write was read back."));
    if (st_.porttype == 1) {
        if (usb_.Open()) {
            usb_.FlushInBuffer();
            usb_.SetOpen(false);
        }
        usb_.SetComNumber(QString());
    } else if (st_.porttype == 0) {
        if (rs232_.Active())
            rs232_.Close();
        rs232_.PortNum.clear();
    }
    FMessage.clear();
    awaitingReply_ = false;
}

void LinkController::VKTPort()
{
    const int held = ReadActivePortFromRegistry();
    QList<int> order;
    for (int i = 0; i < ports_.count(); ++i)
        if (i != held)
            order << i;
    // The port another copy holds fails to open anyway; it is tried last, in case that copy is gone.
    if (held > 0 && held < ports_.count())
        order << held;
    for (const int i : order) {
        ports_.setSelectedIndex(i);
        const bool opened = COMPortcbItemSelectionChanged(i - 1, i, true);
        // An opened port's instrument ends the wait as it connects; a slow answer still gets its time.
        if (opened ? !searchWait_.waitForReply(port_search_ms) : i == 0 && !Delay(port_search_ms))
            break;
        if (st_.vktconnected) {
            activeport = ports_.selectedIndex();
            return;
        }
    }
    activeport = 0;
}

bool LinkController::Delay(qint64 ms) { return searchWait_.wait(ms); }

// ---- connection state and recovery ----

void LinkController::setConnected(bool connected)
{
    const bool changed = st_.vktconnected != connected;
    st_.vktconnected = connected;
    if (connected) {
        shown_.clear();
        outageScan_.reset();
        searchWait_.end();
    }
    if (changed)
        emit vktConnectedChanged(connected);
}

void LinkController::onDeviceLost(bool usb)
{
    if (do_exit)
        return;
    lost_ = usb ? SerialPortEntry{usb_.ComNumber(), true, usb_.SerialNum()} : SerialPortEntry{rs232Location_, false, {}};
    awaitingReply_ = false;
    // The RS-232 port has shown its I/O error already.
    if (usb && !st_.test_stoping)
        showOnce(MsgKind::Warning, usbInterruptedText);
    setConnected(false);
    CloseComPort();
    scanForPorts(true);
    watch_.start(timers_.realMs(port_watch_ms));
}

void LinkController::watchForPort()
{
    const bool back = lost_.usb ? !directory_.usbLocation(lost_.serial).isEmpty() : directory_.present(lost_.location);
    if (!back)
        return;
    watch_.stop();
    if (usb_.Open() || rs232_.Active())
        return; // another port was chosen meanwhile
    scanForPorts(false);
    const int index = lost_.usb ? ports_.indexOfSerial(lost_.serial) : ports_.indexOfLocation(lost_.location);
    if (index <= 0)
        return;
    // The same port again: not an option the user changed.
    const bool optschanged = st_.optschanged;
    const int previous = ports_.selectedIndex();
    ports_.setSelectedIndex(index);
    usedropdown = true;
    const bool opened = COMPortcbItemSelectionChanged(previous, index, true);
    st_.optschanged = optschanged;
    if (!opened)
        watch_.start(timers_.realMs(port_watch_ms));
}

void LinkController::showOnce(MsgKind kind, const QString &text)
{
    const int n = ++shown_[text];
    if (n == 1) {
        dialogs_.message(kind, text, MsgButton::Ok);
        return;
    }
    qWarning("instrument link: repeated (%d): %s", n, qPrintable(text));
    window().repeatedFault(text, n);
}

void LinkController::logFailure(const QString &what)
{
    const int n = ++shown_[what];
    if (n == 1)
        qWarning("instrument link: %s", qPrintable(what));
    else
        window().repeatedFault(what, n);
}

} // namespace kv
