// Users, groups, permissions and log-in against real databases: every case runs on a SQLite file and on the
// PostgreSQL server.
#include "datastore/schema.h"
#include "datastore/securitymanager.h"
#include "datastore/sqlexec.h"

#include "fakeclock.h"
#include "locksession.h"
#include "recordingdialogs.h"
#include "testdatabase.h"
#include "testenv.h"

#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;

namespace {

// Runs every test on each backend. When a backend is not available, SetUp leaves tdb null and each
// test skips itself through SKIP_WITHOUT_DB.
class SecurityDbTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!kvtest::backendAvailable(GetParam()))
            return;
        // Each test starts on its own new database with its security tables set up.
        fresh();
    }

    // Can be called again in the middle of a test to start over, as the guard test does for each
    // of its cases.
    void fresh()
    {
        // The old manager goes first, so no manager lives on after the database it was set up on
        // has been replaced.
        mgr.reset();
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        // The manager is built after this assignment and takes its hasher from here; the minimum
        // limits keep each hashing fast.
        hasher = PasswordHasher(PwhashLimits::minimum());
        mgr = std::make_unique<SecurityManager>(state, dialogs, hasher, clock);
        // SetupDatabase reports its failures as dialog texts, so those texts are printed when it
        // fails.
        ASSERT_TRUE(mgr->SetupDatabase(tdb->db(), tdb->dialect())) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    }

    QSqlDatabase db() const { return tdb->db(); }
    const Dialect &d() const { return tdb->dialect(); }
    // Returns the first value of the query, or an invalid QVariant when the query gives no row.
    QVariant one(const QString &sql, const SqlBinds &binds = {}) const { return scalar(db(), d(), sql, binds).value_or(QVariant()); }

    static UserRecord user(const QString &login, const QString &full, bool enabled = true)
    {
        UserRecord u;
        u.loginName = login;
        u.fullName = full;
        u.enabled = enabled;
        return u;
    }
    // The full name is the login with " Full" added, and an empty group skips the membership. A
    // failing ASSERT returns only from this helper, and the calling test goes on.
    void addUser(const QString &login, const QString &group, const QString &pw = QStringLiteral("pw"))
    {
        ASSERT_TRUE(mgr->addUser(user(login, login + QStringLiteral(" Full")), pw, pw)) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        if (!group.isEmpty()) {
            ASSERT_TRUE(mgr->addMember(group, login));
        }
    }

    // Every row of the security tables, as one text.
    QString snapshot() const
    {
        // Reads each security table in a fixed order and closes it with "--", so an empty table
        // still shows. Only the user query has more than two columns: its third and fourth values
        // follow one slash, with nothing between them.
        QStringList out;
        for (const char *sql : {"SELECT LoginName, FullName, Password, Enabled FROM qor_users ORDER BY LoginName",
                                "SELECT GroupName, Description FROM qor_groups ORDER BY GroupName",
                                "SELECT GroupName, UserName FROM qor_groupmembers ORDER BY GroupName, UserName",
                                "SELECT GroupName, Permission FROM qor_groupaccess ORDER BY GroupName, Permission",
                                "SELECT UserName, Permission FROM qor_useraccess ORDER BY UserName, Permission"}) {
            QSqlQuery q = execSql(db(), d(), QString::fromLatin1(sql));
            while (q.next())
                out << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() +
                           (q.record().count() > 2 ? QLatin1Char('/') + q.value(2).toString() + q.value(3).toString() : QString());
            out << QStringLiteral("--");
        }
        return out.join(QLatin1Char('\n'));
    }

    // Null when the backend is not available; SKIP_WITHOUT_DB tests this.
    std::unique_ptr<kvtest::TestDatabase> tdb;
    // The tests read curr_user here to see which name the session stores its work under.
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    // A fake clock: the tests compare LastAccess with its now().
    kvtest::FakeClock clock;
    // The manager's hasher is a copy of this one: they count the checks they make together.
    PasswordHasher hasher{PwhashLimits::minimum()};
    std::unique_ptr<SecurityManager> mgr;
};

// Adds the backend's name to each test's name.
std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return kvtest::backendName(info.param); }

#define SKIP_WITHOUT_DB() \
    if (!tdb)             \
    GTEST_SKIP()

TEST_P(SecurityDbTest, FirstAdministratorOnAnEmptyUserTable)
{
    SKIP_WITHOUT_DB();
    // An empty user table asks for a first administrator.
    EXPECT_TRUE(mgr->needsFirstAdministrator());
    // A password and confirmation that differ are refused, and the table stays empty.
    EXPECT_FALSE(mgr->createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Lab Admin"), QStringLiteral("a"),
                                               QStringLiteral("b")));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("The new password and its confirmation do not match."));
    EXPECT_TRUE(mgr->needsFirstAdministrator());

    // The login " admin " is stored trimmed, as "admin".
    ASSERT_TRUE(mgr->createFirstAdministrator(QStringLiteral(" admin "), QStringLiteral("Lab Admin"), QStringLiteral("Start#1"),
                                              QStringLiteral("Start#1")));
    EXPECT_TRUE(mgr->isLoggedIn());
    EXPECT_EQ(mgr->currentUser(), QStringLiteral("admin"));
    EXPECT_EQ(state.curr_user, QStringLiteral("admin"));
    EXPECT_EQ(mgr->statusText(), QStringLiteral("User: admin"));
    EXPECT_FALSE(mgr->needsFirstAdministrator());
    EXPECT_EQ(mgr->store()->groupsOf(QStringLiteral("admin")), QStringList{AdministratorsGroup});
    // Creating the first administrator also logs it in, which counts as one access.
    EXPECT_EQ(one(QStringLiteral("SELECT AccessCount FROM qor_users")).toInt(), 1);

    // Every control of the main window's five policies is the administrator's.
    const PolicyDecision dec = mgr->decision(MainFormName);
    EXPECT_EQ(dec.governedControls().size(), 5);
    EXPECT_TRUE(dec.deniedControls().isEmpty());

    // Another workstation cannot make a second "first" administrator.
    EXPECT_FALSE(mgr->createFirstAdministrator(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("x"),
                                               QStringLiteral("x")));
    // A user exists by now, so the second request is refused and the count stays at one.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_users")).toInt(), 1);
}

TEST_P(SecurityDbTest, LogInWrongPasswordUnknownUserDisabledAndUnhashed)
{
    SKIP_WITHOUT_DB();
    ASSERT_TRUE(mgr->createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Lab Admin"), QStringLiteral("adm"),
                                              QStringLiteral("adm")));
    addUser(QStringLiteral("Bob"), QStringLiteral("Standard Users"), QStringLiteral("bob-pw"));
    addUser(QStringLiteral("carol"), QStringLiteral("Power Users"), QStringLiteral("carol-pw"));
    ASSERT_TRUE(mgr->editUser(QStringLiteral("carol"), user(QStringLiteral("carol"), QStringLiteral("Carol"), false)));
    addUser(QStringLiteral("legacy"), QStringLiteral("Standard Users"));
    // Puts a value that this hasher did not make in place of legacy's password.
    execSql(db(), d(), QStringLiteral("UPDATE qor_users SET Password = :p WHERE LoginName = :n"),
            {{QStringLiteral("p"), QStringLiteral("XQWRTZ")}, {QStringLiteral("n"), QStringLiteral("legacy")}});
    mgr->logout();
    EXPECT_TRUE(state.curr_user.isEmpty());

    struct Case {
        const char *name;
        const char *password;
        LoginResult result;
        const char *message; // nullptr: none
        int checks;          // password checks at the hasher's cost: an unknown name takes as long as a wrong password
    };
    const Case cases[] = {
        {"Bob", "bob-pw", LoginResult::LoggedIn, nullptr, 1},
        {"bob", "bob-pw", LoginResult::LoggedIn, nullptr, 1}, // login names ignore letter case
        {"Bob", "Bob-pw", LoginResult::Failed, "Invalid Username/Password combination for user: Bob", 1},
        {"Bob", "", LoginResult::Failed, "Invalid Username/Password combination for user: Bob", 1},
        {"nobody", "bob-pw", LoginResult::Failed, "Invalid Username/Password combination for user: nobody", 1},
        {"", "", LoginResult::Failed, "Invalid Username/Password combination for user: ", 1},
        {"carol", "carol-pw", LoginResult::Disabled, "The user account carol is disabled.", 1},
        {"carol", "wrong", LoginResult::Failed, "Invalid Username/Password combination for user: carol", 1},
        // A password stored the older way is answered as a wrong one (and takes as long): the log-in does not
        // tell that the account exists.
        {"legacy", "XQWRTZ", LoginResult::MustBeReset, "Invalid Username/Password combination for user: legacy", 1},
        {"legacy", "anything", LoginResult::MustBeReset, "Invalid Username/Password combination for user: legacy", 1},
    };
    // Each case starts logged out and with no dialog texts, so every message and login it checks
    // is its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.password);
        mgr->logout();
        dialogs.shown.clear();
        // The fixture's hasher counts checks together with the manager's, so the difference is the
        // number of checks this login made.
        const int checksBefore = hasher.checksMade();
        EXPECT_EQ(mgr->login(QString::fromUtf8(c.name), QString::fromUtf8(c.password)), c.result);
        EXPECT_EQ(hasher.checksMade() - checksBefore, c.checks);
        if (c.message) {
            EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_FALSE(mgr->isLoggedIn());
            EXPECT_TRUE(state.curr_user.isEmpty());
        } else {
            EXPECT_TRUE(dialogs.texts().isEmpty());
            // Logging in as "bob" still gives the name as stored, "Bob".
            EXPECT_EQ(mgr->currentUser(), QStringLiteral("Bob")); // the stored name
            EXPECT_EQ(state.curr_user, QStringLiteral("Bob"));
        }
    }
    // Two successful log-ins, as "Bob" and as "bob"; failed attempts do not count.
    EXPECT_EQ(one(QStringLiteral("SELECT AccessCount FROM qor_users WHERE LoginName = 'Bob'")).toInt(), 2);
    // The last successful log-in stamped the fake clock's time.
    EXPECT_EQ(dbDateTime(one(QStringLiteral("SELECT LastAccess FROM qor_users WHERE LoginName = 'Bob'"))), clock.now());

    // An administrator's reset makes the legacy account usable.
    ASSERT_TRUE(mgr->setPassword(QStringLiteral("legacy"), QStringLiteral("new-one"), QStringLiteral("new-one")));
    EXPECT_EQ(mgr->login(QStringLiteral("legacy"), QStringLiteral("new-one")), LoginResult::LoggedIn);
}

// A second manager, whose limits are one step above the minimum, shares the database. Logging in
// through it checks the old hash and then stores a new one made with its own limits.
TEST_P(SecurityDbTest, ALoginRenewsAHashMadeWithOtherLimits)
{
    SKIP_WITHOUT_DB();
    addUser(QStringLiteral("ann"), QStringLiteral("Standard Users"), QStringLiteral("ann-pw"));
    const QString before = mgr->store()->storedPassword(QStringLiteral("ann"));
    PwhashLimits stronger = PwhashLimits::minimum();
    stronger.opslimit += 1;
    SecurityManager other(state, dialogs, PasswordHasher(stronger), clock);
    ASSERT_TRUE(other.SetupDatabase(db(), d()));
    ASSERT_EQ(other.login(QStringLiteral("ann"), QStringLiteral("ann-pw")), LoginResult::LoggedIn);
    const QString after = mgr->store()->storedPassword(QStringLiteral("ann"));
    EXPECT_NE(after, before);
    EXPECT_FALSE(PasswordHasher(stronger).needsRehash(after));
    EXPECT_TRUE(PasswordHasher(stronger).verify(after, QStringLiteral("ann-pw")));
    // A wrong password renews nothing.
    ASSERT_EQ(mgr->login(QStringLiteral("ann"), QStringLiteral("nope")), LoginResult::Failed);
    EXPECT_EQ(mgr->store()->storedPassword(QStringLiteral("ann")), after);
}

TEST_P(SecurityDbTest, ChangeOfPassword)
{
    SKIP_WITHOUT_DB();
    addUser(QStringLiteral("ann"), QStringLiteral("Standard Users"), QStringLiteral("old-pw"));
    ASSERT_EQ(mgr->login(QStringLiteral("ann"), QStringLiteral("old-pw")), LoginResult::LoggedIn);
    struct Case {
        const char *current, *next, *confirm, *message;
    };
    const Case refused[] = {
        {"wrong", "n1", "n1", "The current password is not correct."},
        {"old-pw", "", "", "Password cannot be blank."},
        {"old-pw", "n1", "n2", "The new password and its confirmation do not match."},
    };
    // Each refusal shows its one message and nothing else.
    for (const Case &c : refused) {
        dialogs.shown.clear();
        EXPECT_FALSE(mgr->changePassword(QString::fromLatin1(c.current), QString::fromLatin1(c.next), QString::fromLatin1(c.confirm)));
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(c.message)});
    }
    // The new password holds a space, and it is accepted like any other character.
    ASSERT_TRUE(mgr->changePassword(QStringLiteral("old-pw"), QStringLiteral("n3w pw"), QStringLiteral("n3w pw")));
    mgr->logout();
    EXPECT_EQ(mgr->login(QStringLiteral("ann"), QStringLiteral("old-pw")), LoginResult::Failed);
    EXPECT_EQ(mgr->login(QStringLiteral("ann"), QStringLiteral("n3w pw")), LoginResult::LoggedIn);
}

TEST_P(SecurityDbTest, PasswordsAreStoredOnlyAsHashes)
{
    SKIP_WITHOUT_DB();
    const QString pw = QStringLiteral("Plain-Text-Secret-4711");
    ASSERT_TRUE(mgr->createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Lab Admin"), pw, pw));
    addUser(QStringLiteral("ann"), QStringLiteral("Standard Users"), pw);
    addUser(QStringLiteral("ben"), QStringLiteral("Power Users"), pw);
    mgr->logout();
    EXPECT_EQ(mgr->login(QStringLiteral("ann"), pw), LoginResult::LoggedIn);
    // A wrong password is checked against the stored hash, and the password it was given does not
    // appear in any text checked below.
    EXPECT_EQ(mgr->login(QStringLiteral("ben"), pw + QLatin1Char('x')), LoginResult::Failed);
    // Changes the password of ann, who is logged in.
    ASSERT_TRUE(mgr->changePassword(pw, pw + QStringLiteral("2"), pw + QStringLiteral("2")));

    QSqlQuery q = execSql(db(), d(), QStringLiteral("SELECT LoginName, Password FROM qor_users"));
    int rows = 0;
    while (q.next()) {
        ++rows;
        EXPECT_TRUE(PasswordHasher::isHash(q.value(1).toString())) << q.value(0).toString().toStdString();
        EXPECT_FALSE(q.value(1).toString().contains(pw));
    }
    // admin, ann and ben.
    EXPECT_EQ(rows, 3);
    for (const QString &t : dialogs.texts())
        EXPECT_FALSE(t.contains(pw)) << t.toStdString();
    // On SQLite the data lies in files, so the bytes of every file in the database's folder are
    // searched as well.
    if (GetParam() == Backend::SQLite) {
        // The database file, its journal and anything else in its folder.
        mgr.reset();
        const QString folder = QFileInfo(tdb->description().database).absolutePath();
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray all = f.readAll();
            ++files;
            EXPECT_FALSE(all.contains(pw.toUtf8())) << f.fileName().toStdString();
            // Searches for the password both as UTF-8 and as QString's UTF-16 bytes, two bytes per
            // character.
            EXPECT_FALSE(all.contains(QByteArray(reinterpret_cast<const char *>(pw.utf16()), pw.size() * 2)))
                << f.fileName().toStdString();
        }
        // At least one file was found, so the search did read something.
        EXPECT_GE(files, 1);
    }
}

// Each refusal shows exactly its message and changes no row.
struct GuardCase {
    // Shown in the trace when a case fails.
    const char *name;
    // Optional: an empty function skips this step. It runs before the snapshot, so its own changes
    // count as the state "before".
    std::function<void(SecurityManager &)> setup;
    // Must return false, show exactly the message below, and leave the snapshot as it was.
    std::function<bool(SecurityManager &)> act;
    QString message;
};

// Like the fixture's user(), but built from UTF-8 literals, so the static case lambdas need no
// fixture.
UserRecord rec(const char *login, const char *full, bool enabled = true)
{
    UserRecord u;
    u.loginName = QString::fromUtf8(login);
    u.fullName = QString::fromUtf8(full);
    u.enabled = enabled;
    return u;
}

QString S(const char *s) { return QString::fromUtf8(s); }

// The one refusal shared by the four ways of losing the last enabled administrator.
const QString kLastAdmin = S("This change would leave no enabled user with administrator rights; at least one "
                             "administrator must remain.");

const std::vector<GuardCase> &guardCases()
{
    // The table is built once and its lambdas capture nothing; each case gets the manager it acts
    // on. "admin" is refused for its name, whatever its letter case; bob logs in during setup so
    // that deleting "Bob" deletes the current user; "CHIEF" collides with "chief"; the
    // 21-character login is one over the column's 20.
    static const std::vector<GuardCase> cases = {
        {"delete Admin in any letter case", {}, [](SecurityManager &m) { return m.deleteUser(S("ADMIN")); },
         S("User Admin,with administrative rights could not be deleted ")},
        {"delete one's own login", [](SecurityManager &m) { m.login(S("bob"), S("pw")); },
         [](SecurityManager &m) { return m.deleteUser(S("Bob")); },
         S("User name bob can't be deleted, because you are currently logged in as bob.")},
        {"rename admin", {}, [](SecurityManager &m) { return m.editUser(S("admin"), rec("root", "Admin")); },
         S("Login 'admin', can't be renamed ")},
        {"rename to a name taken in another letter case", {},
         [](SecurityManager &m) { return m.editUser(S("bob"), rec("CHIEF", "Bob")); }, S("Login name CHIEF already exists.")},
        {"add a taken name", {}, [](SecurityManager &m) { return m.addUser(rec("Bob", "Bob 2"), S("p"), S("p")); },
         S("Login name Bob already exists.")},
        {"add with blank full name", {}, [](SecurityManager &m) { return m.addUser(rec("new", " "), S("p"), S("p")); },
         S("Fullname cannot be blank.")},
        {"add with blank login name", {}, [](SecurityManager &m) { return m.addUser(rec("", "New"), S("p"), S("p")); },
         S("LoginName cannot be blank.")},
        {"add with blank password", {}, [](SecurityManager &m) { return m.addUser(rec("new", "New"), S(""), S("")); },
         S("Password cannot be blank.")},
        {"edit to a blank full name", {}, [](SecurityManager &m) { return m.editUser(S("bob"), rec("bob", "")); },
         S("Fullname cannot be blank.")},
        {"login name longer than its column", {},
         [](SecurityManager &m) { return m.addUser(rec("abcdefghijklmnopqrstu", "Long"), S("p"), S("p")); },
         S("LoginName cannot be longer than 20 characters.")},
        {"delete a built-in group", {}, [](SecurityManager &m) { return m.deleteGroup(S("Standard Users")); },
         S("Three main user access groups:\r\r*Administrators\r*Power Users\r*Standard Users\r\rcould not be deleted.")},
        {"edit a built-in group", {},
         [](SecurityManager &m) { return m.editGroup(S("Power Users"), {S("Power Users"), S("changed")}); },
         S("Three main user access groups:\r\r*Administrator\r*Power Users\r*Standard Users\r\rcould not be modify.")},
        {"add a group that exists", {}, [](SecurityManager &m) { return m.addGroup({S("Power Users"), S("")}); },
         S("Group name Power Users already exists.")},
        {"delete a permission of Administrators", {},
         [](SecurityManager &m) { return m.revokeGroup(S("Administrators"), S("CalCheckMenu")); },
         S("Can't edit permision for access groups *Administrators")},
        {"delete a permission of admin", [](SecurityManager &m) { m.grantUser(S("admin"), S("GeneralSettings")); },
         [](SecurityManager &m) { return m.revokeUser(S("Admin"), S("GeneralSettings")); },
         S("Administrator access permission could not be deleted")},
        {"delete the last administrator", [](SecurityManager &m) { m.deleteUser(S("deputy")); },
         [](SecurityManager &m) { return m.deleteUser(S("chief")); }, kLastAdmin},
        {"disable the last administrator", [](SecurityManager &m) { m.deleteUser(S("deputy")); },
         [](SecurityManager &m) { return m.editUser(S("chief"), rec("chief", "Chief", false)); }, kLastAdmin},
        {"take the last administrator out of Administrators", [](SecurityManager &m) { m.deleteUser(S("deputy")); },
         [](SecurityManager &m) { return m.removeMember(S("Administrators"), S("chief")); }, kLastAdmin},
        {"revoke the last administrator's own right",
         [](SecurityManager &m) {
             // Without deputy, chief is the only administrator left.
             m.deleteUser(S("deputy"));
             // Moves chief's administrator right from the group to chief's own permissions, so
             // this own permission is the last thing that makes chief an administrator.
             m.grantUser(S("chief"), S("Administrator"));
             m.removeMember(S("Administrators"), S("chief"));
         },
         [](SecurityManager &m) { return m.revokeUser(S("chief"), S("Administrator")); }, kLastAdmin},
    };
    return cases;
}

// Each case starts from the same state: chief and deputy as administrators, and admin and bob as
// standard users.
TEST_P(SecurityDbTest, GuardsRefuseWithTheirMessagesAndChangeNothing)
{
    SKIP_WITHOUT_DB();
    for (const GuardCase &c : guardCases()) {
        SCOPED_TRACE(c.name);
        fresh();
        // "chief" is the first administrator; "admin" is only a standard user, protected by its name.
        ASSERT_TRUE(mgr->createFirstAdministrator(S("chief"), S("Chief"), S("pw"), S("pw")));
        // With a second administrator in place, the four last-administrator cases have to delete
        // deputy in their setup first.
        addUser(S("deputy"), AdministratorsGroup);
        addUser(S("admin"), S("Standard Users"));
        addUser(S("bob"), S("Standard Users"));
        // A case starts logged out unless its setup logs someone in.
        mgr->logout();
        if (c.setup)
            c.setup(*mgr);
        // Taken after the setup, so it holds only the setup's changes.
        const QString before = snapshot();
        dialogs.shown.clear();
        EXPECT_FALSE(c.act(*mgr));
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_P(SecurityDbTest, WhatTheGuardsAllow)
{
    SKIP_WITHOUT_DB();
    ASSERT_TRUE(mgr->createFirstAdministrator(S("chief"), S("Chief"), S("pw"), S("pw")));
    addUser(S("deputy"), AdministratorsGroup);
    addUser(S("bob"), S("Standard Users"));
    ASSERT_TRUE(mgr->grantUser(S("bob"), S("GeneralSettings")));
    dialogs.shown.clear();

    // A group differing from a built-in one only in letter case is an ordinary group.
    ASSERT_TRUE(mgr->addGroup({S("standard users"), S("look-alike")}));
    EXPECT_TRUE(mgr->addMember(S("standard users"), S("bob")));
    EXPECT_TRUE(mgr->editGroup(S("standard users"), {S("Lab Techs"), S("renamed")}));
    EXPECT_EQ(mgr->store()->groupsOf(S("bob")), (QStringList{S("Lab Techs"), S("Standard Users")}));
    EXPECT_TRUE(mgr->grantGroup(S("Lab Techs"), S("CalCheckMenu")));
    // Deleting the group also deletes its memberships and its permissions.
    EXPECT_TRUE(mgr->deleteGroup(S("Lab Techs")));
    EXPECT_EQ(mgr->store()->groupsOf(S("bob")), QStringList{S("Standard Users")});
    EXPECT_EQ(one(S("SELECT COUNT(*) FROM qor_groupaccess WHERE GroupName = 'Lab Techs'")).toInt(), 0);

    // Adding a permission to Administrators is allowed.
    EXPECT_TRUE(mgr->grantGroup(AdministratorsGroup, S("Extra")));
    // Renaming another user to "admin" while no row has that name; the user's rows follow the name.
    EXPECT_TRUE(mgr->editUser(S("bob"), rec("Admin", "Bob")));
    EXPECT_EQ(mgr->store()->groupsOf(S("Admin")), QStringList{S("Standard Users")});
    EXPECT_EQ(mgr->store()->userPermissions(S("Admin")), QStringList{S("GeneralSettings")});
    // Renaming the logged-in user keeps the session on the new name.
    EXPECT_TRUE(mgr->editUser(S("chief"), rec("boss", "Chief")));
    EXPECT_EQ(mgr->currentUser(), S("boss"));
    EXPECT_EQ(state.curr_user, S("boss"));
    // One of two administrators may go; the deleted user's rows go with it.
    EXPECT_TRUE(mgr->deleteUser(S("deputy")));
    EXPECT_EQ(one(S("SELECT COUNT(*) FROM qor_groupmembers WHERE UserName = 'deputy'")).toInt(), 0);
    // None of the allowed changes above showed a dialog.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
}

TEST_P(SecurityDbTest, NamesWithQuotesAndWildcardsAreTakenLiterally)
{
    SKIP_WITHOUT_DB();
    // "a_b" and "ab" are both present so that a "_" read as a wildcard would also find "ab".
    const QStringList names = {S("o'brien"), S("50%off"), S("a_b"), S("ab"), S("x\\y"), S("x'); DROP TABLE y;--")};
    for (const QString &n : names)
        ASSERT_TRUE(mgr->addUser(rec(n.toUtf8().constData(), "Some One"), S("pw"), S("pw")))
            << dialogs.texts().join(QLatin1Char('|')).toStdString();
    const QString group = S("Lab 'A' 100%_\\");
    ASSERT_TRUE(mgr->addGroup({group, S("quotes, % and _")}));
    for (const QString &n : names) {
        SCOPED_TRACE(n.toStdString());
        ASSERT_TRUE(mgr->store()->user(n).has_value());
        EXPECT_EQ(mgr->store()->user(n)->loginName, n);
        EXPECT_TRUE(mgr->addMember(group, n));
        EXPECT_EQ(mgr->login(n, S("pw")), LoginResult::LoggedIn);
        EXPECT_EQ(mgr->currentUser(), n);
    }
    auto loginsOf = [](const std::vector<UserRecord> &us) {
        QStringList out;
        for (const UserRecord &u : us)
            out << u.loginName;
        return out;
    };
    // The user filter matches text inside the name, and "%", "_", "'" and "\" in the filter each
    // match only themselves.
    EXPECT_EQ(loginsOf(mgr->store()->users(S("%"))), QStringList{S("50%off")});
    EXPECT_EQ(loginsOf(mgr->store()->users(S("_"))), QStringList{S("a_b")});
    EXPECT_EQ(loginsOf(mgr->store()->users(S("'"))), (QStringList{S("o'brien"), S("x'); DROP TABLE y;--")}));
    EXPECT_EQ(loginsOf(mgr->store()->users(S("\\"))), QStringList{S("x\\y")});
    EXPECT_EQ(mgr->store()->groups(S("%_")).size(), 1u);
    EXPECT_EQ(mgr->store()->groups(S("'A'")).front().name, group);
    EXPECT_EQ(mgr->store()->members(group).size(), names.size());
    // Lookup by login needs the exact name: "o_brien" does not find "o'brien", and "%" finds no
    // one.
    EXPECT_FALSE(mgr->store()->user(S("o_brien")).has_value());
    EXPECT_FALSE(mgr->store()->user(S("%")).has_value());
    // Renaming the group keeps all six memberships under the new name.
    EXPECT_TRUE(mgr->editGroup(group, {group + S("2"), S("")}));
    EXPECT_EQ(mgr->store()->members(group + S("2")).size(), names.size());
}

TEST_P(SecurityDbTest, PoliciesFollowTheUsersGroupsAndOwnPermissions)
{
    SKIP_WITHOUT_DB();
    addUser(S("std"), S("Standard Users"));
    addUser(S("pwr"), S("Power Users"));
    auto denied = [&](const char *who) {
        mgr->logout();
        EXPECT_EQ(mgr->login(S(who), S("pw")), LoginResult::LoggedIn);
        QStringList out = mgr->decision(MainFormName).deniedControls().values();
        out.sort();
        return out;
    };
    // The denied controls are sorted, so the order in which the policies come does not matter. A
    // standard user is denied all five of the main window's controls except those its group is
    // granted; a power user loses only the admin and calibration ones.
    EXPECT_EQ(denied("std"), (QStringList{S("advglwbtn_primdata"), S("advtlbr_admin"), S("advtlbr_cal"), S("advtlbr_calchk"),
                                          S("advtlpnltb_genstngs")}));
    EXPECT_EQ(denied("pwr"), (QStringList{S("advtlbr_admin"), S("advtlbr_cal")}));
    // A permission of the user's own adds to those of the group: CalibrationMenu frees
    // advtlbr_cal.
    ASSERT_TRUE(mgr->grantUser(S("std"), S("CalibrationMenu")));
    EXPECT_EQ(denied("std"), (QStringList{S("advglwbtn_primdata"), S("advtlbr_admin"), S("advtlbr_calchk"), S("advtlpnltb_genstngs")}));
    mgr->logout();
    // Nobody logged in: every governed control is denied.
    EXPECT_EQ(mgr->decision(MainFormName).deniedControls().size(), 5);
}

TEST_P(SecurityDbTest, PolicyEditorChangesWhatAPolicyGoverns)
{
    SKIP_WITHOUT_DB();
    addUser(S("std"), S("Standard Users"));
    ASSERT_EQ(mgr->login(S("std"), S("pw")), LoginResult::LoggedIn);
    const QString built = S("The policy GeneralSettings is built in; it cannot be renamed or deleted.");
    struct Refusal {
        std::function<bool()> act;
        QString message;
    };
    // The name check trims spaces, so " " counts as blank.
    const Refusal refusals[] = {
        {[&] { return mgr->deletePolicy(MainFormName, S("GeneralSettings")); }, built},
        {[&] { return mgr->editPolicy(MainFormName, S("GeneralSettings"), {S("Renamed"), S("paDisable"), {}}); }, built},
        {[&] { return mgr->addPolicy(MainFormName, {S("CalCheckMenu"), {}, {S("x")}}); }, S("Policy CalCheckMenu already exists.")},
        {[&] { return mgr->addPolicy(MainFormName, {S(" "), {}, {S("x")}}); }, S("Permission cannot be blank.")},
    };
    for (const Refusal &r : refusals) {
        dialogs.shown.clear();
        EXPECT_FALSE(r.act());
        EXPECT_EQ(dialogs.texts(), QStringList{r.message});
    }
    // The refused edits left the main window's five policies as they were.
    EXPECT_EQ(mgr->decision(MainFormName).deniedControls().size(), 5);

    // The built-in policy's controls may change; a new policy governs its controls at once.
    ASSERT_TRUE(mgr->editPolicy(MainFormName, S("GeneralSettings"),
                                {S("GeneralSettings"), S("paDisable"), {S("advtlpnltb_genstngs"), S("btn_units")}}));
    ASSERT_TRUE(mgr->addPolicy(MainFormName, {S("Exports"), {}, {S("btn_export"), S("btn_report")}}));
    PolicyDecision dec = mgr->decision(MainFormName);
    // std holds neither policy yet, so all four controls are denied.
    for (const char *c : {"btn_units", "btn_export", "btn_report", "advtlpnltb_genstngs"})
        EXPECT_FALSE(dec.allows(S(c))) << c;
    ASSERT_TRUE(mgr->grantUser(S("std"), S("Exports")));
    dec = mgr->decision(MainFormName);
    EXPECT_TRUE(dec.allows(S("btn_export")));
    // Policy names may hold quotes and %; the renamed policy keeps only btn_export.
    EXPECT_TRUE(mgr->editPolicy(MainFormName, S("Exports"), {S("Export 'x' 100%"), {}, {S("btn_export")}}));
    EXPECT_TRUE(mgr->deletePolicy(MainFormName, S("Export 'x' 100%")));
    EXPECT_FALSE(mgr->decision(MainFormName).governs(S("btn_export")));
    // A form with no policies governs no control.
    EXPECT_TRUE(mgr->decision(S("OtherForm")).governedControls().isEmpty());
}

TEST_P(SecurityDbTest, MissingSecurityTablesAreReported)
{
    SKIP_WITHOUT_DB();
    execSql(db(), d(), S("DROP TABLE qor_groupmembers"));
    // A new manager on a database whose qor_groupmembers table is gone.
    SecurityManager m(state, dialogs, PasswordHasher(PwhashLimits::minimum()), clock);
    dialogs.shown.clear();
    EXPECT_FALSE(m.SetupDatabase(db(), d()));
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith(S("Security Database Error: "))) << dialogs.texts().first().toStdString();
    // When setup fails, the manager asks for no first administrator, refuses every log-in with
    // NoDatabase and denies all five controls.
    EXPECT_FALSE(m.needsFirstAdministrator());
    EXPECT_EQ(m.login(S("admin"), S("pw")), LoginResult::NoDatabase);
    EXPECT_EQ(m.decision(MainFormName).deniedControls().size(), 5);
}

// A second workstation on the same database, its administrator logged in.
struct OtherWorkstation {
    // Uses its own connection, "ws2", to the same database, with a copy of the fixture's hasher
    // and its clock. It logs in as admin with password "adm", so the test has to create that
    // account first.
    OtherWorkstation(kvtest::TestDatabase &tdb, const PasswordHasher &hasher, Clock &clock)
        : mgr(state, dialogs, hasher, clock)
    {
        EXPECT_TRUE(mgr.SetupDatabase(tdb.connect(S("ws2")), tdb.dialect()));
        EXPECT_EQ(mgr.login(S("admin"), S("adm")), LoginResult::LoggedIn);
    }
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    SecurityManager mgr;
};

// For example endedText("dave", "no longer exists") gives "The user account dave no longer exists,
// so it holds ...".
QString endedText(const char *who, const char *how)
{
    return S("The user account %1 %2, so it holds no rights any more. Please log in again with \"Log in as New User\".")
        .arg(S(who), S(how));
}

TEST_P(SecurityDbTest, AnAccountDisabledOrDeletedOnAnotherWorkstationHoldsNoRightsAndItsSessionEnds)
{
    SKIP_WITHOUT_DB();
    ASSERT_TRUE(mgr->createFirstAdministrator(S("admin"), S("Lab Admin"), S("adm"), S("adm")));
    addUser(S("carol"), AdministratorsGroup, S("carol-pw"));
    addUser(S("dave"), AdministratorsGroup, S("dave-pw"));
    mgr->logout();
    OtherWorkstation other(*tdb, hasher, clock);

    struct Case {
        const char *login, *password;
        std::function<bool()> change; // made on the other workstation
        const char *message;
    };
    const Case cases[] = {
        {"carol", "carol-pw", [&] { return other.mgr.editUser(S("carol"), user(S("carol"), S("Carol"), false)); },
         "has been disabled"},
        {"dave", "dave-pw", [&] { return other.mgr.deleteUser(S("dave")); }, "no longer exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        ASSERT_EQ(mgr->login(S(c.login), S(c.password)), LoginResult::LoggedIn);
        // Before the other workstation's change, the account still stands and holds every right.
        ASSERT_EQ(mgr->checkAccount(), AccountStanding::Stands);
        ASSERT_TRUE(mgr->holds(AdministratorPermission));
        ASSERT_TRUE(mgr->decision(MainFormName).deniedControls().isEmpty());
        ASSERT_TRUE(c.change()) << other.dialogs.texts().join(QLatin1Char('|')).toStdString();

        // Read as it stands: no rights, though this workstation has not noticed yet.
        dialogs.shown.clear();
        // holds() and decision() read the account as the database has it now, so the change shows
        // at once, without any message.
        EXPECT_FALSE(mgr->holds(AdministratorPermission));
        EXPECT_EQ(mgr->decision(MainFormName).deniedControls().size(), 5);
        EXPECT_TRUE(dialogs.texts().isEmpty());
        // The next action that needs a right ends the session, says why and asks for a new login.
        EXPECT_EQ(mgr->checkAccount(), AccountStanding::Ended);
        EXPECT_EQ(dialogs.texts(), QStringList{endedText(c.login, c.message)});
        EXPECT_FALSE(mgr->isLoggedIn());
        EXPECT_TRUE(state.curr_user.isEmpty()) << "nothing new is stored under the old name";
        // Once the session has ended, a further check finds nobody logged in.
        EXPECT_EQ(mgr->checkAccount(), AccountStanding::NobodyLoggedIn);
    }

    // A password change is such an action too: refused, and the stored password stays.
    ASSERT_TRUE(other.mgr.editUser(S("carol"), user(S("carol"), S("Carol"))));
    ASSERT_EQ(mgr->login(S("carol"), S("carol-pw")), LoginResult::LoggedIn);
    ASSERT_TRUE(other.mgr.editUser(S("carol"), user(S("carol"), S("Carol"), false)));
    dialogs.shown.clear();
    // The password change checks the account first, so it is refused before anything is stored.
    EXPECT_FALSE(mgr->changePassword(S("carol-pw"), S("mine-now"), S("mine-now")));
    EXPECT_EQ(dialogs.texts(), QStringList{endedText("carol", "has been disabled")});
    EXPECT_FALSE(mgr->isLoggedIn());
    // Enabled again by an administrator, carol logs in with her old password and holds her rights again.
    ASSERT_TRUE(other.mgr.editUser(S("carol"), user(S("carol"), S("Carol"))));
    ASSERT_EQ(mgr->login(S("carol"), S("carol-pw")), LoginResult::LoggedIn);
    EXPECT_TRUE(mgr->holds(AdministratorPermission));
}

TEST_P(SecurityDbTest, AChangeCheckRefusesEveryGuardedChangeBeforeItChangesAnything)
{
    SKIP_WITHOUT_DB();
    ASSERT_TRUE(mgr->createFirstAdministrator(S("admin"), S("Lab Admin"), S("adm"), S("adm")));
    addUser(S("bob"), S("Standard Users"), S("bob-pw"));
    const QString before = snapshot();
    int asked = 0;
    // The check is asked once before each guarded change; returning false refuses the change.
    mgr->setChangeCheck([&] {
        ++asked;
        return false;
    });
    const std::function<bool()> changes[] = {
        [&] { return mgr->addUser(user(S("eve"), S("Eve")), S("pw"), S("pw")); },
        [&] { return mgr->editUser(S("bob"), user(S("bob"), S("Bob"), false)); },
        [&] { return mgr->setPassword(S("bob"), S("x"), S("x")); },
        [&] { return mgr->deleteUser(S("bob")); },
        [&] { return mgr->addGroup({S("Lab"), S("")}); },
        [&] { return mgr->addMember(AdministratorsGroup, S("bob")); },
        [&] { return mgr->grantUser(S("bob"), AdministratorPermission); },
        [&] { return mgr->revokeGroup(S("Power Users"), S("CalCheckMenu")); },
        [&] { return mgr->addPolicy(MainFormName, {S("Extra"), S("paDisable"), {S("btn_x")}}); },
    };
    for (const auto &change : changes)
        EXPECT_FALSE(change());
    // Nine changes, nine questions: none of them skipped the check or asked it twice.
    EXPECT_EQ(asked, int(std::size(changes)));
    EXPECT_EQ(snapshot(), before);
    // An empty function removes the check, and the same change then goes through.
    mgr->setChangeCheck({});
    EXPECT_TRUE(mgr->grantUser(S("bob"), AdministratorPermission));
}

TEST_P(SecurityDbTest, ALegacyDatabaseIsTakenOverOnlyWhenNoAccountCanLogIn)
{
    SKIP_WITHOUT_DB();
    EXPECT_FALSE(mgr->needsTakeover()) << "an empty user table gets its first administrator instead";
    ASSERT_TRUE(mgr->createFirstAdministrator(S("admin"), S("Lab Admin"), S("adm"), S("adm")));
    addUser(S("bob"), S("Standard Users"), S("bob-pw"));
    mgr->logout();
    const QString bobHash = mgr->store()->storedPassword(S("bob"));
    // Writes one column of one user straight into the table, around the manager.
    auto set = [&](const char *column, const QVariant &value, const char *login) {
        execSql(db(), d(), S("UPDATE qor_users SET %1 = :v WHERE LoginName = :n").arg(S(column)),
                {{S("v"), value}, {S("n"), S(login)}});
    };
    const QVariant legacy = S("XQWRTZ"); // scrambled the older way

    struct Step {
        const char *what;
        std::function<void()> change;
        bool takeover;
    };
    // A take-over is needed only when no account is both enabled and holding a hash that can be
    // checked. After the second step bob can still log in; after the third step bob is disabled;
    // after the fourth step bob is enabled but has no such hash.
    const Step steps[] = {
        {"both log in", [] {}, false},
        {"admin kept the older way", [&] { set("Password", legacy, "admin"); }, false},
        {"bob disabled as well", [&] { set("Enabled", 0, "bob"); }, true},
        {"bob enabled, kept the older way", [&] { set("Enabled", 1, "bob"); set("Password", legacy, "bob"); }, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(mgr->needsTakeover(), s.takeover);
    }

    // Refused: a name the database has, a mismatch, and an account another workstation mended meanwhile.
    const QString before = snapshot();
    dialogs.shown.clear();
    // The name is refused in any letter case.
    EXPECT_FALSE(mgr->createTakeoverAdministrator(S("ADMIN"), S("New Admin"), S("n3w"), S("n3w")));
    EXPECT_FALSE(mgr->createTakeoverAdministrator(S("labadmin"), S("New Admin"), S("n3w"), S("n3x")));
    set("Password", bobHash, "bob");
    EXPECT_FALSE(mgr->createTakeoverAdministrator(S("labadmin"), S("New Admin"), S("n3w"), S("n3w")));
    EXPECT_EQ(dialogs.texts(), (QStringList{S("Login name ADMIN already exists."),
                                            S("The new password and its confirmation do not match."),
                                            S("An account of this database can log in now; log in with it.")}));
    set("Password", legacy, "bob");
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(mgr->isLoggedIn());

    // Taken over: the new administrator is logged in and resets the others, which are otherwise kept.
    ASSERT_TRUE(mgr->createTakeoverAdministrator(S("labadmin"), S("New Admin"), S("n3w"), S("n3w")));
    EXPECT_EQ(mgr->currentUser(), S("labadmin"));
    EXPECT_TRUE(mgr->holds(AdministratorPermission));
    EXPECT_FALSE(mgr->needsTakeover());
    // The take-over leaves the other accounts' stored passwords untouched.
    EXPECT_EQ(mgr->store()->storedPassword(S("admin")), legacy.toString());
    ASSERT_TRUE(mgr->setPassword(S("admin"), S("adm2"), S("adm2")));
    EXPECT_EQ(mgr->login(S("admin"), S("adm2")), LoginResult::LoggedIn);
}

INSTANTIATE_TEST_SUITE_P(Backends, SecurityDbTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

} // namespace

// Two workstations create an administrator at once on PostgreSQL (READ COMMITTED): the first one on an
// empty database, or the take-over of a database nobody can log in to. A third connection stops
// workstation A after it has checked and stored its user; B then checks too. B waits for A and is told
// that A was quicker; one administrator is created, never two.
TEST(SecurityInterleaved, TwoWorkstationsCreatingAnAdministratorAtOnceCreateOne)
{
    if (!kvtest::backendAvailable(Backend::PostgreSQL))
        return;
    // The message each case's slower workstation is given.
    const struct {
        const char *what;
        bool takeover;
        const char *refusal;
    } cases[] = {
        {"the first administrator", false, "Users exist already; log in with one of them."},
        {"the take-over", true, "An account of this database can log in now; log in with it."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TestDatabase tdb(Backend::PostgreSQL);
        const Dialect &d = tdb.dialect();
        // Only the take-over case needs an existing account that cannot log in.
        if (c.takeover) {
            // An account whose password was kept the older way: nobody can log in.
            SharedState st;
            kvtest::RecordingDialogs shown;
            SecurityManager setup(st, shown, PasswordHasher(PwhashLimits::minimum()));
            ASSERT_TRUE(setup.SetupDatabase(tdb.db(), d));
            ASSERT_TRUE(setup.createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Old"), QStringLiteral("pw"), QStringLiteral("pw")));
            execSql(tdb.db(), d, QStringLiteral("UPDATE qor_users SET Password = 'XQWRTZ'"));
        }
        // 0 for the first administrator and 1 for the take-over; each case must add exactly one.
        const int usersBefore = scalar(tdb.db(), d, QStringLiteral("SELECT COUNT(*) FROM qor_users"))->toInt();
        // Each call builds the work of one workstation, run by a LockSession on a connection of
        // its own. It turns the outcome into text: "created, logged in as <name>", or the dialog
        // texts, with "overtaken: " in front when another workstation was quicker.
        const auto create = [&tdb, &c](const QString &login) {
            return [&tdb, &c, login](QSqlDatabase db) {
                SharedState st;
                kvtest::RecordingDialogs shown;
                SecurityManager mgr(st, shown, PasswordHasher(PwhashLimits::minimum()));
                if (!mgr.SetupDatabase(db, tdb.dialect()))
                    return shown.texts().join(QLatin1Char('|'));
                bool overtaken = false;
                // overtaken is set when the refusal is due to the administrator another
                // workstation just created.
                const bool created = c.takeover ? mgr.createTakeoverAdministrator(login, login, QStringLiteral("S3cret"), QStringLiteral("S3cret"), &overtaken)
                                                : mgr.createFirstAdministrator(login, login, QStringLiteral("S3cret"), QStringLiteral("S3cret"), &overtaken);
                if (created)
                    return QStringLiteral("created, logged in as ") + mgr.currentUser();
                return (overtaken ? QStringLiteral("overtaken: ") : QString()) + shown.texts().join(QLatin1Char('|'));
            };
        };
        // The holder's SHARE lock on qor_groupmembers makes any insert into that table wait in
        // PostgreSQL, so A stops at its membership row after it has checked and stored its user.
        QSqlDatabase holder = tdb.connect(QStringLiteral("holder"));
        ASSERT_TRUE(holder.transaction());
        execSql(holder, d, QStringLiteral("LOCK TABLE qor_groupmembers IN SHARE MODE"));
        kvtest::LockSession a(tdb.description(), tdb.uniqueName(QStringLiteral("a")), create(c.takeover ? QStringLiteral("lab1") : QStringLiteral("admin")));
        // B is started only after A is seen waiting for the lock, so A's check comes first.
        ASSERT_TRUE(kvtest::LockSession::waitUntil([&] { return a.waitsForLock(tdb.db()); })) << "A stops at its membership";
        kvtest::LockSession b(tdb.description(), tdb.uniqueName(QStringLiteral("b")), create(c.takeover ? QStringLiteral("lab2") : QStringLiteral("admin")));
        // settled() has to be true before the lock is released; B's own check then happens while A
        // still holds its rows.
        ASSERT_TRUE(b.settled(tdb.db()));
        // Releasing the lock lets A finish; B then goes on and is refused.
        holder.rollback();

        EXPECT_EQ(a.outcome(), QStringLiteral("created, logged in as ") + (c.takeover ? QStringLiteral("lab1") : QStringLiteral("admin")));
        EXPECT_EQ(b.outcome(), QStringLiteral("overtaken: ") + QLatin1String(c.refusal));
        EXPECT_EQ(scalar(tdb.db(), d, QStringLiteral("SELECT COUNT(*) FROM qor_users"))->toInt(), usersBefore + 1);
        // In the take-over case the old admin is in Administrators as well, so the count is one
        // higher than the new administrators alone.
        EXPECT_EQ(scalar(tdb.db(), d, QStringLiteral("SELECT COUNT(*) FROM qor_groupmembers WHERE GroupName = 'Administrators'"))->toInt(),
                  usersBefore + 1);
    }
}
