// The log-in in the program's own window: the show steps end at a cancelled start-up log-in, the user's
// name reaches the status bar, and the window's own enabling of its controls never undoes a policy.
#include "mainrig.h"

#include "datastore/schema.h"
#include "guidriver.h"
#include "loginsteps.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace kv;
using kvtest::child;
using kvtest::whenModal;
using kvtest::createFirstAdmin;
using kvtest::logIn;

namespace {

const QString kPw = kvtest::kAdminPassword;

TEST(SecurityWindow, ACancelledLoginAtStartEndsTheShowSteps)
{
    kvtest::MainRig rig(nullptr, {}, true);
    bool startupDone = false;
    QObject::connect(&rig.window(), &Ttms_MainForm::startupDone, [&] { startupDone = true; });
    whenModal([](QWidget *w) { child<QPushButton>(w, "btnCancel")->click(); });
    EXPECT_FALSE(rig.start()); // main() returns at once
    EXPECT_FALSE(startupDone);
    EXPECT_TRUE(rig.st().curr_user.isEmpty());
    EXPECT_EQ(rig.window().statusPanel(2)->text(), QStringLiteral("User: "));
}

TEST(SecurityWindow, PoliciesHoldAgainstTheWindowsOwnEnablingAndFollowANewLogin)
{
    kvtest::MainRig rig(nullptr, {}, true);
    createFirstAdmin();
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.window().statusPanel(2)->text(), QStringLiteral("User: admin"));
    EXPECT_EQ(rig.st().curr_user, QStringLiteral("admin"));
    Ttms_MainForm &w = rig.window();
    SecurityManager &sec = *rig.program->security();
    ASSERT_TRUE(kvtest::addStandardUserBob(sec));

    logIn(QStringLiteral("bob"), QStringLiteral("b0b"));
    w.command(QStringLiteral("advglwbtn_ownsettings"))->click();
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: bob"));
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_admin"))->isEnabled());

    // An instrument connects: the window enables its instrument controls.
    w.CommCtrlSetup(true);
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->isEnabled());
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_calchk"))->isEnabled());
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_lipseal"))->isEnabled()); // no policy governs it
    w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->setEnabled(true);
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->isEnabled());

    // The administrator logs in again: what the window wants (connected) shows at once.
    logIn(QStringLiteral("admin"), kPw);
    w.command(QStringLiteral("advglwbtn_ownsettings"))->click();
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: admin"));
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_admin"))->isEnabled());
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->isEnabled());
    // And the window's own state still counts: disconnected, the calibration tools go off.
    w.CommCtrlSetup(false);
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_cal"))->isEnabled());
}

TEST(SecurityWindow, AViewWhoseCommandALabsOwnPolicyGovernsIsLeftAndTheWindowMenuRefusesIt)
{
    kvtest::MainRig rig(nullptr, {}, true);
    createFirstAdmin();
    ASSERT_TRUE(rig.start());
    Ttms_MainForm &w = rig.window();
    SecurityManager &sec = *rig.program->security();
    ASSERT_TRUE(kvtest::addStandardUserBob(sec));
    // The lab's own policy: only the administrators list the Quick Test templates.
    ASSERT_TRUE(sec.addPolicy(MainFormName, {QStringLiteral("QuickTestList"), QStringLiteral("paDisable"),
                                             {QStringLiteral("testlist_btn")}}));
    ASSERT_TRUE(sec.grantGroup(AdministratorsGroup, QStringLiteral("QuickTestList")));
    w.command(QStringLiteral("testlist_btn"))->click();
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::QuickTestView));

    logIn(QStringLiteral("bob"), QStringLiteral("b0b"));
    w.command(QStringLiteral("advglwbtn_ownsettings"))->click();
    // Left, for no view: no run is shown nor a list of runs filled to go to.
    EXPECT_EQ(w.currentFrame(), -1);
    EXPECT_FALSE(w.command(QStringLiteral("testlist_btn"))->isEnabled());
    rig.dialogs.shown.clear();
    w.popmenwindows_Click(Ttms_MainForm::QuickTestView);
    EXPECT_EQ(w.currentFrame(), -1);
    EXPECT_EQ(rig.dialogs.texts(), QStringList{QStringLiteral("User bob may not use \"Run Quick Test Templates\": that "
                                                              "needs the permission \"QuickTestList\".")});
}

} // namespace
