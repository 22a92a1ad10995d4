// Quick Test templates, header rows and the Quick Test list on a SQLite file and on the PostgreSQL server.
#include "core/globalvars.h"
#include "datastore/sqlexec.h"
#include "testdef/testheader.h"

#include "qtestrig.h"

#include <gtest/gtest.h>

using namespace kv;
using kvtest::QuickTestRig;

namespace {

class QuickTestDb : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // Skipping rather than failing lets the suite pass on a machine where this backend cannot
        // be reached; the ASSERT below then stops any test whose rig failed to connect.
        if (!kvtest::backendAvailable(GetParam()))
            GTEST_SKIP();
        rig = std::make_unique<QuickTestRig>(GetParam());
        ASSERT_TRUE(rig->connected);
    }
    // Runs a one-value count query on the rig's own connection and dialect, binding the given
    // number to the :id placeholder, and reads the result as an integer.
    int count(const QString &sql, int id) const
    {
        return scalar(rig->tdb->db(), rig->tdb->dialect(), sql, {{QStringLiteral("id"), id}})->toInt();
    }
    // Number of speed rows stored for one template id, used to check which rows a delete removes.
    int speedRows(int testid) const { return count(QStringLiteral("SELECT COUNT(*) FROM qor_tsttmplspds WHERE testid = :id"), testid); }
    std::unique_ptr<QuickTestRig> rig;
};

// The wizard hands over its entries as text, so this test checks that each string field is parsed
// into the stored numeric or flag field, then read back in the same order.
TEST_P(QuickTestDb, TemplateRoundTripsWithItsSpeedsInOrder)
{
    WizardEntries e;
    e.name = QStringLiteral("API 13 ramp");
    e.holdtime = QStringLiteral("00:01:30");
    e.speeds = {{QStringLiteral("600"), QStringLiteral("0"), QStringLiteral("792.000")},
                {QStringLiteral("3"), {}, QStringLiteral("3,96")},
                {QStringLiteral("300"), QStringLiteral("0"), QStringLiteral("396.000")}};
    e.domix = true;
    // The leading space here and in tmptramp is expected to be ignored: " 600.0" must load as 600
    // and " 30" as 30.
    e.mixrpm = QStringLiteral(" 600.0");
    e.mixduration = QStringLiteral("00:01:00");
    e.mixinterval = QStringLiteral("00:10");
    e.dotmpt = true;
    e.temperature = QStringLiteral("49.5");
    e.tmptramp = QStringLiteral(" 30");
    e.waittmpt = true;
    e.tmptrpm = QStringLiteral("100.0");
    e.datamode = 0;
    e.powerlaw = true;
    e.ramps = 4;
    // The wizard's domix, dotmpt and waittmpt booleans are expected to come back as the integer
    // flags mixstep, dotemp and waitfortemp equal to 1.
    const QuickTestTemplate made = templateFromWizard(e, rig->clock.now(), QStringLiteral("ann"));
    const int id = rig->store().insertTemplate(made);
    ASSERT_GT(id, 0);

    const auto t = rig->store().load(id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("API 13 ramp"));
    // Three speed entries were given, so numspeeds must equal 3 and the speed rows must keep
    // spdindex 1 onward in the entry order.
    EXPECT_EQ(t->numspeeds, 3);
    EXPECT_EQ(t->holdtime, QStringLiteral("00:01:30"));
    EXPECT_EQ(t->mixstep, 1);
    EXPECT_DOUBLE_EQ(t->mixrpm, 600);
    EXPECT_EQ(t->mixtime, QStringLiteral("00:01:00"));
    EXPECT_EQ(t->dotemp, 1);
    EXPECT_DOUBLE_EQ(t->temperature, 49.5);
    EXPECT_EQ(t->tempramptime, 30);
    EXPECT_EQ(t->waitfortemp, 1);
    EXPECT_EQ(t->datamode, 0);
    EXPECT_EQ(t->powerlaw, 1);
    EXPECT_EQ(t->numramps, 4);
    EXPECT_EQ(t->CreatedBy, QStringLiteral("ann"));
    EXPECT_TRUE(t->Show_Template) << "a new template is listed";
    EXPECT_FALSE(t->used_Template);
    ASSERT_EQ(t->speeds.size(), 3u);
    EXPECT_EQ(t->speeds[0].spdindex, 1);
    EXPECT_DOUBLE_EQ(t->speeds[0].speed, 600);
    EXPECT_DOUBLE_EQ(t->speeds[1].speed, 3);
    EXPECT_DOUBLE_EQ(t->speeds[1].srate, 3.96) << "a comma reads as the decimal separator";
    EXPECT_EQ(t->speeds[1].spdint, 0) << "an empty Seconds cell is 0";
    EXPECT_DOUBLE_EQ(t->speeds[2].speed, 300);
}

// A template insert writes both a parameter row and speed rows, and this test expects a failure to
// leave neither behind.
TEST_P(QuickTestDb, ARefusedSpeedLeavesNoHalfTemplate)
{
    QuickTestTemplate t;
    t.name = QStringLiteral("half");
    t.CreateDate = rig->clock.now();
    t.speeds = {{1, 100, 0, 132}, {2, 1e12, 0, 1}}; // a speed beyond the column is clamped, not refused
    t.speeds.push_back({3, 100, 0, 132});
    // The name is replaced after the speeds are set, so the DbError is caused by the name and not
    // by the oversized speed.
    t.name = QStringLiteral("a name that is much too long");
    EXPECT_THROW(rig->store().insertTemplate(t), DbError);
    // The failed insert returns no id, so every row with a positive testid is counted; any count
    // above zero would be a leftover parameter or speed row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM qor_tsttmplparams WHERE testid > :id"), 0), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM qor_tsttmplspds WHERE testid > :id"), 0), 0);
}

// Template A has three speed rows and B has two; after A is deleted, A must have zero and B must
// still have two.
TEST_P(QuickTestDb, DeletingATemplateDeletesItsSpeedsOnly)
{
    const int a = rig->addTemplate(QStringLiteral("A"), 3);
    const int b = rig->addTemplate(QStringLiteral("B"), 2);
    ASSERT_EQ(speedRows(a), 3);
    rig->store().deleteTemplate(a);
    EXPECT_FALSE(rig->store().load(a));
    EXPECT_EQ(speedRows(a), 0);
    EXPECT_EQ(speedRows(b), 2);
}

TEST_P(QuickTestDb, ListFiltersByNameAndHidesHiddenTemplates)
{
    // Templates are added oldest to newest as "Mud 50%", "mud 5", then a hidden "Cement" (third
    // argument false).
    rig->addTemplate(QStringLiteral("Mud 50%"));
    rig->addTemplate(QStringLiteral("mud 5"));
    rig->addTemplate(QStringLiteral("Cement"), 2, false);
    auto names = [](const std::vector<QuickTestTemplate> &v) {
        QStringList out;
        for (const auto &t : v)
            out << t.name;
        return out;
    };
    // With hidden templates excluded the two Mud names come back newest first, and a search for
    // "MUD" returns the same pair, so the name filter ignores case.
    EXPECT_EQ(names(rig->store().templates({}, false)), (QStringList{"mud 5", "Mud 50%"})) << "newest first";
    EXPECT_EQ(names(rig->store().templates(QStringLiteral("MUD"), false)), (QStringList{"mud 5", "Mud 50%"}));
    EXPECT_EQ(names(rig->store().templates(QStringLiteral("0%"), false)), (QStringList{"Mud 50%"})) << "% taken literally";
    // When hidden templates are included, Cement is the newest and therefore comes first.
    EXPECT_EQ(names(rig->store().templates({}, true)), (QStringList{"Cement", "mud 5", "Mud 50%"}));
}

TEST_P(QuickTestDb, TheCaptionAboveTheRunsAndTheDeleteButton)
{
    QuickTestList &l = *rig->list;
    // An empty list yields zero cards, no delete action and a closing message sent through the
    // dispatcher.
    EXPECT_EQ(l.FillTestCards(), 0);
    EXPECT_EQ(l.Label24(), QStringLiteral("There are no tempalete."));
    EXPECT_FALSE(l.qt_DeleteEnabled());
    EXPECT_EQ(rig->dispatcher.sent.last(), (kvtest::RecordingDispatcher::Sent{wm_closewindow, 1, 1}));

    const int none = rig->addTemplate(QStringLiteral("None"));
    const int one = rig->addTemplate(QStringLiteral("One"));
    const int two = rig->addTemplate(QStringLiteral("Two"));
    rig->addRun(one);
    rig->addRun(two);
    rig->addRun(two);
    ASSERT_EQ(l.FillTestCards(), 3);
    // Selects the card whose testid matches, because the card order is not assumed here.
    const auto pick = [&](int id) {
        for (int i = 0; i < int(l.cards().size()); ++i)
            if (l.cards()[size_t(i)].testid == id)
                l.selectCard(i);
    };
    // The caption reads "no results", "one result" or "2 results" by run count, and the button
    // offers Delete only for a template with no runs and Hide once it has runs.
    pick(none);
    EXPECT_EQ(l.Label24(), QStringLiteral("There are no results associated with None template "));
    EXPECT_EQ(l.qt_DeleteCaption(), QStringLiteral("Delete Selected Template"));
    pick(one);
    EXPECT_EQ(l.Label24(), QStringLiteral("There is one result associated with One template "));
    EXPECT_EQ(l.qt_DeleteCaption(), QStringLiteral("Hide Selected Template"));
    pick(two);
    EXPECT_EQ(l.Label24(), QStringLiteral("There are 2 results associated with Two template "));
    EXPECT_EQ(l.runs().size(), 2u);
    // Template Two was added with the default speed count, which is expected to give three speed
    // rows alongside its two runs.
    EXPECT_EQ(l.speeds().size(), 3u);

    // Selecting the card that is already selected must not read its speeds again, which is
    // measured through the load counter.
    const int loads = l.speedLoads();
    pick(two);
    EXPECT_EQ(l.speedLoads(), loads) << "the same card again reads no speeds";
}

TEST_P(QuickTestDb, RunsOfAHiddenTemplateAreNotDeleted)
{
    const int hidden = rig->addTemplate(QStringLiteral("Hidden"), 2, false);
    rig->addRun(hidden);
    // Hidden templates are listed only when ShowHiddenQTest is set, so this is needed for the
    // hidden template to appear as a card.
    rig->state.ShowHiddenQTest = true;
    ASSERT_EQ(rig->list->FillTestCards(), 1);
    EXPECT_EQ(rig->list->qt_DeleteCaption(), QStringLiteral("Unhide Selected Template"));
    // Deleting runs of a hidden template removes nothing: the call returns 0, shows the
    // hidden-template warning and leaves the single run in place.
    EXPECT_EQ(rig->list->DeleteData_BtnClick({0}), 0);
    EXPECT_EQ(rig->dialogs.texts().last(), hidden_template_warning);
    EXPECT_EQ(rig->list->runs().size(), 1u);
}

TEST_P(QuickTestDb, DeletingTheLastRunReleasesTheUsedFlag)
{
    const int id = rig->addTemplate(QStringLiteral("Used"));
    const int r1 = rig->addRun(id, QStringLiteral("first"));
    const int r2 = rig->addRun(id, QStringLiteral("second"));
    // The template is marked as used so the test can see the flag clear once its last run is gone.
    rig->dm->runData().markTemplateUsed(1, id);
    ASSERT_EQ(rig->list->FillTestCards(), 1);
    ASSERT_TRUE(rig->list->selectedTemplate()->used_Template);
    ASSERT_EQ(rig->list->runs().size(), 2u);
    // Both runs are deleted, so the return value is 2, both headers disappear and the template's
    // used flag is released.
    EXPECT_EQ(rig->list->DeleteData_BtnClick({0, 1}), 2);
    EXPECT_FALSE(rig->dm->runData().header(r1));
    EXPECT_FALSE(rig->dm->runData().header(r2));
    EXPECT_TRUE(rig->list->runs().empty());
    EXPECT_FALSE(rig->list->selectedTemplate()->used_Template);
    EXPECT_EQ(rig->list->Label24(), QStringLiteral("There are no results associated with Used template "));
}

TEST_P(QuickTestDb, RunTestCreatesTheHeaderAndAsksForTheRun)
{
    const int id = rig->addTemplate(QStringLiteral("Run me"));
    ASSERT_EQ(rig->list->FillTestCards(), 1);
    rig->dispatcher.sent.clear();
    rig->state.test_number = 0;
    // The clock moves forward before the header is built, and the expected test_num below depends
    // on the rig's clock after this step.
    rig->clock.advance(3600 * 1000);
    int shownFor = -1;
    // Stands in for the header dialog: it records which test type was asked for, checks that
    // state.test_type is already 1 while the dialog is open, and returns the new DataID, or
    // nullopt to cancel.
    const auto header = [&](int type) -> std::optional<int> {
        shownFor = type;
        EXPECT_EQ(rig->state.test_type, 1);
        const HeaderResult r = createTestHeader(rig->state, rig->dm->runData(), newTestHeader(rig->state, type, rig->clock.now()),
                                                {QStringLiteral("Mud"), QStringLiteral("Acme"), QStringLiteral("Yard 7"),
                                                 QStringLiteral("Water"), QStringLiteral("82.5")});
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        return r.dataId;
    };
    // On success the selected template id becomes state.test_number, the new DataID becomes
    // state.testnumber, and exactly one wm_executetest is sent.
    ASSERT_TRUE(rig->list->qt_btn1Click(header));
    EXPECT_EQ(shownFor, 1);
    EXPECT_EQ(rig->state.test_number, id);
    ASSERT_GT(rig->state.testnumber, 0);
    EXPECT_EQ(rig->dispatcher.sent, (QList<kvtest::RecordingDispatcher::Sent>{{wm_executetest, 1, 0}}));
    const auto h = rig->dm->runData().header(rig->state.testnumber);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ser_num, QStringLiteral("SIM0001"));
    EXPECT_EQ(h->test_num, QStringLiteral("260115110001"));
    EXPECT_EQ(h->product, QStringLiteral("Mud"));
    EXPECT_EQ(h->customer, QStringLiteral("Acme"));
    EXPECT_EQ(h->location, QStringLiteral("Yard 7"));
    EXPECT_EQ(h->fluid, QStringLiteral("Water"));
    ASSERT_TRUE(h->bht);
    EXPECT_DOUBLE_EQ(*h->bht, 82.5);
    // Geometry, torque multiplier and creator are not among the five dialog fields, so these
    // values come from the rig's state.
    EXPECT_EQ(h->geometry, QStringLiteral("B1"));
    EXPECT_DOUBLE_EQ(h->tqmult, 1250);
    EXPECT_EQ(h->CreatedBy, QStringLiteral("ann"));
    EXPECT_EQ(h->testtype, 1);
    EXPECT_EQ(h->TestId, id);
}

TEST_P(QuickTestDb, RunTestCancelledOrNotPossibleSendsNothing)
{
    rig->addTemplate(QStringLiteral("Run me"));
    ASSERT_EQ(rig->list->FillTestCards(), 1);
    rig->dispatcher.sent.clear();
    int asked = 0;
    const auto cancel = [&](int) -> std::optional<int> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_FALSE(rig->list->qt_btn1Click(cancel));
    EXPECT_EQ(asked, 1);
    // A cancelled dialog resets test_type to 0 and sends nothing.
    EXPECT_EQ(rig->state.test_type, 0);

    // With no instrument connected, or while a test is already running, the button refuses before
    // the dialog is shown, so asked stays at 1.
    rig->state.vktconnected = false;
    EXPECT_FALSE(rig->list->canRunTest());
    EXPECT_FALSE(rig->list->qt_btn1Click(cancel));
    rig->state.vktconnected = true;
    rig->state.test_running = true;
    EXPECT_FALSE(rig->list->qt_btn1Click(cancel));
    EXPECT_EQ(asked, 1) << "no dialog without an instrument or during a run";
    EXPECT_TRUE(rig->dispatcher.sent.isEmpty());
}

TEST_P(QuickTestDb, ARunWhoseDataTablesCannotBeReadIsNotStartedAndSaysWhy)
{
    rig->addTemplate(QStringLiteral("Run me"));
    ASSERT_EQ(rig->list->FillTestCards(), 1);
    rig->dispatcher.sent.clear();
    int dataId = 0;
    const auto header = [&](int type) -> std::optional<int> {
        // The header is created first and the raw data table is then renamed, so the failure
        // happens after the header row already exists.
        const HeaderResult r = createTestHeader(rig->state, rig->dm->runData(), newTestHeader(rig->state, type, rig->clock.now()), {});
        // Another workstation's upgrade or a damaged database: the run's rows cannot be read.
        execSql(rig->tdb->db(), rig->tdb->dialect(), QStringLiteral("ALTER TABLE qor_rawdata RENAME TO qor_rawdata_away"));
        dataId = r.dataId;
        return r.dataId;
    };
    EXPECT_FALSE(rig->list->qt_btn1Click(header));
    ASSERT_EQ(rig->dialogs.texts().size(), 1);
    EXPECT_TRUE(rig->dialogs.texts().first().startsWith(QStringLiteral("Error Setting Up Raw Data Records:  qor_rawdata  ")))
        << rig->dialogs.texts().first().toStdString();
    EXPECT_EQ(rig->state.test_type, 0);
    EXPECT_TRUE(rig->dispatcher.sent.isEmpty()) << "no run is asked for";
    ASSERT_GT(dataId, 0);
    // The header written before the failure must be removed, so a failed start leaves no orphan
    // row.
    EXPECT_FALSE(rig->dm->runData().header(dataId)) << "no header is left without its run";
}

TEST_P(QuickTestDb, TwoHeadersInOneSecondShareTheTestNumberNotTheDataId)
{
    rig->state.test_number = rig->addTemplate(QStringLiteral("T"));
    // One row is built once and inserted twice, so both inserts share the same time stamp.
    const TestHeaderRow row = newTestHeader(rig->state, 1, rig->clock.now());
    const HeaderResult a = createTestHeader(rig->state, rig->dm->runData(), row, {});
    const HeaderResult b = createTestHeader(rig->state, rig->dm->runData(), row, {});
    ASSERT_TRUE(a.ok() && b.ok());
    // Each insert receives its own DataID, while the test_num built from the same row stays the
    // same.
    EXPECT_NE(a.dataId, b.dataId);
    EXPECT_EQ(rig->dm->runData().header(a.dataId)->test_num, rig->dm->runData().header(b.dataId)->test_num);
    EXPECT_FALSE(rig->dm->runData().header(a.dataId)->bht) << "an empty BHT stays empty";
}

TEST_P(QuickTestDb, ARefusedHeaderLeavesNoRow)
{
    rig->state.test_number = rig->addTemplate(QStringLiteral("T"));
    const TestHeaderRow row = newTestHeader(rig->state, 1, rig->clock.now());
    // The fields are product, customer, location, fluid and BHT in that order; a non-numeric BHT
    // is refused with a message and no qor_testhdr row is written.
    const HeaderResult r = createTestHeader(rig->state, rig->dm->runData(), row, {{}, {}, {}, {}, QStringLiteral("hot")});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, QStringLiteral("BHT must be a number."));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM qor_testhdr WHERE DataID > :id"), 0), 0);
}

// Every test above runs once on SQLite and once on PostgreSQL, and paramName gives each instance a
// readable name.
INSTANTIATE_TEST_SUITE_P(Backends, QuickTestDb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), kvtest::paramName);

} // namespace
