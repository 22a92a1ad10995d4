// Who may do what after the user changes, in the program's own window with its real log-in: a view the new
// user may not use is left and its buttons refuse them (against vkt-sim); an account disabled or deleted on
// another workstation (a second program, or a second connection, on the same database) loses its rights at
// its next command; and a database whose accounts all keep passwords the older way is taken over only by the
// machine's administrator.
#include "mainrig.h"

#include "core/useradmin.h"
#include "datastore/dialect.h"
#include "datastore/sqlexec.h"
#include "guidriver.h"
#include "loginsteps.h"
#include "datastore/lookuplists.h"
#include "mainwindow/dbutilsdialog.h"
#include "mainwindow/quicktestpart.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/servicepart.h"
#include "simprocess.h"
#include "widgets/smartmessage.h"
#include "testdef/kestuneditor.h"
#include "testdef/kestuneditorview.h"
#include "testdef/kestunstore.h"
#include "testdef/qstepslist.h"
#include "testdef/qstepstore.h"
#include "testdef/qstepsview.h"
#include "testdef/qtestlist.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "mainwindow/kestunpart.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/searchpart.h"
#include "mainwindow/datasearchview.h"
#include "datastore/runsearch.h"
#include <QSpinBox>
#include <QSqlRecord>
#include "testdef/qtesttemplate.h"
#include "testdef/qtestwizardlogic.h"
#include "service/tqmgraphview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTimer>
#include <QHash>
#include <QSet>
#include <QDockWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

const QString kAdminPw = kAdminPassword;

QString endedText(const QString &who, const char *how)
{
    return QStringLiteral("The user account %1 %2, so it holds no rights any more. Please log in again with \"Log in "
                          "as New User\".")
        .arg(who, QLatin1String(how));
}

UserRecord account(const QString &login, bool enabled = true)
{
    UserRecord u;
    u.loginName = login;
    u.fullName = login + QStringLiteral(" Tech");
    u.enabled = enabled;
    return u;
}

// The program with its log-in (the first administrator created at start) on vkt-sim.
class RightsOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts the simulator with a fixed serial, then registers its port as an extra port
        // carrying that serial, so the program finds the instrument at start.
        ASSERT_TRUE(sim.start({"--serial", "K7654321", "--fluid", "newtonian:500", "--src", "1.7023", "--smc", "1957",
                               "--step-per-poll"}))
            << sim.error().toStdString();
        MainRig::setExtraPorts({sim.portPath() + "|usb|K7654321"});
        std::function<void(Ttms_MainForm &)> parts;
        // recordRuns is read here, so a subclass must set it in its constructor, which runs before
        // SetUp, as RunsOnSim does.
        if (recordRuns)
            parts = [this](Ttms_MainForm &w) {
                MainWindowParts p = w.parts();
                p.run = &runs;
                w.installParts(p);
            };
        rig = std::make_unique<MainRig>(&env, parts, true);
        // Called before rig->start(), so the start finds the first administrator. SetUp then waits
        // up to 10 s for the instrument and adds bob as a standard user.
        createFirstAdmin();
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(LinkRig::waitFor([&] { return rig->st().vktconnected; }, 10000)) << "no instrument found";
        ASSERT_TRUE(addStandardUserBob(*rig->program->security()));
    }
    Ttms_MainForm &w() { return rig->window(); }
    QString memoryLog() const
    {
        QFile f(rig->st().LogPathAndFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TempEnv env;
    SimProcess sim;
    // The window hands runs to `runs` instead of the program's run part.
    bool recordRuns = false;
    RecordingRunPart runs;
    std::unique_ptr<MainRig> rig;
};

class RunsOnSim : public RightsOnSim {
protected:
    RunsOnSim() { recordRuns = true; }
};

TEST_F(RightsOnSim, TheTorqueMultiplierViewIsLeftForAUserWhoMayNotUseItAndItsButtonsRefuseThem)
{
    ServicePanel &service = rig->program->servicePart();
    Tfram_TqMGraph *view = service.view();
    ASSERT_NE(view, nullptr);
    auto button = [&](const char *name) { return child<QPushButton>(view, name); };
    // Live records follow the start-up steps after a while.
    int records = 0;
    // The view is the connection's context, so the count stops when the view is destroyed.
    // Calculating is not started until at least one live record has arrived.
    QObject::connect(&w().link(), &LinkController::liveRecordHandled, view, [&] { ++records; });
    ASSERT_TRUE(LinkRig::waitFor([&] { return records > 0; }, 20000)) << "no live record";

    // The administrator opens the view and calculates: sampling goes on while the view shows.
    w().command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    ASSERT_EQ(w().currentFrame(), int(Ttms_MainForm::TorqueMultView));
    // Entries 500 and 100. btn_Accept becoming enabled within 20 s shows the calculation ran, and
    // curr_rpm then equals the 100 entered.
    child<QLineEdit>(view, "AdvEdit1")->setText(QStringLiteral("500"));
    child<QLineEdit>(view, "AdvEdit2")->setText(QStringLiteral("100"));
    button("btn_Calc")->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return button("btn_Accept")->isEnabled(); }, 20000))
        << rig->dialogs.texts().join('|').toStdString();
    ASSERT_TRUE(rig->st().tqmultiplier.incalc);
    ASSERT_EQ(rig->st().curr_rpm, 100);

    // A standard user logs in: the view is left, and what it ran stops with the motor.
    logInThroughWindow(w(), QStringLiteral("bob"), QStringLiteral("b0b"));
    EXPECT_EQ(w().statusPanel(2)->text(), QStringLiteral("User: bob"));
    // The view is left and not replaced: currentFrame is -1. The motor stops (curr_rpm 0) and the
    // calculation flag is cleared.
    EXPECT_EQ(w().currentFrame(), -1) << "no run is shown and no list filled to go to";
    EXPECT_FALSE(w().command(QStringLiteral("AdvTRQ_GlowBttn"))->isEnabled());
    EXPECT_FALSE(rig->st().tqmultiplier.incalc);
    EXPECT_EQ(rig->st().curr_rpm, 0);

    // The view's own buttons, still there, refuse him: no speed goes out, nothing is written or checked.
    const quint16 held = rig->st().currentMemRec.TorqueMult;
    rig->dialogs.shown.clear();
    // The buttons stay enabled, so the refusals must come from each handler. The four clicks
    // (Calc, Accept, Contin, run) plus the direct calculate call give exactly five identical
    // refusals.
    ASSERT_TRUE(button("btn_Calc")->isEnabled());
    button("btn_Calc")->click();
    child<QLineEdit>(view, "AdvEdit3")->setText(QStringLiteral("250"));
    ASSERT_TRUE(button("btn_Accept")->isEnabled());
    button("btn_Accept")->click();
    button("btn_Contin")->click();
    view->pages()->setCurrentIndex(1);
    child<QLineEdit>(view, "AdvEdit4")->setText(QStringLiteral("500"));
    button("btn_run")->click();
    // The calculator itself, where it runs.
    EXPECT_FALSE(service.calculator().calculate(QStringLiteral("500"), QStringLiteral("100"), false));
    const QString refused = QStringLiteral("User bob may not use \"%1\": that needs the permission \"CalCheckMenu\".");
    EXPECT_EQ(rig->dialogs.texts(), QStringList(5, refused.arg(QStringLiteral("Torque Multiplier"))));
    EXPECT_EQ(rig->st().curr_rpm, 0);
    EXPECT_FALSE(rig->st().tqmultiplier.incalc);
    EXPECT_FALSE(w().link().memoryWriteBusy());
    EXPECT_EQ(service.checks().running(), CheckSequence::Kind::None);
    EXPECT_EQ(rig->st().currentMemRec.TorqueMult, held);
    EXPECT_FALSE(memoryLog().contains(QStringLiteral("Torque multiplier 250 is accepted")));

    // The administrator again: the view opens and calculates.
    logInThroughWindow(w(), QStringLiteral("admin"), kAdminPw);
    w().command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    EXPECT_EQ(w().currentFrame(), int(Ttms_MainForm::TorqueMultView));
    // Back to page 0, since the refused steps above switched the view to page 1.
    view->pages()->setCurrentIndex(0);
    button("btn_Calc")->click();
    EXPECT_TRUE(rig->st().tqmultiplier.incalc);
    EXPECT_EQ(rig->st().curr_rpm, 100);
    // Leaves the motor stopped when the test ends.
    child<QToolButton>(view, "stop_btn")->click();
}

// The policies as the policy editor lists them: permission and the controls it governs.
QList<QPair<QString, QStringList>> policiesShown(Ttms_MainForm &w)
{
    // The whenModal handler is armed before the click that opens Policies. It reads column 0 as
    // the permission and splits column 2 on ", " into control names, then closes the dialog.
    QList<QPair<QString, QStringList>> out;
    whenModal([&](QWidget *dlg) {
        auto *table = child<QTableWidget>(dlg, "tblPolicies");
        for (int r = 0; r < table->rowCount(); ++r)
            out.append({table->item(r, 0)->text(), table->item(r, 2)->text().split(QStringLiteral(", "))});
        child<QPushButton>(dlg, "btnClose")->click();
    });
    w.command(QStringLiteral("advglbtn_policy"))->click();
    return out;
}

// A function a policy governs, used as a technician would.
struct Governed {
    // The widget that is clicked or typed into, and the one that bringIntoView and the visibility
    // check look at.
    QWidget *control;
    // The object name, or the class name when the object has none; reported in traces and checked
    // against the expected lists.
    QString name;
    // The permission whose policy listed the control, expected in the refusal message.
    QString permission;
    // false: nothing to use now (the control does nothing in its present state).
    std::function<bool()> use;
};

// Everything in a governed control that does something when used: its buttons, tool-bar commands, lists
// and entry boxes. The name, size and bold entries of the instrument's name are only read by "Set Name".
void collectGoverned(QObject *o, const QString &permission, QList<Governed> &out, QSet<QObject *> &seen)
{
    // Walks an object's tree depth-first. `seen` keeps any object or button from being listed
    // twice when two policies or an action and its bar reach it. Objects are handled in this
    // order: actions, hidden widgets and the three name entries, tool bars, buttons, combo boxes,
    // editable line edits, and finally other widgets, whose children are walked.
    static const QStringList entriesOfAnother = {QStringLiteral("edt_vktname"), QStringLiteral("cb_namesize"),
                                                 QStringLiteral("chk_namebold")};
    if (!o || seen.contains(o))
        return;
    seen.insert(o);
    // An action contributes the button that shows it on each tool bar it belongs to, unless that
    // button was already listed through the bar.
    if (auto *a = qobject_cast<QAction *>(o)) {
        // A ribbon command: its button on the tool bar that holds it.
        for (QObject *holder : a->associatedObjects())
            if (auto *bar = qobject_cast<QToolBar *>(holder))
                if (auto *b = qobject_cast<QAbstractButton *>(bar->widgetForAction(a)); b && !seen.contains(b)) {
                    seen.insert(b);
                    out.append({b, a->objectName(), permission, [b] {
                        QTest::mouseClick(b, Qt::LeftButton);
                        return true;
                    }});
                }
        return;
    }
    auto *w = qobject_cast<QWidget *>(o);
    // A control hidden by its window (not one on a ribbon page not shown yet) cannot be used.
    const bool hiddenByWindow = w && w->isHidden() && !qobject_cast<QToolBar *>(w->parentWidget());
    // Non-widgets other than actions stop here; their children are not walked.
    if (!w || hiddenByWindow || entriesOfAnother.contains(o->objectName()))
        return;
    const QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
    if (auto *bar = qobject_cast<QToolBar *>(w)) {
        // Separators and invisible actions are skipped. A visible entry that is a button is listed
        // under the action's name when it has one; an embedded widget is searched like any other.
        for (QAction *a : bar->actions()) {
            auto *b = qobject_cast<QAbstractButton *>(bar->widgetForAction(a));
            if (a->isSeparator() || !a->isVisible())
                continue;
            if (b && !seen.contains(b)) {
                seen.insert(b);
                const QString n = !a->objectName().isEmpty() ? a->objectName() : b->objectName();
                out.append({b, n, permission, [b] {
                        QTest::mouseClick(b, Qt::LeftButton);
                        return true;
                    }});
            } else if (!b) {
                collectGoverned(bar->widgetForAction(a), permission, out, seen);
            }
        }
        return;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // A radio button that is on already does nothing when clicked: its partner is the one to click then.
        out.append({b, name, permission, [b] {
                        if (qobject_cast<QRadioButton *>(b) && b->isChecked())
                            return false;
                        // On the indicator: a radio or check box takes clicks on its indicator and text only.
                        const bool indicator = qobject_cast<QRadioButton *>(b) || qobject_cast<QCheckBox *>(b);
                        // Radio and check boxes are clicked 8 pixels in at mid-height, on the
                        // indicator. An empty QPoint clicks other buttons at their centre.
                        QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(8, b->height() / 2) : QPoint());
                        return true;
                    }});
        return;
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        out.append({c, name, permission, [c] {
                        // Moves to the next entry, or up from the last one. Example: with 3
                        // entries and index 2, 2+1<3 is false, so Up is sent. F4 opens the
                        // drop-down of an empty box.
                        c->setFocus();
                        // Another entry of a list; a box without entries drops down what it holds instead.
                        if (c->count() == 0)
                            QTest::keyClick(c, Qt::Key_F4);
                        else
                            QTest::keyClick(c, c->currentIndex() + 1 < c->count() ? Qt::Key_Down : Qt::Key_Up);
                        return true;
                    }});
        return;
    }
    // A read-only line edit is not listed and falls through to the walk of its children.
    if (auto *e = qobject_cast<QLineEdit *>(w); e && !e->isReadOnly()) {
        out.append({e, name, permission, [e] {
                        e->setFocus();
                        e->selectAll();
                        // Typing replaces the selected text, so the field ends up holding "3".
                        QTest::keyClicks(e, QStringLiteral("3"));
                        return true;
                    }});
        return;
    }
    for (QObject *c : o->children())
        collectGoverned(c, permission, out, seen);
}

// The ribbon page that holds the control, chosen by a click on its tab.
void bringIntoView(QWidget *control)
{
    // Walks up from the control. Wherever a widget's grandparent is a QTabWidget and the widget is
    // one of its pages, that page's tab is clicked unless it is already current. indexOf returns
    // -1 for any other widget, which is skipped.
    for (QWidget *p = control; p; p = p->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr)) {
            const int i = tabs->indexOf(p);
            if (i >= 0 && tabs->currentIndex() != i)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        }
    // Lets the tab change and any layout take effect before the caller checks visibility or
    // clicks.
    QCoreApplication::processEvents();
}

// What the window's settings and views show: a refused use changes none of it.
QString windowState(Ttms_MainForm &w)
{
    // The current frame, then every checkable button's state, combo index and line-edit text under
    // advtlpnltb_genstngs in findChildren order, and the lbl_instance text if that label exists,
    // all joined with "|".
    QStringList out{QString::number(w.currentFrame())};
    for (QWidget *c : w.findChild<QWidget *>(QStringLiteral("advtlpnltb_genstngs"))->findChildren<QWidget *>()) {
        if (auto *b = qobject_cast<QAbstractButton *>(c); b && b->isCheckable())
            out << c->objectName() + (b->isChecked() ? QStringLiteral("=on") : QStringLiteral("=off"));
        else if (auto *cb = qobject_cast<QComboBox *>(c))
            out << c->objectName() + QLatin1Char('=') + QString::number(cb->currentIndex());
        else if (auto *e = qobject_cast<QLineEdit *>(c))
            out << c->objectName() + QLatin1Char('=') + e->text();
    }
    if (auto *label = w.findChild<QLabel *>(QStringLiteral("lbl_instance")))
        out << QStringLiteral("instance=") + label->text();
    return out.join(QLatin1Char('|'));
}

TEST_F(RightsOnSim, EveryFunctionAPolicyGovernsRefusesAUserWhoLostTheRightAndADisabledAccount)
{
    SecurityManager &sec = *rig->program->security();
    // carol is a second account, so admin stays available to the other workstation for editing
    // her.
    ASSERT_TRUE(sec.addUser(account(QStringLiteral("carol")), QStringLiteral("c4rol"), QStringLiteral("c4rol")));
    // The other workstation: its administrator on a connection of its own.
    TQorDataModule1 &dm = rig->program->dataModule();
    // The other workstation opens its own connection, "rights.ws2", from the data module's
    // resolved description, and its own manager logs in admin there.
    const QSqlDatabase conn = openConnection(QStringLiteral("rights.ws2"), dm.resolvedConnection().description, {});
    SharedState otherState;
    RecordingDialogs otherDialogs;
    auto other = std::make_unique<SecurityManager>(otherState, otherDialogs, PasswordHasher(PwhashLimits::minimum()));
    ASSERT_TRUE(other->SetupDatabase(conn, *dm.dialect()));
    ASSERT_EQ(other->login(QStringLiteral("admin"), kAdminPw), LoginResult::LoggedIn);

    // The tool panel shows (its own box on the options page).
    child<QCheckBox>(&w(), "advchkbx_toolpanel")->click();
    // Every control named by any policy must exist in the window; collectGoverned then gathers
    // what can be used inside each one.
    const auto policies = policiesShown(w());
    ASSERT_FALSE(policies.isEmpty());
    QList<Governed> functions;
    QSet<QObject *> seen;
    for (const auto &[permission, controls] : policies)
        for (const QString &control : controls) {
            QObject *o = w().findChild<QObject *>(control);
            ASSERT_NE(o, nullptr) << control.toStdString();
            collectGoverned(o, permission, functions, seen);
        }
    // The panel's settings, the instrument's name and the ribbon's commands are among them.
    QStringList names;
    for (const Governed &g : functions)
        names << g.name;
    // A sample from each part (panel settings, the instrument name, a ribbon command and the admin
    // bar) must have been collected.
    for (const char *n : {"btn_setname", "rb_si", "edt_deftemp", "savelog_bitem", "advglwbtn_users", "advglwbtn_primdata"})
        EXPECT_TRUE(names.contains(QLatin1String(n))) << n << " in " << names.join(' ').toStdString();

    QSet<QString> usedNames;
    enum class Loss { Right, Account };
    // Each function is tried twice. Before each try, carol is re-enabled and put back in
    // Administrators, then logs in through the window. After she is logged in, the other
    // workstation either takes the group from her or disables the account.
    for (const Governed &g : functions)
        for (const Loss loss : {Loss::Right, Loss::Account}) {
            SCOPED_TRACE(g.name.toStdString() + (loss == Loss::Right ? " / right taken" : " / account disabled"));
            // Passing the full record re-enables the account after a round that disabled it.
            ASSERT_TRUE(other->editUser(QStringLiteral("carol"), account(QStringLiteral("carol"))));
            ASSERT_TRUE(other->addMember(AdministratorsGroup, QStringLiteral("carol")));
            logInThroughWindow(w(), QStringLiteral("carol"), QStringLiteral("c4rol"));
            ASSERT_EQ(rig->st().curr_user, QStringLiteral("carol"));
            if (loss == Loss::Right)
                ASSERT_TRUE(other->removeMember(AdministratorsGroup, QStringLiteral("carol")));
            else
                ASSERT_TRUE(other->editUser(QStringLiteral("carol"), account(QStringLiteral("carol"), false)));
            bringIntoView(g.control);
            // A control that is hidden or disabled even after its page is shown cannot be used by
            // anyone now, so it is skipped for both kinds of loss.
            if (!g.control->isVisible() || !g.control->isEnabled())
                continue; // not to be used now, by anyone (a list the bath's detection holds, say)
            const QString before = windowState(w());
            QStringList opened;
            QTimer watch;
            // Every 5 ms, any modal dialog or popup that opened is recorded and closed, so no open
            // window can block the test; none may appear.
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (QWidget *m = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                   : QApplication::activePopupWidget()) {
                    opened << m->objectName() + QLatin1Char(' ') + m->windowTitle();
                    m->close();
                }
            });
            watch.start(5);
            rig->dialogs.shown.clear();
            // processEvents runs queued work from the use before the timer stops, so deferred
            // refusals or windows are caught too.
            const bool used = g.use();
            QCoreApplication::processEvents();
            watch.stop();
            if (!used)
                continue;
            usedNames.insert(g.name);
            EXPECT_TRUE(opened.isEmpty()) << opened.join('|').toStdString();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            const QStringList texts = rig->dialogs.texts();
            // A lost right gives one refusal naming the governing permission. A disabled account
            // gives the session-ended message and leaves nobody logged in. Either way the window's
            // settings are unchanged and the motor stays at 0.
            if (loss == Loss::Right) {
                EXPECT_EQ(texts.size(), 1) << texts.join('|').toStdString();
                EXPECT_TRUE(texts.size() == 1 && texts[0].startsWith(QStringLiteral("User carol may not use \"")) &&
                            texts[0].endsWith(QStringLiteral("that needs the permission \"%1\".").arg(g.permission)))
                    << texts.join('|').toStdString();
            } else {
                EXPECT_EQ(texts, QStringList{endedText(QStringLiteral("carol"), "has been disabled")});
                EXPECT_TRUE(rig->st().curr_user.isEmpty());
            }
            EXPECT_EQ(windowState(w()), before);
            EXPECT_EQ(rig->st().curr_rpm, 0);
        }
    // Each name here must have been used at least once, so a control skipped every time as
    // unusable cannot pass unnoticed.
    for (const char *n : {"btn_setname", "rb_si", "edt_deftemp", "savelog_bitem", "advglwbtn_users", "advglwbtn_primdata",
                          "AdvTRQ_GlowBttn"})
        EXPECT_TRUE(usedNames.contains(QLatin1String(n))) << n << " was not used";
    // The other manager is destroyed before its connection is closed.
    other.reset();
    closeConnection(QStringLiteral("rights.ws2"));
}

TEST_F(RunsOnSim, AUserDeletedOnAnotherWorkstationStartsNoRunUnderTheirName)
{
    TQorDataModule1 &dm = rig->program->dataModule();
    WizardEntries e;
    e.name = QStringLiteral("Two speeds");
    e.speeds = {{QStringLiteral("100"), QStringLiteral("5"), QStringLiteral("170.2")},
                {QStringLiteral("200"), QStringLiteral("5"), QStringLiteral("340.5")}};
    // A template created by admin, so the "Run Test" card exists for bob to start.
    QuickTestStore(dm.connection(), *dm.dialect()).insertTemplate(templateFromWizard(e, rig->time.now(), QStringLiteral("admin")));
    logInThroughWindow(w(), QStringLiteral("bob"), QStringLiteral("b0b"));
    ASSERT_EQ(rig->st().curr_user, QStringLiteral("bob"));

    // The other workstation's administrator deletes bob, on a connection of its own.
    const QSqlDatabase conn = openConnection(QStringLiteral("rights.ws2"), dm.resolvedConnection().description, {});
    {
        SharedState otherState;
        RecordingDialogs otherDialogs;
        SecurityManager other(otherState, otherDialogs, PasswordHasher(PwhashLimits::minimum()));
        ASSERT_TRUE(other.SetupDatabase(conn, *dm.dialect()));
        ASSERT_EQ(other.login(QStringLiteral("admin"), kAdminPw), LoginResult::LoggedIn);
        ASSERT_TRUE(other.deleteUser(QStringLiteral("bob")));
    }
    closeConnection(QStringLiteral("rights.ws2"));

    // bob's Run Test: refused before the header, and the window shows nobody logged in.
    w().command(QStringLiteral("testlist_btn"))->click();
    Tfram_testlist *list = rig->program->quickTestPart().view();
    ASSERT_NE(list, nullptr);
    int headers = 0;
    // Replaces the run-header dialog with a counter returning 0. Any header that is reached shows
    // up in `headers` without anything being shown on screen.
    list->runModal = [&](QDialog &) {
        ++headers;
        return 0;
    };
    rig->dialogs.shown.clear();
    list->qt_btn1->click();
    // Refused before the header: no header dialog, no run start, the session-ended message, an
    // empty user in the state and status panel, and no row in qor_testhdr. value_or(-1) turns a
    // failed query into -1 rather than 0.
    EXPECT_EQ(headers, 0);
    EXPECT_TRUE(runs.starts.isEmpty());
    EXPECT_EQ(rig->dialogs.texts(), QStringList{endedText(QStringLiteral("bob"), "no longer exists")});
    EXPECT_TRUE(rig->st().curr_user.isEmpty());
    EXPECT_EQ(w().statusPanel(2)->text(), QStringLiteral("User: "));
    EXPECT_EQ(scalar(dm.connection(), *dm.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_testhdr")).value_or(-1).toInt(), 0);

    // Nobody logged in starts none either; the administrator does, under their own name.
    list->qt_btn1->click();
    // With nobody logged in the refusal is NoLoginText. After admin logs in, the same click
    // reaches the header once.
    EXPECT_EQ(rig->dialogs.texts().last(), NoLoginText);
    EXPECT_EQ(headers, 0);
    logInThroughWindow(w(), QStringLiteral("admin"), kAdminPw);
    list->qt_btn1->click();
    EXPECT_EQ(headers, 1);
}

// Two programs on one SQLite database, each with its own log-in.
TEST(RightsOnTwoWorkstations, AnAdministratorDisabledElsewhereLosesEveryRightAndCannotEnableHerself)
{
    TempEnv env;
    MainRig ws1(&env, {}, true);
    // Called before ws1.start(), so ws1 creates the first administrator; carol is then added as a
    // second administrator and logged in on ws1.
    createFirstAdmin();
    ASSERT_TRUE(ws1.start());
    SecurityManager &sec1 = *ws1.program->security();
    ASSERT_TRUE(sec1.addUser(account(QStringLiteral("carol")), QStringLiteral("c4rol"), QStringLiteral("c4rol")));
    ASSERT_TRUE(sec1.addMember(AdministratorsGroup, QStringLiteral("carol")));
    Ttms_MainForm &w = ws1.window();
    logInThroughWindow(w, QStringLiteral("carol"), QStringLiteral("c4rol"));
    ASSERT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: carol"));
    ASSERT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_admin"))->isEnabled());

    MainRig ws2(&env, {}, true);
    // logIn is called before ws2.start(), so ws2 starts with admin logged in; sec2 is the other
    // workstation's manager.
    logIn(QStringLiteral("admin"), kAdminPw);
    ASSERT_TRUE(ws2.start());
    SecurityManager &sec2 = *ws2.program->security();

    // carol has a window of an administrator command open when the other workstation disables her: her
    // next change there is refused, nothing of it is stored, and the window closes by itself.
    TQorDataModule1 &dm2 = ws2.program->dataModule();
    // command is the button name clicked on ws1; change is applied inside the opened window;
    // changed reports whether the change reached the store (or, for backups, started or produced
    // the file).
    struct Case {
        const char *command;
        std::function<void(QWidget *window)> change;
        std::function<bool(QWidget *window)> changed;
    };
    const Case cases[] = {
        {"advglwbtn_users",
         [](QWidget *dlg) {
             child<QComboBox>(dlg, "cboMemberGroup")->setCurrentText(QStringLiteral("Power Users"));
             QListWidgetItem *me =
                 child<QListWidget>(dlg, "lstMembers")->findItems(QStringLiteral("carol"), Qt::MatchExactly).value(0);
             ASSERT_NE(me, nullptr);
             me->setCheckState(Qt::Checked);
         },
         [&](QWidget *) { return sec2.store()->isMember(QStringLiteral("Power Users"), QStringLiteral("carol")); }},
        {"advglwbtn_primdata",
         [](QWidget *dlg) {
             child<QLineEdit>(dlg, "DBAdvEdit1")->setText(QStringLiteral("Carol's Lab"));
             child<QPushButton>(dlg, "DBAdvGlowButton1")->click();
         },
         [&](QWidget *) { return readCompanyInfo(dm2.connection(), *dm2.dialect()).company == QLatin1String("Carol's Lab"); }},
        {"advglbtn_dbutils",
         [](QWidget *dlg) {
             child<QLineEdit>(dlg, "BackupName")->setText(QStringLiteral("carols-copy"));
             child<QPushButton>(dlg, "AdvSthBtnBackup")->click();
         },
         [](QWidget *dlg) {
             DbUtilities &u = static_cast<TDBUtilsForm *>(dlg)->utilities();
             // Counts as changed if the utilities are still busy or the backup file already
             // exists.
             return u.isBusy() || QFile::exists(u.backupFolder() + QStringLiteral("carols-copy.bak"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // changed starts true, so a window that never opens fails the EXPECT_FALSE below.
        bool changed = true, forced = false;
        whenModal([&](QWidget *dlg) {
            // Should it stay open, the test goes on all the same.
            QTimer::singleShot(5000, dlg, [dlg, &forced] {
                forced = true;
                static_cast<QDialog *>(dlg)->reject();
            });
            // Disabling carol happens after her window is open, so the refusal has to come from
            // the change itself, not from the command that opened the window.
            ASSERT_TRUE(sec2.editUser(QStringLiteral("carol"), account(QStringLiteral("carol"), false)));
            c.change(dlg);
            changed = c.changed(dlg);
        });
        ws1.dialogs.shown.clear();
        w.command(QLatin1String(c.command))->click();
        EXPECT_FALSE(changed);
        EXPECT_FALSE(forced) << "the window stayed open";
        EXPECT_EQ(ws1.dialogs.texts(), QStringList{endedText(QStringLiteral("carol"), "has been disabled")});
        EXPECT_TRUE(ws1.st().curr_user.isEmpty());
        EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: "));
        // After the session ends the settings panel and the admin commands are disabled again for
        // nobody.
        EXPECT_FALSE(w.findChild<QWidget *>(QStringLiteral("advtlpnltb_genstngs"))->isEnabled());
        EXPECT_FALSE(w.command(QStringLiteral("advglwbtn_users"))->isEnabled());
        // Enabled again, for the next window.
        ASSERT_TRUE(sec2.editUser(QStringLiteral("carol"), account(QStringLiteral("carol"))));
        logInThroughWindow(w, QStringLiteral("carol"), QStringLiteral("c4rol"));
        ASSERT_EQ(ws1.st().curr_user, QStringLiteral("carol"));
    }
    ASSERT_TRUE(sec2.editUser(QStringLiteral("carol"), account(QStringLiteral("carol"), false)));
    ws1.dialogs.shown.clear();
    // Disabled once more, the command refuses at once with the session-ended message and opens no
    // window.
    w.command(QStringLiteral("advglwbtn_users"))->click(); // a window would block here
    EXPECT_EQ(ws1.dialogs.texts(), QStringList{endedText(QStringLiteral("carol"), "has been disabled")});

    // Every way back in is refused: the administrator commands (no window opens: one would block here),
    // and a log-in of the disabled account.
    ws1.dialogs.shown.clear();
    // These handlers are called directly, past the disabled buttons; with nobody logged in each
    // one gives NoLoginText.
    w.advglbtn_dbutilsClick();
    w.advglwbtn_primdataClick();
    EXPECT_EQ(ws1.dialogs.texts(), QStringList(2, NoLoginText));
    // The disabled account's log-in is refused with "is disabled", and Cancel then closes the
    // dialog, so nobody is logged in. sec2 confirms the account is still disabled.
    whenModal([](QWidget *dlg) {
        child<QLineEdit>(dlg, "edtUserName")->setText(QStringLiteral("carol"));
        child<QLineEdit>(dlg, "edtPassword")->setText(QStringLiteral("c4rol"));
        child<QPushButton>(dlg, "btnLogin")->click();
        child<QPushButton>(dlg, "btnCancel")->click();
    });
    w.command(QStringLiteral("advglwbtn_ownsettings"))->click();
    EXPECT_EQ(ws1.dialogs.texts().last(), QStringLiteral("The user account carol is disabled."));
    EXPECT_TRUE(ws1.st().curr_user.isEmpty());
    EXPECT_FALSE(sec2.store()->user(QStringLiteral("carol"))->enabled);
}

// What the stored templates, programs and runs hold, row by row.
QString storedRows(TQorDataModule1 &dm)
{
    // Dumps six tables ordered by their first column: each table name, then its rows with the
    // values joined by commas. Equal dumps before and after show that nothing was stored or
    // deleted.
    QStringList out;
    for (const char *table : {"qor_tsttmplparams", "qor_tsttmplspds", "QOR_KESTUN_PRog_list", "qor_kestunprogs",
                              "qor_QstSteps", "qor_testhdr"}) {
        QSqlQuery q = execSql(dm.connection(), *dm.dialect(), QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
        out << QLatin1String(table);
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c).toString();
            out << row.join(QLatin1Char(','));
        }
    }
    return out.join(QLatin1Char('\n'));
}

// Once the session of a disabled account has ended, nobody is logged in: every save and delete is refused
// with one message until someone logs in, and nothing is stored under no name.
TEST(RightsWithNobodyLoggedIn, EverySaveAndDeleteIsRefusedUntilSomeoneLogsIn)
{
    TempEnv env;
    MainRig rig(&env, {}, true);
    createFirstAdmin();
    ASSERT_TRUE(rig.start());
    Ttms_MainForm &w = rig.window();
    TQorDataModule1 &dm = rig.program->dataModule();
    SecurityManager &sec = *rig.program->security();
    ASSERT_TRUE(addStandardUserBob(sec));

    // A template without runs and one with a run, a KESTUN program and a Quick Steps template.
    const QDateTime now = rig.time.now();
    // Inserts a one-speed template created by admin and returns its id. "Used" gets a run header
    // below; "Spare" has none.
    auto quickTest = [&](const QString &name) {
        WizardEntries e;
        e.name = name;
        e.speeds = {{QStringLiteral("100"), QStringLiteral("5"), QStringLiteral("170.2")}};
        return QuickTestStore(dm.connection(), *dm.dialect()).insertTemplate(templateFromWizard(e, now, QStringLiteral("admin")));
    };
    quickTest(QStringLiteral("Spare"));
    const int withRun = quickTest(QStringLiteral("Used"));
    TestHeaderRow h;
    h.ser_num = QStringLiteral("K7654321");
    h.test_num = QStringLiteral("000000000001");
    h.CreateDate = now;
    h.testtype = 1;
    h.TestId = withRun;
    h.CreatedBy = QStringLiteral("admin");
    // The run row ties to the "Used" template through TestId, so deleting runs has something to
    // delete.
    dm.runData().insertHeader(h);
    KestunStore(dm.connection(), *dm.dialect())
        .saveProgram(QStringLiteral("Ramp"), {KestunStep{QStringLiteral("SSN"), QStringLiteral("100"), QString()}},
                     QStringLiteral("admin"), now);
    QuickStep step;
    step.stpindex = 1;
    step.name = QStringLiteral("Steps");
    step.rpm = QStringLiteral("100");
    QuickStepsStore(dm.connection(), *dm.dialect()).insertTemplate(QStringLiteral("Steps"), {step}, false, now, QStringLiteral("admin"));

    // bob is disabled on another workstation while he works.
    logInThroughWindow(w, QStringLiteral("bob"), QStringLiteral("b0b"));
    // Disables bob through editUser while keeping his full name, after he has logged in through
    // the window.
    ASSERT_TRUE(sec.editUser(QStringLiteral("bob"), [] {
        UserRecord u = account(QStringLiteral("bob"), false);
        u.fullName = QStringLiteral("Bob Tech");
        return u;
    }()));

    QuickTestPart &qt = rig.program->quickTestPart();
    Tfram_testlist *qtList = qt.view();
    KestunPart &kestun = rig.program->kestunPart();
    QuickStepsPart &qsteps = rig.program->quickStepsPart();
    auto card = [&](const QString &name) {
        // Opens the test list and selects the card whose name matches; if no card matches, none is
        // selected.
        w.command(QStringLiteral("testlist_btn"))->click();
        const auto &cards = qt.list()->cards();
        for (size_t i = 0; i < cards.size(); ++i)
            if (cards[i].name == name)
                qtList->selectCard(int(i));
    };
    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Quick Test wizard, Finish",
         [&] {
             // Replaces the wizard's modal run. It drives the wizard to page 7, names the template
             // and clicks Finish, returning whatever template id the wizard reports as saved.
             qt.runWizardModal = [](TTestWizForm &wiz) {
                 wiz.numspdsedt->setValue(1);
                 wiz.spdsgrid->item(0, 1)->setText(QStringLiteral("200"));
                 wiz.setPage(7);
                 wiz.edt_testname->setText(QStringLiteral("Made by nobody"));
                 QTest::mouseClick(wiz.btn_finish, Qt::LeftButton);
                 return wiz.savedTemplateId();
             };
             w.command(QStringLiteral("testwiz_btn"))->click();
         }},
        {"Quick Test template, Delete",
         [&] {
             card(QStringLiteral("Spare"));
             QTest::mouseClick(qtList->qt_Delete, Qt::LeftButton);
         }},
        {"Quick Test runs, Delete",
         [&] {
             card(QStringLiteral("Used"));
             QTableWidget *runsGrid = qtList->TestData_Grid;
             ASSERT_GT(runsGrid->rowCount(), 0);
             // Ticks the last column of the first run row before Delete.
             runsGrid->item(0, runsGrid->columnCount() - 1)->setCheckState(Qt::Checked);
             QTest::mouseClick(qtList->DeleteData_Btn, Qt::LeftButton);
         }},
        {"KESTUN program, Save",
         [&] {
             w.command(QStringLiteral("kznlist_btn"))->click();
             // Selects the first program in the KESTUN list before saving a copy or deleting.
             kestun.editor()->clb_kznlistClick(0);
             kestun.view()->bedt_kznname->setText(QStringLiteral("Ramp copy"));
             QTest::mouseClick(kestun.view()->bedt_kznname_save, Qt::LeftButton);
         }},
        {"KESTUN program, Delete",
         [&] {
             w.command(QStringLiteral("kznlist_btn"))->click();
             kestun.editor()->clb_kznlistClick(0);
             QTest::mouseClick(kestun.view()->qt_Delete, Qt::LeftButton);
         }},
        {"Quick Steps template, Save",
         [&] {
             w.command(QStringLiteral("QickstepList_btn"))->click();
             QuickStepsList &l = *qsteps.list();
             l.selectTemplate(0);
             ASSERT_NE(l.selectedTemplate(), nullptr);
             // Loads the first Quick Steps template with its steps into the editor; with Buildnew
             // set, Save would store it as a new template.
             QuickStepsTemplate t = *l.selectedTemplate();
             t.steps = l.stepsOf(t.testid);
             l.editor().load(t);
             l.editor().Buildnew = true;
             QTest::mouseClick(qsteps.view()->SaveTest_Button, Qt::LeftButton);
         }},
        {"Quick Steps template, Delete",
         [&] {
             w.command(QStringLiteral("QickstepList_btn"))->click();
             qsteps.list()->selectTemplate(0);
             QTest::mouseClick(qsteps.view()->DeleteQST_Btn, Qt::LeftButton);
         }},
        {"Stored runs, Delete",
         [&] {
             QTest::mouseClick(w.command(QStringLiteral("datasrch_btn")), Qt::LeftButton);
             StoredRunSearch *search = rig.program->searchPart().search();
             ASSERT_GT(search->grid().rowCount(), 0);
             search->grid().setTicked(0, true);
             QTest::mouseClick(child<QToolButton>(rig.program->searchPart().view(), "deldata_btn"), Qt::LeftButton);
         }},
    };
    // Every confirmation is answered Yes, so a delete is stopped only by the log-in check and not
    // by a prompt.
    rig.dialogs.defaultAnswer = MsgButton::Yes;
    const QString before = storedRows(dm);
    // bob's next save ends his session, and stores nothing.
    rig.dialogs.shown.clear();
    // The first save ends bob's session with exactly one message. The loop then repeats every
    // case, this one included, expecting NoLoginText and an unchanged dump each time.
    cases[0].act();
    ASSERT_EQ(rig.dialogs.texts(), QStringList{endedText(QStringLiteral("bob"), "has been disabled")});
    ASSERT_TRUE(rig.st().curr_user.isEmpty());
    EXPECT_EQ(storedRows(dm), before);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rig.dialogs.shown.clear();
        c.act();
        EXPECT_EQ(rig.dialogs.texts(), QStringList{NoLoginText});
        EXPECT_EQ(storedRows(dm), before);
    }

    // Someone logs in: the same delete goes through, under a name.
    logInThroughWindow(w, QStringLiteral("admin"), kAdminPw);
    rig.dialogs.shown.clear();
    // After admin logs in, deleting the "Spare" template changes the dump; the recorded messages
    // are printed if it does not.
    cases[1].act();
    EXPECT_NE(storedRows(dm), before) << rig.dialogs.texts().join('|').toStdString();
}

// A database whose every account keeps its password the older way.
TEST(RightsOnALegacyDatabase, OnlyTheMachinesAdministratorIsOfferedToTakeItOver)
{
    TempEnv env;
    ConnectionDescription where;
    {
        // The first run creates admin and bob and closes its window; the database's connection
        // description is kept for the SQL below.
        MainRig first(&env, {}, true);
        createFirstAdmin();
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(addStandardUserBob(*first.program->security()));
        where = first.program->dataModule().resolvedConnection().description;
        EXPECT_TRUE(first.window().close());
    }
    {
        QSqlDatabase db = openConnection(QStringLiteral("rights.legacy"), where, {});
        const auto d = makeDialect(where.backend);
        // Every row's Password is set, through a bound parameter, to the same value, which is not
        // a hash.
        execSql(db, *d, QStringLiteral("UPDATE qor_users SET Password = :p"), {{QStringLiteral("p"), QStringLiteral("XQWRTZ")}});
        // The handle is dropped before the connection is closed, so no copy of it is still held at
        // that moment.
        db = QSqlDatabase();
        closeConnection(QStringLiteral("rights.legacy"));
    }

    // A user who is not the machine's administrator is told how, and gets the log-in alone.
    {
        MainRig user(&env, {}, true);
        QString offered;
        whenModal([&](QWidget *dlg) {
            offered = dlg->objectName();
            child<QPushButton>(dlg, "btnCancel")->click();
        });
        // Started by a user who is not the machine's administrator: only the log-in is offered,
        // Cancel makes start() return false, and one message names the group needed.
        EXPECT_FALSE(user.start());
        EXPECT_EQ(offered, QStringLiteral("LoginDialog"));
        EXPECT_EQ(user.dialogs.texts(), QStringList{takeoverNeededText(adminGroupName())});
    }

    // The machine's administrator creates an administrator, is logged in, and sets bob a new password.
    MainRig root(&env, {}, true);
    // With admin set, the start offers TakeoverDialog instead of the log-in. Its login field is
    // empty, and the account created there is logged in at once.
    root.admin = true;
    whenModal([](QWidget *dlg) {
        ASSERT_EQ(dlg->objectName(), QStringLiteral("TakeoverDialog"));
        EXPECT_TRUE(child<QLineEdit>(dlg, "edtLoginName")->text().isEmpty());
        child<QLineEdit>(dlg, "edtLoginName")->setText(QStringLiteral("labadmin"));
        child<QLineEdit>(dlg, "edtFullName")->setText(QStringLiteral("Lab Admin"));
        child<QLineEdit>(dlg, "edtPassword")->setText(QStringLiteral("T4ke-over"));
        child<QLineEdit>(dlg, "edtConfirm")->setText(QStringLiteral("T4ke-over"));
        child<QPushButton>(dlg, "btnCreate")->click();
    });
    ASSERT_TRUE(root.start()) << root.dialogs.texts().join('|').toStdString();
    Ttms_MainForm &w = root.window();
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: labadmin"));
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_admin"))->isEnabled());
    SecurityManager &sec = *root.program->security();
    // After the takeover an administrator holds a proper hash, so no further takeover is needed.
    // Setting bob's password lets him log in again.
    EXPECT_FALSE(sec.needsTakeover());
    ASSERT_TRUE(sec.setPassword(QStringLiteral("bob"), QStringLiteral("b0b-2"), QStringLiteral("b0b-2")));
    logInThroughWindow(w, QStringLiteral("bob"), QStringLiteral("b0b-2"));
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: bob"));
}

} // namespace

namespace {

// Every command of the ribbon, the quick-access bar and the navigation bar's favourites, tests and data
// panels, clicked by a standard user with an instrument connected: it acts (opens its window, view or menu,
// asks, or empties its fields), is greyed (or hidden with its group), or says why it does nothing. The
// dashboard's instrument controls are the dashboard's own.
void expectEveryCommandActsIsGreyedOrSaysWhy(MainRig &rig)
{
    Ttms_MainForm &win = rig.window();
    // What each command does: "greyed", "hidden", "opens:<window>", "says:<text>", "box:<title>" (a box of
    // the window's own), "view:<tag>", "note" (a passing note) or "clears:<field>".
    const QHash<QString, QString> expected{
        {"advglbtn_scanports", "says:Port scan will interrupt existing connection. Are you sure you want to scan for ports."},
        {"act_saveoptions", "box: Varnok Engineering Labs - Kelvora 2012  - V3.0.24"},
        {"advglwbtn_caltorque", "hidden"},
        {"advglwbtn_caltmpt", "hidden"},
        {"advglwbtn_calpress", "hidden"},
        {"advglwbtn_calbounce", "hidden"},
        {"advglwbtn_callinearity", "hidden"},
        {"AdvTRQ_GlowBttn", "greyed"},
        {"advglwbtn_users", "greyed"},
        {"advglwbtn_dbopts", "greyed"},
        {"advglbtn_policy", "greyed"},
        {"advglbtn_dbutils", "greyed"},
        {"advglwbtn_primdata", "greyed"},
        {"advglwbtn_chngpw", "opens:ChangePasswordDialog"},
        {"advglwbtn_ownsettings", "opens:LoginDialog"},
        {"advglwbtn_sealhist", "box:Seal History"},
        {"advglwbtn_sealreset", "says:Are you sure you want to reset the lip seal information?"},
        {"btn_windowmenu", "opens:popmen_windows"},
        {"btn_qkaccess", "box:VKT Memory Parameters"},
        {"advtlbrpgr_mainHelp", "note"},
        {"favrun", "greyed"},
        {"favdel", "greyed"},
        {"testlist_btn", "says:No tests found matching the search criteria."},
        {"testwiz_btn", "opens:TestWizForm"},
        {"QickstepList_btn", "view:5"},
        {"kznlist_btn", "view:3"},
        {"edtbtn_testname_clr", "clears:edtbtn_testname"},
        {"edtbtn_QSTestname_clr", "hidden"},
        {"edtbtn_testname2_clr", "clears:edtbtn_testname2"},
        {"datasrch_btn", "view:2"},
        {"datafldclr_btn", "clears:AdvEdit1"},
    };
    // Expects bob to be logged in; both tests that call this log him in first.
    ASSERT_EQ(rig.st().curr_user, QStringLiteral("bob"));
    auto *nav = child<QToolBox>(&win, "advnvbr_Main");
    QList<QAbstractButton *> commands;
    // Collects the buttons for the actions on every tool bar under the menu widget, then the
    // buttons of the navigation panels from index 1 on. Check and radio boxes are excluded, and
    // panel 0 is not scanned.
    for (QToolBar *bar : win.menuWidget()->findChildren<QToolBar *>())
        for (QAction *a : bar->actions())
            if (auto *b = qobject_cast<QAbstractButton *>(bar->widgetForAction(a)))
                commands << b;
    for (int panel = 1; panel < nav->count(); ++panel)
        for (QAbstractButton *b : nav->widget(panel)->findChildren<QAbstractButton *>())
            if (!qobject_cast<QCheckBox *>(b) && !qobject_cast<QRadioButton *>(b))
                commands << b;
    QStringList met;
    for (QAbstractButton *b : commands) {
        const QString name = b->objectName();
        SCOPED_TRACE(name.toStdString());
        // Any command found that is not in the table fails at once, so a new command must be given
        // an expected outcome.
        ASSERT_TRUE(expected.contains(name)) << "a command of its own: what it does belongs in the table";
        met << name;
        const QString outcome = expected.value(name);
        const QString kind = outcome.section(QLatin1Char(':'), 0, 0), what = outcome.section(QLatin1Char(':'), 1);
        // Makes current the navigation panel that holds the button, then shows its ribbon page, so
        // visibility is checked where a user would see it.
        for (int panel = 0; panel < nav->count(); ++panel)
            if (nav->widget(panel)->isAncestorOf(b))
                nav->setCurrentIndex(panel);
        bringIntoView(b);
        if (kind == QLatin1String("hidden")) {
            EXPECT_FALSE(b->isVisible());
            continue;
        }
        ASSERT_TRUE(b->isVisible());
        if (kind == QLatin1String("greyed")) {
            EXPECT_FALSE(b->isEnabled());
            continue;
        }
        ASSERT_TRUE(b->isEnabled());
        // For "clears", the field is looked up under the navigation bar by the name after the
        // colon and filled with "Mud" first, so an empty field afterwards shows the click emptied
        // it.
        QLineEdit *field = kind == QLatin1String("clears") ? nav->findChild<QLineEdit *>(what) : nullptr;
        if (field)
            field->setText(QStringLiteral("Mud"));
        QStringList opened;
        QTimer watch;
        // Records and closes any modal or popup every 5 ms. For "opens" exactly one window must
        // appear, matched by its object name.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget *m = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activePopupWidget()) {
                opened << m->objectName();
                m->close();
            }
        });
        watch.start(5);
        rig.dialogs.shown.clear();
        rig.modalBoxes.clear();
        // The note count before the click; "note" expects exactly one more afterwards.
        const auto notes = win.smartMessage().notes().size();
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();
        watch.stop();
        if (kind == QLatin1String("opens"))
            EXPECT_EQ(opened, QStringList{what});
        else if (kind == QLatin1String("says"))
            EXPECT_EQ(rig.dialogs.texts(), QStringList{what});
        else if (kind == QLatin1String("box"))
            EXPECT_EQ(rig.modalBoxes, QStringList{what});
        else if (kind == QLatin1String("view"))
            EXPECT_EQ(win.currentFrame(), what.toInt());
        else if (kind == QLatin1String("note"))
            EXPECT_EQ(win.smartMessage().notes().size(), notes + 1);
        else if (kind == QLatin1String("clears"))
            EXPECT_TRUE(field && field->text().isEmpty()) << what.toStdString();
        else
            ADD_FAILURE() << outcome.toStdString();
        // Clears notes and shows no frame, so the next command starts from the same window state.
        win.smartMessage().clear();
        win.ShowFrame(-1);
    }
    // The set of names met must equal the table's keys, so a listed command that was not found
    // fails as well.
    EXPECT_EQ(QSet<QString>(met.begin(), met.end()), QSet<QString>(expected.keyBegin(), expected.keyEnd()));
}

TEST_F(RightsOnSim, EveryCommandAStandardUserClicksActsIsGreyedOrSaysWhy)
{
    // bob logs in after the fixture has found the instrument.
    logInThroughWindow(w(), QStringLiteral("bob"), QStringLiteral("b0b"));
    expectEveryCommandActsIsGreyedOrSaysWhy(*rig);
}

// The same for a standard user who logs in as the program starts, before the instrument is found.
TEST(RightsAtStart, EveryCommandAStandardUserClicksActsIsGreyedOrSaysWhy)
{
    TempEnv env;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--serial", "K7654321", "--fluid", "newtonian:500", "--src", "1.7023", "--smc", "1957", "--step-per-poll"}))
        << sim.error().toStdString();
    MainRig::setExtraPorts({sim.portPath() + "|usb|K7654321"});
    {
        // The first run creates admin and bob and closes. The second logs bob in as it starts,
        // before the instrument is found, and then waits for the instrument before checking.
        MainRig first(&env, {}, true);
        createFirstAdmin();
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(addStandardUserBob(*first.program->security()));
        first.window().close();
    }
    MainRig rig(&env, {}, true);
    logIn(QStringLiteral("bob"), QStringLiteral("b0b"));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";
    expectEveryCommandActsIsGreyedOrSaysWhy(rig);
}

} // namespace
