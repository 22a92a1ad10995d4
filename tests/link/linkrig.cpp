/*
 * Gives tests a link controller that runs on compressed time: sleepMs counts link milliseconds but
 * blocks only 1/factor as long in real time. The rig wires shared state, recording dialogs,
 * settings, the clock and a recording window into one controller, and opens the memory log on the
 * same clock. Tests name ports through the user settings file, scan and select them, then pump Qt
 * events with waitFor until a condition holds.
 */
#include "linkrig.h"

#include "instrument/memorylog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <thread>

namespace kvtest {

void CompressedTime::sleepMs(qint64 ms)
{
    if (ms <= 0)
        return;
    if (beforeSleep)
        beforeSleep(ms);
    slept_ += ms;
    // At factor 20, a sleep of 100 link ms blocks for 100 * 1000 / 20 = 5000 µs, which is 5 ms of
    // real time.
    std::this_thread::sleep_for(std::chrono::microseconds(qint64(double(ms) * 1000.0 / factor_)));
}

LinkRig::LinkRig(double timeFactor)
    : time(timeFactor), link(st, dialogs, settings, time, time, ports)
{
    link.setWindowHooks(&window);
    kv::OpenMemoryLog(st, time);
}

LinkRig::~LinkRig()
{
    link.do_exit = true;
    link.CloseComPort();
}

void LinkRig::setExtraPorts(const QStringList &entries)
{
    QSettings s(kv::userSettingsPath(), QSettings::IniFormat);
    s.setValue(QLatin1String(kv::extra_ports_key), entries);
    s.sync();
}

bool LinkRig::connectTo(const QString &path)
{
    setExtraPorts({path});
    link.ScanForPorts();
    link.selectPort(1);
    return waitFor([&] { return st.vktconnected; });
}

bool LinkRig::waitFor(const std::function<bool()> &pred, int realMs)
{
    const QDeadlineTimer deadline(realMs);
    // Wakes the wait below now and then, so the condition is looked at even when nothing happens.
    QTimer tick;
    tick.start(5);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString LinkRig::memoryLogText() const
{
    QFile f(st.LogPathAndFileName);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace kvtest
