// The Quick Steps list view, its editor and generator and the existing-template picker, offscreen, on a
// data module over a SQLite file.
#include "core/numtext.h"
#include "datastore/sqlexec.h"
#include "testdef/qstepspickerdialog.h"
#include "testdef/qstepsview.h"

#include "fakeclock.h"
#include "guidriver.h"
#include "recordingdialogs.h"
#include "recordingdispatcher.h"
#include "testdatabase.h"
#include "testenv.h"

#include "widgets/numedit.h"
#include "widgets/timeedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

class QuickStepsViews : public ::testing::Test {
protected:
    QuickStepsViews()
    {
        const QString text = tdb.description().toText();
        dm = std::make_unique<TQorDataModule1>(
            st, dialogs, [text] { return StoredConnection{text, {}}; }, QString(), tdb.uniqueName(QStringLiteral("dm")));
        dm->DatabaseConnected();
        st.vktconnected = true;
        st.geometry.src = 0.5f;
        st.curr_user = QStringLiteral("ann");
        list = std::make_unique<QuickStepsList>(st, dialogs, dispatcher, clock);
        list->setDataModule(dm.get());
        view = std::make_unique<Tfram_quicksteplist>(*list, st, dialogs, clock);
        view->resize(1000, 700);
    }
    ~QuickStepsViews() override
    {
        view.reset();
        list->releaseStore();
    }
    int addTemplate(const QString &name, int steps = 2)
    {
        const std::vector<QuickStep> s(static_cast<size_t>(steps));
        return list->store()->insertTemplate(name, s, false, clock.now(), QStringLiteral("ann"));
    }
    int addRun(int testid)
    {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("SIM0001");
        h.test_num = QStringLiteral("1");
        h.CreateDate = clock.now();
        h.testtype = 3;
        h.TestId = testid;
        const int id = dm->runData().insertHeader(h);
        dm->runData().markTemplateUsed(3, testid);
        return id;
    }
    void setShown(int id, bool on)
    {
        execSql(tdb.db(), tdb.dialect(), QStringLiteral("UPDATE qor_QuickStepTemplate_list SET Show = :s WHERE TestId = :id"),
                {{QStringLiteral("s"), on ? 1 : 0}, {QStringLiteral("id"), id}});
    }
    void open()
    {
        list->openBuildMode();
        view->refresh();
    }
    void select(int row) { view->DBAdvGrid1->setCurrentCell(row, 1); }
    // "Use Existing Templates" on the editor page, the picker's first row loaded.
    void loadFirstPicked()
    {
        view->AdvOfficePager1->setCurrentIndex(1);
        view->runModal = [&](QDialog &d) {
            auto &p = static_cast<TLoadExistingTemplates &>(d);
            p.DBAdvGrid1->setCurrentCell(0, 1);
            p.btn_Usewzrd->click();
            return d.result();
        };
        view->UseExistingTemp_Bttn->click();
    }
    // The editor page shown and active, as a technician has it in front of them.
    void showEditor()
    {
        open();
        view->AdvOfficePager1->setCurrentIndex(1);
        view->show();
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
    }
    // Keys to whatever has the focus, the event loop running after each as it does between a technician's
    // keys: "|" is Enter, ">" Tab, "_" Space, anything else typed as is.
    static void type(const QString &keys)
    {
        for (const QChar c : keys) {
            QWidget *to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr) << c.toLatin1();
            if (c == QLatin1Char('|'))
                QTest::keyClick(to, Qt::Key_Return);
            else if (c == QLatin1Char('>'))
                QTest::keyClick(to, Qt::Key_Tab);
            else if (c == QLatin1Char('_'))
                QTest::keyClick(to, Qt::Key_Space);
            else
                QTest::keyClicks(to, QString(c));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
    }
    // The notes shown over a grid, newest last.
    static QStringList notes(QWidget *grid)
    {
        QStringList out;
        for (const QLabel *l : grid->findChildren<QLabel *>(QStringLiteral("smrtmsgbx")))
            out << l->text();
        return out;
    }
    static QString cell(const QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }
    static bool ticked(const QTableWidget *g, int r, int c) { return g->item(r, c) && g->item(r, c)->checkState() == Qt::Checked; }

    kvtest::LocaleGuard locale{QStringLiteral("C")};

    TestDatabase tdb{Backend::SQLite};
    SharedState st;
    RecordingDialogs dialogs;
    RecordingDispatcher dispatcher;
    FakeClock clock;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<QuickStepsList> list;
    std::unique_ptr<Tfram_quicksteplist> view;
};

TEST_F(QuickStepsViews, SelectionShowsTheStepsRunsAndTheTemplateButtonCaption)
{
    const int none = addTemplate(QStringLiteral("Unused"), 3);
    const int one = addTemplate(QStringLiteral("Once"));
    const int two = addTemplate(QStringLiteral("Twice"));
    addRun(one);
    addRun(two);
    addRun(two);
    const int hidden = addTemplate(QStringLiteral("Hidden"));
    addRun(hidden);
    setShown(hidden, false);
    open();
    ASSERT_EQ(view->DBAdvGrid1->rowCount(), 3) << "hidden templates are not listed";

    struct Case {
        int row;
        QString label24, caption;
        int steps, runs;
    };
    for (const Case &c :
         {Case{0, "There are no results associated with Unused template ", "Delete Selected Template", 3, 0},
          Case{1, "There is one result associated with Once template ", "Hide Selected Template", 2, 1},
          Case{2, "There are 2 results associated with Twice template ", "Hide Selected Template", 2, 2}}) {
        select(c.row);
        EXPECT_EQ(view->Label24->text(), c.label24);
        EXPECT_EQ(view->DeleteQST_Btn->text(), c.caption);
        EXPECT_EQ(view->DBAdvGrid2->rowCount(), c.steps);
        EXPECT_EQ(view->TestData_Grid->rowCount(), c.runs);
    }
    EXPECT_EQ(view->Label29->text(), QStringLiteral("Steps for currently selected Twice template."));
    EXPECT_EQ(view->changeName_edit->text(), QStringLiteral("Twice"));
    EXPECT_EQ(dispatcher.sent.last().msg, wm_closewindow) << "the window-menu entry of the view";
    EXPECT_EQ(dispatcher.sent.last().wParam, quicksteps_view_tag);

    // A hidden template with runs: its runs cannot be deleted.
    view->ShowHiddenTempChckBx->setChecked(true);
    ASSERT_EQ(view->DBAdvGrid1->rowCount(), 4);
    select(3);
    EXPECT_EQ(view->DeleteQST_Btn->text(), QStringLiteral("Unhide Selected Template"));
    view->TestData_Grid->item(0, 14)->setCheckState(Qt::Checked);
    view->DeleteData_Btn->click();
    EXPECT_EQ(dialogs.texts().last(), qs_hidden_template_warning);
    EXPECT_TRUE(dm->runData().headersOf(3, hidden).size() == 1u) << "no run row is touched";

    // The runs of a shown template go.
    select(2);
    view->TestData_Grid->item(0, 14)->setCheckState(Qt::Checked);
    view->DeleteData_Btn->click();
    EXPECT_EQ(dm->runData().headersOf(3, two).size(), 1u);

    // Back from the editor the hidden ones go again, whatever the box said.
    view->AdvOfficePager1->setCurrentIndex(1);
    view->AdvOfficePager1->setCurrentIndex(0);
    EXPECT_EQ(view->DBAdvGrid1->rowCount(), 3);
    EXPECT_FALSE(view->ShowHiddenTempChckBx->isChecked());
    (void)none;
}

TEST_F(QuickStepsViews, RenameRenamesTheTemplateAndItsSteps)
{
    const int id = addTemplate(QStringLiteral("Old"));
    open();
    view->changeName_edit->setText(QStringLiteral("New name"));
    view->RenameTemplate_Btn->click();
    EXPECT_EQ(view->DBAdvGrid1->item(0, 1)->text(), QStringLiteral("New name"));
    for (const QuickStep &s : list->store()->steps(id))
        EXPECT_EQ(s.name, QStringLiteral("New name"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(QuickStepsViews, RunTestEmptiesOnlyTheRunsOwnStagingRows)
{
    const int id = addTemplate(QStringLiteral("Run me"));
    open();
    RawDataRow other;
    other.DataID = 9999;
    other.speed = 10;
    other.CreateDate = clock.now();
    dm->runData().addRawRow(RunTables::Staging, other);

    int headers = 0;
    view->headerDialog = [&](int type) -> std::optional<int> {
        EXPECT_EQ(type, 3);
        EXPECT_EQ(st.test_type, 3);
        if (++headers == 1)
            return std::nullopt; // cancelled
        TestHeaderRow h;
        h.testtype = 3;
        h.TestId = id;
        h.CreateDate = clock.now();
        const int dataId = dm->runData().insertHeader(h);
        RawDataRow stale;
        stale.DataID = dataId;
        stale.CreateDate = clock.now();
        dm->runData().addRawRow(RunTables::Staging, stale);
        return dataId;
    };
    view->qStepsTest_btn->click();
    EXPECT_EQ(st.test_type, 0) << "cancelled";
    EXPECT_EQ(dispatcher.count(wm_executetest), 0);

    view->qStepsTest_btn->click();
    ASSERT_EQ(dispatcher.count(wm_executetest), 1);
    EXPECT_EQ(st.test_number, id);
    EXPECT_EQ(st.testnumber, list->DataId());
    EXPECT_EQ(list->store()->stagedRawRows(list->DataId()), 0) << "the run starts with empty staging";
    EXPECT_EQ(list->store()->stagedRawRows(9999), 1) << "another run's staged rows stay";
}

TEST_F(QuickStepsViews, GeneratorFillsTheEditorAndSaveStoresIt)
{
    open();
    view->AdvOfficePager1->setCurrentIndex(1);
    view->Usewzrd_Bttn->click();
    view->Test_Name_Edit->setText(QString());
    view->Test_Name_Edit->insert(QStringLiteral("Gen 11"));
    view->sedt_numspeeds->setValue(3);
    ASSERT_EQ(view->spdsgrid->rowCount(), 3);
    const char *rpms[] = {"600", "300", "100"};
    for (int r = 0; r < 3; ++r)
        view->spdsgrid->item(r, 1)->setText(QLatin1String(rpms[r]));
    EXPECT_EQ(view->spdsgrid->item(0, 3)->text(), QStringLiteral("300.000")) << "shear rate through the geometry";
    view->sedt_numloops->setValue(2);
    view->cbx_doazero->click();
    EXPECT_TRUE(view->ckbx_settlespd->isChecked()) << "an auto-zero brings the mix step";
    EXPECT_TRUE(view->chkbx_powerlaw->isChecked());
    view->ckbx_rtbc->setChecked(true);
    view->UseTempControl_ChckBx->setChecked(true);

    // An emptied speed is refused: its editor stays until a speed is typed.
    view->show();
    QTableWidget *speeds = view->spdsgrid;
    speeds->setCurrentCell(1, 1);
    speeds->editItem(speeds->item(1, 1));
    auto *speed = qobject_cast<QLineEdit *>(speeds->indexWidget(speeds->model()->index(1, 1)));
    ASSERT_TRUE(speed);
    speed->clear();
    QTest::keyClick(speed, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(speeds->indexWidget(speeds->model()->index(1, 1)), speed) << "the empty cell keeps its editor";
    QTest::keyClicks(speed, QStringLiteral("300"));
    QTest::keyClick(speed, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(speeds->item(1, 1)->text(), QStringLiteral("300"));

    QWidget *generator = view->findChild<QWidget *>(QStringLiteral("main_pnl_scroll"));
    ASSERT_FALSE(generator->isHidden());
    view->GenerateSteps_Bttn->click();
    ASSERT_EQ(view->StepList_Grid->rowCount(), 11);
    EXPECT_EQ(view->StepList_Grid->item(4, 2)->text(), QStringLiteral("0.0")) << "row 5 is an auto-zero";
    EXPECT_EQ(view->StepList_Grid->item(0, 1)->text(), QStringLiteral("Gen 11"));
    EXPECT_TRUE(generator->isHidden()) << "the generated rows get the room";

    // A cell rule in the grid: a 2 s hold is raised to 5 s.
    view->StepList_Grid->item(1, 5)->setText(QStringLiteral("00:00:02"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->StepList_Grid->item(1, 5)->text(), QStringLiteral("00:00:05"));
    // Times are typed into their masks and read by fields.
    for (const auto &[col, mask, keys, stored] : {std::tuple{5, "00:00:00", "0005", "00:05:00"},
                                                  std::tuple{5, "00:00:00", "2", "02:00:00"},
                                                  std::tuple{11, "00:00", "1", "01:00"},
                                                  std::tuple{11, "00:00", "0030", "00:30"}}) {
        QTableWidget *g = view->StepList_Grid;
        g->setCurrentCell(2, col);
        g->editItem(g->item(2, col));
        auto *time = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(2, col)));
        ASSERT_TRUE(time) << col;
        EXPECT_EQ(time->inputMask(), QLatin1String(mask)) << "blank places shown as blanks";
        time->selectAll();
        QTest::keyClicks(time, QLatin1String(keys));
        QTest::keyClick(time, Qt::Key_Return);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(g->item(2, col)->text(), QLatin1String(stored)) << keys;
    }

    view->SaveTest_Button->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(view->AdvOfficePager1->currentIndex(), 0);
    const QuickStepsTemplate *t = list->selectedTemplate();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Gen 11"));
    ASSERT_EQ(list->store()->steps(t->testid).size(), 11u);
    EXPECT_EQ(list->store()->steps(t->testid)[2].hold, QStringLiteral("02:00:00"));
    EXPECT_EQ(view->Test_Name_Edit->text(), QStringLiteral("New Test Name"));
    EXPECT_EQ(view->StepList_Grid->rowCount(), 1);
}

TEST_F(QuickStepsViews, PickerOffersUsedTemplatesForCopyingOnly)
{
    const int fresh = addTemplate(QStringLiteral("Fresh"), 3);
    const int used = addTemplate(QStringLiteral("Used"), 4);
    addRun(used);
    const int hidden = addTemplate(QStringLiteral("Hidden"), 1);
    setShown(hidden, false);
    open();
    view->AdvOfficePager1->setCurrentIndex(1);

    struct Case {
        int testid;
        bool copyOnly;
        int steps;
        QString button, label22;
    };
    for (const Case &c : {Case{used, true, 4, "Build New Template Based on Selected Template", "Creating new template:"},
                          Case{fresh, false, 3, "Edit or Build New Based Selected Template", "Edit Existing template:"}}) {
        view->runModal = [&](QDialog &d) {
            auto &p = static_cast<TLoadExistingTemplates &>(d);
            EXPECT_EQ(p.DBAdvGrid1->rowCount(), 3) << "hidden templates are offered too";
            for (int r = 0; r < p.DBAdvGrid1->rowCount(); ++r) {
                const bool isUsed = p.DBAdvGrid1->item(r, 0)->text().toInt() == used;
                EXPECT_EQ(p.DBAdvGrid1->item(r, 1)->background().color(), isUsed ? QColor(255, 0, 0) : QColor(192, 220, 192));
                if (p.DBAdvGrid1->item(r, 0)->text().toInt() == c.testid)
                    p.DBAdvGrid1->setCurrentCell(r, 1);
            }
            EXPECT_EQ(p.btn_Usewzrd->text(), c.button);
            auto *search = p.findChild<QLineEdit *>(QStringLiteral("edt_search"));
            search->setText(QStringLiteral("fRES"));
            int shownRows = 0;
            for (int r = 0; r < p.DBAdvGrid1->rowCount(); ++r)
                shownRows += p.DBAdvGrid1->isRowHidden(r) ? 0 : 1;
            EXPECT_EQ(shownRows, 1) << "the search bar keeps the rows that hold the text";
            search->clear();
            EXPECT_EQ(p.DBAdvGrid2->rowCount(), c.steps);
            p.btn_Usewzrd->click();
            return d.result();
        };
        const bool holdsSteps = list->editor().holdsSteps();
        dialogs.shown.clear();
        dialogs.defaultAnswer = MsgButton::Yes;
        view->UseExistingTemp_Bttn->click();
        QStringList asked{QStringLiteral("Loading test id %1").arg(c.testid)};
        if (holdsSteps)
            asked << qs_reset_question;
        EXPECT_EQ(dialogs.texts(), asked) << "the reset question only over steps the grid holds";
        EXPECT_EQ(view->StepList_Grid->rowCount(), c.steps);
        EXPECT_EQ(view->ChckBx_overwrite->isEnabled(), !c.copyOnly);
        EXPECT_EQ(view->ChckBx_overwrite->isChecked(), !c.copyOnly);
        EXPECT_EQ(view->Label22->text(), c.label22);
        EXPECT_EQ(list->editor().Buildnew, c.copyOnly);
    }

    // No at the reset question keeps the grid and what it is saved as.
    view->runModal = [&](QDialog &d) {
        auto &p = static_cast<TLoadExistingTemplates &>(d);
        for (int r = 0; r < p.DBAdvGrid1->rowCount(); ++r)
            if (p.DBAdvGrid1->item(r, 0)->text().toInt() == used)
                p.DBAdvGrid1->setCurrentCell(r, 1);
        p.btn_Usewzrd->click();
        return d.result();
    };
    dialogs.answers = {MsgButton::Ok, MsgButton::No};
    view->UseExistingTemp_Bttn->click();
    EXPECT_EQ(view->StepList_Grid->rowCount(), 3);
    EXPECT_FALSE(list->editor().Buildnew);
    EXPECT_EQ(list->editor().tempid, fresh);
    EXPECT_TRUE(view->ChckBx_overwrite->isChecked());

    // Overwriting the loaded template keeps its id.
    view->StepList_Grid->item(0, 2)->setText(QStringLiteral("123"));
    QCoreApplication::processEvents();
    view->SaveTest_Button->click();
    EXPECT_EQ(list->store()->templates(true).size(), 3u);
    EXPECT_EQ(list->store()->steps(fresh)[0].rpm, QStringLiteral("123"));

    // Cancel leaves the editor as it was.
    view->AdvOfficePager1->setCurrentIndex(1);
    const int rows = view->StepList_Grid->rowCount();
    view->runModal = [](QDialog &d) {
        d.reject();
        return d.result();
    };
    view->UseExistingTemp_Bttn->click();
    EXPECT_EQ(view->StepList_Grid->rowCount(), rows);
    EXPECT_TRUE(list->editor().Buildnew);
}

// A template picked without runs that gains one before Save (a run from the list, another workstation) is
// not overwritten: the steps are saved as a new template and the technician is told why.
TEST_F(QuickStepsViews, SaveNeverOverwritesATemplateThatGainedRuns)
{
    const int picked = addTemplate(QStringLiteral("Picked"), 3);
    open();
    loadFirstPicked();
    ASSERT_FALSE(list->editor().Buildnew) << "picked without runs: overwritten on Save";
    const int run = addRun(picked);
    view->StepList_Grid->item(0, 2)->setText(QStringLiteral("123"));
    QCoreApplication::processEvents();
    dialogs.shown.clear();
    view->SaveTest_Button->click();

    const auto all = list->store()->templates(true);
    ASSERT_EQ(all.size(), 2u);
    const int saved = all.back().testid;
    EXPECT_EQ(list->store()->steps(picked)[0].rpm, QStringLiteral("0")) << "the run's template keeps its steps";
    EXPECT_EQ(list->store()->steps(saved)[0].rpm, QStringLiteral("123"));
    EXPECT_EQ(dm->runData().header(run)->TestId, picked);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Template ID %1 was not overwritten: test data has been stored with it since it "
                                                   "was loaded, and a template with data is never changed. The steps were "
                                                   "saved as a new template, ID %2.")
                                         .arg(picked)
                                         .arg(saved));
}

// A template loaded for overwriting and then deleted from "Load/Run Templates" is not written to on Save:
// the steps become a new template, listed and selected, and the technician is told why.
TEST_F(QuickStepsViews, SaveOverATemplateDeletedSinceItWasLoadedStoresANewOne)
{
    const int picked = addTemplate(QStringLiteral("Picked"), 3);
    open();
    loadFirstPicked();
    ASSERT_FALSE(list->editor().Buildnew);
    ASSERT_EQ(list->editor().tempid, picked);
    view->StepList_Grid->item(0, 2)->setText(QStringLiteral("123"));
    QCoreApplication::processEvents();

    view->AdvOfficePager1->setCurrentIndex(0);
    select(0);
    ASSERT_EQ(view->DeleteQST_Btn->text(), QStringLiteral("Delete Selected Template"));
    dialogs.answers = {MsgButton::Yes};
    view->DeleteQST_Btn->click();
    ASSERT_TRUE(list->store()->templates(true).empty());

    view->AdvOfficePager1->setCurrentIndex(1);
    ASSERT_EQ(view->StepList_Grid->item(0, 2)->text(), QStringLiteral("123")) << "the edit is still there";
    dialogs.shown.clear();
    view->SaveTest_Button->click();

    const auto all = list->store()->templates(false);
    ASSERT_EQ(all.size(), 1u) << "the steps are listed as a template";
    const int saved = all[0].testid;
    EXPECT_NE(saved, picked);
    EXPECT_EQ(all[0].name, QStringLiteral("Picked"));
    EXPECT_EQ(list->store()->steps(saved).size(), 3u);
    EXPECT_EQ(list->store()->steps(saved)[0].rpm, QStringLiteral("123"));
    EXPECT_TRUE(list->store()->steps(picked).empty()) << "nothing stored under the deleted id";
    ASSERT_EQ(dialogs.texts(), QStringList{QStringLiteral("Template ID %1 was not overwritten: it has been deleted since it was "
                                                          "loaded. The steps were saved as a new template, ID %2.")
                                               .arg(picked)
                                               .arg(saved)});
    EXPECT_EQ(view->AdvOfficePager1->currentIndex(), 0);
    ASSERT_EQ(view->DBAdvGrid1->rowCount(), 1);
    EXPECT_EQ(view->DBAdvGrid1->item(0, 0)->text().toInt(), saved);
}

// Run Test follows the instrument while the list shows, without another row being chosen; the runs grid
// shows a run from its indicator column, whose hint says so.
TEST_F(QuickStepsViews, RunTestFollowsTheConnectionAndRunsOpenFromTheirIndicator)
{
    const int t = addTemplate(QStringLiteral("Steps"), 2);
    const int run = addRun(t);
    st.vktconnected = false;
    open();
    view->show();
    EXPECT_EQ(view->qt_btn4->text(), QStringLiteral("Close Test Window"));
    EXPECT_EQ(view->qst_fav_btn->text(), QStringLiteral("Add Test to Favorites"));
    ASSERT_FALSE(view->qStepsTest_btn->isEnabled());
    const auto until = [](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    st.vktconnected = true;
    EXPECT_TRUE(until([&] { return view->qStepsTest_btn->isEnabled(); })) << "the instrument connected after the list opened";
    st.vktconnected = false;
    EXPECT_TRUE(until([&] { return !view->qStepsTest_btn->isEnabled(); }));

    QHeaderView *indicator = view->TestData_Grid->verticalHeader();
    ASSERT_TRUE(indicator->isVisible());
    st.drgflag = true;
    const QPointF at(10, 5);
    QMouseEvent move(QEvent::MouseMove, at, indicator->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(indicator, &move);
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Double click to view selected data."));
    dispatcher.sent.clear();
    emit indicator->sectionDoubleClicked(0);
    ASSERT_FALSE(dispatcher.sent.isEmpty());
    EXPECT_EQ(dispatcher.sent.last().msg, wm_Execframe);
    EXPECT_EQ(dispatcher.sent.last().lParam, run);
}

TEST_F(QuickStepsViews, PickerColumnsShowTheirHeaderBesideTheSortArrow)
{
    addTemplate(QStringLiteral("Fresh"), 3);
    TLoadExistingTemplates d(*list);
    d.FormShow();
    d.show();
    QHeaderView *head = d.DBAdvGrid1->horizontalHeader();
    // Sorted by ID at first; by any other column once its header is clicked.
    for (int c = 0; c < d.DBAdvGrid1->columnCount() - 1; ++c) {
        d.DBAdvGrid1->sortByColumn(c, Qt::DescendingOrder);
        ASSERT_EQ(head->sortIndicatorSection(), c);
        EXPECT_GE(d.DBAdvGrid1->columnWidth(c), head->sectionSizeHint(c)) << d.DBAdvGrid1->horizontalHeaderItem(c)->text().toStdString();
    }
}

TEST_F(QuickStepsViews, EditorKeepsAtLeastOneStep)
{
    open();
    view->AdvOfficePager1->setCurrentIndex(1);
    ASSERT_EQ(view->StepList_Grid->rowCount(), 1);
    view->StepList_Grid->selectRow(0);
    view->DeleteStep_Bttn->click();
    EXPECT_EQ(view->StepList_Grid->rowCount(), 1);
    view->AddStep_Bttn->click();
    view->AddStep_Bttn->click();
    view->StepList_Grid->selectRow(0);
    view->InsertStep_Bttn->click();
    ASSERT_EQ(view->StepList_Grid->rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(view->StepList_Grid->item(r, 0)->text(), QString::number(r + 1));
    EXPECT_EQ(dialogs.shown.size(), 0);
}

// A row keyed as a technician keys it: a value, Tab, the next value typed into the editor Tab opened, Space
// on the check boxes. Every value is what was typed (the rules applied), whatever the grid redraws between
// the keys; the data-mode list stays the one the row had.
TEST_F(QuickStepsViews, EditorRowKeyedWithTabHoldsEveryValueAsTyped)
{
    showEditor();
    QTableWidget *g = view->StepList_Grid;
    const QPointer<QWidget> mode = g->cellWidget(0, 10);
    ASSERT_TRUE(mode);
    g->setFocus();
    g->setCurrentCell(0, 2);
    // RPM, shear rate, speed time, hold, temp. control, wait, temperature, bath minutes, (data mode), interval,
    // power law.
    type(QStringLiteral("150>30>7>000130>_>_>45>3>>0030>_"));
    const QuickStep &s = list->editor().row(1);
    EXPECT_EQ(s.rpm, QStringLiteral("60.0")) << "the shear rate typed sets the speed";
    EXPECT_EQ(s.srate, QStringLiteral("30"));
    EXPECT_EQ(s.spd_time, QStringLiteral("7"));
    EXPECT_EQ(s.hold, QStringLiteral("00:01:30"));
    EXPECT_TRUE(s.temp_control);
    EXPECT_TRUE(s.waitfor_temp);
    EXPECT_EQ(s.temperature, QStringLiteral("45"));
    EXPECT_EQ(s.temp_ramp, QStringLiteral("3"));
    EXPECT_EQ(s.datamode, qs_data_interval);
    EXPECT_EQ(s.interval, QStringLiteral("00:30"));
    EXPECT_TRUE(s.powerlaw);
    const QStringList shown{cell(g, 0, 2), cell(g, 0, 3), cell(g, 0, 4), cell(g, 0, 5), cell(g, 0, 8), cell(g, 0, 9), cell(g, 0, 11)};
    EXPECT_EQ(shown, (QStringList{"60.0", "30", "7", "00:01:30", "45", "3", "00:30"}));
    EXPECT_TRUE(ticked(g, 0, 6) && ticked(g, 0, 7) && ticked(g, 0, 12));
    EXPECT_EQ(g->cellWidget(0, 10), mode.data()) << "the data-mode list is kept";
    EXPECT_TRUE(notes(g).isEmpty()) << notes(g).join('\n').toStdString();

    // A value typed over one just entered replaces it; a value no step may hold is refused with its reason
    // and the cell keeps its value.
    view->AddStep_Bttn->click();
    g->setFocus();
    g->setCurrentCell(1, 4);
    type(QStringLiteral("3|10|"));
    EXPECT_EQ(cell(g, 1, 4), QStringLiteral("10"));
    g->setCurrentCell(1, 2);
    type(QStringLiteral("5000|"));
    EXPECT_EQ(cell(g, 1, 2), QStringLiteral("0.0"));
    EXPECT_EQ(list->editor().row(2).rpm, QStringLiteral("0.0"));
    EXPECT_EQ(notes(g), QStringList{QStringLiteral("\"5000\" is not a speed of 0 to 1000 rpm.")});
    type(QStringLiteral("5000|"));
    EXPECT_EQ(notes(g).size(), 1) << "the same refusal again while its note is up: one note";
    g->setCurrentCell(1, 8);
    type(QStringLiteral("300>"));
    EXPECT_EQ(cell(g, 1, 8), QStringLiteral("0.0"));
    EXPECT_EQ(notes(g).value(1), QStringLiteral("\"300\" is not a set point of -20 to 260 degrees C."));
    EXPECT_EQ(g->currentColumn(), 9) << "Tab goes on from a refused entry";
}

// "1" typed into a time box's minutes is one minute however the box is left, as the step grids read it; and
// so is the generated steps' interval.
TEST_F(QuickStepsViews, GeneratorReadsTimesByFieldsHoweverTheBoxIsLeft)
{
    showEditor();
    enum class Leave { Enter, Tab, Click };
    for (const Leave how : {Leave::Enter, Leave::Tab, Leave::Click}) {
        SCOPED_TRACE(int(how));
        if (view->findChild<QWidget *>(QStringLiteral("main_pnl_scroll"))->isHidden())
            view->Usewzrd_Bttn->click();
        struct Box {
            TTimeEdit *edit;
            const char *keys, *read;
        };
        for (const Box &b : {Box{view->edt_dataint, "1", "01:00"}, Box{view->mskedt_holdtime, "001", "00:01:00"}}) {
            b.edit->setFocus();
            b.edit->setText(QString());
            b.edit->setCursorPosition(0);
            QTest::keyClicks(b.edit, QLatin1String(b.keys));
            if (how == Leave::Enter)
                QTest::keyClick(b.edit, Qt::Key_Return);
            else if (how == Leave::Tab)
                QTest::keyClick(b.edit, Qt::Key_Tab);
            else
                QTest::mouseClick(view->sedt_numloops, Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(b.edit->text(), QLatin1String(b.read)) << b.keys;
        }
        // Typed and left with a click on Generate Steps.
        view->edt_dataint->setFocus();
        view->edt_dataint->setText(QString());
        view->edt_dataint->setCursorPosition(0);
        QTest::keyClicks(view->edt_dataint, QStringLiteral("2"));
        QTest::mouseClick(view->GenerateSteps_Bttn, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(list->editor().rowCount(), 1);
        EXPECT_EQ(list->editor().row(1).interval, QStringLiteral("02:00"));
        EXPECT_EQ(list->editor().row(1).hold, QStringLiteral("00:01:00"));
    }
}

// A speed emptied in the generator's speeds grid is refused however its cell is left: a key keeps the editor,
// a click on Generate Steps leaves the speed it had. A speed no step may hold is refused too.
TEST_F(QuickStepsViews, GeneratorSpeedsRefuseAnEmptyCellAndSpeedsNoStepMayHold)
{
    showEditor();
    view->Usewzrd_Bttn->click();
    QTableWidget *speeds = view->spdsgrid;
    speeds->item(0, 1)->setText(QStringLiteral("100"));
    ASSERT_EQ(cell(speeds, 0, 3), QStringLiteral("50.000"));

    const auto editSpeed = [&] {
        speeds->setFocus();
        speeds->setCurrentCell(0, 1);
        speeds->editItem(speeds->item(0, 1));
        auto *editor = qobject_cast<QLineEdit *>(speeds->indexWidget(speeds->model()->index(0, 1)));
        EXPECT_TRUE(editor);
        if (editor)
            editor->clear();
        return editor;
    };
    QLineEdit *editor = editSpeed();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(speeds->indexWidget(speeds->model()->index(0, 1)), editor) << "Tab keeps the empty cell's editor";
    // Left with a click on Generate Steps: the speed stays, and no steps are made from it as if the entry had
    // been taken; the reason shows beside the button.
    QTest::mouseClick(view->GenerateSteps_Bttn, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(speeds, 0, 1), QStringLiteral("100")) << "left with a click, the speed stays";
    EXPECT_TRUE(notes(speeds).isEmpty()) << "one note, beside the button";
    EXPECT_EQ(list->editor().row(1).rpm, QStringLiteral("0.0")) << "nothing generated";
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("main_pnl_scroll"))->isHidden()) << "the panel stays open";
    ASSERT_NE(noteBeside(view->GenerateSteps_Bttn), nullptr);
    EXPECT_EQ(noteBeside(view->GenerateSteps_Bttn)->text(), QStringLiteral("A speed cannot be left empty: type one (0 for none)."));

    editor = editSpeed();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("5000"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(speeds->indexWidget(speeds->model()->index(0, 1)), editor) << "Enter keeps the refused speed's editor";
    EXPECT_EQ(notes(speeds).value(0), QStringLiteral("\"5000\" is not a speed of 0 to 1000 rpm."));
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("1000"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(speeds, 0, 1), QStringLiteral("1000"));
    EXPECT_EQ(cell(speeds, 0, 3), QStringLiteral("500.000"));

    // 5000 typed over it and Generate Steps clicked: no steps at the old speed, the reason beside the button.
    editor = editSpeed();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("5000"));
    QTest::mouseClick(view->GenerateSteps_Bttn, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(speeds, 0, 1), QStringLiteral("1000"));
    EXPECT_EQ(list->editor().row(1).rpm, QStringLiteral("0.0")) << "nothing generated";
    ASSERT_NE(noteBeside(view->GenerateSteps_Bttn), nullptr);
    EXPECT_EQ(noteBeside(view->GenerateSteps_Bttn)->text(), QStringLiteral("\"5000\" is not a speed of 0 to 1000 rpm."));
    // Clicked again, with the speed the grid shows: the steps are made.
    QTest::mouseClick(view->GenerateSteps_Bttn, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->editor().row(1).rpm, QStringLiteral("1000"));
}

// With 5000 typed into a cell (a step's speed, a generator speed), what leaves without using it acts on the
// first click: the generator closes, the other page shows. The entry is dropped with its note, the cell keeps
// what it had.
TEST_F(QuickStepsViews, LeavingWithARefusedEntryOpenActsOnTheFirstClick)
{
    const auto typedOpen = [](QTableWidget *g, int r, int c) {
        g->setFocus();
        g->setCurrentCell(r, c);
        g->editItem(g->item(r, c));
        auto *e = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(r, c)));
        EXPECT_NE(e, nullptr);
        if (e) {
            e->clear();
            QTest::keyClicks(e, QStringLiteral("5000"));
        }
    };
    QWidget *generator = nullptr;
    const struct {
        const char *what;
        std::function<QTableWidget *()> open; // the grid, 5000 typed into its cell (0, 1 or 2)
        std::function<void()> click;
        std::function<bool()> acted;
        int column;
        const char *kept;
    } cases[] = {
        {"the generator closed",
         [&] {
             view->Usewzrd_Bttn->click();
             generator = view->findChild<QWidget *>(QStringLiteral("main_pnl_scroll"));
             view->spdsgrid->item(0, 1)->setText(QStringLiteral("100"));
             typedOpen(view->spdsgrid, 0, 1);
             return view->spdsgrid;
         },
         [&] { QTest::mouseClick(view->Usewzrd_Bttn, Qt::LeftButton); }, [&] { return generator && generator->isHidden(); }, 1,
         "100"},
        {"the other page shown",
         [&] {
             QTableWidget *g = view->StepList_Grid;
             typedOpen(g, 0, 2);
             return g;
         },
         [&] {
             QTabBar *tabs = view->AdvOfficePager1->tabBar();
             QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
         },
         [&] { return view->AdvOfficePager1->currentIndex() == 0; }, 2, "0.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        showEditor();
        QTableWidget *g = c.open();
        ASSERT_NE(g->indexWidget(g->model()->index(0, c.column)), nullptr) << "typed into the cell's editor";
        c.click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.acted()) << "one click acts";
        EXPECT_EQ(cell(g, 0, c.column), QLatin1String(c.kept)) << "the entry is dropped";
        for (const QLabel *note : g->findChildren<QLabel *>(QStringLiteral("smrtmsgbx")))
            EXPECT_FALSE(note->isVisible()) << "no refusal left in sight: " << note->text().toStdString();
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    }
}

// 5000 typed over a step's speed through its cell editor and "Save Template" clicked, as a technician does: the
// speed is refused as its cell is left by the click, so the save does not go on with the speed the step had.
// The page stays, and the reason shows beside the button. Clicked again, the template is
// saved with the steps as the grid shows them.
TEST_F(QuickStepsViews, SaveClickedAsARefusedSpeedIsLeftSavesNothingAndSaysWhy)
{
    showEditor();
    QTableWidget *g = view->StepList_Grid;
    g->setFocus();
    g->setCurrentCell(0, 2);
    type(QStringLiteral("300|"));
    ASSERT_EQ(list->editor().row(1).rpm, QStringLiteral("300"));
    g->setCurrentCell(0, 2);
    type(QStringLiteral("5000"));
    ASSERT_NE(g->indexWidget(g->model()->index(0, 2)), nullptr) << "typed into the cell's editor";

    QTest::mouseClick(view->SaveTest_Button, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QString why = QStringLiteral("\"5000\" is not a speed of 0 to 1000 rpm.");
    EXPECT_TRUE(list->pickerTemplates().empty()) << "nothing saved";
    EXPECT_EQ(view->AdvOfficePager1->currentIndex(), 1) << "the page stays";
    EXPECT_EQ(cell(g, 0, 2), QStringLiteral("300"));
    EXPECT_TRUE(notes(g).isEmpty()) << "one note, beside the button";
    ASSERT_NE(noteBeside(view->SaveTest_Button), nullptr);
    EXPECT_EQ(noteBeside(view->SaveTest_Button)->text(), why);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();

    QTest::mouseClick(view->SaveTest_Button, Qt::LeftButton);
    QCoreApplication::processEvents();
    const std::vector<QuickStepsTemplate> saved = list->pickerTemplates();
    ASSERT_EQ(saved.size(), 1u) << dialogs.texts().join('\n').toStdString();
    const std::vector<QuickStep> steps = list->store()->load(saved[0].testid)->steps;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rpm, QStringLiteral("300"));
}

// With no shear-rate constant a shear rate typed into a step gives no speed: it is refused with its reason,
// the step keeps its speed and shear rate, and the template saves as the grid shows it.
TEST_F(QuickStepsViews, AShearRateTypedWithoutAShearRateConstantIsRefused)
{
    st.geometry.src = 0;
    showEditor();
    QTableWidget *g = view->StepList_Grid;
    g->setFocus();
    g->setCurrentCell(0, 2);
    type(QStringLiteral("300>123456789012>"));
    const QuickStep &s = list->editor().row(1);
    EXPECT_EQ(s.rpm, QStringLiteral("300"));
    EXPECT_EQ(s.srate, QStringLiteral("0.000"));
    EXPECT_EQ(cell(g, 0, 3), QStringLiteral("0.000"));
    EXPECT_EQ(notes(g), QStringList{QStringLiteral("The bob's shear-rate constant is 0: a shear rate gives no speed. Type the speed "
                                                   "(rpm) instead.")});
    view->SaveTest_Button->click();
    const std::vector<QuickStepsTemplate> saved = list->pickerTemplates();
    ASSERT_EQ(saved.size(), 1u) << dialogs.texts().join('\n').toStdString();
    const std::vector<QuickStep> steps = list->store()->load(saved[0].testid)->steps;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rpm, QStringLiteral("300"));
    EXPECT_EQ(parseNumber(steps[0].srate).value_or(-1), 0.0);
}

// Steps the check before save and run would refuse are not generated: a mix shear rate that gives more than
// 1000 rpm through the bob leaves the editor's rows as they were and says why.
TEST_F(QuickStepsViews, GeneratorRefusesStepsNoStepMayHold)
{
    showEditor();
    view->Usewzrd_Bttn->click();
    view->spdsgrid->item(0, 1)->setText(QStringLiteral("100"));
    view->ckbx_settlespd->click();
    view->nedt_settlesr->setFocus();
    view->nedt_settlesr->selectAll();
    QTest::keyClicks(view->nedt_settlesr, QStringLiteral("600"));
    ASSERT_EQ(view->nedt_settlespd->value(), 1200.0) << "the mix speed follows its shear rate through the bob";
    view->GenerateSteps_Bttn->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("The steps cannot be generated. Step 2: \"1200")))
        << dialogs.texts().first().toStdString();
    EXPECT_TRUE(dialogs.texts().first().endsWith(QStringLiteral("is not a speed of 0 to 1000 rpm.")));
    ASSERT_EQ(list->editor().rowCount(), 1);
    EXPECT_EQ(list->editor().row(1).rpm, QStringLiteral("0.0")) << "the rows are kept";
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("main_pnl_scroll"))->isHidden()) << "the panel stays open to mend";
}

} // namespace
