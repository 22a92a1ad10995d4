// The site's database password on a server with password log-ins: the administrator saves the connection
// as root, and the lab's users, who are not root, connect with it through the site's group, or with their
// own PostgreSQL password file; a user who can read neither is told why and what to do. And the site
// settings as an administrator writes them by hand.
#include "core/reginisettings.h"
#include "core/useradmin.h"
#include "datastore/datamodule.h"

#include "asuser.h"
#include "pgcluster.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

using namespace kv;
using kvtest::RecordingDialogs;

namespace {

void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    f.setPermissions(mode);
}

void giveToNobody(const QString &path)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kvtest::NobodyId, kvtest::NobodyId), 0) << qPrintable(path);
}

constexpr QFileDevice::Permissions openFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

class SitePasswordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cluster_ = std::make_unique<kvtest::PasswordCluster>(); }
    static void TearDownTestSuite() { cluster_.reset(); }

    kvtest::PasswordCluster &cluster() { return *cluster_; }

    kvtest::TempEnv env;
    kvtest::RecordingDialogs dialogs;
    RegIniSettings settings{dialogs};

private:
    static inline std::unique_ptr<kvtest::PasswordCluster> cluster_;
};

// What a lab user's program does at start: the stored connection, opened by the data module.
bool connectsAsTheProgram(RecordingDialogs &shown, const QString &dataFolder)
{
    RegIniSettings settings(shown);
    SharedState st;
    TQorDataModule1 dm(st, shown, [&settings] { return settings.ReadConnection(); }, dataFolder, QStringLiteral("lab"));
    return dm.DatabaseConnected(ConnectionRole::Security);
}

} // namespace

TEST_F(SitePasswordTest, LabUsersConnectThroughTheSiteGroupOrTheirOwnPasswordFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the administrator saves the password as root and each lab user is a child "
                        "process that drops to the account nobody";
    if (!cluster().available())
        return;
    const QString database = QStringLiteral("kelvora_site");
    cluster().createDatabase(database);
    const gid_t users = *groupId(QStringLiteral("users"));

    // The administrator's part: the site's group, then the connection as the dialog stores it.
    writeFile(systemSettingsPath(), "DatabaseGroup=users\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(settings.SaveConnection1(storedConnection(cluster().description(database), cluster().password())));
    ASSERT_TRUE(dialogs.shown.isEmpty()) << qPrintable(dialogs.texts().join(QLatin1Char('\n')));
    // Everyone may reach the system settings (as /etc/xdg is); the user settings are the lab user's own.
    for (QString dir = QFileInfo(systemSettingsPath()).absolutePath(); dir.startsWith(env.root()) && dir.size() > 1;
         dir = QFileInfo(dir).absolutePath())
        QFile::setPermissions(dir, openFolder);
    QDir().mkpath(env.userConfigDir());
    giveToNobody(env.userConfigDir());
    QDir().mkpath(env.dataDir());
    giveToNobody(env.dataDir());

    // A home of their own, with or without a PostgreSQL password file.
    const QString plainHome = env.path(QStringLiteral("home-plain"));
    const QString pgpassHome = env.path(QStringLiteral("home-pgpass"));
    for (const QString &home : {plainHome, pgpassHome}) {
        QDir().mkpath(home);
        giveToNobody(home);
    }
    writeFile(pgpassHome + QStringLiteral("/.pgpass"),
              QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(cluster().port()).arg(cluster().user(), cluster().password()).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner);
    giveToNobody(pgpassHome + QStringLiteral("/.pgpass"));

    const QString hint = QStringLiteral("The saved database password cannot be read by the user nobody (%1: Permission "
                                        "denied). Ask the computer's administrator to add nobody to the group users "
                                        "(as root: usermod -aG users nobody), then log in again; or keep the password "
                                        "in your own PostgreSQL password file, ~/.pgpass.")
                             .arg(connectionSecretPath());
    const struct {
        const char *who;
        std::vector<gid_t> groups;
        QString home;
        bool connects;
    } cases[] = {
        {"a member of the site's group", {users}, plainHome, true},
        {"a user outside the group", {}, plainHome, false},
        {"a user outside the group with a ~/.pgpass", {}, pgpassHome, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        kvtest::expectAsNobody(c.groups, [&] {
            using kvtest::check;
            qputenv("HOME", QFile::encodeName(c.home));
            RecordingDialogs shown;
            const bool connected = connectsAsTheProgram(shown, env.dataDir());
            bool ok = check(connected == c.connects, c.connects ? "connects" : "does not connect");
            if (c.connects)
                return ok && check(shown.shown.isEmpty(), "no message");
            ok &= check(shown.shown.size() == 1, "one message");
            const QString text = shown.shown.value(0).text;
            std::fprintf(stderr, "shown: %s\n", qPrintable(text));
            ok &= check(text.startsWith(QStringLiteral("Database Error: ")), "the error box's prefix");
            ok &= check(text.contains(QStringLiteral("no password supplied")), "the server's reason");
            ok &= check(text.endsWith(QLatin1Char('\n') + hint), "why and what to do");
            ok &= check(!text.contains(cluster().password()), "the password is never shown");
            return ok;
        });
    }
}

// What a member of the administrators' group may put at the password's name instead of the saved file: a
// link or a second name of a file the lab user can read (here the user's own file that holds the server's
// password, so a program that followed it would log in), or a file larger than any password (read whole it
// would take its size in memory and then fail for a reason that names no file). Nothing of it is sent; the
// user is told which file and why, and what helps. The saved file at the name works again.
TEST_F(SitePasswordTest, OnlyTheSavedPasswordFileIsSent)
{
    if (!cluster().available())
        return;
    const QString database = QStringLiteral("kelvora_link");
    cluster().createDatabase(database);
    ASSERT_TRUE(settings.SaveConnection1(storedConnection(cluster().description(database), cluster().password())));
    const QString own = env.path(QStringLiteral("home/private.txt"));
    writeFile(own, cluster().password().toUtf8() + "\n", QFile::ReadOwner | QFile::WriteOwner);
    const QString secret = connectionSecretPath();
    const QByteArray saved = [&] {
        QFile f(secret);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QByteArray large = cluster().password().toUtf8() + "\n" + QByteArray(1 << 20, '#');
    const QByteArray name = QFile::encodeName(secret);
    const struct {
        const char *what;
        std::function<void()> plant;
        QString problem; // empty: the password is sent and the user connects
    } cases[] = {
        {"a symbolic link to a file the user can read", [&] { ASSERT_TRUE(QFile::link(own, secret)); },
         QStringLiteral("it is a symbolic link, not a file; it is not read")},
        {"a second name of a file the user can read",
         [&] { ASSERT_EQ(::link(QFile::encodeName(own).constData(), name.constData()), 0); },
         QStringLiteral("it has another name as well (a hard link), so it may be another file; it is not read")},
        {"a file larger than a password can be", [&] { writeFile(secret, large, QFile::ReadOwner | QFile::WriteOwner); },
         QStringLiteral("it holds %1 bytes, more than a password can be (at most 4096); it is not read").arg(large.size())},
        {"the saved file", [&] { writeFile(secret, saved, QFile::ReadOwner | QFile::WriteOwner); }, QString()},
    };
    // Whatever password file the account running the tests keeps, none is read here.
    const QByteArray pgpass = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", QFile::encodeName(env.path(QStringLiteral("no .pgpass"))));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(secret));
        c.plant();
        RecordingDialogs shown;
        const bool connected = connectsAsTheProgram(shown, env.dataDir());
        EXPECT_EQ(connected, c.problem.isEmpty());
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(shown.shown.isEmpty()) << qPrintable(shown.texts().join(QLatin1Char('\n')));
            continue;
        }
        ASSERT_EQ(shown.shown.size(), 1u);
        const QString text = shown.shown[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("password authentication failed")) ||
                    text.contains(QStringLiteral("no password supplied")))
            << qPrintable(text);
        EXPECT_TRUE(text.endsWith(QStringLiteral("\nThe saved database password is not read (%1: %2). Ask the computer's "
                                                 "administrator to save the database connection again (Security menu, "
                                                 "Database); or keep the password in your own PostgreSQL password "
                                                 "file, ~/.pgpass.")
                                      .arg(secret, c.problem)))
            << qPrintable(text);
        EXPECT_FALSE(text.contains(cluster().password()));
    }
    if (pgpass.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", pgpass);
}

// The site settings as the README has an administrator write them by hand.
TEST(SiteSettings, AHandWrittenConnectionIsReadAsTheProgramWritesIt)
{
    kvtest::TempEnv env;
    RecordingDialogs dialogs;
    writeFile(systemSettingsPath(),
              "[Database]\n"
              "DBConnection=\"backend=postgresql;host=db.lab.local;port=5432;database=kelvora;user=kelvora;auth=password\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    writeFile(connectionSecretPath(), "pa;ss\n", QFile::ReadOwner | QFile::WriteOwner);
    const StoredConnection stored = RegIniSettings(dialogs).ReadConnection();
    const ResolvedConnection r = resolveConnection(stored, env.dataDir());
    ConnectionDescription expected;
    expected.backend = Backend::PostgreSQL;
    expected.host = QStringLiteral("db.lab.local");
    expected.port = 5432;
    expected.database = QStringLiteral("kelvora");
    expected.user = QStringLiteral("kelvora");
    EXPECT_EQ(r.description, expected);
    EXPECT_EQ(r.password, QStringLiteral("pa;ss"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}
