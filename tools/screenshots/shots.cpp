#include "shots.h"

#include "core/clock.h"
#include "core/globalvars.h"
#include "datastore/sqlexec.h"
#include "instrument/vktcomms.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/dbconnectdialog.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/policyeditor.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/runpart.h"
#include "mainwindow/searchpart.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/securitypart.h"
#include "mainwindow/securitysettings.h"
#include "mainwindow/servicepart.h"
#include "service/calibrationwizardview.h"
#include "service/lincheckwindow.h"
#include "service/sealhistorywindow.h"
#include "service/tqmgraphview.h"
#include "service/tqmultpanelview.h"
#include "service/memorylogview.h"
#include "service/vktmemmapwindow.h"
#include "testdef/kestuneditorview.h"
#include "testdef/qstepspickerdialog.h"
#include "testdef/qstepsview.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testdef/testheader.h"
#include "testdef/testheaderdialog.h"
#include "mainwindow/qstepsnamedialog.h"
#include "testrun/qstepspanelview.h"
#include "testrun/quickstepsengine.h"
#include "testrun/testexecview.h"
#include "widgets/appstyles.h"
#include "widgets/graphoptsdialog.h"
#include "widgets/numedit.h"
#include "widgets/smartmessage.h"
#include "widgets/smoothmsgdlg.h"
#include "widgets/timeedit.h"
#include "widgets/tracepanel.h"
#include "widgets/widgetdialogs.h"

#include <QDir>
#include <QAbstractButton>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolBox>
#include <QCheckBox>
#include <QMessageBox>
#include <QGroupBox>
#include <QToolButton>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTabWidget>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include <cmath>

using kv::Ttms_MainForm;

namespace kvshots {

namespace {

void ribbonPage(Ttms_MainForm &w, int index) { w.findChild<QTabWidget *>(QStringLiteral("advtlbrpgr_main"))->setCurrentIndex(index); }

// The dashboard's entry column and the tool panel with the option groups open.
void dashboardAndOptions(Ttms_MainForm &w)
{
    if (auto *dash = w.findChild<kv::Tfram_dashboard *>()) {
        if (!dash->rpm_btn->isChecked())
            dash->rpm_btn->click();
        dash->PID_Ctrl_Panel->show();
    }
    w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true);
}

kv::Tfram_testlist *quickTestList(Ttms_MainForm &w) { return w.findChild<kv::Tfram_testlist *>(); }

// Two templates made through the wizard's storage and one stored run, once.
void sampleTemplates(Ttms_MainForm &w)
{
    static bool made = false;
    kv::Tfram_testlist *view = quickTestList(w);
    if (made || !view)
        return;
    view->list().setDataModule(w.dataModule());
    kv::QuickTestStore *store = view->list().store();
    if (!store)
        return;
    made = true;
    kv::WizardEntries api;
    api.name = QStringLiteral("API 6-speed");
    api.holdtime = QStringLiteral("00:00:20");
    for (double rpm : {600.0, 300.0, 200.0, 100.0, 6.0, 3.0})
        api.speeds.push_back({QString::number(rpm), QStringLiteral("0"), kv::rpmToShearRateText(rpm, w.state().geometry.src)});
    api.powerlaw = true;
    api.ramps = 2;
    const int id = store->insertTemplate(kv::templateFromWizard(api, w.clock().now(), QStringLiteral("lab")));
    kv::WizardEntries hot = api;
    hot.name = QStringLiteral("Heat to 60 C");
    hot.dotmpt = true;
    hot.temperature = QStringLiteral("60");
    hot.tmptramp = QStringLiteral("20");
    hot.domix = true;
    hot.mixrpm = QStringLiteral("600");
    hot.mixduration = QStringLiteral("00:01:00");
    store->insertTemplate(kv::templateFromWizard(hot, w.clock().now().addSecs(60), QStringLiteral("lab")));
    w.state().test_number = id;
    kv::TestHeaderRow h = kv::newTestHeader(w.state(), 1, w.clock().now());
    try {
        w.dataModule()->runData().insertHeader(
            kv::withEntries(h, {QStringLiteral("Drilling mud"), QStringLiteral("Acme"), QStringLiteral("Yard 7"),
                                QStringLiteral("Water based"), QStringLiteral("82.5")}));
    } catch (...) {
    }
}

void quickTestView(Ttms_MainForm &w)
{
    sampleTemplates(w);
    if (QAbstractButton *b = w.command(QStringLiteral("testlist_btn")))
        b->click();
    if (kv::Tfram_testlist *v = quickTestList(w)) {
        for (int i = 0; i < int(v->list().cards().size()); ++i)
            if (v->list().cards()[size_t(i)].name.startsWith(QStringLiteral("API")))
                v->selectCard(i);
        v->refresh();
    }
}

// The wizard with sample entries on one of its pages.
Shot wizardPage(int page)
{
    return {QStringLiteral("quick-test-wizard-%1").arg(page), [](Ttms_MainForm &) {},
            [page](Ttms_MainForm &w) -> QWidget * {
                kv::Tfram_testlist *v = quickTestList(w);
                auto *wiz = new kv::TTestWizForm(w.state(), w.dialogs(), w.clock(),
                                                 [v] { return v ? v->list().store() : nullptr; }, &w);
                wiz->setAttribute(Qt::WA_DeleteOnClose);
                wiz->FormShow();
                wiz->numspdsedt->setValue(3);
                const char *rpms[] = {"600", "300", "100"};
                for (int r = 0; r < 3; ++r)
                    wiz->spdsgrid->item(r, 1)->setText(QLatin1String(rpms[r]));
                wiz->mskedt_holdtime->setText(QStringLiteral("00:00:20"));
                wiz->chk_domix->setChecked(true);
                wiz->edt_mixrpm->setCText(QStringLiteral("600.0"));
                // Typed, the speed would fill the shear rate; set from here, the shot does it.
                wiz->edt_sr->setCText(kv::rpmToShearRateText(600.0, w.state().geometry.src));
                wiz->edt_duration->setText(QStringLiteral("00:01:00"));
                wiz->ck_dotmpt->setChecked(true);
                wiz->edt_tmptrmp->setCText(QStringLiteral("20"));
                wiz->edt_tmpt->setCText(QStringLiteral("60.0"));
                wiz->edt_testname->setText(QStringLiteral("API 3-speed hot"));
                wiz->spn_loops->setValue(3);
                wiz->setPage(page);
                wiz->show();
                return wiz;
            }};
}

// The wizard's speeds page: the first speed typed over with `keys` in its cell editor (none: emptied) and Next
// clicked; the wizard stays on the page and says why beside Next.
Shot wizardNextRefused(const QString &name, const QString &keys)
{
    Shot shot = wizardPage(2);
    shot.name = name;
    const auto open = shot.grab;
    shot.grab = [open, keys](Ttms_MainForm &w) -> QWidget * {
        auto *wiz = static_cast<kv::TTestWizForm *>(open(w));
        QApplication::setActiveWindow(wiz);
        QTableWidget *g = wiz->spdsgrid;
        g->setFocus();
        g->setCurrentCell(0, 1); // the grid opens the cell's editor as it becomes current
        if (auto *box = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(0, 1)))) {
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, keys);
        }
        QTest::mouseClick(wiz->btn_next, Qt::LeftButton);
        return wiz;
    };
    return shot;
}

kv::SecurityManager &security(Ttms_MainForm &w)
{
    return static_cast<kv::SecurityPart *>(w.parts().login)->security();
}

// Shows a dialog of the window without running it modally; the shot closes (and so deletes) it.
QWidget *shown(QDialog *d)
{
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    return d;
}

// The calibration wizard of a kind, moved on `nexts` pages; counts[i] is the channel's count taken at
// the i-th point (the live one when absent).
QWidget *calibrationWizard(Ttms_MainForm &w, kv::TCalTypes kind, int nexts, QList<quint16> counts = {})
{
    static kv::CalibrationModule module;
    module.CalType = kind;
    auto *d = new kv::TCalibrationWizard(w.state(), w.dialogs(), w.clock(), w.link(), w.timers(), module, &w);
    shown(d);
    auto *next = d->findChild<QPushButton *>(QStringLiteral("NextButton"));
    if (auto *e = d->findChild<kv::TNumEdit *>(QStringLiteral("edt_lowsetpoint")))
        e->setValue(25);
    if (auto *e = d->findChild<kv::TNumEdit *>(QStringLiteral("edt_highsetpoint")))
        e->setValue(200);
    for (int i = 0; i < nexts; ++i) {
        if (i >= 1 && i - 1 < counts.size())
            w.state().liveadc[int(kind) + 1] = counts[i - 1];
        next->click();
    }
    return d;
}

// A few users besides the administrator, so the security pages have rows.
void sampleUsers(Ttms_MainForm &w)
{
    kv::SecurityManager &sec = security(w);
    if (!sec.store() || sec.store()->user(QStringLiteral("jdoe")))
        return;
    const struct {
        const char *login, *full, *group;
    } users[] = {{"jdoe", "Jane Doe", "Power Users"}, {"mlee", "Min Lee", "Standard Users"}, {"qc_lab", "QC Lab 100%", "Standard Users"},
                 {"rkhan", "Rafi Khan", "Standard Users"}};
    for (const auto &u : users) {
        kv::UserRecord r;
        r.loginName = QLatin1String(u.login);
        r.fullName = QLatin1String(u.full);
        sec.addUser(r, QStringLiteral("screenshot-only"), QStringLiteral("screenshot-only"));
        sec.addMember(QLatin1String(u.group), r.loginName);
    }
    // One whose password was kept the older way.
    kv::execSql(sec.store()->db(), sec.store()->dialect(),
                QStringLiteral("UPDATE qor_users SET Password = 'XQWRTZ' WHERE LoginName = 'rkhan'"));
}

kv::RunPanel &runPart(Ttms_MainForm &w) { return *static_cast<kv::RunPanel *>(w.parts().run); }

void waitUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer until(ms);
    while (!done() && !until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // With no event loop running, widgets a view let go (replaced cell widgets) wait here to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Stops the run an earlier picture left going, as Stop does, and waits for its end.
void endRun(Ttms_MainForm &w)
{
    kv::RunPanel &runs = runPart(w);
    if (runs.controller().runInProgress())
        runs.controller().stop_btnClick();
    waitUntil([&] { return !runs.controller().runInProgress(); }, 30000);
}

// Starts the ramp once (as the Quick Test list does) and waits until the plot has a few points.
void runInProgress(Ttms_MainForm &w)
{
    // A Quick Test as a user starts it: a short ramp up and down chosen in the list, Run Test, the header
    // dialog; then the data and graph view with the run's live values.
    kv::RunPanel &runs = runPart(w);
    static bool started = false;
    kv::Tfram_testlist *view = quickTestList(w);
    if (!started && view && w.dataModule() && w.state().vktconnected) {
        started = true;
        endRun(w); // another picture's run (Quick Steps) finishes first
        view->list().setDataModule(w.dataModule());
        if (kv::QuickTestStore *store = view->list().store()) {
            kv::WizardEntries ramp;
            ramp.name = QStringLiteral("Up and down ramp");
            ramp.holdtime = QStringLiteral("00:00:05");
            for (double rpm : {20.0, 50.0, 100.0, 200.0, 100.0, 50.0, 20.0})
                ramp.speeds.push_back({QString::number(rpm), QStringLiteral("0"), kv::rpmToShearRateText(rpm, w.state().geometry.src)});
            ramp.dataint = QStringLiteral("00:01");
            ramp.powerlaw = true;
            try {
                store->insertTemplate(kv::templateFromWizard(ramp, w.clock().now(), QStringLiteral("lab")));
            } catch (const kv::DbError &) {
                return;
            }
        }
        if (QAbstractButton *b = w.command(QStringLiteral("testlist_btn")))
            b->click();
        for (int i = 0; i < int(view->list().cards().size()); ++i)
            if (view->list().cards()[size_t(i)].name == QStringLiteral("Up and down ramp"))
                view->selectCard(i);
        view->runModal = [](QDialog &d) {
            auto &h = static_cast<kv::TTestHeaderForm &>(d);
            h.DBEdit1->setText(QStringLiteral("Yard 7"));
            h.btn_ok->click();
            return d.result();
        };
        view->qt_btn1->click();
    }
    waitUntil([&] { return runs.dataTaker().rawRowsStored() >= 12 || !runs.controller().runInProgress(); }, 30000);
    w.ShowFrame(Ttms_MainForm::DataGraphView);
}

// The ramp run to its end, and its power-law page.
void powerLawPage(Ttms_MainForm &w)
{
    runInProgress(w);
    kv::RunPanel &runs = runPart(w);
    waitUntil([&] { return !runs.controller().runInProgress(); }, 90000);
    w.ShowFrame(Ttms_MainForm::DataGraphView);
    runs.view()->pages()->setCurrentIndex(1);
}

// The Quick Test list after the ramp ran to its end: its card says it was used.
void quickTestCardUsed(Ttms_MainForm &w)
{
    powerLawPage(w);
    quickTestView(w);
    if (kv::Tfram_testlist *v = quickTestList(w)) {
        for (int i = 0; i < int(v->list().cards().size()); ++i)
            if (v->list().cards()[size_t(i)].name == QStringLiteral("Up and down ramp"))
                v->selectCard(i);
        v->refresh();
    }
}

// A view beside the tool panel.
void withToolPanel(Ttms_MainForm &w) { w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true); }

// A few stored runs of the instrument, written through the program's own storage (once). Returns the
// DataID of the long power-law run.
int sampleRuns(Ttms_MainForm &w)
{
    static int longRun = 0;
    kv::TQorDataModule1 *dm = w.dataModule();
    if (longRun || !dm || !dm->isConnected())
        return longRun;
    const struct {
        const char *test, *product, *customer, *location, *fluid, *by;
        int testtype, rows;
    } runs[] = {{"QT-0412", "Drilling mud 12 ppg", "Northfield Energy", "Lab 2", "WBM-12", "jdoe", 1, 40},
                {"QT-0413", "Gear oil ISO 220", "Acme Lubricants", "Lab 1", "ISO VG 220", "mlee", 1, 180},
                {"KZ-0007", "Frac gel 30#", "Northfield Energy", "Field trailer", "Guar 30", "jdoe", 2, 60},
                {"QS-0021", "Cement slurry", "Delta Wellservices", "Lab 2", "Class G", "qc_lab", 3, 90},
                {"QT-0414", "Hydraulic fluid", "Acme Lubricants", "", "HV 46", "mlee", 1, 30}};
    kv::RunDataStore &store = dm->runData();
    const QDateTime start(QDate(2026, 11, 3), QTime(8, 40));
    int day = 0;
    for (const auto &r : runs) {
        kv::TestHeaderRow h;
        h.ser_num = w.state().vktconnected ? w.state().currentMemRec.UnitSerNo : QStringLiteral("SIM0001");
        h.test_num = QLatin1String(r.test);
        h.product = QLatin1String(r.product);
        h.customer = QLatin1String(r.customer);
        h.location = QLatin1String(r.location);
        h.fluid = QLatin1String(r.fluid);
        h.CreatedBy = QLatin1String(r.by);
        h.CreateDate = start.addDays(day++);
        h.geometry = QStringLiteral("B1");
        h.testtype = r.testtype;
        h.TestId = 1;
        const int id = store.insertHeader(h);
        // A power-law fluid (K' 20 dyn·s^n/cm², n' 0.6) stepped down through six speeds, 30 s each.
        const double speeds[] = {600, 300, 200, 100, 6, 3};
        for (int i = 0; i < r.rows; ++i) {
            kv::RawDataRow raw;
            raw.DataID = id;
            raw.speed = speeds[(i / 30) % 6];
            raw.srate = 1.7023 * raw.speed;
            raw.viscosity = 100.0 * 20.0 * std::pow(raw.srate, 0.6 - 1.0) * (1.0 + 0.01 * std::sin(i));
            raw.sstress = raw.viscosity / 100.0 * raw.srate;
            raw.torque = raw.sstress / 40.0; // % of full scale, within the instrument's range
            raw.temperature = 25.0 + 0.02 * i;
            raw.bathtemp = 25.0;
            raw.testtime = QStringLiteral("00:%1:%2.0").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
            raw.CreateDate = h.CreateDate.addSecs(i);
            store.addRawRow(kv::RunTables::Permanent, raw);
        }
        for (int m = 1; m <= r.rows / 30; ++m) {
            kv::PLDataRow pl;
            pl.DataID = id;
            pl.nprime = 0.6 + 0.004 * m;
            pl.kprime = 20.0 - 0.3 * m;
            pl.correlation = 0.998;
            pl.avgtemp = 25.0 + 0.6 * m;
            pl.testtime = QStringLiteral("00:%1:%2.0").arg(m / 2, 2, 10, QLatin1Char('0')).arg(m % 2 * 30, 2, 10, QLatin1Char('0'));
            pl.CreateDate = h.CreateDate.addSecs(30 * m);
            // Shown in Pa·s and N·s^n/m² when it was stored.
            pl.disp_units = QStringLiteral("3:0:1");
            store.addPLRow(kv::RunTables::Permanent, pl);
        }
        if (r.rows == 180)
            longRun = id;
    }
    return longRun;
}

// The search view's result grid (other views have a grid of that name too).
QTableView *searchGrid(Ttms_MainForm &w)
{
    auto *view = w.findChild<kv::Tfram_datatree *>();
    return view ? view->grid() : nullptr;
}

// The DATA panel open and every stored run found.
void searchAllRuns(Ttms_MainForm &w)
{
    sampleRuns(w);
    w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(3);
    w.findChild<QLineEdit *>(QStringLiteral("AdvEdit4"))->clear();
    w.command(QStringLiteral("datasrch_btn"))->click();
}

// The long run double-clicked in the search view.
void storedRunShown(Ttms_MainForm &w)
{
    searchAllRuns(w);
    const int run = sampleRuns(w);
    auto *grid = searchGrid(w);
    for (int r = 0; grid && r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, kv::SearchGridModel::DataId).data().toInt() == run)
            w.send(kv::wm_Execframe, r + 1, run);
    // Its graph page, whatever page an earlier picture left open.
    runPart(w).view()->pages()->setCurrentIndex(0);
}

kv::Tfram_quicksteplist *quickStepsList(Ttms_MainForm &w) { return w.findChild<kv::Tfram_quicksteplist *>(); }

// Quick Steps templates (one generated, one typed, one with a run), once; the list opened as the window
// opens it.
void quickStepsView(Ttms_MainForm &w)
{
    static bool made = false;
    kv::Tfram_quicksteplist *view = quickStepsList(w);
    if (!view)
        return;
    view->list().setDataModule(w.dataModule());
    kv::QuickStepsStore *store = view->list().store();
    if (!made && store) {
        made = true;
        kv::StepGeneratorEntries e;
        e.ramp.numspds = 3;
        e.ramp.numloops = 2;
        e.ramp.power_law = e.ramp.do_azero = e.ramp.settle_stp = true;
        e.ramp.hldtime = QStringLiteral("00:00:20");
        e.ramp.datatime = QStringLiteral("00:05");
        e.ramp.azero_time = QStringLiteral("00:30");
        e.ramp.settle_spd = QStringLiteral("600");
        e.ramp.settle_sr = kv::rpmToShearRateText(600, w.state().geometry.src);
        e.ramp.settle_time = QStringLiteral("00:01:00");
        e.ramp.settle_datatime = QStringLiteral("00:05");
        for (double rpm : {600.0, 300.0, 100.0})
            e.speeds.push_back({QString::number(rpm), QStringLiteral("0"), kv::rpmToShearRateText(rpm, w.state().geometry.src)});
        try {
            const int id = store->insertTemplate(QStringLiteral("Mud 3-speed x2"), kv::generateSteps(kv::normalisedEntries(e), QStringLiteral("Mud 3-speed x2")),
                                                 false, w.clock().now(), QStringLiteral("lab"));
            std::vector<kv::QuickStep> heat(2);
            heat[0].rpm = QStringLiteral("100");
            heat[0].temp_control = heat[0].waitfor_temp = true;
            heat[0].temperature = QStringLiteral("60");
            heat[0].temp_ramp = QStringLiteral("20");
            heat[0].datamode = kv::qs_no_data;
            heat[0].interval = QStringLiteral("00:00");
            heat[1].rpm = QStringLiteral("300");
            heat[1].hold = QStringLiteral("00:10:00");
            heat[1].temp_control = true;
            heat[1].temperature = QStringLiteral("60");
            heat[1].interval = QStringLiteral("00:30");
            store->insertTemplate(QStringLiteral("Heat to 60 C"), heat, false, w.clock().now().addSecs(60), QStringLiteral("jdoe"));
            w.state().test_number = id;
            kv::TestHeaderRow h = kv::newTestHeader(w.state(), 3, w.clock().now());
            h.TestId = id;
            w.dataModule()->runData().insertHeader(kv::withEntries(
                h, {QStringLiteral("Cement slurry"), QStringLiteral("Delta Wellservices"), QStringLiteral("Lab 2"),
                    QStringLiteral("Class G"), QStringLiteral("90")}));
            w.dataModule()->runData().markTemplateUsed(3, id);
        } catch (const kv::DbError &) {
        }
    }
    if (QAbstractButton *b = w.command(QStringLiteral("QickstepList_btn")))
        b->click();
    view->AdvOfficePager1->setCurrentIndex(0);
}

void quickStepsEditor(Ttms_MainForm &w)
{
    quickStepsView(w);
    kv::Tfram_quicksteplist *view = quickStepsList(w);
    view->AdvOfficePager1->setCurrentIndex(1);
    kv::QuickStepsEditor &ed = view->list().editor();
    // A new template (an earlier picture may have left a loaded one).
    ed.Label22 = QStringLiteral("Creating new template:");
    ed.Buildnew = true;
    ed.overwriteChecked = ed.overwriteEnabled = false;
    ed.setName(QStringLiteral("Spacer 4-step"));
    ed.resetRows();
    const double src = w.state().geometry.src;
    ed.editCell(1, 2, QStringLiteral("300"), src);
    ed.editCell(1, 5, QStringLiteral("00:01:00"), src);
    for (const char *rpm : {"200", "100", "3"}) {
        const int r = ed.addStep();
        ed.editCell(r, 2, QLatin1String(rpm), src);
        ed.editCell(r, 5, QStringLiteral("00:00:30"), src);
        ed.setCheck(r, 12, true);
    }
    ed.setDataMode(4, kv::qs_single_point);
    view->refresh();
    view->AdvOfficePager1->setCurrentIndex(1);
}

// The editor's longest caption: a loaded template without runs, being edited, its name as long as names go;
// the commands stand where they stand under the short caption of a new template.
void quickStepsEditorLongCaption(Ttms_MainForm &w)
{
    quickStepsEditor(w);
    kv::Tfram_quicksteplist *view = quickStepsList(w);
    kv::QuickStepsEditor &ed = view->list().editor();
    ed.Label22 = QStringLiteral("Edit Existing template:");
    ed.Buildnew = false;
    ed.overwriteChecked = ed.overwriteEnabled = true;
    ed.setName(QStringLiteral("Cement slurry HT 90C"));
    view->refresh();
    view->AdvOfficePager1->setCurrentIndex(1);
}

// A speed no step may hold typed into the editor grid and entered: the note saying why over the grid, the
// cell as it was.
void quickStepsRefused(Ttms_MainForm &w)
{
    quickStepsEditor(w);
    QTableWidget *g = quickStepsList(w)->StepList_Grid;
    QTableWidgetItem *rpm = g->item(1, 2);
    if (!rpm)
        return;
    g->setCurrentItem(rpm);
    g->editItem(rpm);
    if (auto *box = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(1, 2)))) {
        box->setText(QStringLiteral("5000"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
    }
    QCoreApplication::processEvents();
}

// 5000 typed over a step's speed in its cell editor and "Save Template" clicked: the click leaves the cell, the
// speed is refused, and so is the save, its reason beside the button and over the grid.
void quickStepsSaveRefused(Ttms_MainForm &w)
{
    quickStepsEditor(w);
    kv::Tfram_quicksteplist *view = quickStepsList(w);
    QTableWidget *g = view->StepList_Grid;
    QApplication::setActiveWindow(&w);
    QTableWidgetItem *rpm = g->item(1, 2);
    if (!rpm)
        return;
    g->setFocus();
    g->setCurrentItem(rpm);
    g->editItem(rpm);
    if (auto *box = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(1, 2)))) {
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("5000"));
    }
    QTest::mouseClick(view->SaveTest_Button, Qt::LeftButton);
}

// The generator panel opened and filled in (Generate Steps not yet pressed).
void quickStepsGenerator(Ttms_MainForm &w)
{
    quickStepsView(w);
    kv::Tfram_quicksteplist *view = quickStepsList(w);
    view->AdvOfficePager1->setCurrentIndex(1);
    if (QWidget *panel = view->findChild<QWidget *>(QStringLiteral("main_pnl_scroll")); panel && panel->isHidden())
        view->Usewzrd_Bttn->click();
    view->sedt_numspeeds->setValue(3);
    const char *rpms[] = {"600", "300", "100"};
    for (int r = 0; r < 3; ++r)
        view->spdsgrid->item(r, 1)->setText(QLatin1String(rpms[r]));
    view->sedt_numloops->setValue(2);
    view->mskedt_holdtime->setText(QStringLiteral("00:00:20"));
    // Clicked as the technician does, for what the click brings; once, however often the panel is shown.
    if (!view->cbx_doazero->isChecked())
        view->cbx_doazero->click();
    view->nedt_settlespd->setValue(600);
    view->nedt_settlesr->setValue(600 * w.state().geometry.src);
}

// The steps Generate Steps made, the generator out of their way.
void quickStepsGenerated(Ttms_MainForm &w)
{
    quickStepsGenerator(w);
    quickStepsList(w)->GenerateSteps_Bttn->click();
}

void quickStepsRun(Ttms_MainForm &w)
{
    static bool started = false;
    kv::RunPanel &runs = runPart(w);
    kv::Tfram_quicksteplist *view = quickStepsList(w);
    if (!started && view && w.state().vktconnected) {
        started = true;
        kv::QuickStepsStore *store = nullptr;
        view->list().setDataModule(w.dataModule());
        store = view->list().store();
        if (!store)
            return;
        std::vector<kv::QuickStep> steps;
        for (const char *rpm : {"50", "100", "200", "300", "200", "100"}) {
            kv::QuickStep s;
            s.rpm = QLatin1String(rpm);
            s.srate = kv::rpmToShearRateText(QString::fromLatin1(rpm).toDouble(), w.state().geometry.src);
            s.hold = QStringLiteral("00:00:06");
            s.interval = QStringLiteral("00:01");
            s.powerlaw = true;
            steps.push_back(s);
        }
        int id = 0;
        try {
            id = store->insertTemplate(QStringLiteral("Shot step run"), steps, false, w.clock().now(), QStringLiteral("lab"));
        } catch (const kv::DbError &) {
            return;
        }
        if (QAbstractButton *b = w.command(QStringLiteral("QickstepList_btn")))
            b->click();
        for (int i = 0; i < int(view->list().templates().size()); ++i)
            if (view->list().templates()[size_t(i)].testid == id)
                view->list().selectTemplate(i);
        view->refresh();
        view->runModal = [](QDialog &d) {
            auto &h = static_cast<kv::TTestHeaderForm &>(d);
            h.DBEdit1->setText(QStringLiteral("Lab 2"));
            h.btn_ok->click();
            return d.result();
        };
        view->qStepsTest_btn->click();
    }
    waitUntil([&] { return w.state().QkTestInfo.Step_Counter >= 3 || !runs.controller().runInProgress(); }, 30000);
    w.ShowFrame(Ttms_MainForm::DataGraphView);
    if (auto *part = w.findChild<kv::QuickStepsPanel *>(); part && !part->ChangeTemplate_TgleBtn->isChecked()) {
        part->ChangeTemplate_TgleBtn->click();
        part->AddStep_Bttn->click();
        QCoreApplication::processEvents();
    }
}

// During the run, the hold of the step added last being typed into its mask.
void quickStepsRunEditing(Ttms_MainForm &w)
{
    quickStepsRun(w);
    auto *part = w.findChild<kv::QuickStepsPanel *>();
    if (!part)
        return;
    QTableWidget *g = part->Exe_StepList_Grid;
    const int row = g->rowCount() - 1;
    QTableWidgetItem *hold = g->item(row, kv::qs_col_hold);
    if (!hold)
        return;
    g->scrollToItem(hold);
    g->setCurrentItem(hold);
    g->editItem(hold);
    if (auto *box = qobject_cast<QLineEdit *>(g->indexWidget(g->model()->index(row, kv::qs_col_hold)))) {
        box->selectAll();
        for (const QChar c : QStringLiteral("0130")) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(box, &key);
        }
    }
    QCoreApplication::processEvents();
}


kv::TKestunPanel *kestunPanel(Ttms_MainForm &w) { return w.findChild<kv::TKestunPanel *>(); }

// Two stored KESTUN programs (once), the panel opened as the window opens it, the oldest loaded.
void kestunPrograms(Ttms_MainForm &w)
{
    static bool made = false;
    kv::TKestunPanel *panel = kestunPanel(w);
    if (!panel)
        return;
    panel->editor().setDataModule(w.dataModule());
    if (kv::KestunStore *store = panel->editor().store(); store && !made) {
        made = true;
        try {
            const int gel = store->saveProgram(
                QStringLiteral("Gel break 3 speeds"),
                {{"SSN", "100", "5"}, {"DCI", "00:02", ""}, {"LSC", "3", ""}, {"WTI", "00:00:20", ""},
                 {"SSI", "100", "0"}, {"LEC", "", ""}, {"DSP", "", ""}, {"DSD", "", ""}, {"SSN", "0", "0"}},
                QStringLiteral("jdoe"), w.clock().now().addSecs(-3600));
            // One stored run, so its grid shows a row with its indicator.
            w.state().test_number = gel;
            kv::TestHeaderRow h = kv::newTestHeader(w.state(), 2, w.clock().now().addSecs(-1800));
            w.dataModule()->runData().insertHeader(kv::withEntries(
                h, {QStringLiteral("Fracturing gel"), QStringLiteral("Acme"), QStringLiteral("Lab 4"), QStringLiteral("Guar"),
                    QStringLiteral("25")}));
            w.dataModule()->runData().markTemplateUsed(2, gel);
            store->saveProgram(QStringLiteral("Heat cure 80 C"),
                               {{"STM", "80", "30"}, {"WTP", "79.5", ""}, {"SSN", "300", "5"}, {"DCI", "00:10", ""},
                                {"PLS", "", ""}, {"WTI", "00:10:00", ""}, {"PLE", "", ""}, {"DSD", "", ""}},
                               QStringLiteral("lab"), w.clock().now());
        } catch (const kv::DbError &) {
        }
    }
    if (QAbstractButton *b = w.command(QStringLiteral("kznlist_btn")))
        b->click();
}

// The command list open beside the program, a parameter being typed.
// The FAVORITES panel with favourites added through the lists' "Add Test to Favorites".
void favoritesPanel(Ttms_MainForm &w)
{
    static bool made = false;
    if (!made) {
        made = true;
        quickTestView(w);
        if (kv::Tfram_testlist *v = quickTestList(w))
            for (int i = 0; i < int(v->list().cards().size()); ++i) {
                v->selectCard(i);
                v->qt_btn3->click();
            }
        quickStepsView(w);
        if (kv::Tfram_quicksteplist *v = w.findChild<kv::Tfram_quicksteplist *>())
            for (int i = 0; i < int(v->list().templates().size()); ++i) {
                v->list().selectTemplate(i);
                v->refresh();
                v->qst_fav_btn->click();
            }
        kestunPrograms(w);
        if (kv::TKestunPanel *v = kestunPanel(w))
            for (int i = 0; i < int(v->editor().programs().size()); ++i) {
                v->editor().clb_kznlistClick(i);
                v->refresh();
                v->kzn_btn5->click();
            }
        if (kv::Tfram_testlist *v = quickTestList(w))
            v->selectCard(0);
    }
    w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(1);
}

void kestunEditing(Ttms_MainForm &w)
{
    kestunPrograms(w);
    kv::TKestunPanel *panel = kestunPanel(w);
    if (!panel)
        return;
    panel->kzngrd->setCurrentItem(panel->kzngrd->topLevelItem(1)->child(1));
    panel->proggrd->setCurrentCell(4, 2);
    panel->proggrd->edit(panel->proggrd->model()->index(4, 2));
    for (QLineEdit *e : panel->proggrd->findChildren<QLineEdit *>(QStringLiteral("proggrd_editor")))
        if (e->isVisible())
            e->setText(QStringLiteral("-50"));
}

// A program edited through the command list's buttons: the name line says "Unsaved Program" in the room it had.
void kestunUnsaved(Ttms_MainForm &w)
{
    kestunPrograms(w);
    if (kv::TKestunPanel *panel = kestunPanel(w)) {
        panel->kzngrd->setCurrentItem(panel->kzngrd->topLevelItem(1)->child(1));
        panel->proggrd->setCurrentCell(1, 2);
        panel->kzn_btn1a->click();
    }
}

// "Gel break 3 speeds" running on the simulator, its grid on the running step.
void kestunRun(Ttms_MainForm &w)
{
    static bool started = false;
    kv::RunPanel &runs = runPart(w);
    if (!started)
        endRun(w); // another view's run finishes first
    kestunPrograms(w);
    kv::TKestunPanel *panel = kestunPanel(w);
    if (!panel)
        return;
    if (!started && w.state().vktconnected) {
        started = true;
        panel->runModal = [](QDialog &d) {
            auto &h = static_cast<kv::TTestHeaderForm &>(d);
            h.DBEdit1->setText(QStringLiteral("Lab 4"));
            h.btn_ok->click();
            return d.result();
        };
        panel->kzn_btn1->click();
    }
    waitUntil([&] { return panel->proggrd->currentRow() >= 4 || !runs.controller().runInProgress(); }, 30000);
    w.ShowFrame(Ttms_MainForm::KestunView);
}


kv::ServicePanel &servicePart(Ttms_MainForm &w) { return *static_cast<kv::ServicePanel *>(w.parts().service); }

// The torque-multiplier view after a calculation on the simulator's fluid at 50 rpm.
void torqueMultiplierSampled(Ttms_MainForm &w)
{
    kv::ServicePanel &service = servicePart(w);
    w.command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    kv::Tfram_TqMGraph *view = service.view();
    view->pages()->setCurrentIndex(0);
    static bool done = false;
    if (!done && w.state().vktconnected) {
        done = true;
        view->findChild<QLineEdit *>(QStringLiteral("AdvEdit1"))->setText(QStringLiteral("168"));
        view->findChild<QLineEdit *>(QStringLiteral("AdvEdit2"))->setText(QStringLiteral("50"));
        view->findChild<QPushButton *>(QStringLiteral("btn_Calc"))->click();
        waitUntil([&] { return service.calculator().lastMultiplier() != 0; }, 20000);
        waitUntil([] { return false; }, 1500);
        service.calculator().stop();
    }
}

// The linearity page part way through a check (points < 10) or after it.
void linearityCheck(Ttms_MainForm &w, int points)
{
    kv::ServicePanel &service = servicePart(w);
    w.command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    kv::Tfram_TqMGraph *view = service.view();
    view->pages()->setCurrentIndex(1);
    if (service.checks().running() != kv::CheckSequence::Kind::None)
        view->btn_cancelClick();
    w.smartMessage().clear();
    if (!w.state().vktconnected)
        return;
    view->findChild<QLineEdit *>(QStringLiteral("AdvEdit4"))->setText(QStringLiteral("100"));
    w.state().geometry.bob = QStringLiteral("B1");
    view->findChild<QPushButton *>(QStringLiteral("btn_run"))->click();
    // Each speed held long enough for the records to follow it, not the check's 5 s.
    for (int i = 0; i < points && service.checks().running() != kv::CheckSequence::Kind::None; ++i) {
        waitUntil([] { return false; }, 600);
        service.checks().advance();
    }
    if (points >= kv::lin_numpoints)
        w.smartMessage().clear();
}

// The linearity page after a check whose readings the fit cannot use (the cup was empty: no shear stress).
void linearityNotCalculated(Ttms_MainForm &w)
{
    linearityCheck(w, 0);
    servicePart(w).view()->btn_cancelClick();
    kv::CheckSequence &checks = servicePart(w).checks();
    for (int i = 0; i < kv::lin_numpoints; ++i) {
        const double rpm = 20 + 18 * i;
        emit checks.pointTaken(i, kv::LinearityRow{0, rpm * 1.7023, 0, rpm, 0, 25.0, 0});
        emit checks.progress(i + 1, kv::lin_numpoints);
    }
    emit checks.finished(kv::CheckSequence::Kind::Linearity, kv::linNotCalculatedText);
}

// The check window after a check on the simulator's fluid, each wait cut short (or before one).
kv::TLinCheckForm *checkWindow(Ttms_MainForm &w, int mode, bool run = true)
{
    w.state().geometry.bob = QStringLiteral("B1");
    auto *d = new kv::TLinCheckForm(w.state(), w.dialogs(), w.clock(), w.timers(), w, mode, &w);
    shown(d);
    if (!run || !w.state().vktconnected)
        return d;
    d->findChild<QLineEdit *>(QStringLiteral("edt_fluidvisc"))->setText(QStringLiteral("100"));
    d->findChild<QPushButton *>(QStringLiteral("btn_run"))->click();
    const int waitMs = mode == kv::TLinCheckForm::LinearityMode ? 600 : 20;
    while (d->checks().running() != kv::CheckSequence::Kind::None) {
        waitUntil([] { return false; }, waitMs);
        d->checks().advance();
    }
    w.smartMessage().clear();
    return d;
}

// The dashboard's manual panel open (its RPM button): the navigation bar widens beside the view.
void manualPanel(Ttms_MainForm &w)
{
    w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(0);
    if (auto *dash = w.findChild<kv::Tfram_dashboard *>(); dash && !dash->entryColumnShown()) {
        dash->rpm_btn->setChecked(true);
        dash->fram_dashboard1rpm_btnClick(dash->rpm_btn);
    }
}

// A view as a short window shows it: alone, beside the manual panel and beside the tool panel, at 800 x 720
// and 1366 x 720 (a laptop screen less its title bar and panel); at 1280 x 1024 alone and beside the manual
// panel. Named <name>-<width>x<height>[-manual|-toolpanel].
QList<Shot> shortWindowShots(const QString &name, const std::function<void(Ttms_MainForm &)> &prepare)
{
    const struct {
        const char *suffix;
        void (*beside)(Ttms_MainForm &);
    } states[] = {{"", nullptr}, {"-manual", manualPanel}, {"-toolpanel", withToolPanel}};
    QList<Shot> out;
    for (QSize size : {QSize(800, 720), QSize(1366, 720), QSize(1280, 1024)})
        for (const auto &s : states) {
            if (size.height() == 1024 && s.beside == withToolPanel)
                continue;
            auto beside = s.beside;
            out << Shot{QStringLiteral("%1-%2x%3%4").arg(name).arg(size.width()).arg(size.height()).arg(QLatin1String(s.suffix)),
                        [prepare, beside](Ttms_MainForm &w) {
                            prepare(w);
                            if (beside)
                                beside(w);
                        },
                        {}, size};
        }
    return out;
}

// The named part of the data and graph view scrolled into sight in its page.
void scrolledTo(Ttms_MainForm &w, const char *page, QWidget *part)
{
    if (auto *area = w.findChild<QScrollArea *>(QLatin1String(page)); area && part)
        area->ensureWidgetVisible(part, 0, 0);
}

// The pictures inserted after the one named `after`.
void insertAfter(QList<Shot> &list, const QString &after, const QList<Shot> &more)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].name == after) {
            for (qsizetype k = 0; k < more.size(); ++k)
                list.insert(i + 1 + k, more[k]);
            return;
        }
    list << more;
}

Shot view(const char *name, int tag)
{
    return {QString::fromLatin1(name), [tag](Ttms_MainForm &w) { w.ShowFrame(tag); }, {}};
}

} // namespace

QList<Shot> shots()
{
    QList<Shot> list = {
        {QStringLiteral("main-dashboard"), [](Ttms_MainForm &) {}, {}},
        {QStringLiteral("ribbon-calibration"), [](Ttms_MainForm &w) { ribbonPage(w, 1); }, {}},
        {QStringLiteral("ribbon-security"), [](Ttms_MainForm &w) { ribbonPage(w, 2); }, {}},
        {QStringLiteral("ribbon-lipseal"), [](Ttms_MainForm &w) { ribbonPage(w, 3); }, {}},
        {QStringLiteral("toolpanel-trace"),
         [](Ttms_MainForm &w) {
             w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true);
             // A second of recorded traffic, then recording stopped (it would run through every picture).
             w.link().DebugMemo().recdata_bitemClick();
             waitUntil([] { return false; }, 1000);
             w.link().DebugMemo().stoprec_bitemClick();
             // The trace sits at the panel's foot.
             if (auto *memo = w.findChild<QWidget *>(QStringLiteral("DebugMemo")))
                 for (QWidget *p = memo->parentWidget(); p; p = p->parentWidget())
                     if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
                         scroll->ensureWidgetVisible(memo, 0, 0);
                         break;
                     }
         },
         {}},
        {QStringLiteral("window-menu"),
         [](Ttms_MainForm &w) {
             for (int tag = 0; tag < Ttms_MainForm::ViewCount; ++tag)
                 w.send(kv::wm_closewindow, tag, tag % 2 == 0 ? 1 : 0);
         },
         [](Ttms_MainForm &w) -> QWidget * {
             QMenu *m = w.windowMenu();
             m->popup(w.command(QStringLiteral("btn_windowmenu"))->mapToGlobal(QPoint(0, 24)));
             return m;
         }},
        {QStringLiteral("smooth-message"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             auto *box = new kv::TSmoothMsgDlg(kv::applicationTitle(), QStringLiteral("Do you wish to save Settings/Options?"),
                                               QStringLiteral("23"), &w);
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->show();
             return box;
         }},
        {QStringLiteral("smart-message"),
         [](Ttms_MainForm &w) { w.ShowSmartMessage(QStringLiteral("Julabo F26 detected on the instrument."), 60000); }, {}},
        {QStringLiteral("security-login"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             auto *d = new kv::TLoginDialog(security(w), &w);
             d->findChild<QLineEdit *>(QStringLiteral("edtUserName"))->setText(QStringLiteral("admin"));
             return shown(d);
         }},
        // What the machine's administrator is offered when no account of the database can log in.
        {QStringLiteral("login-takeover"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             auto *d = new kv::TFirstAdminDialog(security(w), kv::TFirstAdminDialog::Takeover, &w);
             d->findChild<QLineEdit *>(QStringLiteral("edtLoginName"))->setText(QStringLiteral("labadmin"));
             d->findChild<QLineEdit *>(QStringLiteral("edtFullName"))->setText(QStringLiteral("Lab Administrator"));
             return shown(d);
         }},
        {QStringLiteral("security-change-password"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * { return shown(new kv::TChangePasswordDialog(security(w), &w)); }},
        {QStringLiteral("security-settings-users"), sampleUsers,
         [](Ttms_MainForm &w) -> QWidget * { return shown(new kv::TSecuritySettingsDialog(security(w), w.dialogs(), &w)); }},
        {QStringLiteral("security-settings-groups"), sampleUsers,
         [](Ttms_MainForm &w) -> QWidget * {
             auto *d = new kv::TSecuritySettingsDialog(security(w), w.dialogs(), &w);
             d->findChild<QTabWidget *>(QStringLiteral("pages"))->setCurrentIndex(1);
             return shown(d);
         }},
        {QStringLiteral("security-settings-membership"), sampleUsers,
         [](Ttms_MainForm &w) -> QWidget * {
             auto *d = new kv::TSecuritySettingsDialog(security(w), w.dialogs(), &w);
             d->findChild<QTabWidget *>(QStringLiteral("pages"))->setCurrentIndex(2);
             return shown(d);
         }},
        {QStringLiteral("security-policies"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             return shown(new kv::TPolicyEditorDialog(security(w), w.dialogs(), w.objectName(), &w));
         }},
        {QStringLiteral("database-connection-login"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             // A PostgreSQL server whose databases cannot be read with the log-in left: the reason is in
             // the status line. Nothing listens on port 1; no instance search goes out.
             kv::ConnectionDescription pg;
             pg.backend = kv::Backend::PostgreSQL;
             pg.host = QStringLiteral("127.0.0.1");
             pg.port = 1;
             pg.database = QStringLiteral("kelvora");
             pg.user = QStringLiteral("lab");
             kv::DbConnectOptions quiet;
             quiet.browseTargets.clear();
             quiet.freetdsFiles.clear();
             auto *d = new kv::TOpenSQLServerForm(w.dialogs(), w.state().All_user_doc_data_path, pg, quiet, &w);
             shown(d);
             d->loginLeft();
             waitUntil([d] { return !d->isBusy(); }, 15000);
             return d;
         }},
        // The hosted views, by tag; each issue that fills a view keeps its line here.
        view("view-data-graph", Ttms_MainForm::DataGraphView),
        {QStringLiteral("view-quick-test"), quickTestView, {}},
        {QStringLiteral("min-quick-test"), quickTestView, {}, QSize(800, 720)},
        // Its actions wrap where the window is narrower than they need.
        {QStringLiteral("quick-test-1150"), quickTestView, {}, QSize(1150, 800)},
        {QStringLiteral("min-quick-test-toolpanel"),
         [](Ttms_MainForm &w) {
             quickTestView(w);
             withToolPanel(w);
         },
         {}, QSize(800, 720)},
        {QStringLiteral("quick-test-header"), quickTestView,
         [](Ttms_MainForm &w) -> QWidget * {
             auto *dlg = new kv::TTestHeaderForm(w.state(), w.dialogs(), *w.dataModule(), w.clock(), &w);
             dlg->setAttribute(Qt::WA_DeleteOnClose);
             dlg->tst_type = 1;
             dlg->FormShow();
             dlg->DBEdit1->setText(QStringLiteral("Yard 7"));
             dlg->show();
             return dlg;
         }},
        wizardPage(1),
        wizardPage(2),
        wizardPage(3),
        wizardPage(4),
        wizardPage(5),
        wizardPage(6),
        wizardPage(7),
        wizardNextRefused(QStringLiteral("quick-test-wizard-next-refused"), {}),
        wizardNextRefused(QStringLiteral("quick-test-wizard-speed-refused"), QStringLiteral("5000")),
        {QStringLiteral("view-data-search"),
         [](Ttms_MainForm &w) {
             searchAllRuns(w);
             // One run ticked for deletion, as a user would before "Delete Data".
             auto *grid = searchGrid(w);
             grid->model()->setData(grid->model()->index(4, kv::SearchGridModel::DeleteData), Qt::Checked, Qt::CheckStateRole);
         },
         {}},
        {QStringLiteral("stored-run-graph"), storedRunShown, {}},
        {QStringLiteral("stored-run-power-law"),
         [](Ttms_MainForm &w) {
             storedRunShown(w);
             runPart(w).view()->pages()->setCurrentIndex(1);
         },
         {}},
        {QStringLiteral("view-kestun"), kestunPrograms, {}},
        {QStringLiteral("kestun-editing"), kestunEditing, {}},
        {QStringLiteral("min-kestun"), kestunEditing, {}, QSize(800, 720)},
        {QStringLiteral("kestun-unsaved"), kestunUnsaved, {}},
        {QStringLiteral("min-kestun-unsaved"), kestunUnsaved, {}, QSize(800, 720)},
        {QStringLiteral("view-torque-multiplier"), torqueMultiplierSampled, {}},
        {QStringLiteral("min-torque-multiplier"), torqueMultiplierSampled, {}, QSize(800, 720)},
        {QStringLiteral("min-torque-multiplier-toolpanel"),
         [](Ttms_MainForm &w) {
             torqueMultiplierSampled(w);
             withToolPanel(w);
         },
         {}, QSize(800, 720)},
        {QStringLiteral("linearity-running"), [](Ttms_MainForm &w) { linearityCheck(w, 4); }, {}},
        {QStringLiteral("linearity-finished"), [](Ttms_MainForm &w) { linearityCheck(w, kv::lin_numpoints); }, {}},
        {QStringLiteral("min-linearity-finished"), [](Ttms_MainForm &w) { linearityCheck(w, kv::lin_numpoints); }, {}, QSize(800, 720)},
        {QStringLiteral("linearity-not-calculated"), linearityNotCalculated, {}},
        {QStringLiteral("min-linearity-not-calculated"), linearityNotCalculated, {}, QSize(800, 720)},
        {QStringLiteral("torque-multiplier-dropdown"), [](Ttms_MainForm &w) { ribbonPage(w, 1); },
         [](Ttms_MainForm &w) -> QWidget * {
             kv::TqMultDropDown *dd = servicePart(w).dropDown();
             dd->showPopup();
             dd->panel()->AdvEdit1->setText(QStringLiteral("168"));
             dd->panel()->AdvEdit2->setText(QStringLiteral("50"));
             return dd->panel();
         }},
        {QStringLiteral("seal-history"), [](Ttms_MainForm &w) { ribbonPage(w, 3); },
         [](Ttms_MainForm &w) -> QWidget * {
             kv::ServicePanel &service = servicePart(w);
             kv::TQorDataModule1 *dm = w.dataModule();
             static std::unique_ptr<kv::SealStore> store;
             if (dm && dm->isConnected())
                 store = std::make_unique<kv::SealStore>(dm->connection(), *dm->dialect());
             return shown(new kv::TSealHistory(store.get(), service.seal(), w.state().currentMemRec.UnitSerNo,
                                               w.dialogs(), &w));
         }},
        {QStringLiteral("view-quick-steps"), quickStepsView, {}},
        {QStringLiteral("min-quick-steps"), quickStepsView, {}, QSize(800, 720)},
        {QStringLiteral("favorites-panel"), favoritesPanel, {}},
        {QStringLiteral("tests-panel"),
         [](Ttms_MainForm &w) { w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(2); },
         {}},
        {QStringLiteral("quick-steps-editor"), quickStepsEditor, {}},
        {QStringLiteral("min-quick-steps-editor"), quickStepsEditor, {}, QSize(800, 720)},
        {QStringLiteral("quick-steps-editor-long-caption"), quickStepsEditorLongCaption, {}},
        {QStringLiteral("min-quick-steps-editor-long-caption"), quickStepsEditorLongCaption, {}, QSize(800, 720)},
        {QStringLiteral("quick-steps-refused"), quickStepsRefused, {}},
        {QStringLiteral("quick-steps-save-refused"), quickStepsSaveRefused, {}},
        {QStringLiteral("min-quick-steps-save-refused"), quickStepsSaveRefused, {}, QSize(800, 720)},
        {QStringLiteral("min-quick-steps-refused"), quickStepsRefused, {}, QSize(800, 720)},
        {QStringLiteral("quick-steps-generator"), quickStepsGenerator, {}},
        {QStringLiteral("quick-steps-generated"), quickStepsGenerated, {}},
        {QStringLiteral("min-quick-steps-generated"), quickStepsGenerated, {}, QSize(800, 720)},
        {QStringLiteral("quick-steps-picker"), quickStepsView,
         [](Ttms_MainForm &w) -> QWidget * {
             auto *d = new kv::TLoadExistingTemplates(quickStepsList(w)->list(), &w);
             d->FormShow();
             return shown(d);
         }},
        {QStringLiteral("quick-steps-run"), quickStepsRun, {}},
        {QStringLiteral("min-quick-steps-run"), quickStepsRun, {}, QSize(800, 720)},
        {QStringLiteral("quick-steps-run-editing"), quickStepsRunEditing, {}},
        {QStringLiteral("quick-steps-name-dialog"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             return shown(new kv::TQStepsNameDialog(kv::QuickStepsEngine::nameInstruction,
                                                    kv::defaultChangedTemplateName(w.clock().now()), &w));
         }},
        {QStringLiteral("view-data-graph-run"), runInProgress, {}},
        {QStringLiteral("min-data-graph-run"), runInProgress, {}, QSize(800, 720)},
        // The status bar while the database takes none of the run's rows: they wait, counted.
        {QStringLiteral("min-data-graph-run-waiting-for-database"),
         [](Ttms_MainForm &w) {
             runInProgress(w);
             w.runRowsWaiting(14);
         },
         {}, QSize(800, 720)},
        {QStringLiteral("main-waiting-for-database"), [](Ttms_MainForm &w) { w.databaseWaiting(true); }, {}},
        // The first row the database refuses during a run: a box that holds neither the run nor the window.
        {QStringLiteral("data-graph-run-row-refused"),
         [](Ttms_MainForm &w) {
             runInProgress(w);
             w.runRowsWaiting(3);
         },
         [](Ttms_MainForm &w) -> QWidget * {
             // As the program shows it (the tool's own dialogs only log).
             kv::WidgetDialogs boxes(&w);
             boxes.notice(kv::MsgKind::Error,
                          QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  database is locked\nThe test goes "
                                         "on: its points are kept and stored as soon as the database takes them again."));
             return w.findChild<QMessageBox *>(QStringLiteral("kv_messagebox"));
         }},
        // A row the database will never take: set aside with its reason, the run goes on storing the rest.
        {QStringLiteral("min-data-graph-run-row-set-aside"),
         [](Ttms_MainForm &w) { runInProgress(w); },
         [](Ttms_MainForm &w) -> QWidget * {
             kv::WidgetDialogs boxes(&w);
             boxes.notice(kv::MsgKind::Error,
                          QStringLiteral("A row of test DataID 12 that the database will never take is set aside "
                                         "(qor_rawdata.dataint: the text \"00:00:01.\" is longer than 8 characters.).\nIt is kept "
                                         "with its reason in the file %1; the rows behind it are stored.")
                              .arg(QDir::cleanPath(w.state().All_user_doc_data_path + QStringLiteral("/refused_run_12_20261213_101500.csv"))));
             return w.findChild<QMessageBox *>(QStringLiteral("kv_messagebox"));
         },
         QSize(800, 720)},
        {QStringLiteral("view-power-law"), powerLawPage, {}},
        {QStringLiteral("quick-test-card-used"), quickTestCardUsed, {}},
        {QStringLiteral("min-quick-test-card-used"), quickTestCardUsed, {}, QSize(800, 720)},
        {QStringLiteral("min-toolpanel-start"), withToolPanel, {}, QSize(800, 720)},
        {QStringLiteral("graph-options-dialog"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             kv::DataGraph *graph = runPart(w).view()->graphPanel()->graph();
             auto *d = new kv::GraphOptsDialog(w.dialogs(), &w);
             d->setWindowTitle(QStringLiteral("%1 Options").arg(graph->printDocumentName()));
             d->setState(graph->ReadGraph(w.state().autoscale));
             return shown(d);
         }},
        {QStringLiteral("dashboard-options"), dashboardAndOptions, {}},
        // The smallest window the program supports.
        {QStringLiteral("min-dashboard-options"), dashboardAndOptions, {}, QSize(800, 720)},
        {QStringLiteral("min-power-law"), powerLawPage, {}, QSize(800, 720)},
        {QStringLiteral("min-data-search"), searchAllRuns, {}, QSize(800, 720)},
        {QStringLiteral("dashboard-techsupport"),
         [](Ttms_MainForm &w) {
             w.findChild<QCheckBox *>(QStringLiteral("advchkbx_techsup"))->setChecked(true);
             if (auto *dash = w.findChild<kv::Tfram_dashboard *>()) {
                 dash->pnl_debug->show();
                 waitUntil([dash] { return dash->lbl_sending->text() != QStringLiteral("Sending:"); }, 5000);
                 // The panel sits at the dashboard's foot.
                 for (QWidget *p = dash->pnl_debug->parentWidget(); p; p = p->parentWidget())
                     if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
                         scroll->ensureWidgetVisible(dash->pnl_debug);
                         break;
                     }
             }
         },
         {}},
        // Service tools.
        {QStringLiteral("calibration-welcome"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) { return calibrationWizard(w, kv::TCalTypes::Torque, 0); }},
        {QStringLiteral("calibration-temperature-low"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) { return calibrationWizard(w, kv::TCalTypes::Temperature, 1); }},
        {QStringLiteral("calibration-torque-high"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) { return calibrationWizard(w, kv::TCalTypes::Torque, 2, {1012}); }},
        {QStringLiteral("calibration-complete"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) { return calibrationWizard(w, kv::TCalTypes::Torque, 3, {1012, 47213}); }},
        {QStringLiteral("vkt-memory-parameters"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             return shown(new kv::TVKTMemMapForm(w.state(), w.dialogs(), w.settings(), w.link(), w.timers(), &w));
         }},
        {QStringLiteral("vkt-memory-restore"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             // As after an instrument kept sending a bad block.
             w.state().resetVKTparameters = true;
             auto *d = new kv::TVKTMemMapForm(w.state(), w.dialogs(), w.settings(), w.link(), w.timers(), &w);
             shown(d);
             w.state().resetVKTparameters = false;
             d->findChild<QLineEdit *>(QStringLiteral("edt_vktsn"))->setText(w.state().currentMemRec.UnitSerNo);
             return d;
         }},
        {QStringLiteral("linearity-check-window"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) { return checkWindow(w, kv::TLinCheckForm::LinearityMode); }},
        {QStringLiteral("linearity-check-window-not-calculated"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             kv::TLinCheckForm *d = checkWindow(w, kv::TLinCheckForm::LinearityMode, false);
             // As a check whose ten readings the fit could not use leaves it.
             d->findChild<QLineEdit *>(QStringLiteral("edt_fluidvisc"))->setText(QStringLiteral("1000"));
             auto *progress = d->findChild<QProgressBar *>(QStringLiteral("pb_check"));
             progress->setValue(progress->maximum());
             emit d->checks().finished(kv::CheckSequence::Kind::Linearity, kv::linNotCalculatedText);
             return d;
         }},
        {QStringLiteral("bounce-check-window"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) { return checkWindow(w, kv::TLinCheckForm::BounceMode); }},
        {QStringLiteral("memory-log-viewer"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             auto *d = new kv::TMemoLog(w.state().LogPathAndFileName, w.dialogs(), &w);
             return shown(d);
         }},
        // Last: it stops whatever run an earlier picture left going and leaves its own running.
        {QStringLiteral("kestun-run"), kestunRun, {}},
    };
    // The data and graph view where the window is short or the manual panel narrows it.
    insertAfter(list, QStringLiteral("stored-run-power-law"),
                shortWindowShots(QStringLiteral("stored-run-graph"), storedRunShown) +
                    shortWindowShots(QStringLiteral("stored-run-power-law"), [](Ttms_MainForm &w) {
                        storedRunShown(w);
                        runPart(w).view()->pages()->setCurrentIndex(1);
                        ribbonPage(w, 3);
                    }) +
                    QList<Shot>{{QStringLiteral("stored-run-power-law-800x720-manual-units"),
                                 [](Ttms_MainForm &w) {
                                     storedRunShown(w);
                                     runPart(w).view()->pages()->setCurrentIndex(1);
                                     manualPanel(w);
                                     waitUntil([] { return false; }, 300);
                                     scrolledTo(w, "scrl_powerlaw", runPart(w).view()->powerLawPage()->unitList(kv::UnitKind::KPrime));
                                 },
                                 {}, QSize(800, 720)}});
    insertAfter(list, QStringLiteral("quick-steps-run-editing"),
                shortWindowShots(QStringLiteral("quick-steps-run"), quickStepsRun) +
                    QList<Shot>{{QStringLiteral("quick-steps-run-800x720-manual-steps"),
                                 [](Ttms_MainForm &w) {
                                     quickStepsRun(w);
                                     manualPanel(w);
                                     waitUntil([] { return false; }, 300);
                                     scrolledTo(w, "scrl_datagraph", runPart(w).view()->stepPanel());
                                 },
                                 {}, QSize(800, 720)}});
    insertAfter(list, QStringLiteral("min-data-graph-run"), shortWindowShots(QStringLiteral("data-graph-run"), runInProgress));
    insertAfter(list, QStringLiteral("min-power-law"), shortWindowShots(QStringLiteral("power-law"), powerLawPage));
    // The same under every style of the list (last: each changes the whole program).
    for (int i = 1; i <= kv::appStyleCount; ++i) {
        const int style = i % kv::appStyleCount; // the desktop's own look last, to leave it as found
        list << Shot{QStringLiteral("style-%1").arg(style, 2, 10, QLatin1Char('0')),
                     [style](Ttms_MainForm &w) {
                         // The KESTUN run of the last picture ends first: the styles show the idle window.
                         endRun(w);
                         w.smartMessage().clear();
                         // Chosen from the Style list, as a user does, so the list shows it.
                         auto *list = w.findChild<QComboBox *>(QStringLiteral("cb_appstyle"));
                         list->setCurrentIndex(style);
                         emit list->activated(style);
                         dashboardAndOptions(w);
                     },
                     {}};
    }
    // A standard user: the tool panel's settings, which the policy "GeneralSettings" governs, are held
    // disabled (last: the user stays logged in).
    list << Shot{QStringLiteral("toolpanel-standard-user"),
                 [](Ttms_MainForm &w) {
                     endRun(w);
                     sampleUsers(w);
                     security(w).login(QStringLiteral("mlee"), QStringLiteral("screenshot-only"));
                     static_cast<kv::SecurityPart *>(w.parts().login)->applyUser();
                     dashboardAndOptions(w);
                 },
                 {}};
    return list;
}

} // namespace kvshots
