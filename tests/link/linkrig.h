#pragma once
// A link controller with everything around it, for tests: temporary settings and data folders, a
// recording dialogs double, link time compressed, and only the ports named in "Ports/Extra".
//
//   LinkRig rig;
//   rig.setExtraPorts({sim.portPath() + "|usb|SIM0001"});
//   rig.link.ScanForPorts();
//   rig.link.selectPort(1);
//   ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; }));
#include "core/clock.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "instrument/linkcontroller.h"
#include "instrument/linktime.h"

#include <recordingdialogs.h>
#include <testenv.h>

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <functional>

namespace kvtest {

// Link time runs `factor` times as fast as real time: blocking sleeps and timers shrink by that factor.
class CompressedTime final : public kv::Clock, public kv::TimerSource {
public:
    explicit CompressedTime(double factor = 20) : factor_(factor) { real_.start(); }
    qint64 steadyMs() const override
    {
        return paced_ ? pacedMs_.load() : qint64(double(real_.nsecsElapsed()) * factor_ / 1e6);
    }
    // From now on the clock reads only what advance() gives it (the ticks of a run, see tickedsim.h);
    // timers and blocking sleeps still take their compressed real time.
    void pace()
    {
        pacedMs_ = steadyMs();
        paced_ = true;
    }
    void advance(qint64 ms) { pacedMs_ += qMax<qint64>(ms, 0); }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(startMs_ + steadyMs()); }
    // The wall time from here on (the bench used again another day); link time goes on as it was.
    void setNow(const QDateTime &t) { startMs_ = t.toMSecsSinceEpoch() - steadyMs(); }
    void sleepMs(qint64 ms) override;
    int realMs(qint64 ms) const override { return ms <= 0 ? 0 : qMax(1, int(double(ms) / factor_)); }
    // Link milliseconds slept so far.
    qint64 slept() const { return slept_; }
    // Called before each blocking sleep with its link milliseconds (to make something happen meanwhile).
    std::function<void(qint64)> beforeSleep;

private:
    double factor_;
    QElapsedTimer real_;
    std::atomic<bool> paced_{false};
    std::atomic<qint64> pacedMs_{0};
    // Wall time at link time 0, in ms since the epoch (the clock may be read off the GUI thread).
    std::atomic<qint64> startMs_{QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)).toMSecsSinceEpoch()};
    qint64 slept_ = 0;
};

// Counts what the link shows.
class RecordingWindow : public kv::LinkWindowHooks {
public:
    void DisplayLiveData() override { ++liveRecords; }
    void setCaption(const QString &caption) override { captions << caption; }
    void CommCtrlSetup(bool enabled) override { controls << enabled; }
    void openHelp(int context) override { help << context; }
    void showMemoryLogViewer() override { ++logViewerShown; }
    void addTRQM_GridRow(double torque, double, double, double, double, double, int pntcnt) override
    {
        tqRows << qMakePair(torque, pntcnt);
    }
    void repeatedFault(const QString &text, int) override { repeats << text; }
    void SetLED(Led led, bool on) override { (led == Led::Accessory ? accessoryLed : instrumentLed) = on; }
    void sendMessage(int msg, qintptr, qintptr) override
    {
        messages << msg;
        if (onMessage)
            onMessage(msg);
    }

    int liveRecords = 0;
    int logViewerShown = 0;
    QStringList captions;
    QList<bool> controls;
    QList<int> help;
    QList<QPair<double, int>> tqRows;
    QStringList repeats;
    bool instrumentLed = false;
    bool accessoryLed = false;
    QList<int> messages;
    // Called as each message arrives (to look at what the handler would show).
    std::function<void(int)> onMessage;
};

struct LinkRig {
    explicit LinkRig(double timeFactor = 20);
    ~LinkRig();

    // Writes "Ports/Extra".
    void setExtraPorts(const QStringList &entries);
    // The one port at path (a simulator's) listed and picked as a user picks it; true once its memory block
    // is accepted.
    bool connectTo(const QString &path);
    // Handles events until pred holds or realMs pass.
    static bool waitFor(const std::function<bool()> &pred, int realMs = 5000);
    // The memory log's text.
    QString memoryLogText() const;

    TempEnv env;
    kv::SharedState st;
    RecordingDialogs dialogs;
    kv::RegIniSettings settings{dialogs};
    CompressedTime time;
    kv::PortDirectory ports{false};
    RecordingWindow window;
    kv::LinkController link;
};

} // namespace kvtest
