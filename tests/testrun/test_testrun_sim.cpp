// A run on vkt-sim over a real pseudo-terminal, with the tick on its timer and time compressed: the run
// controller starts it, the link stores its records, the engine (scripted here) ends it.
#include "linkrig.h"
#include "looprig.h"
#include "simprocess.h"

#include "instrument/vktcomms.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kv;
using namespace kvtest;

namespace {

// Each test gets a fresh simulator process, link and SQLite test database. SetUp leaves a header
// row inserted and the link's state pointing at it, so every stored record is filed under dataId.
class RunOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With --step-per-poll the simulator moves one record per poll. The geometry set just
        // below repeats --src and --smc so that decoded rates and stresses match the simulated
        // fluid.
        ASSERT_TRUE(sim.start({"--serial", "K7654321", "--fluid", "newtonian:500", "--src", "1", "--smc", "500",
                               "--step-per-poll"}))
            << sim.error().toStdString();
        link.st.geometry.src = 1;
        link.st.geometry.smc = 500;
        // Without an accepted memory block there is no calibration to decode records with, so the
        // fixture stops here.
        ASSERT_TRUE(link.connectTo(sim.portPath())) << "no memory block accepted";
        parts = std::make_unique<RunParts>(link.st, link.dialogs, link.time, link.time, tdb.db(), tdb.dialect());
        link.link.setDataTakingHooks(&parts->data);
        parts->runs.setLink(&link.link);
        parts->runs.startTicking();
        TestHeaderRow h;
        h.ser_num = QStringLiteral("K7654321");
        h.test_num = QStringLiteral("SIM");
        h.CreateDate = link.time.now();
        h.testtype = 1;
        // The returned id becomes testnumber below, and rawRows is later queried with the same id.
        dataId = parts->store.insertHeader(h);
        link.st.test_type = 1;
        link.st.testnumber = dataId;
    }
    void TearDown() override
    {
        // The link holds a raw pointer to parts->data. parts is declared after link, so it is
        // destroyed first, and the hook has to be cleared before that.
        if (parts)
            link.link.setDataTakingHooks(nullptr);
    }
    bool start(const SpeedPlan &plan, StepHook hook = {})
    {
        // The plan is installed before the start message, so the engine's first step already
        // follows it. A nonzero send result counts as started.
        parts->engine.onStep = planSteps(plan, std::move(hook));
        return parts->dispatcher.send(wm_executetest) != 0;
    }
    bool ended(int realMs = 20000)
    {
        // Polls until the run controller reports no run in progress, giving up after realMs of
        // real time.
        return link.waitFor([&] { return !parts->runs.runInProgress(); }, realMs);
    }
    // The last speed command the instrument received stops the motor, and its records say so.
    bool motorStopped()
    {
        // Waits until livedata[2] reads zero and every queued command has gone out, so the frame
        // log below already holds the final speed command.
        if (!link.waitFor([&] { return link.st.livedata[2] == 0 && link.st.transmit_buffer.isEmpty(); }))
            return false;
        QByteArray lastPw;
        for (const QByteArray &f : sim.frames())
            if (f.startsWith("PW"))
                lastPw = f;
        // Scans the simulator's log for the last PW frame and names it on failure, so a failing
        // check shows what was sent.
        if (!lastPw.startsWith("PW00000"))
            ADD_FAILURE() << "last speed command " << lastPw.toStdString();
        return lastPw.startsWith("PW00000");
    }

    sim::SimProcess sim;
    LinkRig link{20};
    TestDatabase tdb{Backend::SQLite};
    std::unique_ptr<RunParts> parts;
    int dataId = 0;
};

TEST_F(RunOnSim, ARunStoresTheFluidTheInstrumentMeasures)
{
    ASSERT_TRUE(start({{60, 120, 240}, 2, QStringLiteral("00:01")}));
    ASSERT_TRUE(ended());
    const std::vector<RawDataRow> rows = parts->store.rawRows(RunTables::Permanent, dataId);
    ASSERT_GE(rows.size(), 5u);
    // The stress tolerance is derived from the block's TorqueMult and the 500 given as --smc, plus
    // 0.05.
    const double stressStep = 0.05 * link.st.currentMemRec.TorqueMult * 100.0 / 500.0 + 0.05;
    int lastRecords = 0;
    for (const RawDataRow &row : rows) {
        SCOPED_TRACE(row.rawdata.toStdString());
        EXPECT_NEAR(row.srate, row.speed, 0.051);
        // For newtonian:500 the stress is 5 times the rate (500/100). The viscosity tolerance is
        // the stress tolerance scaled by 100/srate.
        EXPECT_NEAR(row.sstress, 5.0 * row.srate, stressStep + 0.25);
        EXPECT_NEAR(row.viscosity, 500.0, (stressStep + 0.25) / row.srate * 100.0 + 0.05);
        // No wrap in a run this short: the record number is the run's record count.
        const int records = recordNumber(row);
        // Each record is 0.1 s of test time, so record 12 must read 1.2 s.
        EXPECT_EQ(row.testtime, TimeInterval(records * 0.1, false, true, true));
        EXPECT_GT(records, lastRecords);
        lastRecords = records;
    }
    EXPECT_EQ(parts->engine.completions, 1);
    // The lockout is set once when the run starts and cleared once when it ends.
    EXPECT_EQ(parts->hooks.lockouts, (QList<bool>{true, false}));
    EXPECT_TRUE(motorStopped());
    // The tick is expected to stay armed after the run ends.
    EXPECT_TRUE(parts->runs.tickArmed());
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();
}

TEST_F(RunOnSim, StopBeforeTheFirstRecordStoresNothing)
{
    ASSERT_TRUE(start({{100}, 30}));
    // Stop comes straight after start, so no record has been polled yet. The run is over at once
    // and is checked without waiting.
    parts->runs.stop_btnClick();
    ASSERT_FALSE(parts->runs.runInProgress());
    EXPECT_TRUE(motorStopped());
    EXPECT_TRUE(parts->store.rawRows(RunTables::Permanent, dataId).empty());
    EXPECT_EQ(parts->engine.cancels, 1);
    EXPECT_EQ(parts->engine.completions, 0);
}

TEST_F(RunOnSim, AStalledStepCompletesTheRunWithTheMotorStopped)
{
    ASSERT_TRUE(start({{150}, 600}, [](RunContext &ctx) -> std::optional<StepResult> {
        // Until 2 s of test time the hook returns nullopt and the planned step carries on. After
        // that it reports a stall.
        if (ctx.state().QkTestInfo.total_testtime < 2.0)
            return std::nullopt;
        return StepResult::stalled(QStringLiteral("the speed did not settle"));
    }));
    ASSERT_TRUE(ended());
    // The stall reason reaches the user as the only dialog, with the controller's prefix.
    EXPECT_EQ(link.dialogs.texts(), QStringList{"The test was stopped: the speed did not settle"});
    EXPECT_EQ(parts->engine.completions, 1);
    EXPECT_FALSE(parts->store.rawRows(RunTables::Permanent, dataId).empty());
    EXPECT_TRUE(motorStopped());
    EXPECT_TRUE(parts->runs.tickArmed());
}

} // namespace
