#include "testrun/runcontroller.h"

#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/numtext.h"
#include "datastore/dialect.h"
#include "datastore/rundata.h"
#include "instrument/linkcontroller.h"
#include "instrument/linktime.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"
#include "testrun/datataking.h"

#include <algorithm>
#include <exception>

namespace kv {

namespace {

RunWindowHooks &noHooks()
{
    static RunWindowHooks none;
    return none;
}

// Accessory-type list entries of the two Ostrel baths, which are parked at their lowest set point.
constexpr int acc_type_ostrel = 3;
constexpr int acc_type_ostrel_pid = 4;
constexpr double ostrel_standby_c = -22.0;

const char *start_refused = "The test cannot start: %1";

} // namespace

void InitQTRec(TQTestRec &q, const QString &tol)
{
    q.phase = 0;
    q.tmpt_tol = parseNumber(tol).value_or(0.0);
    q.do_tmpt = q.wait_tmpt = q.dataint = q.Step_Counter = q.rampcnt = q.mx_time = q.hld_time = 0;
    q.total_testtime = 0;
    q.do_pl = q.calc_pl = q.lastramp = q.tmpt_rchd = q.mix_done = q.do_mix = q.mixing = false;
    q.azeroing = q.azero_done = q.skip_step = q.singlepointtaken = false;
    q.datamode = 1;
}

double RecordIntervalSeconds(const SharedState &st) { return st.currentMemRec.SampRate / 1000.0; }

bool SinglePointDue(const SharedState &st)
{
    const TQTestRec &q = st.QkTestInfo;
    const double window = std::max(0.4, RecordIntervalSeconds(st));
    return q.datamode == 0 && !q.singlepointtaken && q.hld_time - q.last_holdtime < window;
}

bool StepHoldOver(const SharedState &st)
{
    const TQTestRec &q = st.QkTestInfo;
    return q.hld_time <= q.last_holdtime && (q.datamode != 0 || q.singlepointtaken);
}

QString CompletionText(int testType)
{
    switch (testType) {
    case 1: return QString::fromUtf8(QTestStats[5]);
    case 3: return QString::fromUtf8(quicksteps_complete_text);
    default: return QString::fromUtf8(KznStats[0]);
    }
}

QString NotCompleteText(int testType, int points, int powerLawRows)
{
    const QString type = testType >= 1 && testType <= 3 ? QString::fromUtf8(TestTypes[testType]) : QStringLiteral("Test");
    return points > 0 ? QStringLiteral("%1 Not Complete - %2 points not stored").arg(type).arg(points)
                      : QStringLiteral("%1 Not Complete - %2 power-law rows not stored").arg(type).arg(powerLawRows);
}

QString RunningStatusText(int testType, const QString &engineText)
{
    const QString type = testType >= 1 && testType <= 3 ? QString::fromUtf8(TestTypes[testType]) : QString();
    return type + QStringLiteral(" - ") + engineText;
}

TestStatusTexts QuickTestStatusTexts(const SharedState &st)
{
    const TQTestRec &q = st.QkTestInfo;
    TestStatusTexts t;
    t.testtime = TimeInterval(q.total_testtime, false, false, true);
    t.loopcnt = QString::number(q.rampcnt);
    t.stpstat = q.phase >= 0 && q.phase < 6 ? QString::fromUtf8(QTestStats[q.phase]) : QString();
    t.steptime = TimeInterval(q.last_holdtime, false, false, true);
    t.nxtrdg = TimeInterval(ReverseTime(q.datatime, false) - st.dataint_time, false, false, false);
    return t;
}

RunController::RunController(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, Clock &clock,
                             TimerSource &timers, RunDataTaker &data, QObject *parent)
    : QObject(parent), st_(st), dialogs_(dialogs), dispatcher_(dispatcher), clock_(clock), timers_(timers), data_(data),
      hooks_(&noHooks())
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RunController::DashTimerTimer);
    // A run that ended before the database took its rows says what it is once they are in.
    data_.onLateRunStored = [this](int dataId, int testType, const std::optional<RunDataTaker::Unstored> &u) {
        const QString status = !u || u->pointsStored() ? CompletionText(testType)
                                                       : NotCompleteText(testType, u->points, u->powerLawRows);
        if (!runInProgress())
            hooks().setRunStatus(status, status_image_complete);
        hooks().runStoredLater(dataId, status);
    };
}

RunController::~RunController() = default;

void RunController::addEngine(RunEngine &engine) { engines_[engine.testType()] = &engine; }

void RunController::setWindowHooks(RunWindowHooks *hooks) { hooks_ = hooks ? hooks : &noHooks(); }

RunEngine *RunController::engine(int testType) const
{
    const auto it = engines_.find(testType);
    return it == engines_.end() ? nullptr : it->second;
}

RunOptions RunController::options() const { return hooks().runOptions(); }

int RunController::dataId() const { return data_.dataId(); }

void RunController::fitPowerLawNow() { data_.fitSection(); }

void RunController::fitLastPowerLawSection() { data_.fitLastSection(); }

bool RunController::waitInPlace(qint64 ms)
{
    InPlaceWait wait(timers_);
    return wait.wait(ms);
}

void RunController::completeRun()
{
    dispatcher_.send(wm_testcomplete, 0, 0);
    // A window that does not forward the message must not leave the run going with nobody ticking it.
    if (runInProgress() && !completing_)
        WMTestComplete(0);
}

std::optional<QString> RunController::startRefusal() const
{
    const auto refused = [](const char *why) { return QString::fromUtf8(start_refused).arg(QString::fromUtf8(why)); };
    if (runInProgress() || completing_)
        return refused("a test is already running.");
    if (!st_.vktconnected)
        return refused("no instrument is connected.");
    if (st_.badSampRate)
        return refused("the instrument's sample rate is not usable (0 or 65535); check its memory block.");
    if (!data_.store() || !data_.store()->isOpen())
        return refused("no database is connected.");
    if (!engine(st_.test_type))
        return refused("this kind of test is not available.");
    return std::nullopt;
}

bool RunController::WMExecuteTest()
{
    if (const auto why = startRefusal()) {
        dialogs_.error(*why);
        return false;
    }
    current_ = engine(st_.test_type);
    current_->reset(*this);
    setInterval(run_tick_ms);
    data_.beginRun(st_.testnumber, st_.test_type == 3 ? RunTables::Staging : RunTables::Permanent);
    // Restarts the instrument's record numbers, so the run's clocks count from its first record.
    Add_To_Transmit(st_, FrameCommand(vktcmds[7]));
    Add_To_Transmit(st_, FrameCommand(vktcmds[2]));
    st_.test_stoping = false;
    st_.start_test = true;
    hooks().TestCtrlSetup(true);
    hooks().prepareTestView(st_.test_type);
    // A KESTUN run is stopped from its own panel.
    hooks().setStopEnabled(st_.test_type != 2);
    st_.FastHeat.gainlimit = options().gainLimitPercent * 0.01;
    hooks().showTestView();
    dispatcher_.send(wm_closewindow, 0, 1);
    st_.dataint_time = 0;
    if (st_.test_type == 2)
        st_.QkTestInfo.total_testtime = 0;
    return true;
}

void RunController::stopMotor()
{
    Add_To_Transmit(st_, FrameCommand(vktcmds[7]));
    GotoSpeed(st_, 0.0, 1);
}

void RunController::standbyTemperature()
{
    if (!st_.AccInfo.acc_connected)
        return;
    const RunOptions o = options();
    if (o.accessoryTypeIndex == acc_type_ostrel || o.accessoryTypeIndex == acc_type_ostrel_pid)
        st_.curr_temperature = ostrel_standby_c;
    else if (o.standbyAtCompletion)
        st_.curr_temperature = st_.def_tsetpoint;
    if (tmpt_)
        tmpt_->ControlToTmpt(st_.curr_temperature, 0);
}

void RunController::WMTestComplete(qintptr /*wParam*/)
{
    hooks().setStopEnabled(false);
    if (!runInProgress() || completing_)
        return;
    completing_ = true;
    const int dataId = data_.dataId();
    // Nothing was measured before the first record: the run is cancelled, not completed.
    const bool measured = st_.test_running && data_.recordsInRun() > 0;
    // The last power-law section, before the run stops taking records: one still collecting, or one
    // closed and waiting for the next record to fit it (no record comes once the run has ended).
    if (measured && (st_.QkTestInfo.do_pl || st_.QkTestInfo.calc_pl)) {
        data_.fitSection();
        st_.QkTestInfo.calc_pl = false;
    }
    st_.test_running = false;
    st_.start_test = false;
    if (link_)
        link_->starting_prog = false;
    if (measured)
        waitInPlace(completion_wait_ms); // the replies still in flight come in; no point is taken now
    setInterval(idle_tick_ms);
    st_.test_stoping = true;
    stopMotor();
    st_.dataint_time = 0;
    st_.data_interval = -1;
    standbyTemperature();
    hooks().setStopEnabled(false);
    hooks().TestCtrlSetup(false);
    // A Quick Steps run's rows are moved out of staging behind its last row, before its template is dealt
    // with, so no template trouble can keep them there.
    if (measured && st_.test_type == 3)
        data_.queueStagedMove();
    if (current_) {
        try {
            if (measured)
                current_->completed(*this);
            else
                current_->cancelled(*this);
        } catch (const std::exception &e) {
            dialogs_.error(QString::fromLocal8Bit(e.what()));
        }
    }
    // The template the run ended with (a changed Quick Steps template is saved as a new one).
    if (measured)
        data_.queueTemplateMark(st_.test_type, st_.test_number);
    // The writer stores what is left while the window goes on; what it has not stored by then stays in the
    // rows file and is stored later.
    if (measured && !data_.runStored()) {
        // The database answers in real time, whatever pace the link keeps.
        InPlaceWait wait(TimerSource::system());
        data_.onRunStored = [&wait] { wait.end(); };
        wait.wait(storeWaitMs_);
        data_.onRunStored = nullptr;
    }
    const std::optional<RunDataTaker::Unstored> unstored = measured ? data_.finishStoring() : std::nullopt;
    const bool complete = !unstored || unstored->pointsStored();
    const QString status = !measured ? QString::fromUtf8(test_not_running_text)
        : complete                   ? CompletionText(st_.test_type)
                                     : NotCompleteText(st_.test_type, unstored->points, unstored->powerLawRows);
    hooks().setRunStatus(status, status_image_complete);
    if (!complete)
        hooks().runNotComplete(status);
    else if (measured)
        hooks().runCompleted(status);
    if (unstored)
        dialogs_.error(RunDataTaker::unstoredText(*unstored, data_.pointsTaken()));
    st_.QSTemplateIsChanged = false;
    data_.endRun();
    st_.test_type = 0;
    current_ = nullptr;
    completing_ = false;
    emit runEnded(dataId);
}

void RunController::failRun(const QString &why)
{
    if (!runInProgress())
        return;
    // The motor goes first: the message waits for the user, the motor must not.
    stopMotor();
    completeRun();
    dialogs_.error(QStringLiteral("The test was stopped: ") + why);
}

void RunController::DashTimerTimer()
{
    if (inTick_)
        return;
    inTick_ = true;
    timer_.stop();
    struct Rearm {
        RunController &c;
        ~Rearm()
        {
            c.inTick_ = false;
            c.armTick();
        }
    } rearm{*this};

    try {
        tickRun();
    } catch (const std::exception &e) {
        // A window hook that failed: the tick goes on next time.
        dialogs_.error(QString::fromLocal8Bit(e.what()));
    }
    emit ticked(interval_);
}

bool RunController::restartPending() const
{
    const QList<QByteArray> &queued = st_.transmit_buffer.frames();
    return queued.contains(FrameCommand(vktcmds[7])) || queued.contains(FrameCommand(vktcmds[2]));
}

void RunController::tickRun()
{
    // The run's clocks count the instrument's record numbers from its restart: the first step waits
    // until "PS0" and "PS1" are out (only one command is in flight, so every record handled from then on
    // was asked for after the restart).
    if (st_.start_test && current_ && restartPending()) {
        hooks().tick();
        return;
    }
    if (st_.start_test && st_.test_type == 2 && link_)
        link_->starting_prog = true;
    if (runInProgress() && current_) {
        std::optional<QString> failure;
        try {
            const StepResult r = current_->step(*this);
            if (r.kind == StepResult::Kind::Stalled)
                failure = r.why;
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (failure) {
            failRun(*failure);
        } else if (runInProgress() && current_) {
            TestStatusTexts texts;
            texts.testtime = TimeInterval(st_.QkTestInfo.total_testtime, false, false, true);
            current_->statusPanel(*this, texts);
            hooks().updateTestStatus(texts);
            hooks().setRunStatus(RunningStatusText(st_.test_type, current_->statusText(*this)), status_image_running);
        }
    }
    hooks().tick();
}

void RunController::stop_btnClick()
{
    dispatcher_.send(wm_testcomplete, 0, 0);
    if (runInProgress() && !completing_)
        WMTestComplete(0);
}

void RunController::completeForClose()
{
    if (runInProgress())
        WMTestComplete(0);
}

void RunController::setInterval(int ms)
{
    interval_ = ms;
    if (ticking_ && !inTick_)
        armTick();
}

void RunController::armTick()
{
    if (ticking_)
        timer_.start(timers_.realMs(interval_));
}

void RunController::startTicking()
{
    ticking_ = true;
    if (!inTick_)
        armTick();
}

void RunController::stopTicking()
{
    ticking_ = false;
    timer_.stop();
}

} // namespace kv
