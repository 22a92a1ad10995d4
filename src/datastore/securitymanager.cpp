/*
 * Enforces security over the user, group and form-policy tables: log-in, password changes,
 * creating an administrator, and every edit to users, groups, memberships and policies. Every step
 * that touches the database runs through run(), which needs a store opened by SetupDatabase or
 * useTables and turns a DbError or other std::exception into an error dialog and a false result.
 * Edits first call mayChange(), then local checks that refuse through an information dialog, then
 * leavesNoAdministrator wherever the change could strip the last enabled administrator, and only
 * then the store call. The logged-in name is kept both in current_ and in the shared state's
 * curr_user, and log-in, log-out and renaming one's own account set both together.
 */
#include "datastore/securitymanager.h"

#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include <algorithm>
#include <stdexcept>

namespace kv {

// This equals MainFormPolicies[0] and the permission seeded into the Administrators group. The
// last-administrator checks count holders of exactly this text.
const QString AdministratorPermission = QStringLiteral("Administrator");
const QString AdministratorsGroup = QStringLiteral("Administrators");
const QString NoLoginText = QStringLiteral("Nobody is logged in. Please log in with \"Log in as New User\".");

namespace {

// SetupDatabase requires every one of these six tables to exist before it opens a store.
const QString kSecurityTables[] = {
    QStringLiteral("qor_users"),        QStringLiteral("qor_groups"),      QStringLiteral("qor_useraccess"),
    QStringLiteral("qor_groupaccess"),  QStringLiteral("qor_groupmembers"), QStringLiteral("qor_permissions"),
};

// The lines are joined with carriage returns. For example, {"a", "", "b"} gives "a\r\rb", so an
// empty entry yields a blank line.
QString lines(std::initializer_list<const char *> parts)
{
    QStringList out;
    for (const char *p : parts)
        out << QString::fromLatin1(p);
    return out.join(QLatin1Char('\r'));
}

// Shown when deleteGroup targets one of the BuiltInGroups.
const QString kGroupsNotDeleted = lines({"Three main user access groups:", "", "*Administrators", "*Power Users",
                                         "*Standard Users", "", "could not be deleted."});
const QString kGroupsNotModified = lines({"Three main user access groups:", "", "*Administrator", "*Power Users",
                                          "*Standard Users", "", "could not be modify."});

// Compares after toLower, so "Admin" and "ADMIN" match. Nothing is trimmed, so " admin" does not
// match.
bool isAdminLogin(const QString &name)
{
    return name.toLower() == QLatin1String("admin");
}

} // namespace

// No store is open after construction. Until SetupDatabase or useTables runs, run() and login
// report that the security tables are not open.
SecurityManager::SecurityManager(SharedState &state, Dialogs &dialogs, PasswordHasher hasher, Clock &clock)
    : state_(state), dialogs_(dialogs), hasher_(hasher), clock_(clock)
{
}

// Rule refusals go to an information dialog; database failures go to error dialogs through run().
void SecurityManager::refuse(const QString &text)
{
    dialogs_.information(text);
}

// Returns true only when change finishes without throwing. DbError is caught before std::exception
// so its text() is shown. Any other exception type is not caught here.
bool SecurityManager::run(const std::function<void()> &change)
{
    if (!store_) {
        dialogs_.error(QStringLiteral("Security Database Error: the security tables are not open."));
        return false;
    }
    try {
        change();
        return true;
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Security Database Error: ") + e.text());
    } catch (const std::exception &e) {
        dialogs_.error(QStringLiteral("Security Error: ") + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// The old store is dropped first, so any failure below leaves no store at all. The store is built
// on a dialect owned here and made from d's backend, so it does not keep referring to d. The
// userCount call discards its result: it only makes a table that exists but cannot be read fail
// here, inside the try.
bool SecurityManager::SetupDatabase(QSqlDatabase db, const Dialect &d)
{
    store_.reset();
    ownDialect_ = makeDialect(d.backend());
    try {
        if (!db.isOpen())
            throw DbError(QStringLiteral("the database connection is not open."));
        for (const QString &t : kSecurityTables)
            if (!tableExists(db, *ownDialect_, t))
                throw DbError(QStringLiteral("the table %1 does not exist.").arg(t));
        store_ = std::make_unique<SecurityStore>(db, *ownDialect_);
        store_->userCount();
        return true;
    } catch (const DbError &e) {
        store_.reset();
        dialogs_.error(QStringLiteral("Security Database Error: ") + e.text());
        return false;
    }
}

// Unlike SetupDatabase, this does no checks and catches nothing, so errors from building the
// dialect or the store reach the caller.
void SecurityManager::useTables(QSqlDatabase db, const Dialect &d)
{
    store_.reset();
    ownDialect_ = makeDialect(d.backend());
    store_ = std::make_unique<SecurityStore>(db, *ownDialect_);
}

void SecurityManager::closeDatabase()
{
    store_.reset();
}

// ---- session ----

bool SecurityManager::needsFirstAdministrator()
{
    // Returns false both when no store is open and when the count fails; in the second case run
    // has already shown the error.
    bool empty = false;
    if (!store_)
        return false;
    run([&] { empty = store_->userCount() == 0; });
    return empty;
}

// True only when at least one user exists and none is both enabled and holding a value that isHash
// accepts. An empty user table gives false, because that is the first-administrator case. store_
// must be open, and callers invoke this inside run().
bool SecurityManager::noAccountCanLogIn() const
{
    const std::vector<UserRecord> all = store_->users();
    return !all.empty() && std::none_of(all.begin(), all.end(), [this](const UserRecord &u) {
        return u.enabled && PasswordHasher::isHash(store_->storedPassword(u.loginName));
    });
}

bool SecurityManager::needsTakeover()
{
    bool needed = false;
    if (!store_)
        return false;
    run([&] { needed = noAccountCanLogIn(); });
    return needed;
}

// The name and password rules are checked before any transaction. Inside it, the users table is
// locked, stillNeeded is checked again under the lock, then a name collision, and only then are
// the user, its Administrators membership and the commit written. The outcomes are: a database
// error gives false; a taken name gives a refusal; stillNeeded turning false gives the refusal
// text and sets *overtaken; success ends in a normal log-in with the new credentials.
bool SecurityManager::createAdministrator(const QString &loginName, const QString &fullName, const QString &password,
                                          const QString &confirm, const std::function<bool()> &stillNeeded,
                                          const QString &refusal, bool *overtaken)
{
    // Cleared first, so every early return leaves the caller seeing false.
    if (overtaken)
        *overtaken = false;
    UserRecord u;
    u.loginName = loginName.trimmed();
    u.fullName = fullName.trimmed();
    if (!checkUserFields(u) || !checkNewPassword(password, confirm))
        return false;
    bool done = false, taken = false;
    const bool ok = run([&] {
        WriteTransaction t(store_->db(), store_->dialect());
        // Another workstation creating one, or mending an account, waits until this one is done, and this
        // one for it: the check below sees what it did.
        for (const QString &sql : store_->dialect().lockTableSql(QStringLiteral("qor_users")))
            execSql(store_->db(), store_->dialect(), sql);
        // Returning from the lambda here skips commit, so nothing written in this transaction is
        // committed.
        if (!stillNeeded())
            return; // another workstation was quicker
        taken = store_->loginNameTaken(u.loginName);
        if (taken)
            return;
        store_->addUser(u, hasher_.hash(password), clock_.now());
        store_->addMember(AdministratorsGroup, u.loginName);
        // If the Administrators group row is missing, the permission is granted to the user
        // directly, so the new account still holds Administrator.
        if (!store_->group(AdministratorsGroup))
            store_->grantUser(u.loginName, AdministratorPermission);
        t.commit();
        done = true;
    });
    if (!ok)
        return false;
    if (taken) {
        refuse(QStringLiteral("Login name %1 already exists.").arg(u.loginName));
        return false;
    }
    if (!done) {
        refuse(refusal);
        if (overtaken)
            *overtaken = true;
        return false;
    }
    // A failed log-in shows its own error dialog through login().
    return login(u.loginName, password) == LoginResult::LoggedIn;
}

bool SecurityManager::createFirstAdministrator(const QString &loginName, const QString &fullName,
                                               const QString &password, const QString &confirm, bool *overtaken)
{
    // The account is still needed only while the user table is empty, as re-checked under the
    // lock.
    return createAdministrator(loginName, fullName, password, confirm, [this] { return store_->userCount() == 0; },
                               QStringLiteral("Users exist already; log in with one of them."), overtaken);
}

bool SecurityManager::createTakeoverAdministrator(const QString &loginName, const QString &fullName,
                                                  const QString &password, const QString &confirm, bool *overtaken)
{
    // Re-evaluated under the lock, so an account that became able to log in meanwhile ends the
    // takeover.
    return createAdministrator(loginName, fullName, password, confirm, [this] { return noAccountCanLogIn(); },
                               QStringLiteral("An account of this database can log in now; log in with it."), overtaken);
}

// The typed name is trimmed before lookup. The disabled state is only reported after the password
// verifies, so a disabled account is revealed only to someone who knows its password. A valid
// log-in may also replace an outdated hash and records the time. Only LoggedIn changes the
// session.
LoginResult SecurityManager::login(const QString &name, const QString &password)
{
    if (!store_) {
        dialogs_.error(QStringLiteral("Security Database Error: the security tables are not open."));
        return LoginResult::NoDatabase;
    }
    const QString typed = name.trimmed();
    LoginResult result = LoginResult::Failed;
    QString who;
    const bool ok = run([&] {
        hasher_.prepareNoAccount();
        // An empty name skips the lookup but still goes through verifyNoAccount below, so it takes
        // as long as any unknown name.
        const std::optional<UserRecord> u = typed.isEmpty() ? std::nullopt : store_->user(typed);
        if (!u) {
            // As long as a wrong password takes, so that names cannot be probed.
            hasher_.verifyNoAccount(password);
            return;
        }
        const QString stored = store_->storedPassword(u->loginName);
        if (!PasswordHasher::isHash(stored)) {
            // Answered and timed as a wrong password: the log-in does not tell which accounts exist. The
            // administrator finds such accounts under Add/Edit Users.
            hasher_.verifyNoAccount(password);
            result = LoginResult::MustBeReset;
            return;
        }
        if (!hasher_.verify(stored, password))
            return;
        if (!u->enabled) {
            result = LoginResult::Disabled;
            who = u->loginName;
            return;
        }
        // The plain password is only available at this point, so an outdated hash is replaced now
        // with a fresh one.
        if (hasher_.needsRehash(stored))
            store_->setPasswordHash(u->loginName, hasher_.hash(password));
        store_->recordLogin(u->loginName, clock_.now());
        who = u->loginName;
        result = LoginResult::LoggedIn;
    });
    // run has already shown the database error, so no second "Invalid Username/Password" dialog
    // appears.
    if (!ok)
        return LoginResult::Failed;
    switch (result) {
    case LoginResult::LoggedIn:
        current_ = who;
        state_.curr_user = who;
        break;
    case LoginResult::Failed:
    // MustBeReset shows the same text as a wrong password, keeping the answers alike.
    case LoginResult::MustBeReset:
        dialogs_.error(QStringLiteral("Invalid Username/Password combination for user: ") + typed);
        break;
    case LoginResult::Disabled:
        dialogs_.error(QStringLiteral("The user account %1 is disabled.").arg(who));
        break;
    case LoginResult::NoDatabase:
        break;
    }
    return result;
}

void SecurityManager::logout()
{
    current_.clear();
    state_.curr_user.clear();
}

QString SecurityManager::statusText() const
{
    return QStringLiteral("User: ") + current_;
}

// The order is: logged in, account still standing (which may log the user out with an error),
// current password correct, then the new-password rules. A wrong current password is therefore
// reported before a blank or mismatched new one.
bool SecurityManager::changePassword(const QString &current, const QString &newPassword, const QString &confirm)
{
    if (!isLoggedIn()) {
        refuse(QStringLiteral("Log in before changing a password."));
        return false;
    }
    if (checkAccount() != AccountStanding::Stands)
        return false;
    bool rightCurrent = false;
    if (!run([&] { rightCurrent = hasher_.verify(store_->storedPassword(current_), current); }))
        return false;
    if (!rightCurrent) {
        refuse(QStringLiteral("The current password is not correct."));
        return false;
    }
    if (!checkNewPassword(newPassword, confirm))
        return false;
    return run([&] { store_->setPasswordHash(current_, hasher_.hash(newPassword)); });
}

// Passing an empty form name reads only account standing. When the account has gone or been
// disabled, this call also logs the user out and shows an error.
AccountStanding SecurityManager::checkAccount()
{
    if (!isLoggedIn())
        return AccountStanding::NobodyLoggedIn;
    return checkRights({}).standing;
}

// Requires an open store. When nobody is logged in, an empty login name is passed, so only the
// form's policies come back.
AccountRights SecurityManager::rightsNow(const QString &formName) const
{
    return store_->accountRights(isLoggedIn() ? current_ : QString(), formName);
}

// Used when rights cannot be read. For the main form, each built-in policy disables its one paired
// control; for example, CalibrationMenu disables advtlbr_cal. Other forms get no policies. The
// result is always a logged-out decision.
PolicyDecision SecurityManager::unreadDecision(const QString &formName)
{
    std::vector<FormPolicy> policies;
    if (formName == MainFormName)
        for (size_t i = 0; i < MainFormPolicies.size(); ++i)
            policies.push_back({MainFormPolicies[i], QStringLiteral("paDisable"), {MainFormPolicyItems[i]}});
    return PolicyDecision::loggedOut(std::move(policies));
}

// There are three outcomes. When nobody is logged in, only the form's policies apply. When rights
// cannot be read, the standing keeps the default of AccountCheck and the built-in fallback
// applies. When the account is missing or disabled, the user is logged out with an error and the
// decision keeps the policies that were read but no held rights.
SecurityManager::AccountCheck SecurityManager::checkRights(const QString &formName)
{
    AccountCheck out;
    if (!isLoggedIn()) {
        // Nothing to end: the policies alone, and an error in reading them denies what they govern.
        out.standing = AccountStanding::NobodyLoggedIn;
        out.decision = decision(formName);
        return out;
    }
    AccountRights r;
    if (!run([&] { r = rightsNow(formName); })) {
        out.decision = unreadDecision(formName);
        return out; // shown
    }
    if (r.exists && r.enabled) {
        out.standing = AccountStanding::Stands;
        out.decision = PolicyDecision(std::move(r.policies), std::move(r.held));
        return out;
    }
    // The name is copied before logout() clears current_, so the error can still name the account.
    const QString who = current_;
    logout();
    dialogs_.error(QStringLiteral("The user account %1 %2, so it holds no rights any more. Please log in again with "
                                  "\"Log in as New User\".")
                       .arg(who, r.exists ? QStringLiteral("has been disabled") : QStringLiteral("no longer exists")));
    out.standing = AccountStanding::Ended;
    out.decision = PolicyDecision::loggedOut(std::move(r.policies));
    return out;
}

// Returns false when nobody is logged in, when no store is open, or when reading the rights fails.
bool SecurityManager::holds(const QString &permission)
{
    if (!isLoggedIn() || !store_)
        return false;
    bool held = false;
    run([&] { held = rightsNow({}).held.contains(permission); });
    return held;
}

// When no store is open or reading fails, the built-in fallback is used. A logged-out session gets
// the policies without any held rights.
PolicyDecision SecurityManager::decision(const QString &formName)
{
    AccountRights r;
    if (!store_ || !run([&] { r = rightsNow(formName); }))
        return unreadDecision(formName);
    if (!isLoggedIn())
        return PolicyDecision::loggedOut(std::move(r.policies));
    return PolicyDecision(std::move(r.policies), std::move(r.held));
}

// ---- checks ----

bool SecurityManager::isBuiltInGroup(const QString &name) const
{
    // The comparison is exact, so "administrators" is not treated as built in here.
    for (const QString &g : BuiltInGroups)
        if (g == name)
            return true;
    return false;
}

// The limit is the column size from the schema. There is no check when the column is unknown or
// its size is 0. QString::size counts UTF-16 units. For example, a 21-character LoginName is
// refused with "LoginName cannot be longer than 20 characters."
bool SecurityManager::checkText(const QString &table, const char *column, const QString &value, const QString &label)
{
    const ColumnDef *c = findColumn(table, QLatin1String(column));
    if (c && c->size > 0 && value.size() > c->size) {
        refuse(QStringLiteral("%1 cannot be longer than %2 characters.").arg(label).arg(c->size));
        return false;
    }
    return true;
}

// Only two rules apply: the password must not be blank, and it must match its confirmation.
bool SecurityManager::checkNewPassword(const QString &password, const QString &confirm)
{
    if (password.isEmpty()) {
        refuse(QStringLiteral("Password cannot be blank."));
        return false;
    }
    if (password != confirm) {
        refuse(QStringLiteral("The new password and its confirmation do not match."));
        return false;
    }
    return true;
}

// The full name is checked before the login name. Blankness is judged after trimming, but the
// length checks use the values as passed, so leading or trailing spaces in a full name count
// toward its 100-character limit.
bool SecurityManager::checkUserFields(const UserRecord &u)
{
    if (u.fullName.trimmed().isEmpty()) {
        refuse(QStringLiteral("Fullname cannot be blank."));
        return false;
    }
    if (u.loginName.trimmed().isEmpty()) {
        refuse(QStringLiteral("LoginName cannot be blank."));
        return false;
    }
    return checkText(QStringLiteral("qor_users"), "LoginName", u.loginName, QStringLiteral("LoginName")) &&
           checkText(QStringLiteral("qor_users"), "FullName", u.fullName, QStringLiteral("Fullname"));
}

// True if login holds Administrator directly, unless skipOwn is set, or through any group except
// skipGroup. For example, a user whose only source is membership in Administrators gets false for
// skipGroup "Administrators".
bool SecurityManager::holdsWithout(const QString &login, const QString &skipGroup, bool skipOwn)
{
    if (!skipOwn && store_->userPermissions(login).contains(AdministratorPermission))
        return true;
    for (const QString &g : store_->groupsOf(login))
        if (g != skipGroup && store_->groupPermissions(g).contains(AdministratorPermission))
            return true;
    return false;
}

// Counts enabled users who hold Administrator now, and how many of them still would under
// stillHolds. It refuses only when now > 0 and after == 0, so a database with no administrator is
// not locked against changes. Each caller's predicate describes its own change; for example,
// deleting X passes who != X.
bool SecurityManager::leavesNoAdministrator(const std::function<bool(const QString &login)> &stillHolds)
{
    bool none = false;
    run([&] {
        int now = 0, after = 0;
        for (const UserRecord &u : store_->users()) {
            if (!u.enabled || !holdsWithout(u.loginName, {}, false))
                continue;
            ++now;
            if (stillHolds(u.loginName))
                ++after;
        }
        none = now > 0 && after == 0;
    });
    if (none)
        refuse(QStringLiteral("This change would leave no enabled user with administrator rights; at least one "
                              "administrator must remain."));
    return none;
}

// ---- users ----

bool SecurityManager::addUser(const UserRecord &in, const QString &password, const QString &confirm)
{
    // The duplicate-name check runs before the field checks, so a taken name is reported before a
    // blank full name. Only the login name is trimmed.
    if (!mayChange())
        return false;
    UserRecord u = in;
    u.loginName = u.loginName.trimmed();
    bool taken = false;
    if (!run([&] { taken = store_->loginNameTaken(u.loginName); }))
        return false;
    if (taken) {
        refuse(QStringLiteral("Login name %1 already exists.").arg(u.loginName));
        return false;
    }
    if (!checkUserFields(u) || !checkNewPassword(password, confirm))
        return false;
    return run([&] { store_->addUser(u, hasher_.hash(password), clock_.now()); });
}

// A rename must not collide with another account, and "admin" may be renamed only to another
// spelling of "admin", such as "Admin". An empty new name is left for checkUserFields to refuse as
// blank. Disabling an account runs the last-administrator check. When the edited account is the
// logged-in one, the session follows its new name.
bool SecurityManager::editUser(const QString &login, const UserRecord &in)
{
    if (!mayChange())
        return false;
    UserRecord u = in;
    u.loginName = u.loginName.trimmed();
    if (u.loginName != login) {
        bool taken = false;
        if (!run([&] { taken = store_->loginNameTaken(u.loginName, login); }))
            return false;
        if (taken) {
            refuse(QStringLiteral("Login name %1 already exists.").arg(u.loginName));
            return false;
        }
        if (!u.loginName.isEmpty() && !isAdminLogin(u.loginName) && isAdminLogin(login)) {
            refuse(QStringLiteral("Login 'admin', can't be renamed "));
            return false;
        }
    }
    if (!checkUserFields(u))
        return false;
    // Runs only when the edit leaves the account disabled, counting the edited user as no longer
    // holding Administrator.
    if (!u.enabled && leavesNoAdministrator([&](const QString &who) { return who != login; }))
        return false;
    if (!run([&] { store_->updateUser(login, u); }))
        return false;
    // This is an exact comparison with the name used to look up the account, not with the new
    // name.
    if (current_ == login) {
        current_ = u.loginName;
        state_.curr_user = u.loginName;
    }
    return true;
}

// Unlike changePassword, this asks for no current password and runs no last-administrator check;
// only mayChange and the new-password rules apply.
bool SecurityManager::setPassword(const QString &login, const QString &password, const QString &confirm)
{
    if (!mayChange())
        return false;
    if (!checkNewPassword(password, confirm))
        return false;
    return run([&] { store_->setPasswordHash(login, hasher_.hash(password)); });
}

// The checks run in order: the admin login, the user's own account (compared ignoring case), then
// the last administrator.
bool SecurityManager::deleteUser(const QString &login)
{
    if (!mayChange())
        return false;
    if (isAdminLogin(login)) {
        refuse(QStringLiteral("User Admin,with administrative rights could not be deleted "));
        return false;
    }
    if (!current_.isEmpty() && login.toLower() == current_.toLower()) {
        refuse(QStringLiteral("User name %1 can't be deleted, because you are currently logged in as %1.").arg(current_));
        return false;
    }
    if (leavesNoAdministrator([&](const QString &who) { return who != login; }))
        return false;
    return run([&] { store_->deleteUser(login); });
}

// ---- groups ----

bool SecurityManager::checkGroup(const GroupRecord &g, const QString &oldName)
{
    // The name is not trimmed here, because callers trim it first. A group that keeps its old name
    // skips the duplicate check, and a new or changed name must not match an existing group in the
    // store.
    if (g.name.isEmpty()) {
        refuse(QStringLiteral("GroupName cannot be blank."));
        return false;
    }
    if (!checkText(QStringLiteral("qor_groups"), "GroupName", g.name, QStringLiteral("GroupName")) ||
        !checkText(QStringLiteral("qor_groups"), "Description", g.description, QStringLiteral("Description")))
        return false;
    if (g.name == oldName)
        return true;
    bool exists = false;
    if (!run([&] { exists = store_->group(g.name).has_value(); }))
        return false;
    if (exists) {
        refuse(QStringLiteral("Group name %1 already exists.").arg(g.name));
        return false;
    }
    return true;
}

bool SecurityManager::addGroup(const GroupRecord &in)
{
    if (!mayChange())
        return false;
    // Only the name is trimmed; the description is stored as typed.
    const GroupRecord g{in.name.trimmed(), in.description};
    return checkGroup(g, {}) && run([&] { store_->addGroup(g); });
}

bool SecurityManager::editGroup(const QString &name, const GroupRecord &in)
{
    if (!mayChange())
        return false;
    // Built-in names are refused by exact comparison before any field check, so a built-in group
    // can be neither renamed nor redescribed.
    if (isBuiltInGroup(name)) {
        refuse(kGroupsNotModified);
        return false;
    }
    const GroupRecord g{in.name.trimmed(), in.description};
    return checkGroup(g, name) && run([&] { store_->updateGroup(name, g); });
}

bool SecurityManager::deleteGroup(const QString &name)
{
    if (!mayChange())
        return false;
    if (isBuiltInGroup(name)) {
        refuse(kGroupsNotDeleted);
        return false;
    }
    // Each user keeps Administrator only through a direct grant or a group other than the one
    // being deleted.
    if (leavesNoAdministrator([&](const QString &who) { return holdsWithout(who, name, false); }))
        return false;
    return run([&] { store_->deleteGroup(name); });
}

// ---- membership and permissions ----

bool SecurityManager::addMember(const QString &group, const QString &login)
{
    // Adding a member can only add rights, so no last-administrator check is needed.
    if (!mayChange())
        return false;
    return run([&] { store_->addMember(group, login); });
}

bool SecurityManager::removeMember(const QString &group, const QString &login)
{
    if (!mayChange())
        return false;
    // Other users are unaffected. The removed user keeps Administrator only through a direct grant
    // or another group.
    if (leavesNoAdministrator([&](const QString &who) { return who != login || holdsWithout(who, group, false); }))
        return false;
    return run([&] { store_->removeMember(group, login); });
}

bool SecurityManager::grantUser(const QString &login, const QString &permission)
{
    if (!mayChange())
        return false;
    return run([&] { store_->grantUser(login, permission); });
}

// The admin login is refused for every permission, not only Administrator. The last-administrator
// check runs only when Administrator itself is revoked, and skipOwn ignores the direct grant being
// removed.
bool SecurityManager::revokeUser(const QString &login, const QString &permission)
{
    if (!mayChange())
        return false;
    if (isAdminLogin(login)) {
        refuse(QStringLiteral("Administrator access permission could not be deleted"));
        return false;
    }
    if (permission == AdministratorPermission &&
        leavesNoAdministrator([&](const QString &who) { return who != login || holdsWithout(who, {}, true); }))
        return false;
    return run([&] { store_->revokeUser(login, permission); });
}

bool SecurityManager::grantGroup(const QString &group, const QString &permission)
{
    if (!mayChange())
        return false;
    return run([&] { store_->grantGroup(group, permission); });
}

bool SecurityManager::revokeGroup(const QString &group, const QString &permission)
{
    if (!mayChange())
        return false;
    // The Administrators group is refused for every permission. For other groups, revoking
    // Administrator checks the users who held it only through that group.
    if (group == AdministratorsGroup) {
        refuse(QStringLiteral("Can't edit permision for access groups *Administrators"));
        return false;
    }
    if (permission == AdministratorPermission &&
        leavesNoAdministrator([&](const QString &who) { return holdsWithout(who, group, false); }))
        return false;
    return run([&] { store_->revokeGroup(group, permission); });
}

// ---- policies ----

bool SecurityManager::isBuiltInPolicy(const QString &formName, const QString &permission) const
{
    // Only the five MainFormPolicies of MainFormName count as built in; policies of any other form
    // can be renamed and deleted.
    return formName == MainFormName &&
           std::find(MainFormPolicies.begin(), MainFormPolicies.end(), permission) != MainFormPolicies.end();
}

// For an add, oldPermission is empty, which matches no built-in policy. A name left unchanged
// passes without a lookup. Otherwise a built-in policy may not be renamed, and the new name must
// not already exist among this form's policies, compared exactly.
bool SecurityManager::checkPolicy(const QString &formName, const FormPolicy &p, const QString &oldPermission)
{
    if (p.permission.isEmpty()) {
        refuse(QStringLiteral("Permission cannot be blank."));
        return false;
    }
    if (!checkText(QStringLiteral("qor_permissions"), "Permission", p.permission, QStringLiteral("Permission")))
        return false;
    if (p.permission == oldPermission)
        return true;
    if (isBuiltInPolicy(formName, oldPermission)) {
        refuse(QStringLiteral("The policy %1 is built in; it cannot be renamed or deleted.").arg(oldPermission));
        return false;
    }
    bool exists = false;
    if (!run([&] {
            for (const FormPolicy &f : store_->formPolicies(formName))
                exists = exists || f.permission == p.permission;
        }))
        return false;
    if (exists) {
        refuse(QStringLiteral("Policy %1 already exists.").arg(p.permission));
        return false;
    }
    return true;
}

bool SecurityManager::addPolicy(const QString &formName, const FormPolicy &in)
{
    if (!mayChange())
        return false;
    FormPolicy p = in;
    p.permission = p.permission.trimmed();
    // An empty action falls back to paDisable, the action every seeded policy uses.
    if (p.action.isEmpty())
        p.action = QStringLiteral("paDisable");
    return checkPolicy(formName, p, {}) && run([&] { store_->addPolicy(formName, p); });
}

bool SecurityManager::editPolicy(const QString &formName, const QString &permission, const FormPolicy &in)
{
    if (!mayChange())
        return false;
    FormPolicy p = in;
    p.permission = p.permission.trimmed();
    // An empty action falls back to paDisable, the same as in addPolicy.
    if (p.action.isEmpty())
        p.action = QStringLiteral("paDisable");
    return checkPolicy(formName, p, permission) && run([&] { store_->updatePolicy(formName, permission, p); });
}

bool SecurityManager::deletePolicy(const QString &formName, const QString &permission)
{
    if (!mayChange())
        return false;
    // Built-in policies are refused by isBuiltInPolicy before the store is touched.
    if (isBuiltInPolicy(formName, permission)) {
        refuse(QStringLiteral("The policy %1 is built in; it cannot be renamed or deleted.").arg(permission));
        return false;
    }
    return run([&] { store_->deletePolicy(formName, permission); });
}

} // namespace kv
