// The Quick Test engine's steps record by record: the link controller talks to the simulator's
// instrument model in the same process, so every record and tick is accounted for.
#include "looprig.h"

#include "testdef/qtesttemplate.h"
#include "testrun/quicktestengine.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Each test gets its own SQLite database and template store. The members are declared in the order
// they depend on each other: the database first, then the store on it, then the engine, whose
// callback captures this and returns that store. The rig is built in the constructor body, after
// all of them exist.
class QuickTestEngineLoop : public ::testing::Test {
protected:
    QuickTestEngineLoop()
    {
        sim::SimConfig c;
        c.serial = QStringLiteral("K7654321");
        c.fluid.cp = 200;
        c.stepPerPoll = true;
        rig = std::make_unique<LoopRig>(tdb.db(), tdb.dialect(), c);
        // The engine has to be registered with the run controller before runToEnd sends
        // wm_executetest.
        rig->parts.runs.addEngine(engine);
    }
    // Each speed r becomes a step numbered from 1, holding r in its second and fourth fields and 0
    // in its third. For example, {100, 200} gives {1,100,0,100} and {2,200,0,200}. An empty list
    // gives a template with no steps.
    static QuickTestTemplate plan(std::initializer_list<double> rpm, const QString &hold, int ramps)
    {
        QuickTestTemplate t;
        t.name = QStringLiteral("Loop");
        t.CreateDate = QDateTime(QDate(2026, 1, 15), QTime(9, 0));
        t.holdtime = hold;
        t.numramps = ramps;
        t.rampdataint = QStringLiteral("00:01");
        t.mixinterval = QStringLiteral("00:01");
        int i = 0;
        for (double r : rpm)
            t.speeds.push_back({++i, r, 0, r});
        return t;
    }
    // Runs the template to its end; the phases seen at the ticks, in order, without repeats.
    QList<int> runToEnd(const QuickTestTemplate &t)
    {
        // The stored template's id goes into test_number. Test type 1 is what these tests use to
        // start a Quick Test run.
        const int id = templates.insertTemplate(t);
        rig->st.test_type = 1;
        rig->st.test_number = id;
        rig->st.testnumber = rig->dataId;
        EXPECT_TRUE(rig->parts.dispatcher.send(wm_executetest) != 0);
        QList<int> phases;
        // The loop is capped at 20000 polls so that a run that never ends fails the check below
        // instead of hanging.
        for (int i = 0; i < 20000 && rig->parts.runs.runInProgress(); ++i) {
            rig->poll();
            const int ph = rig->st.QkTestInfo.phase;
            // A phase is appended only when it differs from the last one, so phases 0,2,2,3 are
            // recorded as 0,2,3.
            if (phases.isEmpty() || phases.last() != ph)
                phases << ph;
            if (ph == 4) {
                EXPECT_EQ(rig->st.QkTestInfo.hld_time, rig->st.QkTestInfo.azero_time) << "the auto-zero holds its own time";
            }
        }
        EXPECT_FALSE(rig->parts.runs.runInProgress()) << "the run did not end";
        return phases;
    }
    // The speeds of the stored rows, consecutive repeats folded.
    QList<double> speeds()
    {
        QList<double> out;
        // Speeds within 0.5 rpm count as a repeat. For example, rows at 100, 100.2, 200 and 100
        // fold to 100, 200, 100.
        for (const RawDataRow &r : rig->rawRows())
            if (out.isEmpty() || std::abs(out.last() - r.speed) > 0.5)
                out << r.speed;
        return out;
    }

    TestDatabase tdb{Backend::SQLite};
    QuickTestStore templates{tdb.db(), tdb.dialect()};
    QuickTestEngine engine{[this] { return &templates; }};
    std::unique_ptr<LoopRig> rig;
};

TEST_F(QuickTestEngineLoop, MixAfterEveryRampAutoZeroAfterEveryMixButTheLast)
{
    rig->st.QkTestInfo.azero = true;
    rig->st.QkTestInfo.azero_time = 3;
    QuickTestTemplate t = plan({100, 200}, QStringLiteral("00:00:05"), 3);
    t.mixstep = 1;
    t.mixrpm = 300;
    t.mixtime = QStringLiteral("00:00:04");
    const QList<int> phases = runToEnd(t);
    // The first two ramps each run speeds (2), mix (3) and auto-zero (4). The third ramp has no
    // auto-zero after its mix.
    EXPECT_EQ(phases, (QList<int>{0, 2, 3, 4, 2, 3, 4, 2, 3, 2})) << "the mix ends and the auto-zero starts at one tick";
    EXPECT_EQ(speeds(), (QList<double>{100, 200, 300, 100, 200, 300, 100, 200, 300}));
    // A stored row at 0 rpm would mean a point was taken during the auto-zero standstill.
    for (const RawDataRow &r : rig->rawRows())
        EXPECT_GT(r.speed, 0) << "no point while the motor stands for the auto-zero";
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join('\n').toStdString();

    // Every speed step held its 5 s, also after an auto-zero parked the hold time.
    const std::vector<RawDataRow> rows = rig->rawRows();
    QList<int> firsts;
    // Starting at -1 makes the first row always count as a new speed.
    double last = -1;
    for (const RawDataRow &r : rows) {
        if (std::abs(r.speed - last) > 0.5)
            firsts << recordNumber(r);
        last = r.speed;
    }
    // 9 is 3 ramps times the speeds 100, 200 and the mix at 300.
    ASSERT_EQ(firsts.size(), 9);
    for (int ramp = 0; ramp < 3; ++ramp) {
        // After an auto-zero the first speed turns through its settling pause before its hold starts.
        EXPECT_GE(firsts[ramp * 3 + 1] - firsts[ramp * 3], 47) << "ramp " << ramp << ": 100 rpm held 5 s";
        // The step's 5 s hold spans about 50 records, 10 a second. After an auto-zero, the upper
        // bound rises from 53 to 63 to allow the settling pause.
        EXPECT_LE(firsts[ramp * 3 + 1] - firsts[ramp * 3], ramp == 0 ? 53 : 63) << "ramp " << ramp;
        EXPECT_NEAR(firsts[ramp * 3 + 2] - firsts[ramp * 3 + 1], 50, 3) << "ramp " << ramp << ": 200 rpm held 5 s";
    }
}

TEST_F(QuickTestEngineLoop, AutoZeroWithoutMixRunsOnlyAfterTheFirstRamp)
{
    rig->st.QkTestInfo.azero = true;
    rig->st.QkTestInfo.azero_time = 2;
    EXPECT_EQ(runToEnd(plan({100, 200}, QStringLiteral("00:00:05"), 3)), (QList<int>{0, 2, 4, 2}));
    EXPECT_EQ(speeds(), (QList<double>{100, 200, 100, 200, 100, 200}));
}

// Even with azero set, a single ramp never reaches the auto-zero phase 4.
TEST_F(QuickTestEngineLoop, OneRampNeverAutoZeroes)
{
    rig->st.QkTestInfo.azero = true;
    rig->st.QkTestInfo.azero_time = 2;
    EXPECT_EQ(runToEnd(plan({100, 200}, QStringLiteral("00:00:05"), 1)), (QList<int>{0, 2}));
}

TEST_F(QuickTestEngineLoop, SinglePointModeStoresOnePointAtTheEndOfEachStep)
{
    QuickTestTemplate t = plan({100, 200, 300}, QStringLiteral("00:00:05"), 2);
    // Data mode 0 stores a single point per step.
    t.datamode = 0;
    runToEnd(t);
    const std::vector<RawDataRow> rows = rig->rawRows();
    // 3 speeds times 2 ramps gives 6 points.
    ASSERT_EQ(rows.size(), 6u);
    const double expected[] = {100, 200, 300, 100, 200, 300};
    for (int i = 0; i < 6; ++i) {
        // Point i should fall near record 50*i + 49. For example, point 2 should fall between
        // records 145 and 153.
        EXPECT_NEAR(rows[size_t(i)].speed, expected[i], 0.5);
        // The point closes its 5 s step: records 46 to 50 of the step's 50.
        EXPECT_NEAR(recordNumber(rows[size_t(i)]) - 50 * i, 49, 4) << "point " << i;
    }
}

TEST_F(QuickTestEngineLoop, ATemplateWithoutSpeedsStopsWithAMessage)
{
    // An empty speed list builds a template with no steps. The engine refuses it with a dialog and
    // stores nothing.
    QuickTestTemplate t = plan({}, QStringLiteral("00:00:05"), 1);
    runToEnd(t);
    EXPECT_EQ(rig->dialogs.texts(), QStringList{"The test was stopped: The Quick Test template Loop has no speeds."});
    EXPECT_TRUE(rig->rawRows().empty());
}

} // namespace
