// A Quick Test from start to workbook, through the window on the instrument simulator: the template made
// page by page in the wizard, started from the list with the header filled, watched on the live graph
// while it runs, its power-law page shown in N·s^n/m², and the run exported to the three workbooks, which
// openpyxl reads back.
#include "scenariosteps.h"

#include "datastore/fields.h"
#include "mainwindow/quicktestpart.h"
#include "mainwindow/runpart.h"
#include "scripteduser.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testrun/plpageview.h"
#include "testrun/testexecview.h"
#include "widgets/timeedit.h"
#include "workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

const QString kSerial = QStringLiteral("K3330102");

// "Quick Test Template Wizard" answered page by page: the speeds, a point every 5 s, a power-law point
// after the sweep, one ramp, the name.
void answerWizard(const QStringList &rpms, const QString &name)
{
    whenModal([rpms, name](QWidget *w) {
        auto *wiz = qobject_cast<TTestWizForm *>(w);
        if (!wiz) {
            ADD_FAILURE() << "not the wizard: " << w->objectName().toStdString();
            if (auto *other = qobject_cast<QDialog *>(w))
                other->reject();
            return;
        }
        wiz->btn_next->click();
        EXPECT_EQ(wiz->page(), 2);
        wiz->numspdsedt->setValue(int(rpms.size()));
        for (int r = 0; r < rpms.size(); ++r)
            wiz->spdsgrid->item(r, 1)->setText(rpms[r]);
        wiz->btn_next->click();
        EXPECT_EQ(wiz->page(), 3);
        wiz->btn_next->click(); // no mix step
        wiz->btn_next->click(); // no temperature control
        EXPECT_EQ(wiz->page(), 5);
        wiz->rb_data[1]->setChecked(true);
        wiz->edt_dataint->setText(QStringLiteral("00:05"));
        wiz->ck_plaw->setChecked(true);
        wiz->btn_next->click();
        wiz->spn_loops->setValue(1);
        wiz->btn_next->click();
        EXPECT_EQ(wiz->page(), 7);
        wiz->edt_testname->setText(name);
        wiz->btn_finish->click();
        if (wiz->isVisible()) {
            ADD_FAILURE() << "the wizard stayed open on page " << wiz->page();
            wiz->btn_cancel->click();
        }
    });
}

ReportUserScript saveTo(const QString &file)
{
    ReportUserScript s;
    s.saveAs = file;
    return s;
}

// Presses an export button of the test view's tool bar; the report dialog saves to file.
void exportTo(TestExecView &view, const char *button, const QString &file)
{
    ScriptedReportUser user(saveTo(file));
    auto *b = view.findChild<QToolButton *>(QLatin1String(button));
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
    EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();
    EXPECT_EQ(user.reportDialogs.size(), 1) << button;
}

double number(const Workbook &wb, const QString &sheet, const QString &ref)
{
    return wb.value(sheet, ref).toDouble();
}

TEST(QuickTestScenario, MadeInTheWizardRunWatchedShownInSIUnitsAndExported)
{
    Bench bench;
    ASSERT_TRUE(bench.startSim(kSerial, QStringLiteral("powerlaw:10:0.5")));
    const auto owned = bench.startProgram(true);
    ASSERT_TRUE(owned);
    MainRig &rig = *owned;
    Ttms_MainForm &w = rig.window();
    QuickTestPart &qt = rig.program->quickTestPart();
    RunPanel &runs = rig.program->runPart();
    TestExecView &view = *runs.view();

    // The template, made in the wizard.
    answerWizard({QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("400")},
                 QStringLiteral("Mud sweep"));
    // The wizard handler from answerWizard is already registered, so the modal dialog this click
    // opens is answered page by page before the click returns.
    w.command(QStringLiteral("testwiz_btn"))->click();
    // A successful save shows exactly one dialog, and its text must be this message; any other box
    // that appeared makes the list differ and stops the test.
    ASSERT_EQ(rig.dialogs.texts(), QStringList{QStringLiteral("Quick Test Saved Successfully!")});

    // "Run Quick Test Templates": the new card, its four speeds; Run Test with the header filled.
    w.command(QStringLiteral("testlist_btn"))->click();
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::QuickTestView));
    // The template just saved must be the only card, and its speed grid lists the four speeds
    // given to the wizard.
    Tfram_testlist &list = *qt.view();
    ASSERT_EQ(list.dbcrd_testlist->count(), 1);
    EXPECT_EQ(list.spdsgrid_testlist->rowCount(), 4);
    // The template's id is kept so that it can be compared with the TestId stored in the run
    // header.
    const int templateId = qt.list()->cards().front().testid;
    // These answers are queued for the header dialog that Run Test opens; customer and location
    // are checked against the stored header below.
    answerHeader({QStringLiteral("Drilling mud 12 ppg"), QStringLiteral("Acme Drilling"), QStringLiteral("Pad 7"),
                  QStringLiteral("WBM")});
    list.qt_btn1->click();
    ASSERT_TRUE(runs.controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    // The test number read right after the start is the data id under which the rows, the header
    // and the power-law rows are stored.
    const int dataId = rig.st().testnumber;
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::DataGraphView));

    // Watched while it runs: the live graph grows; units and exports wait for the end.
    DataGraph &graph = *view.graphPanel()->graph();
    PowerLawPage &page = *view.powerLawPage();
    // The wait also ends if the run finishes, so a run too fast to watch fails on the next line
    // with a clear message instead of on the timeout.
    ASSERT_TRUE(LinkRig::waitFor([&] { return graph.pointCount(0) >= 3 || !runs.controller().runInProgress(); }, 60000));
    ASSERT_TRUE(runs.controller().runInProgress()) << "the run ended before the graph showed it";
    // The point count at this moment is the baseline; the next wait requires the graph to grow
    // while the run is still going.
    const int early = graph.pointCount(0);
    auto *exportAll = view.findChild<QToolButton *>(QStringLiteral("xlsall_btn"));
    ASSERT_NE(exportAll, nullptr);
    // While a run is in progress, exporting and changing units stay disabled; both become
    // available only after the run ends.
    EXPECT_FALSE(exportAll->isEnabled());
    EXPECT_FALSE(page.unitList(UnitKind::KPrime)->isEnabled());
    ASSERT_TRUE(LinkRig::waitFor([&] { return graph.pointCount(0) > early || !runs.controller().runInProgress(); }, 60000));
    EXPECT_GT(graph.pointCount(0), early);
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.controller().runInProgress(); }, 120000)) << "the run did not end";
    // Apart from the earlier save message, no dialog may appear during or at the end of the run.
    EXPECT_TRUE(rig.dialogs.texts().size() == 1) << rig.dialogs.texts().join('\n').toStdString();

    // Every stored row is on the graph and in the grid.
    TQorDataModule1 &dm = rig.program->dataModule();
    const std::vector<RawDataRow> raw = dm.runData().rawRows(RunTables::Permanent, dataId);
    ASSERT_GE(raw.size(), 4u);
    // Series 0 of the graph and the raw grid each hold exactly one entry per stored row, so rows
    // are neither dropped nor doubled.
    EXPECT_EQ(graph.pointCount(0), int(raw.size()));
    EXPECT_EQ(view.rawGrid()->model()->rowCount(), int(raw.size()));
    const auto header = dm.runData().header(dataId);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->TestId, templateId);
    EXPECT_EQ(header->customer, QStringLiteral("Acme Drilling"));
    EXPECT_EQ(header->location, QStringLiteral("Pad 7"));
    EXPECT_EQ(header->ser_num, kSerial);
    const std::vector<PLDataRow> pl = dm.runData().plRows(RunTables::Permanent, dataId);
    ASSERT_EQ(pl.size(), 1u);
    // The simulator was started with the profile "powerlaw:10:0.5", so the fitted n' and K' must
    // match those numbers within the given tolerances.
    EXPECT_NEAR(pl[0].nprime, 0.5, 0.02);
    EXPECT_NEAR(pl[0].kprime, 10, 0.5);

    // The power-law page, K' in N·s^n/m²: a tenth of the stored dyne·s^n/cm².
    view.pages()->setCurrentIndex(1);
    ASSERT_TRUE(page.isVisible());
    QComboBox &kp = *page.unitList(UnitKind::KPrime);
    ASSERT_TRUE(kp.isEnabled()) << "units locked after the run";
    // setCurrentIndex does not emit activated, which Qt emits only on user choice, so the signal
    // is emitted by hand to run the unit conversion.
    kp.setCurrentIndex(1);
    emit kp.activated(1);
    EXPECT_EQ(kp.currentText(), QStringLiteral("(newton-sec^n)/(m^2)"));
    const QAbstractItemModel &shown = *page.grid()->model();
    ASSERT_EQ(shown.rowCount(), 1);
    // The columns are found by field name in plDataFields, so the check does not depend on the
    // column order.
    const int kCol = fieldIndex(plDataFields(), QStringLiteral("calc_Kprime"));
    const int nCol = fieldIndex(plDataFields(), QStringLiteral("nprime"));
    // The shown K' is the stored value divided by 10; for example, a stored 10 dyne·s^n/cm² shows
    // as 1.0. n' has no unit and is shown unchanged.
    EXPECT_NEAR(shown.index(0, kCol).data(Qt::EditRole).toDouble(), pl[0].kprime / 10, 1e-6);
    EXPECT_NEAR(shown.index(0, nCol).data(Qt::EditRole).toDouble(), pl[0].nprime, 1e-9);
    EXPECT_FALSE(page.grid()->isColumnHidden(kCol));

    // The three workbooks.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString rawFile = out.filePath(QStringLiteral("raw.xlsx"));
    const QString plFile = out.filePath(QStringLiteral("pl.xlsx"));
    const QString allFile = out.filePath(QStringLiteral("all.xlsx"));
    // Each export must open exactly one report dialog with no error box; a failed ASSERT inside
    // exportTo returns only from the helper, and the test goes on.
    exportTo(view, "xlsraw_btn", rawFile);
    exportTo(view, "xlspl_btn", plFile);
    exportTo(view, "xlsall_btn", allFile);
    const QString rawSheet = QStringLiteral("Raw Data"), plSheet = QStringLiteral("Power Law Data");

    const Workbook rawBook(rawFile, 1000);
    ASSERT_TRUE(rawBook.error().isEmpty()) << rawBook.error().toStdString();
    EXPECT_EQ(rawBook.sheetNames(), QStringList{rawSheet});
    // The first sheet row is the heading, so the last data row is one past the row count; for
    // example, 12 stored rows give a maxRow of 13.
    EXPECT_EQ(rawBook.maxRow(rawSheet), int(raw.size()) + 1);
    EXPECT_NEAR(number(rawBook, rawSheet, QStringLiteral("B2")), raw.front().speed, 1e-6);
    // Column N of the last sheet row holds the raw data text of the last stored row.
    EXPECT_EQ(cellText(rawBook.value(rawSheet, QStringLiteral("N%1").arg(raw.size() + 1))), raw.back().rawdata);

    const Workbook plBook(plFile);
    ASSERT_TRUE(plBook.error().isEmpty()) << plBook.error().toStdString();
    EXPECT_EQ(plBook.sheetNames(), QStringList{plSheet});
    // One power-law row under the heading gives a maxRow of 2. C2 holds n' unchanged, and D2 holds
    // K' already converted to SI units.
    EXPECT_EQ(plBook.maxRow(plSheet), 2);
    EXPECT_NEAR(number(plBook, plSheet, QStringLiteral("C2")), pl[0].nprime, 1e-9);
    EXPECT_NEAR(number(plBook, plSheet, QStringLiteral("D2")), pl[0].kprime / 10, 1e-6) << "K' in N·s^n/m²";

    const Workbook all(allFile, 1000);
    ASSERT_TRUE(all.error().isEmpty()) << all.error().toStdString();
    // The combined workbook must contain exactly these seven sheets, in this order.
    EXPECT_EQ(all.sheetNames(), (QStringList{"Info", "Quick Test Template", "KESTUN Program", "Step Test Template",
                                             "Raw Data", "Raw Data Graph", "Power Law Data"}));
    const QString info = QStringLiteral("Info");
    EXPECT_EQ(cellText(all.value(info, QStringLiteral("E2"))), kSerial);
    EXPECT_EQ(cellText(all.value(info, QStringLiteral("B5"))), QStringLiteral("Acme Drilling"));
    EXPECT_EQ(cellText(all.value(info, QStringLiteral("B7"))), QStringLiteral("Pad 7"));
    EXPECT_EQ(cellText(all.value(info, QStringLiteral("B14"))), QStringLiteral("B1"));
    const QString tmpl = QStringLiteral("Quick Test Template");
    EXPECT_EQ(all.rowTexts(tmpl, 2, QStringLiteral("A")), QStringList{QStringLiteral("Mud sweep")});
    EXPECT_EQ(all.rowTexts(tmpl, 20, QStringLiteral("B")), (QStringList{"4", "400"}));
    EXPECT_EQ(all.maxRow(rawSheet), int(raw.size()) + 1);
    // The combined workbook uses the same power-law sheet, with K' in SI units as in the single
    // export.
    EXPECT_NEAR(number(all, plSheet, QStringLiteral("D2")), pl[0].kprime / 10, 1e-6);
    // close() returns true here because the run has ended; it is checked so that a refused close
    // shows up as a failure.
    EXPECT_TRUE(w.close());
}

} // namespace
