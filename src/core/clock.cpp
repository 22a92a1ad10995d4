/*
 * Real Clock: steady milliseconds come from std::chrono::steady_clock, local wall time from Qt,
 * sleeps block the calling thread, and one static instance serves the program.
 */
#include "core/clock.h"

#include <chrono>
#include <thread>

namespace kv {

qint64 SystemClock::steadyMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

void SystemClock::sleepMs(qint64 ms)
{
    // Zero or negative waits return at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace kv
