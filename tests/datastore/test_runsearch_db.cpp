// Finding, editing, deleting and loading stored runs on a SQLite file and on the PostgreSQL server.
#include "core/globalvars.h"
#include "datastore/runsearch.h"
#include "datastore/sqlexec.h"

#include "searchrig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

using namespace kv;

namespace {

const QDateTime kT0(QDate(2025, 6, 2), QTime(9, 30, 0));

class RunSearchTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // Returns before building a rig when the backend cannot be reached, so rig stays null and
        // dm and search stay nullptr.
        if (!kvtest::backendAvailable(GetParam()))
            return;
        rig = std::make_unique<kvtest::SearchRig>(GetParam());
        // ASSERT_TRUE inside SetUp ends SetUp on failure, so the borrowed pointers below are only
        // set once the rig has connected.
        ASSERT_TRUE(rig->connected);
        // dm and search are borrowed from the rig, which owns them; they are valid only while rig
        // lives.
        dm = rig->dm.get();
        search = rig->search.get();
    }
    QSqlDatabase db() const { return rig->tdb->db(); }
    const Dialect &d() const { return rig->tdb->dialect(); }
    // Counts the rows of one table that belong to a run: the table name is spliced into the text,
    // while the run id is bound as a parameter.
    int count(const QString &table, int dataId) const
    {
        return scalar(db(), d(), QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DataID = :id").arg(table), {{QStringLiteral("id"), dataId}})
            ->toInt();
    }

    // Inserts a header with a fixed creator and creation time, and returns the id insertHeader
    // gives. testNum also names the product, so "3" gives "Oil 3". Callers give distinct test
    // numbers, because results come back ordered by serial and then test number.
    int addRun(const QString &serial, const QString &customer, int testtype, int testid, const QString &testNum = QStringLiteral("1"))
    {
        TestHeaderRow h;
        h.ser_num = serial;
        h.test_num = testNum;
        h.customer = customer;
        h.product = QStringLiteral("Oil ") + testNum;
        h.CreatedBy = QStringLiteral("ann");
        h.CreateDate = kT0;
        h.testtype = testtype;
        h.TestId = testid;
        return dm->runData().insertHeader(h);
    }

    // Searches as "Find Data" does and gives the customers found, in the grid's order.
    QStringList find(const QStringList &edits, const QStringList &labels, const TemplateChoice &kestun = {},
                     const TemplateChoice &quick = {}, const TemplateChoice &steps = {})
    {
        // Pads the request to seven edits and seven labels. Missing edits are empty and missing
        // labels are "and", so an empty label list joins every condition with AND.
        QStringList e = edits, l = labels;
        while (e.size() < 7)
            e << QString();
        while (l.size() < 7)
            l << QStringLiteral("and");
        // EXPECT rather than ASSERT: a failed search still returns whatever rows the grid holds.
        EXPECT_TRUE(search->FillDataTree(findDataRequest(e, l, kestun, quick, steps)));
        QStringList out;
        // Reads the Customer column row by row, so the list keeps the grid's order and can be
        // compared with an exact expected order.
        for (int r = 0; r < search->grid().rowCount(); ++r)
            out << search->grid().cellText(r, SearchGridModel::Customer);
        return out;
    }

    std::unique_ptr<kvtest::SearchRig> rig;
    TQorDataModule1 *dm = nullptr;
    StoredRunSearch *search = nullptr;
};

std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return kvtest::backendName(info.param); }

// The five runs differ in serial, customer, test type (1, 2 or 3) and template id (4 or 5), and
// each one can be told apart by its customer.
TEST_P(RunSearchTest, AndOrAndTemplateChoicesOnRealRows)
{
    addRun(QStringLiteral("VKT-1"), QStringLiteral("Acme"), 1, 4, QStringLiteral("1"));
    addRun(QStringLiteral("VKT-1"), QStringLiteral("Other"), 1, 4, QStringLiteral("2"));
    addRun(QStringLiteral("VKT-2"), QStringLiteral("acme west"), 1, 5, QStringLiteral("3"));
    addRun(QStringLiteral("VKT-2"), QStringLiteral("Zeta"), 2, 4, QStringLiteral("4"));
    addRun(QStringLiteral("VKT-1"), QStringLiteral("Acme steps"), 3, 4, QStringLiteral("5"));
    // The serial is written in lower case and the customer in upper case, so every case below that
    // finds rows also shows that matching ignores case.
    const QString vkt1 = QStringLiteral("vkt-1"), acme = QStringLiteral("ACME"), or_ = QStringLiteral("or");

    struct Case {
        const char *name;
        QStringList edits, labels;
        TemplateChoice kestun, quick, steps;
        QStringList found;
    };
    // Edit 0 is the serial and edit 3 the customer; label 0 "or" joins them. In the first case,
    // ordering by serial then test number gives VKT-1 runs 1, 2, 5 (Acme, Other, Acme steps), then
    // VKT-2 runs 3, 4 (acme west, Zeta). A choice's first number is its list index: 1 is an "All"
    // entry for that template kind, and 2 or more is one template. Quick, KESTUN and Quick Steps
    // map to test types 1, 2 and 3 here. "Gear oil, ID=4" keeps type 1 with TestId 4, giving Acme
    // and Other, even though no template of that name is stored.
    const Case cases[] = {
        {"nothing: every run by serial and test number", {}, {}, {}, {}, {},
         {"Acme", "Other", "Acme steps", "acme west", "Zeta"}},
        {"serial and customer", {vkt1, {}, {}, acme}, {}, {}, {}, {}, {"Acme", "Acme steps"}},
        {"serial or customer", {vkt1, {}, {}, acme}, {or_}, {}, {}, {}, {"Acme", "Other", "Acme steps", "acme west"}},
        {"serial or customer, Quick Tests only", {vkt1, {}, {}, acme}, {or_}, {}, {1, "All Quick Tests"}, {},
         {"Acme", "Other", "acme west"}},
        {"All KESTUN Tests alone", {}, {}, {1, "All KESTUN Tests"}, {}, {}, {"Zeta"}},
        {"one template: its id and its type", {}, {}, {}, {2, "Gear oil, ID=4"}, {}, {"Acme", "Other"}},
        {"customer or nothing else: the label after the last edit joins nothing", {{}, {}, {}, acme}, {{}, {}, {}, or_}, {}, {}, {},
         {"Acme", "Acme steps", "acme west"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find(c.edits, c.labels, c.kestun, c.quick, c.steps), c.found);
    }
    // None of the seven searches may raise a dialog; on failure the dialog texts are printed.
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();
    // Each search enables the search view's window-menu entry.
    EXPECT_EQ(rig->dispatcher.sent.last(), (kvtest::RecordingDispatcher::Sent{wm_closewindow, 2, 1}));
    // The stored query text keeps the ordering that the expected lists above rely on.
    EXPECT_TRUE(search->searchSQLqry().endsWith(QLatin1String("ORDER BY ser_num, test_num")));
}

TEST_P(RunSearchTest, WildcardsTypedByTheUserMatchLiterally)
{
    // The three customers differ only at the "%" and "_" positions, so a LIKE wildcard in the
    // typed text would match more than one of them.
    addRun(QStringLiteral("S"), QStringLiteral("50%_off"), 1, 1, QStringLiteral("1"));
    addRun(QStringLiteral("S"), QStringLiteral("50x_off"), 1, 1, QStringLiteral("2"));
    addRun(QStringLiteral("S"), QStringLiteral("500 off"), 1, 1, QStringLiteral("3"));
    const QStringList ands;
    // Taken as a pattern, "50%" would also match "50x_off" and "500 off".
    EXPECT_EQ(find({{}, {}, {}, QStringLiteral("50%")}, ands), QStringList{QStringLiteral("50%_off")});
    EXPECT_EQ(find({{}, {}, {}, QStringLiteral("50x")}, ands), QStringList{QStringLiteral("50x_off")});
    // "%_" sits in the middle of "50%_off", so matching is by containment. As wildcards, "%_"
    // would match every customer.
    EXPECT_EQ(find({{}, {}, {}, QStringLiteral("%_")}, ands), QStringList{QStringLiteral("50%_off")});
    EXPECT_EQ(find({{}, {}, {}, QStringLiteral("0_o")}, ands), QStringList()); // "_" is no wildcard: "500 off" is not found
}

TEST_P(RunSearchTest, DeletingTickedRunsRemovesTheirRowsAndReleasesTemplates)
{
    // Template 1 has one run, template 2 two; ticking template 1's run and one of template 2's.
    WriteTransaction tx(db(), d());
    // Both Quick templates start with their used flag set, so the test can see which flag the
    // delete clears.
    const int t1 = int(insertReturningId(db(), d(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                                         {{QStringLiteral("name"), QStringLiteral("One")}, {QStringLiteral("used_Template"), 1}}));
    const int t2 = int(insertReturningId(db(), d(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                                         {{QStringLiteral("name"), QStringLiteral("Two")}, {QStringLiteral("used_Template"), 1}}));
    // A Quick Steps template sharing an id with a run of no known type keeps its flag.
    const int qs = int(insertReturningId(db(), d(), QStringLiteral("qor_QuickStepTemplate_list"), QStringLiteral("TestId"),
                                         {{QStringLiteral("name"), QStringLiteral("Steps")}, {QStringLiteral("Used"), 1}}));
    tx.commit();
    const int a = addRun(QStringLiteral("S"), QStringLiteral("a"), 1, t1, QStringLiteral("1"));
    const int b = addRun(QStringLiteral("S"), QStringLiteral("b"), 1, t2, QStringLiteral("2"));
    const int c = addRun(QStringLiteral("S"), QStringLiteral("c"), 1, t2, QStringLiteral("3"));
    // This run has test type 0 and shares its TestId with the Quick Steps template. It has no raw
    // or power-law rows, so its header is the only thing to delete.
    const int odd = addRun(QStringLiteral("S"), QStringLiteral("d"), 0, qs, QStringLiteral("4"));
    // Runs a, b and c each get two raw rows and one power-law row, so the counts after the delete
    // show whose rows went.
    for (int run : {a, b, c}) {
        RawDataRow r;
        r.DataID = run;
        r.CreateDate = kT0;
        dm->runData().addRawRow(RunTables::Permanent, r);
        dm->runData().addRawRow(RunTables::Permanent, r);
        PLDataRow p;
        p.DataID = run;
        p.CreateDate = kT0;
        dm->runData().addPLRow(RunTables::Permanent, p);
    }
    // Serial "s" finds all four runs in test-number order, so grid rows 0 to 3 are a, b, c and the
    // type-0 run.
    ASSERT_EQ(find({QStringLiteral("s")}, {}), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    SearchGridModel &g = search->grid();
    EXPECT_EQ(g.cellText(0, SearchGridModel::DeleteData), QStringLiteral("False"));
    // Rows 0 and 2 (runs a and c) are ticked through the model's check-state role, and row 3 is
    // ticked directly, so both ways of ticking are covered.
    EXPECT_TRUE(g.setData(g.index(0, SearchGridModel::DeleteData), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(g.setData(g.index(2, SearchGridModel::DeleteData), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(g.cellText(2, SearchGridModel::DeleteData), QStringLiteral("True"));
    g.setTicked(3, true);

    // The return value is the number of runs deleted: a, c and the type-0 run.
    EXPECT_EQ(search->deleteTicked(), 3);
    EXPECT_EQ(count(QStringLiteral("qor_testhdr"), odd), 0);
    for (int run : {a, c})
        for (const char *t : {"qor_testhdr", "qor_rawdata", "qor_powerlawdata"})
            EXPECT_EQ(count(QLatin1String(t), run), 0) << t << " " << run;
    // Run b was not ticked, so its two raw rows and one power-law row remain.
    EXPECT_EQ(count(QStringLiteral("qor_rawdata"), b), 2);
    EXPECT_EQ(count(QStringLiteral("qor_powerlawdata"), b), 1);
    // The list shows what is left, with no ticks.
    ASSERT_EQ(g.rowCount(), 1);
    EXPECT_EQ(g.cellText(0, SearchGridModel::Customer), QStringLiteral("b"));
    EXPECT_FALSE(g.ticked(0));
    // Reads a Quick template's used flag back through isFlagOn, which turns the stored value into
    // a bool.
    auto used = [&](int tid) {
        return isFlagOn(*scalar(db(), d(), QStringLiteral("SELECT used_Template FROM qor_tsttmplparams WHERE testid = :id"),
                                {{QStringLiteral("id"), tid}}));
    };
    // Template 1's only run was deleted, so its flag is cleared.
    EXPECT_FALSE(used(t1));
    EXPECT_TRUE(used(t2)); // run b still refers to it
    // The deleted type-0 run shared this template's id, but the Quick Steps template still keeps
    // its Used flag.
    EXPECT_TRUE(isFlagOn(*scalar(db(), d(), QStringLiteral("SELECT Used FROM qor_QuickStepTemplate_list WHERE TestId = :id"),
                                 {{QStringLiteral("id"), qs}})));
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();

    // Nothing ticked: nothing deleted, the list is shown again.
    EXPECT_EQ(search->deleteTicked(), 0);
    EXPECT_EQ(g.rowCount(), 1);
}

TEST_P(RunSearchTest, GridCellsThreeToSixAreStoredOthersAreReadOnly)
{
    const int run = addRun(QStringLiteral("S"), QStringLiteral("old"), 1, 1);
    find({}, {});
    SearchGridModel &g = search->grid();
    ASSERT_EQ(g.rowCount(), 1);
    const struct {
        int column;
        const char *value;
        QString (*stored)(const TestHeaderRow &);
    } edits[] = {
        {SearchGridModel::Product, "Resin 'B'", [](const TestHeaderRow &h) { return h.product; }},
        {SearchGridModel::Customer, "50%_off", [](const TestHeaderRow &h) { return h.customer; }},
        {SearchGridModel::Location, "Lab 2", [](const TestHeaderRow &h) { return h.location; }},
        {SearchGridModel::Fluid, "Glycerol", [](const TestHeaderRow &h) { return h.fluid; }},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.column);
        EXPECT_TRUE(g.flags(g.index(0, e.column)) & Qt::ItemIsEditable);
        EXPECT_TRUE(g.setData(g.index(0, e.column), QString::fromUtf8(e.value)));
        // The header is read back from the database, so the edit has been stored and not only
        // shown. The quote, "%" and "_" in the values must survive as typed.
        EXPECT_EQ(e.stored(*dm->runData().header(run)), QString::fromUtf8(e.value));
        EXPECT_EQ(g.cellText(0, e.column), QString::fromUtf8(e.value));
    }
    // Every other column refuses both the editable flag and setData.
    for (int c : {0, 1, 2, 7, 8, 9, 10, 11}) {
        EXPECT_FALSE(g.flags(g.index(0, c)) & Qt::ItemIsEditable) << c;
        EXPECT_FALSE(g.setData(g.index(0, c), QStringLiteral("x"))) << c;
    }
    // Too long for the column: refused with the reason, the cell and the header keep their text.
    QSignalSpy refused(&g, &SearchGridModel::editRefused);
    // 200 characters is longer than the Fluid column takes. The cell still holds "Glycerol" from
    // the loop above.
    EXPECT_FALSE(g.setData(g.index(0, SearchGridModel::Fluid), QString(200, QLatin1Char('x'))));
    ASSERT_EQ(refused.size(), 1);
    // The refusal signal carries a non-empty reason as its first argument.
    EXPECT_FALSE(refused[0][0].toString().isEmpty());
    EXPECT_EQ(g.cellText(0, SearchGridModel::Fluid), QStringLiteral("Glycerol"));
    EXPECT_EQ(dm->runData().header(run)->fluid, QStringLiteral("Glycerol"));
}

TEST_P(RunSearchTest, DoubleClickSendsTheRunAndTitleNamesIt)
{
    TestHeaderRow h;
    h.ser_num = QStringLiteral("S1");
    h.test_num = QStringLiteral("250602093000");
    h.product = QStringLiteral("Gear oil");
    // The surrounding spaces in the location are trimmed when the title is built, as the check
    // below shows.
    h.location = QStringLiteral("  Lab 2 ");
    h.CreatedBy = QStringLiteral("ann");
    h.CreateDate = kT0;
    h.testtype = 1;
    const int run = dm->runData().insertHeader(h);
    find({}, {});
    rig->dispatcher.sent.clear();
    // Neither a double click on the DeleteData column nor one on a row past the end opens anything
    // or sends a message.
    EXPECT_FALSE(search->openRun(0, SearchGridModel::DeleteData));
    EXPECT_FALSE(search->openRun(1, 0));
    EXPECT_TRUE(search->openRun(0, SearchGridModel::Fixed));
    ASSERT_EQ(rig->dispatcher.sent.size(), 1);
    // Opening sends wm_Execframe with 1 and the run's id.
    EXPECT_EQ(rig->dispatcher.sent[0], (kvtest::RecordingDispatcher::Sent{wm_Execframe, 1, run}));
    // runTitle counts rows from 1. It joins test number, product, trimmed location and creator
    // with "-", and returns an empty string for 0 or for a row past the end.
    EXPECT_EQ(search->runTitle(1), QStringLiteral("250602093000-Gear oil-Lab 2-ann"));
    EXPECT_EQ(search->runTitle(0), QString());
    EXPECT_EQ(search->runTitle(2), QString());

    search->close();
    EXPECT_EQ(search->grid().rowCount(), 0);
    // Closing empties the grid and sends wm_closewindow with 2 and 0, where a search sends 2 and
    // 1.
    EXPECT_EQ(rig->dispatcher.sent.last(), (kvtest::RecordingDispatcher::Sent{wm_closewindow, 2, 0}));
}

TEST_P(RunSearchTest, SearchErrorKeepsTheGrid)
{
    addRun(QStringLiteral("S"), QStringLiteral("kept"), 1, 1);
    find({}, {});
    const QString before = search->searchSQLqry();
    // Renaming the header table makes the next search query fail.
    execSql(db(), d(), QStringLiteral("ALTER TABLE qor_testhdr RENAME TO qor_testhdr_gone"));
    rig->dispatcher.sent.clear();
    // On failure the search returns false and shows one dialog naming the table. It keeps the
    // previous row and query text, and sends no window message.
    EXPECT_FALSE(search->FillDataTree(findDataRequest({QStringLiteral("x")}, {}, {}, {}, {})));
    ASSERT_EQ(rig->dialogs.shown.size(), 1);
    EXPECT_TRUE(rig->dialogs.shown[0].text.startsWith(QLatin1String("Error Retrieving Data Set Names:  qor_testhdr  "))) << rig->dialogs.shown[0].text.toStdString();
    EXPECT_EQ(search->grid().rowCount(), 1);
    EXPECT_EQ(search->searchSQLqry(), before);
    EXPECT_TRUE(rig->dispatcher.sent.isEmpty());
    // Puts the table name back, so the database is left as it was found.
    execSql(db(), d(), QStringLiteral("ALTER TABLE qor_testhdr_gone RENAME TO qor_testhdr"));
}

TEST_P(RunSearchTest, DropDownListsNameEveryTemplate)
{
    WriteTransaction tx(db(), d());
    const int q = int(insertReturningId(db(), d(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                                        {{QStringLiteral("name"), QStringLiteral("Gear oil")}}));
    // The surrounding spaces of this name are trimmed in its list entry.
    const int s = int(insertReturningId(db(), d(), QStringLiteral("qor_QuickStepTemplate_list"), QStringLiteral("TestId"),
                                        {{QStringLiteral("name"), QStringLiteral(" Steps=2 ")}}));
    // Two program steps share the name "Ramp" and id 7 but give a single entry.
    for (int step : {1, 2})
        insertRow(db(), d(), QStringLiteral("qor_kestunprogs"),
                  {{QStringLiteral("name"), QStringLiteral("Ramp")}, {QStringLiteral("testid"), 7}, {QStringLiteral("stpindex"), step}});
    tx.commit();
    const TemplateDropDownLists l = testNameComboLists(*dm, rig->dialogs);
    // Each list starts with "None" and its "All" entry, so index 2 is the first named template.
    // Each entry reads "name, ID=id".
    EXPECT_EQ(l.quick, (QStringList{QStringLiteral("None"), QStringLiteral("All Quick Tests"), QStringLiteral("Gear oil, ID=%1").arg(q)}));
    EXPECT_EQ(l.kestun, (QStringList{QStringLiteral("None"), QStringLiteral("All KESTUN Tests"), QStringLiteral("Ramp, ID=7")}));
    EXPECT_EQ(l.quickSteps, (QStringList{QStringLiteral("None"), QStringLiteral("All Quick Step Tests"), QStringLiteral("Steps=2, ID=%1").arg(s)}));
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();

    // A run of the "Steps=2" template is found through its entry.
    addRun(QStringLiteral("S"), QStringLiteral("stepped"), 3, s);
    addRun(QStringLiteral("S"), QStringLiteral("quick"), 1, s, QStringLiteral("2"));
    EXPECT_EQ(find({}, {}, {}, {}, {2, l.quickSteps[2]}), QStringList{QStringLiteral("stepped")});
}

TEST_P(RunSearchTest, StoredRunLoadsEveryRowAndItsUnits)
{
    const int run = addRun(QStringLiteral("S"), QStringLiteral("c"), 1, 1);
    // Viscosities 100 to 149 in insertion order, so row 49 must read 149 once loaded.
    for (int i = 0; i < 50; ++i) {
        RawDataRow r;
        r.DataID = run;
        r.viscosity = 100 + i;
        r.CreateDate = kT0;
        dm->runData().addRawRow(RunTables::Permanent, r);
    }
    PLDataRow p;
    p.DataID = run;
    p.CreateDate = kT0;
    p.disp_units = QStringLiteral("1:2:0");
    dm->runData().addPLRow(RunTables::Permanent, p);
    // Loading returns the display units stored with the run's power-law row.
    EXPECT_EQ(loadStoredRun(*dm, rig->dialogs, run), QStringLiteral("1:2:0"));
    ASSERT_EQ(dm->Query_RawData().rowCount(), 50);
    EXPECT_DOUBLE_EQ(dm->Query_RawData().row(49).viscosity, 149);
    EXPECT_EQ(dm->PLDataTable().rowCount(), 1);

    // The power-law table is unreadable: the raw rows still load, the failure is named.
    execSql(db(), d(), QStringLiteral("ALTER TABLE qor_powerlawdata RENAME TO qor_powerlawdata_gone"));
    EXPECT_EQ(loadStoredRun(*dm, rig->dialogs, run), QString());
    EXPECT_EQ(dm->Query_RawData().rowCount(), 50);
    ASSERT_EQ(rig->dialogs.shown.size(), 1);
    EXPECT_TRUE(rig->dialogs.shown[0].text.startsWith(QLatin1String("EDatabaseError error raised, with message 3: ")))
        << rig->dialogs.shown[0].text.toStdString();
    execSql(db(), d(), QStringLiteral("ALTER TABLE qor_powerlawdata_gone RENAME TO qor_powerlawdata"));
}

// Every test runs once against SQLite and once against PostgreSQL, named through paramName.
INSTANTIATE_TEST_SUITE_P(Backends, RunSearchTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

} // namespace
