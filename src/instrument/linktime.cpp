/*
 * Runs InPlaceWait's blocking waits as nested event loops, each ended by a single-shot deadline
 * timer or by end(). Two file-level flags are shared by every InPlaceWait: one allows a single
 * wait at a time, the other refuses every later wait once a loop was ended from outside.
 */
#include "instrument/linktime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kv {

namespace {

class SystemTimers final : public TimerSource {
public:
    // Positive ms is clamped to 1..INT_MAX, and zero or negative ms gives 0; link time is not
    // scaled, so 3500 ms runs for 3500 real ms.
    int realMs(qint64 ms) const override { return int(qBound<qint64>(ms > 0 ? 1 : 0, ms, qint64(INT_MAX))); }
};

// Exit codes of our own loop; anything else means the application is quitting (QCoreApplication::exit
// ends every running loop).
constexpr int ownExit = 0x4B56;

bool anyWaitRunning = false;
bool quitting = false;

} // namespace

TimerSource &TimerSource::system()
{
    static SystemTimers timers;
    return timers;
}

bool InPlaceWait::wait(qint64 ms) { return waitReal(timers_.realMs(qMax<qint64>(ms, 0))); }

bool InPlaceWait::waitForReply(qint64 ms) { return waitReal(timers_.replyRealMs(qMax<qint64>(ms, 0))); }

bool InPlaceWait::waitReal(int realMs)
{
    if (anyWaitRunning || quitting || !QCoreApplication::instance() || QCoreApplication::closingDown())
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(ownExit); });
    deadline.start(realMs);
    anyWaitRunning = true;
    // end() reaches the running loop through this pointer, so it must be cleared before the flags
    // are reset.
    loop_ = &loop;
    const int rc = loop.exec();
    loop_ = nullptr;
    anyWaitRunning = false;
    // Any other exit code came from QCoreApplication::exit ending this loop; from then on every
    // wait returns false at once.
    if (rc != ownExit)
        quitting = true;
    return !quitting;
}

void InPlaceWait::end()
{
    if (loop_)
        loop_->exit(ownExit);
}

} // namespace kv
