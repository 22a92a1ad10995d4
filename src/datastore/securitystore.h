#pragma once
// The security tables: users, groups, membership, user and group permissions, and the windows' policies.
// Plain reads and writes with every value bound; the rules about who may change what live in
// SecurityManager. Changes that touch several tables run in one transaction. Throws DbError.
#include "core/formpolicy.h"
#include "datastore/dialect.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kv {

// A row of qor_users without its password.
struct UserRecord {
    QString loginName;
    QString fullName;
    int accessCount = 0;
    QDateTime createDate;
    QString createdTime;
    bool enabled = true;
    QDateTime lastAccess;
    QString lastAccTime;
};

struct GroupRecord {
    QString name;
    QString description;
};

// What a rights check needs, read in one statement: whether the account exists and is enabled, what it
// holds, and a window's policies.
struct AccountRights {
    bool exists = false;
    bool enabled = false;
    QSet<QString> held;
    std::vector<FormPolicy> policies;
};

class SecurityStore {
public:
    SecurityStore(QSqlDatabase db, const Dialect &d);

    QSqlDatabase db() const { return db_; }
    const Dialect &dialect() const { return d_; }

    // ---- users ----
    int userCount() const;
    // The user of that login name: the exact name, else one that differs only in letter case.
    std::optional<UserRecord> user(const QString &login) const;
    // Users in login-name order; containing (taken literally) filters login and full names.
    std::vector<UserRecord> users(const QString &containing = {}) const;
    // True when another row (not the one named except) has the login name, ignoring letter case.
    bool loginNameTaken(const QString &login, const QString &except = {}) const;
    // The stored password value of the user's row (empty when there is no such user).
    QString storedPassword(const QString &login) const;
    // Adds a user created now.
    void addUser(const UserRecord &u, const QString &passwordHash, const QDateTime &now);
    // Changes the user's names and enabled flag; a new login name follows into membership and permissions.
    void updateUser(const QString &login, const UserRecord &u);
    void setPasswordHash(const QString &login, const QString &hash);
    // One more access, at when.
    void recordLogin(const QString &login, const QDateTime &when);
    // Deletes the user with its memberships and permissions.
    void deleteUser(const QString &login);

    // ---- groups ----
    std::vector<GroupRecord> groups(const QString &containing = {}) const;
    std::optional<GroupRecord> group(const QString &name) const;
    void addGroup(const GroupRecord &g);
    // A new group name follows into membership and permissions.
    void updateGroup(const QString &name, const GroupRecord &g);
    // Deletes the group with its memberships and permissions.
    void deleteGroup(const QString &name);

    // ---- membership ----
    QStringList members(const QString &group) const;
    QStringList groupsOf(const QString &login) const;
    bool isMember(const QString &group, const QString &login) const;
    void addMember(const QString &group, const QString &login);
    void removeMember(const QString &group, const QString &login);

    // ---- permissions ----
    QStringList userPermissions(const QString &login) const;
    QStringList groupPermissions(const QString &group) const;
    void grantUser(const QString &login, const QString &permission);
    void revokeUser(const QString &login, const QString &permission);
    void grantGroup(const QString &group, const QString &permission);
    void revokeGroup(const QString &group, const QString &permission);
    // The user's own permissions and those of every group the user belongs to.
    QSet<QString> heldPermissions(const QString &login) const;
    // The account (login name as user() finds it; empty: nobody, only the policies are read), the permissions
    // it holds and the policies of the window (empty: none), in one statement that stays prepared: each check
    // is one round trip to the server.
    AccountRights accountRights(const QString &login, const QString &formName) const;
    // Every permission the policies name, in name order.
    QStringList permissionNames() const;
    // The policies stored for a window.
    std::vector<FormPolicy> formPolicies(const QString &formName) const;
    void addPolicy(const QString &formName, const FormPolicy &p);
    // Changes the policy's permission name, action and controls.
    void updatePolicy(const QString &formName, const QString &permission, const FormPolicy &p);
    void deletePolicy(const QString &formName, const QString &permission);

private:
    QStringList column(const QString &sql, const QString &name, const QString &value) const;
    // table: qor_useraccess (keyColumn UserName) or qor_groupaccess (GroupName).
    void grant(const QString &table, const QString &keyColumn, const QString &key, const QString &permission);
    void revoke(const QString &table, const QString &keyColumn, const QString &key, const QString &permission);

    QSqlDatabase db_;
    const Dialect &d_;
    mutable std::unique_ptr<QSqlQuery> rightsQuery_;
};

} // namespace kv
