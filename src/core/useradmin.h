#pragma once
// Who may change the site's settings (the machine-wide database connection): root, or a member of the
// administrator group named by the system setting "AdminGroup".
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace kv {

inline constexpr const char *DefaultAdminGroup = "kelvora-admin";

// The system setting "AdminGroup", or "kelvora-admin" when unset.
QString adminGroupName();

// The id of the named group; nullopt for an unknown group.
std::optional<gid_t> groupId(const QString &group);
// The login name of a user id (the number as text when the account has no name).
QString userName(uid_t uid);

// Whether this process holds the named group: its effective group or one of its supplementary groups
// (a user added to the group after logging in does not have it yet). False for an unknown group.
bool processInGroup(const QString &group);

using GroupMembership = std::function<bool(const QString &group)>;

// True for effective uid 0, or when isMember says the process holds adminGroupName().
bool IsUserAdmin(uid_t euid, const GroupMembership &isMember);
// The same for this process.
bool IsUserAdmin();

} // namespace kv
