// The KESTUN interpreter record by record: the link controller talks to the simulator's instrument model
// in the same process (a record every 100 ms, a tick every second record), so every row is accounted for.
#include "looprig.h"

#include "testrun/kestunengine.h"

#include <testdatabase.h>

#include <QDebug>

#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// A LoopRig on a SQLite test database, with a KESTUN engine added to its run controller. The
// engine reads the fixture's program through its lambda whenever it needs it, so start only has to
// replace program before sending wm_executetest. rows and ended record what the engine reports,
// for the checks.
class KestunEngineLoop : public ::testing::Test {
protected:
    KestunEngineLoop()
    {
        sim::SimConfig c;
        c.serial = QStringLiteral("K7654321");
        c.fluid.cp = 200;
        c.stepPerPoll = true;
        rig = std::make_unique<LoopRig>(tdb.db(), tdb.dialect(), c);
        rig->parts.runs.addEngine(engine);
        // The engine counts points through the data taker of whichever rig is current. The lambdas
        // read rig at call time, so a test that replaces rig keeps them working.
        engine.pointsTaken = [this] { return rig->parts.data.pointsTaken(); };
        engine.rowChanged = [this](int row) { rows << row; };
        engine.programEnded = [this] { ++ended; };
    }
    bool start(const KestunSteps &p)
    {
        program = p;
        // No plan is installed here. Type 2 is the KESTUN type, so the KESTUN engine added to this
        // rig's controller takes the run.
        rig->st.test_type = 2;
        rig->st.test_number = rig->templateId;
        rig->st.testnumber = rig->dataId;
        return rig->parts.dispatcher.send(wm_executetest) != 0;
    }
    // Polls, moving the clock on with the records, until the run ends (false when it does not).
    bool runFor(qint64 maxPolls = 20000)
    {
        // Each poll first moves the fake clock by 100 ms, one record's worth, so instrument time
        // and run time stay in step. The loop stops as soon as the run ends; a run still going
        // after maxPolls returns false.
        for (qint64 i = 0; i < maxPolls && rig->parts.runs.runInProgress(); ++i) {
            rig->clock.advance(100);
            rig->poll();
        }
        return !rig->parts.runs.runInProgress();
    }
    bool run(const KestunSteps &p, qint64 maxPolls = 20000) { return start(p) && runFor(maxPolls); }
    // Speeds of the stored rows, consecutive repeats folded.
    QList<double> speeds()
    {
        QList<double> out;
        // A row within 0.5 rpm of the last listed speed is folded, so rows at 100, 100, 200, 200
        // give {100, 200}.
        for (const RawDataRow &r : rig->rawRows())
            if (out.isEmpty() || std::abs(out.last() - r.speed) > 0.5)
                out << r.speed;
        return out;
    }
    int rowsAt(double rpm)
    {
        int n = 0;
        for (const RawDataRow &r : rig->rawRows())
            n += std::abs(r.speed - rpm) < 0.5 ? 1 : 0;
        return n;
    }
    QString texts() const { return rig->dialogs.texts().join(QLatin1Char('\n')); }

    TestDatabase tdb{Backend::SQLite};
    KestunSteps program;
    // engine is declared before rig, so rig, whose controller holds the engine, is destroyed
    // first.
    KestunEngine engine{[this] { return program; }};
    std::unique_ptr<LoopRig> rig;
    QList<int> rows;
    int ended = 0;
};

TEST_F(KestunEngineLoop, LoopsRunTheirBodyAsOftenAsTheirCountsSay)
{
    // LSC n opens a loop that LEC closes, and DSP takes one point. Count 3 gives 3 points and
    // count 0 still runs once. 2 x 3 nested gives 6, and an outer DSP with an inner 3-loop, run
    // twice, gives 2 + 6 = 8. STM without a bath is passed. XYZ ends the program after the first
    // DSP, so the second DSP never runs.
    const struct {
        const char *what;
        KestunSteps program;
        int points;
    } cases[] = {
        {"count 3", {{"SSN", "100", ""}, {"LSC", "3", ""}, {"DSP", "", ""}, {"LEC", "", ""}}, 3},
        {"count 0 runs once", {{"SSN", "100", ""}, {"LSC", "0", ""}, {"DSP", "", ""}, {"LEC", "", ""}}, 1},
        {"nested 2 x 3",
         {{"SSN", "100", ""}, {"LSC", "2", ""}, {"LSC", "3", ""}, {"DSP", "", ""}, {"LEC", "", ""}, {"LEC", "", ""}},
         6},
        {"outer body and inner loop",
         {{"SSN", "100", ""}, {"LSC", "2", ""}, {"DSP", "", ""}, {"LSC", "3", ""}, {"DSP", "", ""}, {"LEC", "", ""}, {"LEC", "", ""}},
         8},
        {"temperature step without a bath passes",
         {{"SSN", "100", ""}, {"DSP", "", ""}, {"STM", "30", "5"}, {"DSP", "", ""}},
         2},
        {"an unknown command ends the program", {{"SSN", "100", ""}, {"DSP", "", ""}, {"XYZ", "", ""}, {"DSP", "", ""}}, 1},
    };
    // Each case builds a fresh rig with a default simulator (stepPerPoll set), so rows from
    // earlier cases are not counted. The engine is added to the new controller and ended is reset.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rig = std::make_unique<LoopRig>(tdb.db(), tdb.dialect(), [] {
            sim::SimConfig s;
            s.stepPerPoll = true;
            return s;
        }());
        rig->parts.runs.addEngine(engine);
        ended = 0;
        // 2000 polls are 200 s of instrument time at 100 ms a poll.
        ASSERT_TRUE(run(c.program, 2000));
        EXPECT_EQ(int(rig->rawRows().size()), c.points);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(rig->st.curr_rpm, 0) << "the motor is stopped at the end";
        EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << texts().toStdString();
    }
}

TEST_F(KestunEngineLoop, SpeedStepsWaitsAndDataIntervalFollowTheProgram)
{
    // DCI 00:01 asks for a row a second. The loop runs WTI 3 s and SSI 100 twice, taking the speed
    // from 100 to 200 to 300 rpm. DSD stops interval rows, SSI -1000 steps the speed down, and
    // each DSP stores one single point.
    ASSERT_TRUE(run({{"SSN", "100", "5"},
                     {"DCI", "00:01", ""},
                     {"LSC", "2", ""},
                     {"WTI", "00:00:03", ""},
                     {"SSI", "100", ""},
                     {"LEC", "", ""},
                     {"DSD", "", ""},
                     {"WTI", "00:00:02", ""},
                     {"SSI", "-1000", ""},
                     {"DSP", "", ""},
                     {"SSN", "2000", ""},
                     {"DSP", "", ""},
                     {"WTI", "00:00:01", ""}}));
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << texts().toStdString();
    // 100 rpm and 200 rpm each held for 3 s with a row a second. A row falling due as the speed went up to
    // 300 rpm waits for the instrument's answer and shows 300 rpm; DSD follows, and none is taken after
    // it. The decrement stops at 0 rpm (no row is stored at rest) and the set speed at 1000.
    const QList<double> shown = speeds();
    EXPECT_TRUE(shown == QList<double>({100, 200, 1000}) || shown == QList<double>({100, 200, 300, 1000}))
        << QDebug::toString(shown).toStdString();
    EXPECT_NEAR(rowsAt(100), 3, 1);
    EXPECT_NEAR(rowsAt(200), 3, 1);
    EXPECT_LE(rowsAt(300), 1);
    EXPECT_EQ(rowsAt(1000), 1);
    const std::vector<RawDataRow> raw = rig->rawRows();
    // Records come every 100 ms, so a row a second is a step of 10 ± 1 in record number. The 1000
    // rpm single point is left out of the check.
    for (size_t i = 1; i < raw.size(); ++i)
        if (std::abs(raw[i].speed - 1000) > 0.5) {
            EXPECT_NEAR(recordNumber(raw[i]) - recordNumber(raw[i - 1]), 10, 1) << "a row every second, row " << i;
        }
    // The grid follows the step that runs next: the first tick sets the speed and moves on to row 2.
    EXPECT_EQ(rows.first(), 2);
    // The program has 13 steps, and the last grid row shown is 13.
    EXPECT_EQ(rows.last(), 13);
    EXPECT_EQ(ended, 1);
}

TEST_F(KestunEngineLoop, ATimedWaitCountsItsOwnTimeAndDataIntervalsReadTenths)
{
    // DCI 00:00.5 is read as half a second, so each row is 5 records (500 ms) after the last. A 5
    // s wait gives about ten rows; 9 to 11 allow for its edges.
    ASSERT_TRUE(run({{"SSN", "100", ""}, {"DCI", "00:00.5", ""}, {"WTI", "00:00:05", ""}}));
    const std::vector<RawDataRow> raw = rig->rawRows();
    ASSERT_GE(raw.size(), 9u);
    EXPECT_LE(raw.size(), 11u);
    for (size_t i = 1; i < raw.size(); ++i)
        EXPECT_EQ(recordNumber(raw[i]) - recordNumber(raw[i - 1]), 5) << "a row every half second, row " << i;
}

TEST_F(KestunEngineLoop, APowerLawSectionIsFittedBeforeTheProgramGoesOn)
{
    // PLS opens a section at 50, 100 and 200 rpm with a row at each record (DCI 00:00), and PLE
    // closes it. The 300 rpm rows after it lie outside the section, and one fit is stored for the
    // section.
    ASSERT_TRUE(run({{"SSN", "50", ""},
                     {"DCI", "00:00", ""},
                     {"PLS", "", ""},
                     {"WTI", "00:00:01", ""},
                     {"SSN", "100", ""},
                     {"WTI", "00:00:01", ""},
                     {"SSN", "200", ""},
                     {"WTI", "00:00:01", ""},
                     {"PLE", "", ""},
                     {"SSN", "300", ""},
                     {"WTI", "00:00:01", ""}}));
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << texts().toStdString();
    const std::vector<PLDataRow> pl = rig->plRows();
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl.front().nprime, 1.0, 0.02) << "a Newtonian fluid";
    // Rows of the section are marked for the fit, the rows after it are not.
    int marked = 0;
    for (const RawDataRow &r : rig->rawRows()) {
        if (std::abs(r.speed - 300) < 0.5) {
            EXPECT_EQ(r.docalc, 0);
        } else {
            marked += r.docalc;
        }
    }
    // The section covers 3 s of 100 ms records, so more than 20 of its rows carry docalc.
    EXPECT_GT(marked, 20);
}

// Stop right after PLE has closed a section, before the record that would fit it: the run's end fits it.
TEST_F(KestunEngineLoop, StopBeforeTheRecordThatFitsAClosedSectionStillStoresItsFit)
{
    ASSERT_TRUE(start({{"SSN", "50", ""},
                       {"DCI", "00:00", ""},
                       {"PLS", "", ""},
                       {"WTI", "00:00:01", ""},
                       {"SSN", "200", ""},
                       {"WTI", "00:00:01", ""},
                       {"PLE", "", ""},
                       {"WTI", "00:01:00", ""}}));
    // Polls until calc_pl is set. At that point PLE has closed the section (do_pl false) and its
    // fit waits for a record, with at least two points collected.
    for (int i = 0; i < 2000 && !rig->st.QkTestInfo.calc_pl; ++i) {
        rig->clock.advance(100);
        rig->poll();
    }
    ASSERT_TRUE(rig->st.QkTestInfo.calc_pl);
    ASSERT_FALSE(rig->st.QkTestInfo.do_pl);
    ASSERT_GE(rig->parts.data.pl_data().size(), 2u);
    // Stopping before that record leaves the fit to the end of the run. One PL row is stored and
    // calc_pl is cleared.
    rig->parts.runs.stop_btnClick();
    EXPECT_FALSE(rig->parts.runs.runInProgress());
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << texts().toStdString();
    const std::vector<PLDataRow> pl = rig->plRows();
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl.front().nprime, 1.0, 0.02);
    EXPECT_FALSE(rig->st.QkTestInfo.calc_pl);
}

TEST_F(KestunEngineLoop, AStepThatCannotEndHoldsTheRunUntilItIsStoppedAndTheRowsStay)
{
    // An LEC with no loop open never ends.
    ASSERT_TRUE(start({{"SSN", "150", ""}, {"DCI", "00:01", ""}, {"LEC", "", ""}, {"DSD", "", ""}}));
    // 300 polls, 30 s of records, do not end the run. The counter stays at step 2, the LEC, with
    // its "Ending loop..." text.
    EXPECT_FALSE(runFor(300));
    EXPECT_EQ(engine.programCounter(), 2);
    EXPECT_EQ(engine.currentCommand().BExecuteText, QStringLiteral("Ending loop..."));
    // Rows are stored asynchronously, so the test waits until each point taken is stored before
    // counting. The stop adds no row, stops the motor and ends the program once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig->parts.data.rawRowsStored() == rig->parts.data.pointsTaken(); }, 60000));
    const size_t taken = rig->rawRows().size();
    EXPECT_GE(taken, 10u);
    rig->parts.runs.stop_btnClick();
    EXPECT_FALSE(rig->parts.runs.runInProgress());
    EXPECT_EQ(rig->rawRows().size(), taken);
    EXPECT_EQ(rig->st.curr_rpm, 0);
    EXPECT_EQ(ended, 1);
}

TEST_F(KestunEngineLoop, TheStatusPanelShowsTheStepItsTimeAndTheLoopCount)
{
    ASSERT_TRUE(start({{"SSN", "100", ""}, {"LSC", "4", ""}, {"WTI", "00:01:00", ""}, {"LEC", "", ""}}));
    // 200 polls are 20 s into the 60 s WTI of the first loop. The panel then shows the countdown
    // step, loop count text 4, and a next reading with zero hours and minutes.
    for (int i = 0; i < 200; ++i) {
        rig->clock.advance(100);
        rig->poll();
    }
    const TestStatusTexts &t = rig->parts.hooks.panels.last();
    EXPECT_EQ(t.stpstat, QStringLiteral("Counting down time interval"));
    EXPECT_EQ(t.loopcnt, QStringLiteral("4"));
    EXPECT_EQ(t.nxtrdg.left(6), QStringLiteral("00:00:"));
    EXPECT_EQ(rig->parts.hooks.statuses.last().first, QStringLiteral("KESTUN Program - Counting down time interval"));
    rig->parts.runs.stop_btnClick();
}

TEST_F(KestunEngineLoop, AnEmptyProgramEndsAtItsFirstTick)
{
    // An empty program stores no rows and completes within 50 polls with the KESTUN complete text.
    ASSERT_TRUE(run({}, 50));
    EXPECT_TRUE(rig->rawRows().empty());
    EXPECT_EQ(rig->parts.hooks.completed, QStringList({"KESTUN Program Complete"}));
}

TEST(KestunSteps, DecodingReadsEachParameterByItsMask)
{
    const KestunTable t(0);
    const ProgStepRec wti = FillProgStep(t.record("WTI"), {"WTI", "01:00:05", ""});
    // Step times are in ms: 01:00:05 is 3605 s, that is 3605000. 00:05.5 is 5500.
    EXPECT_EQ(wti.StepTime, 3605000);
    const ProgStepRec dci = FillProgStep(t.record("DCI"), {"DCI", "00:05.5", ""});
    EXPECT_EQ(dci.StepTime, 5500);
    const ProgStepRec ssn = FillProgStep(t.record("SSN"), {"SSN", "1 2,5", "7.9"});
    // The space in "1 2,5" is dropped and the comma is read as a decimal point, giving 12.5. The
    // second field "7.9" gives a step time of 7.
    EXPECT_DOUBLE_EQ(ssn.StepParam, 12.5);
    EXPECT_EQ(ssn.StepTime, 7);
    const ProgStepRec bad = FillProgStep(t.record("WPT"), {"WPT", "x", ""});
    // A non-numeric WPT parameter gives 0.
    EXPECT_DOUBLE_EQ(bad.StepParam, 0);
    // 100 hours fit the 64-bit step time.
    EXPECT_EQ(FillProgStep(t.record("WTI"), {"WTI", "99:59:59", ""}).StepTime, 359999000LL);
}

} // namespace
