#pragma once
#include <QDateTime>
#include <QtGlobal>

namespace kv {

// Every wait and timestamp goes through a Clock so tests can run the instrument's real delays at full speed.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; only differences are meaningful.
    virtual qint64 steadyMs() const = 0;
    // Local wall time, for stored dates and file names.
    virtual QDateTime now() const = 0;
    // Blocks the calling thread for ms milliseconds (a fake clock just advances).
    virtual void sleepMs(qint64 ms) = 0;
};

class SystemClock final : public Clock {
public:
    qint64 steadyMs() const override;
    QDateTime now() const override;
    void sleepMs(qint64 ms) override;
    // The program's one clock.
    static SystemClock &instance();
};

} // namespace kv
