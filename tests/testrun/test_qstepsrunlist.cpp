// The step list of a running Quick Steps run: the lock, the protection of finished and running steps, the
// step buttons and the comparison with the template.
#include "core/sharedstate.h"
#include "testrun/qstepsrunlist.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Five steps of 100..500 rpm; steps 1 and 2 done, step 3 running.
struct Started {
    // Builds a five-step template (testid 12, name "Mud", speeds 100 to 500 rpm) and starts the
    // list with false as the second argument. ColumnsThatAreNeverEdited… restarts with true, and
    // only then is the wait check accepted.
    Started()
    {
        QuickStepsTemplate t;
        t.testid = 12;
        t.name = QStringLiteral("Mud");
        for (int i = 1; i <= 5; ++i) {
            QuickStep s;
            s.rpm = QString::number(100 * i);
            t.steps.push_back(s);
        }
        list.start(t, false);
        // Steps 1 and 2 done, step 3 running.
        list.setRowState(1, QuickStepsRunList::RowState::Finished);
        list.setRowState(2, QuickStepsRunList::RowState::Finished);
        list.setRowState(3, QuickStepsRunList::RowState::Running);
        // The shared step counter is set to the running row by hand, so the list and the shared
        // state agree that step 3 is running.
        st.QkTestInfo.Step_Counter = 3;
    }
    // Gives the rpm text of each row in list order, so a test can check an insert, delete or move
    // as one ordered list.
    QStringList speeds() const
    {
        QStringList out;
        for (const QuickStep &s : list.rows())
            out << s.rpm;
        return out;
    }
    // Gives the stpindex of each row, so a test can check that the steps were renumbered 1..n
    // after rows moved or were added or removed.
    QList<int> numbers() const
    {
        QList<int> out;
        for (const QuickStep &s : list.rows())
            out << s.stpindex;
        return out;
    }

    // Members are initialised in declaration order, and list is built from st, so st must stay
    // declared above list.
    SharedState st;
    QuickStepsRunList list{st};
};

// Each TEST_F gets a fresh five-step run through Started. The table test in AddInsertAndDelete
// also builds Started on its own, once per case.
class RunList : public ::testing::Test, public Started {};

TEST_F(RunList, LockedUntilTheToggleIsPressed)
{
    EXPECT_TRUE(list.toggleEnabled());
    EXPECT_EQ(list.toggleCaption(), QStringLiteral("Edit Template"));
    // Row 4 is a step still to come, so these refusals come from the lock alone. They also leave
    // QSTemplateIsChanged false.
    EXPECT_FALSE(list.editCell(4, qs_col_rpm, QStringLiteral("50"), 1));
    // addStep returns 0 when it is refused. Otherwise it returns the new row's number, which is 6
    // for a five-row list.
    EXPECT_EQ(list.addStep(), 0);
    EXPECT_FALSE(list.moveRow(4, 5));
    EXPECT_FALSE(st.QSTemplateIsChanged);
    list.toggleLock();
    EXPECT_EQ(list.toggleCaption(), QStringLiteral("Lock Template"));
    EXPECT_TRUE(list.stepButtonsEnabled());
    EXPECT_TRUE(list.editCell(4, qs_col_rpm, QStringLiteral("50"), 1));
    EXPECT_TRUE(st.QSTemplateIsChanged);
    list.toggleLock();
    EXPECT_EQ(list.toggleCaption(), QStringLiteral("Edit Template"));
    // Once the run is finished the toggle is disabled, and toggleLock no longer unlocks the list.
    list.finish();
    EXPECT_FALSE(list.toggleEnabled());
    list.toggleLock();
    EXPECT_FALSE(list.unlocked()) << "a finished run cannot be unlocked";
}

TEST_F(RunList, FinishedAndRunningStepsCannotBeChanged)
{
    list.toggleLock();
    struct Case {
        int row;
        const char *why; // nullptr: allowed
    };
    // Row 1 is finished, row 3 is running and row 4 is to come. A nullptr reason means the change
    // is allowed and every reason string is expected to stay empty.
    for (const Case c : {Case{1, "Step 1 has been run: it can no longer be changed."},
                         Case{3, "Step 3 has started running: it can no longer be changed."}, Case{4, nullptr}}) {
        SCOPED_TRACE(c.row);
        // Every refusal says why, whichever control it came from.
        QString edit, check, mode;
        EXPECT_EQ(list.editCell(c.row, qs_col_hold, QStringLiteral("00:00:09"), 1, &edit), !c.why);
        EXPECT_EQ(list.setCheck(c.row, qs_col_pl, true, &check), !c.why);
        EXPECT_EQ(list.setDataMode(c.row, qs_single_point, &mode), !c.why);
        for (const QString &why : {edit, check, mode})
            EXPECT_EQ(why, QString::fromLatin1(c.why ? c.why : ""));
    }
    QString why;
    // The speed is range-checked: "-100" lies outside 0 to 1000, so the edit is refused with a
    // reason and row 4 keeps 400.
    EXPECT_FALSE(list.editCell(4, qs_col_rpm, QStringLiteral("-100"), 1, &why));
    EXPECT_EQ(why, QStringLiteral("\"-100\" is not a speed of 0 to 1000 rpm."));
    EXPECT_EQ(list.row(4).rpm, QStringLiteral("400"));
    // The refused hold edit on the running row left its hold at the 00:00:05 it started with.
    EXPECT_EQ(list.row(3).hold, QStringLiteral("00:00:05"));
    EXPECT_FALSE(list.moveRow(5, 2)) << "no drop onto a finished step";
    EXPECT_FALSE(list.moveRow(3, 5)) << "the running step is not dragged";
    // Moving row 5 onto row 4 swaps 500 and 400. The stpindex values stay 1..5 by position, not by
    // where a row came from.
    EXPECT_TRUE(list.moveRow(5, 4));
    EXPECT_EQ(speeds(), (QStringList{"100", "200", "300", "500", "400"}));
    EXPECT_EQ(numbers(), (QList<int>{1, 2, 3, 4, 5}));
}

TEST_F(RunList, ColumnsThatAreNeverEditedOrMeanNothingWithoutAnAccessory)
{
    list.toggleLock();
    // With the list started with false, the wait and temperature columns are refused along with
    // the columns that are never edited.
    for (int col : {qs_col_testid, qs_col_step, qs_col_name, qs_col_tempctrl, qs_col_wait, qs_col_temp})
        EXPECT_FALSE(list.cellEditable(4, col)) << col;
    EXPECT_FALSE(list.setCheck(4, qs_col_wait, true));
    EXPECT_FALSE(list.editCell(4, qs_col_temp, QStringLiteral("40"), 1));
    for (int col : {qs_col_rpm, qs_col_hold, qs_col_ramp, qs_col_mode, qs_col_interval, qs_col_pl})
        EXPECT_TRUE(list.cellEditable(4, col)) << col;

    QuickStepsTemplate t = list.original();
    // Restarting from original() with true makes the wait check accepted, and checking wait also
    // sets temperature control to "True".
    list.start(t, true);
    list.toggleLock();
    EXPECT_TRUE(list.setCheck(4, qs_col_wait, true));
    EXPECT_EQ(list.cellText(4, qs_col_tempctrl), QStringLiteral("True")) << "waiting implies control";
}

TEST_F(RunList, CellRulesOfTheRunGrid)
{
    list.toggleLock();
    // The last argument links the two columns. At 0.5, 100 rpm gives a shear rate of 100 × 0.5 =
    // 50.000, and a shear rate of 30 gives 30 / 0.5 = 60.0 rpm.
    EXPECT_TRUE(list.editCell(4, qs_col_rpm, QStringLiteral("100"), 0.5));
    EXPECT_EQ(list.cellText(4, qs_col_srate), QStringLiteral("50.000"));
    EXPECT_TRUE(list.editCell(4, qs_col_srate, QStringLiteral("30"), 0.5));
    EXPECT_EQ(list.cellText(4, qs_col_rpm), QStringLiteral("60.0"));
    // A value that is not a number is refused and the cell keeps its previous text.
    EXPECT_FALSE(list.editCell(4, qs_col_rpm, QStringLiteral("fast"), 0.5)) << "not a number";
    EXPECT_EQ(list.cellText(4, qs_col_rpm), QStringLiteral("60.0"));
    // A hold of 3 s is accepted but stored as 00:00:05, and an interval of 00:02 is stored as
    // 00:05. Values below these are raised.
    EXPECT_TRUE(list.editCell(4, qs_col_hold, QStringLiteral("00:00:03"), 1));
    EXPECT_EQ(list.cellText(4, qs_col_hold), QStringLiteral("00:00:05"));
    EXPECT_TRUE(list.editCell(4, qs_col_interval, QStringLiteral("00:02"), 1));
    EXPECT_EQ(list.cellText(4, qs_col_interval), QStringLiteral("00:05"));
    // Checking power law on a no-data step switches its mode to Data_Interval with the 00:05
    // interval.
    EXPECT_TRUE(list.setDataMode(4, qs_no_data));
    EXPECT_TRUE(list.setCheck(4, qs_col_pl, true));
    EXPECT_EQ(list.cellText(4, qs_col_mode), QStringLiteral("Data_Interval"));
    EXPECT_EQ(list.cellText(4, qs_col_interval), QStringLiteral("00:05"));
    EXPECT_TRUE(list.setDataMode(4, qs_single_point));
    // In single-point mode the interval edit is accepted but the cell shows 00:00.
    EXPECT_TRUE(list.editCell(4, qs_col_interval, QStringLiteral("01:00"), 1));
    EXPECT_EQ(list.cellText(4, qs_col_interval), QStringLiteral("00:00"));
}

TEST_F(RunList, AddInsertAndDeleteMarkTheTemplateChanged)
{
    list.toggleLock();
    struct Case {
        const char *what;
        std::function<bool(QuickStepsRunList &)> act;
        bool done;
        QStringList speeds;
    };
    // A new row's rpm reads "0.0". insertStep(3) puts the new step at row 4, below the running
    // step. Inserting below a finished step is refused.
    const Case cases[] = {
        {"add", [](QuickStepsRunList &l) { return l.addStep() == 6; }, true, {"100", "200", "300", "400", "500", "0.0"}},
        {"insert below the running step", [](QuickStepsRunList &l) { return l.insertStep(3) == 4; }, true,
         {"100", "200", "300", "0.0", "400", "500"}},
        {"insert below a finished step", [](QuickStepsRunList &l) { return l.insertStep(2) != 0; }, false,
         {"100", "200", "300", "400", "500"}},
        {"delete steps to come", [](QuickStepsRunList &l) { return l.deleteSteps(4, 5); }, true, {"100", "200", "300"}},
        {"delete a selection reaching the running step", [](QuickStepsRunList &l) { return l.deleteSteps(3, 5); }, false,
         {"100", "200", "300", "400", "500"}},
        {"delete the running step", [](QuickStepsRunList &l) { return l.deleteSteps(3, 3); }, false,
         {"100", "200", "300", "400", "500"}},
        {"delete a finished step", [](QuickStepsRunList &l) { return l.deleteSteps(1, 1); }, false,
         {"100", "200", "300", "400", "500"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs on its own fresh Started, so no case sees the rows left by an earlier
        // one.
        Started fresh;
        fresh.list.toggleLock();
        EXPECT_EQ(c.act(fresh.list), c.done);
        EXPECT_EQ(fresh.speeds(), c.speeds);
        // Only the cases that succeed set QSTemplateIsChanged and make differsFromTemplate true.
        EXPECT_EQ(fresh.st.QSTemplateIsChanged, c.done);
        QList<int> seq;
        for (int i = 1; i <= int(c.speeds.size()); ++i)
            seq << i;
        EXPECT_EQ(fresh.numbers(), seq) << "steps renumbered";
        EXPECT_EQ(fresh.list.differsFromTemplate(), c.done);
    }
    // An added row takes testid and name from the template, with a 00:00:05 hold and the
    // data-interval mode.
    const int added = list.addStep();
    EXPECT_EQ(list.row(added).testid, 12);
    EXPECT_EQ(list.row(added).name, QStringLiteral("Mud"));
    EXPECT_EQ(list.row(added).hold, QStringLiteral("00:00:05"));
    EXPECT_EQ(list.row(added).datamode, qs_data_interval);
}

TEST_F(RunList, TheLastRemainingStepIsNeverDeleted)
{
    QuickStepsTemplate t = list.original();
    t.steps.resize(2);
    list.start(t, false);
    // With the counter at 0 and two steps, deleting rows 1 to 2 would leave no step and is
    // refused. Once row 2 is gone, row 1 is the last one and cannot be deleted.
    st.QkTestInfo.Step_Counter = 0;
    list.toggleLock();
    EXPECT_FALSE(list.deleteSteps(1, 2));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_TRUE(list.deleteSteps(2, 2));
    EXPECT_FALSE(list.deleteSteps(1, 1));
    EXPECT_EQ(list.rowCount(), 1);
}

TEST_F(RunList, SkipAsksTheEngineToEndTheRunningStep)
{
    // skipStep only raises the shared flag. The engine test SkipEndsTheRunningStep shows the
    // engine consuming it.
    list.skipStep();
    EXPECT_TRUE(st.QkTestInfo.skip_step);
}

} // namespace
