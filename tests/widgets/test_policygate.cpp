// The policy gate on a real widget tree (offscreen): a control the user may not use stays disabled whatever
// the window's own code does, and keeps the state that code asked for once a user who may use it logs in.
#include "widgets/policygate.h"

#include <QAction>
#include <QMainWindow>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;

namespace {

std::vector<FormPolicy> policies()
{
    return {
        {QStringLiteral("Administrator"), QStringLiteral("paDisable"), {QStringLiteral("advtlbr_admin")}},
        {QStringLiteral("TestHeaderDataSetup"), QStringLiteral("paDisable"), {QStringLiteral("advglwbtn_primdata")}},
    };
}

const PolicyDecision kStandard(policies(), {});
const PolicyDecision kAdmin(policies(), {QStringLiteral("Administrator"), QStringLiteral("TestHeaderDataSetup")});

struct Window {
    Window()
    {
        win.setObjectName(QStringLiteral("tms_MainForm"));
        admin = win.addToolBar(QStringLiteral("Administrator"));
        admin->setObjectName(QStringLiteral("advtlbr_admin"));
        users = admin->addAction(QStringLiteral("Add/Edit Users"));
        users->setObjectName(QStringLiteral("advglwbtn_users"));
        users->setShortcut(QKeySequence(QStringLiteral("Ctrl+U")));
        auto *header = win.addToolBar(QStringLiteral("Header Setup"));
        primdata = new QToolButton(header);
        primdata->setObjectName(QStringLiteral("advglwbtn_primdata"));
        header->addWidget(primdata);
        run = new QPushButton(QStringLiteral("Run"), &win);
        run->setObjectName(QStringLiteral("runButton"));
        win.show();
    }
    // "Database" on the administrator bar, and nobody's decision, which keeps it usable.
    QToolButton *addDbOpts()
    {
        auto *dbopts = new QToolButton(admin);
        dbopts->setObjectName(QStringLiteral("advglwbtn_dbopts"));
        admin->addWidget(dbopts);
        return dbopts;
    }
    static PolicyDecision nobodyKeepingDbOpts()
    {
        PolicyDecision out = PolicyDecision::loggedOut(policies());
        out.keepUsable(QStringLiteral("advglwbtn_dbopts"));
        return out;
    }

    QMainWindow win;
    QToolBar *admin = nullptr;
    QAction *users = nullptr;
    QToolButton *primdata = nullptr;
    QPushButton *run = nullptr;
};

TEST(PolicyGate, CodeThatReEnablesControlsCannotUndoAPolicy)
{
    Window w;
    PolicyGate gate(&w.win);
    gate.apply(kStandard);
    EXPECT_FALSE(w.admin->isEnabled());
    EXPECT_FALSE(w.users->isEnabled()); // its shortcut is off too
    EXPECT_FALSE(w.primdata->isEnabled());
    EXPECT_TRUE(w.run->isEnabled());

    // A run starts and ends: the window disables its controls, then enables them all again, directly
    // and through the gate.
    for (QWidget *c : {static_cast<QWidget *>(w.admin), static_cast<QWidget *>(w.primdata), static_cast<QWidget *>(w.run)})
        c->setEnabled(false);
    w.users->setEnabled(false);
    w.admin->setEnabled(true);
    w.users->setEnabled(true);
    w.primdata->setEnabled(true);
    gate.setEnabled(w.primdata, true);
    w.run->setEnabled(true);
    EXPECT_FALSE(w.admin->isEnabled());
    EXPECT_FALSE(w.users->isEnabled());
    EXPECT_FALSE(w.primdata->isEnabled());
    EXPECT_TRUE(w.run->isEnabled());

    // The buttons inside a denied tool bar stay unusable even when enabled one by one.
    for (QWidget *b : w.admin->findChildren<QToolButton *>())
        b->setEnabled(true);
    for (QWidget *b : w.admin->findChildren<QToolButton *>())
        EXPECT_FALSE(b->isEnabled());

    // An administrator logs in: the wanted state (enabled) comes back at once.
    gate.apply(kAdmin);
    EXPECT_TRUE(w.admin->isEnabled());
    EXPECT_TRUE(w.users->isEnabled());
    EXPECT_TRUE(w.primdata->isEnabled());
}

TEST(PolicyGate, TheNormalStateStillCountsForAUserWhoMayUseTheControl)
{
    Window w;
    PolicyGate gate(&w.win);
    gate.apply(kAdmin);
    gate.setEnabled(w.primdata, false); // e.g. while a test runs
    EXPECT_FALSE(w.primdata->isEnabled());
    gate.apply(kStandard);
    gate.apply(kAdmin); // log out and in: still disabled, as the window wants
    EXPECT_FALSE(w.primdata->isEnabled());
    EXPECT_FALSE(gate.normalState(w.primdata));
    gate.setEnabled(w.primdata, true);
    EXPECT_TRUE(w.primdata->isEnabled());

    // Disabled directly by code while allowed, then a denied user, then an allowed one again.
    w.admin->setEnabled(false);
    gate.apply(kStandard);
    w.run->setEnabled(false);
    gate.apply(kAdmin);
    EXPECT_FALSE(w.admin->isEnabled());
    EXPECT_TRUE(w.primdata->isEnabled());
}

TEST(PolicyGate, NobodyLoggedInDeniesEveryGovernedControl)
{
    Window w;
    PolicyGate gate(&w.win);
    gate.apply(kAdmin);
    gate.apply(PolicyDecision::loggedOut(policies()));
    EXPECT_FALSE(w.admin->isEnabled());
    EXPECT_FALSE(w.primdata->isEnabled());
    EXPECT_TRUE(w.run->isEnabled());
    // A control made after the policies were applied is governed at the next apply.
    auto *late = new QPushButton(&w.win);
    late->setObjectName(QStringLiteral("advglwbtn_primdata"));
    gate.setEnabled(late, true);
    EXPECT_FALSE(late->isEnabled());
    delete late; // the gate forgets it
    gate.apply(kAdmin);
    EXPECT_TRUE(w.primdata->isEnabled());
}

TEST(PolicyGate, AKeptControlStaysUsableInsideADeniedToolBar)
{
    Window w;
    QToolButton *dbopts = w.addDbOpts();
    PolicyGate gate(&w.win);
    const PolicyDecision out = Window::nobodyKeepingDbOpts();
    gate.apply(out);
    EXPECT_TRUE(dbopts->isEnabled());
    EXPECT_FALSE(w.users->isEnabled()); // the bar's other commands are held one by one
    EXPECT_FALSE(w.primdata->isEnabled());
    EXPECT_TRUE(out.allows(QStringLiteral("advglwbtn_dbopts")));
    // A standard user: the whole bar is the policy's again.
    gate.apply(kStandard);
    EXPECT_FALSE(dbopts->isEnabled());
    EXPECT_FALSE(w.admin->isEnabled());
    gate.apply(kAdmin);
    EXPECT_TRUE(dbopts->isEnabled());
    EXPECT_TRUE(w.users->isEnabled());
}

TEST(PolicyGate, AControlIsWithheldByThePoliciesOverItAndOverEveryBarItSitsIn)
{
    Window w;
    w.addDbOpts();
    PolicyGate gate(&w.win);
    const PolicyDecision nobody = Window::nobodyKeepingDbOpts();
    // A second policy over one command of the administrator bar.
    std::vector<FormPolicy> twice = policies();
    twice.push_back({QStringLiteral("UserAdmin"), QStringLiteral("paDisable"), {QStringLiteral("advglwbtn_users")}});
    const PolicyDecision adminOnly(twice, {QStringLiteral("Administrator")});
    const PolicyDecision neither(twice, {});

    struct Case {
        const char *who;
        const PolicyDecision &decision;
        const char *control;
        QStringList withheld;
    };
    const QString admin = QStringLiteral("Administrator"), header = QStringLiteral("TestHeaderDataSetup");
    const Case cases[] = {
        {"standard", kStandard, "advtlbr_admin", {admin}},
        {"standard", kStandard, "advglwbtn_users", {admin}},  // an action of the bar
        {"standard", kStandard, "advglwbtn_dbopts", {admin}}, // a button in the bar
        {"standard", kStandard, "advglwbtn_primdata", {header}},
        {"standard", kStandard, "runButton", {}},
        {"standard", kStandard, "no_such_control", {}},
        {"administrator", kAdmin, "advglwbtn_dbopts", {}},
        {"administrator", kAdmin, "advglwbtn_primdata", {}},
        {"nobody", nobody, "advglwbtn_dbopts", {}}, // kept usable inside the denied bar
        {"nobody", nobody, "advglwbtn_users", {admin}},
        {"administrator only", adminOnly, "advglwbtn_users", {QStringLiteral("UserAdmin")}},
        {"administrator only", adminOnly, "advglwbtn_dbopts", {}},
        {"neither", neither, "advglwbtn_users", {QStringLiteral("UserAdmin"), admin}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " / " + c.control);
        gate.apply(c.decision);
        EXPECT_EQ(gate.withheld(QLatin1String(c.control)), c.withheld);
    }
}

} // namespace
