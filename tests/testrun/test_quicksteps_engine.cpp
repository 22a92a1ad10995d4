// The Quick Steps engine record by record: the link controller talks to the simulator's instrument
// model in the same process, the templates and the run's rows are on a real SQLite file.
#include "looprig.h"

#include "datastore/sqlexec.h"
#include "testrun/quickstepsengine.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Puts a SQLite test database, a template store on it and a LoopRig with a simulated instrument
// together. The engine is registered with the rig's run controller and gets the store through the
// lambda. askTemplateName is replaced so a test can see the offered default and choose the reply.
class QuickStepsLoop : public ::testing::Test {
protected:
    QuickStepsLoop()
    {
        sim::SimConfig c;
        c.serial = QStringLiteral("K7654321");
        c.fluid.cp = 200;
        c.stepPerPoll = true;
        // The rig is built before the engine because the engine is constructed from rig->st.
        rig = std::make_unique<LoopRig>(tdb.db(), tdb.dialect(), c);
        eng = std::make_unique<QuickStepsEngine>(rig->st, [this] { return &templates; });
        rig->parts.runs.addEngine(*eng);
        rig->st.curr_user = QStringLiteral("ann");
        // Records each default name offered and answers with typedName when a test has set it,
        // otherwise with the default.
        eng->askTemplateName = [this](const QString &def) {
            offered << def;
            return typedName.value_or(def);
        };
    }
    static QuickStep step(const char *rpm, const char *hold, int mode, const char *interval = "00:01", bool pl = false)
    {
        QuickStep s;
        s.rpm = QString::fromLatin1(rpm);
        s.srate = s.rpm; // the rig's bob: 1 1/s per rpm
        s.hold = QString::fromLatin1(hold);
        s.datamode = mode;
        s.interval = QString::fromLatin1(interval);
        s.powerlaw = pl;
        return s;
    }
    int addTemplate(const std::vector<QuickStep> &steps, const QString &name = QStringLiteral("Loop"))
    {
        // A fixed creation time and user keep the stored template row the same on every run.
        return templates.insertTemplate(name, steps, false, QDateTime(QDate(2026, 1, 15), QTime(9, 0)), QStringLiteral("ann"));
    }
    void start(int id)
    {
        // Test type 3 with test_number set to the template id and testnumber set to the run's data
        // id. The wm_executetest message then starts the run, and a 0 from send fails the test.
        rig->st.test_type = 3;
        rig->st.test_number = id;
        rig->st.testnumber = rig->dataId;
        ASSERT_TRUE(rig->parts.dispatcher.send(wm_executetest) != 0);
    }
    // Polls until the run has ended (or gives up); whenStep runs once when the given step is running.
    void runToEnd(int whenAt = 0, const std::function<void()> &whenStep = {})
    {
        // Stops after 40000 polls even if the run goes on, and then the EXPECT below fails. The
        // done flag keeps whenStep from firing more than once.
        bool done = false;
        for (int i = 0; i < 40000 && rig->parts.runs.runInProgress(); ++i) {
            rig->poll();
            if (!done && whenStep && rig->st.test_running && rig->st.QkTestInfo.Step_Counter == whenAt) {
                done = true;
                whenStep();
            }
        }
        EXPECT_FALSE(rig->parts.runs.runInProgress()) << "the run did not end";
    }
    // Speeds of the stored rows with consecutive repeats folded.
    QList<double> speeds()
    {
        QList<double> out;
        for (const RawDataRow &r : rig->rawRows())
            if (out.isEmpty() || std::abs(out.last() - r.speed) > 0.5)
                out << r.speed;
        return out;
    }
    // Reads TestId from the run's stored header. A value of 0 means the header was never pointed
    // at a template.
    int headerTemplate() { return rig->parts.store.header(rig->dataId)->TestId; }
    bool used(int id) { return templates.load(id)->Used; }

    TestDatabase tdb{Backend::SQLite};
    QuickStepsStore templates{tdb.db(), tdb.dialect()};
    std::unique_ptr<LoopRig> rig;
    std::unique_ptr<QuickStepsEngine> eng;
    QStringList offered;
    std::optional<QString> typedName;
};

TEST_F(QuickStepsLoop, GeneratedTemplateRunsToTheEndWithItsPowerLawSections)
{
    StepGeneratorEntries e;
    e.ramp.numspds = 3;
    e.ramp.numloops = 2;
    e.ramp.dcoll = qs_data_interval;
    e.ramp.power_law = true;
    e.ramp.do_azero = true;
    e.ramp.settle_stp = true;
    e.ramp.hldtime = QStringLiteral("00:00:05");
    e.ramp.datatime = QStringLiteral("00:05");
    e.ramp.azero_time = QStringLiteral("00:05");
    e.ramp.settle_spd = QStringLiteral("250");
    e.ramp.settle_sr = QStringLiteral("250");
    e.ramp.settle_time = QStringLiteral("00:00:05");
    e.ramp.settle_datatime = QStringLiteral("00:05");
    e.speeds = {{QStringLiteral("600"), {}, QStringLiteral("600")},
                {QStringLiteral("300"), {}, QStringLiteral("300")},
                {QStringLiteral("100"), {}, QStringLiteral("100")}};
    std::vector<QuickStep> steps = generateSteps(normalisedEntries(e), QStringLiteral("Gen"));
    // Three speeds with two loops, auto-zero and a settle step at 250 rpm give ten steps.
    ASSERT_EQ(steps.size(), 10u);
    // Points every second make the sections' fits use several points.
    for (QuickStep &s : steps)
        if (s.powerlaw)
            s.interval = QStringLiteral("00:01");
    const int id = addTemplate(steps, QStringLiteral("Gen"));

    // Another run is staging its rows at the same time.
    RawDataRow other;
    // The data id is 1000 above this run's, so the row belongs to a different run. Moving this
    // run's rows out of staging must leave it in place.
    other.DataID = rig->dataId + 1000;
    other.speed = 42;
    other.CreateDate = rig->clock.now();
    rig->parts.store.addRawRow(RunTables::Staging, other);

    start(id);
    runToEnd();
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join('\n').toStdString();
    // Folded speeds: two passes of 600, 300 and 100 rpm, each ended by the 250 rpm settle step.
    EXPECT_EQ(speeds(), (QList<double>{600, 300, 100, 250, 600, 300, 100, 250})) << "no row while the motor stands";
    const std::vector<PLDataRow> pl = rig->plRows();
    ASSERT_EQ(pl.size(), 2u) << "one fit per ramp of power-law steps";
    for (const PLDataRow &p : pl)
        EXPECT_NEAR(p.nprime, 1.0, 0.05) << "a Newtonian fluid";
    EXPECT_EQ(templates.stagedRawRows(rig->dataId), 0) << "the run's rows moved out of staging";
    EXPECT_EQ(templates.stagedRawRows(rig->dataId + 1000), 1) << "the other run's staged row stays";
    EXPECT_TRUE(used(id));
    // The header keeps TestId 0 and no name is asked for, because the list was never edited during
    // the run.
    EXPECT_EQ(headerTemplate(), 0) << "the header was not re-pointed (the list was not edited)";
    EXPECT_TRUE(offered.isEmpty()) << "no name asked for an unedited run";
    EXPECT_EQ(rig->st.QkTestInfo.Step_Counter, 10);
    // After a normal end, every row is Finished and the first label reports completion.
    EXPECT_EQ(eng->labels()[0], QStringLiteral("Test is complete."));
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(eng->runList().rowState(r), QuickStepsRunList::RowState::Finished) << r;
}

TEST_F(QuickStepsLoop, SinglePointsAreTakenWhenRecordsComeFurtherApartThanTheLastPartOfTheHold)
{
    const int id = addTemplate({step("100", "00:00:05", qs_single_point, "00:00"), step("200", "00:00:05", qs_single_point, "00:00"),
                                step("300", "00:00:06", qs_single_point, "00:00")});
    start(id);
    // One record a second: the remaining hold goes from 1 s straight to 0.
    rig->st.currentMemRec.SampRate = 1000;
    runToEnd();
    EXPECT_EQ(speeds(), (QList<double>{100, 200, 300}));
    // Exactly one row per step means each single point was taken once, when the remaining hold
    // dropped straight to 0.
    EXPECT_EQ(rig->rawRows().size(), 3u) << "exactly one point per step";
}

TEST_F(QuickStepsLoop, StepAddedDuringTheRunIsRunAndTheListIsSavedAsANewTemplate)
{
    const int id = addTemplate({step("100", "00:00:05", qs_data_interval), step("200", "00:00:05", qs_data_interval)});
    // The leading and trailing spaces are trimmed when the copy is saved, giving "Thicker mud".
    typedName = QStringLiteral("  Thicker mud ");
    start(id);
    // Runs while step 1 is running. A locked list refuses addStep. After unlocking, the running
    // row is still protected, the added step lands at row 3, and the list is locked again.
    runToEnd(1, [this] {
        QuickStepsRunList &list = eng->runList();
        EXPECT_EQ(list.addStep(), 0) << "locked: the step buttons do nothing";
        list.toggleLock();
        EXPECT_EQ(list.toggleCaption(), QStringLiteral("Lock Template"));
        EXPECT_FALSE(list.editCell(1, qs_col_rpm, QStringLiteral("150"), 1.0)) << "the running step is protected";
        const int r = list.addStep();
        ASSERT_EQ(r, 3);
        EXPECT_TRUE(list.editCell(r, qs_col_rpm, QStringLiteral("400"), 1.0));
        list.toggleLock();
    });
    EXPECT_EQ(speeds(), (QList<double>{100, 200, 400}));
    // The edited list leads to one name prompt with a default beginning with "QS_".
    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered[0].startsWith(QStringLiteral("QS_")));
    // The run is moved to the new template. test_number, the header and the Used mark all follow
    // the copy, and the original loses its Used mark.
    const int copy = rig->st.test_number;
    ASSERT_NE(copy, id);
    const auto t = templates.load(copy);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Thicker mud"));
    ASSERT_EQ(t->steps.size(), 3u);
    EXPECT_EQ(t->steps[2].rpm, QStringLiteral("400"));
    // The shear rate was derived from the 400 rpm at a factor of 1.0, so it is also 400.
    EXPECT_EQ(t->steps[2].srate, QStringLiteral("400"));
    EXPECT_TRUE(t->Used);
    EXPECT_FALSE(used(id)) << "the run belongs to the new template";
    EXPECT_EQ(headerTemplate(), copy);
    EXPECT_EQ(eng->runList().row(1).name, QStringLiteral("Thicker mud"));
    EXPECT_FALSE(eng->runList().toggleEnabled());
}

TEST_F(QuickStepsLoop, EditedAndChangedBackIsNoChange)
{
    const int id = addTemplate({step("100", "00:00:05", qs_data_interval), step("200", "00:00:05", qs_data_interval)});
    start(id);
    runToEnd(1, [this] {
        QuickStepsRunList &list = eng->runList();
        list.toggleLock();
        EXPECT_TRUE(list.editCell(2, qs_col_rpm, QStringLiteral("250"), 1.0));
        // "200.0" equals the stored 200, so the list no longer differs from the template. No name
        // is asked for and the run keeps its template.
        EXPECT_TRUE(list.editCell(2, qs_col_rpm, QStringLiteral("200.0"), 1.0));
    });
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(rig->st.test_number, id);
    EXPECT_TRUE(used(id));
    EXPECT_FALSE(rig->st.QSTemplateIsChanged);
}

TEST_F(QuickStepsLoop, FailedSaveKeepsTheRunsTemplateAndItsRows)
{
    const int id = addTemplate({step("100", "00:00:05", qs_data_interval), step("200", "00:00:05", qs_data_interval)});
    start(id);
    runToEnd(1, [this] {
        QuickStepsRunList &list = eng->runList();
        list.toggleLock();
        list.addStep();
        // Dropping the steps table in the middle of the run makes saving the edited list fail at
        // the end.
        execSql(tdb.db(), tdb.dialect(), QStringLiteral("DROP TABLE qor_QstSteps"));
    });
    ASSERT_EQ(rig->dialogs.shown.size(), 1);
    // One error dialog is shown. test_number and the header keep the original template, and only
    // the original template row remains.
    EXPECT_TRUE(rig->dialogs.texts()[0].startsWith(QStringLiteral("SQL Error creating QS_"))) << rig->dialogs.texts()[0].toStdString();
    EXPECT_EQ(rig->st.test_number, id);
    EXPECT_EQ(headerTemplate(), 0) << "the header keeps its template";
    EXPECT_EQ(templates.templates(true).size(), 1u) << "no template row is left behind";
    // The rows left staging even though the save failed, because they were moved before the
    // template was handled.
    EXPECT_GT(rig->rawRows().size(), 5u) << "the rows were moved before the template was dealt with";
    EXPECT_EQ(templates.stagedRawRows(rig->dataId), 0);
}

TEST_F(QuickStepsLoop, SkipEndsTheRunningStepAtTheNextTick)
{
    const int id = addTemplate({step("100", "01:00:00", qs_data_interval), step("200", "00:00:05", qs_data_interval)});
    start(id);
    runToEnd(1, [this] {
        // Twenty polls into the hour-long hold, the skip is requested. Within two polls step 2 is
        // running and the flag has been cleared.
        for (int i = 0; i < 20; ++i)
            rig->poll();
        eng->runList().skipStep();
        rig->poll();
        rig->poll();
        EXPECT_EQ(rig->st.QkTestInfo.Step_Counter, 2);
        EXPECT_FALSE(rig->st.QkTestInfo.skip_step) << "the flag is consumed";
    });
    EXPECT_EQ(speeds(), (QList<double>{100, 200}));
    // Fewer than 400 polls in all shows that the hour-long hold never ran to its end.
    EXPECT_LT(rig->polls, 400) << "the hour-long hold was skipped";
}

TEST_F(QuickStepsLoop, AStepThatDoesNotReadStopsTheRunWithAMessage)
{
    const int id = addTemplate({step("100", "00:00:05", qs_data_interval)});
    // The stored hold is overwritten with text that cannot be read as a time, so the run stops
    // with one dialog quoting it and the motor at 0 rpm.
    execSql(tdb.db(), tdb.dialect(), QStringLiteral("UPDATE qor_QstSteps SET hold_spd_duration = 'ab:cd:ef' WHERE testid = :id"),
            {{QStringLiteral("id"), id}});
    start(id);
    runToEnd();
    ASSERT_EQ(rig->dialogs.shown.size(), 1);
    EXPECT_TRUE(rig->dialogs.texts()[0].contains(QStringLiteral("ab:cd:ef"))) << rig->dialogs.texts()[0].toStdString();
    EXPECT_EQ(rig->st.curr_rpm, 0) << "the motor was stopped";
}

} // namespace
