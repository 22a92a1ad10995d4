/*
 * Runs a whole test in one process. The constructor puts the simulator's factory memory record and
 * geometry into the shared state, joins the link, the data taker and the run controller, and
 * stores a header row whose id becomes dataId. start puts a speed-plan step function on both
 * scripted engines and sends wm_executetest. poll carries one frame to the simulator and its reply
 * back into the link, and ticks the run on every second poll. Rows are read back from the
 * permanent tables by dataId.
 */
#include "looprig.h"

#include "instrument/vktcomms.h"

#include <memory>

namespace kvtest {

using namespace kv;

LoopRig::LoopRig(QSqlDatabase db, const Dialect &d, const sim::SimConfig &cfg)
    : link(st, dialogs, settings, clock, timers, ports), parts(st, dialogs, clock, timers, db, d), sim(cfg, clock)
{
    // The header built below takes tqmult from this memory record, so the record must be set
    // before the header is stored.
    st.currentMemRec = sim::SimInstrument::factoryMemory(cfg.serial);
    st.geometry.src = float(cfg.src);
    st.geometry.smc = float(cfg.smc);
    st.vktconnected = true;
    // These two calls connect the parts: records parsed by the link go to the data taker, and the
    // run controller works through the link.
    link.setDataTakingHooks(&parts.data);
    parts.runs.setLink(&link);

    TestHeaderRow h;
    h.ser_num = cfg.serial;
    h.test_num = QStringLiteral("LOOP");
    h.CreateDate = clock.now();
    h.testtype = 1;
    h.tqmult = st.currentMemRec.TorqueMult;
    // Every later lookup uses this id: start passes it as testnumber, and rawRows and plRows
    // filter on it.
    dataId = parts.store.insertHeader(h);
}

std::function<StepResult(RunContext &)> planSteps(const SpeedPlan &plan, StepHook beforeStep)
{
    // start copies the returned function into two engines. The shared_ptr lets every copy use one
    // step index and lets the lambda change it, while plan is captured by value.
    auto index = std::make_shared<std::size_t>(0);
    return [plan, beforeStep, index](RunContext &ctx) -> StepResult {
        SharedState &s = ctx.state();
        TQTestRec &q = s.QkTestInfo;
        // First step: the run is started, the record is set for interval data (datamode 1) with a
        // zero hold clock, and the first speed is set. This reads plan.rpm.front(), so the plan
        // must hold at least one speed.
        if (s.start_test) {
            ScriptEngine::start(s);
            q.phase = 2;
            q.datamode = 1;
            q.do_pl = plan.powerLaw;
            q.datatime = plan.datatime;
            q.last_holdtime = 0;
            *index = 0;
            GotoSpeed(s, plan.rpm.front(), 1);
            return StepResult::ok();
        }
        // A hook that returns a result ends the step with that result. Returning nullopt lets the
        // plan go on.
        if (beforeStep)
            if (const auto r = beforeStep(ctx))
                return *r;
        if (plan.pointEveryTick)
            s.take_data_point = true;
        // Each speed is held until last_holdtime reaches holdSec. For example, holdSec 1 with rpm
        // {100, 200} holds 100, then 200, and completes the run at the first step after 200's hold
        // is over.
        if (q.last_holdtime < plan.holdSec)
            return StepResult::ok();
        // The index moves on only once a hold is over. Past the last speed, the run is completed
        // and no speed is set.
        if (++*index >= plan.rpm.size()) {
            ctx.completeRun();
            return StepResult::ok();
        }
        GotoSpeed(s, plan.rpm[*index], 1);
        q.last_holdtime = 0;
        return StepResult::ok();
    };
}

bool LoopRig::start(const SpeedPlan &plan)
{
    // The member beforeStep is read again at every step, so a test can set or change it after
    // start.
    parts.engine.onStep = planSteps(plan, [this](RunContext &ctx) {
        return beforeStep ? beforeStep(ctx) : std::nullopt;
    });
    // Both scripted engines get the same steps, so the plan runs whichever engine testType picks
    // (1 Quick Test, 3 Quick Steps).
    parts.quickSteps.onStep = parts.engine.onStep;
    st.test_type = plan.testType;
    st.test_number = templateId;
    st.testnumber = dataId;
    // The dispatcher hands this message to RunController::WMExecuteTest. A zero return is a
    // refused start.
    return parts.dispatcher.send(wm_executetest) != 0;
}

void LoopRig::poll()
{
    // When no command is pending, vktcmds[3] is framed and sent. The last byte of each frame is
    // chopped before it crosses to the other side.
    const QByteArray frame = link.lastcmd.isEmpty() ? FrameCommand(vktcmds[3]) : link.lastcmd;
    if (const auto reply = sim.handleLine(frame.chopped(1)))
        link.NewDataPoint(reply->chopped(1));
    else
        link.lastcmd = FrameCommand(vktcmds[3]);
    // The run ticks on polls 2, 4, 6 and so on.
    if (++polls % 2 == 0)
        parts.runs.DashTimerTimer();
}

bool LoopRig::pollUntil(const std::function<bool()> &pred, qint64 maxPolls)
{
    for (qint64 i = 0; i < maxPolls; ++i) {
        if (pred())
            return true;
        poll();
    }
    // The predicate is checked once more after the last poll, so maxPolls 0 only tests it.
    return pred();
}

std::vector<RawDataRow> LoopRig::rawRows() { return parts.store.rawRows(RunTables::Permanent, dataId); }
std::vector<PLDataRow> LoopRig::plRows() { return parts.store.plRows(RunTables::Permanent, dataId); }

// This reads the three hex digits after "R0". For example, "R000A" gives 10, and text that does
// not parse gives 0.
int recordNumber(const RawDataRow &row) { return row.rawdata.mid(2, 3).toInt(nullptr, 16); }

} // namespace kvtest
