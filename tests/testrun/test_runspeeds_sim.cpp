// Every stored point describes its step: runs of the three kinds on vkt-sim over a real pseudo-terminal,
// the simulator's records paced by the test's ticks (two records a 200 ms tick), and every stored row's
// speed compared with the speed its step asked for at the moment it was taken.
#include "linkrig.h"
#include "runrig.h"
#include "simprocess.h"

#include "core/numtext.h"
#include "testdef/kestunstore.h"
#include "testdef/qsteps.h"
#include "testdef/qstepstore.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheader.h"
#include "testrun/kestunengine.h"
#include "testrun/quickstepsengine.h"
#include "testrun/quicktestengine.h"

#include <fakeclock.h>
#include <testdatabase.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;
using namespace kvtest;

namespace {

// A row the run took and what its run was asking for when it took it.
struct StoredPoint {
    double speed = 0;
    double asked = 0; // curr_rpm: the speed of the step that was running
    int step = 0;     // Quick Steps: the step's number
    double testtime = 0;
};

class RunSpeedsOnSim : public ::testing::Test {
protected:
    RunSpeedsOnSim()
    {
        runs.addEngine(quickTest);
        runs.addEngine(kestun);
        runs.addEngine(quickSteps);
        runs.setLink(&link.link);
        parts.data.onRowTaken = [this](const RawDataRow &row) {
            const SharedState &st = link.st;
            points.push_back({row.speed, st.curr_rpm, st.QkTestInfo.Step_Counter, st.QkTestInfo.total_testtime});
        };
        QObject::connect(&link.link, &LinkController::liveRecordHandled, [this] { ++records; });
        link.st.tmpt_units = QLatin1Char('C');
    }
    void TearDown() override { link.link.setDataTakingHooks(nullptr); }

    void startSim(const QString &fluid)
    {
        ASSERT_TRUE(sim.start({"--serial", "K7654321", "--fluid", fluid, "--src", "1", "--smc", "500", "--step-per-poll",
                               "--paced"}))
            << sim.error().toStdString();
        link.st.geometry.src = 1;
        link.st.geometry.smc = 500;
        link.st.geometry.bob = QStringLiteral("B1");
        ASSERT_TRUE(link.connectTo(sim.portPath())) << "no memory block accepted";
        link.link.setDataTakingHooks(&parts.data);
    }

    // The instrument's time moves on by ms; returns once the link has handled the records of that time.
    void instrumentTime(qint64 ms)
    {
        const int before = records;
        ASSERT_GE(sim.advance(ms), 0) << sim.error().toStdString();
        ASSERT_TRUE(link.waitFor([&] { return records > before + ms / 100; }, 20000)) << "no live records";
    }
    // One tick of the run: the ticks' time passes on the instrument and on the run's clock, then the
    // controller ticks, as its timer would.
    void tick()
    {
        const int ms = runs.runInProgress() ? run_tick_ms : idle_tick_ms;
        instrumentTime(ms);
        runClock.advance(ms);
        runs.DashTimerTimer();
    }
    // Ticks until the run has ended; false when it has not after maxTicks.
    bool runToEnd(int maxTicks = 20000)
    {
        for (int i = 0; i < maxTicks && runs.runInProgress() && !HasFatalFailure(); ++i)
            tick();
        return !runs.runInProgress();
    }
    bool start(int testType, int templateId)
    {
        link.st.test_number = templateId;
        const HeaderResult h = createTestHeader(link.st, parts.store, newTestHeader(link.st, testType, runClock.now()), {});
        EXPECT_TRUE(h.ok()) << h.error.toStdString();
        dataId = h.dataId;
        link.st.test_type = testType;
        link.st.testnumber = dataId;
        return parts.dispatcher.send(wm_executetest) != 0;
    }
    // Every stored row shows the speed its step asked for.
    void expectRowsAtTheirStepsSpeed()
    {
        ASSERT_FALSE(points.empty());
        for (const StoredPoint &p : points)
            EXPECT_NEAR(p.speed, p.asked, 0.5) << "row at test time " << p.testtime << " (step " << p.step << ")";
    }
    int quickStepsTemplate(const std::vector<QuickStep> &steps)
    {
        return qsteps.insertTemplate(QStringLiteral("Speeds"), steps, false, runClock.now(), QStringLiteral("sim"));
    }
    static QuickStep qstep(const char *rpm, const char *hold, int mode, const char *interval = "00:05")
    {
        QuickStep s;
        s.rpm = QString::fromLatin1(rpm);
        s.srate = s.rpm; // the bob: 1 1/s per rpm
        s.hold = QString::fromLatin1(hold);
        s.datamode = mode;
        s.interval = QString::fromLatin1(interval);
        return s;
    }

    sim::SimProcess sim;
    LinkRig link{25};
    FakeClock runClock;
    TestDatabase tdb{Backend::SQLite};
    QuickTestStore quickTests{tdb.db(), tdb.dialect()};
    QuickStepsStore qsteps{tdb.db(), tdb.dialect()};
    KestunStore programs{tdb.db(), tdb.dialect()};
    RunParts parts{link.st, link.dialogs, runClock, link.time, tdb.db(), tdb.dialect()};
    RunController &runs = parts.runs;
    KestunSteps program;
    QuickTestEngine quickTest{[this] { return &quickTests; }};
    KestunEngine kestun{[this] { return program; }};
    QuickStepsEngine quickSteps{link.st, [this] { return &qsteps; }};
    std::vector<StoredPoint> points;
    int records = 0;
    int dataId = 0;
};

// A generated template whose interval runs on through the auto-zero after each ramp: the mix step that
// follows stores its first point at its own speed, not at the standstill of the auto-zero.
TEST_F(RunSpeedsOnSim, AGeneratedTemplateStoresEveryPointAtItsStepsSpeed)
{
    startSim(QStringLiteral("powerlaw:10:0.5"));
    StepGeneratorEntries e;
    e.ramp.numspds = 4;
    e.ramp.numloops = 2;
    e.ramp.dcoll = qs_data_interval;
    e.ramp.power_law = true;
    e.ramp.do_azero = true;
    e.ramp.settle_stp = true;
    e.ramp.hldtime = QStringLiteral("00:00:10");
    e.ramp.datatime = QStringLiteral("00:05");
    e.ramp.azero_time = QStringLiteral("00:07");
    e.ramp.settle_spd = QStringLiteral("250");
    e.ramp.settle_sr = QStringLiteral("250");
    e.ramp.settle_time = QStringLiteral("00:00:10");
    e.ramp.settle_datatime = QStringLiteral("00:05");
    e.speeds = {{QStringLiteral("600"), {}, QStringLiteral("600")},
                {QStringLiteral("300"), {}, QStringLiteral("300")},
                {QStringLiteral("100"), {}, QStringLiteral("100")},
                {QStringLiteral("50"), {}, QStringLiteral("50")}};
    const std::vector<QuickStep> steps = generateSteps(normalisedEntries(e), QStringLiteral("Generated"));
    ASSERT_EQ(steps.size(), 12u);
    ASSERT_TRUE(start(3, quickStepsTemplate(steps)));
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();

    expectRowsAtTheirStepsSpeed();
    // Both mix steps (6 and 12) stored their points.
    for (int mix : {6, 12}) {
        const auto n = std::count_if(points.begin(), points.end(), [&](const StoredPoint &p) { return p.step == mix; });
        EXPECT_GE(n, 2) << "mix step " << mix;
    }
    for (const PLDataRow &pl : parts.store.plRows(RunTables::Permanent, dataId))
        EXPECT_NEAR(pl.nprime, 0.5, 0.02) << "the fluid's flow index, with no point at rest in the fit";
}

// Steps that take no points let the interval run on; the next step's first record is asked for before
// its speed goes out. And a step taking a point at every record changes speed mid-run.
TEST_F(RunSpeedsOnSim, AfterAStepWithoutPointsTheNextStepsFirstPointIsAtItsOwnSpeed)
{
    startSim(QStringLiteral("newtonian:200"));
    const int id = quickStepsTemplate({qstep("100", "00:00:06", qs_data_interval),
                                       qstep("300", "00:00:08", qs_no_data),
                                       qstep("50", "00:00:06", qs_data_interval),
                                       qstep("400", "00:00:02", qs_data_interval, "00:00"),
                                       qstep("700", "00:00:02", qs_data_interval, "00:00")});
    ASSERT_TRUE(start(3, id));
    ASSERT_TRUE(runToEnd());
    expectRowsAtTheirStepsSpeed();
    for (int s : {1, 3, 4, 5})
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const StoredPoint &p) { return p.step == s; }))
            << "step " << s << " stored no point";
    EXPECT_FALSE(std::any_of(points.begin(), points.end(), [](const StoredPoint &p) { return p.step == 2; }));
}

// A point asked for by a single-point step and not yet taken when the step is skipped is withdrawn: the
// next step takes its own point near its end, at its own speed.
TEST_F(RunSpeedsOnSim, SkippingAStepWithdrawsThePointItAskedFor)
{
    startSim(QStringLiteral("newtonian:200"));
    const int id = quickStepsTemplate({qstep("100", "00:00:10", qs_single_point),
                                       qstep("200", "00:00:03", qs_single_point),
                                       qstep("300", "00:00:02", qs_no_data)});
    ASSERT_TRUE(start(3, id));
    for (int i = 0; i < 500 && !link.st.take_data_point; ++i)
        tick();
    ASSERT_TRUE(link.st.take_data_point) << "step 1 never asked for its point";
    ASSERT_EQ(link.st.QkTestInfo.Step_Counter, 1);
    // Skip Current Step, before the record that would have taken the point.
    quickSteps.runList().skipStep();
    runs.DashTimerTimer();
    ASSERT_EQ(link.st.QkTestInfo.Step_Counter, 2);
    EXPECT_FALSE(link.st.take_data_point);
    const double step2Start = link.st.QkTestInfo.total_testtime;
    ASSERT_TRUE(runToEnd());

    ASSERT_EQ(points.size(), 1u);
    const StoredPoint &p = points.front();
    EXPECT_EQ(p.step, 2);
    EXPECT_NEAR(p.speed, 200, 0.5);
    EXPECT_GE(p.testtime - step2Start, 2.5) << "the point of step 2 is taken as its hold ends";
}

// KESTUN: a point at every record while the speeds change, a pause in data taking (DSD) with a speed
// change before data taking starts again.
TEST_F(RunSpeedsOnSim, AKestunProgramStoresEveryPointAtTheSpeedItSet)
{
    startSim(QStringLiteral("newtonian:200"));
    const KestunSteps steps = {{"DCI", "00:00", ""}, {"SSN", "100", ""}, {"WTI", "00:00:01", ""},
                               {"SSN", "200", ""},   {"WTI", "00:00:01", ""}, {"DSD", "", ""},
                               {"SSN", "300", ""},   {"DCI", "00:00", ""},    {"SSN", "400", ""},
                               {"WTI", "00:00:01", ""}, {"DSP", "", ""},      {"SSN", "500", ""},
                               {"DSP", "", ""},      {"WTI", "00:00:01", ""}};
    const int id = programs.saveProgram(QStringLiteral("Speeds"), steps, QStringLiteral("sim"), runClock.now());
    const auto loaded = programs.load(id);
    ASSERT_TRUE(loaded);
    program = loaded->steps;
    ASSERT_TRUE(start(2, id));
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();
    expectRowsAtTheirStepsSpeed();
    for (double rpm : {100, 200, 400, 500})
        EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                                [&](const StoredPoint &p) { return std::abs(p.speed - rpm) < 0.5; }))
            << "no point at " << rpm << " rpm";
}

// A Quick Test's mix step and the auto-zero between its ramps: the interval runs on through both.
TEST_F(RunSpeedsOnSim, AQuickTestWithAMixStepAndAutoZeroStoresEveryPointAtItsStepsSpeed)
{
    startSim(QStringLiteral("newtonian:200"));
    link.st.QkTestInfo.azero = true;
    link.st.QkTestInfo.azero_time = 7;
    WizardEntries e;
    e.name = QStringLiteral("Mixed");
    e.holdtime = QStringLiteral("00:00:07");
    for (const char *rpm : {"300", "100"})
        e.speeds.push_back({QString::fromLatin1(rpm), QStringLiteral("0"), QString::fromLatin1(rpm)});
    e.domix = true;
    e.mixrpm = QStringLiteral("600");
    e.mixduration = QStringLiteral("00:00:07");
    e.mixinterval = QStringLiteral("00:05");
    e.dataint = QStringLiteral("00:05");
    e.ramps = 2;
    ASSERT_FALSE(wizardRefusal(e));
    const int id = quickTests.insertTemplate(templateFromWizard(e, runClock.now(), QStringLiteral("sim")));
    ASSERT_TRUE(start(1, id));
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();
    expectRowsAtTheirStepsSpeed();
    for (double rpm : {300, 100, 600})
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const StoredPoint &p) { return std::abs(p.speed - rpm) < 0.5; }))
            << "no point at " << rpm << " rpm";
}

// The window took long to come up: records came in between the instrument's restart and the first step,
// so the run's clocks start with a point already due. It is taken once the motor turns at the step's speed.
TEST_F(RunSpeedsOnSim, APointDueAtTheFirstStepIsTakenAtTheStepsSpeed)
{
    startSim(QStringLiteral("newtonian:200"));
    WizardEntries e;
    e.name = QStringLiteral("Slow start");
    e.holdtime = QStringLiteral("00:00:20");
    e.speeds.push_back({QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("100")});
    ASSERT_FALSE(wizardRefusal(e));
    const int id = quickTests.insertTemplate(templateFromWizard(e, runClock.now(), QStringLiteral("sim")));
    ASSERT_TRUE(start(1, id));
    // The instrument's restart goes out; then 7 s of records come before the run's first tick.
    ASSERT_TRUE(link.waitFor([&] { return link.st.transmit_buffer.isEmpty(); }));
    for (int i = 0; i < 35; ++i)
        instrumentTime(run_tick_ms);
    ASSERT_TRUE(runToEnd());
    expectRowsAtTheirStepsSpeed();
    EXPECT_GE(points.front().testtime, 5.0) << "the first point was due when the run began";
    EXPECT_GE(points.size(), 3u);
}

} // namespace
