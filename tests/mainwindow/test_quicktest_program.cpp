// The Quick Test list and wizard in the program's window against vkt-sim: a template made through the
// wizard command, listed by "Run Quick Test Templates", and started by Run Test after the header dialog,
// which reaches the window as wm_executetest.
#include "mainrig.h"

#include "mainwindow/quicktestpart.h"
#include "simprocess.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testdef/testheaderdialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// Stands in for the run controller: counts the starts the window hands it.
struct RecordingRunPart final : RunPart {
    qintptr WMExecuteTest(qintptr wParam) override
    {
        starts << int(wParam);
        return 1;
    }
    QList<int> starts;
};

TEST(QuickTestProgram, WizardListAndRunTestThroughTheWindow)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330004"})) << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330004"});
    RecordingRunPart runs;
    MainRig rig(&env, [&](Ttms_MainForm &w) {
        MainWindowParts parts = w.parts();
        parts.run = &runs;
        w.installParts(parts);
    });
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";
    QuickTestPart &qt = rig.program->quickTestPart();

    // "Quick Test Template Wizard": a two-speed template.
    qt.runWizardModal = [](TTestWizForm &wiz) {
        wiz.numspdsedt->setValue(2);
        wiz.spdsgrid->item(0, 1)->setText(QStringLiteral("100"));
        wiz.spdsgrid->item(1, 1)->setText(QStringLiteral("200"));
        wiz.setPage(7);
        wiz.edt_testname->setText(QStringLiteral("Window made"));
        return wiz.wizpage7FinishButtonClick();
    };
    w.command(QStringLiteral("testwiz_btn"))->click();
    EXPECT_EQ(rig.dialogs.texts().last(), QStringLiteral("Quick Test Saved Successfully!"));

    // "Run Quick Test Templates": view 1 with the new card and its speeds.
    w.command(QStringLiteral("testlist_btn"))->click();
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::QuickTestView));
    Tfram_testlist *view = qt.view();
    ASSERT_EQ(w.viewWidget(Ttms_MainForm::QuickTestView), view);
    ASSERT_EQ(view->dbcrd_testlist->count(), 1);
    EXPECT_EQ(view->spdsgrid_testlist->rowCount(), 2);
    ASSERT_TRUE(view->qt_btn1->isEnabled()) << "an instrument is connected";

    // Run Test: the header dialog, then the window starts the run.
    view->runModal = [](QDialog &d) {
        auto &h = static_cast<TTestHeaderForm &>(d);
        h.DBEdit1->setText(QStringLiteral("Lab 3"));
        h.btn_ok->click();
        return d.result();
    };
    view->qt_btn1->click();
    EXPECT_EQ(runs.starts, QList<int>{1});
    EXPECT_EQ(rig.st().test_type, 1);
    EXPECT_EQ(rig.st().test_number, qt.list()->cards().front().testid);
    const auto h = rig.program->dataModule().runData().header(rig.st().testnumber);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->location, QStringLiteral("Lab 3"));
    EXPECT_EQ(h->ser_num, QStringLiteral("K3330004"));

    // Without an instrument Run Test is off.
    rig.st().vktconnected = false;
    view->updateRunButton();
    EXPECT_FALSE(view->qt_btn1->isEnabled());
}

} // namespace
