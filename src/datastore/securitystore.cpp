/*
 * Reads and writes the six security tables (users, groups, memberships, user and group
 * permissions, window policies) on one connection, building every statement with the Dialect for
 * case-blind matching, LIKE escaping, dates and flags. Readers turn rows into UserRecord,
 * GroupRecord and FormPolicy values or plain lists. Renames and deletes that touch several tables
 * run in a WriteTransaction that commits only after every statement has run. accountRights answers
 * a rights check with one cached, prepared statement. If that statement fails, it is dropped and
 * prepared once more.
 */
#include "datastore/securitystore.h"

#include "datastore/sqlexec.h"
#include "datastore/values.h"

#include <QSqlQuery>

namespace kv {

namespace {

// readUser reads these columns by position (0 to 7), so their order here and the indexes there
// must change together.
const QString kUserColumns = QStringLiteral(
    "LoginName, FullName, AccessCount, CreateDate, CreatedTime, Enabled, LastAccess, LastAccTime");

// Builds a UserRecord from the current row of a query that selects kUserColumns. Dates go through
// dbDateTime, Enabled through isFlagOn, and AccessCount through storedInt with a label naming the
// column.
UserRecord readUser(const QSqlQuery &q)
{
    UserRecord u;
    u.loginName = q.value(0).toString();
    u.fullName = q.value(1).toString();
    u.accessCount = storedInt(q.value(2), QStringLiteral("qor_users.AccessCount"));
    u.createDate = dbDateTime(q.value(3));
    u.createdTime = q.value(4).toString();
    u.enabled = isFlagOn(q.value(5));
    u.lastAccess = dbDateTime(q.value(6));
    u.lastAccTime = q.value(7).toString();
    return u;
}

// Only the time of day, as text such as "14:05:09", for the CreatedTime and LastAccTime columns
// that sit beside the date columns.
QString timeText(const QDateTime &t)
{
    return t.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

SecurityStore::SecurityStore(QSqlDatabase db, const Dialect &d) : db_(std::move(db)), d_(d) {}

// Runs a statement with one named bind and collects the first column of each row as text, in the
// order the statement returns them. No rows gives an empty list.
QStringList SecurityStore::column(const QString &sql, const QString &name, const QString &value) const
{
    QSqlQuery q = execSql(db_, d_, sql, {{name, value}});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// ---- users ----

int SecurityStore::userCount() const
{
    // A query with no result row becomes an empty QVariant before storedInt reads it.
    return storedInt(scalar(db_, d_, QStringLiteral("SELECT COUNT(*) FROM qor_users")).value_or(QVariant()),
                     QStringLiteral("the number of users"));
}

std::optional<UserRecord> SecurityStore::user(const QString &login) const
{
    // The match ignores letter case, so looking up "anna" can return both "Anna" and "anna". The
    // exact name is returned at once; otherwise the first row in LoginName order is returned, and
    // no row gives nullopt.
    QSqlQuery q = execSql(db_, d_,
                          QStringLiteral("SELECT %1 FROM qor_users WHERE %2 ORDER BY LoginName")
                              .arg(kUserColumns, d_.equalsIgnoringCase(QStringLiteral("LoginName"), QStringLiteral(":name"))),
                          {{QStringLiteral("name"), login}});
    std::optional<UserRecord> found;
    while (q.next()) {
        UserRecord u = readUser(q);
        if (u.loginName == login)
            return u;
        if (!found)
            found = std::move(u);
    }
    return found;
}

std::vector<UserRecord> SecurityStore::users(const QString &containing) const
{
    // Without a filter, every user is listed. With one, the text is escaped for LIKE by the
    // dialect and wrapped in '%', so "a_b" matches only logins or full names that contain "a_b"
    // itself.
    QString sql = QStringLiteral("SELECT %1 FROM qor_users").arg(kUserColumns);
    SqlBinds binds;
    if (!containing.isEmpty()) {
        sql += QStringLiteral(" WHERE LoginName LIKE :p1 ESCAPE '\\' OR FullName LIKE :p2 ESCAPE '\\'");
        const QString pattern = QLatin1Char('%') + d_.escapeLike(containing) + QLatin1Char('%');
        binds = {{QStringLiteral("p1"), pattern}, {QStringLiteral("p2"), pattern}};
    }
    sql += QStringLiteral(" ORDER BY LoginName");
    QSqlQuery q = execSql(db_, d_, sql, binds);
    std::vector<UserRecord> out;
    while (q.next())
        out.push_back(readUser(q));
    return out;
}

// Compares names ignoring case. During a rename, except is the row's own current name and is not
// counted: renaming "anna" to "Anna" with except "anna" finds only "anna" and returns false. A
// null except counts every match.
bool SecurityStore::loginNameTaken(const QString &login, const QString &except) const
{
    const QStringList names = column(QStringLiteral("SELECT LoginName FROM qor_users WHERE %1")
                                         .arg(d_.equalsIgnoringCase(QStringLiteral("LoginName"), QStringLiteral(":name"))),
                                     QStringLiteral("name"), login);
    for (const QString &n : names)
        if (except.isNull() || n != except)
            return true;
    return false;
}

// Reads the raw Password value by exact login. With no such row, the empty QVariant gives an empty
// string.
QString SecurityStore::storedPassword(const QString &login) const
{
    return scalar(db_, d_, QStringLiteral("SELECT Password FROM qor_users WHERE LoginName = :name"),
                  {{QStringLiteral("name"), login}})
        .value_or(QVariant())
        .toString();
}

// A new user starts with AccessCount 0. The creation moment is stored twice, as the dialect's date
// value and as time text. LastAccess and LastAccTime are not written here; recordLogin fills them.
void SecurityStore::addUser(const UserRecord &u, const QString &passwordHash, const QDateTime &now)
{
    insertRow(db_, d_, QStringLiteral("qor_users"),
              {{QStringLiteral("LoginName"), u.loginName},
               {QStringLiteral("FullName"), u.fullName},
               {QStringLiteral("Password"), passwordHash},
               {QStringLiteral("AccessCount"), 0},
               {QStringLiteral("CreateDate"), d_.dateTimeValue(now)},
               {QStringLiteral("CreatedTime"), timeText(now)},
               {QStringLiteral("Enabled"), Dialect::bitValue(u.enabled)}});
}

void SecurityStore::updateUser(const QString &login, const UserRecord &u)
{
    // The user row and the UserName in memberships and direct permissions change in one
    // transaction, committed only after every statement has run.
    WriteTransaction t(db_, d_);
    execSql(db_, d_,
            QStringLiteral("UPDATE qor_users SET LoginName = :newname, FullName = :fullname, Enabled = :enabled "
                           "WHERE LoginName = :name"),
            {{QStringLiteral("newname"), u.loginName},
             {QStringLiteral("fullname"), u.fullName},
             {QStringLiteral("enabled"), Dialect::bitValue(u.enabled)},
             {QStringLiteral("name"), login}});
    // When the login keeps its name, the other tables hold nothing to rename.
    if (u.loginName != login) {
        for (const char *table : {"qor_groupmembers", "qor_useraccess"})
            execSql(db_, d_, QStringLiteral("UPDATE %1 SET UserName = :newname WHERE UserName = :name").arg(QLatin1String(table)),
                    {{QStringLiteral("newname"), u.loginName}, {QStringLiteral("name"), login}});
    }
    t.commit();
}

void SecurityStore::setPasswordHash(const QString &login, const QString &hash)
{
    execSql(db_, d_, QStringLiteral("UPDATE qor_users SET Password = :hash WHERE LoginName = :name"),
            {{QStringLiteral("hash"), hash}, {QStringLiteral("name"), login}});
}

void SecurityStore::recordLogin(const QString &login, const QDateTime &when)
{
    // COALESCE counts a NULL AccessCount as 0, so the first recorded visit of such a row stores 1
    // rather than NULL.
    execSql(db_, d_,
            QStringLiteral("UPDATE qor_users SET AccessCount = COALESCE(AccessCount, 0) + 1, LastAccess = :at, "
                           "LastAccTime = :attime WHERE LoginName = :name"),
            {{QStringLiteral("at"), d_.dateTimeValue(when)},
             {QStringLiteral("attime"), timeText(when)},
             {QStringLiteral("name"), login}});
}

void SecurityStore::deleteUser(const QString &login)
{
    // Memberships and direct permissions are deleted before the user row, all in one transaction.
    // Permissions that groups hold are left alone.
    WriteTransaction t(db_, d_);
    for (const char *table : {"qor_groupmembers", "qor_useraccess"})
        execSql(db_, d_, QStringLiteral("DELETE FROM %1 WHERE UserName = :name").arg(QLatin1String(table)),
                {{QStringLiteral("name"), login}});
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_users WHERE LoginName = :name"), {{QStringLiteral("name"), login}});
    t.commit();
}

// ---- groups ----

std::vector<GroupRecord> SecurityStore::groups(const QString &containing) const
{
    // The same substring filter as users(), but over GroupName only.
    QString sql = QStringLiteral("SELECT GroupName, Description FROM qor_groups");
    SqlBinds binds;
    if (!containing.isEmpty()) {
        sql += QStringLiteral(" WHERE GroupName LIKE :p ESCAPE '\\'");
        binds = {{QStringLiteral("p"), QLatin1Char('%') + d_.escapeLike(containing) + QLatin1Char('%')}};
    }
    sql += QStringLiteral(" ORDER BY GroupName");
    QSqlQuery q = execSql(db_, d_, sql, binds);
    std::vector<GroupRecord> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString()});
    return out;
}

std::optional<GroupRecord> SecurityStore::group(const QString &name) const
{
    // Unlike user(), the group name must match exactly.
    QSqlQuery q = execSql(db_, d_, QStringLiteral("SELECT GroupName, Description FROM qor_groups WHERE GroupName = :name"),
                          {{QStringLiteral("name"), name}});
    if (!q.next())
        return std::nullopt;
    return GroupRecord{q.value(0).toString(), q.value(1).toString()};
}

void SecurityStore::addGroup(const GroupRecord &g)
{
    insertRow(db_, d_, QStringLiteral("qor_groups"),
              {{QStringLiteral("GroupName"), g.name}, {QStringLiteral("Description"), g.description}});
}

void SecurityStore::updateGroup(const QString &name, const GroupRecord &g)
{
    // A rename carries the new name into the memberships and the group's permissions, inside the
    // same transaction as the group row.
    WriteTransaction t(db_, d_);
    execSql(db_, d_, QStringLiteral("UPDATE qor_groups SET GroupName = :newname, Description = :descr WHERE GroupName = :name"),
            {{QStringLiteral("newname"), g.name}, {QStringLiteral("descr"), g.description}, {QStringLiteral("name"), name}});
    if (g.name != name) {
        for (const char *table : {"qor_groupmembers", "qor_groupaccess"})
            execSql(db_, d_, QStringLiteral("UPDATE %1 SET GroupName = :newname WHERE GroupName = :name").arg(QLatin1String(table)),
                    {{QStringLiteral("newname"), g.name}, {QStringLiteral("name"), name}});
    }
    t.commit();
}

void SecurityStore::deleteGroup(const QString &name)
{
    WriteTransaction t(db_, d_);
    // The group's memberships and permissions go first and its own row last, in one transaction.
    // Members keep their accounts and their direct permissions.
    for (const char *table : {"qor_groupmembers", "qor_groupaccess", "qor_groups"})
        execSql(db_, d_, QStringLiteral("DELETE FROM %1 WHERE GroupName = :name").arg(QLatin1String(table)),
                {{QStringLiteral("name"), name}});
    t.commit();
}

// ---- membership ----

QStringList SecurityStore::members(const QString &group) const
{
    return column(QStringLiteral("SELECT UserName FROM qor_groupmembers WHERE GroupName = :name ORDER BY UserName"),
                  QStringLiteral("name"), group);
}

QStringList SecurityStore::groupsOf(const QString &login) const
{
    return column(QStringLiteral("SELECT GroupName FROM qor_groupmembers WHERE UserName = :name ORDER BY GroupName"),
                  QStringLiteral("name"), login);
}

bool SecurityStore::isMember(const QString &group, const QString &login) const
{
    return scalar(db_, d_, QStringLiteral("SELECT 1 FROM qor_groupmembers WHERE GroupName = :g AND UserName = :u"),
                  {{QStringLiteral("g"), group}, {QStringLiteral("u"), login}})
        .has_value();
}

void SecurityStore::addMember(const QString &group, const QString &login)
{
    // The check keeps one row per group and login pair, so adding an existing member changes
    // nothing. The check and the insert are two separate statements.
    if (isMember(group, login))
        return;
    insertRow(db_, d_, QStringLiteral("qor_groupmembers"), {{QStringLiteral("GroupName"), group}, {QStringLiteral("UserName"), login}});
}

void SecurityStore::removeMember(const QString &group, const QString &login)
{
    // Removing a pair that is not stored deletes nothing and is not an error.
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_groupmembers WHERE GroupName = :g AND UserName = :u"),
            {{QStringLiteral("g"), group}, {QStringLiteral("u"), login}});
}

// ---- permissions ----

QStringList SecurityStore::userPermissions(const QString &login) const
{
    return column(QStringLiteral("SELECT Permission FROM qor_useraccess WHERE UserName = :name ORDER BY Permission"),
                  QStringLiteral("name"), login);
}

QStringList SecurityStore::groupPermissions(const QString &group) const
{
    return column(QStringLiteral("SELECT Permission FROM qor_groupaccess WHERE GroupName = :name ORDER BY Permission"),
                  QStringLiteral("name"), group);
}

void SecurityStore::grant(const QString &table, const QString &keyColumn, const QString &key, const QString &permission)
{
    // table and keyColumn are placed into the SQL text rather than bound; the callers here pass
    // fixed table and column names. A permission that is held already is not inserted again.
    const bool held = scalar(db_, d_, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :k AND Permission = :p").arg(table, keyColumn),
                             {{QStringLiteral("k"), key}, {QStringLiteral("p"), permission}})
                          .has_value();
    if (!held)
        insertRow(db_, d_, table, {{keyColumn, key}, {QStringLiteral("Permission"), permission}});
}

void SecurityStore::revoke(const QString &table, const QString &keyColumn, const QString &key, const QString &permission)
{
    // Revoking a permission that is not held deletes nothing.
    execSql(db_, d_, QStringLiteral("DELETE FROM %1 WHERE %2 = :k AND Permission = :p").arg(table, keyColumn),
            {{QStringLiteral("k"), key}, {QStringLiteral("p"), permission}});
}

void SecurityStore::grantUser(const QString &login, const QString &permission)
{
    grant(QStringLiteral("qor_useraccess"), QStringLiteral("UserName"), login, permission);
}

void SecurityStore::revokeUser(const QString &login, const QString &permission)
{
    revoke(QStringLiteral("qor_useraccess"), QStringLiteral("UserName"), login, permission);
}

void SecurityStore::grantGroup(const QString &group, const QString &permission)
{
    grant(QStringLiteral("qor_groupaccess"), QStringLiteral("GroupName"), group, permission);
}

void SecurityStore::revokeGroup(const QString &group, const QString &permission)
{
    revoke(QStringLiteral("qor_groupaccess"), QStringLiteral("GroupName"), group, permission);
}

QSet<QString> SecurityStore::heldPermissions(const QString &login) const
{
    // A set, so a permission held directly and also through one or more groups appears once. This
    // does not look at whether the account exists or is enabled.
    QSet<QString> held;
    for (const QString &p : userPermissions(login))
        held.insert(p);
    const QStringList viaGroups = column(
        QStringLiteral("SELECT ga.Permission FROM qor_groupaccess ga JOIN qor_groupmembers gm ON gm.GroupName = ga.GroupName "
                       "WHERE gm.UserName = :name"),
        QStringLiteral("name"), login);
    for (const QString &p : viaGroups)
        held.insert(p);
    return held;
}

QStringList SecurityStore::permissionNames() const
{
    // DISTINCT because one permission may name policies on several windows.
    QSqlQuery q = execSql(db_, d_, QStringLiteral("SELECT DISTINCT Permission FROM qor_permissions ORDER BY Permission"));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

AccountRights SecurityStore::accountRights(const QString &login, const QString &formName) const
{
    // Kind 0: the account's row (Enabled in n); 1: a permission it holds, directly or through a group;
    // 2: a policy of the window.
    const SqlBinds binds = {{QStringLiteral("u1"), login},
                            {QStringLiteral("u2"), login},
                            {QStringLiteral("u3"), login},
                            {QStringLiteral("form"), formName}};
    // At most two tries. The first uses the cached statement; after a DbError it is dropped and
    // prepared again, and a second failure is rethrown to the caller.
    for (int attempt = 0;; ++attempt) {
        try {
            // The statement is prepared once and kept for later calls. It is forward-only because
            // the rows are read once, in order.
            if (!rightsQuery_) {
                auto q = std::make_unique<QSqlQuery>(db_);
                q->setForwardOnly(true);
                // Every row has the same five columns: kind, Enabled, a name, action and items.
                // ORDER BY 1, 3 sorts by kind and then by name, so account rows come first, then
                // permissions, then policies sorted by permission.
                const QString sql = QStringLiteral(
                    "SELECT 0, Enabled, LoginName, '', '' FROM qor_users WHERE %1 "
                    "UNION ALL SELECT 1, 0, Permission, '', '' FROM qor_useraccess WHERE UserName = :u2 "
                    "UNION ALL SELECT 1, 0, ga.Permission, '', '' FROM qor_groupaccess ga JOIN qor_groupmembers gm "
                    "ON gm.GroupName = ga.GroupName WHERE gm.UserName = :u3 "
                    "UNION ALL SELECT 2, 0, Permission, pAction, Items FROM qor_permissions WHERE FormName = :form "
                    "ORDER BY 1, 3")
                    .arg(d_.equalsIgnoringCase(QStringLiteral("LoginName"), QStringLiteral(":u1")));
                // The dialect adapts the text before it is prepared. A failed prepare becomes a
                // DbError, which the retry loop above catches.
                if (!q->prepare(d_.adaptSql(sql)))
                    throw DbError(q->lastError());
                rightsQuery_ = std::move(q);
            }
            execPrepared(*rightsQuery_, binds);
            break;
        } catch (const DbError &) {
            // The connection may have been opened again since the statement was prepared: prepare it once more.
            rightsQuery_.reset();
            if (attempt > 0)
                throw;
        }
    }
    QSqlQuery &q = *rightsQuery_;
    AccountRights out;
    std::optional<bool> otherCase;
    while (q.next()) {
        const int kind = q.value(0).toInt();
        const QString name = q.value(2).toString();
        if (kind == 0) {
            // The exact name, else one that differs only in letter case (as user() finds it).
            const bool enabled = isFlagOn(q.value(1));
            // The exact name wins whatever its position. A row differing only in case is
            // remembered only if it is the first such row.
            if (name == login) {
                out.exists = true;
                out.enabled = enabled;
            } else if (!otherCase) {
                otherCase = enabled;
            }
        } else if (kind == 1) {
            // The set merges duplicates between direct and group permissions.
            out.held.insert(name);
        } else {
            // The Items text becomes the policy's list of controls through policyControls.
            out.policies.push_back({name, q.value(3).toString(), policyControls(q.value(4).toString())});
        }
    }
    if (q.lastError().isValid()) {
        // The error is copied out before the reset, because resetting destroys the query that
        // holds it. The next call then prepares the statement afresh.
        const DbError e(q.lastError());
        rightsQuery_.reset();
        throw e;
    }
    q.finish(); // keeps no read transaction open on SQLite
    // For example, for login "anna" with only an enabled "Anna" row stored, the account counts as
    // existing and enabled.
    if (!out.exists && otherCase) {
        out.exists = true;
        out.enabled = *otherCase;
    }
    // A missing or disabled account holds no permissions, but the window's policies are kept so
    // the caller can still apply them.
    if (!out.exists || !out.enabled)
        out.held.clear();
    return out;
}

std::vector<FormPolicy> SecurityStore::formPolicies(const QString &formName) const
{
    // Reads the same policy rows that accountRights reads as kind 2, sorted by permission.
    QSqlQuery q = execSql(db_, d_,
                          QStringLiteral("SELECT Permission, pAction, Items FROM qor_permissions WHERE FormName = :form "
                                         "ORDER BY Permission"),
                          {{QStringLiteral("form"), formName}});
    std::vector<FormPolicy> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), policyControls(q.value(2).toString())});
    return out;
}

void SecurityStore::addPolicy(const QString &formName, const FormPolicy &p)
{
    insertRow(db_, d_, QStringLiteral("qor_permissions"),
              {{QStringLiteral("Permission"), p.permission},
               {QStringLiteral("pAction"), p.action},
               {QStringLiteral("Items"), p.controls.join(QLatin1Char('\n'))},
               {QStringLiteral("FormName"), formName}});
}

void SecurityStore::updatePolicy(const QString &formName, const QString &permission, const FormPolicy &p)
{
    // The row is found by window and old permission, and the permission itself may be renamed to
    // p.permission.
    execSql(db_, d_,
            QStringLiteral("UPDATE qor_permissions SET Permission = :newperm, pAction = :action, Items = :items "
                           "WHERE FormName = :form AND Permission = :perm"),
            {{QStringLiteral("newperm"), p.permission},
             {QStringLiteral("action"), p.action},
             {QStringLiteral("items"), p.controls.join(QLatin1Char('\n'))},
             {QStringLiteral("form"), formName},
             {QStringLiteral("perm"), permission}});
}

void SecurityStore::deletePolicy(const QString &formName, const QString &permission)
{
    // Deletes the window's policy for that permission only; the same permission on other windows
    // stays.
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_permissions WHERE FormName = :form AND Permission = :perm"),
            {{QStringLiteral("form"), formName}, {QStringLiteral("perm"), permission}});
}

} // namespace kv
