// Stored KESTUN programs on a SQLite file and on the PostgreSQL server.
#include "datastore/sqlexec.h"
#include "datastore/upgrade.h"
#include "testdef/kestunstore.h"

#include <recordingdialogs.h>
#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Each test gets a fresh database on one backend and a KestunStore on it.
class KestunDb : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A backend that cannot be reached skips the test rather than failing it.
        if (!kvtest::backendAvailable(GetParam()))
            GTEST_SKIP();
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        store = std::make_unique<KestunStore>(tdb->db(), tdb->dialect());
    }
    // Runs a one-value query with the id bound to :id and returns the result as an int.
    int count(const QString &sql, int id) const
    {
        return scalar(tdb->db(), tdb->dialect(), sql, {{QStringLiteral("id"), id}})->toInt();
    }
    int stepRows(int id) const { return count(QStringLiteral("SELECT COUNT(*) FROM qor_kestunprogs WHERE testid = :id"), id); }
    // Each save moves the clock on by a minute, so every program gets a distinct creation time; it
    // returns the new program's id.
    int save(const QString &name, const KestunSteps &steps)
    {
        now = now.addSecs(60);
        return store->saveProgram(name, steps, QStringLiteral("ann"), now);
    }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    std::unique_ptr<KestunStore> store;
    QDateTime now{QDate(2026, 3, 2), QTime(8, 0)};
};

TEST_P(KestunDb, ProgramsRoundTripByIdWithTheirStepsInOrder)
{
    const KestunSteps steps = {{"SSN", "100", "5"}, {"WTI", "00:00:10", ""}, {"LSC", "3", ""}, {"DSP", "", ""}, {"LEC", "", ""}};
    const int first = save(QStringLiteral("Ramp 1"), steps);
    const int second = save(QStringLiteral("Empty"), {});
    // On a fresh database the ids start at 1, so the second save gets 2.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    const auto p = store->load(first);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->row.name, QStringLiteral("Ramp 1"));
    EXPECT_EQ(p->row.CreatedBy, QStringLiteral("ann"));
    EXPECT_TRUE(p->row.show);
    EXPECT_FALSE(p->row.used);
    EXPECT_EQ(p->steps, steps);
    // Step indexes start at 1, so five steps give a highest stpindex of 5.
    EXPECT_EQ(count(QStringLiteral("SELECT MAX(stpindex) FROM qor_kestunprogs WHERE testid = :id"), first), 5);
    const auto empty = store->load(second);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->steps.empty());
    // Id 3 was never saved, so load returns an empty result.
    EXPECT_FALSE(store->load(3));
}

TEST_P(KestunDb, DeletingAProgramDeletesItsStepsAndTheNameCanBeUsedAgain)
{
    const int old = save(QStringLiteral("Cure"), {{"SSN", "300", "0"}, {"WTI", "00:01:00", ""}, {"DSP", "", ""}});
    const int other = save(QStringLiteral("Other"), {{"DSP", "", ""}});
    store->deleteProgram(old);
    EXPECT_FALSE(store->load(old));
    EXPECT_EQ(stepRows(old), 0);
    EXPECT_FALSE(store->ProgramExists(QStringLiteral("Cure")));
    EXPECT_EQ(stepRows(other), 1);

    const int fresh = save(QStringLiteral("Cure"), {{"SSN", "50", "0"}});
    EXPECT_NE(fresh, old);
    const auto p = store->load(fresh);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->steps, (KestunSteps{{"SSN", "50", "0"}}));
}

// An older version deleted only a program's list row: its steps stayed under their id, which the next
// program saved is given. That program loads and runs its own steps only, and the upgrade removes the
// steps of no program.
TEST_P(KestunDb, StepsOfADeletedProgramNeverJoinANewOneAndTheUpgradeRemovesThem)
{
    const QSqlDatabase db = tdb->db();
    const Dialect &d = tdb->dialect();
    const int a = save(QStringLiteral("A"), {{"SSN", "100", "0"}, {"DSP", "", ""}});
    const int old = save(QStringLiteral("Old"), {{"SSN", "900", "0"}, {"WTI", "10:00:00", ""}});
    // Removes only the program's list row, so its step rows are left behind under the id.
    const auto deleteListRowOnly = [&](int id) {
        execSql(db, d, QStringLiteral("DELETE FROM QOR_KESTUN_PRog_list WHERE testid = :id"), {{QStringLiteral("id"), id}});
    };
    deleteListRowOnly(old);

    // Written by an older version: the new program's list row and steps under the reused id.
    const auto insertOld = [&](int id, const QString &name, const KestunSteps &steps) {
        insertRow(db, d, QStringLiteral("QOR_KESTUN_PRog_list"),
                  {{QStringLiteral("testid"), id}, {QStringLiteral("Name"), name}, {QStringLiteral("Show"), Dialect::bitValue(true)},
                   {QStringLiteral("Used"), Dialect::bitValue(false)}, {QStringLiteral("CreateDate"), now}});
        // Pre-incrementing makes the first step's stpindex 1, as the store numbers steps.
        int index = 0;
        for (const KestunStep &s : steps)
            insertRow(db, d, QStringLiteral("qor_kestunprogs"),
                      {{QStringLiteral("name"), name}, {QStringLiteral("stpindex"), ++index}, {QStringLiteral("cmd"), s.cmd},
                       {QStringLiteral("param1"), s.param1}, {QStringLiteral("param2"), s.param2}, {QStringLiteral("testid"), id}});
    };
    insertOld(old, QStringLiteral("B"), {{"SSN", "50", "0"}, {"DSP", "", ""}});
    // Two leftover steps of "Old" plus the two of "B" make four rows under the id.
    ASSERT_EQ(stepRows(old), 4);
    auto b = store->load(old);
    ASSERT_TRUE(b);
    // load returns only B's two steps, so it picks steps by the program's name as well as its id.
    EXPECT_EQ(b->steps, (KestunSteps{{"SSN", "50", "0"}, {"DSP", "", ""}}));

    // This version saves a program over the leftovers of another: they go in its transaction.
    deleteListRowOnly(old);
    const int fresh = save(QStringLiteral("Old"), {{"SSN", "300", "0"}});
    // With Old's list row gone, the highest id left is a's 1, so the new program again gets 2.
    EXPECT_EQ(fresh, old);
    EXPECT_EQ(store->load(fresh)->steps, (KestunSteps{{"SSN", "300", "0"}}));
    // Only the new step remains: saving removed the leftover rows of "B" and "Old" under that id.
    EXPECT_EQ(stepRows(fresh), 1);

    // Leftovers of no program: under an id without a list row, and under a program's id with another name.
    insertOld(7, QStringLiteral("Gone"), {{"WTI", "00:00:01", ""}});
    deleteListRowOnly(7);
    insertOld(8, QStringLiteral("C"), {{"DSP", "", ""}});
    // Program 8 is renamed to "D", so its step stored under "C" no longer belongs to it; a step
    // named "d" is then added.
    execSql(db, d, QStringLiteral("UPDATE QOR_KESTUN_PRog_list SET Name = :n WHERE testid = 8"), {{QStringLiteral("n"), QStringLiteral("D")}});
    insertRow(db, d, QStringLiteral("qor_kestunprogs"),
              {{QStringLiteral("name"), QStringLiteral("d")}, {QStringLiteral("stpindex"), 2}, {QStringLiteral("cmd"), QStringLiteral("SZR")},
               {QStringLiteral("testid"), 8}});
    // Only the step named "d" loads, because it matches "D" when letter case is ignored.
    EXPECT_EQ(store->load(8)->steps, (KestunSteps{{"SZR", "", ""}})) << "its name in another letter case is its own";

    // A program with a non-ASCII name, to check that its steps survive the upgrade's cleanup.
    const int cyrillic = save(QString::fromUtf8("Вязкость"), {{"SSN", "100", "0"}});

    // Sets the stored version string to "3.0.25" so that upgradeDatabase upgrades again.
    execSql(db, d, QStringLiteral("UPDATE qor_vktid SET dbid = :v"), {{QStringLiteral("v"), QStringLiteral("3.0.25")}});
    kvtest::RecordingDialogs dialogs;
    ASSERT_EQ(upgradeDatabase(db, d, dialogs), UpgradeResult::Upgraded) << dialogs.texts().join('\n').toStdString();
    // Id 7 has no list row, so its step is removed; id 8 keeps only its "d" step.
    EXPECT_EQ(stepRows(7), 0);
    EXPECT_EQ(stepRows(8), 1);
    EXPECT_EQ(stepRows(a), 2);
    EXPECT_EQ(stepRows(fresh), 1);
    EXPECT_EQ(store->load(cyrillic)->steps, (KestunSteps{{"SSN", "100", "0"}}));
    EXPECT_EQ(store->load(a)->steps, (KestunSteps{{"SSN", "100", "0"}, {"DSP", "", ""}}));
    // A second upgrade has nothing to do and shows no message.
    EXPECT_EQ(upgradeDatabase(db, d, dialogs), UpgradeResult::UpToDate);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_P(KestunDb, HiddenProgramsAreListedOnlyWhenAskedButTheirNamesStayTaken)
{
    save(QStringLiteral("Lab 1"), {});
    const int slab = save(QStringLiteral("Slab"), {});
    save(QStringLiteral("Other"), {});
    save(QStringLiteral("50%_mix"), {});
    store->setShown(slab, false);

    const auto names = [&](const QString &part, bool hidden) {
        QStringList out;
        for (const KestunProgramRow &r : store->programs(part, hidden))
            out << r.name;
        return out;
    };
    // Matching ignores letter case and finds the text anywhere in the name; "Slab" is listed only
    // when hidden programs are asked for.
    EXPECT_EQ(names(QStringLiteral("ab"), true), QStringList({"Lab 1", "Slab"}));
    EXPECT_EQ(names(QStringLiteral("AB"), false), QStringList({"Lab 1"}));
    // An empty text lists every shown program, sorted by name.
    EXPECT_EQ(names(QString(), false), QStringList({"50%_mix", "Lab 1", "Other"}));
    // "%" and "_" are matched as plain characters, not as SQL LIKE wildcards.
    EXPECT_EQ(names(QStringLiteral("%_"), false), QStringList({"50%_mix"}));
    EXPECT_TRUE(store->ProgramExists(QStringLiteral("Slab")));
    // The name check ignores letter case and a trailing space, but it needs the whole name, not
    // just its start.
    EXPECT_TRUE(store->ProgramExists(QStringLiteral("slab ")));
    EXPECT_FALSE(store->ProgramExists(QStringLiteral("Sla")));
    store->setShown(slab, true);
    EXPECT_EQ(names(QStringLiteral("ab"), false), QStringList({"Lab 1", "Slab"}));
}

TEST_P(KestunDb, RunsOfAProgramAreFoundByItsId)
{
    const int id = save(QStringLiteral("Used"), {});
    EXPECT_FALSE(store->hasRuns(id));
    // A run header pointing at the program's TestId is enough for hasRuns to find it; the id one
    // higher has none.
    execSql(tdb->db(), tdb->dialect(),
            QStringLiteral("INSERT INTO qor_testhdr (ser_num, test_num, testtype, TestId) VALUES (:s, :n, 2, :id)"),
            {{QStringLiteral("s"), QStringLiteral("SIM1")}, {QStringLiteral("n"), QStringLiteral("1")}, {QStringLiteral("id"), id}});
    EXPECT_TRUE(store->hasRuns(id));
    EXPECT_FALSE(store->hasRuns(id + 1));
}

// Runs every test on both SQLite and PostgreSQL, naming each instance after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, KestunDb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend> &i) { return kvtest::backendName(i.param); });

} // namespace
