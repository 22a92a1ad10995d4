// Templates across a restart, through the window on the instrument simulator: a KESTUN program imported
// from a legacy .zkp file, saved, made a favourite and run; a Quick Steps template generated, saved and
// run, a step added during the run and the edited list saved as a copy, which becomes a favourite; then
// the program is started again (a new window on the same database and settings) and both favourites run.
#include "scenariosteps.h"

#include "mainwindow/favoritespart.h"
#include "mainwindow/kestunpart.h"
#include "mainwindow/qstepsnamedialog.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/runpart.h"
#include "testdef/kestuneditorview.h"
#include "testdef/qstepsview.h"
#include "testrun/qstepspanelview.h"
#include "testrun/qstepsrunlist.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// This serial is the one the simulator is started with for this scenario.
const QString kSerial = QStringLiteral("K3330103");

// Blocks for up to 120 s until the run controller reports that no run is in progress; it returns
// false on a timeout.
bool ended(MainRig &rig)
{
    return LinkRig::waitFor([&] { return !rig.program->runPart().controller().runInProgress(); }, 120000);
}

// The row of the Quick Steps list that shows the template.
int templateRow(const Tfram_quicksteplist &v, int testid)
{
    // Column 0 holds the template id as text. Rows without an item are skipped, the text is
    // trimmed before toInt, and -1 is returned when the id is not listed.
    for (int r = 0; r < v.DBAdvGrid1->rowCount(); ++r)
        if (v.DBAdvGrid1->item(r, 0) && v.DBAdvGrid1->item(r, 0)->text().trimmed().toInt() == testid)
            return r;
    return -1;
}

TEST(TemplatesScenario, ImportedAndGeneratedTemplatesRunEditedSavedAndStartedFromFavouritesAfterARestart)
{
    Bench bench;
    ASSERT_TRUE(bench.startSim(kSerial, QStringLiteral("newtonian:50")));
    // The ids are declared outside the block so that the runs after the restart can be compared
    // with what the first window saved.
    int programId = 0, generatedId = 0, copyId = 0;
    {
        const auto owned = bench.startProgram(true);
        ASSERT_TRUE(owned);
        MainRig &rig = *owned;
        Ttms_MainForm &w = rig.window();
        TQorDataModule1 &dm = rig.program->dataModule();

        // ---- KESTUN: import, save, favourite, run ----
        w.command(QStringLiteral("kznlist_btn"))->click();
        TKestunPanel &kzn = *rig.program->kestunPart().view();
        // This replaces the file dialog, so the import reads the fixture file without any user
        // input.
        kzn.chooseFile = [](QWidget *, const QString &) { return fixturePath(QStringLiteral("kestun/sweep.zkp")); };
        kzn.kzn_btn3->click();
        // gridRows joins each row's cells with '|'; the program's seven steps are followed by one
        // empty row.
        EXPECT_EQ(gridRows(*kzn.proggrd), QStringList({"1|SSN|200|0", "2|DCI|00:01|", "3|WTI|00:00:04|", "4|LSC|2|",
                                                        "5|SSI|150|0", "6|WTI|00:00:03|", "7|LEC||", "|||"}));
        // The run button stays disabled until the imported program has been saved under a name.
        EXPECT_FALSE(kzn.kzn_btn1->isEnabled()) << "not saved yet";
        kzn.bedt_kznname->setText(QStringLiteral("Sweep import"));
        kzn.bedt_kznname_save->click();
        EXPECT_EQ(kzn.st_kznname->text(), QStringLiteral("   Program Name: Sweep import"));
        // Saving gives the program a positive id. That id must reappear as the TestId of every run
        // of this program, including the run after the restart.
        programId = rig.program->kestunPart().editor()->programId();
        ASSERT_GT(programId, 0);
        ASSERT_EQ(kzn.clb_kznlist->topLevelItemCount(), 1);
        kzn.clb_kznlist->setCurrentItem(kzn.clb_kznlist->topLevelItem(0));
        ASSERT_TRUE(kzn.kzn_btn5->isEnabled());
        kzn.kzn_btn5->click();
        // value(0) gives an empty string when no dialog was shown, so a missing message fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(rig.dialogs.texts().value(0), QStringLiteral("Test/Program added to Favorites: Sweep import"));
        ASSERT_TRUE(kzn.kzn_btn1->isEnabled());
        answerHeader({QStringLiteral("Gel A"), QStringLiteral("Acme"), QStringLiteral("Lab 2"), QStringLiteral("Water")});
        kzn.kzn_btn1->click();
        ASSERT_TRUE(rig.program->runPart().controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
        const int kestunRun = rig.st().testnumber;
        ASSERT_TRUE(ended(rig));
        // The speeds are compared in the order they were run, so a skipped or repeated step
        // changes the list.
        EXPECT_EQ(speedsRun(dm, kestunRun), QList<double>({200, 350, 500})) << "the loop ran twice";
        EXPECT_EQ(dm.runData().header(kestunRun)->TestId, programId);

        // ---- Quick Steps: generate, save, run, add a step during the run, save the copy ----
        w.command(QStringLiteral("QickstepList_btn"))->click();
        QuickStepsPart &qs = rig.program->quickStepsPart();
        Tfram_quicksteplist &list = *qs.view();
        // Pager index 1 is the wizard page; a successful save returns the pager to index 0, which
        // is checked below.
        list.AdvOfficePager1->setCurrentIndex(1);
        list.Usewzrd_Bttn->click();
        // Selecting all the text before inserting replaces the default name, as typing over it
        // would.
        list.Test_Name_Edit->selectAll();
        list.Test_Name_Edit->insert(QStringLiteral("Two speeds"));
        list.sedt_numspeeds->setValue(2);
        ASSERT_EQ(list.spdsgrid->rowCount(), 2);
        list.spdsgrid->item(0, 1)->setText(QStringLiteral("100"));
        list.spdsgrid->item(1, 1)->setText(QStringLiteral("200"));
        list.GenerateSteps_Bttn->click();
        ASSERT_EQ(list.StepList_Grid->rowCount(), 2);
        list.SaveTest_Button->click();
        EXPECT_EQ(list.AdvOfficePager1->currentIndex(), 0) << rig.dialogs.texts().join('\n').toStdString();
        const QuickStepsTemplate *made = list.list().selectedTemplate();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->name, QStringLiteral("Two speeds"));
        generatedId = made->testid;

        // This hook counts the name prompts and answers "Three speeds". It must be set before the
        // run, because the prompt comes when an edited run ends.
        int namesAsked = 0;
        qs.runNameDialog = [&](TQStepsNameDialog &d) {
            ++namesAsked;
            d.edit()->setText(QStringLiteral("Three speeds"));
            d.accept();
            return d.result();
        };
        answerHeader({QStringLiteral("Gel B"), QStringLiteral("Acme"), QStringLiteral("Lab 2"), QStringLiteral("Water")});
        ASSERT_TRUE(list.qStepsTest_btn->isEnabled());
        list.qStepsTest_btn->click();
        ASSERT_TRUE(rig.program->runPart().controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
        const int stepsRun = rig.st().testnumber;
        QuickStepsPanel *panel = qs.panel();
        ASSERT_TRUE(panel);
        // The step list is edited only once the run is going and the panel shows both generated
        // steps.
        ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().test_running && panel->Exe_StepList_Grid->rowCount() == 2; }, 20000));
        panel->ChangeTemplate_TgleBtn->click();
        ASSERT_TRUE(LinkRig::waitFor([&] { return panel->AddStep_Bttn->isEnabled(); }, 10000));
        panel->AddStep_Bttn->click();
        ASSERT_TRUE(LinkRig::waitFor([&] { return panel->Exe_StepList_Grid->rowCount() == 3; }, 10000));
        // The added third row gets 300 rpm while the run is still going, and the stored speeds
        // show that the run included it.
        panel->Exe_StepList_Grid->item(2, qs_col_rpm)->setText(QStringLiteral("300"));
        ASSERT_TRUE(ended(rig));
        EXPECT_EQ(namesAsked, 1);
        // The edited list is saved as a new template, separate from the generated one, and the
        // run's header points to the copy.
        copyId = qs.engine().savedTemplateId();
        ASSERT_GT(copyId, 0) << rig.dialogs.texts().join('\n').toStdString();
        EXPECT_NE(copyId, generatedId);
        EXPECT_EQ(dm.runData().header(stepsRun)->TestId, copyId);
        EXPECT_EQ(speedsRun(dm, stepsRun), QList<double>({100, 200, 300}));
        // The template it started from is as it was saved.
        EXPECT_EQ(list.list().store()->steps(generatedId).size(), 2u);
        EXPECT_EQ(list.list().store()->steps(copyId).size(), 3u);

        // The copy is on the list: chosen there and made a favourite.
        w.command(QStringLiteral("QickstepList_btn"))->click();
        const int row = templateRow(list, copyId);
        ASSERT_GE(row, 0);
        // Choosing the copy's row loads its three steps into the second grid and enables the
        // favourite button.
        list.DBAdvGrid1->setCurrentCell(row, 1);
        EXPECT_EQ(list.DBAdvGrid2->rowCount(), 3);
        ASSERT_TRUE(list.qst_fav_btn->isEnabled());
        list.qst_fav_btn->click();
        EXPECT_EQ(rig.dialogs.texts().last(), QStringLiteral("Test/Program added to Favorites: Three speeds"));
        EXPECT_TRUE(w.close());
    }

    // ---- Started again: both favourites run ----
    const auto owned = bench.startProgram(false);
    ASSERT_TRUE(owned);
    MainRig &rig = *owned;
    TQorDataModule1 &dm = rig.program->dataModule();
    FavoritesPanel &favs = rig.program->favoritesPart();
    // The three top-level items include a KESTUN group and a Quick Steps group, each with one
    // favourite.
    ASSERT_EQ(favs.aolist_favs->topLevelItemCount(), 3);
    EXPECT_EQ(favs.aolist_favs->topLevelItem(1)->text(0), QStringLiteral("KESTUN Programs (1)"));
    EXPECT_EQ(favs.aolist_favs->topLevelItem(2)->text(0), QStringLiteral("Quick Steps Test (1)"));
    // From here on, any name prompt fails the test, because favourites run unedited must not ask
    // to save a copy.
    rig.program->quickStepsPart().runNameDialog = [](TQStepsNameDialog &d) {
        ADD_FAILURE() << "a name was asked for a run nobody edited";
        d.reject();
        return d.result();
    };

    // The KESTUN favourite by a double click.
    QTreeWidgetItem *program = favs.item(fav_kestun, 0);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->text(2), QStringLiteral("Sweep import"));
    answerHeader({QStringLiteral("Gel A"), QStringLiteral("Acme"), QStringLiteral("Lab 2"), QStringLiteral("Water")});
    // Emitting itemDoubleClicked directly starts the KESTUN favourite, just as a double click on
    // its column 2 would.
    emit favs.aolist_favs->itemDoubleClicked(program, 2);
    ASSERT_TRUE(rig.program->runPart().controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    const int again = rig.st().testnumber;
    ASSERT_TRUE(ended(rig));
    EXPECT_EQ(dm.runData().header(again)->TestId, programId);
    EXPECT_EQ(speedsRun(dm, again), QList<double>({200, 350, 500}));

    // The Quick Steps favourite chosen, then "Run Favorite".
    QTreeWidgetItem *steps = favs.item(fav_quicksteps, 0);
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->text(2), QStringLiteral("Three speeds"));
    favs.aolist_favs->setCurrentItem(steps);
    // setCurrentItem does not emit itemClicked, so the signal is emitted by hand for the panel to
    // take the chosen favourite.
    emit favs.aolist_favs->itemClicked(steps, 2);
    answerHeader({QStringLiteral("Gel B"), QStringLiteral("Acme"), QStringLiteral("Lab 2"), QStringLiteral("Water")});
    QAbstractButton *run = rig.window().command(QStringLiteral("favrun"));
    ASSERT_TRUE(run);
    run->click();
    ASSERT_TRUE(rig.program->runPart().controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    const int stepsAgain = rig.st().testnumber;
    ASSERT_TRUE(ended(rig));
    // The rerun of the copied template again points to the copy's id and runs all three speeds.
    EXPECT_EQ(dm.runData().header(stepsAgain)->TestId, copyId);
    EXPECT_EQ(speedsRun(dm, stepsAgain), QList<double>({100, 200, 300}));
    // No dialog may appear in this second window, including the two runs started from favourites.
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(rig.window().close());
}

} // namespace
