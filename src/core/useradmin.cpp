/*
 * Decides whether the running process may act as administrator: it must be root or hold the group
 * named by a system setting. Group and user lookups use the reentrant getgrnam_r and getpwuid_r
 * with a buffer that grows as needed. IsUserAdmin takes the membership test as a function, so
 * callers can pass their own check.
 */
#include "core/useradmin.h"

#include "core/reginisettings.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kv {

QString adminGroupName()
{
    const QString configured = systemSetting(QStringLiteral("AdminGroup")).toString().trimmed();
    return configured.isEmpty() ? QString::fromLatin1(DefaultAdminGroup) : configured;
}

std::optional<gid_t> groupId(const QString &group)
{
    const QByteArray name = group.toLocal8Bit();
    if (name.isEmpty())
        return std::nullopt;
    struct group entry{};
    struct group *found = nullptr;
    std::vector<char> buffer(16384);
    // The buffer starts at 16 KiB and doubles while the call reports ERANGE, stopping once it
    // reaches 4 MiB. Any other failure, or no such entry, leaves found null.
    while (getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return found->gr_gid;
}

QString userName(uid_t uid)
{
    struct passwd entry{};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->pw_name) : QString::number(uid);
}

bool processInGroup(const QString &group)
{
    const std::optional<gid_t> id = groupId(group);
    if (!id)
        return false;
    const gid_t gid = *id;
    if (getegid() == gid)
        return true;
    // getgroups(0, nullptr) only returns the count. got, not n, bounds the loop, and a -1 failure
    // on the second call skips the loop entirely.
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[std::size_t(i)] == gid)
            return true;
    return false;
}

bool IsUserAdmin(uid_t euid, const GroupMembership &isMember)
{
    return euid == 0 || (isMember && isMember(adminGroupName()));
}

bool IsUserAdmin() { return IsUserAdmin(geteuid(), processInGroup); }

} // namespace kv
