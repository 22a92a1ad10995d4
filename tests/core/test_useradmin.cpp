/*
 * Tests who counts as an administrator. IsUserAdmin takes a user id and a group-membership
 * predicate. User id 0 is granted without asking the predicate; any other user is asked about one
 * group, which is either a default name or the AdminGroup named in the site settings file under
 * the environment's system config folder. processInGroup is checked against the groups the process
 * actually holds. The last test runs inside kvtest::expectAsOrdinaryUser and writes settings into
 * a folder named by XDG_CONFIG_DIRS. Those settings change nothing until the site root is pointed
 * at that folder.
 */
#include "core/useradmin.h"

#include "core/reginisettings.h"

#include "asuser.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace kv;

TEST(IsUserAdmin, RootOrTheConfiguredGroup)
{
    // The environment supplies the system config folder that the settings file below is written
    // into.
    kvtest::TempEnv env;
    QStringList asked;
    // member(answer) builds a predicate that records every group it is asked about in `asked` and
    // returns the fixed answer. It captures answer by value because the outer lambda's parameter
    // ends when member returns.
    auto member = [&](bool answer) {
        return [&asked, answer](const QString &group) {
            asked << group;
            return answer;
        };
    };
    // Root is an administrator even though the predicate denies membership.
    EXPECT_TRUE(IsUserAdmin(0, member(false)));
    EXPECT_TRUE(IsUserAdmin(1000, member(true)));
    EXPECT_FALSE(IsUserAdmin(1000, member(false)));
    // With no settings file, the first group asked about is the built-in default name.
    EXPECT_EQ(asked.value(0), QStringLiteral("kelvora-admin"));

    // This is the site settings file, whose AdminGroup value replaces the default group name.
    const QString sys = env.systemConfigDir() + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.ini");
    QDir().mkpath(QFileInfo(sys).absolutePath());
    QFile f(sys);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("AdminGroup=lab-admins\n");
    f.close();
    // Cleared so that the next check sees only the groups asked about once the file exists.
    asked.clear();
    EXPECT_TRUE(IsUserAdmin(1000, member(true)));
    // Exactly one group is asked about: the configured one, and not the default as well.
    EXPECT_EQ(asked, QStringList({QStringLiteral("lab-admins")}));
}

TEST(IsUserAdmin, GroupsAreThoseTheProcessHolds)
{
    // The process's effective group must count as held.
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(processInGroup(QString::fromLocal8Bit(own->gr_name)));
    // Neither an unknown group name nor an empty one counts as held.
    EXPECT_FALSE(processInGroup(QStringLiteral("kv-no-such-group-4711")));
    EXPECT_FALSE(processInGroup(QString()));

    // A group that exists but that this process does not hold.
    std::vector<gid_t> held(std::size_t(getgroups(0, nullptr)) + 1);
    // getgroups(0, nullptr) returns the count. The extra slot leaves room if the list grows
    // between the two calls, and resize trims the vector to what the second call filled.
    held.resize(std::size_t(getgroups(int(held.size()), held.data())));
    // The effective group is added because getgroups need not list it.
    held.push_back(getegid());
    QString other;
    // Scans the group database for the first group whose id is not among those held.
    setgrent();
    while (const group *g = getgrent()) {
        if (std::find(held.begin(), held.end(), g->gr_gid) == held.end()) {
            other = QString::fromLocal8Bit(g->gr_name);
            break;
        }
    }
    endgrent();
    if (other.isEmpty())
        GTEST_SKIP() << "every group of this machine is held";
    EXPECT_FALSE(processInGroup(other)) << other.toStdString();
}

// An ordinary user points XDG_CONFIG_DIRS at a folder of their own whose site settings name their own
// group as the administrators' (and as the database group, with a connection and password of their
// choosing). The program reads the site settings from /etc/xdg all the same.
TEST(IsUserAdmin, AUsersOwnSettingsFolderGrantsNothing)
{
    kvtest::TempEnv env;
    // A private folder that the ordinary user can write, standing in for a config folder the user
    // controls.
    const QString own = env.path(QStringLiteral("own-xdg"));
    QDir().mkpath(own);
    kvtest::expectAsOrdinaryUser(env.root(), [&] {
        using kvtest::check;
        const group *g = getgrgid(getegid());
        if (!check(g != nullptr, "the user's own group has a name"))
            return false;
        const QString mine = QString::fromLocal8Bit(g->gr_name);
        const QString theirConnection = QStringLiteral("backend=postgresql;host=their.host;database=x;user=x");
        QDir().mkpath(own + QStringLiteral("/Varnok Engineering Labs"));
        {
            QFile f(own + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.ini"));
            if (!check(f.open(QIODevice::WriteOnly), "the user writes their own folder"))
                return false;
            // The user's own group is named as both the admin and the database group, their folder
            // as the data folder, and their own connection text is given.
            f.write(QStringLiteral("AdminGroup=%1\nDatabaseGroup=%1\nDataFolder=%2\n[Database]\nDBConnection=\"%3\"\n")
                        .arg(mine, own, theirConnection)
                        .toLocal8Bit());
        }
        // Puts the user's folder on the XDG config search path, where a normal XDG lookup would
        // find it.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(own));

        // What the shipped program does: the fixed site folder.
        kv::setSiteConfigRootForTests({});
        kvtest::RecordingDialogs dialogs;
        bool ok = check(!IsUserAdmin(), "not the machine's administrator");
        ok &= check(adminGroupName() != mine, "the administrators' group is not theirs");
        ok &= check(databaseGroupName() != mine, "the database group is not theirs");
        ok &= check(systemSetting(QStringLiteral("DataFolder")).toString() != own, "the data folder is not theirs");
        ok &= check(RegIniSettings(dialogs).ReadConnection().description != theirConnection, "their connection is not read");
        // Both the settings file and the connection secret are resolved under /etc/xdg, whatever
        // XDG_CONFIG_DIRS says.
        for (const QString &path : {systemSettingsPath(), connectionSecretPath()})
            ok &= check(path.startsWith(QStringLiteral("/etc/xdg/Varnok Engineering Labs/")), "the site files lie in /etc/xdg");

        // The same folder as the site's would have made them the administrator.
        kv::setSiteConfigRootForTests(own);
        ok &= check(IsUserAdmin(), "the folder names a group the user holds");
        return ok;
    });
}
