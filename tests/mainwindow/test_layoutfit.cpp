// The window at its smallest size (800 x 720) in every style of the Style list: no caption of the
// controls a technician reads is wider than its control or cut by what holds it, the raw-data grid has
// room for ten rows, and the stored-run search shows its free texts whole.
#include "mainrig.h"

#include "datastore/datamodule.h"
#include "datastore/rundata.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/searchpart.h"
#include "testrun/rundataview.h"
#include "testrun/testexecview.h"
#include "widgets/appstyles.h"
#include "widgets/datagraph.h"
#include "widgets/graphoptsdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>

#include <gtest/gtest.h>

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

TEST_F(LayoutFit, TheRawDataGridHasRoomForTenRowsAndTheGraphTitleEditShowsItsTitle)
{
    w.ShowFrame(Ttms_MainForm::DataGraphView);
    TestExecView *view = rig.program->runPart().view();
    auto *grid = view->findChild<RawDataGrid *>(QStringLiteral("rawdatagrd"));
    ASSERT_NE(grid, nullptr);
    for (int style = 0; style < appStyleCount; ++style) {
        SetAppStyle(rig.st(), style, 1);
        settle();
        EXPECT_GE(grid->viewport()->height(), RawDataGrid::shownRows * grid->verticalHeader()->defaultSectionSize())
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

TEST_F(LayoutFit, TheSearchShowsProductCustomerAndFluidWhole)
{
    TQorDataModule1 *dm = w.dataModule();
    ASSERT_TRUE(dm && dm->isConnected());
    TestHeaderRow h;
    h.ser_num = QStringLiteral("SIM0001");
    h.test_num = QStringLiteral("QT-0412");
    h.product = QStringLiteral("Drilling mud 12 ppg");
    h.customer = QStringLiteral("Northfield Energy");
    h.location = QStringLiteral("Field trailer");
    h.fluid = QStringLiteral("Water based mud");
    h.CreatedBy = QStringLiteral("jdoe");
    h.CreateDate = QDateTime(QDate(2026, 11, 3), QTime(8, 40));
    h.testtype = 1;
    h.TestId = 1;
    dm->runData().insertHeader(h);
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

} // namespace
