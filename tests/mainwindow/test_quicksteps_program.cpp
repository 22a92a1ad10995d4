// The Quick Steps list and runs in the program's window against vkt-sim: "Build/Run Step Test Templates"
// opens view 5 and its window-menu entry, Run Test goes through the header dialog to a run of the
// program's own run part, the test view's step panel shows the running list, a step added there is run,
// and at the end the name dialog names the new template the run is then recorded under.
#include "mainrig.h"
#include "loginsteps.h"
#include "tickedsim.h"

#include "mainwindow/quickstepspart.h"
#include "mainwindow/runpart.h"
#include "simprocess.h"
#include "testdef/qstepsview.h"
#include "testdef/testheaderdialog.h"
#include "mainwindow/qstepsnamedialog.h"
#include "testrun/qstepspanelview.h"
#include "testrun/testexecview.h"
#include "mainwindow/servicepart.h"
#include "service/tqmgraphview.h"
#include "guidriver.h"
#include "testrun/testgraphview.h"
#include "testrun/rundataview.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

QuickStep step(const char *rpm, const char *hold)
{
    QuickStep s;
    s.rpm = QLatin1String(rpm);
    s.hold = QLatin1String(hold);
    s.interval = QStringLiteral("00:01");
    return s;
}

void answerHeader(Tfram_quicksteplist &view, bool ok)
{
    view.runModal = [ok](QDialog &d) {
        auto &h = static_cast<TTestHeaderForm &>(d);
        h.DBEdit1->setText(QStringLiteral("Lab 3"));
        if (ok)
            h.btn_ok->click();
        else
            d.reject();
        return d.result();
    };
}

// The program on vkt-sim, its instrument found.
struct ProgramOnSim {
    SimProcess sim;
    TempEnv env;
    std::unique_ptr<MainRig> rig;

    ::testing::AssertionResult start()
    {
        if (!sim.start(QStringList{"--serial", "K3330005"} + tickedSimArgs()))
            return ::testing::AssertionFailure() << sim.error().toStdString();
        MainRig::setExtraPorts({sim.portPath() + "|usb|K3330005"});
        rig = std::make_unique<MainRig>(&env);
        followTicks(rig->program->runPart().controller(), rig->time, sim);
        if (!rig->start())
            return ::testing::AssertionFailure() << "the program did not start";
        if (!LinkRig::waitFor([this] { return rig->st().vktconnected; }, 10000))
            return ::testing::AssertionFailure() << "no instrument found";
        return ::testing::AssertionSuccess();
    }
};

TEST(QuickStepsProgram, ListRunAndTheStepListDuringTheRun)
{
    ProgramOnSim p;
    ASSERT_TRUE(p.start());
    MainRig &rig = *p.rig;
    Ttms_MainForm &w = rig.window();
    QuickStepsPart &part = rig.program->quickStepsPart();
    Tfram_quicksteplist *view = part.view();
    ASSERT_EQ(w.viewWidget(Ttms_MainForm::QuickStepsView), view);

    // A template, stored as the editor stores one.
    view->list().setDataModule(&rig.program->dataModule());
    const int id = view->list().store()->insertTemplate(
        QStringLiteral("Window steps"), {step("100", "00:00:05"), step("200", "00:00:05")}, false, rig.time.now(), QStringLiteral("ann"));

    // "Build/Run Step Test Templates": view 5, the template chosen, its window-menu entry on.
    QAction *menuEntry = w.windowMenu()->actions().value(Ttms_MainForm::QuickStepsView);
    ASSERT_TRUE(menuEntry);
    EXPECT_EQ(menuEntry->text(), QStringLiteral("Qick Step Window"));
    w.command(QStringLiteral("QickstepList_btn"))->click();
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::QuickStepsView));
    EXPECT_TRUE(menuEntry->isEnabled());
    ASSERT_EQ(view->DBAdvGrid1->rowCount(), 1);
    EXPECT_EQ(view->DBAdvGrid2->rowCount(), 2);
    EXPECT_TRUE(view->Test_Name_Edit->text().startsWith(QStringLiteral("QS_"))) << "opened in build mode";
    EXPECT_EQ(view->Label24->text(), QStringLiteral("There are no results associated with Window steps template "));

    // Leaving the view and coming back by the window menu.
    w.ShowFrame(-1);
    menuEntry->trigger();
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::QuickStepsView));

    // Run Test cancelled in the header dialog: no run.
    answerHeader(*view, false);
    view->qStepsTest_btn->click();
    EXPECT_EQ(rig.st().test_type, 0);
    EXPECT_FALSE(rig.program->runPart().controller().runInProgress());

    // Run Test: the run starts and the test view's step panel shows the list.
    answerHeader(*view, true);
    view->qStepsTest_btn->click();
    RunController &runs = rig.program->runPart().controller();
    ASSERT_TRUE(runs.runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    const int dataId = rig.st().testnumber;
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::DataGraphView));
    QuickStepsPanel *panel = part.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(rig.program->runPart().view()->stepPanel()->isVisible());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().test_running && panel->Exe_StepList_Grid->rowCount() == 2; }, 10000));
    EXPECT_EQ(panel->ChangeTemplate_TgleBtn->text(), QStringLiteral("Edit Template"));
    EXPECT_FALSE(panel->AddStep_Bttn->isEnabled());
    EXPECT_FALSE(view->isEnabled()) << "the list is locked during a run";

    // Unlocked, a step is added at the end and given a speed.
    panel->ChangeTemplate_TgleBtn->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return panel->AddStep_Bttn->isEnabled(); }, 2000));
    EXPECT_EQ(panel->ChangeTemplate_TgleBtn->text(), QStringLiteral("Lock Template"));
    EXPECT_FALSE(panel->Exe_StepList_Grid->item(0, qs_col_rpm)->flags() & Qt::ItemIsEditable) << "the running step";
    panel->AddStep_Bttn->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return panel->Exe_StepList_Grid->rowCount() == 3; }, 2000));
    QTableWidgetItem *rpm = panel->Exe_StepList_Grid->item(2, qs_col_rpm);
    ASSERT_TRUE(rpm->flags() & Qt::ItemIsEditable);
    rpm->setText(QStringLiteral("300"));
    EXPECT_EQ(part.engine().runList().row(3).rpm, QStringLiteral("300"));

    QString offered;
    part.runNameDialog = [&](TQStepsNameDialog &d) {
        offered = d.edit()->text();
        d.edit()->setText(QStringLiteral("Window steps +300"));
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.runInProgress(); }, 60000)) << "the run did not end";
    EXPECT_TRUE(offered.startsWith(QStringLiteral("QS_")));
    const int copy = part.engine().savedTemplateId();
    ASSERT_GT(copy, 0) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_NE(copy, id);
    const auto header = rig.program->dataModule().runData().header(dataId);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->TestId, copy);
    EXPECT_EQ(header->testtype, 3);
    const auto t = view->list().store()->load(copy);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Window steps +300"));
    EXPECT_EQ(t->steps.size(), 3u);
    bool ranAt300 = false;
    for (const RawDataRow &r : rig.program->dataModule().runData().rawRows(RunTables::Permanent, dataId))
        ranAt300 = ranAt300 || std::abs(r.speed - 300) < 0.5;
    EXPECT_TRUE(ranAt300) << "the added step was run";
    EXPECT_TRUE(LinkRig::waitFor([&] { return !panel->ChangeTemplate_TgleBtn->isEnabled(); }, 2000))
        << "the list is locked once the run is over";
    EXPECT_EQ(panel->Test_Statues_lbl[0]->text(), QStringLiteral("Test is complete."));
    // The list lists the template the run stored, marked used, once the mark is stored.
    const auto usedCell = [&]() -> QString {
        for (int r = 0; r < view->DBAdvGrid1->rowCount(); ++r)
            if (view->DBAdvGrid1->item(r, 0)->text() == QString::number(copy))
                return view->DBAdvGrid1->item(r, 4)->text();
        return {};
    };
    EXPECT_TRUE(LinkRig::waitFor([&] { return usedCell() == QStringLiteral("True"); }, 10000)) << usedCell().toStdString();
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(w.close());
}

// The system ends the program (SIGTERM, a logout) during a run whose step list was edited: nobody is there
// to name the new template, so the close takes the name the dialog offers and never waits on the dialog.
TEST(QuickStepsProgram, AnEditedRunEndedByTheSystemSavesItsTemplateWithoutTheNameDialog)
{
    ProgramOnSim p;
    ASSERT_TRUE(p.start());
    MainRig &rig = *p.rig;
    Ttms_MainForm &w = rig.window();
    QuickStepsPart &part = rig.program->quickStepsPart();
    Tfram_quicksteplist *view = part.view();
    view->list().setDataModule(&rig.program->dataModule());
    const int id = view->list().store()->insertTemplate(QStringLiteral("Ended steps"), {step("100", "00:00:30")}, false,
                                                        rig.time.now(), QStringLiteral("ann"));
    w.command(QStringLiteral("QickstepList_btn"))->click();
    answerHeader(*view, true);
    view->qStepsTest_btn->click();
    QuickStepsPanel *panel = part.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().test_running && panel->Exe_StepList_Grid->rowCount() == 1; }, 10000));
    panel->ChangeTemplate_TgleBtn->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return panel->AddStep_Bttn->isEnabled(); }, 2000));
    panel->AddStep_Bttn->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return panel->Exe_StepList_Grid->rowCount() == 2; }, 2000));
    panel->Exe_StepList_Grid->item(1, qs_col_rpm)->setText(QStringLiteral("300"));

    // A run that measured nothing is cancelled, not completed.
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.program->runPart().dataTaker().rawRowsStored() > 0; }, 10000));
    int dialogs = 0;
    part.runNameDialog = [&dialogs](TQStepsNameDialog &) {
        ++dialogs;
        return int(QDialog::Accepted);
    };
    w.endSession();
    ASSERT_TRUE(LinkRig::waitFor([&] { return !w.isVisible(); }, 60000)) << "the close did not end";
    EXPECT_EQ(dialogs, 0) << "the name dialog waited for an answer nobody can give";
    const int copy = part.engine().savedTemplateId();
    EXPECT_GT(copy, 0) << "the edited list was not saved as a template";
    EXPECT_NE(copy, id);
}

// A standard user logs in while the administrator samples in the torque-multiplier view after a Quick
// Steps run: the window goes to the data and graph view while it shows that run, with every point it
// stored, and never to the emptied view its Close left.
class LeftServiceView : public ::testing::TestWithParam<bool> {};

TEST_P(LeftServiceView, TheRunShownWhenAUserMayNotUseTheOpenViewHasItsPoints)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--serial", "K3330006"} + tickedSimArgs())) << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330006"});
    MainRig rig(&env, {}, true);
    followTicks(rig.program->runPart().controller(), rig.time, sim);
    Ttms_MainForm &w = rig.window();
    createFirstAdmin();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";
    ASSERT_TRUE(addStandardUserBob(*rig.program->security()));
    QuickStepsPart &part = rig.program->quickStepsPart();
    Tfram_quicksteplist *view = part.view();
    view->list().setDataModule(&rig.program->dataModule());
    view->list().store()->insertTemplate(QStringLiteral("Two steps"), {step("100", "00:00:03"), step("200", "00:00:03")},
                                         false, rig.time.now(), QStringLiteral("admin"));
    w.command(QStringLiteral("QickstepList_btn"))->click();
    answerHeader(*view, true);
    part.runNameDialog = [](TQStepsNameDialog &) { return int(QDialog::Rejected); };
    view->qStepsTest_btn->click();
    RunController &runs = rig.program->runPart().controller();
    ASSERT_TRUE(runs.runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    const int dataId = rig.st().testnumber;
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.runInProgress(); }, 60000)) << "the run did not end";
    const int stored = int(rig.program->dataModule().runData().rawRows(RunTables::Permanent, dataId).size());
    ASSERT_GT(stored, 0);
    TestExecView &exec = *rig.program->runPart().view();
    const bool closeDataView = GetParam();
    if (closeDataView) // its Close button: the run's rows go with it
        QTest::mouseClick(child<QToolButton>(&exec, "exit_btn"), Qt::LeftButton);

    // The administrator samples a multiplier in the torque-multiplier view; a standard user logs in meanwhile.
    w.command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::TorqueMultView));
    Tfram_TqMGraph *tqm = rig.program->servicePart().view();
    child<QLineEdit>(tqm, "AdvEdit1")->setText(QStringLiteral("500"));
    child<QLineEdit>(tqm, "AdvEdit2")->setText(QStringLiteral("100"));
    child<QPushButton>(tqm, "btn_Calc")->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return child<QPushButton>(tqm, "btn_Accept")->isEnabled(); }, 20000))
        << rig.dialogs.texts().join('|').toStdString();
    logInThroughWindow(w, QStringLiteral("bob"), QStringLiteral("b0b"));
    ASSERT_EQ(rig.st().curr_user, QStringLiteral("bob"));
    if (closeDataView) {
        // Nothing holds the run any more (and no list of runs is filled): no view rather than an empty one.
        EXPECT_EQ(w.currentFrame(), -1);
    } else {
        ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::DataGraphView));
        ASSERT_NE(exec.rawGrid()->model(), nullptr);
        EXPECT_EQ(exec.rawGrid()->model()->rowCount(), stored);
        EXPECT_EQ(exec.graphPanel()->graph()->pointCount(0), stored);
    }
    EXPECT_TRUE(w.close());
}

// The data and graph view left open after the run, or closed with its Close button.
INSTANTIATE_TEST_SUITE_P(QuickStepsProgram, LeftServiceView, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "DataViewClosed" : "DataViewOpen"; });

} // namespace
