#pragma once
// The logged-in user and everything that may change the security tables: log-in, first administrator,
// change of password, and the guarded changes of users, groups, membership and permissions made in the
// security settings. Widget-free; messages go through the injected Dialogs. Passwords are kept only as
// Argon2id hashes and never shown, logged or written anywhere else.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/formpolicy.h"
#include "core/sharedstate.h"
#include "datastore/passwordhash.h"
#include "datastore/securitystore.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

enum class LoginResult {
    LoggedIn,
    Failed,      // unknown user or wrong password
    Disabled,    // right password, but the account is disabled
    MustBeReset, // the stored value is no password hash: an administrator must set a new password (the
                 // user is told as of a wrong password)
    NoDatabase,  // the security tables are not open
};

// The logged-in user's account as it stands in the database now.
enum class AccountStanding {
    NobodyLoggedIn,
    Stands,  // it exists and is enabled
    Ended,   // it was disabled or deleted since the log-in: the session has ended
    Unknown, // the security tables could not be read
};

// The permission that the administrator tool bar (users, groups, policies, database utilities) needs.
extern const QString AdministratorPermission; // "Administrator"
extern const QString AdministratorsGroup;     // "Administrators"
// A function that needs a logged-in account, asked for while nobody is logged in.
extern const QString NoLoginText;

class SecurityManager {
public:
    SecurityManager(SharedState &state, Dialogs &dialogs, PasswordHasher hasher = PasswordHasher(),
                    Clock &clock = SystemClock::instance());

    // Opens the security tables on the connection (the main window's own). A database error shows
    // "Security Database Error: " + the message and returns false; the manager then has no users.
    bool SetupDatabase(QSqlDatabase db, const Dialect &d);
    // The tables on a connection of the same database where SetupDatabase found them before (no look-up).
    void useTables(QSqlDatabase db, const Dialect &d);
    // Lets go of the connection (before the database utilities close it).
    void closeDatabase();
    bool isOpen() const { return store_ != nullptr; }
    // The tables; nullptr when not open.
    SecurityStore *store() { return store_.get(); }

    // ---- session ----
    // True when the tables are open and hold no user yet: the login offers to create the first administrator.
    bool needsFirstAdministrator();
    // True when users exist but none of them can log in: each is disabled or keeps a stored value that is no
    // password hash (a database whose passwords were kept the older way). Only the machine's administrator
    // is then offered to take the database over by creating an administrator.
    bool needsTakeover();
    // Creates an administrator (member of "Administrators") in a database that needsTakeover() and logs
    // them in; the other accounts are left as they are, for the new administrator to reset. Refused, with
    // its message, as createFirstAdministrator is, when the login name is taken, or when an account can log
    // in by now (another workstation may have mended one). The caller checks the machine's administrator.
    // overtaken (when given) says whether it was refused because another workstation was quicker.
    bool createTakeoverAdministrator(const QString &login, const QString &fullName, const QString &password,
                                     const QString &confirm, bool *overtaken = nullptr);
    // Creates the first administrator (member of "Administrators") and logs them in. Refused, with its
    // message, when a name or the password is blank, the confirmation differs, or a user exists already
    // (overtaken, when given, is then set: another workstation was quicker).
    bool createFirstAdministrator(const QString &login, const QString &fullName, const QString &password,
                                  const QString &confirm, bool *overtaken = nullptr);
    // Checks the name and password; on success the user is the current one (curr_user too), the visit is
    // counted and a hash made with older limits is renewed. A failure shows its message.
    LoginResult login(const QString &name, const QString &password);
    void logout();
    bool isLoggedIn() const { return !current_.isEmpty(); }
    const QString &currentUser() const { return current_; }
    // The status bar's user panel: "User: " + the current user.
    QString statusText() const;
    // The current user's own password; refused with a message when the current one is wrong, the new one
    // is blank, or the confirmation differs.
    bool changePassword(const QString &current, const QString &newPassword, const QString &confirm);

    // Rights come from the account as it stands in the database, not as it stood at the log-in: another
    // workstation may disable or delete it meanwhile. A disabled or deleted account ends the session here:
    // nobody is logged in any more (curr_user is empty, so nothing new is stored under its name) and a
    // message says why and asks for a new login (Ended). A database error is shown (Unknown).
    AccountStanding checkAccount();
    // checkAccount() and the window's policy decision for the user as the account stands then (nobody's once
    // the session ended), from one statement: what a rights check asks at every command.
    struct AccountCheck {
        AccountStanding standing = AccountStanding::Unknown;
        PolicyDecision decision;
    };
    AccountCheck checkRights(const QString &formName);

    // Whether the current user holds the permission (directly or through a group); a disabled or deleted
    // account holds none.
    bool holds(const QString &permission);
    // The policy decision for a window, for the current user; nobody logged in, or an account disabled or
    // deleted since, denies every governed control. A database error is shown and denies them too.
    PolicyDecision decision(const QString &formName);

    // Asked by each guarded change below before it changes anything (the policy over the dialog that makes
    // it); empty: not asked.
    void setChangeCheck(PolicyCheck check) { changeCheck_ = std::move(check); }

    // ---- guarded changes; each returns true when done, else it has shown why ----
    bool addUser(const UserRecord &u, const QString &password, const QString &confirm);
    bool editUser(const QString &login, const UserRecord &u);
    // An administrator's reset of another user's password (also how a value that is no hash is replaced).
    bool setPassword(const QString &login, const QString &password, const QString &confirm);
    bool deleteUser(const QString &login);
    bool addGroup(const GroupRecord &g);
    bool editGroup(const QString &name, const GroupRecord &g);
    bool deleteGroup(const QString &name);
    bool addMember(const QString &group, const QString &login);
    bool removeMember(const QString &group, const QString &login);
    bool grantUser(const QString &login, const QString &permission);
    bool revokeUser(const QString &login, const QString &permission);
    bool grantGroup(const QString &group, const QString &permission);
    bool revokeGroup(const QString &group, const QString &permission);
    // A window's policies (the form-policy editor). The main window's built-in policies keep their names
    // and cannot be deleted; their controls can change.
    bool addPolicy(const QString &formName, const FormPolicy &p);
    bool editPolicy(const QString &formName, const QString &permission, const FormPolicy &p);
    bool deletePolicy(const QString &formName, const QString &permission);

private:
    bool isBuiltInGroup(const QString &name) const;
    bool mayChange() const { return permitted(changeCheck_); }
    // The account as it stands now with the window's policies (empty form: none). Throws DbError.
    AccountRights rightsNow(const QString &formName) const;
    // What a window's policies deny while they cannot be read: what they govern in a new database.
    static PolicyDecision unreadDecision(const QString &formName);
    // No account can log in (see needsTakeover). Throws DbError.
    bool noAccountCanLogIn() const;
    // Creates an administrator in a transaction that holds the users table and checks stillNeeded() first;
    // false, with a refusal (and overtaken set), when it says no.
    bool createAdministrator(const QString &login, const QString &fullName, const QString &password,
                             const QString &confirm, const std::function<bool()> &stillNeeded,
                             const QString &refusal, bool *overtaken);
    bool isBuiltInPolicy(const QString &formName, const QString &permission) const;
    bool checkPolicy(const QString &formName, const FormPolicy &p, const QString &oldPermission);
    bool checkText(const QString &table, const char *column, const QString &value, const QString &label);
    bool checkNewPassword(const QString &password, const QString &confirm);
    bool checkUserFields(const UserRecord &u);
    // A group's name and description; a name other than oldName must be free.
    bool checkGroup(const GroupRecord &g, const QString &oldName);
    bool holdsWithout(const QString &login, const QString &skipGroup, bool skipOwn);
    // True (after saying so) when no enabled user would keep the administrator permission, judged by
    // stillHolds for each user who holds it now.
    bool leavesNoAdministrator(const std::function<bool(const QString &login)> &stillHolds);
    // Runs a change, showing a database error.
    bool run(const std::function<void()> &change);
    void refuse(const QString &text);

    SharedState &state_;
    Dialogs &dialogs_;
    PasswordHasher hasher_;
    Clock &clock_;
    std::unique_ptr<Dialect> ownDialect_;
    std::unique_ptr<SecurityStore> store_;
    QString current_;
    PolicyCheck changeCheck_;
};

} // namespace kv
