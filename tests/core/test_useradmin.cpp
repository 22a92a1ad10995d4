#include "core/useradmin.h"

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
    kvtest::TempEnv env;
    QStringList asked;
    auto member = [&](bool answer) {
        return [&asked, answer](const QString &group) {
            asked << group;
            return answer;
        };
    };
    EXPECT_TRUE(IsUserAdmin(0, member(false)));
    EXPECT_TRUE(IsUserAdmin(1000, member(true)));
    EXPECT_FALSE(IsUserAdmin(1000, member(false)));
    EXPECT_EQ(asked.value(0), QStringLiteral("kelvora-admin"));

    const QString sys = env.systemConfigDir() + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.ini");
    QDir().mkpath(QFileInfo(sys).absolutePath());
    QFile f(sys);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("AdminGroup=lab-admins\n");
    f.close();
    asked.clear();
    EXPECT_TRUE(IsUserAdmin(1000, member(true)));
    EXPECT_EQ(asked, QStringList({QStringLiteral("lab-admins")}));
}

TEST(IsUserAdmin, GroupsAreThoseTheProcessHolds)
{
    const group *own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(processInGroup(QString::fromLocal8Bit(own->gr_name)));
    EXPECT_FALSE(processInGroup(QStringLiteral("kv-no-such-group-4711")));
    EXPECT_FALSE(processInGroup(QString()));

    // A group that exists but that this process does not hold.
    std::vector<gid_t> held(std::size_t(getgroups(0, nullptr)) + 1);
    held.resize(std::size_t(getgroups(int(held.size()), held.data())));
    held.push_back(getegid());
    QString other;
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
