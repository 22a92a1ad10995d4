#pragma once
// One confirmed write of the edit copy nextMemRec to the instrument, for the service tools. The link
// writes the block, reads it back and compares (retrying as it does); this waits for that outcome and
// reports it once through finished(). A write the link refuses at once (no instrument, another write
// running) is not started; the link has said why.
//
// The outcome arrives after the handler of the instrument's reply has returned, so whoever reacts may
// open boxes and close windows. The link settles every write, an unanswered one after its tries; should
// it still not (a port left hanging), the wait gives up after confirm_timeout_ms of link time and reports
// the write as not confirmed.
#include "instrument/linkcontroller.h"
#include "instrument/linktime.h"

#include <QObject>
#include <QTimer>

namespace kv {

class ConfirmedMemoryWrite : public QObject {
    Q_OBJECT
public:
    // The command a write waits for, every try's 2 s wait and reply time-out, and some room.
    static constexpr qint64 confirm_timeout_ms =
        reply_timeout_ms + max_memory_write_tries * (memory_write_wait_ms + reply_timeout_ms) + 10000;

    ConfirmedMemoryWrite(LinkController &link, Dialogs &dialogs, TimerSource &timers, QObject *parent = nullptr);

    // Sends nextMemRec. False when the link refused it (nothing is pending then and finished() does not
    // follow); true when the outcome will come through finished().
    bool start();
    bool busy() const { return busy_; }

signals:
    // confirmed: the instrument holds the block that was sent. Otherwise the failure has been reported.
    void finished(bool confirmed);

private:
    void settle(bool confirmed);

    LinkController &link_;
    Dialogs &dialogs_;
    TimerSource &timers_;
    QTimer watchdog_;
    bool busy_ = false;
};

// Shown when the link never settled a write.
QString memoryWriteUnconfirmedText();

} // namespace kv
