// Quick Steps templates and the staged rows of Quick Steps runs on a SQLite file and on the PostgreSQL
// server.
#include "datastore/rundata.h"
#include "datastore/sqlexec.h"
#include "testdef/qstepstore.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

class QuickStepsDb : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // If the backend cannot be reached, the test is skipped before any store is built, and the
        // test body does not run with null pointers.
        if (!kvtest::backendAvailable(GetParam()))
            GTEST_SKIP();
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        // Both stores share one connection and dialect, so a run header added through runs is seen
        // at once by the template store, as the HasRuns test needs.
        store = std::make_unique<QuickStepsStore>(tdb->db(), tdb->dialect());
        runs = std::make_unique<RunDataStore>(tdb->db(), tdb->dialect());
    }
    // Binds the single :id parameter and reads the first column of the one row returned; COUNT(*)
    // always yields one row, so the result is dereferenced directly.
    int count(const QString &sql, int id) const
    {
        return scalar(tdb->db(), tdb->dialect(), sql, {{QStringLiteral("id"), id}})->toInt();
    }
    int stepRows(int testid) const { return count(QStringLiteral("SELECT COUNT(*) FROM qor_QstSteps WHERE testid = :id"), testid); }
    // Binds id 0 with "TestId > :id" so every template row with a positive id is counted, reusing
    // count's one-parameter shape.
    int templateRows() const { return count(QStringLiteral("SELECT COUNT(*) FROM qor_QuickStepTemplate_list WHERE TestId > :id"), 0); }

    // Returns the same three steps on every call, so a test can compare loaded steps with a fresh
    // copy. The first step uses a decimal comma ("49,5") that the round trip expects back as
    // "49.5". The third sets only rpm, spd_time and a 10-second interval, leaving the other fields
    // at their defaults.
    static std::vector<QuickStep> threeSteps()
    {
        std::vector<QuickStep> s(3);
        s[0].rpm = QStringLiteral("600");
        s[0].srate = QStringLiteral("1021.8");
        s[0].hold = QStringLiteral("00:01:30");
        s[0].temp_control = s[0].waitfor_temp = true;
        s[0].temperature = QStringLiteral("49,5");
        s[0].temp_ramp = QStringLiteral("15");
        s[0].datamode = qs_no_data;
        s[0].interval = QStringLiteral("00:00");
        s[1].rpm = QStringLiteral("300.25");
        s[1].datamode = qs_single_point;
        s[1].interval = QStringLiteral("00:00");
        s[1].powerlaw = true;
        s[2].rpm = QStringLiteral("100");
        s[2].spd_time = QStringLiteral("12");
        s[2].interval = QStringLiteral("00:10");
        return s;
    }
    // Inserts a run header whose TestId names the template and returns the id insertHeader gives.
    // Tests use that id as the run's DataID for staging and header lookups.
    int addRun(int testid)
    {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("SIM0001");
        h.test_num = QStringLiteral("260115100000");
        h.CreateDate = QDateTime::currentDateTime();
        h.testtype = 3;
        h.TestId = testid;
        return runs->insertHeader(h);
    }
    // Writes raw rows with speeds 100, 101, … and then PL rows into the staging tables under
    // dataId. For example, stage(one, 3, 1) leaves three raw rows and one PL row staged for run
    // one.
    void stage(int dataId, int rows, int plRows)
    {
        for (int i = 0; i < rows; ++i) {
            RawDataRow r;
            r.DataID = dataId;
            r.speed = 100 + i;
            r.CreateDate = QDateTime::currentDateTime();
            runs->addRawRow(RunTables::Staging, r);
        }
        for (int i = 0; i < plRows; ++i) {
            PLDataRow p;
            p.DataID = dataId;
            p.nprime = 0.5;
            p.CreateDate = QDateTime::currentDateTime();
            runs->addPLRow(RunTables::Staging, p);
        }
    }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    std::unique_ptr<QuickStepsStore> store;
    std::unique_ptr<RunDataStore> runs;
    // A fixed timestamp rather than the current time, so CreateDate can be compared exactly after
    // a round trip.
    const QDateTime created{QDate(2026, 1, 15), QTime(9, 30)};
};

TEST_P(QuickStepsDb, TemplateRoundTripsWithItsStepsInOrder)
{
    // Passing false here still loads back with Show true and Used false, as the checks below
    // expect.
    const int id = store->insertTemplate(QStringLiteral("Drill mud"), threeSteps(), false, created, QStringLiteral("ann"));
    ASSERT_GT(id, 0);
    const auto t = store->load(id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Drill mud"));
    EXPECT_TRUE(t->Show);
    EXPECT_FALSE(t->Used);
    EXPECT_EQ(t->CreatedBy, QStringLiteral("ann"));
    EXPECT_EQ(t->CreateDate, created);
    ASSERT_EQ(t->steps.size(), 3u);
    const std::vector<QuickStep> want = threeSteps();
    for (size_t i = 0; i < 3; ++i) {
        // Steps are numbered from 1 in the order given, and each step carries the new template's
        // id as its testid.
        EXPECT_EQ(t->steps[i].stpindex, int(i) + 1);
        EXPECT_EQ(t->steps[i].testid, id);
        EXPECT_EQ(t->steps[i].name, QStringLiteral("Drill mud")) << "padded names come back trimmed";
        // sameValues compares the values of a step, not its index, id or name, which are checked
        // separately above.
        EXPECT_TRUE(t->steps[i].sameValues(want[i])) << "step " << i + 1;
    }
    EXPECT_EQ(t->steps[0].temperature, QStringLiteral("49.5")) << "a decimal comma is stored as the number";
    EXPECT_EQ(t->steps[1].rpm, QStringLiteral("300.25"));
    EXPECT_TRUE(t->steps[1].powerlaw);
    EXPECT_EQ(t->steps[2].spd_time, QStringLiteral("12"));
}

// Every save below is expected to throw DbError, and afterwards the single "Keep" template must be
// exactly as it was stored.
TEST_P(QuickStepsDb, ASaveThatFailsLeavesWhatWasStored)
{
    const int id = store->insertTemplate(QStringLiteral("Keep"), threeSteps(), false, created, QStringLiteral("ann"));
    std::vector<QuickStep> bad = threeSteps();
    // A hold whose fields are not numbers, placed in the last step so the first two are already
    // valid when it is met.
    bad[2].hold = QStringLiteral("ab:cd:ef");
    EXPECT_THROW(store->insertTemplate(QStringLiteral("New"), bad, false, created, QStringLiteral("ann")), DbError);
    EXPECT_THROW(store->overwriteTemplate(id, QStringLiteral("Changed"), bad, created, {}), DbError);
    // A name of 21 characters is refused, even though its steps are valid.
    EXPECT_THROW(store->insertTemplate(QStringLiteral("A name of 21 letters!"), threeSteps(), false, created, {}), DbError);
    std::vector<QuickStep> wide = threeSteps();
    wide[1].hold = QStringLiteral("99999:00:00");
    EXPECT_THROW(store->insertTemplate(QStringLiteral("Wide"), wide, false, created, {}), DbError) << "a hold beyond its column";
    // A failure inside the transaction, after the template row was written: the steps' table is away.
    const auto steps = [this](const char *from, const char *to) {
        // Renaming the steps table makes every save fail while writing steps, after its template
        // row has been written. The checks at the end show that row was rolled back with the rest
        // of the transaction.
        execSql(tdb->db(), tdb->dialect(), QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(from), QLatin1String(to)));
    };
    steps("qor_QstSteps", "qor_qststeps_away");
    EXPECT_THROW(store->overwriteTemplate(id, QStringLiteral("Changed"), threeSteps(), created, {}), DbError);
    EXPECT_THROW(store->saveRunCopy(QStringLiteral("Copy"), threeSteps(), created, {}, 1), DbError);
    EXPECT_THROW(store->insertTemplate(QStringLiteral("New"), threeSteps(), false, created, {}), DbError);
    // The table is restored before counting and loading, since load reads the steps from it.
    steps("qor_qststeps_away", "qor_QstSteps");

    // One row means none of the three failed inserts, nor the failed run copy, left a template
    // row.
    EXPECT_EQ(templateRows(), 1) << "no template row is left behind";
    const auto t = store->load(id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Keep"));
    EXPECT_EQ(t->steps.size(), 3u) << "the old steps survive a failed overwrite";
}

TEST_P(QuickStepsDb, OverwriteRenameAndListing)
{
    const int a = store->insertTemplate(QStringLiteral("A"), threeSteps(), false, created, {});
    const int b = store->insertTemplate(QStringLiteral("B"), threeSteps(), false, created, {});
    std::vector<QuickStep> two(2);
    two[1].rpm = QStringLiteral("50");
    // Overwriting with two default steps returns the same id. The step count drops from 3 to 2, so
    // the old steps are replaced rather than appended to.
    EXPECT_EQ(store->overwriteTemplate(a, QStringLiteral("A2"), two, created, {}), a);
    EXPECT_EQ(stepRows(a), 2);
    EXPECT_EQ(store->load(a)->steps[1].rpm, QStringLiteral("50"));
    EXPECT_EQ(store->load(a)->testid, a) << "the id stays";

    // The apostrophes check that a quoted name is stored and read back intact, and that every
    // step's name follows the template's.
    store->rename(b, QStringLiteral("O'Brien's mud"));
    const auto t = store->load(b);
    EXPECT_EQ(t->name, QStringLiteral("O'Brien's mud"));
    for (const QuickStep &s : t->steps)
        EXPECT_EQ(s.name, QStringLiteral("O'Brien's mud"));

    // Hides template a directly in the table. templates(false) then lists only b, while
    // templates(true) still lists both, in id order.
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("UPDATE qor_QuickStepTemplate_list SET Show = 0 WHERE TestId = :id"),
            {{QStringLiteral("id"), a}});
    std::vector<int> shown, all;
    for (const auto &x : store->templates(false))
        shown.push_back(x.testid);
    for (const auto &x : store->templates(true))
        all.push_back(x.testid);
    EXPECT_EQ(shown, std::vector<int>{b});
    EXPECT_EQ(all, (std::vector<int>{a, b}));
}

// Whether the template has runs is asked when it is saved: a run stored since it was loaded (its header
// names it, or it was marked used) keeps it as it is, and the steps become a new template.
TEST_P(QuickStepsDb, ATemplateThatGainedRunsIsSavedAsANewOne)
{
    // Each round makes a new template and gives it runs one of two ways: a run header that names
    // it, or markTemplateUsed.
    std::vector<QuickStep> two(2);
    for (const bool byHeader : {true, false}) {
        const int t = store->insertTemplate(QStringLiteral("Picked"), threeSteps(), false, created, {});
        if (byHeader)
            addRun(t);
        else
            runs->markTemplateUsed(3, t);
        // why starts at No so the check below proves overwriteTemplate set it to HasRuns.
        auto why = QuickStepsStore::NotOverwritten::No;
        const int saved = store->overwriteTemplate(t, QStringLiteral("Edited"), two, created, QStringLiteral("bob"), &why);
        EXPECT_NE(saved, t) << (byHeader ? "a run's header" : "marked used");
        EXPECT_EQ(why, QuickStepsStore::NotOverwritten::HasRuns);
        // Both must load: the old template with its three steps, and the new one with the edited
        // two.
        const auto kept = store->load(t), made = store->load(saved);
        ASSERT_TRUE(kept && made);
        EXPECT_EQ(kept->name, QStringLiteral("Picked"));
        EXPECT_EQ(kept->steps.size(), 3u) << "the runs keep the steps they ran";
        EXPECT_EQ(made->name, QStringLiteral("Edited"));
        EXPECT_EQ(made->steps.size(), 2u);
        EXPECT_FALSE(made->Used);
        EXPECT_EQ(made->CreatedBy, QStringLiteral("bob"));
    }
}

// A template deleted since it was loaded (from the list, or by another workstation) is not written to:
// its steps would be stored under no template. They become a new, listed template.
TEST_P(QuickStepsDb, ATemplateDeletedSinceItWasLoadedIsSavedAsANewOne)
{
    // A second template checks that the listing and its steps are unaffected by the fallback save.
    const int kept = store->insertTemplate(QStringLiteral("Other"), threeSteps(), false, created, {});
    const int t = store->insertTemplate(QStringLiteral("Picked"), threeSteps(), false, created, {});
    // Deleting before the overwrite stands for a deletion made after the template was loaded.
    store->deleteTemplate(t);
    std::vector<QuickStep> two(2);
    two[1].rpm = QStringLiteral("50");
    auto why = QuickStepsStore::NotOverwritten::No;
    const int saved = store->overwriteTemplate(t, QStringLiteral("Edited"), two, created, QStringLiteral("bob"), &why);
    EXPECT_EQ(why, QuickStepsStore::NotOverwritten::Deleted);
    ASSERT_NE(saved, t);
    EXPECT_FALSE(store->load(t)) << "the deleted template stays deleted";
    EXPECT_EQ(stepRows(t), 0) << "no steps stored under no template";
    const auto made = store->load(saved);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("Edited"));
    EXPECT_EQ(made->CreatedBy, QStringLiteral("bob"));
    EXPECT_FALSE(made->Used);
    ASSERT_EQ(made->steps.size(), 2u);
    EXPECT_EQ(made->steps[1].rpm, QStringLiteral("50"));
    std::vector<int> listed;
    for (const auto &x : store->templates(false))
        listed.push_back(x.testid);
    // The listing holds the untouched template and the new one; the deleted id stays absent.
    EXPECT_EQ(listed, (std::vector<int>{kept, saved}));
    EXPECT_EQ(stepRows(kept), 3);

    // Overwriting a template that is still there keeps its id and says nothing was refused.
    why = QuickStepsStore::NotOverwritten::Deleted;
    EXPECT_EQ(store->overwriteTemplate(saved, QStringLiteral("Again"), threeSteps(), created, {}, &why), saved);
    EXPECT_EQ(why, QuickStepsStore::NotOverwritten::No);
}

TEST_P(QuickStepsDb, RunCopyIsUsedAndTheHeaderPointsAtIt)
{
    // Two runs are added under the original template; only the run whose DataID is passed to
    // saveRunCopy is moved to the copy.
    const int original = store->insertTemplate(QStringLiteral("Orig"), threeSteps(), true, created, {});
    const int dataId = addRun(original);
    const int other = addRun(original);
    // The copy's name has the form defaultChangedTemplateName produces for 09:30 on 15 January
    // 2026.
    const int copy = store->saveRunCopy(QStringLiteral("QS_15_01_26_09:30:00"), threeSteps(), created, QStringLiteral("bob"), dataId);
    EXPECT_NE(copy, original);
    EXPECT_TRUE(store->load(copy)->Used);
    EXPECT_EQ(runs->header(dataId)->TestId, copy);
    EXPECT_EQ(runs->header(other)->TestId, original) << "only the run's own header moves";
}

TEST_P(QuickStepsDb, StagingIsClearedAndMovedPerRun)
{
    const int t = store->insertTemplate(QStringLiteral("T"), threeSteps(), false, created, {});
    // Run one stages 3 raw rows and 1 PL row; run two stages 4 raw rows and none of PL.
    const int one = addRun(t), two = addRun(t);
    stage(one, 3, 1);
    stage(two, 4, 0);

    // Moving run one copies its 3 raw rows and 1 PL row to the permanent tables and empties only
    // its own staging.
    runs->moveStagedRun(one);
    EXPECT_EQ(runs->rawRows(RunTables::Permanent, one).size(), 3u);
    EXPECT_EQ(runs->plRows(RunTables::Permanent, one).size(), 1u);
    EXPECT_EQ(store->stagedRawRows(one), 0);
    EXPECT_EQ(store->stagedRawRows(two), 4) << "completing one run leaves the other's staged rows";
    EXPECT_EQ(runs->plRows(RunTables::Permanent, two).size(), 0u);

    // Re-staging run one with 2 raw and 2 PL rows and then clearing it must empty only run one's
    // staging. Run two's 4 staged rows and run one's 3 permanent rows stay.
    stage(one, 2, 2);
    store->clearStaging(one);
    EXPECT_EQ(store->stagedRawRows(one), 0);
    EXPECT_EQ(runs->plRows(RunTables::Staging, one).size(), 0u);
    EXPECT_EQ(store->stagedRawRows(two), 4) << "a start never empties another run's rows";
    EXPECT_EQ(runs->rawRows(RunTables::Permanent, one).size(), 3u);
}

// Every test runs once per backend, named by backendName; a backend that is not available is
// skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Backends, QuickStepsDb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return kvtest::backendName(info.param); });

} // namespace
