// The program on a PostgreSQL server of the test's own that goes away and comes back: stopped (a fast
// shutdown, as a restart does) and paused (SIGSTOP, as a hung server). A list that cannot be read says the
// database cannot be reached, with the reason, never that there are no templates; once the server answers,
// every list and every security command works on its first try; no box is without its reason.
#include "loginsteps.h"
#include "mainrig.h"

#include <privatecluster.h>

#include "datastore/datamodule.h"
#include "datastore/runsearch.h"
#include "datastore/sqlexec.h"
#include "mainwindow/kestunpart.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/quicktestpart.h"
#include "mainwindow/searchpart.h"
#include "testdef/kestuneditor.h"
#include "testdef/kestunstore.h"
#include "testdef/qstepstore.h"
#include "testdef/qstepslist.h"
#include "testdef/qtestlist.h"
#include "testdef/qtestwizardlogic.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kv;
using namespace kvtest;

namespace {

const QString kNotFound = QStringLiteral("No tests found matching the search criteria.");

class OutageProgram : public ::testing::Test {
protected:
    // The program on a database of the cluster, with one template of each kind and one stored run.
    void startProgram(bool withSecurity)
    {
        ASSERT_TRUE(cluster.start()) << cluster.output.toStdString();
        {
            TemporaryConnection admin(cluster.description(QStringLiteral("postgres")), {});
            execSql(admin.db(), admin.dialect(), QStringLiteral("CREATE DATABASE kvoutage"));
        }
        rig = std::make_unique<MainRig>(nullptr, std::function<void(Ttms_MainForm &)>{}, withSecurity);
        ASSERT_TRUE(rig->program->settings().SaveConnection1(
            storedConnection(cluster.description(QStringLiteral("kvoutage")), QString())));
        if (withSecurity)
            createFirstAdmin();
        ASSERT_TRUE(rig->start()) << rig->dialogs.texts().join('\n').toStdString();
        ASSERT_TRUE(rig->window().db_connected()) << rig->dialogs.texts().join('\n').toStdString();
        Program &p = *rig->program;
        p.quickTestPart().list()->setDataModule(&p.dataModule());
        p.quickStepsPart().list()->setDataModule(&p.dataModule());
        p.kestunPart().editor()->setDataModule(&p.dataModule());
        const QDateTime now(QDate(2026, 3, 2), QTime(8, 0));
        WizardEntries e;
        e.name = QStringLiteral("Kept");
        e.speeds.push_back({QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("132")});
        p.quickTestPart().list()->store()->insertTemplate(templateFromWizard(e, now, QStringLiteral("ann")));
        p.kestunPart().editor()->store()->saveProgram(QStringLiteral("Kept"), {{"SSN", "100", "0"}, {"DSP", "", ""}},
                                                       QStringLiteral("ann"), now);
        std::vector<QuickStep> steps(1);
        steps[0].rpm = QStringLiteral("100");
        steps[0].hold = QStringLiteral("00:00:05");
        steps[0].interval = QStringLiteral("00:01");
        p.quickStepsPart().list()->store()->insertTemplate(QStringLiteral("Kept"), steps, false, now, QStringLiteral("ann"));
        TestHeaderRow h;
        h.ser_num = QStringLiteral("K3330009");
        h.CreateDate = now;
        h.testtype = 1;
        h.TestId = 1;
        p.dataModule().runData().insertHeader(h);
        rig->dialogs.shown.clear();
    }
    void TearDown() override
    {
        cluster.unpause(); // a failed test may leave it paused; the window's close reads the database
        if (rig)
            rig->window().close();
        rig.reset();
    }

    // Each list as its command shows it, and how many entries it then holds.
    struct List {
        const char *name;
        std::function<void()> open;
        std::function<int()> entries;
    };
    std::vector<List> lists()
    {
        Program &p = *rig->program;
        Ttms_MainForm &w = rig->window();
        return {
            {"Quick Test templates", [&w] { w.command(QStringLiteral("testlist_btn"))->click(); },
             [&p] { return int(p.quickTestPart().list()->cards().size()); }},
            {"KESTUN programs", [&w] { w.command(QStringLiteral("kznlist_btn"))->click(); },
             [&p] { return int(p.kestunPart().editor()->programs().size()); }},
            {"Quick Steps templates", [&w] { w.command(QStringLiteral("QickstepList_btn"))->click(); },
             [&p] { return int(p.quickStepsPart().list()->templates().size()); }},
            {"stored runs", [&w] { w.command(QStringLiteral("datasrch_btn"))->click(); },
             [&p] { return p.searchPart().search() ? p.searchPart().search()->grid().rowCount() : -1; }},
        };
    }

    // Opens every list: with the server away each says, in one box, that the database cannot be reached and
    // why; with it there each lists its entry at once.
    void expectLists(bool reachable)
    {
        for (const List &l : lists()) {
            SCOPED_TRACE(l.name);
            rig->dialogs.shown.clear();
            l.open();
            const QStringList boxes = rig->dialogs.texts();
            if (reachable) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
                EXPECT_EQ(l.entries(), 1);
                continue;
            }
            ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
            EXPECT_TRUE(boxes[0].startsWith(database_unreachable_text)) << boxes[0].toStdString();
            EXPECT_GT(boxes[0].size(), database_unreachable_text.size() + 5) << "no reason: " << boxes[0].toStdString();
            EXPECT_FALSE(boxes[0].contains(kNotFound));
        }
    }

    PrivateCluster cluster;
    std::unique_ptr<MainRig> rig;
};

TEST_F(OutageProgram, ListsSayTheDatabaseCannotBeReachedWhileTheServerIsAwayAndListAtOnceWhenItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    ASSERT_NO_FATAL_FAILURE(expectLists(true));
    // The module's own attempts in the background come too late to matter here.
    rig->program->dataModule().setReconnectInterval(3600 * 1000);

    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectLists(false));
    EXPECT_TRUE(rig->program->dataModule().waitingForDatabase());

    // Back: the first look at each list finds it.
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectLists(true));
    EXPECT_FALSE(rig->program->dataModule().waitingForDatabase());
}

// The Quick Test list left open while the server is away fills itself once the module finds it back.
TEST_F(OutageProgram, AnOpenQuickTestListFillsItselfWhenTheServerAnswersAgain)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    TQorDataModule1 &dm = rig->program->dataModule();
    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    rig->window().command(QStringLiteral("testlist_btn"))->click();
    ASSERT_EQ(rig->dialogs.texts().size(), 1) << rig->dialogs.texts().join('\n').toStdString();
    ASSERT_TRUE(rig->program->quickTestPart().list()->cards().empty());
    dm.setReconnectInterval(20);
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    const QuickTestList &list = *rig->program->quickTestPart().list();
    ASSERT_TRUE(LinkRig::waitFor([&] { return !dm.waitingForDatabase() && list.cards().size() == 1; }, 60000));
    EXPECT_EQ(rig->window().currentFrame(), int(Ttms_MainForm::QuickTestView));
    EXPECT_EQ(rig->dialogs.texts().size(), 1) << rig->dialogs.texts().join('\n').toStdString();
}

// A server that takes connections but does not answer: a list says so (the connection attempt gives up
// after its time-out) instead of holding the window for as long as the server is away, and lists as soon
// as the server goes on.
TEST_F(OutageProgram, APausedServerIsSaidUnreachableAndListsAgainWhenItGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    TQorDataModule1 &dm = rig->program->dataModule();
    // Only the list's own attempts reach the server here.
    dm.setReconnectInterval(3600 * 1000);
    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    Ttms_MainForm &w = rig->window();
    w.command(QStringLiteral("testlist_btn"))->click();
    ASSERT_TRUE(dm.waitingForDatabase());
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_TRUE(cluster.pause());

    rig->dialogs.shown.clear();
    w.command(QStringLiteral("testlist_btn"))->click();
    ASSERT_EQ(rig->dialogs.texts().size(), 1) << rig->dialogs.texts().join('\n').toStdString();
    const QString box = rig->dialogs.texts().first();
    EXPECT_TRUE(box.startsWith(database_unreachable_text)) << box.toStdString();
    EXPECT_GT(box.size(), database_unreachable_text.size() + 5) << box.toStdString();
    EXPECT_TRUE(rig->program->quickTestPart().list()->cards().empty());

    ASSERT_TRUE(cluster.unpause());
    rig->dialogs.shown.clear();
    w.command(QStringLiteral("testlist_btn"))->click();
    EXPECT_TRUE(rig->dialogs.texts().isEmpty()) << rig->dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(rig->program->quickTestPart().list()->cards().size(), 1u);
}

// The window's own security connection is used by nothing else: after a restart of the server it is stale
// until a command finds it so. Each command finds it opened again on its first try.
TEST_F(OutageProgram, SecurityCommandsWorkOnTheirFirstTryOnceTheServerIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    Ttms_MainForm &w = rig->window();
    TQorDataModule1 &dm = rig->program->dataModule();
    dm.setReconnectInterval(3600 * 1000);
    QString shownDialog;

    // Away: the command says why, with the server's reason (and opens nothing).
    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    w.command(QStringLiteral("advglwbtn_users"))->click();
    ASSERT_EQ(rig->dialogs.texts().size(), 1) << rig->dialogs.texts().join('\n').toStdString();
    const QString prefix = QStringLiteral("Security Database Error: ");
    const QString box = rig->dialogs.texts().first();
    EXPECT_TRUE(box.startsWith(prefix)) << box.toStdString();
    EXPECT_GT(box.trimmed().size(), prefix.size() + 5) << "no reason: " << box.toStdString();

    // A change made in the open security settings once the module has closed the lost connections (a list
    // found the server gone): refused with a reason too.
    rig->dialogs.shown.clear();
    w.command(QStringLiteral("testlist_btn"))->click();
    ASSERT_TRUE(dm.waitingForDatabase());
    rig->dialogs.shown.clear();
    UserRecord bob;
    bob.loginName = QStringLiteral("bob");
    bob.fullName = QStringLiteral("Bob Tech");
    EXPECT_FALSE(rig->program->security()->addUser(bob, QStringLiteral("b0b-Secret"), QStringLiteral("b0b-Secret")));
    ASSERT_EQ(rig->dialogs.texts().size(), 1) << rig->dialogs.texts().join('\n').toStdString();
    const QString refused = rig->dialogs.texts().first();
    EXPECT_TRUE(refused.startsWith(prefix)) << refused.toStdString();
    EXPECT_GT(refused.trimmed().size(), prefix.size() + 5) << "no reason: " << refused.toStdString();

    // Back (a restart, so every session the program had is gone): the first try works.
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    rig->dialogs.shown.clear();
    whenModal([&](QWidget *d) {
        shownDialog = d->objectName();
        static_cast<QDialog *>(d)->reject();
    });
    w.command(QStringLiteral("advglwbtn_users"))->click();
    EXPECT_FALSE(shownDialog.isEmpty()) << "the security settings did not open";
    EXPECT_TRUE(rig->dialogs.texts().isEmpty()) << rig->dialogs.texts().join('\n').toStdString();

    // Again after a restart the program never noticed, through "Log in as New User".
    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    logIn(QStringLiteral("admin"), kAdminPassword);
    w.command(QStringLiteral("advglwbtn_ownsettings"))->click();
    EXPECT_TRUE(rig->dialogs.texts().isEmpty()) << rig->dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(rig->st().curr_user, QStringLiteral("admin"));
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: admin"));
}

} // namespace
