#pragma once
// Permission failures cannot be shown as root: root writes through file modes. These helpers run a test
// body in a child process (a gtest death test) as an ordinary user: when the tests run as root, the
// temporary tree is handed to "nobody" first and the child drops to that account.
#include "core/reginisettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

inline constexpr uid_t NobodyId = 65534;

inline void handOverTree(const QString &root)
{
    if (geteuid() != 0)
        return;
    auto give = [](const QString &path) {
        if (::chown(QFile::encodeName(path).constData(), NobodyId, NobodyId) != 0)
            std::perror("chown");
    };
    give(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        give(it.next());
}

// groups: the supplementary groups the ordinary user keeps (a lab user's membership of a site group).
inline void dropRoot(const std::vector<gid_t> &groups = {})
{
    if (geteuid() != 0)
        return;
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0) {
        std::perror("dropping root");
        std::_Exit(2);
    }
}

// Runs body as an ordinary user in a child process; body returns true when its checks held and says on
// stderr which one failed otherwise.
inline void expectAsOrdinaryUser(const QString &tree, const std::function<bool()> &body)
{
    handOverTree(tree);
    EXPECT_EXIT(
        {
            dropRoot();
            std::_Exit(body() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The same for a test that set up the tree's owners and modes itself (nothing is handed over), with the
// supplementary groups the child keeps. Only root can change user: check geteuid() first.
inline void expectAsNobody(const std::vector<gid_t> &groups, const std::function<bool()> &body)
{
    EXPECT_EXIT(
        {
            dropRoot(groups);
            std::_Exit(body() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A second ordinary account of the machine, beside nobody, for what another user does: "daemon", which
// every Debian has. nullopt when there is none.
struct Account {
    uid_t uid;
    gid_t gid;
};
inline std::optional<Account> otherAccount()
{
    const struct passwd *p = ::getpwnam("daemon");
    if (!p || p->pw_uid == 0 || p->pw_uid == NobodyId)
        return std::nullopt;
    return Account{p->pw_uid, p->pw_gid};
}

// Runs body in a child process as that account, with the supplementary groups given, and waits for it:
// true when body returned true. Only root can change user: check geteuid() first. Keep body to plain
// file system calls (the child of a process with threads).
inline bool asAccount(const Account &who, const std::vector<gid_t> &groups, const std::function<bool()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)
            std::_Exit(2);
        std::_Exit(body() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A group this process may give its files to: any as root ("users" is on every Debian), else its own.
inline QString givableGroup()
{
    if (geteuid() == 0 && ::getgrnam("users"))
        return QStringLiteral("users");
    const struct group *g = ::getgrgid(getegid());
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

// The site's database group is one this process may give the password file to (else saving a password
// warns that the lab's users cannot read it).
inline void useGivableDatabaseGroup()
{
    QSettings(kv::systemSettingsPath(), QSettings::IniFormat).setValue(QStringLiteral("DatabaseGroup"), givableGroup());
}

// For use inside such a body.
inline bool check(bool ok, const char *what)
{
    if (!ok)
        std::fprintf(stderr, "check failed: %s\n", what);
    return ok;
}

} // namespace kvtest
