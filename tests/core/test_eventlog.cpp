/*
 * Checks where the program's data folders lie and how the event log writes an entry. Folder paths
 * are checked first under the test environment's data location, then under a folder that the
 * system settings name. The log tests share a fixture that fills the shared state's paths, sets
 * the current user and creates the PLlog folder before any entry is added; the expected log file
 * name depends on that order. Entries come from a fake clock under a chosen locale. The file is
 * expected to hold only the newest entry, ending in CRLF, with the locale's short date and long
 * time.
 */
#include "core/datafolders.h"
#include "core/eventlog.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"

#include "asuser.h"
#include "fakeclock.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Returns the text <missing> when the file cannot be opened, so a missing file never compares
// equal to expected bytes, not even empty ones.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(DataFolders, UnderTheDataLocationUnlessTheSiteSetsOne)
{
    kvtest::TempEnv env;
    // Every data path is expected under this Qor/Kelvora2012 folder of the environment's data
    // directory, and each ends with a slash.
    const QString root = env.dataDir() + QStringLiteral("/Qor/Kelvora2012/");
    EXPECT_EQ(dataFolderPath(), root);
    EXPECT_EQ(dataFolderPath(DataSubFolder::GraphOption), root + QStringLiteral("GraphOption/"));
    EXPECT_EQ(dataFolderPath(DataSubFolder::PLlog), root + QStringLiteral("PLlog/"));
    EXPECT_EQ(dataFolderPath(DataSubFolder::VKTMemLog), root + QStringLiteral("VKTMemLog/"));
    EXPECT_EQ(dataFolderPath(DataSubFolder::KelvoraDB_Backup), root + QStringLiteral("KelvoraDB_Backup/"));

    SharedState state;
    fillDataPaths(state);
    EXPECT_EQ(state.All_user_doc_data_path, root);
    EXPECT_EQ(state.GraphOption_path, root + QStringLiteral("GraphOption/"));
    EXPECT_EQ(state.com_app_data_path, root + QStringLiteral("PLlog/"));
    EXPECT_EQ(state.startup_path, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // Working out the paths must create nothing: the root is still absent after dataFolderPath and
    // fillDataPaths.
    EXPECT_FALSE(QFileInfo::exists(root));

    // The root did not exist a line earlier, so makeDataFolder is expected to create the missing
    // parents along with VKTMemLog.
    EXPECT_TRUE(makeDataFolder(DataSubFolder::VKTMemLog));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("VKTMemLog")).isDir());

    const QString site = env.path(QStringLiteral("site data"));
    // The settings file's folder is made first so that the open below can succeed in a fresh
    // environment.
    QDir().mkpath(QFileInfo(systemSettingsPath()).absolutePath());
    QFile sys(systemSettingsPath());
    ASSERT_TRUE(sys.open(QIODevice::WriteOnly));
    // A DataFolder entry in the system settings file moves the root; the site path contains a
    // space and is written unquoted.
    sys.write(("DataFolder=" + site + "/\n").toUtf8());
    sys.close();
    EXPECT_EQ(dataFolderPath(DataSubFolder::PLlog), site + QStringLiteral("/Qor/Kelvora2012/PLlog/"));
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // logFile is built from com_app_data_path, the PLlog folder, so fillDataPaths must run
        // before it.
        fillDataPaths(state);
        state.curr_user = QStringLiteral("anna");
        ASSERT_TRUE(makeDataFolder(DataSubFolder::PLlog));
        logFile = state.com_app_data_path + QStringLiteral("zk2012.txt");
    }

    kvtest::TempEnv env;
    // A fixed clock makes each entry's time stamp predictable; advance moves it forward.
    kvtest::FakeClock clock{QDateTime(QDate(2012, 3, 15), QTime(14, 5, 9))};
    SharedState state;
    QString logFile;
};

TEST_F(EventLogTest, HoldsOnlyTheNewestLine)
{
    kvtest::LocaleGuard german(QStringLiteral("de_DE"));
    ASSERT_TRUE(AddLogEntry(state, clock, QStringLiteral("Calibration Complete: adc2 = 3012"), 2, 5));
    // 61000 milliseconds move the clock from 14:05:09 to 14:06:10, the time in the expected line.
    clock.advance(61000);
    ASSERT_TRUE(AddLogEntry(state, clock, QStringLiteral("Linearity Check Complete: 0.8 %"), 2, 3));
    // The first entry is gone. The line holds the user, then the names picked by the two codes (2
    // and 3 give Calibration: Linearity Check), then the text.
    EXPECT_EQ(fileBytes(logFile),
              QByteArray("15.03.12 14:06:10: anna: Calibration: Linearity Check: Linearity Check Complete: 0.8 %\r\n"));
}

TEST_F(EventLogTest, UsesTheLocaleShortDateAndLongTime)
{
    kvtest::LocaleGuard us(QStringLiteral("en_US"));
    ASSERT_TRUE(AddLogEntry(state, clock, QStringLiteral("Min X = Max X"), 1, 2));
    EXPECT_EQ(fileBytes(logFile), QByteArray("3/15/12 2:05:09 PM: anna: Calculation: Power Law: Min X = Max X\r\n"));
}

TEST_F(EventLogTest, FailuresReturnFalseAndEndNothing)
{
    // A first code of 3 or a second code of 9 is refused before anything is written, so no log
    // file exists afterwards.
    EXPECT_FALSE(AddLogEntry(state, clock, QStringLiteral("x"), 3, 0));
    EXPECT_FALSE(AddLogEntry(state, clock, QStringLiteral("x"), 0, 9));
    EXPECT_FALSE(QFile::exists(logFile));

    // The log folder's parent does not exist; the entry fails and no folder is created along the
    // way.
    state.com_app_data_path = env.path(QStringLiteral("gone/PLlog/"));
    EXPECT_FALSE(AddLogEntry(state, clock, QStringLiteral("x"), 2, 3));
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("gone"))));
}

TEST_F(EventLogTest, AReadOnlyFolderKeepsTheOldLine)
{
    ASSERT_TRUE(AddLogEntry(state, clock, QStringLiteral("first"), 2, 3));
    const QByteArray before = fileBytes(logFile);
    const QString folder = state.com_app_data_path;
    // The earlier entry must survive byte for byte when the folder and file lose write permission;
    // root is not stopped by these bits, so the check runs as an ordinary user.
    kvtest::expectAsOrdinaryUser(env.root(), [&] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        QFile::setPermissions(logFile, QFile::ReadOwner);
        bool ok = kvtest::check(!AddLogEntry(state, clock, QStringLiteral("second"), 2, 3), "write refused");
        ok &= kvtest::check(fileBytes(logFile) == before, "old line kept");
        return ok;
    });
}
