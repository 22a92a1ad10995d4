// Runs started, ticked and completed through the run controller, with the real link handing every
// record of the simulator's instrument model to the data taking, on SQLite and on PostgreSQL.
#include "looprig.h"

#include "core/globalvars.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "datastore/upgrade.h"
#include "instrument/livedecode.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"

#include <testdatabase.h>

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace kv;
using namespace kvtest;

namespace {

// Names each instantiation after its backend, so failures read as SQLite or PostgreSQL.
std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return backendName(info.param); }

// The simulator config for a Newtonian fluid of the given cp, with stepPerPoll set. The other
// configs here start from this one.
sim::SimConfig newtonian(double cp)
{
    sim::SimConfig c;
    c.serial = QStringLiteral("K7654321");
    c.fluid.kind = sim::FluidModel::Kind::Newtonian;
    c.fluid.cp = cp;
    c.stepPerPoll = true;
    return c;
}

sim::SimConfig powerLawFluid(double k, double n)
{
    // Reuses the Newtonian config's serial and stepPerPoll; the fluid parameters are then replaced
    // below.
    sim::SimConfig c = newtonian(0);
    c.fluid.kind = sim::FluidModel::Kind::PowerLaw;
    c.fluid.k = k;
    c.fluid.n = n;
    return c;
}

// The instrument's run clock of a record: its number counted on over every wrap since the run began.
class Unwrapper {
public:
    // Any record number smaller than the previous one counts as exactly one wrap and adds
    // rec_num_wrap to the base. Equal numbers add nothing. For example, calls with 5 and then 2
    // return 5 and rec_num_wrap + 2. The first call cannot wrap, because last_ starts at 0.
    int operator()(int recnum)
    {
        if (recnum < last_)
            base_ += rec_num_wrap;
        last_ = recnum;
        return base_ + recnum;
    }

private:
    int base_ = 0, last_ = 0;
};

class RunTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // When the backend is not available, tdb stays null, and every test returns early on that
        // check.
        if (!backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<TestDatabase>(GetParam());
    }
    LoopRig &rig(const sim::SimConfig &cfg = newtonian(500))
    {
        // The rig is built once, with the first config passed in. Later configs are ignored until
        // rig_ is reset, which is why the looping tests reset it before each case.
        if (!rig_)
            rig_ = std::make_unique<LoopRig>(tdb->db(), tdb->dialect(), cfg);
        return *rig_;
    }
    bool runToEnd(LoopRig &r, qint64 maxPolls = 100000)
    {
        // Returns false if the run is still going after maxPolls polls.
        return r.pollUntil([&] { return !r.parts.runs.runInProgress(); }, maxPolls);
    }
    // The motor has been told to stop and the instrument has done so.
    static bool motorStopped(LoopRig &r)
    {
        // Ten polls give the queued stop time to reach the simulator before pulses and rpm are
        // read.
        for (int i = 0; i < 10; ++i)
            r.poll();
        return r.sim.pulses() == 0 && r.st.curr_rpm == 0;
    }

    // tdb is declared before rig_, so rig_ is destroyed first, while the database it was built on
    // still exists.
    std::unique_ptr<TestDatabase> tdb;
    std::unique_ptr<LoopRig> rig_;
};

TEST_P(RunTest, ARunStoresWhatTheInstrumentMeasuredWithItsOwnClock)
{
    LocaleGuard c("C"); // the stored run times carry the locale's decimal separator
    if (!tdb)
        return;
    LoopRig &r = rig();
    r.parts.runs.startTicking();
    ASSERT_TRUE(r.start({{50, 100, 200}, 3, QStringLiteral("00:01")}));
    EXPECT_EQ(r.parts.runs.tickIntervalMs(), run_tick_ms);
    // Starting queues exactly two frames, PS0 then PS1, and nothing else.
    EXPECT_EQ(r.st.transmit_buffer.frames(), (QList<QByteArray>{FrameCommand("PS0"), FrameCommand("PS1")}));
    EXPECT_EQ(r.parts.hooks.lockouts, QList<bool>{true});
    EXPECT_EQ(r.parts.hooks.prepared, QList<int>{1});
    EXPECT_EQ(r.parts.hooks.shown, 1);
    EXPECT_TRUE(r.parts.hooks.stopEnabled);
    EXPECT_TRUE(r.parts.dispatcher.sent.contains(RecordingDispatcher::Sent{wm_closewindow, 0, 1}));
    ASSERT_TRUE(runToEnd(r));

    const std::vector<RawDataRow> rows = r.rawRows();
    ASSERT_GE(rows.size(), 8u);
    // Resolution: a tenth of a percent of torque, and the columns' one decimal.
    const double smc = 500, tqmult = r.st.currentMemRec.TorqueMult;
    // The allowed stress error is one step of a tenth of a percent of torque, scaled by the torque
    // multiplier over the 500 cP scale, plus half of the stored one decimal.
    const double stressStep = 0.05 * tqmult * 100.0 / smc + 0.05;
    Unwrapper clockOf;
    double lastTime = 0;
    for (const RawDataRow &row : rows) {
        SCOPED_TRACE(row.rawdata.toStdString());
        EXPECT_EQ(row.DataID, r.dataId);
        // For this Newtonian fluid the shear rate follows the speed. The stress is then cp/100 ×
        // rate, and the viscosity error is the stress error divided by the rate.
        EXPECT_NEAR(row.srate, row.speed, 0.051);
        EXPECT_NEAR(row.sstress, 500.0 / 100.0 * row.srate, stressStep + 0.05 * 5);
        EXPECT_NEAR(row.viscosity, 500.0, (stressStep + 0.25) / row.srate * 100.0 + 0.05);
        EXPECT_NEAR(row.temperature, 25.0, 0.1);
        EXPECT_EQ(row.bathtemp, 0.0);
        // docalc stays 0 because this plan asks for no power-law fit.
        EXPECT_EQ(row.docalc, 0);
        // The stored run time is the instrument's record count times its sample rate, to the tenth.
        const int records = clockOf(recordNumber(row));
        EXPECT_EQ(row.testtime, TimeInterval(records * 0.1, false, true, true));
        EXPECT_EQ(row.dataint, QStringLiteral("00:01.0"));
        // Run times must rise strictly from row to row.
        EXPECT_GT(records * 0.1, lastTime);
        lastTime = records * 0.1;
    }
    // Rows a second apart: ten records each.
    Unwrapper again;
    int previous = again(recordNumber(rows.front()));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const int records = again(recordNumber(rows[i]));
        // One row per second at 0.1 s per record makes consecutive rows exactly ten records apart.
        EXPECT_EQ(records - previous, 10) << i;
        previous = records;
    }

    EXPECT_EQ(r.parts.engine.completions, 1);
    EXPECT_EQ(r.parts.engine.cancels, 0);
    EXPECT_EQ(r.parts.hooks.completed, QStringList{"Quick Test Complete"});
    EXPECT_EQ(r.parts.hooks.statuses.last(), qMakePair(QStringLiteral("Quick Test Complete"), 16));
    EXPECT_TRUE(r.parts.hooks.statuses.contains(qMakePair(QStringLiteral("Quick Test - Scripted"), 17)));
    EXPECT_EQ(r.parts.hooks.lockouts, (QList<bool>{true, false}));
    // At the end, the run type returns to 0, the tick returns to its idle interval but stays
    // armed, and the motor has stopped.
    EXPECT_EQ(r.st.test_type, 0);
    EXPECT_TRUE(r.st.test_stoping);
    EXPECT_EQ(r.parts.runs.tickIntervalMs(), idle_tick_ms);
    EXPECT_TRUE(r.parts.runs.tickArmed());
    EXPECT_TRUE(motorStopped(r));
    EXPECT_TRUE(r.dialogs.shown.isEmpty()) << r.dialogs.texts().join('\n').toStdString();
}

TEST_P(RunTest, TheRunClockStartsAtTheInstrumentsRestart)
{
    LocaleGuard c("C"); // the stored run times carry the locale's decimal separator
    if (!tdb)
        return;
    LoopRig &r = rig();
    // The instrument has been counting for a while before the run.
    for (int i = 0; i < 700; ++i)
        r.poll();
    ASSERT_TRUE(r.start({{100}, 3, QStringLiteral("00:01")}));
    // A tick at once, while the restart is still queued and an older record is on its way.
    r.parts.runs.DashTimerTimer();
    EXPECT_TRUE(r.st.start_test);
    ASSERT_TRUE(runToEnd(r));
    const std::vector<RawDataRow> rows = r.rawRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const RawDataRow &row : rows)
        EXPECT_EQ(row.testtime, TimeInterval(recordNumber(row) * 0.1, false, true, true)) << row.rawdata.toStdString();
    // The first row at 1.0 s shows that the clock restarted with the run instead of counting on
    // from the 700 earlier polls.
    EXPECT_EQ(rows.front().testtime, QStringLiteral("00:00:01.0"));
}

TEST_P(RunTest, ARunOverTheRecordNumberWrapKeepsItsClockAndOrder)
{
    if (!tdb)
        return;
    LoopRig &r = rig();
    SpeedPlan plan{{100}, 260, QStringLiteral("00:00")};
    // A point every tick over 260 s gives more than a thousand rows, enough to cross the
    // record-number wrap once.
    plan.pointEveryTick = true;
    ASSERT_TRUE(r.start(plan));
    ASSERT_TRUE(runToEnd(r));
    const std::vector<RawDataRow> rows = r.rawRows();
    ASSERT_GT(rows.size(), 1000u);
    Unwrapper clockOf;
    int last = 0, wraps = 0;
    for (const RawDataRow &row : rows) {
        const int recnum = recordNumber(row);
        wraps += recnum < last;
        const int records = clockOf(recnum);
        // ASSERT stops at the first bad row, so one break does not flood the output with failures.
        ASSERT_EQ(row.testtime, TimeInterval(records * 0.1, false, true, true)) << row.rawdata.toStdString();
        last = recnum;
    }
    EXPECT_EQ(wraps, 1);
    // The run ended within a tick (two records) of its last row.
    EXPECT_LE(r.st.QkTestInfo.total_testtime - clockOf(recordNumber(rows.back())) * 0.1, 0.2 + 1e-9);
}

TEST_P(RunTest, APowerLawFluidGivesItsConstants)
{
    if (!tdb)
        return;
    LoopRig &r = rig(powerLawFluid(50, 0.5));
    // Five speeds in one section give the fit enough points. The fitted n' and k' must come back
    // as the simulator's 0.5 and 50.
    SpeedPlan plan{{25, 50, 100, 200, 400}, 2, QStringLiteral("00:01")};
    plan.powerLaw = true;
    ASSERT_TRUE(r.start(plan));
    ASSERT_TRUE(runToEnd(r));

    // One section, fitted when the run ended.
    const std::vector<PLDataRow> pl = r.plRows();
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl[0].nprime, 0.5, 0.005);
    EXPECT_NEAR(pl[0].kprime, 50.0, 0.5);
    EXPECT_GT(pl[0].correlation, 0.99);
    EXPECT_NEAR(pl[0].avgtemp, 25.0, 0.1);
    EXPECT_EQ(pl[0].DataID, r.dataId);
    EXPECT_EQ(pl[0].disp_units, QStringLiteral("0:0:0"));
    for (const RawDataRow &row : r.rawRows())
        EXPECT_EQ(row.docalc, 1);
    EXPECT_TRUE(r.parts.fits.logged.isEmpty());
    EXPECT_EQ(r.parts.hooks.plRows, 1);
}

// Showing degrees F changes no stored temperature: rows and fitted sections stay in degrees C.
TEST_P(RunTest, ARunShownInFahrenheitStoresCelsius)
{
    if (!tdb)
        return;
    LoopRig &r = rig(powerLawFluid(50, 0.5));
    // Only the display unit is switched to F. The simulated fluid stays at 25 °C.
    r.st.tmpt_units = QLatin1Char('F');
    SpeedPlan plan{{50, 100, 200}, 2, QStringLiteral("00:01")};
    plan.powerLaw = true;
    ASSERT_TRUE(r.start(plan));
    ASSERT_TRUE(runToEnd(r));

    const std::vector<RawDataRow> rows = r.rawRows();
    ASSERT_FALSE(rows.empty());
    for (const RawDataRow &row : rows)
        EXPECT_NEAR(row.temperature, 25.0, 0.1);
    const std::vector<PLDataRow> pl = r.plRows();
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl[0].avgtemp, 25.0, 0.1);
}

TEST_P(RunTest, StopBeforeTheFirstRecordStoresNothing)
{
    if (!tdb)
        return;
    // Two passes, each on a fresh rig: stopping before the engine has stepped, and stopping after
    // it has stepped but before any record was taken.
    for (bool engineStepped : {false, true}) {
        SCOPED_TRACE(engineStepped ? "after the first step" : "before the first step");
        rig_.reset();
        LoopRig &r = rig();
        ASSERT_TRUE(r.start({{100}, 10}));
        if (engineStepped) {
            ASSERT_TRUE(r.pollUntil([&] { return r.st.test_running; }, 10));
            ASSERT_EQ(r.parts.data.recordsInRun(), 0);
        }
        r.parts.runs.stop_btnClick();
        EXPECT_FALSE(r.parts.runs.runInProgress());
        // Stopping posts exactly one test-complete message.
        EXPECT_EQ(r.parts.dispatcher.count(wm_testcomplete), 1);
        // Twenty further polls must not bring in a late row after the stop.
        for (int i = 0; i < 20; ++i)
            r.poll();
        EXPECT_TRUE(r.rawRows().empty());
        EXPECT_TRUE(r.plRows().empty());
        // A stop with nothing taken counts as a cancel, not a completion, and fires no completion
        // hook.
        EXPECT_EQ(r.parts.engine.cancels, 1);
        EXPECT_EQ(r.parts.engine.completions, 0);
        EXPECT_TRUE(r.parts.hooks.completed.isEmpty());
        EXPECT_EQ(r.parts.hooks.statuses.last(), qMakePair(QStringLiteral("Test Not Running"), 16));
        EXPECT_EQ(r.parts.hooks.lockouts, (QList<bool>{true, false}));
        EXPECT_EQ(r.st.test_type, 0);
        EXPECT_TRUE(motorStopped(r));
        // The simulator's log holds frames without the last byte of FrameCommand's form, so the
        // expected frame is chopped to match.
        EXPECT_TRUE(r.sim.frameLog().contains(FrameCommand("PS0").chopped(1)));
    }
}

TEST_P(RunTest, AStalledOrFailingStepCompletesTheRunWithTheMotorStopped)
{
    if (!tdb)
        return;
    struct Case {
        const char *name;
        std::function<std::optional<StepResult>(RunContext &)> fault;
        const char *message;
    };
    const Case cases[] = {
        {"stalled", [](RunContext &) { return StepResult::stalled(QStringLiteral("no answer from the bath")); },
         "The test was stopped: no answer from the bath"},
        {"throws", [](RunContext &) -> std::optional<StepResult> { throw std::runtime_error("speed table is empty"); },
         "The test was stopped: speed table is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig_.reset();
        LoopRig &r = rig();
        r.parts.runs.startTicking();
        // The hook lets steps run normally until 3 s of run time, so some rows are taken before
        // the fault. The lambda holds c by reference, which stays valid for the whole pass.
        r.beforeStep = [&](RunContext &ctx) -> std::optional<StepResult> {
            if (ctx.state().QkTestInfo.total_testtime < 3.0)
                return std::nullopt;
            return c.fault(ctx);
        };
        ASSERT_TRUE(r.start({{100}, 60}));
        // A cap of 1000 polls means the fault has to end the run long before its 60 s plan would.
        ASSERT_TRUE(runToEnd(r, 1000));
        EXPECT_EQ(r.dialogs.texts(), QStringList{QString::fromLatin1(c.message)});
        // The rows taken before the fault are kept, and the run is completed as any other.
        EXPECT_GE(r.rawRows().size(), 2u);
        EXPECT_EQ(r.parts.engine.completions, 1);
        EXPECT_EQ(r.parts.hooks.lockouts, (QList<bool>{true, false}));
        EXPECT_TRUE(motorStopped(r));
        EXPECT_TRUE(r.parts.runs.tickArmed());
        EXPECT_EQ(r.parts.runs.tickIntervalMs(), idle_tick_ms);
    }
}

TEST_P(RunTest, ARefusedStartSaysWhyAndChangesNothing)
{
    if (!tdb)
        return;
    struct Case {
        const char *name;
        std::function<void(LoopRig &)> arrange;
        const char *message;
    };
    const Case cases[] = {
        {"no instrument", [](LoopRig &r) { r.st.vktconnected = false; },
         "The test cannot start: no instrument is connected."},
        {"bad sample rate", [](LoopRig &r) { r.st.badSampRate = true; },
         "The test cannot start: the instrument's sample rate is not usable (0 or 65535); check its memory block."},
        {"no database", [](LoopRig &r) { r.parts.data.setStore(nullptr); },
         "The test cannot start: no database is connected."},
        {"already running", [](LoopRig &r) { r.st.test_running = true; },
         "The test cannot start: a test is already running."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig_.reset();
        LoopRig &r = rig();
        c.arrange(r);
        // Each refusal shows its one message and leaves everything untouched: no frame queued, no
        // start_test, no lockout and no engine reset.
        EXPECT_FALSE(r.start({{100}, 10}));
        EXPECT_EQ(r.dialogs.texts(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_TRUE(r.st.transmit_buffer.isEmpty());
        EXPECT_FALSE(r.st.start_test);
        EXPECT_TRUE(r.parts.hooks.lockouts.isEmpty());
        EXPECT_EQ(r.parts.engine.resets, 0);
    }
    // A kind of run with no engine.
    rig_.reset();
    LoopRig &r = rig();
    // A plain start then stop leaves no run in progress, so the later refusal comes from the run
    // type and not from the already-running check.
    r.start({{100}, 10});
    r.parts.runs.stop_btnClick();
    r.st.test_type = 2;
    // Clears the start's dialogs so that only the refusal's message is compared.
    r.dialogs.shown.clear();
    EXPECT_EQ(r.parts.runs.WMExecuteTest(), false);
    EXPECT_EQ(r.dialogs.texts(), QStringList{"The test cannot start: this kind of test is not available."});
}

TEST_P(RunTest, ASecondCompletionOnlyDisablesStop)
{
    if (!tdb)
        return;
    LoopRig &r = rig();
    ASSERT_TRUE(r.start({{100}, 1}));
    ASSERT_TRUE(runToEnd(r));
    const int completions = r.parts.engine.completions;
    r.parts.hooks.stopEnabled = true;
    // The buffer is emptied so that any frame a second completion queued would show up.
    r.st.transmit_buffer.clear();
    r.parts.runs.WMTestComplete(0);
    EXPECT_FALSE(r.parts.hooks.stopEnabled);
    EXPECT_EQ(r.parts.engine.completions, completions);
    EXPECT_TRUE(r.st.transmit_buffer.isEmpty());
}

TEST_P(RunTest, ClosingDuringARunCompletesAndStoresIt)
{
    if (!tdb)
        return;
    LoopRig &r = rig(newtonian(500));
    SpeedPlan plan{{50, 100, 200}, 30, QStringLiteral("00:01")};
    plan.powerLaw = true;
    ASSERT_TRUE(r.start(plan));
    // Waits for 45 s of run time inside the 30-per-speed plan, so the run is closed part way
    // through.
    ASSERT_TRUE(r.pollUntil([&] { return r.st.QkTestInfo.total_testtime >= 45; }, 10000));
    r.parts.runs.completeForClose();
    EXPECT_FALSE(r.parts.runs.runInProgress());
    EXPECT_EQ(r.parts.engine.completions, 1);
    EXPECT_GE(r.rawRows().size(), 40u);
    // The section in progress is fitted and stored before the run ends.
    EXPECT_EQ(r.plRows().size(), 1u);
    EXPECT_TRUE(motorStopped(r));
}

TEST_P(RunTest, ADatabaseFailureIsShownOnceAndTheRunGoesOnButDoesNotEndComplete)
{
    if (!tdb)
        return;
    LoopRig &r = rig();
    // Points the file of unstored rows into the temporary environment, where the check on u.file
    // looks for it.
    r.st.All_user_doc_data_path = r.env.path(QStringLiteral("data/"));
    // The database stays away: the run's end waits a short while for it, and its writer tries often.
    r.parts.runs.setStoreWaitMs(500);
    r.parts.data.writer().setRetryMs(10);
    r.parts.runs.startTicking();
    ASSERT_TRUE(r.start({{100}, 8}));
    ASSERT_TRUE(r.pollUntil([&] { return r.parts.data.pointsTaken() >= 2; }, 1000));
    // Storage runs apart from the polling, so qWaitFor processes events until every point taken so
    // far is in the table. stored then counts exactly the rows saved before the drop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.parts.data.rawRowsStored() == r.parts.data.pointsTaken(); }, 60000));
    const qint64 stored = qint64(r.rawRows().size());
    // Dropping the table makes every later raw-row insert fail.
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("DROP TABLE qor_rawdata"));
    ASSERT_TRUE(runToEnd(r));
    // The first refused point is shown, the others counted; the end says what was not stored, and where.
    ASSERT_EQ(r.dialogs.shown.size(), 2) << r.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(r.dialogs.texts().first().startsWith("Error Adding Raw Data Record:  qor_rawdata  "))
        << r.dialogs.texts().first().toStdString();
    // The later failures are counted through repeats instead of raising more dialogs.
    EXPECT_GE(r.parts.hooks.repeats.size(), 3);
    EXPECT_EQ(r.parts.engine.completions, 1);
    ASSERT_TRUE(r.parts.data.unstored());
    const RunDataTaker::Unstored &u = *r.parts.data.unstored();
    // The unstored count is every point taken after the drop.
    EXPECT_EQ(u.points, r.parts.data.pointsTaken() - stored);
    EXPECT_TRUE(u.file.startsWith(r.env.path(QStringLiteral("data")))) << u.file.toStdString();
    EXPECT_TRUE(r.dialogs.texts().last().startsWith(QStringLiteral("The test's data were not all stored: the database did "
                                                                    "not take %1 of its %2 points")
                                                        .arg(u.points)
                                                        .arg(r.parts.data.pointsTaken())))
        << r.dialogs.texts().last().toStdString();
    EXPECT_TRUE(r.dialogs.texts().last().contains(u.file));
    EXPECT_TRUE(r.parts.hooks.completed.isEmpty());
    EXPECT_EQ(r.parts.hooks.notComplete, QStringList{QStringLiteral("Quick Test Not Complete - %1 points not stored").arg(u.points)});
}

TEST_P(RunTest, TheBathGoesToStandbyAtCompletion)
{
    if (!tdb)
        return;
    struct Case {
        const char *name;
        bool accessory;
        int accType;
        bool standby;
        double expected; // curr_temperature afterwards
        bool sent;       // a set point goes to the bath
    };
    const Case cases[] = {
        {"no accessory", false, 1, true, 40.0, false},
        {"OstrelBath", true, 3, false, -22.0, true},
        {"OstrelBath W/PID", true, 4, true, -22.0, true},
        {"stand-by checked", true, 1, true, 30.0, true},
        {"stand-by unchecked", true, 2, false, 40.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig_.reset();
        LoopRig &r = rig();
        // The temperature control lives only for this pass, and the run controller is pointed at
        // it.
        TmptControl tmpt(r.st);
        r.parts.runs.setTemperatureControl(&tmpt);
        r.st.AccInfo.acc_connected = c.accessory;
        r.st.curr_temperature = 40.0;
        r.st.def_tsetpoint = 30.0;
        r.parts.hooks.options.accessoryTypeIndex = c.accType;
        r.parts.hooks.options.standbyAtCompletion = c.standby;
        ASSERT_TRUE(r.start({{100}, 1}));
        ASSERT_TRUE(r.pollUntil([&] { return r.parts.data.recordsInRun() > 0; }, 20));
        r.st.transmit_buffer.clear();
        r.parts.runs.WMTestComplete(0);
        // As the cases show, with no accessory nothing is sent and the temperature stays at 40.
        // Accessory types 3 and 4 go to −22 whatever the stand-by box says. Type 1 with stand-by
        // goes to def_tsetpoint, 30. Type 2 without stand-by keeps 40, yet a set point is still
        // sent.
        EXPECT_DOUBLE_EQ(r.st.curr_temperature, c.expected);
        bool aw = false;
        for (const QByteArray &f : r.st.transmit_buffer.frames())
            aw = aw || f.startsWith("AW");
        EXPECT_EQ(aw, c.sent);
        // The motor stop is queued first.
        ASSERT_GE(r.st.transmit_buffer.size(), 2);
        EXPECT_EQ(r.st.transmit_buffer.frames().at(0), FrameCommand("PS0"));
        EXPECT_TRUE(r.st.transmit_buffer.frames().at(1).startsWith("PW00000"));
    }
}

TEST_P(RunTest, AQuickStepsRunLeavesStagingAndMarksItsTemplateUsed)
{
    if (!tdb)
        return;
    const QSqlDatabase db = tdb->db();
    const Dialect &d = tdb->dialect();
    // Reads the Used flag of the given template row.
    const auto usedFlag = [&](int id) {
        return scalar(db, d, QStringLiteral("SELECT Used FROM qor_QuickStepTemplate_list WHERE TestId = :id"),
                      {{QStringLiteral("id"), id}})
            ->toInt();
    };
    for (bool stopAtOnce : {false, true}) {
        SCOPED_TRACE(stopAtOnce ? "stopped before the first record" : "run to its end");
        rig_.reset();
        LoopRig &r = rig();
        r.templateId = int(insertReturningId(db, d, QStringLiteral("qor_QuickStepTemplate_list"), QStringLiteral("TestId"),
                                             {{QStringLiteral("name"), QStringLiteral("QS")},
                                              {QStringLiteral("Used"), Dialect::bitValue(false)}}));
        // Another run's staged row is not touched.
        RawDataRow other;
        other.DataID = r.dataId + 1000;
        other.testtime = QStringLiteral("00:00:01.0");
        other.CreateDate = r.clock.now();
        r.parts.store.addRawRow(RunTables::Staging, other);

        SpeedPlan plan{{50, 100}, 2, QStringLiteral("00:01")};
        plan.powerLaw = true;
        plan.testType = 3;
        ASSERT_TRUE(r.start(plan));
        if (stopAtOnce)
            r.parts.runs.stop_btnClick();
        ASSERT_TRUE(runToEnd(r));

        EXPECT_TRUE(r.parts.store.rawRows(RunTables::Staging, r.dataId).empty());
        EXPECT_TRUE(r.parts.store.plRows(RunTables::Staging, r.dataId).empty());
        EXPECT_EQ(r.parts.store.rawRows(RunTables::Staging, other.DataID).size(), 1u);
        // Every row that was stored in staging ends up in the run's table, and none if the run was
        // stopped at once.
        EXPECT_EQ(r.rawRows().size(), stopAtOnce ? 0u : std::size_t(r.parts.data.rawRowsStored()));
        EXPECT_EQ(r.plRows().size(), stopAtOnce ? 0u : 1u);
        // The template is marked used only when the run actually moved rows.
        EXPECT_EQ(usedFlag(r.templateId), stopAtOnce ? 0 : 1);
        EXPECT_EQ(r.parts.hooks.moved, stopAtOnce ? QList<int>{} : QList<int>{r.dataId}) << "the view follows the rows";
        if (!stopAtOnce) {
            EXPECT_GE(r.rawRows().size(), 3u);
            const std::vector<RawDataRow> rows = r.rawRows();
            for (std::size_t i = 1; i < rows.size(); ++i)
                EXPECT_LT(recordNumber(rows[i - 1]), recordNumber(rows[i]));
            EXPECT_EQ(r.parts.hooks.completed, QStringList{"Test is complete."}) << "never the KESTUN text";
            EXPECT_EQ(r.parts.hooks.statuses.last(), qMakePair(QStringLiteral("Test is complete."), 16));
        }
        EXPECT_TRUE(r.dialogs.shown.isEmpty()) << r.dialogs.texts().join('\n').toStdString();
    }
}

// The move out of staging waits behind a lock another connection holds on the run's table (SQLite: the
// file's write lock): the run is not complete while none of its points is in the run's tables, and the move
// is made, whole, once the database takes it.
TEST_P(RunTest, AQuickStepsRunWhoseMoveWaitsIsNotCompleteUntilItsPointsAreInTheRunsTables)
{
    if (!tdb)
        return;
    const QSqlDatabase db = tdb->db();
    const Dialect &d = tdb->dialect();
    LoopRig &r = rig();
    r.st.All_user_doc_data_path = r.env.path(QStringLiteral("data/"));
    r.parts.runs.setStoreWaitMs(300);
    r.parts.data.writer().setRetryMs(10);
    r.templateId = int(insertReturningId(db, d, QStringLiteral("qor_QuickStepTemplate_list"), QStringLiteral("TestId"),
                                         {{QStringLiteral("name"), QStringLiteral("QS")},
                                          {QStringLiteral("Used"), Dialect::bitValue(false)}}));
    SpeedPlan plan{{50, 100}, 2, QStringLiteral("00:01")};
    plan.testType = 3;
    r.parts.runs.startTicking();
    ASSERT_TRUE(r.start(plan));
    // Every point staged, then the lock, then the end.
    ASSERT_TRUE(r.pollUntil([&] { return r.parts.data.pointsTaken() >= 3; }, 100000));
    QSqlDatabase other = tdb->connect(QStringLiteral("lock"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.parts.data.rawRowsStored() == r.parts.data.pointsTaken(); }, 60000));
    if (GetParam() == Backend::SQLite) {
        // BEGIN IMMEDIATE takes SQLite's write lock at once and holds it until COMMIT.
        execSql(other, d, QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        execSql(other, d, QStringLiteral("BEGIN"));
        // On PostgreSQL an explicit exclusive lock on the raw table, inside the open transaction,
        // blocks the move until COMMIT.
        execSql(other, d, QStringLiteral("LOCK TABLE qor_rawdata IN EXCLUSIVE MODE"));
    }
    ASSERT_TRUE(runToEnd(r));
    const qint64 taken = r.parts.data.pointsTaken();

    ASSERT_TRUE(r.parts.data.unstored());
    const RunDataTaker::Unstored u = *r.parts.data.unstored();
    EXPECT_TRUE(u.staged);
    // Because the move is all or nothing, every point taken counts as unstored while the lock
    // holds.
    EXPECT_EQ(u.points, taken) << "none of the run's points is in its tables";
    EXPECT_TRUE(r.parts.hooks.completed.isEmpty());
    EXPECT_EQ(r.parts.hooks.notComplete, QStringList{QStringLiteral("Quick Steps Not Complete - %1 points not stored").arg(taken)});
    EXPECT_TRUE(r.dialogs.texts().last().contains(QStringLiteral("did not take %1 of its %1 points into the run's tables").arg(taken)))
        << r.dialogs.texts().last().toStdString();
    EXPECT_TRUE(r.rawRows().empty());
    EXPECT_TRUE(r.parts.hooks.moved.isEmpty());

    // The lock let go: the rows move, whole, the template is marked, the rows file goes.
    execSql(other, d, QStringLiteral("COMMIT"));
    // The keptStored hook is the sign that the delayed move has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.parts.hooks.keptStored.isEmpty(); }, 60000));
    EXPECT_EQ(qint64(r.rawRows().size()), taken);
    EXPECT_TRUE(r.parts.store.rawRows(RunTables::Staging, r.dataId).empty());
    EXPECT_EQ(r.parts.hooks.moved, QList<int>{r.dataId});
    EXPECT_EQ(scalar(db, d, QStringLiteral("SELECT Used FROM qor_QuickStepTemplate_list WHERE TestId = :id"),
                     {{QStringLiteral("id"), r.templateId}})
                  ->toInt(),
              1);
    // Once the rows are in the run's tables, the file written for unstored rows is removed.
    EXPECT_FALSE(QFile::exists(u.file)) << u.file.toStdString();
}

// Runs every RunTest on both backends. Tests whose backend is missing return early.
INSTANTIATE_TEST_SUITE_P(Backends, RunTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

// An eight-hour run ends with the time the instrument counted, to the tenth of a second.
TEST(LongRun, EightHoursEndAtTheInstrumentsTime)
{
    LocaleGuard c("C"); // the stored run times carry the locale's decimal separator
    TestDatabase tdb(Backend::SQLite);
    LoopRig r(tdb.db(), tdb.dialect(), newtonian(500));
    // 28800 s at one reading every 10:00 gives 48 rows, at 600, 1200 … 28800 s.
    ASSERT_TRUE(r.start({{100}, 8 * 3600, QStringLiteral("10:00")}));
    // The cap of 288100 polls is ten per second of the eight hours plus a hundred spare.
    ASSERT_TRUE(r.pollUntil([&] { return !r.parts.runs.runInProgress(); }, 8 * 36000 + 100));
    const std::vector<RawDataRow> rows = r.rawRows();
    ASSERT_EQ(rows.size(), 48u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].testtime, TimeInterval((i + 1) * 600.0, false, true, true)) << i;
    EXPECT_EQ(rows.back().testtime, QStringLiteral("08:00:00.0"));
}

// A torque multiplier up to 65535 is stored whole, in a new database and in one upgraded to it.
class TorqueMultTest : public ::testing::TestWithParam<Backend> {};

TEST_P(TorqueMultTest, StoredWholeAfterTheUpgrade)
{
    if (!backendAvailable(GetParam()))
        return;
    TestDatabase tdb(GetParam());
    const QSqlDatabase db = tdb.db();
    const Dialect &d = tdb.dialect();
    RecordingDialogs dialogs;
    // The database as the previous structure level made it.
    if (GetParam() == Backend::PostgreSQL)
        execSql(db, d, QStringLiteral("ALTER TABLE qor_testhdr ALTER COLUMN tqmult TYPE numeric(5,1)"));
    execSql(db, d, QStringLiteral("UPDATE qor_vktid SET dbid = :v"), {{QStringLiteral("v"), QStringLiteral("3.0.24")}});
    ASSERT_EQ(upgradeDatabase(db, d, dialogs), UpgradeResult::Upgraded) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(scalar(db, d, QStringLiteral("SELECT dbid FROM qor_vktid"))->toString(), DbVersion);
    // Once is enough.
    EXPECT_EQ(upgradeDatabase(db, d, dialogs), UpgradeResult::UpToDate);

    RunDataStore store(db, d);
    // 9999.9 still fits the old column, while 10000 and 65535 need the widened one. Each value
    // must read back unchanged.
    for (double m : {1.0, 9999.9, 10000.0, 65535.0}) {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("K1");
        h.test_num = QStringLiteral("T");
        h.CreateDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        h.testtype = 1;
        h.tqmult = m;
        const int id = store.insertHeader(h);
        EXPECT_EQ(store.header(id)->tqmult, m);
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, TorqueMultTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

} // namespace
