// The window at its smallest size (800 x 720) in every style of the Style list: no caption of the
// controls a technician reads is wider than its control or cut by what holds it, the raw-data grid keeps
// room for a few rows below a readable plot (and a Quick Steps run's step list, whose buttons, texts and rows
// show whole), the graph's axis bar wraps rather than cutting its lists during a run, and the stored-run
// search shows its free texts whole. The data and graph view where the window is short or narrowed, with a
// run shown, at the end.
#include "mainrig.h"

#include "datastore/datamodule.h"
#include "datastore/rundata.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/runpart.h"
#include "service/tqmgraphview.h"
#include "testdef/kestuneditorview.h"
#include "testdef/qstepsview.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardlogic.h"
#include "testrun/qstepspanelview.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/searchpart.h"
#include "testrun/rundataview.h"
#include "testrun/testexecview.h"
#include "widgets/appstyles.h"
#include "widgets/datagraph.h"
#include "widgets/elidedlabel.h"
#include "widgets/flowlayout.h"
#include "widgets/graphoptsdialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include <qcustomplot.h>

using namespace kv;
using namespace kvtest;

namespace {

// Width the control's caption needs: a button's or label's own size hint, a line edit's text and margins.
int neededWidth(const QWidget *w)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
        const QMargins m = e->textMargins();
        return e->fontMetrics().horizontalAdvance(e->text()) + m.left() + m.right() + 2 * e->fontMetrics().averageCharWidth();
    }
    return w->sizeHint().width();
}

// "" when the control shows whole; otherwise what is wrong.
std::string clipped(const QWidget *w)
{
    if (!w->isVisible())
        return "not shown";
    if (neededWidth(w) > w->width())
        return "needs " + std::to_string(neededWidth(w)) + " px, has " + std::to_string(w->width());
    // Nothing that holds it (a scroll area's viewport, a narrow panel) cuts it at the side; panels that
    // scroll up and down may hide it below.
    const QWidget *top = w->window();
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        const int left = w->mapTo(p, QPoint(0, 0)).x();
        if (left < 0 || left + w->width() > p->width())
            return "cut by " + p->objectName().toStdString() + " (" + p->metaObject()->className() + ")";
    }
    return {};
}

// The header of a stored run with long free texts.
TestHeaderRow sampleHeader(int testtype)
{
    TestHeaderRow h;
    h.ser_num = QStringLiteral("SIM0001");
    h.test_num = QStringLiteral("QT-0412");
    h.product = QStringLiteral("Drilling mud 12 ppg");
    h.customer = QStringLiteral("Northfield Energy");
    h.location = QStringLiteral("Field trailer");
    h.fluid = QStringLiteral("Water based mud");
    h.CreatedBy = QStringLiteral("jdoe");
    h.CreateDate = QDateTime(QDate(2026, 11, 3), QTime(8, 40));
    h.testtype = testtype;
    h.TestId = 1;
    return h;
}

class LayoutFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.start());
        w.resize(800, 720);
        w.show();
        QApplication::processEvents();
    }
    void TearDown() override { SetAppStyle(rig.st(), 0, 1); }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // In every style, at the smallest window and a larger one: each of `count` captions shown by show(i) (which
    // names it for the messages) leaves `controls` where they stood with the first; also(where) checks more.
    void expectPlacesKept(QWidget *in, const std::vector<QWidget *> &controls, int count, const std::function<std::string(int)> &show,
                          const std::function<void(const std::string &)> &also)
    {
        const auto places = [&] {
            QStringList out;
            for (QWidget *c : controls) {
                const QPoint at = c->mapTo(in, QPoint(0, 0));
                out << QStringLiteral("%1 %2,%3 %4x%5").arg(c->objectName()).arg(at.x()).arg(at.y()).arg(c->width()).arg(c->height());
            }
            return out;
        };
        for (int style = 0; style < appStyleCount; ++style) {
            SetAppStyle(rig.st(), style, 1);
            for (QSize size : {QSize(800, 720), QSize(1280, 800)}) {
                w.resize(size);
                QStringList first;
                for (int i = 0; i < count; ++i) {
                    const std::string name = show(i);
                    settle();
                    const std::string where = name + " style " + std::to_string(style) + " window " + std::to_string(size.width());
                    if (first.isEmpty())
                        first = places();
                    EXPECT_EQ(places(), first) << where;
                    also(where);
                }
            }
            w.resize(800, 720);
        }
    }

    // The Quick Test list with one stored template (nullptr when there is no list).
    Tfram_testlist *listWithOneTemplate()
    {
        auto *list = w.findChild<Tfram_testlist *>();
        if (!list)
            return nullptr;
        list->list().setDataModule(w.dataModule());
        WizardEntries e;
        e.name = QStringLiteral("API 6-speed");
        e.speeds = {{QStringLiteral("600"), QStringLiteral("0"), QStringLiteral("1021")}};
        list->list().store()->insertTemplate(templateFromWizard(e, rig.time.now(), QStringLiteral("lab")));
        return list;
    }

    MainRig rig;
    Ttms_MainForm &w = rig.window();
};

TEST_F(LayoutFit, DashboardAndToolPanelCaptionsShowWholeInEveryStyle)
{
    auto *dash = w.findChild<Tfram_dashboard *>();
    ASSERT_NE(dash, nullptr);
    dash->rpm_btn->setChecked(true); // the entry column (its button is locked without an instrument)
    dash->fram_dashboard1rpm_btnClick(dash->rpm_btn);
    dash->PID_Ctrl_Panel->show();
    w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true);
    const char *names[] = {"btn_stoptmpt",  "btn_stoprpm",     "advedtbtn_rpm_btn", "advedtbtn_tmpt_btn",
                           "AdvEditBtn_custPress_btn", "lbl_rpmunit", "lbl_tmptunit", "lbl_epsilon",
                           "rb_cgs",        "rb_si",           "rb_degF",           "rb_degC",
                           "rb_rpm",        "rb_sr",           "advcbx_acctype",    "ckbox_autodetect",
                           "chk_dostndby",  "lbl_deftempunit", "chk_zeroaftrramp",  "chk_namebold",
                           "btn_setname",   "lbl_zeroaftrrampunit", "lbl_tmpttolunit"};
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        for (const char *name : names) {
            auto *c = w.findChild<QWidget *>(QLatin1String(name));
            ASSERT_NE(c, nullptr) << name;
            EXPECT_EQ(clipped(c), "") << name << " in style " << style;
        }
        // The log buttons of the tool panel.
        auto *log = w.findChild<QToolBar *>(QStringLiteral("tlbr_debug"));
        ASSERT_NE(log, nullptr);
        for (QAction *a : log->actions())
            EXPECT_EQ(clipped(log->widgetForAction(a)), "") << a->objectName().toStdString() << " in style " << style;
    }
}

// A port path longer than the ribbon's room at the smallest window: the list shows it whole, or its tool tip
// does and the open list shows every entry whole.
TEST_F(LayoutFit, APortPathTooLongForTheRibbonIsReadWholeInTheTipAndTheOpenList)
{
    // Listed ports must be there.
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    const QString path = dev.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    const QString other = dev.filePath(QStringLiteral("ttyS7"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const QString &p : {path, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    MainRig::setExtraPorts({path + QStringLiteral("|usb|A50285BI"), other});
    w.link().ScanForPorts();
    auto *box = w.findChild<QComboBox *>(QStringLiteral("COMPortcb"));
    ASSERT_NE(box, nullptr);
    const QString caption = QStringLiteral("USB: ") + path;
    const int entry = box->findText(caption);
    ASSERT_GT(entry, 0) << "the port is listed";
    w.link().COMPortcb().setSelectedIndex(entry);
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        ASSERT_EQ(box->currentText(), caption);
        const bool whole = box->width() >= box->minimumSizeHint().width() && clipped(box).empty();
        if (!whole) {
            EXPECT_EQ(box->toolTip(), caption) << "style " << style;
        }
        box->showPopup();
        settle();
        QAbstractItemView *list = box->view();
        for (int r = 0; r < box->count(); ++r)
            EXPECT_LE(list->fontMetrics().horizontalAdvance(box->itemText(r)), list->viewport()->width())
                << box->itemText(r).toStdString() << " style " << style;
        box->hidePopup();
    }
    // Another port picked: the tip follows.
    const int second = box->findText(other);
    ASSERT_GT(second, 0);
    w.link().COMPortcb().setSelectedIndex(second);
    EXPECT_EQ(box->toolTip(), other);
}

TEST_F(LayoutFit, TheRawDataGridHasRoomForItsLeastRowsAndTheGraphTitleEditShowsItsTitle)
{
    w.ShowFrame(Ttms_MainForm::DataGraphView);
    TestExecView *view = rig.program->runPart().view();
    auto *grid = view->findChild<RawDataGrid *>(QStringLiteral("rawdatagrd"));
    ASSERT_NE(grid, nullptr);
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        EXPECT_GE(grid->viewport()->height(), RawDataGrid::leastRows * grid->verticalHeader()->defaultSectionSize())
            << "style " << style;

        DataGraph *graph = view->graphPanel()->graph();
        GraphOptsDialog d(w.dialogs(), &w);
        d.setState(graph->ReadGraph(true));
        d.show();
        settle();
        auto *title = d.findChild<QLineEdit *>(QStringLiteral("TitleEdit"));
        ASSERT_NE(title, nullptr);
        ASSERT_FALSE(title->text().isEmpty());
        EXPECT_EQ(clipped(title), "") << "style " << style;
    }
}

// Every control of the KESTUN panel's action bar and command-list buttons shows whole, captions too,
// with a long program name and the longest caption of the hide button.
TEST_F(LayoutFit, KestunActionsShowWholeInEveryStyle)
{
    w.command(QStringLiteral("kznlist_btn"))->click();
    auto *panel = w.findChild<TKestunPanel *>();
    ASSERT_NE(panel, nullptr);
    panel->st_kznname->setText(kzn_name_line + QStringLiteral("Gel break 3 speeds 2"));
    panel->qt_Delete->setText(kzn_unhide_text);
    const char *names[] = {"kzn_btn1",     "kzn_btn2",          "kzn_btn3",     "kzn_btn5",      "AdvGlowButton2",
                           "lbl_runclose", "bedt_kznname_save", "bedt_kznname", "lbl_saveprog",  "qt_Delete",
                           "ShowHiddenTempChckBx", "lbl_progmgmt", "st_kznname", "kzn_btn4a",    "kzn_btn1a",
                           "kzn_btn2a",    "kzn_btn3a"};
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        for (const char *name : names) {
            auto *c = panel->findChild<QWidget *>(QLatin1String(name));
            ASSERT_NE(c, nullptr) << name;
            EXPECT_EQ(clipped(c), "") << name << " in style " << style;
        }
        // Room below for the programs and the steps.
        EXPECT_GE(panel->proggrd->viewport()->height(), 3 * panel->proggrd->verticalHeader()->defaultSectionSize()) << "style " << style;
    }
}

TEST_F(LayoutFit, TheSearchShowsProductCustomerAndFluidWhole)
{
    TQorDataModule1 *dm = w.dataModule();
    ASSERT_TRUE(dm && dm->isConnected());
    dm->runData().insertHeader(sampleHeader(1));
    w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(3);
    w.command(QStringLiteral("datasrch_btn"))->click();
    QTableView *grid = rig.program->searchPart().view()->grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->model()->rowCount(), 1);
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        for (int c : {SearchGridModel::Product, SearchGridModel::Customer, SearchGridModel::Fluid}) {
            const QString text = grid->model()->index(0, c).data().toString();
            const int needs = grid->fontMetrics().horizontalAdvance(text);
            EXPECT_GT(grid->columnWidth(c), needs) << text.toStdString() << " in style " << style;
        }
    }
}

TEST_F(LayoutFit, QuickTestCardsShowTheirLongestValuesWhole)
{
    auto *view = w.findChild<Tfram_testlist *>();
    ASSERT_NE(view, nullptr);
    view->list().setDataModule(w.dataModule());
    ASSERT_NE(view->list().store(), nullptr);
    WizardEntries e;
    e.name = QStringLiteral("API 6-speed");
    e.holdtime = QStringLiteral("00:00:20");
    for (double rpm : {600.0, 300.0, 3.0})
        e.speeds.push_back({QString::number(rpm), QStringLiteral("0"), rpmToShearRateText(rpm, rig.st().geometry.src)});
    e.dataint = QStringLiteral("00:05"); // "Data Interval Between Speeds"
    e.powerlaw = true;
    view->list().store()->insertTemplate(templateFromWizard(e, rig.time.now(), QStringLiteral("lab")));
    w.command(QStringLiteral("testlist_btn"))->click();
    auto *cards = view->findChild<QListWidget *>(QStringLiteral("dbcrd_testlist"));
    ASSERT_NE(cards, nullptr);
    ASSERT_EQ(cards->count(), 1);
    view->qt_btn2->click(); // More: every item
    for (QSize size : {QSize(800, 720), QSize(1280, 800)}) {
        w.resize(size);
        settle();
        QListWidgetItem *card = cards->item(0);
        ASSERT_TRUE(card->text().contains(QStringLiteral("Data Interval Between Speeds"))) << card->text().toStdString();
        const QRect r = cards->visualItemRect(card);
        EXPECT_TRUE(cards->viewport()->rect().contains(QRect(r.topLeft(), QSize(r.width(), 1)))) << "the card fits the list's width";
        const QFontMetrics fm(cards->font());
        const QRect text = fm.boundingRect(QRect(0, 0, r.width() - 2 * Tfram_testlist::cardTextMargin, 100000),
                                           Qt::TextWordWrap, card->text());
        EXPECT_GE(r.height(), text.height()) << "window " << size.width();
        EXPECT_EQ(cards->textElideMode(), Qt::ElideNone);
        if (size.width() == 1280) {
            EXPECT_EQ(view->findChild<QTableWidget *>(QStringLiteral("spdsgrid_testlist"))->width(), 300) << "the speeds keep their width";
        }
    }
}

// The Quick Steps list opened as "Build/Run Step Test Templates" opens it: its default template name, its
// run group's captions and the editor's buttons show whole.
TEST_F(LayoutFit, TheQuickStepsListShowsItsDefaultNameAndCaptionsWhole)
{
    w.command(QStringLiteral("QickstepList_btn"))->click();
    auto *view = w.findChild<Tfram_quicksteplist *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Test_Name_Edit->text().startsWith(QStringLiteral("QS_")));
    ASSERT_EQ(view->Test_Name_Edit->text().size(), 20);
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        for (QSize size : {QSize(800, 720), QSize(1280, 800)}) {
            w.resize(size);
            for (int page : {0, 1}) {
                view->AdvOfficePager1->setCurrentIndex(page);
                settle();
                const std::vector<QWidget *> shown =
                    page == 0 ? std::vector<QWidget *>{view->qStepsTest_btn, view->qt_btn4, view->qst_fav_btn, view->ShowHiddenTempChckBx}
                              : std::vector<QWidget *>{view->Test_Name_Edit, view->SaveTest_Button, view->UseExistingTemp_Bttn,
                                                       view->ChckBx_overwrite, view->resetGrid_Bttn};
                for (QWidget *c : shown)
                    EXPECT_EQ(clipped(c), "") << c->objectName().toStdString() << " style " << style << " window " << size.width();
            }
        }
        w.resize(800, 720);
    }
}

// The editor's commands keep their places whatever the caption above them says (a new template with a short
// name, a loaded one with a name as long as names go), at the usual window and the smallest, in every style:
// a click aimed at "Save Template" lands on it.
TEST_F(LayoutFit, TheQuickStepsCommandsKeepTheirPlacesWhateverTheCaptionSays)
{
    w.command(QStringLiteral("QickstepList_btn"))->click();
    auto *view = w.findChild<Tfram_quicksteplist *>();
    ASSERT_NE(view, nullptr);
    view->AdvOfficePager1->setCurrentIndex(1);
    QuickStepsEditor &ed = view->list().editor();
    ed.overwriteEnabled = true;
    const std::vector<QWidget *> commands{view->AddStep_Bttn,   view->InsertStep_Bttn,      view->DeleteStep_Bttn,
                                          view->resetGrid_Bttn, view->Usewzrd_Bttn,         view->UseExistingTemp_Bttn,
                                          view->SaveTest_Button, view->ChckBx_overwrite};
    const struct {
        const char *label22, *name;
    } captions[] = {{"Creating new template:", "A"},
                    {"Edit Existing template:", "WWWWWWWWWWWWWWWWWWWW"},
                    {"Editing existing template", "Cement slurry HT 90C"},
                    {"Creating new template", "QS_13_12_26_12:04:36"}};
    expectPlacesKept(
        view, commands, int(std::size(captions)),
        [&](int i) {
            ed.Label22 = QLatin1String(captions[i].label22);
            ed.setName(QLatin1String(captions[i].name));
            view->refresh();
            return std::string(captions[i].name);
        },
        [&](const std::string &where) {
            for (QWidget *cmd : commands)
                EXPECT_EQ(clipped(cmd), "") << cmd->objectName().toStdString() << " " << where;
            const QRect caption(view->Label23->mapTo(view, QPoint(0, 0)), view->Label23->size());
            EXPECT_LE(caption.right(), view->width()) << where;
        });
}

// The KESTUN panel's editing commands, command list and program keep their places whatever the program-name
// line says (nothing yet, "Unsaved Program" after the first edit, a name as long as names go), at the smallest
// window and a larger one, in every style: a click aimed at Add lands on it. "Unsaved Program" shows whole.
TEST_F(LayoutFit, TheKestunCommandsKeepTheirPlacesWhateverTheNameLineSays)
{
    w.command(QStringLiteral("kznlist_btn"))->click();
    auto *panel = w.findChild<TKestunPanel *>();
    ASSERT_NE(panel, nullptr);
    const std::vector<QWidget *> commands{panel->kzn_btn4a, panel->kzn_btn1a, panel->kzn_btn2a, panel->kzn_btn3a,
                                          panel->kzngrd,    panel->proggrd,   panel->clb_kznlist, panel->TestData_Grid};
    const QString unsaved = kzn_name_line + kzn_unsaved_name;
    const QString lines[] = {kzn_name_line, unsaved, QStringLiteral("Program Name: Unsaved Program"),
                             kzn_name_line + QStringLiteral("WWWWWWWWWWWWWWWWWWWW"), kzn_name_line + QStringLiteral("Gel break 3 speeds 2")};
    expectPlacesKept(
        panel, commands, int(std::size(lines)),
        [&](int i) {
            panel->st_kznname->setText(lines[i]);
            return lines[i].toStdString();
        },
        [&](const std::string &where) {
            EXPECT_EQ(clipped(panel->st_kznname), "") << where;
            // A line cut to its room shows "Unsaved Program" whole.
            if (const auto *cut = qobject_cast<ElidedLabel *>(panel->st_kznname); cut && panel->st_kznname->text() == unsaved) {
                EXPECT_EQ(cut->shownText(), unsaved) << where;
            }
        });
}

TEST_F(LayoutFit, TheTorqueMultiplierAndLinearityChartsKeepAReadablePlotBelowTheirGrids)
{
    w.ShowFrame(Ttms_MainForm::TorqueMultView);
    auto *view = w.findChild<Tfram_TqMGraph *>();
    ASSERT_NE(view, nullptr);
    const struct {
        const char *grid, *chart;
    } pages[] = {{"TRQM_AdvColumnGrid1", "AdvChartView1"}, {"Lin_AdvColumnGrid1", "AdvChartView2"}};
    for (int page = 0; page < 2; ++page) {
        view->pages()->setCurrentIndex(page);
        auto *grid = view->findChild<QTableWidget *>(QLatin1String(pages[page].grid));
        auto *chart = view->findChild<QCustomPlot *>(QLatin1String(pages[page].chart));
        ASSERT_TRUE(grid && chart);
        for (int style = 0; style < appStyleCount; ++style) {
            SetAppStyle(rig.st(), style, 1);
            for (QSize size : {QSize(800, 720), QSize(1280, 800)}) {
                w.resize(size);
                settle();
                chart->replot();
                const int plot = chart->axisRect()->rect().height();
                EXPECT_GE(plot, Tfram_TqMGraph::minPlotHeight) << pages[page].chart << " style " << style << " window " << size.width();
                EXPECT_GE(chart->height(), static_cast<QWidget *>(chart)->minimumSizeHint().height()) << pages[page].chart << " style " << style;
                EXPECT_GE(grid->viewport()->height(), Tfram_TqMGraph::minGridRows * grid->verticalHeader()->defaultSectionSize())
                    << pages[page].grid << " style " << style << " window " << size.width();
                if (size.height() == 800) {
                    EXPECT_GT(plot, grid->height()) << "the chart has the larger share, style " << style;
                }
            }
            w.resize(800, 720);
        }
    }
}

// The step list of a Quick Steps run started with steps at these speeds, each with this hold and interval.
void startSteps(MainRig &rig, std::initializer_list<const char *> speeds, const char *hold, const char *interval)
{
    QuickStepsTemplate t;
    t.testid = 1;
    t.name = QStringLiteral("Layout steps");
    for (const char *rpm : speeds) {
        QuickStep s;
        s.rpm = QLatin1String(rpm);
        s.hold = QLatin1String(hold);
        s.interval = QLatin1String(interval);
        t.steps.push_back(s);
    }
    rig.program->quickStepsPart().engine().runList().start(t, false);
}

// A Quick Steps run set up as the run start does, the engine's longest texts in the step panel.
class QuickStepsLayout : public LayoutFit {
protected:
    void SetUp() override
    {
        LayoutFit::SetUp();
        view = rig.program->runPart().view();
        panel = rig.program->quickStepsPart().panel();
        ASSERT_TRUE(view && panel);
        startSteps(rig, {"50", "100", "200", "300", "200", "100"}, "00:00:06", "00:01");
        view->showRun(0, RunTables::Staging, true);
    }

    // The view set up for a run of this type while another view is shown, then shown (as the run start does).
    void setUpRun(int testType)
    {
        w.ShowFrame(-1);
        rig.st().test_type = testType;
        rig.st().start_test = true;
        view->SetupDataPanel(QStringLiteral("Data Acquistion in Progress"), 0);
        w.ShowFrame(Ttms_MainForm::DataGraphView);
        settle();
        const char *texts[8] = {"", "Step Number 3; ", "Current Speed 200; ", "No temperature Control; ",
                                "Don't wait for target temperature ",
                                "Single point data mode: one data point per step is collected; ", "Next step in 00:05",
                                "Current step is not included in power law calculation;"};
        for (int i = 0; i < 8; ++i)
            panel->Test_Statues_lbl[size_t(i)]->setText(QLatin1String(texts[i]));
        settle();
    }

    QSplitter *splitter() const { return view->findChild<QSplitter *>(QStringLiteral("QStepstesSplitter")); }
    int plotHeight() const { return view->graphPanel()->graph()->plot()->axisRect()->rect().height(); }

    // "" when every part of the step panel shows whole and the panes keep their room; otherwise what is wrong.
    std::string stepPanelFaults() const
    {
        std::string faults;
        QSplitter *s = splitter();
        for (int i = 0; i < s->count(); ++i)
            if (s->widget(i)->isVisible() && s->widget(i)->height() < s->widget(i)->minimumSizeHint().height())
                faults += " pane " + s->widget(i)->objectName().toStdString() + " below its minimum;";
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(panel->ChangeTemplate_TgleBtn), static_cast<QAbstractButton *>(panel->AddStep_Bttn),
                                   static_cast<QAbstractButton *>(panel->InsertStep_Bttn), static_cast<QAbstractButton *>(panel->DeleteStep_Bttn),
                                   static_cast<QAbstractButton *>(panel->AdvGlowButton1)})
            if (const std::string c = clipped(b); !c.empty())
                faults += " " + b->objectName().toStdString() + ": " + c + ";";
        for (QLabel *l : panel->Test_Statues_lbl) {
            const int needs = l->heightForWidth(l->width());
            const QRect inPanel(l->mapTo(panel, QPoint(0, 0)), l->size());
            if (l->height() < needs || !panel->rect().contains(inPanel))
                faults += " " + l->text().toStdString() + " cut;";
        }
        QTableWidget *g = panel->Exe_StepList_Grid;
        if (g->viewport()->height() < QuickStepsPanel::shownSteps * g->verticalHeader()->defaultSectionSize())
            faults += " the step grid shows fewer than 3 rows;";
        // Without the run's clocks beside it, the graph has the page's whole width.
        const QWidget *panes = view->findChild<QSplitter *>(QStringLiteral("QStepstesSplitter"));
        if (!view->statusPanel()->isVisible() && view->graphPanel()->width() < panes->width())
            faults += " the graph " + std::to_string(view->graphPanel()->width()) + " px of " + std::to_string(panes->width()) + " wide;";
        RawDataGrid *raw = view->rawGrid();
        if (raw->viewport()->height() < RawDataGrid::leastRows * raw->verticalHeader()->defaultSectionSize())
            faults += " the raw grid shows fewer than 3 rows;";
        if (plotHeight() < TestGraphPanel::minPlotHeight)
            faults += " plot " + std::to_string(plotHeight()) + " px high;";
        return faults;
    }

    TestExecView *view = nullptr;
    QuickStepsPanel *panel = nullptr;
};

TEST_F(QuickStepsLayout, AtTheSmallestWindowNothingOfTheStepPanelGraphOrRawRowsIsCut)
{
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        setUpRun(3);
        EXPECT_EQ(stepPanelFaults(), "") << "style " << style;
    }
    // A Quick Test afterwards: no step list, the raw rows keep their room.
    setUpRun(1);
    EXPECT_FALSE(view->stepPanel()->isVisible());
    RawDataGrid *raw = view->rawGrid();
    EXPECT_GE(raw->viewport()->height(), RawDataGrid::leastRows * raw->verticalHeader()->defaultSectionSize());
}

// The axis bar above the live plot: its captions, lists and the second-axis switch.
std::vector<QWidget *> axisBar(TestGraphPanel *g)
{
    std::vector<QWidget *> bar{g->xList(), g->timeUnits(), g->y1List(), g->secondAxis(), g->y2List()};
    for (QLabel *l : g->findChildren<QLabel *>())
        if (l->text() == QLatin1String("X Axis") || l->text() == QLatin1String("Y Axis 1"))
            bar.push_back(l);
    return bar;
}

TEST_F(QuickStepsLayout, TheAxisBarWrapsWhereTheGraphIsNarrowAndStaysOneRowWhereThereIsRoom)
{
    TestGraphPanel *graph = view->graphPanel();
    ASSERT_EQ(axisBar(graph).size(), 7u);
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        for (QSize size : {QSize(800, 720), QSize(1280, 800)}) {
            w.resize(size);
            setUpRun(1);
            int top = INT_MAX, bottom = 0; // the bar's lowest and highest middle
            for (QWidget *c : axisBar(graph)) {
                EXPECT_EQ(clipped(c), "") << c->objectName().toStdString() << " in style " << style << " window " << size.width();
                const int mid = c->mapTo(graph, c->rect().center()).y();
                top = std::min(top, mid);
                bottom = std::max(bottom, mid);
            }
            // The run's clocks beside the graph keep their column.
            TestStatusPanel *status = view->statusPanel();
            EXPECT_TRUE(status->isVisible());
            const QWidget *page = view->findChild<QScrollArea *>(QStringLiteral("scrl_datagraph"))->viewport();
            EXPECT_LE(status->mapTo(page, QPoint(status->width(), 0)).x(), page->width()) << "style " << style;
            for (QLabel *l : status->findChildren<QLabel *>()) {
                if (l->isVisible()) {
                    EXPECT_LE(l->mapTo(status, QPoint(l->width(), 0)).x(), status->width()) << l->text().toStdString() << " style " << style;
                }
            }
            EXPECT_GE(plotHeight(), TestGraphPanel::minPlotHeight) << "style " << style << " window " << size.width();
            RawDataGrid *raw = view->rawGrid();
            EXPECT_GE(raw->viewport()->height(), RawDataGrid::leastRows * raw->verticalHeader()->defaultSectionSize())
                << "style " << style << " window " << size.width();
            if (size.width() == 1280) {
                EXPECT_LT(bottom - top, graph->xList()->height() / 2) << "one row where there is room, style " << style;
            }
        }
        w.resize(800, 720);
    }
}

TEST_F(QuickStepsLayout, GraphAndStepsShareTheHeightSixToFiveWhereThereIsRoomAndShowTogetherAtTheUsualWindow)
{
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        w.resize(1280, 1024);
        settle();
        setUpRun(3);
        EXPECT_EQ(stepPanelFaults(), "") << "style " << style;
        auto *page = view->findChild<QScrollArea *>(QStringLiteral("scrl_datagraph"));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->verticalScrollBar()->isVisible()) << "the page fits the window, style " << style;
        // Shared from the splitter's real height: the raw rows at their minimum, graph : steps = 6 : 5 unless
        // the step panel needs more; the graph is not held at its least.
        const QList<int> sizes = splitter()->sizes();
        ASSERT_EQ(sizes.size(), 3);
        EXPECT_EQ(sizes[2], view->rawGrid()->minimumHeight());
        const int stepsMin = view->stepPanel()->minimumSizeHint().height();
        const int rest = sizes[0] + sizes[1];
        if (std::lround(rest * 5.0 / 11.0) >= stepsMin)
            EXPECT_NEAR(sizes[0] * 5.0, sizes[1] * 6.0, 12.0) << "style " << style;
        else
            EXPECT_EQ(sizes[1], stepsMin) << "style " << style;
        EXPECT_GT(sizes[0], splitter()->widget(0)->minimumSizeHint().height()) << "room to work, style " << style;
        EXPECT_GT(plotHeight(), TestGraphPanel::minPlotHeight) << "style " << style;

        // At the usual window the graph and the step list show together at the top of the page; the raw rows
        // give way below them.
        w.resize(1280, 800);
        setUpRun(3);
        page->verticalScrollBar()->setValue(0);
        settle();
        EXPECT_EQ(stepPanelFaults(), "") << "style " << style;
        const QWidget *steps = view->stepPanel();
        EXPECT_LE(steps->mapTo(page->viewport(), QPoint(0, steps->height())).y(), page->viewport()->height()) << "style " << style;
        w.resize(800, 720);
    }
}

} // namespace

namespace {

// Where w shows in its window: its rectangle cut to every widget that holds it (empty when hidden).
QRect shownPart(const QWidget *w)
{
    if (!w->isVisible())
        return {};
    const QWidget *top = w->window();
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return r;
}

bool shownWhole(const QWidget *w) { return w->isVisible() && shownPart(w).size() == w->size(); }

// A command of a tool bar: what a user clicks or types into.
bool isCommand(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w);
}

// The captions a tool bar's "››" menu offers for the actions it cannot show.
QStringList extensionEntries(QToolBar *bar)
{
    QStringList out;
    for (QToolButton *ext : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly))
        if (ext->isVisible() && ext->menu())
            for (QAction *a : ext->menu()->actions())
                out << a->text();
    return out;
}

QString captionOf(const QWidget *w)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    return w->objectName();
}

// "" when every command of every tool bar now shown in the window shows whole or is offered by caption in
// its bar's menu; otherwise the ones out of reach.
std::string commandsOutOfReach(QWidget *window)
{
    std::string faults;
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        if (!bar->isVisible())
            continue;
        const QStringList offered = extensionEntries(bar);
        for (QAction *a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            QWidget *holder = bar->widgetForAction(a);
            QList<QWidget *> commands;
            if (holder && isCommand(holder))
                commands << holder;
            else if (holder)
                for (QWidget *c : holder->findChildren<QWidget *>())
                    if (isCommand(c) && c->window() == window && c->isVisibleTo(holder) && !qobject_cast<QComboBox *>(c->parentWidget()))
                        commands << c;
            for (QWidget *c : commands) {
                const QString caption = captionOf(c);
                if (!shownWhole(c) && (caption.isEmpty() || !offered.contains(caption)))
                    faults += " " + bar->objectName().toStdString() + "/" + c->objectName().toStdString() + " (\"" +
                              caption.toStdString() + "\")";
            }
        }
    }
    // Bars that wrap their commands onto further rows show every one.
    for (QWidget *bar : window->findChildren<QWidget *>()) {
        if (!bar->isVisible() || !dynamic_cast<FlowLayout *>(bar->layout()))
            continue;
        for (QWidget *c : bar->findChildren<QWidget *>())
            if (isCommand(c) && c->window() == window && c->isVisibleTo(bar) && !qobject_cast<QComboBox *>(c->parentWidget()) &&
                !shownWhole(c))
                faults += " " + bar->objectName().toStdString() + "/" + c->objectName().toStdString();
    }
    return faults;
}

} // namespace

// Every view with content, as a technician brings it up, at the smallest window and larger ones, in every
// style, and every page of the ribbon: each command of each tool bar shows whole or is in a menu by caption.
TEST_F(LayoutFit, EveryCommandOfEveryToolBarIsWithinReachAtEveryWindowSize)
{
    Tfram_testlist *list = listWithOneTemplate();
    ASSERT_NE(list, nullptr);
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("advtlbrpgr_main"));
    ASSERT_NE(tabs, nullptr);
    const struct {
        const char *name;
        std::function<void()> show;
    } views[] = {
        {"data and graph", [&] { w.ShowFrame(Ttms_MainForm::DataGraphView); }},
        {"power law", [&] {
             w.ShowFrame(Ttms_MainForm::DataGraphView);
             rig.program->runPart().view()->pages()->setCurrentIndex(1);
         }},
        {"quick test", [&] {
             rig.program->runPart().view()->pages()->setCurrentIndex(0);
             w.command(QStringLiteral("testlist_btn"))->click();
             // The longest caption its delete button takes.
             list->qt_Delete->setText(QStringLiteral("Delete Selected Test Template"));
         }},
        {"data search", [&] { w.command(QStringLiteral("datasrch_btn"))->click(); }},
        {"kestun", [&] { w.command(QStringLiteral("kznlist_btn"))->click(); }},
        {"torque multiplier", [&] { w.ShowFrame(Ttms_MainForm::TorqueMultView); }},
        {"quick steps", [&] { w.command(QStringLiteral("QickstepList_btn"))->click(); }},
    };
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        for (QSize size : {QSize(800, 720), QSize(1150, 760), QSize(1280, 800)}) {
            w.resize(size);
            for (const auto &v : views) {
                v.show();
                for (int page = 0; page < tabs->count(); ++page) {
                    tabs->setCurrentIndex(page);
                    settle();
                    EXPECT_EQ(commandsOutOfReach(&w), "")
                        << v.name << ", ribbon page " << page << ", style " << style << ", window " << size.width();
                }
            }
        }
        w.resize(800, 720);
        tabs->setCurrentIndex(0);
    }
}

// At the smallest window Run Test of the Quick Test list takes a click where it shows.
TEST_F(LayoutFit, RunTestOfTheQuickTestListTakesAClickAtTheSmallestWindow)
{
    Tfram_testlist *list = listWithOneTemplate();
    ASSERT_NE(list, nullptr);
    rig.st().vktconnected = true; // Run Test is offered with an instrument
    w.command(QStringLiteral("testlist_btn"))->click();
    int headers = 0;
    list->runModal = [&](QDialog &) {
        ++headers;
        return 0;
    };
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        ASSERT_TRUE(list->qt_btn1->isEnabled());
        const QPoint at = list->qt_btn1->mapTo(&w, list->qt_btn1->rect().center());
        ASSERT_EQ(w.childAt(at), list->qt_btn1) << "style " << style;
        const int before = headers;
        QTest::mouseClick(w.childAt(at), Qt::LeftButton);
        EXPECT_EQ(headers, before + 1) << "the run's header dialog, style " << style;
    }
    rig.st().vktconnected = false;
}

// With the tool panel on, at the smallest window, every view keeps clear of the navigation bar and the
// panel and keeps at least the room it has without the panel (or all it needs): where the room is short it
// scrolls, and all of it can be scrolled to.
TEST_F(LayoutFit, WithTheToolPanelOnNoViewLiesUnderTheNavigationBarOrThePanel)
{
    w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true);
    auto *nav = w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"));
    auto *panel = w.findChild<QWidget *>(QStringLiteral("advtlpnltb_genstngs"));
    ASSERT_TRUE(nav && panel);
    auto *toolPanelBox = w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"));
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        for (QSize size : {QSize(800, 720), QSize(1280, 800)}) {
            w.resize(size);
            for (int tag = -1; tag < Ttms_MainForm::ViewCount; ++tag) {
                w.ShowFrame(tag);
                QWidget *shownView = tag < 0 ? w.findChild<QWidget *>(QStringLiteral("pnl_noview")) : w.viewWidget(tag);
                toolPanelBox->setChecked(false);
                w.resize(800, 720);
                settle();
                const QSize without = shownView->size();
                // Without the panel the views fit the smallest window: nothing to scroll sideways.
                if (auto *views = w.findChild<QScrollArea *>(QStringLiteral("scrl_views"))) {
                    EXPECT_FALSE(views->horizontalScrollBar()->isVisible()) << "view " << tag << " style " << style;
                }
                toolPanelBox->setChecked(true);
                w.resize(size);
                settle();
                const std::string where = "view " + std::to_string(tag) + " style " + std::to_string(style) + " window " +
                                          std::to_string(size.width());
                ASSERT_TRUE(panel->isVisible()) << where;
                QWidget *view = tag < 0 ? w.findChild<QWidget *>(QStringLiteral("pnl_noview")) : w.viewWidget(tag);
                const QRect shown = shownPart(view);
                ASSERT_FALSE(shown.isEmpty()) << where;
                EXPECT_FALSE(shown.intersects(shownPart(nav))) << where;
                EXPECT_FALSE(shown.intersects(shownPart(panel))) << where;
                // Not squeezed; what the room cuts off is reached by scrolling.
                EXPECT_GE(view->width(), std::min(view->minimumSizeHint().width(), without.width())) << where;
                EXPECT_GE(view->height(), std::min(view->minimumSizeHint().height(), without.height())) << where;
                const QWidget *room = view->parentWidget();
                const QScrollArea *host = nullptr;
                for (const QWidget *p = room; p && !host; p = p->parentWidget())
                    host = qobject_cast<const QScrollArea *>(p);
                ASSERT_NE(host, nullptr) << where;
                EXPECT_GE(host->horizontalScrollBar()->maximum(), view->width() - host->viewport()->width()) << where;
                EXPECT_GE(host->verticalScrollBar()->maximum(), view->height() - host->viewport()->height()) << where;
            }
        }
        w.resize(800, 720);
    }
}

// The data and graph view where the window is short (720 px high, as a 768 px laptop screen leaves it) or
// the dashboard's manual panel or the tool panel narrows it, with a run shown: the plot keeps a readable
// area in sight, nothing of the view lies over anything else, the charts' tick labels stand apart and the
// texts show whole.
namespace {

enum class Shown { StoredQuickTest, LiveQuickTest, StoredQuickSteps, LiveQuickSteps };
enum class Beside { Nothing, ManualPanel, ToolPanel };

// A run of a power-law fluid stepped down through six speeds, a row a second for three minutes, with the
// power-law rows of its sections.
const QDateTime sampleStart = sampleHeader(1).CreateDate;

std::vector<RawDataRow> sampleRawRows(int dataId)
{
    std::vector<RawDataRow> rows;
    const double speeds[] = {600, 300, 200, 100, 6, 3};
    for (int i = 0; i < 180; ++i) {
        RawDataRow r;
        r.DataID = dataId;
        r.speed = speeds[i / 30];
        r.srate = 1.7023 * r.speed;
        r.viscosity = 2000.0 * std::pow(r.srate, -0.4) * (1.0 + 0.01 * std::sin(i));
        r.sstress = r.viscosity / 100.0 * r.srate;
        r.torque = r.sstress / 40.0;
        r.temperature = 25.0 + 0.02 * i;
        r.bathtemp = 25.0;
        r.testtime = QStringLiteral("00:%1:%2.0").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        r.CreateDate = sampleStart.addSecs(i);
        rows.push_back(r);
    }
    return rows;
}

std::vector<PLDataRow> samplePLRows(int dataId)
{
    std::vector<PLDataRow> rows;
    for (int m = 1; m <= 6; ++m) {
        PLDataRow p;
        p.DataID = dataId;
        p.nprime = 0.6 + 0.004 * m;
        p.kprime = 20.0 - 0.3 * m;
        p.correlation = 0.998;
        p.avgtemp = 25.0 + 0.6 * m;
        p.testtime = QStringLiteral("00:%1:%2.0").arg(m / 2, 2, 10, QLatin1Char('0')).arg(m % 2 * 30, 2, 10, QLatin1Char('0'));
        p.disp_units = QStringLiteral("0:0:0");
        p.CreateDate = sampleStart.addSecs(30 * m);
        rows.push_back(p);
    }
    return rows;
}

// A control a technician reads or uses; what lies inside one (a drop-down's text box, a grid's headers) is
// part of it.
bool isViewControl(const QWidget *w)
{
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return !l->text().isEmpty() || !l->pixmap().isNull();
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QTabBar *>(w) || qobject_cast<const QCustomPlot *>(w);
}

// Whether `p`, which holds a control, scrolls it: a scroll area's viewport or the area itself.
bool scrolls(const QWidget *p, const QWidget *below)
{
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
        return true;
    const auto *area = qobject_cast<const QAbstractScrollArea *>(p);
    return area && area->viewport() == below;
}

// A shown control of the view: where it lies in the content of the innermost page that scrolls it (the view
// itself when none does), as far as what holds it there shows it, and where it shows in the view now.
struct PlacedControl {
    QWidget *widget;
    const QWidget *layer;
    QRect inLayer, shown;
};

// The shown controls of `view`.
std::vector<PlacedControl> viewControls(QWidget *view)
{
    std::vector<PlacedControl> out;
    for (QWidget *w : view->findChildren<QWidget *>()) {
        if (!w->isVisible() || !isViewControl(w))
            continue;
        bool inside = false;
        const QWidget *layer = nullptr;
        QRect shown(w->mapTo(view, QPoint(0, 0)), w->size());
        for (QWidget *p = w->parentWidget(), *below = w; p && p != view; below = p, p = p->parentWidget()) {
            inside = inside || isViewControl(p);
            if (!layer && scrolls(p, below))
                layer = below;
            shown &= QRect(p->mapTo(view, QPoint(0, 0)), p->size());
        }
        if (!layer)
            layer = view;
        QRect inLayer(w->mapTo(layer, QPoint(0, 0)), w->size());
        // What holds it inside the layer cuts it there.
        for (QWidget *p = w->parentWidget(); p && p != layer; p = p->parentWidget())
            inLayer &= QRect(p->mapTo(layer, QPoint(0, 0)), p->size());
        if (!inside && !inLayer.isEmpty())
            out.push_back({w, layer, inLayer, shown});
    }
    return out;
}

std::string nameOf(const QWidget *w)
{
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return "\"" + l->text().toStdString() + "\"";
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        return "\"" + b->text().toStdString() + "\"";
    return w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
}

// "" when no two shown controls of the view lie over one another.
std::string overlaps(QWidget *view)
{
    std::string faults;
    const auto controls = viewControls(view);
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t k = i + 1; k < controls.size(); ++k) {
            const PlacedControl &a = controls[i], &b = controls[k];
            // In one page's content wherever the page is scrolled to; else as they show now.
            if (a.layer == b.layer ? a.inLayer.intersects(b.inLayer) : a.shown.intersects(b.shown))
                faults += " " + nameOf(a.widget) + " over " + nameOf(b.widget) + ";";
        }
    return faults;
}

// "" when every shown text of the view shows whole: a label as high as its wrapped lines and as wide as its
// text, a drop-down as wide as its longest entry, none cut by what holds it (the pages may hide it below).
std::string textsCut(QWidget *view)
{
    std::string faults;
    for (const PlacedControl &c : viewControls(view)) {
        const QWidget *w = c.widget;
        const auto *label = qobject_cast<const QLabel *>(w);
        const auto *list = qobject_cast<const QComboBox *>(w);
        if (!label && !list)
            continue;
        if (label && label->wordWrap() && label->height() < label->heightForWidth(label->width()))
            faults += " " + nameOf(w) + " needs " + std::to_string(label->heightForWidth(label->width())) + " px high;";
        else if (label && !label->wordWrap() && label->width() < label->sizeHint().width())
            faults += " " + nameOf(w) + " needs " + std::to_string(label->sizeHint().width()) + " px wide;";
        if (list && list->width() < list->minimumSizeHint().width())
            faults += " " + nameOf(w) + " (\"" + list->currentText().toStdString() + "\") needs " +
                      std::to_string(list->minimumSizeHint().width()) + " px wide;";
        // Cut by what holds it: at a side by anything in the view (its pages scroll up and down only), above or
        // below by anything but a page.
        bool scrolled = false;
        for (const QWidget *p = w->parentWidget(), *below = w; p && p != view; below = p, p = p->parentWidget()) {
            scrolled = scrolled || scrolls(p, below);
            const QRect in(w->mapTo(p, QPoint(0, 0)), w->size());
            if (in.left() < 0 || in.right() >= p->width() || (!scrolled && (in.top() < 0 || in.bottom() >= p->height()))) {
                faults += " " + nameOf(w) + " cut by " + nameOf(p) + ";";
                break;
            }
        }
    }
    return faults;
}

// "" when the tick labels of every shown axis of the plot stand apart, measured with the axis's font, and
// each axis is labelled at two ticks at least.
std::string tickLabelsOverlap(QCustomPlot *plot)
{
    std::string faults;
    for (QCPAxis *axis : plot->axisRect()->axes()) {
        if (!axis->visible() || !axis->tickLabels())
            continue;
        const QFontMetrics fm(axis->tickLabelFont());
        const bool horizontal = axis->orientation() == Qt::Horizontal;
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> labels = axis->tickVectorLabels();
        std::vector<std::pair<double, double>> boxes;
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            const double at = axis->coordToPixel(ticks[i]);
            const double half = (horizontal ? fm.boundingRect(0, 0, 0, 0, Qt::TextDontClip, labels.value(i)).width() : fm.height()) / 2.0;
            boxes.emplace_back(at - half, at + half);
        }
        std::sort(boxes.begin(), boxes.end());
        const std::string name = plot->objectName().toStdString() + (horizontal ? " X" : " Y") + " axis";
        if (boxes.size() < 2)
            faults += " " + name + " labels " + std::to_string(boxes.size()) + " tick;";
        for (std::size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].first < boxes[i - 1].second)
                faults += " " + name + ": \"" + labels.join(QLatin1Char('|')).toStdString() + "\" over one another;";
    }
    return faults;
}

class DataViewInShortWindow : public LayoutFit, public ::testing::WithParamInterface<Shown> {
protected:
    void SetUp() override
    {
        LayoutFit::SetUp();
        view = rig.program->runPart().view();
        panel = rig.program->quickStepsPart().panel();
        dash = w.findChild<Tfram_dashboard *>();
        ASSERT_TRUE(view && panel && dash);
        const bool steps = GetParam() == Shown::StoredQuickSteps || GetParam() == Shown::LiveQuickSteps;
        const bool live = GetParam() == Shown::LiveQuickTest || GetParam() == Shown::LiveQuickSteps;
        if (steps)
            startSteps(rig, {"600", "300", "200", "100", "6", "3"}, "00:00:30", "00:05");
        rig.st().test_type = steps ? 3 : 1;
        // A title longer than the narrowest plot is wide, as the graph options may give it.
        DataGraph *graph = view->graphPanel()->graph();
        GraphOptions look = graph->ReadGraph(rig.st().autoscale);
        look.Title_text = QStringLiteral("Varnok Engineering Labs - Rheology Laboratory");
        graph->WriteGraph(look);
        TQorDataModule1 *dm = w.dataModule();
        ASSERT_TRUE(dm && dm->isConnected());
        const int id = dm->runData().insertHeader(sampleHeader(rig.st().test_type));
        if (live) {
            // As the run start prepares the view; the rows then come in as the run stores them.
            rig.st().start_test = true;
            dm->RawDataTable().clear();
            dm->PLDataTable().clear();
            view->SetupDataPanel(QStringLiteral("Data Acquistion in Progress"), 0);
            view->showRun(id, steps ? RunTables::Staging : RunTables::Permanent, true);
            view->runStarted();
            w.ShowFrame(Ttms_MainForm::DataGraphView);
            for (const RawDataRow &r : sampleRawRows(id))
                dm->RawDataTable().appendRow(r);
            for (const PLDataRow &p : samplePLRows(id))
                dm->PLDataTable().appendRow(p);
        } else {
            for (const RawDataRow &r : sampleRawRows(id))
                dm->runData().addRawRow(RunTables::Permanent, r);
            for (const PLDataRow &p : samplePLRows(id))
                dm->runData().addPLRow(RunTables::Permanent, p);
            w.send(wm_Execframe, 1, id);
        }
        ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::DataGraphView));
        if (steps) {
            // The engine's longest texts.
            const char *texts[8] = {"Test Statues: Running", "Step Number 3; ", "Current Speed 200; ", "No temperature Control; ",
                                    "Next data reading in 00:05", "Data collected with 00:05  interval", "Next step in 00:25 ",
                                    "Current step is not included in power law calculation;"};
            for (int i = 0; i < 8; ++i)
                panel->Test_Statues_lbl[size_t(i)]->setText(QLatin1String(texts[i]));
        }
        settleLayout();
    }
    void TearDown() override
    {
        rig.st().start_test = false;
        LayoutFit::TearDown();
    }

    // Events handled until the window's widgets keep their places for a few turns of the event loop (a
    // change of a least size travels up the layouts a turn at a time before anything moves).
    void settleLayout()
    {
        QString before;
        for (int turn = 0, still = 0; turn < 100; ++turn) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QString now;
            for (const QWidget *c : w.findChildren<QWidget *>())
                if (c->isVisible())
                    now += QStringLiteral("%1,%2,%3,%4;").arg(c->x()).arg(c->y()).arg(c->width()).arg(c->height());
            still = now == before ? still + 1 : 0;
            if (still == 5)
                return;
            before = now;
        }
        ADD_FAILURE() << "the window's layout does not settle";
    }

    void place(Beside beside, QSize size)
    {
        const bool manual = beside == Beside::ManualPanel;
        if (dash->entryColumnShown() != manual) {
            dash->rpm_btn->setChecked(manual);
            dash->fram_dashboard1rpm_btnClick(dash->rpm_btn);
        }
        w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(0);
        // The manual panel as it was first seen: beside the Lip Seal page of the ribbon.
        w.findChild<QTabWidget *>(QStringLiteral("advtlbrpgr_main"))->setCurrentIndex(manual ? 3 : 0);
        w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(beside == Beside::ToolPanel);
        w.resize(size);
    }

    // The part `part` of `target` (its whole rectangle when empty) scrolled into sight, as far as each scroll
    // area that holds it can, the innermost first; "" when then it shows all its height and all its width or
    // as much as the views' own area has.
    std::string scrollTo(QWidget *target, QRect part = {})
    {
        if (part.isEmpty())
            part = target->rect();
        for (QWidget *p = target->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget()) {
                const QPoint c = target->mapTo(area->widget(), part.center());
                area->ensureVisible(c.x(), c.y(), part.width() / 2 + 1, part.height() / 2 + 1);
            }
        settleLayout();
        const QRect shown = shownPart(target) & part.translated(target->mapTo(&w, QPoint(0, 0)));
        // What the views' own area has room for, less a few pixels of the frames and margins inside it.
        const int room = w.findChild<QScrollArea *>(QStringLiteral("scrl_views"))->viewport()->width() - 8;
        if (shown.height() < part.height() || shown.width() < std::min(part.width(), room))
            return nameOf(target) + " in sight " + std::to_string(shown.width()) + " x " + std::to_string(shown.height()) + " of " +
                   std::to_string(part.width()) + " x " + std::to_string(part.height());
        return {};
    }

    // "" when the live graph's plot area is 150 px high or more and in sight once scrolled to, and the raw
    // grid keeps its least rows.
    std::string plotFaults(int &height)
    {
        QCustomPlot *plot = view->graphPanel()->graph()->plot();
        const QRect area = plot->axisRect()->rect();
        height = area.height();
        std::string faults;
        if (area.height() < TestGraphPanel::minPlotHeight)
            faults += " plot area " + std::to_string(area.height()) + " px high;";
        if (const std::string out = scrollTo(plot, area); !out.empty())
            faults += " plot area: " + out + ";";
        // The title shows whole, on as many lines as it needs.
        for (QCPLayoutElement *e : plot->plotLayout()->elements(false))
            if (auto *title = qobject_cast<QCPTextElement *>(e); title && title->visible()) {
                const QRect room = title->rect();
                const QRect needs = QFontMetrics(title->font()).boundingRect(QRect(0, 0, room.width(), 100000), title->textFlags(), title->text());
                if (needs.width() > room.width() || needs.height() > room.height())
                    faults += " the title needs " + std::to_string(needs.width()) + " x " + std::to_string(needs.height()) + " px, has " +
                              std::to_string(room.width()) + " x " + std::to_string(room.height()) + ";";
            }
        RawDataGrid *raw = view->rawGrid();
        if (raw->viewport()->height() < RawDataGrid::leastRows * raw->verticalHeader()->defaultSectionSize())
            faults += " the raw grid shows fewer than " + std::to_string(RawDataGrid::leastRows) + " rows (" +
                      std::to_string(raw->viewport()->height()) + " px for rows of " + std::to_string(raw->verticalHeader()->defaultSectionSize()) +
                      ");";
        return faults;
    }

    // "" when the named texts of the power-law page show (the shear-rate captions, the unit lists).
    std::string powerLawTextsShown()
    {
        std::string faults;
        PowerLawPage *pl = view->powerLawPage();
        QList<QWidget *> named;
        for (QLabel *l : pl->findChildren<QLabel *>())
            if (l->text().startsWith(QLatin1String("Shear Rate ")))
                named << l;
        if (named.size() != 4)
            faults += " " + std::to_string(named.size()) + " shear-rate captions;";
        for (UnitKind k : {UnitKind::Viscosity, UnitKind::Temperature, UnitKind::KPrime})
            named << pl->unitList(k);
        for (QWidget *n : named)
            if (const std::string out = scrollTo(n); !out.empty())
                faults += " " + out + ";";
        return faults;
    }

    TestExecView *view = nullptr;
    QuickStepsPanel *panel = nullptr;
    Tfram_dashboard *dash = nullptr;
};

TEST_P(DataViewInShortWindow, TheGraphKeepsItsRoomAndNothingLiesOverAnythingInEveryStateAndStyle)
{
    const struct {
        const char *name;
        Beside beside;
        QSize size;
    } states[] = {
        {"800x720", Beside::Nothing, {800, 720}},          {"800x720 manual panel", Beside::ManualPanel, {800, 720}},
        {"800x720 tool panel", Beside::ToolPanel, {800, 720}}, {"1366x720", Beside::Nothing, {1366, 720}},
        {"1366x720 manual panel", Beside::ManualPanel, {1366, 720}}, {"1366x720 tool panel", Beside::ToolPanel, {1366, 720}},
        {"1280x1024", Beside::Nothing, {1280, 1024}}, {"1280x1024 manual panel", Beside::ManualPanel, {1280, 1024}},
        {"1280x1024 tool panel", Beside::ToolPanel, {1280, 1024}},
    };
    const bool steps = GetParam() == Shown::StoredQuickSteps || GetParam() == Shown::LiveQuickSteps;
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        std::map<std::string, int> plots;
        for (const auto &s : states) {
            place(s.beside, s.size);
            for (int page : {0, 1}) {
                view->pages()->setCurrentIndex(page);
                settleLayout();
                const std::string where = std::string(s.name) + (page ? ", power law" : ", data & graph") + ", style " + std::to_string(style);
                if (page == 0) {
                    EXPECT_EQ(plotFaults(plots[s.name]), "") << where;
                    EXPECT_EQ(tickLabelsOverlap(view->graphPanel()->graph()->plot()), "") << where;
                    if (steps) {
                        EXPECT_EQ(scrollTo(panel->Test_Statues_lbl[5]), "") << where;
                    }
                } else {
                    EXPECT_EQ(powerLawTextsShown(), "") << where;
                    EXPECT_EQ(tickLabelsOverlap(view->powerLawPage()->chart()), "") << where;
                }
                EXPECT_EQ(overlaps(view), "") << where;
                EXPECT_EQ(textsCut(view), "") << where;
            }
        }
        // More room, a larger plot; where there is room the graph has the larger share.
        EXPECT_GT(plots["1280x1024"], plots["1366x720"]) << "style " << style;
        place(Beside::Nothing, {1280, 1024});
        view->pages()->setCurrentIndex(0);
        settleLayout();
        EXPECT_GT(view->graphPanel()->height(), 2 * view->rawGrid()->height()) << "style " << style;
        EXPECT_GT(plots["1280x1024 manual panel"], plots["800x720 manual panel"]) << "style " << style;
        place(Beside::Nothing, {800, 720});
    }
}

std::string shownName(const ::testing::TestParamInfo<Shown> &info)
{
    static const char *const names[] = {"StoredQuickTest", "LiveQuickTest", "StoredQuickSteps", "LiveQuickSteps"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Runs, DataViewInShortWindow,
                         ::testing::Values(Shown::StoredQuickTest, Shown::LiveQuickTest, Shown::StoredQuickSteps, Shown::LiveQuickSteps),
                         shownName);

} // namespace
