#pragma once
// The instrument link: port selection, the command/reply loop, the memory block read, check, backup and
// write, the reply time-out and recovery, and the trace. Widget-free; the main window owns it, shows the
// port list model, forwards the user's picks and plugs in its hooks.
//
// The loop keeps one command in flight: every reply is handled by NewDataPoint, which sends exactly one
// next command (the head of the transmit queue, else the periodic bath query, else "RC") after the
// inter-command delay. Frames written directly (the memory read and write, the recovery frames) take the
// place of that next command, never add to it.
//
// Waits: the inter-command delay and the memory write's 2-second wait block on the Clock; the reply
// time-out (8 s), the port watch after an unplug and the start-up search (3.5 s a port) run on timers
// of the TimerSource.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "instrument/linkhooks.h"
#include "instrument/linktime.h"
#include "instrument/memorylog.h"
#include "instrument/portlist.h"
#include "instrument/rs232port.h"
#include "instrument/techtrace.h"
#include "instrument/usbcomport.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace kv {

// Product texts of the caption.
inline constexpr const char *ProductName = "Kelvora 2012 ";
inline constexpr const char *ProductVersion = "3.0.24";

inline constexpr qint64 reply_timeout_ms = 8000;
inline constexpr qint64 port_search_ms = 3500;
inline constexpr qint64 memory_write_wait_ms = 2000;
inline constexpr qint64 port_watch_ms = 1000;
// Replies longer than this are memory blocks, judged by the block's own checksum; every other reply must
// pass its frame checksum.
inline constexpr qsizetype long_reply_len = 150;
// Failed read-backs of a memory write before it is given up.
inline constexpr int max_memory_write_tries = 3;
inline constexpr int bad_block_question_count = 5;

class LinkController : public QObject {
    Q_OBJECT
public:
    LinkController(SharedState &st, Dialogs &dialogs, RegIniSettings &settings, Clock &clock, TimerSource &timers,
                   PortDirectory &ports, QObject *parent = nullptr);
    ~LinkController() override;

    // nullptr puts the do-nothing defaults back.
    void setWindowHooks(LinkWindowHooks *hooks);
    void setDataTakingHooks(DataTakingHooks *hooks);
    void setAccessoryHooks(AccessoryHooks *hooks);
    // The window hooks in use (the do-nothing defaults when none are set).
    LinkWindowHooks &windowHooks() { return *window_; }

    TUSBComPort &USBComPort1() { return usb_; }
    TVaComm &VaComm1() { return rs232_; }
    PortListModel &COMPortcb() { return ports_; }
    TechSupportTrace &DebugMemo() { return trace_; }
    MemoryLog &memoryLog() { return memLog_; }
    // The port of porttype is open.
    bool portOpen() const;

    // ---- command/reply loop ----
    // One reply without its carriage return.
    void NewDataPoint(const QByteArray &instr);
    // A USB packet (its end character included).
    void USBComPort1Packet(const QByteArray &packet);
    // Bytes from the RS-232 port: lines end at CR, line feeds are skipped.
    void VaComm1RxChar(const QByteArray &bytes);
    // The reply time-out, on either port kind.
    void USBComPort1TimeOut();
    // RS-232 error flags: one plain message for the first error (the same one only once until the link
    // is up again).
    void VaComm1Error(int errors);
    // Counts one failure of the instrument (is_VKT) or the bath and recovers.
    void CommErrorCount(int &incount, bool is_VKT, bool ck_next_bath);
    // Writes one frame to the open port of porttype; an EUSBPortError passes on.
    void WriteStringNow(const QByteArray &cmd);

    // ---- memory block ----
    // Asks for the memory block again.
    void WMResendReadMem();
    // Writes nextMemRec as the memory block, reads it back and checks it (up to three tries; a read-back
    // the instrument does not answer within the reply time-out is a failed try). Refused with a message
    // while no port is open or no instrument answers. The frame goes out in place of the
    // next command when one is in flight. False when refused, or when the port refused the frame (then
    // reported as a failed write).
    bool WMWriteMemory();
    // A memory write is being made or checked.
    bool memoryWriteBusy() const { return write_ != Write::Idle; }
    // The window messages the link handles (wm_ResendReadMem, wm_writemem); false for others.
    bool handleMessage(int msg, qintptr wParam = 0, qintptr lParam = 0);

    // ---- ports ----
    // Rebuilds the port list; asks first when a port is open (No changes nothing).
    void ScanForPorts();
    void advglbtn_scanportsClick() { ScanForPorts(); }
    // "None" and every serial port; USB devices are captioned by ScanForPorts.
    void DetectPorts();
    bool isUSB(const QString &location) const { return USBPorts.contains(location); }
    // The user picked an entry.
    void COMPortcbItemSelected(int index);
    // The selected entry changed: closes the old port and opens the new one, reads the memory block and
    // queues "CH03" and "PS0". Returns whether a port was opened. `quiet` skips the open-failure boxes
    // (the start-up search).
    bool COMPortcbItemSelectionChanged(int previousitemindex, int itemindex, bool quiet = false);
    // The user's pick: both handlers above, with the list's selection following.
    void selectPort(int index);
    void CloseComPort();
    // The start-up search: tries the entries in turn until one connects (3.5 s each); sets activeport.
    void VKTPort();
    // Waits in place, handling events, for ms of link time (ends early when the search's instrument
    // connects). False when the wait could not run.
    bool Delay(qint64 ms);

    // ---- state of the loop (main-window fields) ----
    QByteArray lastcmd;
    QByteArray last_aw_sent;
    int get_tmpt_cnt = 0;
    int acc_comm_err_cnt = 0;
    int vkt_comm_err_cnt = 0;
    int badpcktcnt = 0;
    quint16 comms_delay = 0;
    quint16 min_comms_delay = 0;
    quint16 max_comms_delay = 0;
    quint16 last_rec_num = 0;
    bool starting_prog = false;
    bool usedropdown = false;
    bool do_exit = false;
    QByteArray FMessage;
    int activeport = 0;
    QStringList USBPorts;

signals:
    void vktConnectedChanged(bool connected);
    void liveRecordHandled();
    // A memory write that went out has ended: confirmed when the block read back matched what was sent,
    // else given up (already reported, the edit copy set back to the instrument's block).
    void memoryWriteDone(bool confirmed);

private:
    enum class Write { Idle, Deferred, ReadBack };

    LinkWindowHooks &window() { return *window_; }
    DataTakingHooks &data() { return *data_; }
    AccessoryHooks &accessory() { return *accessory_; }

    void handleReply(QByteArray instr);
    void handleLiveRecord(const QByteArray &body);
    // Returns whether the loop goes on with the next command.
    bool handleMemoryBlock(const QByteArray &body);
    void checkMemoryBlock(bool accepted);
    // Returns whether the block is to be taken (and backed up) as the instrument's.
    bool checkReadBack();
    void sendNextCommand(const QByteArray &body);
    // Writes toWrite_ and asks for it back; false (reported) when the port refused it.
    bool sendMemoryWrite();
    void endMemoryWrite();
    // Ends a write and tells whoever waits for it.
    void finishMemoryWrite(bool confirmed);
    // A write that can no longer be checked: reported as failed, the edit copy set back.
    void abandonMemoryWrite(const QString &why);
    // The reply time-out while a write is pending: an unanswered read-back is a failed try, written again
    // up to the tries a write has, then given up.
    void memoryWriteTimedOut();
    void setConnected(bool connected);
    void reopenPort();
    void onDeviceLost(bool usb);
    void watchForPort();
    void scanForPorts(bool recovering);
    // An error box for a fault shows once until the link is up again; repeats are counted.
    void showOnce(MsgKind kind, const QString &text);
    // A failure inside a handler: logged once, repeats counted; the link goes on.
    void logFailure(const QString &what);

    SharedState &st_;
    Dialogs &dialogs_;
    RegIniSettings &settings_;
    Clock &clock_;
    TimerSource &timers_;
    PortDirectory &directory_;
    TUSBComPort usb_;
    TVaComm rs232_;
    PortListModel ports_;
    TechSupportTrace trace_;
    MemoryLog memLog_;
    InPlaceWait searchWait_;
    QTimer watch_;

    LinkWindowHooks *window_;
    DataTakingHooks *data_;
    AccessoryHooks *accessory_;

    // A command is out and its reply not yet handled.
    bool awaitingReply_ = false;
    // A reply or time-out is being handled. A message box or modal view it opens lets events through:
    // the link waits for the user then, not for the instrument.
    bool handling_ = false;
    Write write_ = Write::Idle;
    TMemRec toWrite_;  // the block asked for
    TMemRec written_;  // the block a write sent, as the instrument should read it back
    QString rs232Location_;
    // The port an unplug took away, watched until it returns.
    SerialPortEntry lost_;
    // The answer to the scan question during one outage.
    std::optional<bool> outageScan_;
    QHash<QString, int> shown_;
};

} // namespace kv
