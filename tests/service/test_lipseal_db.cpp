// The lip seal's usage kept in the seal history of a real database (a SQLite file and the PostgreSQL
// server), on a clock the test moves.
#include "datastore/sqlexec.h"
#include "service/lipseal.h"
#include "service/sealstore.h"

#include "fakeclock.h"
#include "recordingdialogs.h"
#include "testdatabase.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace kv;

namespace {

// Two instrument serials; the seal history is looked up by serial, so the second one checks that
// each instrument keeps a seal row of its own.
const QString serialA = QStringLiteral("K1234567");
const QString serialB = QStringLiteral("K7654321");

// Records what the keeper would show: seal numbers and messages pile up so tests can count them,
// while the last usage text and reminder value overwrite the previous ones. The int arguments of
// showUsage and showMessage are ignored.
class RecordingDisplay final : public SealDisplay {
public:
    void showSeal(const TSealTimer &t) override { seals << t.ls_sealnum; }
    void showUsage(const QString &hhmmss, int) override { usage = hhmmss; }
    void showReminder(int days) override { reminder = days; }
    void showMessage(const QString &text, int) override { messages << text; }
    QStringList seals;
    QString usage;
    int reminder = -1;
    QStringList messages;
};

std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return kvtest::backendName(info.param); }

class LipSealDb : public ::testing::TestWithParam<Backend> {
protected:
    // An unavailable backend returns before anything is built. Otherwise serialA is marked
    // connected before the keeper exists, so the keeper's first LipSealSetup already finds an
    // instrument.
    void SetUp() override
    {
        if (!kvtest::backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        store = std::make_unique<SealStore>(tdb->db(), tdb->dialect());
        connect(serialA);
        keeper = makeKeeper();
    }

    std::unique_ptr<LipSealKeeper> makeKeeper()
    {
        // The store comes through a callback that yields null while dbUp is false. The callback
        // reads the member store on each call, so a store replaced later in a test is the one the
        // keeper uses.
        auto k = std::make_unique<LipSealKeeper>(st, clock, dialogs, [this] { return dbUp ? store.get() : nullptr; });
        // The display is attached and the clock started before any tick, so the first tick already
        // has a starting stamp to measure from.
        k->setDisplay(&display);
        k->startClock();
        return k;
    }

    // Sets only the two fields the keeper reads: the connected flag and the unit serial that names
    // the seal.
    void connect(const QString &serial)
    {
        st.vktconnected = true;
        st.currentMemRec.UnitSerNo = serial;
    }

    // Ticks every ms of clock time for totalMs.
    void run(qint64 totalMs, qint64 everyMs = 200)
    {
        // The clock always moves before each tick. Example: run(10000) with the default step makes
        // 50 ticks, each 200 ms after the last; a total that is not a multiple of the step is
        // rounded up to the next whole step.
        for (qint64 t = 0; t < totalMs; t += everyMs) {
            clock.advance(everyMs);
            keeper->tick();
        }
    }

    // A trigger that refuses every UPDATE of a seal row while inserts go on.
    void refuseUpdates(bool on)
    {
        // SQLite aborts inside the trigger body. PostgreSQL needs a plpgsql function plus a row
        // trigger that calls it, and its DROP TRIGGER must name the table. The text "seal rows are
        // frozen" is later looked for in the error box.
        const bool sqlite = GetParam() == Backend::SQLite;
        QStringList sql;
        if (on && sqlite)
            sql << QStringLiteral("CREATE TRIGGER seal_frozen BEFORE UPDATE ON qor_sealhistory BEGIN SELECT RAISE(ABORT, "
                                  "'seal rows are frozen'); END");
        else if (on)
            sql << QStringLiteral("CREATE FUNCTION seal_frozen() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'seal rows "
                                  "are frozen'; END $$ LANGUAGE plpgsql")
                << QStringLiteral("CREATE TRIGGER seal_frozen BEFORE UPDATE ON qor_sealhistory FOR EACH ROW EXECUTE "
                                  "FUNCTION seal_frozen()");
        else
            sql << (sqlite ? QStringLiteral("DROP TRIGGER seal_frozen") : QStringLiteral("DROP TRIGGER seal_frozen ON qor_sealhistory"));
        // ASSERT inside a void helper ends only the helper, not the test that called it.
        for (const QString &s : sql) {
            QSqlQuery q(tdb->db());
            ASSERT_TRUE(q.exec(s)) << q.lastError().text().toStdString();
        }
    }

    // Whole usage in seconds, e.g. 1 day and "00:01:30" give 86400 + 90 = 86490.
    static qint64 secondsOf(const SealRow &r) { return qint64(r.days) * 86400 + ReverseTime(r.hhmmss, true); }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    std::unique_ptr<SealStore> store;
    SharedState st;
    kvtest::FakeClock clock;
    kvtest::RecordingDialogs dialogs;
    RecordingDisplay display;
    bool dbUp = true;
    std::unique_ptr<LipSealKeeper> keeper;
};

// A serial with no history gets a single row: zero days, "00:00:00", reminder 7, and today's date
// in the locale's short format. noSealHistoryText is shown exactly once.
TEST_P(LipSealDb, FirstConnectionWithoutHistoryCreatesTheSealRow)
{
    keeper->LipSealSetup(false);
    ASSERT_TRUE(st.LipSeal_Timer.ls_setup);
    EXPECT_EQ(display.messages, QStringList{noSealHistoryText});
    const std::vector<SealRow> rows = store->history(serialA);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].days, 0);
    EXPECT_EQ(rows[0].hhmmss, QStringLiteral("00:00:00"));
    EXPECT_EQ(rows[0].reminder, 7);
    EXPECT_EQ(rows[0].date_time, QLocale().toString(clock.now().date(), QLocale::ShortFormat));
    EXPECT_EQ(display.seals, QStringList{serialA});

    // Later blocks of the same instrument change nothing.
    keeper->LipSealSetup(false);
    EXPECT_EQ(store->history(serialA).size(), 1u);
    EXPECT_EQ(display.messages.size(), 1);
}

// Trace: 1.8 s gives no step; 0.2 s more reaches 2 s and shows "00:00:02". Ten steps of 2.7 s add
// 27 s, for 29 s in all, and because 27 s is exact nothing is left carried.
TEST_P(LipSealDb, CountsWhileTheMotorTurnsInStepsOfTwoSecondsCarryingFractions)
{
    keeper->LipSealSetup(false);
    st.curr_rpm = 0;
    // While the motor is stopped the stamp still moves, so these 10 s are never counted later once
    // the motor turns.
    run(10000); // motor stopped: the stamp moves on, no usage
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:00"));
    st.curr_rpm = 100;
    clock.advance(1800);
    keeper->tick();
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:00")) << "under 2 s: no step";
    clock.advance(200);
    keeper->tick();
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:02"));
    // Steps 2.7 s apart: the fractions add up instead of being dropped.
    for (int i = 0; i < 10; ++i) {
        clock.advance(2700);
        keeper->tick();
    }
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:29"));
    EXPECT_EQ(keeper->carriedMs(), 0);
    EXPECT_EQ(display.usage, QStringLiteral("00:00:29"));
    // With the instrument gone, the 10 s of ticks add nothing even though curr_rpm is still 100.
    st.vktconnected = false;
    run(10000);
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:29")) << "no instrument: no usage";
}

// 17 min 40 s of running is 1060 s. The row read back must lie between 760 s and 1060 s, which
// means the keeper stores on its own at least every five minutes.
TEST_P(LipSealDb, AKilledProgramLosesAtMostFiveMinutes)
{
    keeper->LipSealSetup(false);
    st.curr_rpm = 250;
    run(17 * 60 * 1000 + 40 * 1000);
    const qint64 counted = qint64(ReverseTime(st.LipSeal_Timer.ls_hhmmss, true));
    EXPECT_EQ(counted, 17 * 60 + 40);
    keeper.reset(); // killed: no close, no save
    // The row is read over a second connection, so the check sees what is in the database rather
    // than the keeper's in-memory timer.
    const std::optional<SealRow> row = SealStore(tdb->connect(QStringLiteral("after")), tdb->dialect()).current(serialA);
    ASSERT_TRUE(row);
    EXPECT_GE(secondsOf(*row), counted - 5 * 60);
    EXPECT_LE(secondsOf(*row), counted);
}

// 90 s at 100 rpm saves as "00:01:30". A second keeper on fresh shared state loads that row
// instead of inserting a new one, so the history stays at one row.
TEST_P(LipSealDb, SaveStoresTheUsageAndANewProgramRunContinuesFromIt)
{
    keeper->LipSealSetup(false);
    st.curr_rpm = 100;
    run(90 * 1000);
    ASSERT_TRUE(keeper->save()); // a run's end, or the close
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:01:30"));

    SharedState next;
    next.vktconnected = true;
    next.currentMemRec.UnitSerNo = serialA;
    LipSealKeeper again(next, clock, dialogs, [this] { return store.get(); });
    again.startClock();
    again.LipSealSetup(false);
    EXPECT_EQ(next.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:01:30"));
    EXPECT_EQ(store->history(serialA).size(), 1u);
}

TEST_P(LipSealDb, ReminderIsAskedAfterTheTickAndOncePerProgramRun)
{
    keeper->LipSealSetup(false);
    // Seven days equals the reminder of 7, which is what triggers the question.
    st.LipSeal_Timer.ls_days = 7; // reminder 7 reached
    st.curr_rpm = 100;
    run(2000);
    // The question is posted to the event loop; only processEvents shows it.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "asked inside the tick";
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.texts(), QStringList{sealReminderQuestion});
    // Yes keeps the reminder, and the question does not come back in this program run.
    run(20000);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(st.LipSeal_Timer.ls_reminder, 7);
}

// Nine days is past the reminder. Answering No sets the reminder to 0 in the state and on the
// display, and after save in the store too, while days stay 9.
TEST_P(LipSealDb, NoToTheReminderTurnsItOffAndTheStoreKeepsThat)
{
    keeper->LipSealSetup(false);
    st.LipSeal_Timer.ls_days = 9;
    st.curr_rpm = 100;
    dialogs.answers = {MsgButton::No};
    run(2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(st.LipSeal_Timer.ls_reminder, 0);
    EXPECT_EQ(display.reminder, 0);
    ASSERT_TRUE(keeper->save());
    EXPECT_EQ(store->current(serialA)->reminder, 0);
    EXPECT_EQ(store->current(serialA)->days, 9);
}

// Even 40 days asks nothing while the reminder is 0.
TEST_P(LipSealDb, AReminderOfZeroNeverAsks)
{
    keeper->LipSealSetup(false);
    st.LipSeal_Timer.ls_reminder = 0;
    st.LipSeal_Timer.ls_days = 40;
    st.curr_rpm = 100;
    run(10000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// Yes to the reset stores the old seal with its 60 s and reminder 3, then inserts the new seal at
// zero time with reminder 7. The history lists the newest seal first.
TEST_P(LipSealDb, ResetStoresTheOldSealAndStartsANewOne)
{
    keeper->LipSealSetup(false);
    st.curr_rpm = 100;
    run(60 * 1000);
    st.LipSeal_Timer.ls_reminder = 3;
    dialogs.answers = {MsgButton::Yes};
    keeper->advglwbtn_sealresetClick();
    EXPECT_EQ(dialogs.texts(), QStringList{sealResetQuestion});
    EXPECT_TRUE(display.messages.contains(newSealText));
    const std::vector<SealRow> rows = store->history(serialA);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].hhmmss, QStringLiteral("00:00:00")); // the new seal, newest first
    EXPECT_EQ(rows[0].reminder, 7);
    EXPECT_EQ(rows[1].hhmmss, QStringLiteral("00:01:00"));
    EXPECT_EQ(rows[1].reminder, 3);
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:00"));
    EXPECT_EQ(st.LipSeal_Timer.ls_reminder, 7);

    // No answers it: nothing changes.
    dialogs.answers = {MsgButton::No};
    keeper->advglwbtn_sealresetClick();
    EXPECT_EQ(store->history(serialA).size(), 2u);
}

// The unique index on sealnum makes the second row for the same serial fail. The boxes are the
// question, then the insert error; the old seal stays set up at one minute.
TEST_P(LipSealDb, AResetWhoseInsertFailsKeepsTheOldSealCounting)
{
    keeper->LipSealSetup(false);
    st.curr_rpm = 100;
    run(60 * 1000);
    // One seal per instrument: the new seal's row is refused.
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("CREATE UNIQUE INDEX ix_one_seal ON qor_sealhistory (sealnum)"));
    dialogs.answers = {MsgButton::Yes};
    keeper->advglwbtn_sealresetClick();
    ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith(sealInsertErrorText)) << dialogs.texts()[1].toStdString();
    ASSERT_TRUE(st.LipSeal_Timer.ls_setup);
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:01:00"));
    ASSERT_EQ(store->history(serialA).size(), 1u);
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:01:00"));

    // Ten more minutes go to the old seal, stored every five minutes and at the close.
    run(10 * 60 * 1000);
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:11:00"));
    run(30 * 1000);
    ASSERT_TRUE(keeper->save());
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:11:30"));
    EXPECT_EQ(dialogs.shown.size(), 2);
}

// The old seal's usage cannot be stored: no new seal is registered (it would take the old one's minutes
// since its last store), the technician is told, and the old seal stays current and counting.
TEST_P(LipSealDb, AResetWhoseUsageCannotBeStoredIsRefusedAndTheOldSealCounts)
{
    // The trigger makes the old seal's usage update fail. The second box starts with
    // sealUsageErrorText and carries the database's own message.
    keeper->LipSealSetup(false);
    st.curr_rpm = 100;
    run(60 * 1000);
    refuseUpdates(true);
    display.messages.clear();
    dialogs.answers = {MsgButton::Yes};
    keeper->advglwbtn_sealresetClick();
    ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith(sealUsageErrorText)) << dialogs.texts()[1].toStdString();
    EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("seal rows are frozen"))) << dialogs.texts()[1].toStdString();
    EXPECT_FALSE(display.messages.contains(newSealText)) << "no new seal is announced";
    ASSERT_EQ(store->history(serialA).size(), 1u) << "no new seal is registered";
    ASSERT_TRUE(st.LipSeal_Timer.ls_setup);
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:01:00"));
    EXPECT_EQ(st.LipSeal_Timer.ls_reminder, 7);

    run(30 * 1000);
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:01:30")) << "the old seal counts on";
    // With the trigger dropped, save stores the full 1:30. A later reset then succeeds, adding one
    // question box to the earlier two.
    refuseUpdates(false);
    ASSERT_TRUE(keeper->save());
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:01:30")) << "and its usage is stored in full";

    // Once the row can be written, the reset goes through.
    dialogs.answers = {MsgButton::Yes};
    keeper->advglwbtn_sealresetClick();
    const std::vector<SealRow> rows = store->history(serialA);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].hhmmss, QStringLiteral("00:00:00"));
    EXPECT_EQ(rows[1].hhmmss, QStringLiteral("00:01:30"));
    EXPECT_EQ(st.LipSeal_Timer.ls_hhmmss, QStringLiteral("00:00:00"));
    EXPECT_EQ(dialogs.shown.size(), 3);
}

// A new serial plus LipSealSetup moves the timer to serialB's seal. serialA's 30 s is already
// stored at the switch, and serialB's 10 s is stored by save.
TEST_P(LipSealDb, AnotherInstrumentGetsItsOwnSealAndTheFirstKeepsItsUsage)
{
    keeper->LipSealSetup(false);
    st.curr_rpm = 100;
    run(30 * 1000);
    connect(serialB);
    keeper->LipSealSetup(false);
    EXPECT_EQ(st.LipSeal_Timer.ls_sealnum, serialB);
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:00:30"));
    run(10 * 1000);
    ASSERT_TRUE(keeper->save());
    EXPECT_EQ(store->current(serialB)->hhmmss, QStringLiteral("00:00:10"));
    EXPECT_EQ(store->current(serialA)->hhmmss, QStringLiteral("00:00:30"));
}

// The callback returns null, so nothing is set up, shown or asked, and save reports false.
TEST_P(LipSealDb, WithoutADatabaseNothingIsLoadedOrShown)
{
    dbUp = false;
    keeper->LipSealSetup(false);
    EXPECT_FALSE(st.LipSeal_Timer.ls_setup);
    EXPECT_TRUE(display.seals.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_FALSE(keeper->save());
}

TEST_P(LipSealDb, AFailedInsertIsShownOnceAndNothingIsSetUp)
{
    // With the table gone the read fails first; that failure shows no box, on either call.
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("DROP TABLE qor_sealhistory"));
    keeper->LipSealSetup(false);
    keeper->LipSealSetup(false);
    EXPECT_FALSE(st.LipSeal_Timer.ls_setup);
    EXPECT_EQ(dialogs.shown.size(), 0) << "the read fails first: swallowed";

    // The table is there but refuses the insert.
    tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
    store = std::make_unique<SealStore>(tdb->db(), tdb->dialect());
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("DROP TABLE qor_sealhistory"));
    execSql(tdb->db(), tdb->dialect(),
            QStringLiteral("CREATE TABLE qor_sealhistory (sealid INTEGER PRIMARY KEY, sealnum VARCHAR(40), date_time "
                           "VARCHAR(20), days INTEGER, hhmmss VARCHAR(20), reminder INTEGER, avgspeed NUMERIC(10,2), "
                           "avgtemp NUMERIC(10,2), avgpress NUMERIC(10,2), CHECK (days < 0))"));
    keeper->LipSealSetup(false);
    keeper->LipSealSetup(false);
    EXPECT_FALSE(st.LipSeal_Timer.ls_setup);
    // Two setup calls, yet only one insert-error box.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(sealInsertErrorText)) << dialogs.texts()[0].toStdString();
}

// Every test runs on both backends and is named after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, LipSealDb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

} // namespace
