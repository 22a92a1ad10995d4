// Live records the link controller handles per second against vkt-sim on a pseudo-terminal, wire time
// off and no inter-command delay: the whole round trip (write, simulator, read, split, check, decode,
// next command). The line itself allows about 30 records a second at 9600 baud.
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "instrument/linkcontroller.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Real time, but the blocking waits cost nothing: the figure is the link's own work.
class NoWaitClock final : public Clock {
public:
    NoWaitClock() { t_.start(); }
    qint64 steadyMs() const override { return t_.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void sleepMs(qint64) override {}

private:
    QElapsedTimer t_;
};

void BM_LinkLiveRecordsPerSecond(benchmark::State &state)
{
    // Settings and data go to a private folder, never the user's.
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    kv::setSiteConfigRootForTests(dir.filePath("xdg"));

    sim::SimProcess simulator;
    if (!simulator.start({"--step-per-poll"})) {
        state.SkipWithError(qPrintable(simulator.error()));
        return;
    }
    QSettings(userSettingsPath(), QSettings::IniFormat).setValue(extra_ports_key, simulator.portPath() + "|usb|BENCH1");

    SharedState st;
    st.geometry.src = 1;
    st.geometry.smc = 500;
    LogDialogs dialogs;
    RegIniSettings settings(dialogs);
    NoWaitClock clock;
    PortDirectory ports(false);
    LinkController link(st, dialogs, settings, clock, TimerSource::system(), ports);
    qint64 records = 0;
    QObject::connect(&link, &LinkController::liveRecordHandled, [&] { ++records; });
    link.ScanForPorts();
    link.selectPort(1);
    const QDeadlineTimer connectBy(10000);
    while (records < 10 && !connectBy.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (records < 10) {
        state.SkipWithError("the link did not come up");
        return;
    }

    for (auto _ : state) {
        const qint64 next = records + 1;
        while (records < next)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["records_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    link.do_exit = true;
    link.CloseComPort();
}
BENCHMARK(BM_LinkLiveRecordsPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
