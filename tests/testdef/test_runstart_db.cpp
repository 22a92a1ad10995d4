// Two workstations on one database: the template (or program) workstation 1 is about to run is deleted on
// workstation 2 before Run Test, or while the run's header is being filled in. The run does not start and
// no header is left without its run; once a run's header is stored, the template is not deleted.
#include "datastore/datamodule.h"
#include "testdef/kestuneditor.h"
#include "testdef/kestunstore.h"
#include "testdef/qstepslist.h"
#include "testdef/qstepstore.h"
#include "testdef/qtestlist.h"
#include "testdef/qtesttemplate.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheader.h"

#include "fakeclock.h"
#include "recordingdialogs.h"
#include "locksession.h"
#include "recordingdispatcher.h"
#include "testdatabase.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace kv;
using namespace kvtest;

namespace {

// One simulated workstation on the shared test database, with its own data module, state, recorded
// dialogs, dispatcher and fake clock. Members are built in declaration order, so st, dialogs,
// dispatcher and clock exist before the three lists that take them, and dm exists before the
// constructor body hands it to those lists.
struct Workstation {
    Workstation(TestDatabase &tdb, const QString &name)
    {
        // The connection lambda captures this copy of the description text by value, not tdb
        // itself.
        const QString text = tdb.description().toText();
        dm = std::make_unique<TQorDataModule1>(
            st, dialogs, [text] { return StoredConnection{text, {}}; }, QString(), tdb.uniqueName(name));
        // Both workstations' flags are asserted in SetUp, so a failed connection stops each test
        // before any template is made.
        connected = dm->DatabaseConnected();
        // Each list reaches the database through this workstation's module; the destructor body
        // calls releaseStore on all three before the members, dm included, are destroyed.
        quickTest.setDataModule(dm.get());
        quickSteps.setDataModule(dm.get());
        kestun.setDataModule(dm.get());
        // The state a run start needs: a connected instrument, a unit serial, a torque multiplier
        // and a bob with shear-rate constant 1.32. curr_user is the workstation's name, which the
        // makers pass on as the template's user.
        st.vktconnected = true;
        st.currentMemRec.UnitSerNo = QStringLiteral("SIM0001");
        st.currentMemRec.TorqueMult = 1250;
        st.geometry.bob = QStringLiteral("B1");
        st.geometry.src = 1.32f;
        st.curr_user = name;
    }
    ~Workstation()
    {
        quickTest.releaseStore();
        quickSteps.releaseStore();
        kestun.releaseStore();
    }

    // The header dialog confirmed: the run's header row, as the dialog stores it.
    std::optional<int> storeHeader(int type)
    {
        // The header is stamped with the fake clock's time and stored through this workstation's
        // run data. A failure is shown through the recorded dialogs, so a test's check of the
        // dialog texts sees the error; only a stored header yields its dataId.
        const HeaderResult r = createTestHeader(st, dm->runData(), newTestHeader(st, type, clock.now()), {});
        if (!r.ok())
            dialogs.error(r.error); // as the dialog says it
        return r.ok() ? std::optional<int>(r.dataId) : std::nullopt;
    }
    int headers()
    {
        // Counts every header row in the table, unfiltered, through this workstation's own
        // connection; ws1 and ws2 read the same table.
        return scalar(dm->connection(), *dm->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_testhdr"))->toInt();
    }

    SharedState st;
    RecordingDialogs dialogs;
    RecordingDispatcher dispatcher;
    FakeClock clock;
    std::unique_ptr<TQorDataModule1> dm;
    QuickTestList quickTest{st, dialogs, dispatcher};
    QuickStepsList quickSteps{st, dialogs, dispatcher, clock};
    KestunEditor kestun{st, dialogs, dispatcher};
    bool connected = false;
};

// One kind of run: how workstation 1 makes and chooses it, runs it, and how workstation 2 deletes it.
struct Kind {
    // Shown in SCOPED_TRACE so a failure names the kind.
    const char *name;
    // The header type; it also indexes the kindNames lists: 1 Quick Test, 2 KESTUN, 3 Quick Steps.
    int type;
    QString missing; // the message when it is gone (%1: its id)
    std::function<int(Workstation &)> make;
    std::function<void(Workstation &)> choose; // the list shows it, chosen
    std::function<bool(Workstation &, int id, const HeaderDialog &)> run;
    std::function<void(Workstation &, int id)> remove;
};

// Kinds come in the order Quick Test, Quick Steps, KESTUN. Every maker stamps its template with
// the same fixed time and returns the new template's id.
std::vector<Kind> kinds()
{
    const QDateTime made(QDate(2026, 3, 2), QTime(8, 0));
    return {
        {"Quick Test", 1, QStringLiteral("The Quick Test template %1 does not exist."),
         [made](Workstation &w) {
             WizardEntries e;
             e.name = QStringLiteral("Mud");
             // Three speed rows: ("100","0","132"), ("200","0","264") and ("300","0","396").
             for (int i = 1; i <= 3; ++i)
                 e.speeds.push_back({QString::number(100 * i), QStringLiteral("0"), QString::number(132 * i)});
             return w.quickTest.store()->insertTemplate(templateFromWizard(e, made, w.st.curr_user));
         },
         [](Workstation &w) { w.quickTest.FillTestCards(); }, // the card chosen, its speeds shown
         [](Workstation &w, int, const HeaderDialog &h) { return w.quickTest.qt_btn1Click(h, 1); },
         [](Workstation &w, int id) { w.quickTest.store()->deleteTemplate(id); }},
        {"Quick Steps", 3, QStringLiteral("The Quick Steps template %1 does not exist."),
         [made](Workstation &w) {
             // Two identical steps, each at rpm "100" with interval "00:01".
             std::vector<QuickStep> steps(2);
             for (QuickStep &s : steps) {
                 s.rpm = QStringLiteral("100");
                 s.interval = QStringLiteral("00:01");
             }
             return w.quickSteps.store()->insertTemplate(QStringLiteral("Steps"), steps, false, made, w.st.curr_user);
         },
         [](Workstation &w) { w.quickSteps.loadRunPage(); },
         [](Workstation &w, int, const HeaderDialog &h) { return w.quickSteps.qStepsTest_btnClick(h); },
         [](Workstation &w, int id) { w.quickSteps.store()->deleteTemplate(id); }},
        {"KESTUN", 2, QStringLiteral("The KESTUN program %1 does not exist."),
         [made](Workstation &w) {
             // A three-line program: SSN with "100" and "0", then DSP and SZR with empty fields.
             return w.kestun.store()->saveProgram(QStringLiteral("Ramp"),
                                                  {{"SSN", "100", "0"}, {"DSP", "", ""}, {"SZR", "", ""}},
                                                  w.st.curr_user, made);
         },
         [](Workstation &w) { w.kestun.kznlist_btnClick(); }, // the program chosen and loaded
         [](Workstation &w, int, const HeaderDialog &h) { return w.kestun.kzn_btn1Click(h); },
         [](Workstation &w, int id) { w.kestun.store()->deleteProgram(id); }},
    };
}

class RunStartDb : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body as well, so a missing backend reports as
        // skipped.
        if (!backendAvailable(GetParam()))
            GTEST_SKIP();
        tdb = std::make_unique<TestDatabase>(GetParam());
        ws1 = std::make_unique<Workstation>(*tdb, QStringLiteral("ws1"));
        ws2 = std::make_unique<Workstation>(*tdb, QStringLiteral("ws2"));
        ASSERT_TRUE(ws1->connected && ws2->connected);
    }

    std::unique_ptr<TestDatabase> tdb;
    std::unique_ptr<Workstation> ws1, ws2;
};

} // namespace

// Each kind is run at each of the two timings, six cases on ws1 and ws2, which persist across
// iterations.
TEST_P(RunStartDb, ATemplateDeletedOnAnotherWorkstationStartsNoRunAndLeavesNoHeader)
{
    enum class When { BeforeRunTest, WhileTheHeaderIsFilledIn };
    for (const Kind &k : kinds()) {
        for (const When when : {When::BeforeRunTest, When::WhileTheHeaderIsFilledIn}) {
            SCOPED_TRACE(std::string(k.name) + (when == When::BeforeRunTest ? ", before Run Test" : ", during the header"));
            // ws1 persists across iterations, so its dialog and dispatcher records are cleared to
            // make the checks see only this case.
            ws1->dialogs.shown.clear();
            ws1->dispatcher.sent.clear();
            // A fresh template each time, since the previous case deleted its own.
            const int id = k.make(*ws1);
            int headersShown = 0;
            // Workstation 1 lists the template; workstation 2 deletes it.
            const HeaderDialog header = [&](int type) {
                // Stands in for the header dialog. It counts how often it is asked and, when timed
                // so, deletes the template on ws2 just before ws1 stores the header.
                ++headersShown;
                if (when == When::WhileTheHeaderIsFilledIn)
                    k.remove(*ws2, id);
                return ws1->storeHeader(type);
            };
            // Chosen first, so ws1 still shows the template when ws2 deletes it; the run must find
            // out for itself that it is gone.
            k.choose(*ws1);
            if (when == When::BeforeRunTest)
                k.remove(*ws2, id);
            EXPECT_FALSE(k.run(*ws1, id, header));
            // Deleted before Run Test, the header is never asked (0); deleted during it, it was
            // asked once.
            EXPECT_EQ(headersShown, when == When::BeforeRunTest ? 0 : 1) << "the header is asked only of a runnable template";
            // The only text shown is the missing message, e.g. id 7 for Quick Test gives "The
            // Quick Test template 7 does not exist.".
            EXPECT_EQ(ws1->dialogs.texts().join(QLatin1Char('\n')), k.missing.arg(id));
            // Checked through both connections: neither sees a stored header.
            EXPECT_EQ(ws1->headers(), 0) << "no header without its run";
            EXPECT_EQ(ws2->headers(), 0);
            // No execute message was sent and the test type was never set.
            EXPECT_EQ(ws1->dispatcher.count(wm_executetest), 0);
            EXPECT_EQ(ws1->st.test_type, 0);
        }
    }
}

TEST_P(RunStartDb, ATemplateWhoseRunHasStartedIsNotDeletedOnAnotherWorkstation)
{
    // Indexed by type, so index 0 is unused; type 2 gives "KESTUN program".
    const QStringList kindNames = {QString(), QStringLiteral("Quick Test template"), QStringLiteral("KESTUN program"),
                                   QStringLiteral("Quick Steps template")};
    for (const Kind &k : kinds()) {
        SCOPED_TRACE(k.name);
        // Each earlier iteration here started a run, so the sent messages and test_type are reset
        // first.
        ws1->dispatcher.sent.clear();
        ws1->st.test_type = 0;
        const int id = k.make(*ws1);
        k.choose(*ws1);
        std::optional<int> dataId;
        // The assignment both records the stored header's id and returns it to the run. On failure
        // the message shows the dialogs' texts.
        ASSERT_TRUE(k.run(*ws1, id, [&](int type) { return dataId = ws1->storeHeader(type); }))
            << ws1->dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(ws1->dispatcher.count(wm_executetest), 1);
        ASSERT_TRUE(dataId);
        // Asked before the run started; confirmed after.
        try {
            // ws2 must get a DbError; returning normally means the template was deleted under a
            // stored run.
            k.remove(*ws2, id);
            ADD_FAILURE() << "deleted under a stored run";
        } catch (const DbError &e) {
            // E.g. Quick Steps (type 3) with id 4: "The Quick Steps template 4 was not deleted: a
            // test has been run with it since it was chosen. Hide it instead."
            EXPECT_EQ(e.text(), QStringLiteral("The %1 %2 was not deleted: a test has been run with it since it was "
                                               "chosen. Hide it instead.")
                                    .arg(kindNames[k.type])
                                    .arg(id));
        }
        // Read through ws2's own connection: the header ws1 stored names the template by TestId.
        const auto h = ws2->dm->runData().header(*dataId);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->TestId, id);
        EXPECT_FALSE(runRefusal(ws2->dm.get(), k.type, id)) << "the template is still there to run";
    }
}

// Test names come from backendName, one per backend.
INSTANTIATE_TEST_SUITE_P(Backends, RunStartDb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return backendName(info.param); });

// Workstation A deletes a template (or saves a Quick Steps template in place) while workstation B starts a
// run with it, their statements interleaved on PostgreSQL at its default READ COMMITTED level. A third
// connection holds a lock that stops one of them at a chosen statement: A after it has counted the
// template's runs (at its first change of the steps), or B while it stores the run's header. Whichever comes
// second waits for the first and then sees what it did: no stored run ever names a template that no longer
// exists, or one changed under it.
TEST(RunStartInterleaved, ADeleteAndARunStartExcludeEachOther)
{
    // Returns, so the test passes rather than skips, when PostgreSQL is unavailable.
    if (!backendAvailable(Backend::PostgreSQL))
        return;
    TestDatabase tdb(Backend::PostgreSQL);
    // Only makes templates and supplies the state and clock that B's run starts from; A and B use
    // connections of their own.
    Workstation maker(tdb, QStringLiteral("maker"));
    ASSERT_TRUE(maker.connected);
    const std::vector<Kind> all = kinds();
    const auto kind = [&all](int type) -> const Kind & {
        // Assumes the type is found; rows only ask for types 1, 2 and 3, which kinds() all
        // defines.
        return *std::find_if(all.begin(), all.end(), [type](const Kind &k) { return k.type == type; });
    };
    const QStringList kindNames = {QString(), QStringLiteral("Quick Test template"), QStringLiteral("KESTUN program"),
                                   QStringLiteral("Quick Steps template")};
    const auto refused = [&](int type, int id) {
        return QStringLiteral("The %1 %2 was not deleted: a test has been run with it since it was chosen. Hide it instead.")
            .arg(kindNames[type])
            .arg(id);
    };
    using Action = std::function<QString(QuickTestStore &, KestunStore &, QuickStepsStore &, int id)>;
    const struct Row {
        // A reference into all, which outlives rows.
        const Kind &kind;
        const char *what;
        Action act;
        QString stepsTable; // what A changes first, after its check
        // A's outcome when A comes first and when B does; whether the template is left after A first.
        std::function<QString(int id)> aFirst, aSecond;
        bool leftAfterAFirst;
    } rows[] = {
        {kind(1), "delete", [](auto &qt, auto &, auto &, int id) { qt.deleteTemplate(id); return QStringLiteral("deleted"); },
         QStringLiteral("qor_tsttmplspds"), [](int) { return QStringLiteral("deleted"); }, [&](int id) { return refused(1, id); }, false},
        {kind(2), "delete", [](auto &, auto &kz, auto &, int id) { kz.deleteProgram(id); return QStringLiteral("deleted"); },
         QStringLiteral("qor_kestunprogs"), [](int) { return QStringLiteral("deleted"); }, [&](int id) { return refused(2, id); }, false},
        {kind(3), "delete", [](auto &, auto &, auto &qs, int id) { qs.deleteTemplate(id); return QStringLiteral("deleted"); },
         QStringLiteral("qor_QstSteps"), [](int) { return QStringLiteral("deleted"); }, [&](int id) { return refused(3, id); }, false},
        // A template a run names is never changed in place.
        {kind(3), "save in place",
         [](auto &, auto &, auto &qs, int id) {
             // An overwrite returning the same id was saved in place; a different id was saved as
             // a new template and left the old one as it was.
             std::vector<QuickStep> steps(1);
             steps[0].rpm = QStringLiteral("300");
             steps[0].interval = QStringLiteral("00:02");
             const int saved = qs.overwriteTemplate(id, QStringLiteral("Steps 2"), steps, QDateTime(QDate(2026, 3, 3), QTime(9, 0)), QStringLiteral("a"));
             return saved == id ? QStringLiteral("saved in place") : QStringLiteral("saved as a new template");
         },
         QStringLiteral("qor_QstSteps"), [](int) { return QStringLiteral("saved in place"); },
         [](int) { return QStringLiteral("saved as a new template"); }, true},
    };
    enum class First { ACounted, BStoring };
    // The third connection, whose open transaction holds the lock that stops A or B.
    QSqlDatabase holder = tdb.connect(QStringLiteral("holder"));
    const auto d = makeDialect(Backend::PostgreSQL);
    for (const Row &row : rows) {
        for (const First first : {First::ACounted, First::BStoring}) {
            const Kind &k = row.kind;
            SCOPED_TRACE(std::string(k.name) + ", " + row.what + (first == First::ACounted ? ", A has counted" : ", B is storing"));
            const int id = k.make(maker);
            // B starts from a copy of maker's state with test_number set to the template's id, so
            // the header names it.
            SharedState b = maker.st;
            b.test_number = id;
            const QDateTime now = maker.clock.now();
            // A and B each build their stores on the connection their session passes in, not on
            // maker's.
            const auto runA = [act = row.act, id](QSqlDatabase db) {
                const auto dialect = makeDialect(Backend::PostgreSQL);
                QuickTestStore qt(db, *dialect);
                KestunStore kz(db, *dialect);
                QuickStepsStore qs(db, *dialect);
                return act(qt, kz, qs, id);
            };
            const auto runB = [b, type = k.type, now](QSqlDatabase db) {
                const auto dialect = makeDialect(Backend::PostgreSQL);
                RunDataStore store(db, *dialect);
                const HeaderResult r = createTestHeader(b, store, newTestHeader(b, type, now), {});
                return r.ok() ? QStringLiteral("stored") : r.error;
            };
            // The lock lasts until this transaction is rolled back below.
            ASSERT_TRUE(holder.transaction());
            // FOR UPDATE locks the template's row in the table A changes first after counting, so
            // A stops just past its check. Otherwise, a PostgreSQL SHARE lock on qor_testhdr
            // conflicts with the ROW EXCLUSIVE lock an INSERT takes, so B stops while storing its
            // header.
            if (first == First::ACounted)
                execSql(holder, *d, QStringLiteral("SELECT testid FROM %1 WHERE testid = :id FOR UPDATE").arg(row.stepsTable),
                        {{QStringLiteral("id"), id}});
            else
                execSql(holder, *d, QStringLiteral("LOCK TABLE qor_testhdr IN SHARE MODE"));

            std::unique_ptr<LockSession> a, s;
            const QString nameA = tdb.uniqueName(QStringLiteral("a")), nameB = tdb.uniqueName(QStringLiteral("b"));
            // The session stopped by the holder starts first and must be seen waiting on a lock;
            // only then does the other start and must settle, with the holder still blocking.
            if (first == First::ACounted) {
                a = std::make_unique<LockSession>(tdb.description(), nameA, runA);
                ASSERT_TRUE(LockSession::waitUntil([&] { return a->waitsForLock(tdb.db()); })) << "A stops after its check";
                s = std::make_unique<LockSession>(tdb.description(), nameB, runB);
                ASSERT_TRUE(s->settled(tdb.db()));
            } else {
                s = std::make_unique<LockSession>(tdb.description(), nameB, runB);
                ASSERT_TRUE(LockSession::waitUntil([&] { return s->waitsForLock(tdb.db()); })) << "B stops at its header";
                a = std::make_unique<LockSession>(tdb.description(), nameA, runA);
                ASSERT_TRUE(a->settled(tdb.db()));
            }
            // Releasing the holder lets the stopped session go on. The other, if it ran into the
            // first one's locks, waits for it to commit.
            holder.rollback();
            // Both sessions must finish before their outcomes and the database are checked.
            a->join();
            s->join();

            // Checked through maker's connection, after both sessions have ended.
            const bool templateLeft = !runRefusal(maker.dm.get(), k.type, id);
            // Counts only headers of this kind naming this template, so rows left by earlier cases
            // do not count.
            const int headers = scalar(tdb.db(), *d, QStringLiteral("SELECT COUNT(*) FROM qor_testhdr WHERE testtype = :t AND TestId = :id"),
                                       {{QStringLiteral("t"), k.type}, {QStringLiteral("id"), id}})
                                    ->toInt();
            // A first: a delete leaves no template and B reports it missing; a save in place
            // leaves it, and B stores its header.
            if (first == First::ACounted) {
                EXPECT_EQ(a->outcome(), row.aFirst(id));
                EXPECT_EQ(templateLeft, row.leftAfterAFirst);
                EXPECT_EQ(s->outcome(), templateLeft ? QStringLiteral("stored") : k.missing.arg(id)) << "a run starts only with a template";
            } else {
                EXPECT_EQ(s->outcome(), QStringLiteral("stored"));
                EXPECT_EQ(a->outcome(), row.aSecond(id));
                EXPECT_TRUE(templateLeft);
            }
            // Exactly one header exists when the template is left, none when it is gone.
            EXPECT_EQ(headers, templateLeft ? 1 : 0);
        }
    }
}
