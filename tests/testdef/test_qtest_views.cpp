// The wizard window, the header dialog and the Quick Test list view, offscreen, on a real database.
#include "core/globalvars.h"
#include "datastore/sqlexec.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testdef/testheaderdialog.h"
#include "widgets/numedit.h"
#include "widgets/timeedit.h"

#include "qtestrig.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using kvtest::QuickTestRig;

namespace {

// Each test is run once for each database backend. The test is skipped when that backend is not
// available.
class QuickTestViews : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!kvtest::backendAvailable(GetParam()))
            GTEST_SKIP();
        // The C locale fixes the expected texts; the locale test sets its own locale through a
        // guard.
        QLocale::setDefault(QLocale::c());
        // The rig provides the shared state, the recorded dialogs, the clock, the database, the
        // store and the dispatcher for one test.
        rig = std::make_unique<QuickTestRig>(GetParam());
        ASSERT_TRUE(rig->connected);
    }
    // The event goes straight to the widget, so no window has to be shown or active. The tests
    // focus a field this way before setting its text where the wizard couples it to a partner
    // field.
    static void focus(QWidget *w)
    {
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(w, &in);
    }
    // The item must already exist, so the row count is set first. Setting its text runs the
    // wizard's handlers, as the converted cells below show.
    static void cell(QTableWidget *g, int r, int c, const QString &text) { g->item(r, c)->setText(text); }
    std::unique_ptr<QuickTestRig> rig;
};

TEST_P(QuickTestViews, WizardPagesMakeAStoredTemplateWithItsSpeeds)
{
    // The lambda hands the wizard the list's store each time it is called.
    TTestWizForm wiz(rig->state, rig->dialogs, rig->clock, [this] { return rig->list->store(); });
    wiz.FormShow();
    EXPECT_EQ(wiz.lbl_subtitle->text(), QStringLiteral("Quickly Create API Tests"));
    // nextPage returns whether the page was left; here it goes from page 1 to page 2.
    ASSERT_TRUE(wiz.nextPage());
    EXPECT_EQ(wiz.page(), 2);

    wiz.numspdsedt->setValue(3);
    cell(wiz.spdsgrid, 0, 1, QStringLiteral("100"));
    // Typing an rpm fills the shear-rate cell: 100 × 1.32.
    EXPECT_EQ(wiz.spdsgrid->item(0, 3)->text(), QStringLiteral("132.000")) << "rpm x 1.32";
    cell(wiz.spdsgrid, 1, 3, QStringLiteral("66"));
    // Typing a shear rate fills the rpm cell: 66 / 1.32 = 50.
    EXPECT_EQ(wiz.spdsgrid->item(1, 1)->text(), QStringLiteral("50.0")) << "1/sec / 1.32";
    // Row 3 still empty: the page refuses.
    EXPECT_FALSE(wiz.nextPage());
    EXPECT_EQ(wiz.page(), 2);
    EXPECT_EQ(rig->dialogs.texts().last(), QStringLiteral("One or more of the cells in the ramp speeds grid is invalid."));
    cell(wiz.spdsgrid, 2, 1, QStringLiteral("300"));
    // Growing the grid to five rows keeps the typed rows. New rows get their number in column 0
    // and "0" in column 2.
    wiz.numspdsedt->setValue(5);
    EXPECT_EQ(wiz.spdsgrid->item(0, 1)->text(), QStringLiteral("100")) << "rows typed stay";
    EXPECT_EQ(wiz.spdsgrid->item(4, 0)->text(), QStringLiteral("5"));
    EXPECT_EQ(wiz.spdsgrid->item(4, 2)->text(), QStringLiteral("0"));
    cell(wiz.spdsgrid, 3, 1, QStringLiteral("600"));
    cell(wiz.spdsgrid, 4, 1, QStringLiteral("3"));
    wiz.mskedt_holdtime->setText(QStringLiteral("00:00:03"));
    // Leaving the page raises the 3 s hold time to 5 s.
    ASSERT_TRUE(wiz.nextPage());
    EXPECT_EQ(wiz.mskedt_holdtime->displayText(), QStringLiteral("00:00:05")) << "raised to 5 s";

    // Page 3: the mix step.
    EXPECT_EQ(wiz.page(), 3);
    // The mix panel stays hidden until its box is ticked.
    EXPECT_TRUE(wiz.pnl_mix->isHidden());
    wiz.chk_domix->setChecked(true);
    EXPECT_FALSE(wiz.pnl_mix->isHidden());
    focus(wiz.edt_mixrpm);
    wiz.edt_mixrpm->setText(QStringLiteral("200.0"));
    // 200 × 1.32 = 264.0 appears in the mix shear-rate field.
    EXPECT_EQ(wiz.edt_sr->text().trimmed(), QStringLiteral("264.0"));
    wiz.edt_duration->setText(QStringLiteral("00:01:00"));
    wiz.edt_mixdataint->setText(QStringLiteral("00:02"));
    ASSERT_TRUE(wiz.nextPage());
    // The 2 s mix data interval was raised to 00:05 on leaving the page.
    EXPECT_EQ(wiz.edt_mixdataint->displayText(), QStringLiteral("00:05"));

    // Page 4: temperature; the power-law box elsewhere does not show the panel.
    EXPECT_EQ(wiz.page(), 4);
    EXPECT_TRUE(wiz.pnl_tmpt->isHidden());
    wiz.ck_plaw->setChecked(true);
    EXPECT_TRUE(wiz.pnl_tmpt->isHidden());
    wiz.ck_dotmpt->setChecked(true);
    EXPECT_FALSE(wiz.pnl_tmpt->isHidden());
    wiz.edt_tmpt->setText(QStringLiteral("60.0"));
    wiz.edt_tmptrmp->setText(QStringLiteral("15"));
    wiz.ck_waitmpt->setChecked(true);
    focus(wiz.edt_tmptsr);
    wiz.edt_tmptsr->setText(QStringLiteral("132"));
    // 132 / 1.32 = 100 appears in the temperature rpm field.
    EXPECT_EQ(wiz.edt_tmptrpm->text().trimmed(), QStringLiteral("100.0"));
    ASSERT_TRUE(wiz.nextPage());

    // Page 5: data collection.
    EXPECT_TRUE(wiz.edt_dataint->isEnabled());
    wiz.rb_data[0]->setChecked(true);
    // The first data-mode button turns off the interval field; it is stored as datamode 0 below.
    EXPECT_FALSE(wiz.edt_dataint->isEnabled());
    ASSERT_TRUE(wiz.nextPage());

    // Page 6: 5 speeds x 5 s + 60 s mix.
    EXPECT_EQ(wiz.lbl_ramptime->text(), QStringLiteral("00:01:25"));
    wiz.spn_loops->setValue(4);
    // 4 loops × 85 s = 340 s, which is 00:05:40.
    EXPECT_EQ(wiz.lbl_totaltime->text(), QStringLiteral("00:05:40"));
    ASSERT_TRUE(wiz.nextPage());

    EXPECT_EQ(wiz.page(), 7);
    // The name field enforces the same 20-character limit as the template rules.
    EXPECT_EQ(wiz.edt_testname->maxLength(), 20);
    wiz.edt_testname->setText(QStringLiteral("Wizard made"));
    // Finish returns the new template's id. On failure the dialogs' texts are printed.
    const int id = wiz.wizpage7FinishButtonClick();
    ASSERT_GT(id, 0) << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rig->dialogs.texts().last(), QStringLiteral("Quick Test Saved Successfully!"));

    const auto t = rig->store().load(id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, QStringLiteral("Wizard made"));
    EXPECT_EQ(t->numspeeds, 5);
    EXPECT_EQ(t->holdtime, QStringLiteral("00:00:05"));
    EXPECT_EQ(t->mixstep, 1);
    EXPECT_DOUBLE_EQ(t->mixrpm, 200);
    EXPECT_EQ(t->mixtime, QStringLiteral("00:01:00"));
    EXPECT_EQ(t->mixinterval, QStringLiteral("00:05"));
    EXPECT_EQ(t->dotemp, 1);
    EXPECT_DOUBLE_EQ(t->temperature, 60);
    EXPECT_EQ(t->tempramptime, 15);
    EXPECT_EQ(t->waitfortemp, 1);
    EXPECT_DOUBLE_EQ(t->temprpm, 100);
    EXPECT_EQ(t->datamode, 0);
    EXPECT_EQ(t->powerlaw, 1);
    EXPECT_EQ(t->numramps, 4);
    // The creator is the rig state's current user.
    EXPECT_EQ(t->CreatedBy, QStringLiteral("ann"));
    // 50 comes from the shear rate typed into row 2 (66 / 1.32).
    const double rpms[] = {100, 50, 300, 600, 3};
    ASSERT_EQ(t->speeds.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t->speeds[size_t(i)].spdindex, i + 1);
        EXPECT_DOUBLE_EQ(t->speeds[size_t(i)].speed, rpms[i]);
        // The tolerance allows for the stored rate being rounded.
        EXPECT_NEAR(t->speeds[size_t(i)].srate, rpms[i] * 1.32, 0.006);
    }
}

TEST_P(QuickTestViews, WizardReadsTheSpeedCellsItWritesInLocalesWithTheirOwnDigits)
{
    for (const char *locale : {"ar_EG", "fa_IR", "bn_BD", "mr_IN"}) {
        SCOPED_TRACE(locale);
        kvtest::LocaleGuard l(QString::fromLatin1(locale));
        TTestWizForm wiz(rig->state, rig->dialogs, rig->clock, [this] { return rig->list->store(); });
        wiz.FormShow();
        ASSERT_TRUE(wiz.nextPage());
        cell(wiz.spdsgrid, 0, 1, QStringLiteral("600"));
        // The cell holds exactly what rpmToShearRateText writes in that locale.
        EXPECT_EQ(wiz.spdsgrid->item(0, 3)->text(), rpmToShearRateText(600, 1.32)) << "written in the locale's digits";
        ASSERT_TRUE(wiz.nextPage()) << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
        // setPage jumps to the last page without the checks of the pages in between, so their
        // defaults are used.
        wiz.setPage(7);
        wiz.edt_testname->setText(QString::fromLatin1(locale));
        const int id = wiz.wizpage7FinishButtonClick();
        ASSERT_GT(id, 0) << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
        const auto t = rig->store().load(id);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->speeds.size(), 1u);
        EXPECT_DOUBLE_EQ(t->speeds[0].speed, 600);
        // The stored rate is 792, read back from the locale's digits.
        EXPECT_DOUBLE_EQ(t->speeds[0].srate, 792);
    }
}

// A speed the instrument cannot turn at that reached the grid without being typed (its cells refuse it as it
// is typed) is refused again by Finish, in the cell's words: no template holds it.
TEST_P(QuickTestViews, FinishStoresNoSpeedTheInstrumentCannotTurnAt)
{
    TTestWizForm wiz(rig->state, rig->dialogs, rig->clock, [this] { return rig->list->store(); });
    wiz.FormShow();
    // The window is shown because key clicks and mouse clicks are sent to visible widgets.
    wiz.show();
    // setPage skips page 2's checks, so 5000 reaches the grid and only Finish can refuse it.
    wiz.setPage(2);
    wiz.numspdsedt->setValue(2);
    cell(wiz.spdsgrid, 0, 1, QStringLiteral("100"));
    cell(wiz.spdsgrid, 1, 1, QStringLiteral("5000"));
    wiz.setPage(7);
    QTest::keyClicks(wiz.edt_testname, QStringLiteral("Too fast"));
    QTest::mouseClick(wiz.btn_finish, Qt::LeftButton);
    // Exactly one message is recorded, in the cell's words.
    EXPECT_EQ(rig->dialogs.texts(), QStringList{QStringLiteral("\"5000\" is not a speed of 0 to 1000 rpm.")});
    EXPECT_TRUE(wiz.isVisible()) << "the wizard stays to mend it";
    // The store holds no template at all after the refusal.
    EXPECT_TRUE(rig->store().templates(QString(), true).empty());
}

TEST_P(QuickTestViews, WizardUntickedMixAndNoShearFactor)
{
    // A src of 0 leaves the wizard with no shear factor.
    rig->state.geometry.src = 0;
    TTestWizForm wiz(rig->state, rig->dialogs, rig->clock, [this] { return rig->list->store(); });
    wiz.FormShow();
    wiz.setPage(3);
    wiz.chk_domix->setChecked(true);
    wiz.edt_mixrpm->setText(QStringLiteral("500.0"));
    wiz.edt_duration->setText(QStringLiteral("00:02:00"));
    focus(wiz.edt_sr);
    wiz.edt_sr->setText(QStringLiteral("66"));
    // With no factor, typing a shear rate does not change the mix rpm.
    EXPECT_EQ(wiz.edt_mixrpm->text().trimmed(), QStringLiteral("500.0")) << "no factor, no change";
    // Unticking the mix resets the duration to 00:00:00 and the mix rpm to 0.
    wiz.chk_domix->setChecked(false);
    EXPECT_EQ(wiz.edt_duration->displayText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(enteredNumber(wiz.edt_mixrpm->text()).value_or(-1), 0);
}

TEST_P(QuickTestViews, HeaderDialogRefusesBadEntriesAndCreatesTheRow)
{
    const QSqlDatabase db = rig->tdb->db();
    // Two products are inserted; the combo lists them in alphabetical order, so "Brine" comes
    // first.
    for (const char *p : {"Mud", "Brine"})
        insertRow(db, rig->tdb->dialect(), QStringLiteral("qor_products"), {{QStringLiteral("name"), QString::fromLatin1(p)}});
    rig->state.test_number = rig->addTemplate(QStringLiteral("T"));
    // rows counts the header rows stored so far.
    auto rows = [&] { return scalar(db, rig->tdb->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_testhdr"))->toInt(); };

    TTestHeaderForm dlg(rig->state, rig->dialogs, *rig->dm, rig->clock);
    dlg.tst_type = 1;
    ASSERT_TRUE(dlg.FormShow());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Test Header Parameters"));
    ASSERT_EQ(dlg.DBLookupComboBox1->count(), 2);
    EXPECT_EQ(dlg.DBLookupComboBox1->itemText(0), QStringLiteral("Brine"));
    EXPECT_TRUE(dlg.DBLookupComboBox1->currentText().isEmpty()) << "empty at first";
    EXPECT_EQ(dlg.DBLookupComboBox2->count(), 0) << "an empty list leaves the choice empty";
    // The location field stops at 20 characters, so 25 typed become 20.
    dlg.DBEdit1->setText(QString(25, QLatin1Char('L')));
    EXPECT_EQ(dlg.DBEdit1->text().size(), 20) << "the location stops at 20";

    // Index 1 is "Mud" because of the sorted order.
    dlg.DBLookupComboBox1->setCurrentIndex(1);
    // DBEdit2 holds the BHT; "warm" is refused and no row is written.
    dlg.DBEdit2->setText(QStringLiteral("warm"));
    dlg.btn_ok->click();
    EXPECT_EQ(rig->dialogs.texts().last(), QStringLiteral("BHT must be a number."));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(rows(), 0);

    // A comma decimal is accepted and stored as 75.5.
    dlg.DBEdit2->setText(QStringLiteral("75,5"));
    dlg.btn_ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // tst_index is the id of the header row just created.
    ASSERT_GT(dlg.tst_index, 0);
    const auto h = rig->dm->runData().header(dlg.tst_index);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->product, QStringLiteral("Mud"));
    EXPECT_DOUBLE_EQ(h->bht.value_or(0), 75.5);
    EXPECT_EQ(h->location, QString(20, QLatin1Char('L')));

    TTestHeaderForm cancelled(rig->state, rig->dialogs, *rig->dm, rig->clock);
    ASSERT_TRUE(cancelled.FormShow());
    cancelled.btn_cancel->click();
    // Cancel leaves tst_index at 0 and writes no row.
    EXPECT_EQ(cancelled.tst_index, 0);
    EXPECT_EQ(rows(), 1) << "cancel stores nothing";

    // The template is deleted (on another workstation) while its header is being filled in: OK says so and
    // closes the dialog, and no header names the template.
    const int gone = rig->addTemplate(QStringLiteral("Gone"));
    rig->state.test_number = gone;
    TTestHeaderForm late(rig->state, rig->dialogs, *rig->dm, rig->clock);
    late.tst_type = 1;
    ASSERT_TRUE(late.FormShow());
    late.show();
    // The template is deleted through a second connection named "other", so the dialog's own
    // connection only sees it gone.
    QuickTestStore(rig->tdb->connect(QStringLiteral("other")), rig->tdb->dialect()).deleteTemplate(gone);
    QTest::mouseClick(late.btn_ok, Qt::LeftButton);
    // The message names the id of the missing template.
    EXPECT_EQ(rig->dialogs.texts().last(), QStringLiteral("The Quick Test template %1 does not exist.").arg(gone));
    EXPECT_FALSE(late.isVisible());
    EXPECT_EQ(late.result(), QDialog::Rejected);
    EXPECT_EQ(late.tst_index, 0);
    EXPECT_EQ(rows(), 1);
}

// The header filled as a technician fills it, each entry typed and Tab pressed: every entry reaches the
// column of the field it was shown beside (Location is shown before Fluid).
TEST_P(QuickTestViews, HeaderFilledWithTabStoresEachEntryInItsColumn)
{
    rig->state.test_number = rig->addTemplate(QStringLiteral("T"));
    TTestHeaderForm dlg(rig->state, rig->dialogs, *rig->dm, rig->clock);
    dlg.tst_type = 1;
    ASSERT_TRUE(dlg.FormShow());
    dlg.show();
    // The dialog must be the active window so that focusWidget and Tab follow its tab order.
    QApplication::setActiveWindow(&dlg);
    dlg.DBLookupComboBox1->setFocus();
    // Each entry goes into whichever field has focus after the previous Tab. The tab order
    // therefore decides which column each entry is stored in.
    for (const char *typed : {"Drilling mud", "Acme", "Yard 7", "Water based", "82.5"}) {
        QWidget *field = QApplication::focusWidget();
        ASSERT_NE(field, nullptr) << typed;
        QTest::keyClicks(field, QLatin1String(typed));
        QTest::keyClick(field, Qt::Key_Tab);
    }
    dlg.btn_ok->click();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << rig->dialogs.texts().join(QLatin1Char('\n')).toStdString();
    const auto h = rig->dm->runData().header(dlg.tst_index);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->product, QStringLiteral("Drilling mud"));
    EXPECT_EQ(h->customer, QStringLiteral("Acme"));
    EXPECT_EQ(h->location, QStringLiteral("Yard 7"));
    EXPECT_EQ(h->fluid, QStringLiteral("Water based"));
    EXPECT_DOUBLE_EQ(h->bht.value_or(0), 82.5);
}

TEST_P(QuickTestViews, ListViewRunsTheChosenTemplateOnlyWithAnInstrument)
{
    // The template has 4 speeds and one run.
    const int id = rig->addTemplate(QStringLiteral("Viewed"), 4);
    rig->addRun(id);
    Tfram_testlist view(*rig->list, rig->state, rig->dialogs, rig->clock);
    // The store's cards are filled before the view reads them.
    rig->list->FillTestCards();
    view.refresh();
    EXPECT_EQ(view.dbcrd_testlist->count(), 1);
    EXPECT_TRUE(view.dbcrd_testlist->item(0)->text().startsWith(QStringLiteral("Viewed\n")));
    EXPECT_EQ(view.spdsgrid_testlist->rowCount(), 4);
    EXPECT_EQ(view.TestData_Grid->rowCount(), 1);
    EXPECT_EQ(view.Label24->text(), QStringLiteral("There is one result associated with Viewed template "));
    EXPECT_EQ(view.qt_Delete->text(), QStringLiteral("Hide Selected Template"));
    EXPECT_FALSE(view.dbcrd_testlist->item(0)->text().contains(QStringLiteral("Test #"))) << "fewer items shown";
    // Ticking qt_btn2 shows more on each card, including the template number.
    view.qt_btn2->setChecked(true);
    EXPECT_TRUE(view.dbcrd_testlist->item(0)->text().contains(QStringLiteral("Test #: %1").arg(id)));

    rig->state.vktconnected = false;
    // The run button is enabled only when an instrument is connected and no test is running.
    view.updateRunButton();
    EXPECT_FALSE(view.qt_btn1->isEnabled());
    rig->state.vktconnected = true;
    rig->state.test_running = true;
    view.updateRunButton();
    EXPECT_FALSE(view.qt_btn1->isEnabled());
    rig->state.test_running = false;
    view.updateRunButton();
    ASSERT_TRUE(view.qt_btn1->isEnabled());

    // runModal is replaced so the header dialog returns at once. It types a location and presses
    // OK, and its result decides whether the run goes ahead.
    view.runModal = [](QDialog &d) {
        auto &h = static_cast<TTestHeaderForm &>(d);
        h.DBEdit1->setText(QStringLiteral("Bay 2"));
        h.btn_ok->click();
        return d.result();
    };
    // Earlier messages are cleared so the count below covers only this click.
    rig->dispatcher.sent.clear();
    view.qt_btn1->click();
    // The click sends a single execute-test message and records the test type and template in the
    // state.
    ASSERT_EQ(rig->dispatcher.sent.size(), 1);
    EXPECT_EQ(rig->dispatcher.sent[0].msg, wm_executetest);
    EXPECT_EQ(rig->state.test_type, 1);
    EXPECT_EQ(rig->state.test_number, id);
    // The header made by the click carries the location typed in the dialog.
    EXPECT_EQ(rig->dm->runData().header(rig->state.testnumber)->location, QStringLiteral("Bay 2"));
    EXPECT_EQ(view.TestData_Grid->rowCount(), 2) << "the new run is listed";
}

TEST_P(QuickTestViews, ResultsGridPointsAtItsIndicatorColumnAndShowsTheRunFromIt)
{
    const int id = rig->addTemplate(QStringLiteral("Pointed"), 2);
    rig->addRun(id);
    Tfram_testlist view(*rig->list, rig->state, rig->dialogs, rig->clock);
    // The view is shown and sized so that mouse positions fall on real widgets.
    view.resize(900, 700);
    view.show();
    rig->list->FillTestCards();
    view.refresh();
    ASSERT_EQ(view.TestData_Grid->rowCount(), 1);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("lbl_tmplmgmt"))->text(), QStringLiteral("Template Management  "));

    QHeaderView *indicator = view.TestData_Grid->verticalHeader();
    QWidget *cells = view.TestData_Grid->viewport();
    const struct {
        QWidget *over;
        Qt::CursorShape cursor;
        const char *hint;
    } moves[] = {
        {indicator, Qt::PointingHandCursor, "Double click to view selected data."},
        {cells, Qt::ArrowCursor, "Data associated with selected template."},
        {indicator, Qt::PointingHandCursor, "Double click to view selected data."},
    };
    for (const auto &m : moves) {
        // The move is sent at the middle of the target, 5 pixels down, which is inside the first
        // row.
        QMouseEvent move(QEvent::MouseMove, QPointF(m.over->width() / 2.0, 5), QPointF(m.over->mapToGlobal(QPoint(0, 5))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m.over, &move);
        // Only the row indicator shows the pointing hand, and the grid's tooltip follows it. The
        // third move checks that both switch back.
        EXPECT_EQ(indicator->cursor().shape(), m.cursor) << m.hint;
        EXPECT_EQ(view.TestData_Grid->toolTip(), QString::fromLatin1(m.hint));
    }

    // A double click on the row's indicator shows that run.
    rig->dispatcher.sent.clear();
    // Emitting the signal stands for a double click on row 0's indicator.
    emit indicator->sectionDoubleClicked(0);
    ASSERT_EQ(rig->dispatcher.sent.size(), 1);
    EXPECT_EQ(rig->dispatcher.sent[0].msg, wm_Execframe);
    // The message's lParam is the number in column 2 of that row.
    EXPECT_EQ(rig->dispatcher.sent[0].lParam, view.TestData_Grid->item(0, 2)->text().toInt());
}

// Both backends run every test; paramName names each instance after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, QuickTestViews, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), kvtest::paramName);

} // namespace
