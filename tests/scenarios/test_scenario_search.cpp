// Last week's runs found again, through the window on the instrument simulator and a SQLite file: Quick
// Tests run on several days (the bench's clock set to each day), last week's found with the Find Data
// panel, one shown again in the data and graph view, two ticked and deleted in the search view.
#include "runscenario.h"
#include "scenariosteps.h"

#include "mainwindow/datasearchview.h"
#include "mainwindow/searchpart.h"
#include "testrun/testexecview.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

const QString kSerial = QStringLiteral("K3330104");
const QString kTemplate = QStringLiteral("Daily check");

struct Day {
    QDateTime at;
    RunHeader header;
};

// Today is Thursday 15 January 2026. Last week's working days lie between two runs outside it.
const Day kDays[] = {
    {QDateTime(QDate(2025, 12, 31), QTime(16, 40)), {"Spacer 9", "Borealis", "Lab 1", "Oil"}},
    {QDateTime(QDate(2026, 1, 5), QTime(9, 10)), {"Mud 12 ppg", "Acme Drilling", "Pad 7", "WBM"}},   // Monday
    {QDateTime(QDate(2026, 1, 7), QTime(13, 25)), {"Mud 14 ppg", "Acme Drilling", "Pad 7", "WBM"}},  // Wednesday
    {QDateTime(QDate(2026, 1, 9), QTime(15, 50)), {"Brine 10.2", "Corvid Energy", "Pad 2", "Water"}}, // Friday
    {QDateTime(QDate(2026, 1, 12), QTime(8, 45)), {"Mud 12 ppg", "Acme Drilling", "Pad 7", "WBM"}},  // this Monday
};
const QDateTime kToday(QDate(2026, 1, 15), QTime(10, 0));
enum { Before, Monday, Wednesday, Friday, ThisMonday, DayCount };

// The run's grid row in the search view (-1 when it is not listed).
int gridRow(DataSearchPart &search, int dataId)
{
    SearchGridModel &g = search.search()->grid();
    for (int r = 0; r < g.rowCount(); ++r)
        if (g.cellText(r, SearchGridModel::DataId).toInt() == dataId)
            return r;
    return -1;
}

QList<int> listed(DataSearchPart &search)
{
    QList<int> out;
    SearchGridModel &g = search.search()->grid();
    for (int r = 0; r < g.rowCount(); ++r)
        out << g.cellText(r, SearchGridModel::DataId).toInt();
    return out;
}

QPoint cellCentre(QTableView *g, int row, int column) { return g->visualRect(g->model()->index(row, column)).center(); }

TEST(SearchScenario, LastWeeksRunsAreFoundShownAgainAndTwoOfThemDeleted)
{
    Bench bench;
    ASSERT_TRUE(bench.startSim(kSerial, QStringLiteral("newtonian:50")));
    const auto owned = bench.startProgram(true);
    ASSERT_TRUE(owned);
    MainRig &rig = *owned;
    Ttms_MainForm &w = rig.window();
    TQorDataModule1 &dm = rig.program->dataModule();
    RunController &runs = rig.program->runPart().controller();

    // ---- The runs, each on its day: one speed held 20 s, a row every 5 s ----
    makeQuickTest(w, rig.program->quickTestPart(), QStringLiteral("100"), QStringLiteral("00:00:20"), kTemplate);
    int run[DayCount] = {};
    std::size_t rows[DayCount] = {};
    for (int d = 0; d < DayCount; ++d) {
        rig.time.setNow(kDays[d].at);
        w.command(QStringLiteral("testlist_btn"))->click();
        Tfram_testlist &list = *rig.program->quickTestPart().view();
        const QList<QListWidgetItem *> cards = list.dbcrd_testlist->findItems(kTemplate, Qt::MatchStartsWith);
        ASSERT_EQ(cards.size(), 1);
        list.dbcrd_testlist->setCurrentItem(cards.first());
        answerHeader(kDays[d].header);
        list.qt_btn1->click();
        ASSERT_TRUE(runs.runInProgress()) << d << ": " << rig.dialogs.texts().join('\n').toStdString();
        run[d] = rig.st().testnumber;
        ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.runInProgress(); }, 60000)) << d;
        rows[d] = storedRows(rig, run[d]).size();
        ASSERT_GE(rows[d], 3u) << d;
        const auto h = dm.runData().header(run[d]);
        ASSERT_TRUE(h);
        ASSERT_EQ(h->CreateDate.date(), kDays[d].at.date());
    }
    rig.time.setNow(kToday);
    ASSERT_EQ(rig.dialogs.texts(), QStringList{QStringLiteral("Quick Test Saved Successfully!")});
    rig.dialogs.shown.clear();

    // ---- Last week's runs found: the test number is the start as yymmddhhmmss, so "26010" is 1 to 9 January ----
    auto *testNumberField = w.navigationPanel(3)->findChild<QLineEdit *>(QStringLiteral("AdvEdit2"));
    ASSERT_NE(testNumberField, nullptr);
    QTest::keyClicks(testNumberField, QStringLiteral("26010"));
    QTest::mouseClick(w.command(QStringLiteral("datasrch_btn")), Qt::LeftButton);
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::DataSearchView));
    DataSearchPart &search = rig.program->searchPart();
    ASSERT_TRUE(search.view() && search.view()->isVisible());
    QTableView *grid = search.view()->grid();
    ASSERT_EQ(listed(search), (QList<int>{run[Monday], run[Wednesday], run[Friday]}));
    SearchGridModel &g = search.search()->grid();
    for (int d : {Monday, Wednesday, Friday}) {
        const int r = gridRow(search, run[d]);
        EXPECT_EQ(g.cellText(r, SearchGridModel::SerNum), kSerial);
        EXPECT_EQ(g.cellText(r, SearchGridModel::Customer), kDays[d].header.customer);
        EXPECT_EQ(g.index(r, SearchGridModel::CreateDate).data(Qt::EditRole).toDateTime().date(), kDays[d].at.date());
        EXPECT_EQ(g.cellText(r, SearchGridModel::TestType), QStringLiteral("Quick Test"));
    }

    // ---- Wednesday's run shown again: every stored row on the graph and in the grid, under its title ----
    TestExecView &view = *rig.program->runPart().view();
    const int wed = gridRow(search, run[Wednesday]);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, wed, SearchGridModel::Product));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, wed, SearchGridModel::Product));
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::DataGraphView));
    EXPECT_EQ(view.graphPanel()->graph()->pointCount(0), int(rows[Wednesday]));
    EXPECT_EQ(view.rawGrid()->model()->rowCount(), int(rows[Wednesday]));
    const QString testNumber = dm.runData().header(run[Wednesday])->test_num;
    EXPECT_TRUE(testNumber.startsWith(QStringLiteral("260107"))) << testNumber.toStdString();
    EXPECT_EQ(view.header()->text(), QStringLiteral("Unit/Test - Product: ") + testNumber + QStringLiteral("-Mud 14 ppg-Acme Drilling-Pad 7-WBM-admin"));

    // ---- Back to the result through the window menu; Monday's and Friday's ticked and deleted ----
    auto *entry = w.windowMenu()->findChild<QAction *>(QStringLiteral("popmen_windows_2"));
    ASSERT_TRUE(entry && entry->isEnabled());
    entry->trigger();
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::DataSearchView));
    ASSERT_EQ(listed(search), (QList<int>{run[Monday], run[Wednesday], run[Friday]})) << "the result was kept";
    for (int d : {Monday, Friday}) {
        grid->setCurrentIndex(grid->model()->index(gridRow(search, run[d]), SearchGridModel::DeleteData));
        QTest::keyClick(grid, Qt::Key_Space);
    }
    EXPECT_EQ(g.cellText(gridRow(search, run[Wednesday]), SearchGridModel::DeleteData), QStringLiteral("False"));
    auto *deleteData = search.view()->findChild<QToolButton *>(QStringLiteral("deldata_btn"));
    ASSERT_NE(deleteData, nullptr);
    QTest::mouseClick(deleteData, Qt::LeftButton);

    // The result shows what is left of last week; nothing was asked or reported.
    EXPECT_EQ(listed(search), QList<int>{run[Wednesday]});
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    for (int d : {Monday, Friday}) {
        EXPECT_FALSE(dm.runData().header(run[d])) << d;
        EXPECT_TRUE(storedRows(rig, run[d]).empty()) << d;
        EXPECT_TRUE(dm.runData().plRows(RunTables::Permanent, run[d]).empty()) << d;
    }
    for (int d : {Before, Wednesday, ThisMonday}) {
        EXPECT_TRUE(dm.runData().header(run[d])) << d;
        EXPECT_EQ(storedRows(rig, run[d]).size(), rows[d]) << d;
    }

    // Everything left, found with the fields cleared: the runs outside last week and Wednesday's.
    QTest::mouseClick(w.command(QStringLiteral("datafldclr_btn")), Qt::LeftButton);
    QTest::mouseClick(w.command(QStringLiteral("datasrch_btn")), Qt::LeftButton);
    EXPECT_EQ(listed(search), (QList<int>{run[Before], run[Wednesday], run[ThisMonday]}));
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(w.close());
}

} // namespace
