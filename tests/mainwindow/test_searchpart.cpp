// The program's stored-run search driven from its window: the Find Data panel on the DATA panel, the
// search view, deleting ticked runs, and a stored run shown again in the data and graph view, on a real
// SQLite file and on PostgreSQL.
#include "core/globalvars.h"
#include "datastore/sqlexec.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/finddatapanel.h"
#include "mainwindow/searchpart.h"
#include "testrun/testexecview.h"

#include "mainrig.h"
#include "testdatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;

namespace {

const QDateTime kT0(QDate(2025, 6, 2), QTime(9, 30, 0));

template <class W>
W *child(QObject *parent, const QString &name)
{
    W *w = parent->findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

class SearchPartTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!kvtest::backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        // A Quick Test template the drop-down lists at start.
        gearOil = int(insertReturningId(tdb->db(), tdb->dialect(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                                        {{QStringLiteral("name"), QStringLiteral("Gear oil ")}}));
        rig = std::make_unique<kvtest::MainRig>();
        ASSERT_TRUE(rig->program->settings().SaveConnection1(storedConnection(tdb->description(), QString())));
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(rig->window().db_connected());
        ready = true;
    }
    void TearDown() override
    {
        if (rig)
            rig->window().close();
        rig.reset();
    }

    Ttms_MainForm &w() { return rig->window(); }
    TQorDataModule1 &dm() { return rig->program->dataModule(); }
    DataSearchPart &part() { return rig->program->searchPart(); }

    // A stored run through the program's own storage: its header, raws raw rows and one power-law row
    // recorded as shown in units.
    int addRun(const QString &customer, int testid, int raws = 1, const QString &units = {})
    {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("VKT-7");
        h.test_num = QStringLiteral("T-") + customer;
        h.product = QStringLiteral("Mud");
        h.customer = customer;
        h.CreatedBy = QStringLiteral("jdoe");
        h.CreateDate = kT0;
        h.testtype = 1;
        h.TestId = testid;
        const int run = dm().runData().insertHeader(h);
        for (int i = 0; i < raws; ++i) {
            RawDataRow r;
            r.DataID = run;
            r.speed = 100 + i;
            r.viscosity = 50 + i;
            r.testtime = QStringLiteral("00:%1:%2.0").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
            r.CreateDate = kT0;
            dm().runData().addRawRow(RunTables::Permanent, r);
        }
        if (!units.isEmpty()) {
            PLDataRow p;
            p.DataID = run;
            p.nprime = 0.6;
            p.kprime = 2.5;
            p.testtime = QStringLiteral("00:01:00.0");
            p.CreateDate = kT0;
            p.disp_units = units;
            dm().runData().addPLRow(RunTables::Permanent, p);
        }
        return run;
    }

    void findData() { QTest::mouseClick(w().command(QStringLiteral("datasrch_btn")), Qt::LeftButton); }
    QTableView *grid() { return part().view()->grid(); }
    QStringList customers()
    {
        QStringList out;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            out << part().search()->grid().cellText(r, SearchGridModel::Customer);
        return out;
    }
    bool menuEntryEnabled(int tag) { return w().windowMenu()->actions().at(tag)->isEnabled(); }

    // The data and graph view as the window hosts it.
    TestExecView *testView()
    {
        QWidget *page = w().viewWidget(Ttms_MainForm::DataGraphView);
        auto *v = qobject_cast<TestExecView *>(page);
        EXPECT_NE(v ? v : page->findChild<TestExecView *>(), nullptr);
        return v ? v : page->findChild<TestExecView *>();
    }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    std::unique_ptr<kvtest::MainRig> rig;
    int gearOil = 0;
    bool ready = false;
};

TEST_P(SearchPartTest, FindDataShowsTheRowsClearFieldsAndDeleteTickedRunsRefreshTheList)
{
    if (!ready)
        return;
    // The drop-downs were filled at start.
    auto *quick = child<QComboBox>(&w(), QStringLiteral("Drpdwn_QuickName"));
    ASSERT_EQ(quick->count(), 3);
    EXPECT_EQ(quick->itemText(2), QStringLiteral("Gear oil, ID=%1").arg(gearOil));
    EXPECT_EQ(child<QComboBox>(&w(), QStringLiteral("Drpdwn_KestunName"))->itemText(1), QStringLiteral("All KESTUN Tests"));

    const int acme = addRun(QStringLiteral("Acme"), gearOil);
    const int acmeWest = addRun(QStringLiteral("Acme West"), 99);
    addRun(QStringLiteral("Zeta"), gearOil);
    EXPECT_FALSE(menuEntryEnabled(Ttms_MainForm::DataSearchView));

    // A customer typed into the panel: the search view shows the runs that match.
    QTest::keyClicks(child<QLineEdit>(w().navigationPanel(3), QStringLiteral("AdvEdit4")), QStringLiteral("acme"));
    findData();
    EXPECT_EQ(w().currentFrame(), Ttms_MainForm::DataSearchView);
    ASSERT_NE(part().view(), nullptr);
    EXPECT_TRUE(part().view()->isVisible());
    EXPECT_EQ(w().viewWidget(Ttms_MainForm::DataSearchView), part().view());
    EXPECT_EQ(customers(), (QStringList{QStringLiteral("Acme"), QStringLiteral("Acme West")}));
    EXPECT_TRUE(menuEntryEnabled(Ttms_MainForm::DataSearchView));

    // One "Find Data" button: the window's own, which the panel answers to.
    EXPECT_EQ(w().findChildren<QAbstractButton *>(QStringLiteral("datasrch_btn")).size(), 1);

    // The template joins the customer with "and".
    quick->setCurrentIndex(2);
    findData();
    EXPECT_EQ(customers(), QStringList{QStringLiteral("Acme")});

    // "Clear Fields": everything is listed again.
    QTest::mouseClick(w().command(QStringLiteral("datafldclr_btn")), Qt::LeftButton);
    EXPECT_TRUE(child<QLineEdit>(w().navigationPanel(3), QStringLiteral("AdvEdit4"))->text().isEmpty());
    EXPECT_EQ(quick->currentIndex(), 0);
    findData();
    EXPECT_EQ(customers(), (QStringList{QStringLiteral("Acme"), QStringLiteral("Acme West"), QStringLiteral("Zeta")}));

    // Long texts give way so that every column, the ticks too, is in sight; a cut text shows in full in its tip.
    const QString longProduct = QStringLiteral("Drilling mud 12 ppg, 3 % KCl polymer, sample B");
    w().resize(1280, 800);
    QCoreApplication::processEvents();
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("UPDATE qor_testhdr SET product = :p"), {{QStringLiteral("p"), longProduct}});
    findData();
    const int tickRight = grid()->columnViewportPosition(SearchGridModel::DeleteData) + 20;
    EXPECT_LE(tickRight, grid()->viewport()->width());
    EXPECT_EQ(grid()->model()->index(0, SearchGridModel::Product).data(Qt::ToolTipRole).toString(), longProduct);

    // Two ticked runs deleted: gone with their rows, and the list shows the one left.
    for (int r : {0, 1})
        ASSERT_TRUE(grid()->model()->setData(grid()->model()->index(r, SearchGridModel::DeleteData), Qt::Checked, Qt::CheckStateRole));
    QTest::mouseClick(child<QToolButton>(part().view(), QStringLiteral("deldata_btn")), Qt::LeftButton);
    EXPECT_EQ(customers(), QStringList{QStringLiteral("Zeta")});
    EXPECT_FALSE(dm().runData().header(acme));
    EXPECT_TRUE(dm().runData().rawRows(RunTables::Permanent, acmeWest).empty());

    // The close button: the view goes, its menu entry is disabled; a new search brings it back.
    QTest::mouseClick(child<QToolButton>(part().view(), QStringLiteral("close_btn")), Qt::LeftButton);
    EXPECT_EQ(w().currentFrame(), -1);
    EXPECT_FALSE(part().view()->isVisible());
    EXPECT_FALSE(menuEntryEnabled(Ttms_MainForm::DataSearchView));
    findData();
    EXPECT_TRUE(part().view()->isVisible());
    EXPECT_EQ(customers(), QStringList{QStringLiteral("Zeta")});
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_P(SearchPartTest, ADoubleClickedRunIsShownAgainWithEveryRowInItsStoredUnits)
{
    if (!ready)
        return;
    TestExecView *view = testView();
    addRun(QStringLiteral("Other"), gearOil, 3, QStringLiteral("0:0:0"));
    // Viscosity in the second unit of its list, K' in the second of its own.
    const int run = addRun(QStringLiteral("Acme"), gearOil, 250, QStringLiteral("1:0:1"));
    findData();
    ASSERT_EQ(grid()->model()->rowCount(), 2);
    const int row = part().search()->grid().cellText(0, SearchGridModel::DataId).toInt() == run ? 0 : 1;

    view->findChild<QAction *>(QStringLiteral("stop_btn"))->setEnabled(true);
    const QRect cell = grid()->visualRect(grid()->model()->index(row, SearchGridModel::Product));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());

    EXPECT_EQ(w().currentFrame(), Ttms_MainForm::DataGraphView);
    EXPECT_EQ(part().testexeMsg().wParam, row + 1);
    EXPECT_EQ(part().testexeMsg().lParam, run);
    EXPECT_EQ(view->graphPanel()->graph()->pointCount(0), 250);
    EXPECT_EQ(view->rawGrid()->model()->rowCount(), 250);
    EXPECT_EQ(view->header()->text(), QStringLiteral("Unit/Test - Product: T-Acme-Mud-Acme-jdoe"));
    EXPECT_FALSE(view->findChild<QAction *>(QStringLiteral("stop_btn"))->isEnabled());
    const UnitIndexes shown = view->powerLawPage()->listIndexes();
    EXPECT_EQ(shown.visc, 1);
    EXPECT_EQ(shown.kp, 1);
    EXPECT_EQ(rig->st().units.new_vunits, ViscosityUnits(1));
    EXPECT_EQ(rig->st().units.new_kunits, K_PrimeUnits(1));
    EXPECT_EQ(view->powerLawPage()->grid()->model()->rowCount() > 0, true);
    EXPECT_TRUE(menuEntryEnabled(Ttms_MainForm::DataGraphView));
    // The stored units are left as they were.
    EXPECT_EQ(dm().runData().plRows(RunTables::Permanent, run).at(0).disp_units, QStringLiteral("1:0:1"));

    // Another grid's row (the Quick Test list's results) that the search grid does not hold gets no
    // borrowed title but its own, from its header; Stop stays off.
    const int unlisted = addRun(QStringLiteral("Unlisted"), 5, 4);
    view->findChild<QAction *>(QStringLiteral("stop_btn"))->setEnabled(true);
    w().send(wm_Execframe, 1, unlisted);
    EXPECT_EQ(view->graphPanel()->graph()->pointCount(0), 4);
    EXPECT_EQ(view->header()->text(), QStringLiteral("Unit/Test - Product: T-Unlisted-Mud-Unlisted-jdoe"));
    EXPECT_FALSE(view->findChild<QAction *>(QStringLiteral("stop_btn"))->isEnabled());
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_P(SearchPartTest, NothingHappensWhileATestRuns)
{
    if (!ready)
        return;
    TestExecView *view = testView();
    const int run = addRun(QStringLiteral("Acme"), gearOil, 20, QStringLiteral("1:0:1"));
    w().ShowFrame(Ttms_MainForm::DataSearchView);
    const int graphBefore = view->graphPanel()->graph()->pointCount(0);
    // A run being started and a run taking data.
    for (bool SharedState::*flag : {&SharedState::start_test, &SharedState::test_running}) {
        rig->st().*flag = true;
        w().send(wm_Execframe, 1, run);
        rig->st().*flag = false;
        EXPECT_EQ(part().testexeMsg().lParam, run); // remembered all the same
        EXPECT_EQ(w().currentFrame(), Ttms_MainForm::DataSearchView);
        EXPECT_EQ(dm().Query_RawData().rowCount(), 0);
        EXPECT_EQ(view->graphPanel()->graph()->pointCount(0), graphBefore);
        EXPECT_FALSE(menuEntryEnabled(Ttms_MainForm::DataGraphView));
        EXPECT_EQ(rig->st().units.new_vunits, ViscosityUnits(0));
    }

    // Once it has ended, the same message shows the run.
    w().send(wm_Execframe, 0, run);
    EXPECT_EQ(w().currentFrame(), Ttms_MainForm::DataGraphView);
    EXPECT_EQ(view->graphPanel()->graph()->pointCount(0), 20);
}

INSTANTIATE_TEST_SUITE_P(Backends, SearchPartTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return kvtest::backendName(info.param); });

} // namespace
