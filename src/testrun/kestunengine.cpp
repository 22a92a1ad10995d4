/*
 * Interprets a KESTUN program one tick at a time. reset loads the steps from the program source
 * and clears every counter. Each call to step decodes the step under ProgramCounter once, then
 * dispatches on its action to a handler. A handler either advances ProgramCounter through
 * IncProgramStep, or leaves it so the same step runs again next tick; the timer, wait, PLE and
 * loop handlers rely on that repetition. Data-taking and power-law flags pass through SharedState,
 * and the host learns of grid rows, set points and the program's end through optional callbacks.
 */
#include "testrun/kestunengine.h"

#include "core/clock.h"
#include "core/datalibs.h"
#include "core/globalvars.h"
#include "core/livetemperatures.h"
#include "core/sharedstate.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Three-way sign, giving 0 only for exactly zero; the waits read 0 as "the set point is reached".
int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Any unit letter other than F counts as Celsius.
bool isF(const SharedState &st) { return st.tmpt_units == QLatin1Char('F'); }

} // namespace

// Copies the command's fixed fields, then reads each parameter text by the form its format code
// maps to under masks. A number goes to StepParam. A ramp goes to StepTime truncated, so "12.7"
// gives 12. Minutes become milliseconds and hours become seconds times 1000, and unreadable
// durations give 0. Any other form keeps the raw text in that parameter's StepParamStrs slot. When
// both parameters share a form, the second overwrites the first.
ProgStepRec FillProgStep(const KznRecord &rec, const KestunStep &step, const KestunMasks &masks)
{
    ProgStepRec p;
    p.Action = rec.BAction;
    p.StepCmd = rec.BCmd;
    p.ImdPortCmd = rec.BPortCmd;
    p.StepMult = rec.BMultiplier;
    // A parameter count above 2 is capped at 2; a count of 0 or below reads no parameter.
    for (int i = 1; i <= std::min(rec.BParamCount, 2); ++i) {
        const QString &text = i == 1 ? step.param1 : step.param2;
        switch (paramForm(i == 1 ? rec.BParamFmt1 : rec.BParamFmt2, masks)) {
        case ParamForm::Number: p.StepParam = GetNumberParam(text); break;
        case ParamForm::Ramp: p.StepTime = qint64(std::trunc(GetNumberParam(text))); break;
        // Data intervals keep their tenths.
        case ParamForm::Minutes: p.StepTime = intervalMs(text).value_or(0); break;
        case ParamForm::Hours: p.StepTime = durationSeconds(text).value_or(0) * 1000; break;
        default: p.StepParamStrs[size_t(i - 1)] = text; break;
        }
    }
    return p;
}

// The source is only stored here; each reset calls it to read the steps anew.
KestunEngine::KestunEngine(std::function<KestunSteps()> program) : source_(std::move(program)) {}

// Prepares a run. It empties all loop levels and sets ProgramCounter and last_pgm_cnt to -1, so
// the first running tick advances to step 0 and decodes it. Data taking is off (data_interval -1),
// and TempKznRec starts as the bath's null record so status text exists before any step.
void KestunEngine::reset(RunContext &ctx)
{
    SharedState &st = ctx.state();
    steps_ = source_ ? source_() : KestunSteps{};
    loop_number = 0;
    LoopInfo.fill(LoopRec{});
    ProgramCounter = last_pgm_cnt = -1;
    wait_first_in = true;
    st.take_data_point = false;
    wait_direction = 1;
    wait_setpoint = 0;
    last_step_time = 0;
    last_data_count = 0;
    update_time = 0;
    str_stpval.clear();
    st.data_interval = -1;
    st.dataint_cntr = 0;
    st.QkTestInfo.calc_pl = st.QkTestInfo.do_pl = false;
    st.QkTestInfo.phase = 2;
    st.QkTestInfo.azeroing = false;
    TempKznRec = KznCommands(st.AccInfo.acc_bath_type).GetKestinRecord(kzn_null_index);
    pgmstep = {};
    // Anchors the first-record timeout that step checks.
    startedMs_ = ctx.clock().steadyMs();
    shownRow_ = 0;
}

// last_step_time marks when the current step began, for the timers and waits; a loop jump sets
// ProgramCounter directly and does not restamp it.
void KestunEngine::IncProgramStep(RunContext &ctx)
{
    ++ProgramCounter;
    last_step_time = ctx.clock().steadyMs();
}

// Outside the program an empty step is decoded; step checks the counter's bounds itself. Storing
// last_pgm_cnt makes a repeating step decode only once.
void KestunEngine::decode(RunContext &ctx)
{
    const KestunTable &t = KznCommands(ctx.state().AccInfo.acc_bath_type);
    const bool inProgram = ProgramCounter >= 0 && size_t(ProgramCounter) < steps_.size();
    const KestunStep step = inProgram ? steps_[size_t(ProgramCounter)] : KestunStep{};
    TempKznRec = t.record(step.cmd);
    pgmstep = FillProgStep(TempKznRec, step, t.masks());
    last_pgm_cnt = ProgramCounter;
}

// Each tick runs at most one handler. The counter it leaves decides whether the next tick repeats
// this step or decodes another.
StepResult KestunEngine::step(RunContext &ctx)
{
    SharedState &st = ctx.state();
    // With start_test set, the engine gives up once first_record_timeout_ms has passed on the run
    // clock since reset.
    if (!st.test_running) {
        // Waiting for the first numbered live record.
        if (st.start_test && ctx.clock().steadyMs() - startedMs_ > first_record_timeout_ms)
            return StepResult::stalled(QStringLiteral("the instrument sent no live record."));
        return StepResult::ok();
    }
    // The start request is consumed once running, so the timeout cannot fire later in the run.
    st.start_test = false;
    if (ProgramCounter < 0)
        IncProgramStep(ctx);
    // Decodes whenever the counter moved, including a loop's jump back.
    if (last_pgm_cnt != ProgramCounter)
        decode(ctx);
    // Passing the last step or reaching a null-action command completes the run; nothing after a
    // null step runs.
    if (size_t(ProgramCounter) >= steps_.size() || pgmstep.Action == ActionType::NullCmd) {
        ctx.completeRun();
        return StepResult::ok();
    }

    StepResult result = StepResult::ok();
    const QString &cmd = pgmstep.StepCmd;
    switch (pgmstep.Action) {
    case ActionType::ViscCmd:
        // SZR stores the torque of live channel 1 as the zero offset and moves on in the same
        // tick.
        if (cmd == QLatin1String("SZR")) {
            st.zero_offset = GetTorque(st, st.liveadc[1]);
            IncProgramStep(ctx);
        } else {
            result = speedStep(ctx);
        }
        break;
    case ActionType::ThCtrlCmd: temperatureStep(ctx); break;
    // Holds until StepTime ms have passed since the step began. Meanwhile the time left is shown
    // in whole seconds, because the integer division truncates: StepTime 90000 with 61500 elapsed
    // shows 28 s.
    case ActionType::DTimerCmd: {
        const qint64 now = ctx.clock().steadyMs();
        if (now >= last_step_time + pgmstep.StepTime) {
            IncProgramStep(ctx);
        } else {
            update_time = now - last_step_time;
            str_stpval = TimeInterval(double((pgmstep.StepTime - update_time) / 1000), false, false, true);
        }
        break;
    }
    case ActionType::UTimerCmd: waitStep(ctx); break;
    case ActionType::DataCmd: dataStep(ctx); break;
    case ActionType::LoopCmd: loopStep(ctx); break;
    default: IncProgramStep(ctx); break; // steps that do nothing
    }
    // The 1-based grid row is reported only on change and only inside the program, so the final
    // advance past the end is not reported.
    if (result.kind == StepResult::Kind::Continue) {
        const int row = ProgramCounter + 1;
        if (row != shownRow_ && size_t(ProgramCounter) < steps_.size()) {
            shownRow_ = row;
            if (rowChanged)
                rowChanged(row);
        }
    }
    return result;
}

// Sets the speed and advances in one tick. SSI adds the parameter to the current speed, so 100 rpm
// with SSI 25 gives 125. In shear-rate mode the target is turned into rpm through the geometry's
// src; if that fails, the run stalls on this step. The rpm is clamped to 0..MinMaxSpeed[2].
StepResult KestunEngine::speedStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    const bool shearRate = st.spd_units == QLatin1String("SR");
    const double src = st.geometry.src;
    double target = pgmstep.StepParam;
    if (pgmstep.StepCmd == QLatin1String("SSI")) {
        // The increment is in the unit speeds are entered in.
        const double current = shearRate ? SRateCalc(st.curr_rpm, src) : st.curr_rpm;
        target = current + pgmstep.StepParam;
    }
    if (shearRate) {
        double rpm = 0;
        QString text;
        if (!SRateToRPM(target, src, rpm, text))
            return StepResult::stalled(QStringLiteral("a shear rate cannot be turned into a speed: the geometry has no "
                                                      "shear-rate factor."));
        target = rpm;
    }
    target = std::clamp(target, 0.0, MinMaxSpeed[2]);
    GotoSpeed(st, target, 1);
    IncProgramStep(ctx);
    return StepResult::ok();
}

// With no accessory connected the step sends nothing but still advances. The set point is shown in
// F when F is chosen. For example, STI 5 from a set point of 77 F gives 25 + 5 = 30 C, stored as
// 86 F.
void KestunEngine::temperatureStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    if (st.AccInfo.acc_connected) {
        double t = pgmstep.StepParam;
        if (pgmstep.StepCmd == QLatin1String("STI")) {
            // The increment is in degrees C, as the program's temperatures are.
            const double current = isF(st) ? FtoC(st.curr_tsetpoint) : st.curr_tsetpoint;
            t = current + pgmstep.StepParam;
        }
        st.curr_temperature = isF(st) ? CtoF(t) : t;
        if (controlToTmpt)
            controlToTmpt(st.curr_temperature, int(pgmstep.StepTime));
    }
    IncProgramStep(ctx);
}

// Runs every tick until the watched value reaches or crosses the set point. WPT watches live
// channel 1, WDP the points taken since the wait began, and other commands the shown sample
// temperature. The first tick captures the point count, the set point and the side the value
// starts on. Later ticks end the wait when the side becomes 0 or flips: WDP 10 ends once ten new
// points exist.
void KestunEngine::waitStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    const QString &cmd = pgmstep.StepCmd;
    update_time = ctx.clock().steadyMs() - last_step_time;
    const qint64 rows = pointsTaken ? pointsTaken() : 0;
    if (wait_first_in)
        last_data_count = rows;
    double v = 0;
    if (cmd == QLatin1String("WPT"))
        v = st.livedata[1];
    else if (cmd == QLatin1String("WDP"))
        v = double(rows - last_data_count);
    else
        v = ShownSampleTemperature(st);
    str_stpval = cmd == QLatin1String("WDP") ? QString::number(qint64(v)) : FormatData(v, 1000, true);
    const bool wts = cmd == QLatin1String("WTS");
    if (wait_first_in) {
        wait_first_in = false;
        wait_setpoint = pgmstep.StepParam;
        if (isF(st) && cmd == QLatin1String("WTP"))
            wait_setpoint = CtoF(wait_setpoint);
        // The band around the set point is a width: in degrees F it is wider, not shifted.
        if (isF(st) && wts)
            wait_setpoint *= 1.8;
        wait_direction = sign(wait_setpoint - v);
    }
    int d = 0;
    // For WTS the set point is a half-width around FastHeat.orig_stpt. d is 1 outside the band and
    // 0 inside, and wait_direction follows d, so only being inside ends the wait. With orig 25 and
    // width 2, 26 ends it and 28 does not.
    if (wts) {
        const double s = st.FastHeat.orig_stpt;
        d = v >= s + wait_setpoint || v <= s - wait_setpoint ? 1 : 0;
        wait_direction = d;
    } else {
        d = sign(wait_setpoint - v);
    }
    if (d == 0 || d != wait_direction) {
        // Re-armed so the next wait step captures fresh values.
        wait_first_in = true;
        IncProgramStep(ctx);
    }
}

void KestunEngine::dataStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    TQTestRec &q = st.QkTestInfo;
    const QString &cmd = pgmstep.StepCmd;
    // DCI sets the interval in ms, capped to int, with the counter in seconds and its elapsed time
    // cleared. DSP asks for one point, and DSD turns the interval off.
    if (cmd == QLatin1String("DCI")) {
        st.data_interval = int(std::min<qint64>(pgmstep.StepTime, std::numeric_limits<int>::max()));
        st.dataint_cntr = st.data_interval / 1000.0;
        st.dataint_time = 0;
        IncProgramStep(ctx);
    } else if (cmd == QLatin1String("DSP")) {
        st.take_data_point = true;
        IncProgramStep(ctx);
    } else if (cmd == QLatin1String("DSD")) {
        st.data_interval = -1;
        st.dataint_cntr = -1 / 1000.0;
        IncProgramStep(ctx);
    } else if (cmd == QLatin1String("PLS")) {
        if (!q.do_pl) {
            q.do_pl = true;
            q.calc_pl = false;
        }
        IncProgramStep(ctx);
    } else if (cmd == QLatin1String("PLE")) {
        // The fit of the section is made with the next record; the program goes on after it.
        if (q.do_pl) {
            q.do_pl = false;
            q.calc_pl = true;
        } else if (!q.calc_pl) {
            IncProgramStep(ctx);
        }
    } else {
        IncProgramStep(ctx);
    }
}

// Counted loops, one LoopRec per nesting level in LoopInfo[1..maxloops].
void KestunEngine::loopStep(RunContext &ctx)
{
    // The first LSC opens level 1. A later LSC opens the next level unless the current level
    // started at this very step, which is a loop coming back to its own LSC; no level is opened
    // past maxloops. A level's count and start line are set only on first entry, so re-running the
    // LSC on each pass keeps the count.
    if (pgmstep.StepCmd == QLatin1String("LSC")) {
        if (loop_number == 0)
            loop_number = 1;
        else if (loop_number < maxloops && LoopInfo[size_t(loop_number)].looplinenum != ProgramCounter)
            ++loop_number;
        LoopRec &l = LoopInfo[size_t(loop_number)];
        if (l.loop_first_in && !l.in_loop) {
            l.in_loop = true;
            l.loopcounter = int(std::trunc(pgmstep.StepParam));
            l.loop_first_in = false;
            l.looplinenum = ProgramCounter;
        }
        IncProgramStep(ctx);
        return;
    }
    // LEC: with no loop open the step holds until the run is stopped.
    if (loop_number == 0 || !LoopInfo[size_t(loop_number)].in_loop)
        return;
    // For example, LSC 3 gives three passes: LEC takes 3 to 2 and jumps, takes 2 to 1 and jumps,
    // then takes 1 to 0 and exits. The jump lands on the LSC line, which runs again and steps into
    // the body.
    LoopRec &l = LoopInfo[size_t(loop_number)];
    if (--l.loopcounter > 0) {
        ProgramCounter = l.looplinenum;
    } else {
        l = LoopRec{};
        --loop_number;
        IncProgramStep(ctx);
    }
}

// Execute text of the command last decoded.
QString KestunEngine::statusText(const RunContext &) const { return TempKznRec.BExecuteText; }

// steptime shows, in whole seconds, the elapsed time a timer or wait last stored. loopcnt shows
// the innermost open level's remaining count, and is empty outside loops.
void KestunEngine::statusPanel(const RunContext &, TestStatusTexts &texts) const
{
    texts.stpstat = TempKznRec.BExecuteText;
    texts.steptime = TimeInterval(double(update_time / 1000), false, false, true);
    texts.nxtrdg = str_stpval;
    texts.loopcnt = loop_number > 0 ? QString::number(LoopInfo[size_t(loop_number)].loopcounter) : QString();
}

// Only notifies the host; the engine's state stays until the next reset.
void KestunEngine::completed(RunContext &)
{
    if (programEnded)
        programEnded();
}

} // namespace kv
