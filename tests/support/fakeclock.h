#pragma once
#include "core/clock.h"

namespace kvtest {

// A clock that only moves when told to; sleeping advances it at once.
class FakeClock final : public kv::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0))) : start_(start) {}
    qint64 steadyMs() const override { return ms_; }
    QDateTime now() const override { return start_.addMSecs(ms_); }
    void sleepMs(qint64 ms) override
    {
        if (ms > 0) {
            ms_ += ms;
            slept_ += ms;
        }
    }
    void advance(qint64 ms) { ms_ += ms; }
    qint64 slept() const { return slept_; }

private:
    QDateTime start_;
    qint64 ms_ = 0;
    qint64 slept_ = 0;
};

} // namespace kvtest
