/*
 * Runs a Quick Test: an optional temperature phase, then the template's speed rows in order for a
 * number of ramps, with an optional mix step, an auto-zero between ramps and a timed pause before
 * completion. firstStep loads the template into t_ and fills QkTestInfo. Each later tick walks its
 * blocks in a fixed order: a pending pause, the temperature wait, the end of the mix, then the
 * speed rows. row_ and speedStep_ track the turning speed row; wait_, waitUntil_ and waitUntilRun_
 * hold a pause.
 */
#include "testrun/quicktestengine.h"

#include "core/clock.h"
#include "core/datalibs.h"
#include "core/globalvars.h"
#include "core/sharedstate.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"
#include "testrun/runcontroller.h"

#include <QDebug>

namespace kv {

QuickTestEngine::QuickTestEngine(std::function<QuickTestStore *()> store) : store_(std::move(store)) {}

void QuickTestEngine::reset(RunContext &ctx)
{
    InitQTRec(ctx.state().QkTestInfo, ctx.options().tmptTolText);
    t_ = {};
    row_ = 0;
    speedStep_ = false;
    wait_ = Wait::None;
}

int QuickTestEngine::holdSeconds() const { return ReverseTime(t_.holdtime, true); }

// Data mode 1 takes records at the template's ramp interval; any other mode gets "00:00".
QString QuickTestEngine::rampInterval(const SharedState &st) const
{
    return st.QkTestInfo.datamode == 1 ? t_.rampdataint : QStringLiteral("00:00");
}

// Rows are counted from 1, so row must lie within 1..speeds.size().
void QuickTestEngine::gotoRow(SharedState &st, int row)
{
    row_ = row;
    speedStep_ = true;
    GotoSpeed(st, t_.speeds[size_t(row - 1)].speed, 1);
    if (rowChanged)
        rowChanged(row);
}

// Setting tmpt_rchd and clearing wait_tmpt ends block A for good. Row 1 then starts in phase 2
// with a fresh hold count.
void QuickTestEngine::startSpeedSteps(SharedState &st)
{
    TQTestRec &q = st.QkTestInfo;
    q.tmpt_rchd = true;
    q.wait_tmpt = 0;
    gotoRow(st, 1);
    q.hld_time = holdSeconds();
    q.datatime = rampInterval(st);
    q.last_holdtime = 0;
    q.phase = 2;
}

// Two deadlines are kept: the steady clock and the run time from records. For example, 3000 ms at
// total_testtime 120.0 ends at 123.0 s of run time or 3 s of wall time, whichever comes first.
void QuickTestEngine::startWait(RunContext &ctx, Wait w, qint64 ms)
{
    wait_ = w;
    waitUntil_ = ctx.clock().steadyMs() + ms;
    waitUntilRun_ = ctx.state().QkTestInfo.total_testtime + double(ms) / 1000.0;
}

bool QuickTestEngine::holdOver(const SharedState &st) const
{
    const TQTestRec &q = st.QkTestInfo;
    // A speed step of a single-point run is not over before its point was taken.
    return speedStep_ ? StepHoldOver(st) : q.hld_time <= q.last_holdtime;
}

StepResult QuickTestEngine::firstStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    TQTestRec &q = st.QkTestInfo;
    QuickTestStore *store = store_ ? store_() : nullptr;
    if (!store)
        return StepResult::stalled(QStringLiteral("The Quick Test template cannot be read: no database is connected."));
    auto t = runnableTemplate(*store, st.test_number);
    if (const QString *why = std::get_if<QString>(&t))
        return StepResult::stalled(*why);
    t_ = std::move(std::get<QuickTestTemplate>(t));

    st.start_test = false;
    q.do_pl = t_.powerlaw != 0;
    q.datamode = t_.datamode;
    q.do_tmpt = t_.dotemp;
    const bool acc = st.AccInfo.acc_connected;
    // A temperature stage needs an accessory plus either a temperature speed with a non-zero
    // interval or the wait-for-temperature flag.
    q.wait_tmpt = acc && ((t_.temprpm > 0 && t_.tempinterval.trimmed() != QLatin1String("00:00")) || t_.waitfortemp == 1) ? 1 : 0;
    if (acc && q.do_tmpt == 1) {
        st.curr_temperature = st.tmpt_units == QLatin1Char('F') ? CtoF(t_.temperature) : t_.temperature;
        if (controlToTmpt)
            controlToTmpt(st.curr_temperature);
    }
    q.do_mix = t_.mixstep != 0;
    q.mx_time = q.do_mix ? ReverseTime(t_.mixtime, true) : 0;
    q.rampcnt = t_.numramps;
    q.lastramp = q.rampcnt == 1;
    q.hld_time = holdSeconds();
    q.last_holdtime = 0;
    q.total_testtime = 0;
    // The temperature phase holds for tempramptime minutes, so 10 gives 600 s. speedStep_ stays
    // false so no single points are taken.
    if (q.wait_tmpt == 1 && acc) {
        q.hld_time = t_.tempramptime * 60;
        q.phase = 1;
        speedStep_ = false;
        GotoSpeed(st, t_.temprpm, 1);
        q.datatime = t_.tempinterval;
    } else {
        gotoRow(st, 1);
        q.phase = 2;
        q.datatime = rampInterval(st);
    }
    st.test_running = true;
    return StepResult::ok();
}

StepResult QuickTestEngine::step(RunContext &ctx)
{
    SharedState &st = ctx.state();
    if (st.start_test)
        return firstStep(ctx);
    TQTestRec &q = st.QkTestInfo;

    // A pause in progress: records go on being handled; nothing else moves.
    if (wait_ != Wait::None) {
        // Over when the instrument's records say so, or the clock does (a link gone quiet).
        const bool over = ctx.clock().steadyMs() >= waitUntil_ || q.total_testtime >= waitUntilRun_;
        if (!over)
            return StepResult::ok();
        const Wait w = wait_;
        wait_ = Wait::None;
        // After an auto-zero, speed steps resume in phase 2. The pause before the end instead
        // stops the motor and completes the run.
        if (w == Wait::AfterAutoZero) {
            q.azeroing = false;
            q.azero_done = true;
            q.phase = 2;
            q.singlepointtaken = false;
        } else {
            GotoSpeed(st, 0, 1);
            ctx.completeRun();
        }
        return StepResult::ok();
    }

    // A. The temperature wait.
    if (q.wait_tmpt == 1 && !q.tmpt_rchd) {
        q.singlepointtaken = false;
        const bool isF = st.tmpt_units == QLatin1Char('F');
        const double cur = isF ? CtoF(st.livedata[3]) : st.livedata[3];
        // The run's own set point once it sent one: the bath's reported set point is read back only every
        // so many records, and until then it is the one before the run, which the sample may well be at.
        const double setpt = q.do_tmpt == 1 ? st.curr_temperature : st.livedata[9];
        // Reaching temperature starts the speed steps, and block C can act in this same tick. When
        // the ramp time ends without the wait flag, the steps start anyway; with the flag set, the
        // run stays in the wait.
        if (IsAtTemperature(cur, setpt, q.tmpt_tol)) {
            startSpeedSteps(st);
        } else if (q.hld_time <= q.last_holdtime && t_.waitfortemp == 0) {
            if (trace)
                trace(QStringLiteral("Temperature ramp time ended"));
            else
                qInfo("Temperature ramp time ended");
            startSpeedSteps(st);
        }
    }

    // B. The end of the mix step.
    if (q.wait_tmpt == 0 && q.mixing && q.mx_time <= q.last_holdtime) {
        q.mixing = false;
        q.mix_done = true;
        q.last_holdtime = 0;
        q.hld_time = 0;
        q.phase = 2;
        q.azero_done = false;
        row_ = int(t_.speeds.size());
        speedStep_ = false;
    }

    // C. The steps.
    if (q.wait_tmpt != 0 || q.mixing)
        return StepResult::ok();
    if (!holdOver(st)) {
        // D. The single point of a speed step.
        if (speedStep_ && SinglePointDue(st))
            st.take_data_point = true;
        return StepResult::ok();
    }
    // Rows are taken in order until the last one; only then do mix, auto-zero and ramp counting
    // apply.
    const int rows = int(t_.speeds.size());
    if (row_ < rows) {
        gotoRow(st, row_ + 1);
        q.hld_time = holdSeconds();
        q.last_holdtime = 0;
    } else if (q.rampcnt >= 1) {
        if (q.do_pl)
            ctx.fitPowerLawNow();
        if (q.do_mix && !q.mix_done) {
            q.phase = 3;
            q.mixing = true;
            speedStep_ = false;
            GotoSpeed(st, t_.mixrpm, 1);
            q.datatime = t_.mixinterval;
            q.last_holdtime = 0;
            return StepResult::ok();
        }
        // There is no auto-zero before the last ramp. The speed hold is kept in last_tst while
        // hld_time carries the zero time, and it is restored at the ramp count below.
        if (q.azero && !q.azeroing && !q.azero_done && !q.lastramp) {
            q.azeroing = true;
            q.last_holdtime = 0;
            q.phase = 4;
            q.last_tst = q.hld_time;
            q.hld_time = q.azero_time;
            speedStep_ = false;
            GotoSpeed(st, 0, 1);
            q.datatime = QStringLiteral("00:00");
        } else if (q.azero && q.azeroing && q.last_holdtime - 0.2 >= q.azero_time) {
            if (q.rampcnt >= 1)
                GotoSpeed(st, t_.speeds.front().speed, 1);
            startWait(ctx, Wait::AfterAutoZero, azero_settle_ms);
        } else if (q.phase == 2) {
            q.hld_time = q.last_tst;
            q.rampcnt -= 1;
            q.lastramp = q.rampcnt == 1;
            if (q.rampcnt >= 1) {
                gotoRow(st, 1);
                q.hld_time = holdSeconds();
                q.mix_done = false;
                q.last_holdtime = 0;
                q.datatime = rampInterval(st);
            } else {
                // The last ramp is over: its fit is stored now, the motor keeps turning for the pause.
                if (q.do_pl)
                    ctx.fitLastPowerLawSection();
                speedStep_ = false;
                startWait(ctx, Wait::BeforeEnd, end_settle_ms);
            }
        }
    }
    // Reached only once the hold is over, so a point asked for during this row does not carry into
    // the next one.
    q.singlepointtaken = false;
    st.take_data_point = false;
    return StepResult::ok();
}

// Phases 0..5 index QTestStats; anything else shows empty.
QString QuickTestEngine::statusText(const RunContext &ctx) const
{
    const int phase = const_cast<RunContext &>(ctx).state().QkTestInfo.phase;
    return phase >= 0 && phase < 6 ? QString::fromUtf8(QTestStats[phase]) : QString();
}

// The caller's test time is kept, because QuickTestStatusTexts rebuilds every field from the
// shared state.
void QuickTestEngine::statusPanel(const RunContext &ctx, TestStatusTexts &texts) const
{
    const QString time = texts.testtime;
    texts = QuickTestStatusTexts(const_cast<RunContext &>(ctx).state());
    if (!time.isEmpty())
        texts.testtime = time;
}

} // namespace kv
