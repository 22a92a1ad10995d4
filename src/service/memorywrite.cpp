#include "service/memorywrite.h"

namespace kv {

QString memoryWriteUnconfirmedText()
{
    return QStringLiteral("The instrument did not confirm the memory write. The new parameters may not have been "
                          "stored; check the instrument's memory parameters.");
}

ConfirmedMemoryWrite::ConfirmedMemoryWrite(LinkController &link, Dialogs &dialogs, TimerSource &timers, QObject *parent)
    : QObject(parent), link_(link), dialogs_(dialogs), timers_(timers)
{
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        if (!busy_)
            return;
        dialogs_.error(memoryWriteUnconfirmedText());
        settle(false);
    });
    // Queued: the outcome is decided inside the handler of the instrument's reply.
    // A late word about an earlier write arrives while the link is busy with this one: not ours.
    connect(&link_, &LinkController::memoryWriteDone, this, [this](bool confirmed) {
        if (busy_ && !link_.memoryWriteBusy())
            settle(confirmed);
    }, Qt::QueuedConnection);
}

bool ConfirmedMemoryWrite::start()
{
    if (busy_)
        return false;
    busy_ = true;
    // The link's reply time-outs never run shorter than their real minimum: the watch outlasts them.
    watchdog_.start(timers_.realMs(confirm_timeout_ms) + (max_memory_write_tries + 1) * timers_.replyRealMs(reply_timeout_ms));
    if (link_.WMWriteMemory())
        return true;
    // Refused, or the port refused the frame (reported by the link and already on its way here as a
    // failed write: ignored, since the caller learns it from the result).
    watchdog_.stop();
    busy_ = false;
    return false;
}

void ConfirmedMemoryWrite::settle(bool confirmed)
{
    watchdog_.stop();
    busy_ = false;
    emit finished(confirmed);
}

} // namespace kv
