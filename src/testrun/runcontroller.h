#pragma once
// The run life cycle: the start (wm_executetest), the test tick, the completion (wm_testcomplete), the
// Stop button and the lock-out of controls. Widget-free; the main window owns it, forwards its two
// window messages to WMExecuteTest and WMTestComplete, and shows what the hooks tell it.
//
//   RunController runs(st, dialogs, dispatcher, clock, timers, dataTaker);
//   runs.addEngine(quickTest); runs.addEngine(kestun); runs.addEngine(quickSteps);
//   runs.setWindowHooks(&windowHooks); runs.setLink(&link); runs.setTemperatureControl(&tmpt);
//   link.setDataTakingHooks(&dataTaker);
//   runs.startTicking();                      // the idle 1000 ms tick
//   wm_executetest -> runs.WMExecuteTest();   wm_testcomplete -> runs.WMTestComplete(wParam);
//   close -> runs.completeForClose();
#include "core/sharedstate.h"
#include "testrun/runengine.h"
#include "testrun/runhooks.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>

namespace kv {

class Clock;
class Dialogs;
class Dispatcher;
class LinkController;
class RunDataTaker;
class TimerSource;
class TmptControl;

inline constexpr int run_tick_ms = 200;
inline constexpr int idle_tick_ms = 1000;
inline constexpr qint64 completion_wait_ms = 2000;
// How long (real time) a run's end waits for its writer before it leaves the rest to the rows file.
inline constexpr qint64 store_wait_ms = 10000;
inline constexpr int status_image_running = 17;
inline constexpr int status_image_complete = 16;

// Status bar texts of the test status panel.
inline constexpr const char *test_not_running_text = "Test Not Running";
// The running text: "<test type> - <engine text>", e.g. "Quick Test - Running Speed Ramps".
QString RunningStatusText(int testType, const QString &engineText);
// The end of a run whose rows the database did not all take: "Quick Test Not Complete - 10 points not stored"
// (the power-law rows are named when every point was stored).
QString NotCompleteText(int testType, int points, int powerLawRows);
// The status panel of a Quick Test run (test time, step time, next reading, loop count, phase).
TestStatusTexts QuickTestStatusTexts(const SharedState &st);

class RunController : public QObject, private RunContext {
    Q_OBJECT
public:
    RunController(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, Clock &clock, TimerSource &timers,
                  RunDataTaker &data, QObject *parent = nullptr);
    ~RunController() override;

    // The engine for its testType (the controller does not own it).
    void addEngine(RunEngine &engine);
    // nullptr puts the do-nothing defaults back.
    void setWindowHooks(RunWindowHooks *hooks);
    // The link (its starting_prog flag for KESTUN runs); may stay unset in tests.
    void setLink(LinkController *link) { link_ = link; }
    // The bath's set-point path, for the stand-by temperature at completion.
    void setTemperatureControl(TmptControl *tmpt) { tmpt_ = tmpt; }

    // How long (real milliseconds) a run's end waits for the database to take what is left.
    void setStoreWaitMs(qint64 ms) { storeWaitMs_ = ms; }

    // Why a run cannot start now (no instrument, no usable sample rate, no database, a run already going,
    // no engine for test_type); nullopt when it can.
    std::optional<QString> startRefusal() const;

    // wm_executetest. The sender has set test_type, test_number and testnumber (the header's data id).
    // A refused start shows why and returns false; nothing changes then.
    bool WMExecuteTest();
    // wm_testcomplete: ends the run. Only the Stop button is disabled when no run is in progress. A run
    // that has not had its first live record is cancelled: motor stopped, nothing stored.
    void WMTestComplete(qintptr wParam = 0);
    // The tick (DashTimer): steps the engine while a run is requested or running. Re-arms itself.
    void DashTimerTimer();
    // stop_btn: wm_testcomplete to the main window, synchronously.
    void stop_btnClick();
    // Closing the program: a run in progress is completed and stored before the port closes.
    void completeForClose();

    // The tick's timer runs from now on (1000 ms idle, 200 ms during a run); stopTicking ends it.
    void startTicking();
    void stopTicking();
    int tickIntervalMs() const { return interval_; }
    bool ticking() const { return ticking_; }
    // The next tick is scheduled.
    bool tickArmed() const { return timer_.isActive(); }
    bool runInProgress() const { return st_.start_test || st_.test_running; }
    RunEngine *engine(int testType) const;

signals:
    // A run ended (completed, cancelled or failed); the data id of its rows.
    void runEnded(int dataId);
    // A tick has done its work; the next comes after linkMs of link time.
    void ticked(int linkMs);

private:
    // ---- RunContext ----
    SharedState &state() override { return st_; }
    Clock &clock() override { return clock_; }
    RunOptions options() const override;
    int dataId() const override;
    void fitPowerLawNow() override;
    void fitLastPowerLawSection() override;
    bool waitInPlace(qint64 ms) override;
    void completeRun() override;

    RunWindowHooks &hooks() const { return *hooks_; }
    // The tick's work: the engine step, the status texts, the window's own tick.
    void tickRun();
    // The instrument's restart ("PS0", "PS1") is still queued.
    bool restartPending() const;
    void setInterval(int ms);
    void armTick();
    // An engine step that failed or stalled: the run is ended with the motor stopped and a message.
    void failRun(const QString &why);
    void stopMotor();
    void standbyTemperature();

    SharedState &st_;
    Dialogs &dialogs_;
    Dispatcher &dispatcher_;
    Clock &clock_;
    TimerSource &timers_;
    RunDataTaker &data_;
    RunWindowHooks *hooks_;
    LinkController *link_ = nullptr;
    TmptControl *tmpt_ = nullptr;
    std::map<int, RunEngine *> engines_;
    RunEngine *current_ = nullptr;

    QTimer timer_;
    int interval_ = idle_tick_ms;
    bool ticking_ = false;
    bool inTick_ = false;
    bool completing_ = false;
    qint64 storeWaitMs_ = store_wait_ms;
};

} // namespace kv
