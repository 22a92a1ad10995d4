// The log-in, first administrator, change of password, security settings and the security commands,
// driven as a user would (offscreen) against a SQLite database file, with a window whose controls carry the
// main window's policy names.
#include "core/reginisettings.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/securitypart.h"
#include "mainwindow/securitysettings.h"
#include "widgets/policygate.h"

#include "fakeclock.h"
#include "guidriver.h"
#include "recordingdialogs.h"
#include "testdatabase.h"
#include "testenv.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using kvtest::child;
using kvtest::whenModal;

namespace {

const QString kAdminPw = QStringLiteral("Adm1n-Secret-91");
const QString kBobPw = QStringLiteral("b0b-Secret-27");

// The controls the main window's five policies govern, by their names.
struct MainWindowStub {
    // Names the window MainFormName, then builds four tool bars titled and named after the first
    // four entries of MainFormPolicyItems and a lone tool button named after the fifth. The
    // controls therefore carry the names that the five policies govern. Nothing is enabled or
    // disabled here; SecurityPart::wire and the log-in decide that.
    MainWindowStub()
    {
        win.setObjectName(MainFormName);
        // i runs 0 to 3. Each bar gets one plain action, so
        // LogInAfterAWrongPasswordAndAnUnknownUser can check that the actions on a governed bar
        // end up disabled as well as the bar.
        for (int i = 0; i < 4; ++i) {
            QToolBar *bar = win.addToolBar(MainFormPolicyItems[static_cast<size_t>(i)]);
            bar->setObjectName(MainFormPolicyItems[static_cast<size_t>(i)]);
            bar->addAction(QStringLiteral("command %1").arg(i));
            bars.push_back(bar);
        }
        // The administrator bar's commands, which the security part opens.
        for (auto [name, caption] : {std::pair{"advglwbtn_users", "Add/Edit Users"}, std::pair{"advglbtn_policy", "Policies"}}) {
            // The two commands that advglwbtn_usersClick and advglbtn_policyClick stand for. They
            // are parented to and placed on bars[0], so they follow that bar's enabled state.
            auto *b = new QToolButton(bars[0]);
            b->setObjectName(QLatin1String(name));
            b->setText(QLatin1String(caption));
            bars[0]->addWidget(b);
        }
        // The fifth governed control is a button, not a bar, so enabledControls reports it by its
        // own name. It sits on a bar of its own that is kept out of `bars`, so enableEverything
        // and enabledControls reach it only through primdata.
        primdata = new QToolButton(bars[0]);
        primdata->setObjectName(MainFormPolicyItems[4]);
        win.addToolBar(QStringLiteral("Header Setup"))->addWidget(primdata);
    }
    // What the window does when a run ends: every control enabled again.
    void enableEverything()
    {
        // Sets only the four bars and primdata enabled, not the actions on them. The test that
        // calls this expects every one of them to read as disabled afterwards for a standard user.
        for (QToolBar *b : bars)
            b->setEnabled(true);
        primdata->setEnabled(true);
    }
    QStringList enabledControls() const
    {
        QStringList out;
        for (QToolBar *b : bars)
            if (b->isEnabled())
                out << b->objectName();
        if (primdata->isEnabled())
            out << primdata->objectName();
        return out;
    }
    QMainWindow win;
    std::vector<QToolBar *> bars;
    QToolButton *primdata = nullptr;
};

// SetUp builds a TestDatabase for backend(), a data module on it and a SecurityPart wired to the
// stub window, then runs SetupDatabase. Every test body starts with the security manager open and
// nobody logged in.
class SecurityGuiTest : public ::testing::Test {
protected:
    // The back end of the test's database.
    virtual Backend backend() const { return Backend::SQLite; }

    void SetUp() override
    {
        // An unavailable back end skips the test instead of failing it, so the parameterised
        // PostgreSQL runs pass on machines without that server.
        if (!kvtest::backendAvailable(backend()))
            GTEST_SKIP();
        tdb = std::make_unique<kvtest::TestDatabase>(backend());
        const QString text = tdb->description().toText();
        // The connection lambda captures the description text by value, so it stays valid after
        // SetUp returns. The data module receives the settings folder from dataFolder and a name
        // from tdb->uniqueName.
        dm = std::make_unique<TQorDataModule1>(
            state, dialogs, [text] { return StoredConnection{text, {}}; }, dataFolder(), tdb->uniqueName(QStringLiteral("dm")));
        commands = std::make_unique<SecurityPart>(security, dialogs);
        // The part reaches the data module through a getter, so it always sees the current dm. The
        // status lambda stands in for the window's status panel: statusUser keeps "(not set)"
        // until the part reports a user.
        commands->wire(&main.win, [this] { return dm.get(); }, [this](const QString &t) { statusUser = t; });
        commands->SetupDatabase();
        // On failure the message is every dialog text recorded so far, joined with "|", which
        // shows why SetupDatabase did not open the security database.
        ASSERT_TRUE(security.isOpen()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    }
    void TearDown() override
    {
        // Releases things in the reverse of set-up: the part first, then the manager's database,
        // then the data module that the part reaches through its getter.
        commands.reset();
        security.closeDatabase();
        dm.reset();
    }

    QString dataFolder() const { return env.dataDir() + QStringLiteral("/Qor/Kelvora2012/"); }

    void withUsers()
    {
        // Creates admin through the first-administrator path, adds bob with a matching
        // confirmation and puts him in Standard Users. It then logs out and clears the recorded
        // dialogs, so each test starts with nobody logged in and an empty message record.
        ASSERT_TRUE(security.createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Lab Admin"), kAdminPw, kAdminPw));
        UserRecord bob;
        bob.loginName = QStringLiteral("bob");
        bob.fullName = QStringLiteral("Bob Tech");
        ASSERT_TRUE(security.addUser(bob, kBobPw, kBobPw));
        ASSERT_TRUE(security.addMember(QStringLiteral("Standard Users"), QStringLiteral("bob")));
        security.logout();
        dialogs.shown.clear();
    }

    // Answers the next log-in dialog with each name and password in turn, then with Cancel when cancelAtEnd.
    void answerLogin(QList<QPair<QString, QString>> tries, bool cancelAtEnd = false)
    {
        // The tries are copied into the lambda because whenModal runs it later, once DoLogin or a
        // command shows the dialog. After each click, a hidden dialog means the log-in was
        // accepted and the lambda returns. A visible one must have emptied its password field.
        // Without cancelAtEnd, the dialog is left as the last try left it.
        whenModal([tries, cancelAtEnd, this](QWidget *w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Kelvora 2012 Login"));
            for (const auto &[name, pw] : tries) {
                child<QLineEdit>(w, "edtUserName")->setText(name);
                child<QLineEdit>(w, "edtPassword")->setText(pw);
                child<QPushButton>(w, "btnLogin")->click();
                if (!w->isVisible())
                    return;
                EXPECT_TRUE(child<QLineEdit>(w, "edtPassword")->text().isEmpty()); // never kept after a try
            }
            if (cancelAtEnd)
                child<QPushButton>(w, "btnCancel")->click();
        });
    }

    // The members are constructed in declaration order, so state, dialogs and clock exist before
    // the SecurityManager that takes them. The manager is constructed before the window stub, and
    // the stub before the data module and part that are created in SetUp.
    kvtest::TempEnv env;
    std::unique_ptr<kvtest::TestDatabase> tdb;
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    kvtest::FakeClock clock;
    RegIniSettings settings{dialogs};
    // PwhashLimits::minimum() keeps each hash cheap, so the many log-ins in these tests run fast.
    // The fake clock is the manager's source of time.
    SecurityManager security{state, dialogs, PasswordHasher(PwhashLimits::minimum()), clock};
    MainWindowStub main;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<SecurityPart> commands;
    QString statusUser = QStringLiteral("(not set)");
};

TEST_F(SecurityGuiTest, NobodyLoggedInDisablesEveryPolicyControl)
{
    // Right after SetUp no one is logged in, so none of the five controls may be enabled.
    EXPECT_TRUE(main.enabledControls().isEmpty());
}

TEST_F(SecurityGuiTest, LogInAfterAWrongPasswordAndAnUnknownUser)
{
    withUsers();
    // The three tries are a wrong password for bob, the unknown name "mallory" with bob's real
    // password, and then bob's real password. Only the first two record a message, each naming the
    // name typed, and the third closes the dialog.
    answerLogin({{QStringLiteral("bob"), QStringLiteral("guess")}, {QStringLiteral("mallory"), kBobPw}, {QStringLiteral("bob"), kBobPw}});
    EXPECT_TRUE(commands->DoLogin(true));
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Invalid Username/Password combination for user: bob"),
                                            QStringLiteral("Invalid Username/Password combination for user: mallory")}));
    EXPECT_EQ(statusUser, QStringLiteral("User: bob"));
    EXPECT_EQ(state.curr_user, QStringLiteral("bob"));
    EXPECT_TRUE(main.enabledControls().isEmpty()); // a standard user holds none of the five

    // A run ends and the window enables its controls again: the policies still hold.
    main.enableEverything();
    // The plain actions on bars[0] are re-enabled directly as well, so the check below covers both
    // the bar and what it holds.
    for (QAction *a : main.bars[0]->actions())
        a->setEnabled(true);
    EXPECT_TRUE(main.enabledControls().isEmpty());
    for (QAction *a : main.bars[0]->actions())
        EXPECT_FALSE(a->isEnabled());
}

TEST_F(SecurityGuiTest, ACancelledLoginAtStartEndsTheProgramWithNothingApplied)
{
    withUsers();
    // A wrong password followed by Cancel. DoLogin(true) returns false, and the status callback
    // never runs, so statusUser keeps its sentinel.
    answerLogin({{QStringLiteral("bob"), QStringLiteral("guess")}}, true);
    EXPECT_FALSE(commands->DoLogin(true));
    EXPECT_EQ(statusUser, QStringLiteral("(not set)"));
    EXPECT_TRUE(state.curr_user.isEmpty());
    EXPECT_FALSE(security.isLoggedIn());
    EXPECT_TRUE(main.enabledControls().isEmpty());
}

TEST_F(SecurityGuiTest, LoggingInAsAnotherUserAppliesTheirPoliciesAtOnce)
{
    withUsers();
    answerLogin({{QStringLiteral("admin"), kAdminPw}});
    // admin holds all five policies; the calls to advglwbtn_ownsettingsClick below switch users
    // with the log-in dialog and re-apply the policies without any restart.
    ASSERT_TRUE(commands->DoLogin(true));
    EXPECT_EQ(main.enabledControls().size(), 5);
    EXPECT_EQ(statusUser, QStringLiteral("User: admin"));

    answerLogin({{QStringLiteral("bob"), kBobPw}});
    commands->advglwbtn_ownsettingsClick();
    EXPECT_EQ(statusUser, QStringLiteral("User: bob"));
    EXPECT_TRUE(main.enabledControls().isEmpty());

    // Cancelling "Log in as New User" keeps the user logged in, with the same policies.
    answerLogin({}, true);
    commands->advglwbtn_ownsettingsClick();
    EXPECT_EQ(statusUser, QStringLiteral("User: bob"));
    EXPECT_EQ(state.curr_user, QStringLiteral("bob"));
    EXPECT_TRUE(main.enabledControls().isEmpty());

    // The name is typed in capitals yet logs in admin, and the status shows the stored lower-case
    // name.
    answerLogin({{QStringLiteral("ADMIN"), kAdminPw}});
    commands->advglwbtn_ownsettingsClick();
    EXPECT_EQ(statusUser, QStringLiteral("User: admin"));
    EXPECT_EQ(main.enabledControls().size(), 5);
}

TEST_F(SecurityGuiTest, FirstAdministratorOnAnEmptyUserTableAndNoPasswordInAnyFile)
{
    // No withUsers here, so the user table is empty and DoLogin shows FirstAdminDialog in place of
    // the log-in. The dialog comes with "admin" filled in and a masked password field.
    whenModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), QStringLiteral("FirstAdminDialog"));
        EXPECT_EQ(child<QLineEdit>(w, "edtLoginName")->text(), QStringLiteral("admin"));
        EXPECT_EQ(child<QLineEdit>(w, "edtPassword")->echoMode(), QLineEdit::Password);
        child<QLineEdit>(w, "edtFullName")->setText(QStringLiteral("Lab Admin"));
        child<QLineEdit>(w, "edtPassword")->setText(kAdminPw);
        child<QLineEdit>(w, "edtConfirm")->setText(kAdminPw);
        child<QPushButton>(w, "btnCreate")->click();
    });
    ASSERT_TRUE(commands->DoLogin(true));
    EXPECT_EQ(statusUser, QStringLiteral("User: admin"));
    EXPECT_EQ(main.enabledControls().size(), 5);

    // Change of password through its dialog.
    whenModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Change Password"));
        QStringList labels;
        // Label texts are compared in findChildren order, mnemonics included, so reordering or
        // renaming the labels fails this check.
        for (QLabel *l : w->findChildren<QLabel *>())
            labels << l->text();
        EXPECT_EQ(labels, (QStringList{QStringLiteral("&Current password:"), QStringLiteral("&New password:"),
                                       QStringLiteral("C&onfirm password")}));
        child<QLineEdit>(w, "edtCurrent")->setText(kAdminPw);
        child<QLineEdit>(w, "edtNew")->setText(kBobPw);
        child<QLineEdit>(w, "edtConfirm")->setText(kBobPw);
        child<QPushButton>(w, "btnOk")->click();
    });
    // kBobPw becomes admin's new password. No recorded message means the change was accepted;
    // after that the old password fails and the new one logs in.
    commands->advglwbtn_chngpwClick();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    security.logout();
    EXPECT_EQ(security.login(QStringLiteral("admin"), kAdminPw), LoginResult::Failed);
    EXPECT_EQ(security.login(QStringLiteral("admin"), kBobPw), LoginResult::LoggedIn);

    // Every user row holds an Argon2id hash; neither password is in the data folder, the settings or
    // the database file.
    QSqlQuery q = execSql(tdb->db(), tdb->dialect(), QStringLiteral("SELECT Password FROM qor_users"));
    // Each stored Password value must pass PasswordHasher::isHash, so a plain text value in any
    // row fails.
    while (q.next())
        EXPECT_TRUE(PasswordHasher::isHash(q.value(0).toString()));
    // The part, the manager's database and the data module are released here instead of in
    // TearDown, so the file scan below runs after the test's objects have let go of the database.
    commands.reset();
    security.closeDatabase();
    dm.reset();
    // Searches every file under the environment root, and under the database file's folder, for
    // the UTF-8 bytes of each password; any file found is reported.
    for (const QString &pw : {kAdminPw, kBobPw}) {
        EXPECT_TRUE(kvtest::filesHolding(env.root(), pw.toUtf8()).isEmpty()) << pw.toStdString();
        EXPECT_TRUE(kvtest::filesHolding(QFileInfo(tdb->description().database).absolutePath(), pw.toUtf8()).isEmpty());
    }
}

TEST_F(SecurityGuiTest, AdministratorCommandsOpenOnlyForAnAdministrator)
{
    withUsers();
    // bob lacks Administrator, so each command records one refusal naming the command and the
    // missing permission, in click order, and opens no dialog.
    ASSERT_EQ(security.login(QStringLiteral("bob"), kBobPw), LoginResult::LoggedIn);
    commands->advglbtn_policyClick(); // no permission: nothing opens (a modal dialog would block here)
    commands->advglwbtn_usersClick();
    const QString refused = QStringLiteral("User bob may not use \"%1\": that needs the permission \"Administrator\".");
    EXPECT_EQ(dialogs.texts(), (QStringList{refused.arg(QStringLiteral("Policies")), refused.arg(QStringLiteral("Add/Edit Users"))}));

    ASSERT_EQ(security.login(QStringLiteral("admin"), kAdminPw), LoginResult::LoggedIn);
    // rows starts at -1, so the count check below fails if the Policies dialog never opens.
    int rows = -1;
    whenModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Policies"));
        rows = child<QTableWidget>(w, "tblPolicies")->rowCount();
        child<QPushButton>(w, "btnClose")->click();
    });
    commands->advglbtn_policyClick();
    // One table row per policy: five rows, matching the five controls of the stub window.
    EXPECT_EQ(rows, 5);
    whenModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Security Settings"));
        child<QPushButton>(w, "btnClose")->click();
    });
    commands->advglwbtn_usersClick();
    // Opening and closing Add/Edit Users leaves admin logged in and the status unchanged.
    EXPECT_EQ(statusUser, QStringLiteral("User: admin"));
}

TEST_F(SecurityGuiTest, SecuritySettingsShowTheTablesAndKeepTheGuards)
{
    withUsers();
    ASSERT_EQ(security.login(QStringLiteral("admin"), kAdminPw), LoginResult::LoggedIn);
    // The dialog is built directly, without the command, so its pages can be checked while the
    // test keeps hold of it.
    TSecuritySettingsDialog dlg(security, dialogs, &main.win);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Security Settings"));
    auto *pages = child<QTabWidget>(&dlg, "pages");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Users"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Groups"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("Membership"));
    auto *users = child<QTableWidget>(&dlg, "tblUsers");
    ASSERT_EQ(users->rowCount(), 2);
    EXPECT_EQ(users->item(0, 0)->text(), QStringLiteral("admin"));
    // No cell in any column may show a stored hash, which is recognised here by its "$argon2id$"
    // prefix.
    for (int c = 0; c < users->columnCount(); ++c)
        for (int r = 0; r < users->rowCount(); ++r)
            EXPECT_FALSE(users->item(r, c)->text().startsWith(QLatin1String("$argon2id$")));

    // Deleting "admin" is refused after the confirmation.
    users->selectRow(0);
    // Pre-answers the confirmation with Yes, so the delete goes past it and reaches the refusal.
    // The table keeps both rows.
    dialogs.answers = {MsgButton::Yes};
    child<QPushButton>(&dlg, "btnDeleteUser")->click();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("User Admin,with administrative rights could not be deleted "));
    EXPECT_EQ(users->rowCount(), 2);

    // Taking the only administrator out of "Administrators" is refused; the tick comes back.
    auto *group = child<QComboBox>(&dlg, "cboMemberGroup");
    // Choosing the group in the combo fills lstMembers with one checkable item per user, ticked
    // for members of that group.
    group->setCurrentText(AdministratorsGroup);
    auto *members = child<QListWidget>(&dlg, "lstMembers");
    QListWidgetItem *admin = members->findItems(QStringLiteral("admin"), Qt::MatchExactly).value(0);
    ASSERT_NE(admin, nullptr);
    ASSERT_EQ(admin->checkState(), Qt::Checked);
    admin->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(dialogs.texts().last().startsWith(QLatin1String("This change would leave no enabled user")));
    // The item is looked up again instead of reusing the old pointer before its tick is read.
    admin = members->findItems(QStringLiteral("admin"), Qt::MatchExactly).value(0);
    EXPECT_EQ(admin->checkState(), Qt::Checked);

    // Membership and permissions ticked on the pages are stored.
    members->findItems(QStringLiteral("bob"), Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
    // The tick for bob is written to the store at once, with no Save step.
    EXPECT_TRUE(security.store()->isMember(AdministratorsGroup, QStringLiteral("bob")));
    auto *groups = child<QTableWidget>(&dlg, "tblGroups");
    // Selects the row whose first column reads "Administrators", which fills lstGroupPermissions
    // with that group's five permissions.
    for (int r = 0; r < groups->rowCount(); ++r)
        if (groups->item(r, 0)->text() == QLatin1String("Administrators"))
            groups->selectRow(r);
    auto *perms = child<QListWidget>(&dlg, "lstGroupPermissions");
    ASSERT_EQ(perms->count(), 5);
    // Unticking a permission of Administrators is refused with a message, and the tick is restored
    // in the list.
    perms->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Can't edit permision for access groups *Administrators"));
    EXPECT_EQ(child<QListWidget>(&dlg, "lstGroupPermissions")->item(0)->checkState(), Qt::Checked);

    // The filter takes "_" literally.
    UserRecord u;
    u.loginName = QStringLiteral("a_b");
    u.fullName = QStringLiteral("Under Score");
    // a_b is added after the dialog was built. With "_" matched literally, admin and bob drop out
    // and only a_b remains, so the table shows the new user after the filter is typed.
    ASSERT_TRUE(security.addUser(u, kBobPw, kBobPw));
    child<QLineEdit>(&dlg, "edtUserFilter")->setText(QStringLiteral("_"));
    ASSERT_EQ(users->rowCount(), 1);
    EXPECT_EQ(users->item(0, 0)->text(), QStringLiteral("a_b"));
}

} // namespace

namespace {

// The log-in on each back end, typed as a user types.
class LoginGuiTest : public SecurityGuiTest, public ::testing::WithParamInterface<Backend> {
protected:
    // Each instantiation runs the fixture's SetUp against GetParam's back end, and skips the test
    // when that back end is unavailable.
    Backend backend() const override { return GetParam(); }
};

// Types the text into the dialog's field, then presses Enter there when asked.
void typeInto(QWidget *dialog, const char *field, const QString &text, bool enter = false)
{
    // Focus, select-all and Delete empty the field by key presses before the text is typed, so the
    // dialog sees only key events. Return is sent to the same field, which submits the dialog.
    QLineEdit *e = child<QLineEdit>(dialog, field);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    if (enter)
        QTest::keyClick(e, Qt::Key_Return);
}

} // namespace

// An unknown name, a wrong password and an account whose password was kept the older way get the same
// answer, so the log-in does not tell which accounts exist.
TEST_P(LoginGuiTest, AnUnknownNameAWrongPasswordAndAPasswordKeptTheOlderWayAreAnsweredAlike)
{
    withUsers();
    UserRecord legacy;
    legacy.loginName = QStringLiteral("legacy");
    legacy.fullName = QStringLiteral("Old Account");
    // legacy is created with a real password of its own, kBobPw plus "x". Its Password column is
    // then overwritten by SQL with a value that is not a hash.
    ASSERT_TRUE(security.addUser(legacy, kBobPw + QStringLiteral("x"), kBobPw + QStringLiteral("x")));
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("UPDATE qor_users SET Password = 'XQWRTZ' WHERE LoginName = 'legacy'"));
    // Drops the messages from the set-up steps, so only the log-in's answers are compared.
    dialogs.shown.clear();
    const QList<QPair<QString, QString>> tries = {
        {QStringLiteral("mallory"), kBobPw},          // no such account
        {QStringLiteral("bob"), QStringLiteral("guess")}, // a wrong password
        {QStringLiteral("legacy"), QStringLiteral("XQWRTZ")}, // the value kept the older way
        {QStringLiteral("legacy"), kBobPw},
    };
    whenModal(
        [&](QWidget *w) {
            // Each of the four tries must leave the dialog open; bob's correct password afterwards
            // ends it.
            for (const auto &[name, pw] : tries) {
                typeInto(w, "edtUserName", name);
                typeInto(w, "edtPassword", pw, true);
                EXPECT_TRUE(w->isVisible()) << "the log-in stays";
            }
            typeInto(w, "edtUserName", QStringLiteral("bob"));
            typeInto(w, "edtPassword", kBobPw, true);
        },
        QStringLiteral("LoginDialog"));
    EXPECT_TRUE(commands->DoLogin(true));
    QStringList expected;
    // The expected answers differ only in the name typed. The message never reveals whether the
    // account exists or how its password is stored.
    for (const auto &t : tries)
        expected << QStringLiteral("Invalid Username/Password combination for user: ") + t.first;
    EXPECT_EQ(dialogs.texts(), expected);
    EXPECT_EQ(statusUser, QStringLiteral("User: bob"));

    // The administrator finds the account under Add/Edit Users.
    ASSERT_EQ(security.login(QStringLiteral("admin"), kAdminPw), LoginResult::LoggedIn);
    TSecuritySettingsDialog dlg(security, dialogs, &main.win);
    auto *users = child<QTableWidget>(&dlg, "tblUsers");
    // Column 3 shows a status word, not the stored value: "Set" for the two accounts with a hash
    // and "Must be reset" for legacy, in row order.
    ASSERT_EQ(users->horizontalHeaderItem(3)->text(), QStringLiteral("Password"));
    QStringList passwords;
    for (int r = 0; r < users->rowCount(); ++r)
        passwords << users->item(r, 0)->text() + QLatin1Char('=') + users->item(r, 3)->text();
    EXPECT_EQ(passwords, (QStringList{QStringLiteral("admin=Set"), QStringLiteral("bob=Set"), QStringLiteral("legacy=Must be reset")}));
}

// Two workstations on a new database: while this one's first-administrator form is open, the other one
// creates the first administrator. Creating one here is refused with the reason, and the log-in follows,
// where the other workstation's administrator logs in.
TEST_P(LoginGuiTest, ASecondWorkstationCreatingTheFirstAdministratorIsTakenToTheLogIn)
{
    // A second SecurityManager, with its own state and dialogs on its own connection "ws1" to the
    // same database, stands for the other workstation.
    SharedState otherState;
    kvtest::RecordingDialogs otherDialogs;
    SecurityManager other(otherState, otherDialogs, PasswordHasher(PwhashLimits::minimum()), clock);
    ASSERT_TRUE(other.SetupDatabase(tdb->connect(QStringLiteral("ws1")), tdb->dialect()));
    bool loginShown = false;
    whenModal(
        [&](QWidget *w) {
            // This runs while this workstation's FirstAdminDialog is open, so the other manager
            // creates admin first. The nested whenModal is armed before submitting, so it catches
            // the LoginDialog that follows the refusal.
            EXPECT_TRUE(other.createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Lab Admin"), kAdminPw, kAdminPw));
            whenModal(
                [&](QWidget *login) {
                    loginShown = true;
                    typeInto(login, "edtUserName", QStringLiteral("admin"));
                    typeInto(login, "edtPassword", kAdminPw, true);
                },
                QStringLiteral("LoginDialog"));
            // The form is filled and submitted with Return in the confirm field. This is refused
            // with the "Users exist already" message, and the log-in then accepts the other
            // workstation's admin.
            typeInto(w, "edtFullName", QStringLiteral("Second Admin"));
            typeInto(w, "edtPassword", kBobPw);
            typeInto(w, "edtConfirm", kBobPw, true);
        },
        QStringLiteral("FirstAdminDialog"));
    EXPECT_TRUE(commands->DoLogin(true));
    EXPECT_TRUE(loginShown);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Users exist already; log in with one of them.")});
    EXPECT_EQ(statusUser, QStringLiteral("User: admin"));
    EXPECT_EQ(main.enabledControls().size(), 5);
    // Only one user row exists, so this workstation's "Second Admin" was never stored.
    EXPECT_EQ(scalar(tdb->db(), tdb->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_users"))->toInt(), 1);
}

// Runs both log-in tests once per back end, each named by kvtest::backendName.
INSTANTIATE_TEST_SUITE_P(Backends, LoginGuiTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return kvtest::backendName(info.param); });
