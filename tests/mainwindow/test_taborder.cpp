// Tab goes through the entries of every window and view a technician types into in the order they are
// shown: top to bottom, then left to right, a panel or frame read whole in its place. Each window is shown
// offscreen at its usual size (the main window's views also at its smallest), its Tab chain walked with Tab
// key presses from its first entry.
#include "loginsteps.h"
#include "mainrig.h"
#include "taborder.h"

#include "core/globalvars.h"
#include "datastore/dbconnect.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/dbconnectdialog.h"
#include "mainwindow/dbsetupdialog.h"
#include "mainwindow/dbutilsdialog.h"
#include "mainwindow/policyeditor.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/securitysettings.h"
#include "mainwindow/qstepsnamedialog.h"
#include "service/calibrationwizardview.h"
#include "service/lincheckwindow.h"
#include "service/tqmgraphview.h"
#include "service/tqmultpanelview.h"
#include "service/vktmemmapwindow.h"
#include "testdef/kestuneditorview.h"
#include "testdef/qstepsview.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testdef/testheaderdialog.h"
#include "testrun/quickstepsengine.h"
#include "testrun/testexecview.h"
#include "widgets/graphoptsdialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QToolButton>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kv;
using namespace kvtest;

namespace {

// The program and its main window for one tab-order case. `owned` holds the windows the case
// creates itself. Members are destroyed in reverse order, so `owned` goes before `main`. Those
// windows have the main window as Qt parent, and a parent deletes its children, so this order
// keeps `owned` from deleting widgets already gone.
struct Rig {
    explicit Rig(bool security) : main(nullptr, {}, security)
    {
        // With security on, a first administrator is made before start(), as the security window
        // tests do, so start-up has someone to log in.
        if (security)
            createFirstAdmin();
        // Kept, not asserted, so the test body checks it with ASSERT_TRUE before using the window.
        started = main.start();
        // The usual size. check() also tries the smallest size for views hosted in this window.
        main.window().resize(1280, 800);
    }
    Ttms_MainForm &w() { return main.window(); }
    // A window of the test's own, shown as the program shows it.
    template <class D>
    D *keep(D *d)
    {
        // Ownership passes to `owned`. The returned pointer is only for setting the window up.
        owned.emplace_back(d);
        return d;
    }
    MainRig main;
    bool started = false;
    std::vector<std::unique_ptr<QWidget>> owned;
};

// What Tab goes through differs from what is shown: "" when they agree.
std::string tabFaults(QWidget *root)
{
    // For a view hosted in the main window this is the main window. For a dialog it is the dialog
    // itself.
    QWidget *window = root->window();
    window->show();
    // The window is made active and a few event rounds are processed, so show, layout and focus
    // have happened before positions and the Tab chain are read.
    QApplication::setActiveWindow(window);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // `shown` is the expected order. `chain` is the order Tab follows from the first expected
    // entry. Both go through tabStops.
    const QList<QWidget *> shown = tabStops(shownOrder(root));
    if (shown.isEmpty())
        return "no entry shown";
    const QList<QWidget *> chain = tabStops(tabOrder(shown.first()));
    // Only a prefix of the chain is compared, so Tab may go on past the root's entries. For
    // example, with 3 shown entries and a chain of 5, only the first 3 must match.
    if (chain.mid(0, shown.size()) == shown)
        return {};
    // Two Tab stops past the expected ones are printed to show where the chain goes.
    return "shown: " + names(shown).toStdString() + "\n  Tab:   " + names(chain.mid(0, shown.size() + 2)).toStdString();
}

// `name` becomes the test's name and its printed parameter. `security` chooses a Rig with log-in.
struct View {
    const char *name;
    bool security = false;
    // Brings the window or view up and returns the widget whose entries are checked; a window shown modally
    // is checked by `check` while it is up.
    std::function<QWidget *(Rig &, const std::function<void(QWidget *)> &check)> open;
};

// Found by gtest through argument-dependent lookup, so a failure prints the case name rather than
// the bytes of a View.
void PrintTo(const View &v, std::ostream *os) { *os << v.name; }

// The command switches the window to its view. The widget of whatever frame is then current is
// returned.
QWidget *hosted(Rig &r, const char *command)
{
    r.w().command(QLatin1String(command))->click();
    return r.w().viewWidget(r.w().currentFrame());
}

TTestWizForm *wizard(Rig &r, int page)
{
    // The wizard is owned by the test, not shown inside the main window.
    auto *wiz = r.keep(new TTestWizForm(r.w().state(), r.w().dialogs(), r.w().clock(), [] { return nullptr; }, &r.w()));
    wiz->FormShow();
    // These choices are made before the page is selected.
    wiz->numspdsedt->setValue(3);
    wiz->chk_domix->setChecked(true);
    wiz->ck_dotmpt->setChecked(true);
    wiz->setPage(page);
    return wiz;
}

Tfram_quicksteplist *quickSteps(Rig &r, int page)
{
    // Opens the hosted view through its command, then finds it among the window's children and
    // turns its pager to `page`.
    hosted(r, "QickstepList_btn");
    auto *v = r.w().findChild<Tfram_quicksteplist *>();
    v->AdvOfficePager1->setCurrentIndex(page);
    return v;
}

QWidget *torqueMultiplierPage(Rig &r, int page)
{
    // The torque multiplier view is brought up first. The checked widget is one page of it, not
    // the whole view.
    r.w().ShowFrame(Ttms_MainForm::TorqueMultView);
    Tfram_TqMGraph *v = r.main.program->servicePart().view();
    v->pages()->setCurrentIndex(page);
    return v->pages()->currentWidget();
}

// The connection dialog starting from `initial`, looking for no server on the network.
QWidget *connectionDialog(Rig &r, const ConnectionDescription &initial)
{
    DbConnectOptions quiet;
    quiet.browseTargets.clear();
    quiet.freetdsFiles.clear();
    // Owned by the test like the other dialogs. `initial` fills the dialog's fields.
    return r.keep(new TOpenSQLServerForm(r.w().dialogs(), r.main.env->dataDir(), initial, quiet, &r.w()));
}

SecurityManager &security(Rig &r) { return *r.main.program->security(); }

// A modal window the command opens, checked while it is up and then closed.
QWidget *modal(const std::function<void()> &command, const std::function<void(QWidget *)> &check)
{
    whenModal([check](QWidget *d) {
        check(d);
        d->close();
    });
    command();
    // Null tells the test the check has already run inside the modal window, so it is not run a
    // second time.
    return nullptr;
}

// One entry per window or view checked. Each open() puts the window into the state named by its
// entry before the check.
const View views[] = {
    {"TestHeader", false,
     [](Rig &r, auto &) -> QWidget * {
         auto *d = r.keep(new TTestHeaderForm(r.w().state(), r.w().dialogs(), *r.w().dataModule(), r.w().clock(), &r.w()));
         d->tst_type = 1;
         d->FormShow();
         return d;
     }},
    {"WizardSpeeds", false, [](Rig &r, auto &) -> QWidget * { return wizard(r, 2); }},
    {"WizardMix", false, [](Rig &r, auto &) -> QWidget * { return wizard(r, 3); }},
    {"WizardTemperature", false, [](Rig &r, auto &) -> QWidget * { return wizard(r, 4); }},
    {"WizardDataCollection", false, [](Rig &r, auto &) -> QWidget * { return wizard(r, 5); }},
    {"WizardRamps", false, [](Rig &r, auto &) -> QWidget * { return wizard(r, 6); }},
    {"WizardName", false, [](Rig &r, auto &) -> QWidget * { return wizard(r, 7); }},
    {"QuickTestList", false, [](Rig &r, auto &) { return hosted(r, "testlist_btn"); }},
    {"QuickStepsTemplates", false, [](Rig &r, auto &) -> QWidget * { return quickSteps(r, 0); }},
    {"QuickStepsEditor", false,
     [](Rig &r, auto &) -> QWidget * {
         Tfram_quicksteplist *v = quickSteps(r, 1);
         // As after a template without runs was loaded: "Overwrite loaded template" can be ticked.
         v->list().editor().overwriteEnabled = true;
         v->refresh();
         return v;
     }},
    {"QuickStepsGenerator", false,
     [](Rig &r, auto &) -> QWidget * {
         Tfram_quicksteplist *v = quickSteps(r, 1);
         v->Usewzrd_Bttn->click();
         v->ckbx_settlespd->setChecked(true);
         return v;
     }},
    {"QuickStepsRunName", false,
     [](Rig &r, auto &) -> QWidget * {
         // The dialog starts with a default name built from the clock's current time.
         return r.keep(new TQStepsNameDialog(QuickStepsEngine::nameInstruction, defaultChangedTemplateName(r.w().clock().now()), &r.w()));
     }},
    {"KestunEditor", false, [](Rig &r, auto &) { return hosted(r, "kznlist_btn"); }},
    {"DataSearch", false,
     [](Rig &r, auto &) -> QWidget * {
         r.w().findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(3);
         return r.main.program->searchPart().panel();
     }},
    {"DataGraph", false,
     [](Rig &r, auto &) {
         r.w().ShowFrame(Ttms_MainForm::DataGraphView);
         return r.w().viewWidget(Ttms_MainForm::DataGraphView);
     }},
    {"PowerLawPage", false,
     [](Rig &r, auto &) -> QWidget * {
         r.w().ShowFrame(Ttms_MainForm::DataGraphView);
         TestExecView *v = r.main.program->runPart().view();
         v->pages()->setCurrentIndex(1);
         return v->pages()->currentWidget();
     }},
    {"TorqueMultiplier", false, [](Rig &r, auto &) { return torqueMultiplierPage(r, 0); }},
    {"Linearity", false, [](Rig &r, auto &) { return torqueMultiplierPage(r, 1); }},
    {"TorqueMultiplierDropDown", false,
     [](Rig &r, auto &) -> QWidget * {
         TqMultDropDown *dd = r.main.program->servicePart().dropDown();
         // As with an instrument connected.
         r.w().CommCtrlSetup(true);
         // The drop-down is enabled as the instrument connection would enable it. showPopup()
         // makes the panel visible, and the panel, not the drop-down, is returned.
         dd->setEnabled(true);
         dd->showPopup();

         return dd->panel();
     }},
    {"DashboardEntries", false,
     [](Rig &r, auto &) -> QWidget * {
         auto *dash = r.w().findChild<Tfram_dashboard *>();
         dash->rpm_btn->setChecked(true);
         // setChecked() emits toggled but not clicked, so the click handler is called by hand.
         dash->fram_dashboard1rpm_btnClick(dash->rpm_btn);
         dash->PID_Ctrl_Panel->show();
         return dash;
     }},
    {"Options", false,
     [](Rig &r, auto &) -> QWidget * {
         // Ticking the window's check box brings up its tool panel.
         r.w().findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true);
         return r.w().toolPanel();
     }},
    {"GraphOptions", false,
     [](Rig &r, auto &) -> QWidget * {
         auto *d = r.keep(new GraphOptsDialog(r.w().dialogs(), &r.w()));
         d->setState(r.main.program->runPart().view()->graphPanel()->graph()->ReadGraph(true));
         return d;
     }},
    {"CalibrationSetPoint", false,
     [](Rig &r, auto &) -> QWidget * {
         // Static, so the module handed to the wizard outlives this lambda. It is shared between
         // runs, so CalType is set again each time.
         static CalibrationModule module;
         module.CalType = TCalTypes::Temperature;
         auto *d = r.keep(new TCalibrationWizard(r.w().state(), r.w().dialogs(), r.w().clock(), r.w().link(), r.w().timers(),
                                                 module, &r.w()));
         d->show();
         // One Next click moves the wizard on from its first page.
         d->findChild<QPushButton *>(QStringLiteral("NextButton"))->click();
         return d;
     }},
    {"MemoryRestore", false,
     [](Rig &r, auto &) -> QWidget * {
         // As after an instrument kept sending a bad block.
         r.w().state().resetVKTparameters = true;
         return r.keep(new TVKTMemMapForm(r.w().state(), r.w().dialogs(), r.w().settings(), r.w().link(), r.w().timers(), &r.w()));
     }},
    {"LinearityCheckWindow", false,
     [](Rig &r, auto &) -> QWidget * {
         return r.keep(new TLinCheckForm(r.w().state(), r.w().dialogs(), r.w().clock(), r.w().timers(), r.w(),
                                         TLinCheckForm::LinearityMode, &r.w()));
     }},
    {"DatabaseConnectionSQLite", false, [](Rig &r, auto &) { return connectionDialog(r, ConnectionDescription{}); }},
    {"DatabaseConnectionServer", false,
     [](Rig &r, auto &) -> QWidget * {
         ConnectionDescription pg;
         pg.backend = Backend::PostgreSQL;
         pg.host = QStringLiteral("db.lab");
         pg.database = QStringLiteral("kelvora");
         pg.user = QStringLiteral("lab");
         return connectionDialog(r, pg);
     }},
    {"DatabaseSetup", false,
     [](Rig &r, auto &) -> QWidget * { return r.keep(new TDBSetupForm(*r.w().dataModule(), r.w().dialogs(), &r.w())); }},
    {"DatabaseUtilities", false,
     [](Rig &r, auto &) -> QWidget * { return r.keep(new TDBUtilsForm(*r.w().dataModule(), r.w().dialogs(), &r.w())); }},
    {"Login", true, [](Rig &r, auto &) -> QWidget * { return r.keep(new TLoginDialog(security(r), &r.w())); }},
    {"FirstAdministrator", true,
     [](Rig &r, auto &) -> QWidget * { return r.keep(new TFirstAdminDialog(security(r), TFirstAdminDialog::FirstUser, &r.w())); }},
    {"DatabaseTakeover", true,
     [](Rig &r, auto &) -> QWidget * { return r.keep(new TFirstAdminDialog(security(r), TFirstAdminDialog::Takeover, &r.w())); }},
    {"ChangePassword", true, [](Rig &r, auto &) -> QWidget * { return r.keep(new TChangePasswordDialog(security(r), &r.w())); }},
    {"SecurityUsers", true,
     [](Rig &r, auto &) -> QWidget * { return r.keep(new TSecuritySettingsDialog(security(r), r.w().dialogs(), &r.w())); }},
    {"SecurityMembership", true,
     [](Rig &r, auto &) -> QWidget * {
         auto *d = r.keep(new TSecuritySettingsDialog(security(r), r.w().dialogs(), &r.w()));
         // The third tab of the settings dialog.
         d->findChild<QTabWidget *>(QStringLiteral("pages"))->setCurrentIndex(2);
         return d;
     }},
    {"SecurityAddUser", true,
     [](Rig &r, auto &check) -> QWidget * {
         auto *d = r.keep(new TSecuritySettingsDialog(security(r), r.w().dialogs(), &r.w()));
         // Adding a user opens a modal window, so the check runs through modal().
         return modal([d] { d->addUser(); }, check);
     }},
    {"SecurityAddPolicy", true,
     [](Rig &r, auto &check) -> QWidget * {
         auto *d = r.keep(new TPolicyEditorDialog(security(r), r.w().dialogs(), r.w().objectName(), &r.w()));
         return modal([d] { d->addPolicy(); }, check);
     }},
};

// Parameterised over `views`. Each entry runs as its own test.
class TabOrder : public ::testing::TestWithParam<View> {};

TEST_P(TabOrder, FollowsTheEntriesInTheOrderTheyAreShown)
{
    // Each case gets a fresh program, so no state is carried from one view to the next.
    Rig rig(GetParam().security);
    ASSERT_TRUE(rig.started);
    bool checked = false;
    // Records that a check ran, so a modal window that never appeared is caught below.
    const auto check = [&](QWidget *root) {
        checked = true;
        EXPECT_EQ(tabFaults(root), "");
        // A view of the window: at its smallest too, where its rows wrap.
        if (root->window() == &rig.w()) {
            // The window's smallest size. Entries may wrap to new rows here, so the expected order
            // can change.
            rig.w().resize(800, 720);
            EXPECT_EQ(tabFaults(root), "") << "800 x 720";
        }
    };
    // A root comes back only for windows that are not modal.
    if (QWidget *root = GetParam().open(rig, check))
        check(root);
    // Fails when a modal command never opened its window, since the check would then be skipped
    // silently.
    EXPECT_TRUE(checked) << "the window was not shown";
}

// The test names come from View::name, so each name must stay a valid gtest name, made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Views, TabOrder, ::testing::ValuesIn(views), [](const auto &info) { return std::string(info.param.name); });

} // namespace
