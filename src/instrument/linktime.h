#pragma once
// Time on the instrument link. Blocking waits go through kv::Clock; timers that fire on the event loop
// (the reply time-out, the port watch, the start-up search) take their interval from a TimerSource, so
// tests can run the link's seconds in milliseconds.
#include <QtGlobal>

#include <climits>

QT_FORWARD_DECLARE_CLASS(QEventLoop)

namespace kv {

// However far a test compresses time, a wait for the instrument's reply runs at most this many times as
// fast as real time (the 8 s reply time-out gets a real second): a late answer on a busy machine is not a
// silent instrument. Waits keep their order: a 3.5 s wait still ends before the 8 s time-out.
inline constexpr qint64 max_reply_wait_compression = 8;

class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Real milliseconds a timer runs for `ms` milliseconds of link time (at least 1 for ms > 0).
    virtual int realMs(qint64 ms) const = 0;
    // Real milliseconds of a wait for the instrument's reply that lasts `ms` of link time.
    int replyRealMs(qint64 ms) const { return qMax(realMs(ms), int(qMin<qint64>(ms / max_reply_wait_compression, INT_MAX))); }
    // Link time runs as real time.
    static TimerSource &system();
};

// Waits in place: handles events until `ms` of link time have passed or end() is called. Only one wait
// runs at a time in the program, and none once the application has been asked to quit.
class InPlaceWait {
public:
    explicit InPlaceWait(TimerSource &timers) : timers_(timers) {}
    InPlaceWait(const InPlaceWait &) = delete;
    InPlaceWait &operator=(const InPlaceWait &) = delete;

    // False, at once, when another wait is running or the application is quitting; also false when the
    // application asked to quit during the wait. True when the time passed or end() was called.
    bool wait(qint64 ms);
    // The same for a wait that an instrument's reply ends (end()): it lasts replyRealMs.
    bool waitForReply(qint64 ms);
    // Ends this helper's running wait early (nothing when none runs).
    void end();
    bool running() const { return loop_ != nullptr; }

private:
    bool waitReal(int realMs);

    TimerSource &timers_;
    QEventLoop *loop_ = nullptr;
};

} // namespace kv
