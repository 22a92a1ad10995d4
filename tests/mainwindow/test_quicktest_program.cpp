// The Quick Test list and wizard in the program's window against vkt-sim: a template made through the
// wizard command, listed by "Run Quick Test Templates", and started by Run Test after the header dialog,
// which reaches the window as wm_executetest; and a Quick Test run through the program's own run part, whose
// data and graph view shows the template's speeds with the running step selected.
#include "mainrig.h"
#include "tickedsim.h"

#include "mainwindow/kestunpart.h"
#include "mainwindow/quicktestpart.h"
#include "mainwindow/runpart.h"
#include "simprocess.h"
#include "datastore/sqlexec.h"
#include "testdef/kestuneditor.h"
#include "testdef/kestuneditorview.h"
#include "testdef/kestunstore.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtesttemplate.h"
#include "testdef/qtestwizardview.h"
#include "testdef/testheaderdialog.h"
#include "testrun/rundataview.h"
#include "testrun/testexecview.h"
#include "widgets/smartmessage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// The program on vkt-sim with the instrument found; the window hands the runs it starts to `runs`.
struct ProgramOnSim {
    void start()
    {
        ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330004"})) << sim.error().toStdString();
        MainRig::setExtraPorts({sim.portPath() + "|usb|K3330004"});
        rig = std::make_unique<MainRig>(&env, [this](Ttms_MainForm &w) {
            MainWindowParts parts = w.parts();
            parts.run = &runs;
            w.installParts(parts);
        });
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(LinkRig::waitFor([&] { return rig->st().vktconnected; }, 10000)) << "no instrument found";
    }

    SimProcess sim;
    TempEnv env;
    RecordingRunPart runs;
    std::unique_ptr<MainRig> rig;
};

// "Quick Test Template Wizard" with the given speeds (rpm) and the default hold time of 5 s.
void makeTemplate(Ttms_MainForm &w, QuickTestPart &qt, const QStringList &rpms, const QString &name)
{
    qt.runWizardModal = [&](TTestWizForm &wiz) {
        wiz.numspdsedt->setValue(int(rpms.size()));
        for (int r = 0; r < rpms.size(); ++r)
            wiz.spdsgrid->item(r, 1)->setText(rpms[r]);
        wiz.setPage(7);
        wiz.edt_testname->setText(name);
        return wiz.wizpage7FinishButtonClick();
    };
    w.command(QStringLiteral("testwiz_btn"))->click();
}

// Run Test with the header dialog answered.
void runTest(Tfram_testlist &view)
{
    view.runModal = [](QDialog &d) {
        auto &h = static_cast<TTestHeaderForm &>(d);
        h.DBEdit1->setText(QStringLiteral("Lab 3"));
        h.btn_ok->click();
        return d.result();
    };
    view.qt_btn1->click();
}

QStringList gridTexts(const QTableWidget &g)
{
    QStringList out;
    for (int c = 0; c < g.columnCount(); ++c)
        out << (g.horizontalHeaderItem(c) ? g.horizontalHeaderItem(c)->text() : QString());
    for (int r = 0; r < g.rowCount(); ++r)
        for (int c = 0; c < g.columnCount(); ++c)
            out << (g.item(r, c) ? g.item(r, c)->text() : QString());
    return out;
}

QList<int> selectedRows(const QTableWidget &g)
{
    QList<int> rows;
    for (const QModelIndex &i : g.selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

TEST(QuickTestProgram, TheWizardsHelpButtonIsTheWindowsHelp)
{
    TempEnv env;
    MainRig rig(&env);
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    QStringList notes;
    rig.program->quickTestPart().runWizardModal = [&](TTestWizForm &wiz) {
        wiz.btn_help->click();
        for (QLabel *note : w.smartMessage().notes())
            notes << note->text();
        return 0;
    };
    w.command(QStringLiteral("testwiz_btn"))->click();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QStringLiteral("No help is installed"))) << notes.first().toStdString();
    EXPECT_TRUE(w.close());
}

TEST(QuickTestProgram, WizardListAndRunTestThroughTheWindow)
{
    ProgramOnSim program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    MainRig &rig = *program.rig;
    RecordingRunPart &runs = program.runs;
    Ttms_MainForm &w = rig.window();
    QuickTestPart &qt = rig.program->quickTestPart();

    // "Quick Test Template Wizard": a two-speed template.
    makeTemplate(w, qt, {QStringLiteral("100"), QStringLiteral("200")}, QStringLiteral("Window made"));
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
    runTest(*view);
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

// Two workstations on the program's database: the second deletes the template the first has chosen, before
// Run Test or while its header is filled in. No run starts and no header is left.
TEST(QuickTestProgram, ATemplateDeletedOnAnotherWorkstationStartsNoRunFromTheList)
{
    ProgramOnSim program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    MainRig &rig = *program.rig;
    RecordingRunPart &runs = program.runs;
    Ttms_MainForm &w = rig.window();
    QuickTestPart &qt = rig.program->quickTestPart();
    TemporaryConnection other(rig.program->dataModule().resolvedConnection().description, QString());
    QuickTestStore otherStore(other.db(), other.dialect());
    const auto headers = [&] {
        return scalar(other.db(), other.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_testhdr"))->toInt();
    };

    for (const bool whileHeader : {false, true}) {
        SCOPED_TRACE(whileHeader ? "while the header is filled in" : "before Run Test");
        makeTemplate(w, qt, {QStringLiteral("100"), QStringLiteral("200")}, QStringLiteral("Shared"));
        w.command(QStringLiteral("testlist_btn"))->click();
        Tfram_testlist &view = *qt.view();
        ASSERT_EQ(view.dbcrd_testlist->count(), 1);
        const int id = qt.list()->cards().front().testid;
        int headerShown = 0;
        view.runModal = [&](QDialog &d) {
            ++headerShown;
            otherStore.deleteTemplate(id);
            auto &h = static_cast<TTestHeaderForm &>(d);
            h.btn_ok->click();
            return d.result();
        };
        if (!whileHeader)
            otherStore.deleteTemplate(id);
        rig.dialogs.shown.clear();
        view.qt_btn1->click();
        EXPECT_EQ(headerShown, whileHeader ? 1 : 0);
        EXPECT_EQ(rig.dialogs.texts().join('\n'), QStringLiteral("The Quick Test template %1 does not exist.").arg(id));
        EXPECT_TRUE(runs.starts.isEmpty());
        EXPECT_EQ(rig.st().test_type, 0);
        EXPECT_EQ(headers(), 0) << "no stored run without data";
    }
}

// The instrument unplugged while the header dialog is open: the run controller refuses the run. No stored
// run is left without data, and the technician is told why it did not start; for a Quick Test and a
// KESTUN program, through the program's own run part.
TEST(QuickTestProgram, ARunRefusedAtItsStartLeavesNoHeaderAndSaysWhy)
{
    struct Case {
        const char *kind;
        int testType;
        // Makes the template or program and clicks its Run with the header dialog answered by `header`.
        std::function<void(MainRig &, const std::function<int(QDialog &)> &header)> run;
    };
    const std::vector<Case> cases = {
        {"Quick Test", 1,
         [](MainRig &rig, const std::function<int(QDialog &)> &header) {
             QuickTestPart &qt = rig.program->quickTestPart();
             makeTemplate(rig.window(), qt, {QStringLiteral("100")}, QStringLiteral("Refused"));
             rig.window().command(QStringLiteral("testlist_btn"))->click();
             Tfram_testlist &view = *qt.view();
             ASSERT_EQ(view.dbcrd_testlist->count(), 1);
             view.runModal = header;
             view.qt_btn1->click();
         }},
        {"KESTUN", 2,
         [](MainRig &rig, const std::function<int(QDialog &)> &header) {
             KestunPart &part = rig.program->kestunPart();
             part.editor()->setDataModule(&rig.program->dataModule());
             part.editor()->store()->saveProgram(QStringLiteral("Refused"), {{"SSN", "100", "0"}, {"DSP", "", ""}},
                                                  QStringLiteral("ann"), QDateTime::currentDateTime());
             rig.window().command(QStringLiteral("kznlist_btn"))->click();
             TKestunPanel &panel = *part.view();
             ASSERT_EQ(part.editor()->programs().size(), 1u);
             part.editor()->clb_kznlistClick(0);
             panel.refresh();
             panel.runModal = header;
             panel.kzn_btn1->click();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330004"})) << sim.error().toStdString();
        TempEnv env;
        MainRig::setExtraPorts({sim.portPath() + "|usb|K3330004"});
        MainRig rig(&env);
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";
        TQorDataModule1 &dm = rig.program->dataModule();
        const auto headers = [&] {
            return scalar(dm.connection(), *dm.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_testhdr"))->toInt();
        };

        int headerShown = 0;
        c.run(rig, [&](QDialog &d) {
            ++headerShown;
            auto &h = static_cast<TTestHeaderForm &>(d);
            h.DBEdit1->setText(QStringLiteral("Lab 3"));
            h.btn_ok->click();
            EXPECT_EQ(headers(), 1) << rig.dialogs.texts().join('\n').toStdString();
            // The cable goes as the technician confirms the header: the header is stored, the run not
            // started yet.
            EXPECT_TRUE(sim.unplug());
            EXPECT_TRUE(LinkRig::waitFor([&] { return !rig.st().vktconnected; }, 20000));
            return d.result();
        });
        ASSERT_EQ(headerShown, 1);
        EXPECT_TRUE(rig.dialogs.texts().contains(QStringLiteral("The test cannot start: no instrument is connected.")))
            << rig.dialogs.texts().join('\n').toStdString();
        EXPECT_FALSE(rig.program->runPart().controller().runInProgress());
        EXPECT_EQ(rig.st().test_type, 0);
        EXPECT_EQ(headers(), 0) << "a stored run without data is left";
        rig.dialogs.answers = {MsgButton::Yes};
        EXPECT_TRUE(rig.window().close());
    }
}

// The program with its own run part on a ticked vkt-sim, the instrument found.
struct RunsOnTickedSim {
    void start()
    {
        ASSERT_TRUE(sim.start(QStringList{"--serial", "K3330004"} + tickedSimArgs())) << sim.error().toStdString();
        MainRig::setExtraPorts({sim.portPath() + "|usb|K3330004"});
        rig = std::make_unique<MainRig>(&env);
        followTicks(rig->program->runPart().controller(), rig->time, sim);
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(LinkRig::waitFor([&] { return rig->st().vktconnected; }, 10000)) << "no instrument found";
    }

    SimProcess sim;
    TempEnv env;
    std::unique_ptr<MainRig> rig;
};

TEST(QuickTestProgram, RampSpeedsPanelFollowsTheRunningStep)
{
    RunsOnTickedSim program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    MainRig &rig = *program.rig;
    Ttms_MainForm &w = rig.window();
    QuickTestPart &qt = rig.program->quickTestPart();
    RunPanel &runs = rig.program->runPart();
    ASSERT_NE(runs.view(), nullptr);
    TestStatusPanel &status = *runs.view()->statusPanel();
    const QTableWidget &shown = *status.spdsgrid();

    makeTemplate(w, qt, {QStringLiteral("50"), QStringLiteral("120"), QStringLiteral("300")}, QStringLiteral("Three"));
    w.command(QStringLiteral("testlist_btn"))->click();
    Tfram_testlist &list = *qt.view();
    const QTableWidget &speeds = *list.spdsgrid_testlist;
    ASSERT_EQ(speeds.rowCount(), 3);

    runTest(list);
    ASSERT_TRUE(runs.controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::DataGraphView));
    EXPECT_TRUE(status.rampSpeeds()->isVisible());
    EXPECT_EQ(gridTexts(shown), gridTexts(speeds));
    EXPECT_EQ(shown.item(1, 0)->text(), QStringLiteral("120.00"));

    // Every step the engine goes to is the row selected in the panel, as in the list.
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(LinkRig::waitFor([&] { return speeds.currentRow() >= row; }, 20000)) << "step " << row + 1;
        const int now = speeds.currentRow();
        EXPECT_EQ(shown.currentRow(), now);
        EXPECT_EQ(selectedRows(shown), QList<int>{now});
    }
    EXPECT_EQ(gridTexts(shown), gridTexts(speeds));

    // The run ends: the status panel with the speeds goes away.
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.controller().runInProgress(); }, 30000));
    EXPECT_FALSE(status.isVisible());
}

// A Quick Test run through the program's window and run part: once its template is stored as used, the
// card says so, without a restart, and the card that was chosen stays chosen.
TEST(QuickTestProgram, TheCardOfATemplateRunShowsItUsedOnceTheMarkIsStored)
{
    RunsOnTickedSim program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    MainRig &rig = *program.rig;
    Ttms_MainForm &w = rig.window();
    QuickTestPart &qt = rig.program->quickTestPart();
    RunPanel &runs = rig.program->runPart();
    makeTemplate(w, qt, {QStringLiteral("50")}, QStringLiteral("Run one"));
    makeTemplate(w, qt, {QStringLiteral("80")}, QStringLiteral("Left alone"));
    w.command(QStringLiteral("testlist_btn"))->click();
    Tfram_testlist &list = *qt.view();
    QListWidget &cards = *list.dbcrd_testlist;
    ASSERT_EQ(cards.count(), 2);
    const auto card = [&](const char *name) -> QListWidgetItem * {
        for (int i = 0; i < cards.count(); ++i)
            if (cards.item(i)->text().startsWith(QLatin1String(name)))
                return cards.item(i);
        return nullptr;
    };
    const int run = cards.row(card("Run one"));
    ASSERT_GE(run, 0);
    list.selectCard(run);
    cards.setCurrentRow(run);
    ASSERT_TRUE(card("Run one")->text().contains(QStringLiteral("Used: No")));

    runTest(list);
    ASSERT_TRUE(runs.controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.controller().runInProgress(); }, 30000));
    ASSERT_TRUE(LinkRig::waitFor([&] { return card("Run one") && card("Run one")->text().contains(QStringLiteral("Used: Yes")); }, 10000))
        << (card("Run one") ? card("Run one")->text().toStdString() : std::string("no card"));
    EXPECT_TRUE(card("Left alone")->text().contains(QStringLiteral("Used: No")));
    EXPECT_EQ(cards.currentItem(), card("Run one"));
    EXPECT_EQ(list.qt_Delete->text(), QStringLiteral("Hide Selected Template"));
    EXPECT_EQ(list.TestData_Grid->rowCount(), 1);
}

} // namespace
