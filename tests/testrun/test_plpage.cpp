// The power-law page on a real SQLite run: display units, shear rates and the three exports through the
// report binding, read back by openpyxl.
#include "testrun/plpageview.h"
#include "testrun/testexecview.h"
#include "testrun/testgraphview.h"

#include "datastore/connection.h"
#include "datastore/fields.h"
#include "fixturedb.h"
#include "recordingdialogs.h"
#include "recordingdispatcher.h"
#include "scripteduser.h"
#include "testenv.h"
#include "workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Fixture: seeds a SQLite file through a separate writer connection and closes that connection. It
// then opens the data module on the same connection text, loads the quick test run's raw and
// power-law rows, and builds the page over them.
class PowerLawPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbFile = dir.filePath(QStringLiteral("runs.db"));
        const kvtest::SqliteDatabase s = kvtest::createSqliteDatabase(dbFile, QStringLiteral("fixture-writer"));
        fx = kvtest::seedReportFixture(s.db, *makeDialect(Backend::SQLite));
        conn = s.connectionText;
        // The writer connection is closed before the data module opens its own, so only the
        // module's connection is used by the tests.
        closeConnection(QStringLiteral("fixture-writer"));

        const QString text = conn;
        // The connection text is captured by value, so the lambda does not depend on the fixture's
        // member.
        dm = std::make_unique<TQorDataModule1>(state, dialogs, [text] { return StoredConnection{text, {}}; }, QString(),
                                               QStringLiteral("plpage"));
        ASSERT_TRUE(dm->DatabaseConnected()) << dialogs.texts().join('|').toStdString();
        dm->loadRawData(RunTables::Permanent, fx.quickTestRun);
        dm->loadPLData(RunTables::Permanent, fx.quickTestRun);
        reports = std::make_unique<ReportLibrary>(dialogs, QFileInfo(QStringLiteral(DRAVIX_LIBRARY)).absolutePath());
        graph = std::make_unique<TestGraphPanel>(state, dialogs);
        page = std::make_unique<PowerLawPage>(state, dialogs, *dm, *reports, graph.get());
        page->setRun(fx.quickTestRun, RunTables::Permanent);
        // Each of these texts must be accepted. " 0 " is read as 0 despite its spaces, and "2,5"
        // is read as 2.5: the headers later show "2.50" and "2.5".
        page->setShearRateTexts({QStringLiteral("100"), QStringLiteral(" 0 "), QStringLiteral("2,5"), QStringLiteral("1000")});
        ASSERT_TRUE(page->GetShearRates());
    }
    // The page is destroyed before the data module because the page holds a reference to *dm.
    void TearDown() override
    {
        page.reset();
        dm.reset();
    }

    // Reads a cell through the model, so the value is in the units currently shown, not the stored
    // base units.
    double shown(int row, const char *field) const { return dm->PLDataTable().value(row, QString::fromLatin1(field)).toDouble(); }
    // The index is set and the change handler called directly, so the conversion runs whether or
    // not the list's signal is connected.
    void choose(UnitKind k, int index)
    {
        page->unitList(k)->setCurrentIndex(index);
        page->cb_unitsChange(k);
    }
    QString out(const char *name) const { return outDir.filePath(QString::fromLatin1(name)); }

    // dir holds the database file; outDir receives the exported workbooks.
    QTemporaryDir dir, outDir;
    kvtest::TempEnv env;
    QString dbFile, conn;
    kvtest::ReportFixture fx;
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<ReportLibrary> reports;
    std::unique_ptr<TestGraphPanel> graph;
    std::unique_ptr<PowerLawPage> page;
};

// The chart's time axis is titled in the time unit and runs around its points, one point too.
TEST_F(PowerLawPageTest, TheChartsTimeAxisHasItsTitleAndSpansItsPoints)
{
    QCustomPlot *chart = page->chart();
    PLDataModel &rows = dm->PLDataTable();
    ASSERT_GT(rows.rowCount(), 1);
    // Each row's total time is recomputed with the current units, rates and time_divisor, so the
    // expected span follows the divisor set in each loop pass.
    auto times = [&] {
        std::vector<double> t;
        for (int i = 0; i < rows.rowCount(); ++i)
            t.push_back(computePL(rows.row(i), state.units, state.AtShearRates, state.time_divisor).totaltime);
        return t;
    };
    const struct {
        int divisor;
        const char *title;
    } units[] = {{1, "Time (Sec)"}, {60, "Time (Min)"}};
    for (const auto &u : units) {
        state.time_divisor = u.divisor;
        // SetupChart is called after each divisor change so the axis picks up the new unit.
        page->SetupChart();
        EXPECT_EQ(chart->xAxis->label(), QString::fromLatin1(u.title));
        const std::vector<double> t = times();
        const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
        const QCPRange r = chart->xAxis->range();
        EXPECT_LT(r.lower, *lo) << u.title;
        EXPECT_GT(r.upper, *hi) << u.title;
        // The range may exceed the points' span by at most 20%. For points from 10 to 110 s, the
        // range must be no wider than 120 s.
        EXPECT_LE(r.size(), (*hi - *lo) * 1.2) << "no empty stretches: " << u.title;
    }

    // One point: a span of its own around it, not the last range.
    state.time_divisor = 1;
    const PLDataRow only = rows.row(0);
    // No SetupChart call follows setRows, so the page must redraw the axis from the model change
    // alone.
    rows.setRows({only});
    const double at = times().at(0);
    const QCPRange r = chart->xAxis->range();
    EXPECT_LT(r.lower, at);
    EXPECT_GT(r.upper, at);
    // Half the span is at most max(1, 10% of |at|). At 30 s that is 3 s either side, so the size
    // is at most 6. At 5 s it is 1 s either side, so the size is at most 2.
    EXPECT_LE(r.size(), 2 * std::max(1.0, std::abs(at) * 0.1) + 1e-9);
}

TEST_F(PowerLawPageTest, UnitChangesConvertThePageWhileStoredRowsStayInBaseUnits)
{
    // Row 0: n' 0.5, K' 10 dyn*s^n/cm2 -> 1 P = 100 cP at 100 1/s. Row 1: n' 1, K' 2 -> 200 cP everywhere.
    EXPECT_NEAR(shown(0, "u1"), 100, 1e-9);
    EXPECT_NEAR(shown(1, "u4"), 200, 1e-9);
    // 100 cP is 0.1 Pa*s, and 200 cP is 0.2 Pa*s.
    choose(UnitKind::Viscosity, 3); // Pa*s
    EXPECT_NEAR(shown(0, "u1"), 0.1, 1e-12);
    EXPECT_NEAR(shown(1, "u4"), 0.2, 1e-12);
    // 10 dyn*s^n/cm2 is 1 N*s^n/m2, a factor of 10.
    choose(UnitKind::KPrime, 1); // N*s^n/m2
    EXPECT_NEAR(shown(0, "calc_Kprime"), 1.0, 1e-12);
    EXPECT_NEAR(shown(0, "u1"), 0.1, 1e-12); // the viscosity does not depend on the K' unit shown
    // Temperature index 1 shows Fahrenheit: 25 C is 77 F and 50 C is 122 F.
    choose(UnitKind::Temperature, 1);
    EXPECT_NEAR(shown(0, "calc_avgtemp"), 77, 1e-9);
    EXPECT_NEAR(shown(1, "calc_avgtemp"), 122, 1e-9);

    // The units string holds the viscosity, temperature and K' list indices in that order, here 3,
    // 1 and 1.
    EXPECT_EQ(state.pl_frame_units, QStringLiteral("3:1:1"));
    EXPECT_EQ(page->GetUnitsStr(), QStringLiteral("3:1:1"));
    // After each change the old units equal the new ones, so no conversion is left pending.
    EXPECT_EQ(state.units.old_vunits, state.units.new_vunits);
    EXPECT_EQ(state.units.old_tunits, state.units.new_tunits);
    EXPECT_EQ(state.units.old_kunits, state.units.new_kunits);

    // Switching back gives the first values exactly: nothing was converted in place.
    choose(UnitKind::Viscosity, 0);
    choose(UnitKind::KPrime, 0);
    EXPECT_NEAR(shown(0, "u1"), 100, 1e-9);
    EXPECT_DOUBLE_EQ(shown(0, "calc_Kprime"), 10);
    // The final choice, viscosity 2 and K' 2 with temperature still at 1, is what the stored rows
    // must record as "2:1:2".
    choose(UnitKind::Viscosity, 2);
    choose(UnitKind::KPrime, 2);

    // Read back from the database, not from the page's model, so this checks the stored rows.
    const std::vector<PLDataRow> stored = dm->runData().plRows(RunTables::Permanent, fx.quickTestRun);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_DOUBLE_EQ(stored[0].nprime, 0.5);
    EXPECT_DOUBLE_EQ(stored[0].kprime, 10);
    EXPECT_DOUBLE_EQ(stored[0].avgtemp, 25);
    EXPECT_DOUBLE_EQ(stored[1].kprime, 2);
    EXPECT_DOUBLE_EQ(stored[1].avgtemp, 50);
    // The units the run is shown in are kept with it.
    EXPECT_EQ(stored[0].disp_units, QStringLiteral("2:1:2"));
    EXPECT_EQ(stored[1].disp_units, QStringLiteral("2:1:2"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(PowerLawPageTest, StoredDisplayUnitsSetTheListsWithoutConverting)
{
    // Each case gives a units text and the three list indices it must produce. "2:1" has no K'
    // part and leaves K' at 0; "9:x:1" keeps only its valid 1.
    struct Case {
        const char *text;
        int v, t, k;
    };
    for (const Case &c : {Case{"", 0, 0, 0}, Case{"255", 0, 0, 0}, Case{"1:255:2", 0, 0, 0}, Case{"3:1:2", 3, 1, 2},
                          Case{"2:1", 2, 1, 0}, Case{"9:x:1", 0, 0, 1}}) {
        // new_vunits is reset to Poise before every case, so the last check shows that
        // SetUnitsFromStr never wrote it.
        state.units.new_vunits = ViscosityUnits::Poise;
        page->SetUnitsFromStr(QString::fromLatin1(c.text));
        EXPECT_EQ(page->unitList(UnitKind::Viscosity)->currentIndex(), c.v) << c.text;
        EXPECT_EQ(page->unitList(UnitKind::Temperature)->currentIndex(), c.t) << c.text;
        EXPECT_EQ(page->unitList(UnitKind::KPrime)->currentIndex(), c.k) << c.text;
        // The old units follow the lists, so a later change converts from the units actually
        // shown.
        EXPECT_EQ(int(state.units.old_vunits), c.v) << c.text;
        EXPECT_EQ(int(state.units.old_kunits), c.k) << c.text;
        EXPECT_EQ(state.units.new_vunits, ViscosityUnits::Poise) << c.text; // not touched
    }
}

TEST_F(PowerLawPageTest, ShearRatesRenameTheColumnsAndABadOneChangesNothing)
{
    page->UpdateSRLabels();
    const int u1 = fieldIndex(plDataFields(), QStringLiteral("u1"));
    QAbstractItemModel *m = page->grid()->model();
    // Shear rates are shown with two decimals: 100 becomes "100.00" and the fixture's "2,5"
    // becomes "2.50". The rate columns follow u1 in order, so u1 + 2 is the third.
    EXPECT_EQ(m->headerData(u1, Qt::Horizontal).toString(), QStringLiteral("Viscosity @ SR 100.00"));
    EXPECT_EQ(m->headerData(u1 + 2, Qt::Horizontal).toString(), QStringLiteral("Viscosity @ SR 2.50"));

    // The rates are read in order into AtShearRates from index 1. The 50 is taken before "abc"
    // stops the read, and slot 2 keeps the 0 the fixture entered. The headers stay as they were.
    page->setShearRateTexts({QStringLiteral("50"), QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("1")});
    page->btn_calcviscsClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Invalid shear rate entered.")});
    EXPECT_EQ(m->headerData(u1, Qt::Horizontal).toString(), QStringLiteral("Viscosity @ SR 100.00"));
    EXPECT_DOUBLE_EQ(state.AtShearRates[1], 50); // read before the bad one
    EXPECT_DOUBLE_EQ(state.AtShearRates[2], 0);

    // Empty edits take the usual rates.
    page->setShearRateTexts({QString(), QString(), QString(), QString()});
    // Four empty edits are replaced with 511, 170, 100 and 40.
    EXPECT_EQ(page->shearRateTexts(), (QStringList{"511", "170", "100", "40"}));
}

// A script that answers the export's save dialog with the given file.
kv::ReportUserScript saveTo(const QString &file)
{
    kv::ReportUserScript s;
    s.saveAs = file;
    return s;
}

// QStringList::contains matches whole strings, so a cell from A to Z must hold exactly this text.
bool rowHolds(const kvtest::Workbook &wb, const QString &sheet, int row, const QString &text)
{
    return wb.rowTexts(sheet, row, QStringLiteral("Z")).contains(text);
}

TEST_F(PowerLawPageTest, ExportsWriteTheWorkbooksOfTheRunShown)
{
    // The power-law columns' titles show the shear rates with the locale's decimal separator.
    kvtest::LocaleGuard c(QStringLiteral("C"));
    state.tmpt_units = QLatin1Char('F');
    {
        // Each scripted user lives only inside its braces, so every export is answered by its own
        // script.
        kv::ScriptedReportUser user(saveTo(out("raw.xlsx")));
        EXPECT_TRUE(page->xlsraw_btnClick());
        EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();
    }
    kvtest::Workbook raw(out("raw.xlsx"));
    ASSERT_TRUE(raw.error().isEmpty()) << raw.error().toStdString();
    // A heading row plus the run's three raw rows.
    EXPECT_EQ(raw.maxRow(QStringLiteral("Raw Data")), 4);
    EXPECT_TRUE(rowHolds(raw, QStringLiteral("Raw Data"), 2, QStringLiteral("RAW1")));
    // Rows 2 and 4 are checked; row 2 must show 25 C as 77 in Fahrenheit.
    EXPECT_TRUE(rowHolds(raw, QStringLiteral("Raw Data"), 2, QStringLiteral("77"))); // 25 C in F
    EXPECT_TRUE(rowHolds(raw, QStringLiteral("Raw Data"), 4, QStringLiteral("RAW3")));

    choose(UnitKind::Viscosity, 3);
    choose(UnitKind::KPrime, 1);
    {
        kv::ScriptedReportUser user(saveTo(out("pl.xlsx")));
        EXPECT_TRUE(page->xlspl_btnClick());
        EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();
    }
    kvtest::Workbook pl(out("pl.xlsx"));
    ASSERT_TRUE(pl.error().isEmpty()) << pl.error().toStdString();
    const QString s = QStringLiteral("Power Law Data");
    // A heading row plus the run's two power-law rows.
    EXPECT_EQ(pl.maxRow(s), 3);
    // Columns A to J are read and the first six skipped, leaving the four rate headings. These
    // carry no trailing zeros, unlike the grid's "2.50".
    EXPECT_EQ(pl.rowTexts(s, 1, QStringLiteral("J")).mid(6),
              (QStringList{"Visc. @ SR 100", "Visc. @ SR 0", "Visc. @ SR 2.5", "Visc. @ SR 1000"}));
    // D2 is the first row's K' and G2 its viscosity at the first rate, both in the units chosen
    // just above.
    EXPECT_DOUBLE_EQ(pl.value(s, QStringLiteral("D2")).toDouble(), 1.0);  // K' 10 dyn -> 1 N*s^n/m2
    EXPECT_NEAR(pl.value(s, QStringLiteral("G2")).toDouble(), 0.1, 1e-12); // Pa*s

    // The second axis is turned off before the full export, which covers both sheets.
    graph->secondAxis()->setChecked(false);
    {
        kv::ScriptedReportUser user(saveTo(out("all.xlsx")));
        EXPECT_TRUE(page->xlsall_btnClick());
        EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();
    }
    kvtest::Workbook all(out("all.xlsx"));
    ASSERT_TRUE(all.error().isEmpty()) << all.error().toStdString();
    EXPECT_TRUE(all.sheetNames().contains(QStringLiteral("Raw Data")));
    EXPECT_TRUE(all.sheetNames().contains(QStringLiteral("Power Law Data")));
    EXPECT_EQ(all.maxRow(QStringLiteral("Raw Data")), 4);
    EXPECT_TRUE(rowHolds(all, QStringLiteral("Raw Data"), 2, QStringLiteral("RAW1")));
}

TEST_F(PowerLawPageTest, FullExportPassesTheYListsAndTenWhenTheSecondAxisIsOff)
{
    state.tmpt_units = QLatin1Char('F');
    graph->y1List()->setCurrentIndex(axViscosity);
    graph->y2List()->setCurrentIndex(axTorque);
    // The y2 list is set to torque, yet with the second axis unchecked axisY2 comes out as 10.
    // tempUnit is 1 because tmpt_units is 'F'.
    ExportArgs off = exportArgs(state, 5, conn, 1, 3, graph->y1List()->currentIndex(), graph->y2List()->currentIndex(),
                                graph->secondAxis()->isChecked());
    EXPECT_EQ(off.axisY1, 0);
    EXPECT_EQ(off.axisY2, 10);
    EXPECT_EQ(off.tempUnit, 1);
    // rates is indexed from 1, so rates[2] is the fixture's "2,5".
    EXPECT_DOUBLE_EQ(off.rates[2], 2.5);
    graph->secondAxis()->setChecked(true);
    ExportArgs on = exportArgs(state, 5, conn, 1, 3, 0, graph->y2List()->currentIndex(), graph->secondAxis()->isChecked());
    // With the axis checked, axisY2 takes the y2 list's torque entry, 2.
    EXPECT_EQ(on.axisY2, 2);
}

TEST_F(PowerLawPageTest, NoRunShownExportsNothing)
{
    // Run 0 means no run is shown: the export stops with a message before any report dialog is
    // opened, and no file is written.
    page->setRun(0, RunTables::Permanent);
    kv::ScriptedReportUser user(saveTo(out("none.xlsx")));
    EXPECT_FALSE(page->xlsraw_btnClick());
    EXPECT_TRUE(user.reportDialogs.isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("No test is shown: there is nothing to export.")});
    EXPECT_FALSE(QFileInfo::exists(out("none.xlsx")));
}

TEST_F(PowerLawPageTest, RunInProgressLocksUnitsAndExports)
{
    // During a run the units panel and the toolbar are disabled. The toolbar comes back once the
    // run is no longer in progress.
    page->setRunInProgress(true);
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("pnl_plunits"))->isEnabled());
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("AdvToolBar2"))->isEnabled());
    page->setRunInProgress(false);
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("AdvToolBar2"))->isEnabled());
}

// A Quick Steps run's power-law rows are staged while it runs and moved at its end: a unit chosen after
// that is recorded with the rows where they now are, and a reopened run shows it.
TEST_F(PowerLawPageTest, AQuickStepsRunsUnitsAreRecordedWhereItsRowsAreAfterTheRun)
{
    kvtest::RecordingDispatcher dispatcher;
    TestExecView view(state, dialogs, dispatcher, *dm, *reports);
    TestHeaderRow h;
    h.testtype = 3;
    h.CreateDate = QDateTime::currentDateTime();
    // A type 3 header with one power-law row held only in the Staging table.
    const int run = dm->runData().insertHeader(h);
    PLDataRow p;
    p.DataID = run;
    p.nprime = 0.5;
    p.kprime = 10;
    p.CreateDate = QDateTime::currentDateTime();
    dm->runData().addPLRow(RunTables::Staging, p);
    view.showRun(run, RunTables::Staging, true);
    // The rows are moved in the store first, then the view is told, then the run ends. Because of
    // that order, the page looks for the run in Permanent when the unit is changed.
    dm->runData().moveStagedRun(run);
    view.stagedRowsMoved(run);
    view.runEnded();

    QComboBox *visc = view.powerLawPage()->unitList(UnitKind::Viscosity);
    visc->setCurrentIndex(3);
    view.powerLawPage()->cb_unitsChange(UnitKind::Viscosity);
    const std::vector<PLDataRow> stored = dm->runData().plRows(RunTables::Permanent, run);
    ASSERT_EQ(stored.size(), 1u);
    // Viscosity index 3 with the other two lists at 0.
    EXPECT_EQ(stored[0].disp_units, QStringLiteral("3:0:0"));
}

TEST_F(PowerLawPageTest, ViewShowsAStoredRunThenPlotsALiveRunRowByRow)
{
    kvtest::RecordingDispatcher dispatcher;
    TestExecView view(state, dialogs, dispatcher, *dm, *reports);
    view.resize(1000, 700);
    view.show();
    view.showRun(fx.quickTestRun, RunTables::Permanent, false);
    // The stored run shows its three raw rows in both the graph and the grid.
    EXPECT_EQ(view.graphPanel()->graph()->pointCount(0), 3);
    EXPECT_EQ(view.rawGrid()->model()->rowCount(), 3);
    EXPECT_EQ(view.pages()->tabText(1), QStringLiteral("&Power Law Data"));

    // A run starts: the running run's rows arrive one by one in RawDataTable.
    state.test_type = 1;
    state.start_test = true;
    state.test_running = true;
    // The table is emptied, so the only rows in it are the five appended below.
    dm->RawDataTable().clear();
    view.SetupDataPanel(QStringLiteral("Data Acquistion in Progress"), 0);
    EXPECT_EQ(view.header()->text(), QStringLiteral("Unit/Test - Product: Data Acquistion in Progress"));
    view.showRun(fx.quickTestRun, RunTables::Permanent, true);
    view.runStarted();
    EXPECT_FALSE(view.findChild<QWidget *>(QStringLiteral("pnl_plunits"))->isEnabled());
    // Speeds of 100 to 140 rpm at 5 s steps, from 00:00:00.0 to 00:00:20.0.
    for (int i = 0; i < 5; ++i) {
        RawDataRow r;
        r.speed = 100 + 10 * i;
        r.testtime = QStringLiteral("00:00:%1.0").arg(i * 5, 2, 10, QLatin1Char('0'));
        dm->RawDataTable().appendRow(r);
    }
    // Each appended row is plotted as it arrives, with no explicit redraw.
    EXPECT_EQ(view.graphPanel()->graph()->pointCount(0), 5);
    // The y axis grows to include the highest speed, 140.
    EXPECT_GE(view.graphPanel()->graph()->plot()->yAxis->range().upper, 140);
    state.QkTestInfo.total_testtime = 20;
    view.UpdateTestStatus();
    // A total test time of 20 s is shown as 00:00:20. The next SetupDataPanel call takes it as the
    // maximum test time.
    EXPECT_EQ(view.statusPanel()->texts().testtime, QStringLiteral("00:00:20"));
    view.SetupDataPanel(QStringLiteral("Data Acquistion in Progress"), 0);
    EXPECT_EQ(view.maxtesttime(), 20);

    // Close during the run: stopped first, then the window is told.
    view.exit_btnClick();
    // Two messages must be sent, in this order, and the raw table must be emptied.
    EXPECT_EQ(dispatcher.sent, (QList<kvtest::RecordingDispatcher::Sent>{{kv::wm_testcomplete, 0, 0},
                                                                        {kv::wm_closewindow, 0, 0}}));
    EXPECT_EQ(dm->RawDataTable().rowCount(), 0);
    EXPECT_FALSE(view.isVisible());
}

} // namespace
