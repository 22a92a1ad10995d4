#include "core/useradmin.h"

#include "core/reginisettings.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kv {

QString adminGroupName()
{
    const QString configured = systemSetting(QStringLiteral("AdminGroup")).toString().trimmed();
    return configured.isEmpty() ? QString::fromLatin1(DefaultAdminGroup) : configured;
}

bool processInGroup(const QString &group)
{
    const QByteArray name = group.toLocal8Bit();
    if (name.isEmpty())
        return false;
    struct group entry{};
    struct group *found = nullptr;
    std::vector<char> buffer(16384);
    while (getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false;
    const gid_t gid = found->gr_gid;
    if (getegid() == gid)
        return true;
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
