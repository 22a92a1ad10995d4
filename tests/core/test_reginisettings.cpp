/*
 * Checks the settings store kept in INI files: a per-user file grouped by store name (the serial
 * number, or NoVKTsettings), a system file for site settings, and a separate secret file for the
 * database password. Each fixture test has a temporary environment, a RecordingDialogs that
 * collects every message the store would show, and a RegIniSettings built on it.
 * CreateNewRegIniFile or setNewRegIniFile must pick a store before typed reads and writes can
 * succeed. Numbers are expected in the C locale, and failures are expected to be reported through
 * the dialogs with the files left unchanged. The connection tests cover the system-wide
 * description, the password file's mode and group, refusal of anything but a plain file, and
 * saving by an administrator who is not root.
 */
#include "core/reginisettings.h"

#include "asuser.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include "core/useradmin.h"

#include <cerrno>
#include <functional>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

// Returns an empty array when the file cannot be opened, so contains() checks on a missing file
// simply fail.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeIni(const QString &path, const QByteArray &content)
{
    // Parent folders are created first, so a test can plant a system or user file in a fresh
    // environment; the file is truncated, replacing any earlier content.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Permission bits plus the set-id and sticky bits of the secret file, or 0 when stat fails, so a
// missing file matches no expected mode.
unsigned secretMode()
{
    struct stat st {};
    if (::stat(QFile::encodeName(connectionSecretPath()).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

gid_t secretGroup()
{
    struct stat st {};
    // gid_t(-1) stands for a failed stat and matches no real group id.
    return ::stat(QFile::encodeName(connectionSecretPath()).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// The store is constructed with dialogs, so dialogs must be declared before it to exist by then.
class RegIniSettingsTest : public ::testing::Test {
protected:
    kvtest::TempEnv env;
    kvtest::RecordingDialogs dialogs;
    RegIniSettings store{dialogs};
};

} // namespace

TEST_F(RegIniSettingsTest, FilesLieInTheProductFolders)
{
    // The user and system files share the same folder and file name under different config roots;
    // the secret sits beside the system file with a .secret suffix.
    EXPECT_EQ(userSettingsPath(), env.userConfigDir() + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.ini"));
    EXPECT_EQ(systemSettingsPath(), env.systemConfigDir() + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.ini"));
    EXPECT_EQ(connectionSecretPath(),
              env.systemConfigDir() + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.secret"));
}

TEST_F(RegIniSettingsTest, FreshStoreGivesTheDefaultsSilently)
{
    // Without the serial check the store is NoVKTsettings, and each read returns its default with
    // its own type.
    store.CreateNewRegIniFile(false, QString());
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(store.storeName(), QStringLiteral("NoVKTsettings"));
    EXPECT_EQ(store.ReadIniSettings(rtBoolean, "Data Formats", "MeasUnits", true), QVariant(true));
    EXPECT_EQ(store.ReadIniSettings(rtInteger, "Power Law", "Xaxis", 8), QVariant(8));
    EXPECT_EQ(store.ReadIniSettings(rtString, "QuickTest", "QTSettleTime", "00:05"), QVariant("00:05"));
    EXPECT_EQ(store.ReadIniSettings(rtDouble, "VKT Memory Parameters", "RTDScale", 1.25), QVariant(1.25));
    // A fresh store has no sections, and reading defaults must neither show a message nor create
    // the user file.
    EXPECT_FALSE(store.sectionExists("VKT Memory Parameters"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(userSettingsPath()));
}

TEST_F(RegIniSettingsTest, TypedValuesReadBackFromTheFile)
{
    // A 519-character string that begins with a character outside ASCII, to check that long
    // non-ASCII text comes back unchanged.
    const QString raw = QChar(0x84) + QStringLiteral("000000") + QString(512, QLatin1Char('A'));
    // Each case saves written under its type and expects read back with the same QVariant type.
    // For example, 2.6 saved as an integer reads back as 3 (rounded, not cut), and the comma
    // string 25,5 saved as a double reads back as 25.5.
    struct Case {
        int type;
        const char *id;
        QVariant written;
        QVariant read;
    } cases[] = {
        {rtBoolean, "b1", true, true},
        {rtBoolean, "b0", false, false},
        {rtInteger, "i", -2147483647, -2147483647},
        {rtInteger, "irounded", 2.6, 3},
        {rtString, "raw", raw, raw},
        {rtString, "odd", QStringLiteral(" @lead, \"q\"; a=b \\ é "), QStringLiteral(" @lead, \"q\"; a=b \\ é ")},
        {rtString, "empty", QString(), QString()},
        {rtDouble, "d1", 0.1 + 0.2, 0.1 + 0.2},
        {rtDouble, "d2", -1.0e-300, -1.0e-300},
        {rtDouble, "d3", QStringLiteral("25,5"), 25.5},
    };
    {
        // The values are saved under a German locale so the file checks below can show that
        // numbers still use a point.
        kvtest::LocaleGuard german(QStringLiteral("de_DE"));
        store.CreateNewRegIniFile(true, QStringLiteral("VKT1234"));
        for (const auto &c : cases)
            EXPECT_TRUE(store.SaveIniSettings(c.type, "Options", c.id, c.written)) << c.id;
    }
    // A second store on the same serial reads back what the first one saved.
    RegIniSettings again(dialogs);
    again.CreateNewRegIniFile(true, QStringLiteral("VKT1234"));
    for (const auto &c : cases) {
        // The default passed is a string, so a matching typeId shows that each value was read by
        // its type and is not the default passed through.
        const QVariant got = again.ReadIniSettings(c.type, "Options", c.id, QStringLiteral("default"));
        EXPECT_EQ(got, c.read) << c.id;
        EXPECT_EQ(got.typeId(), c.read.typeId()) << c.id;
    }
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('\n').toStdString();
    // Numbers are kept in the C locale, whatever the user's.
    const QByteArray file = fileBytes(userSettingsPath());
    // The double 0.1 + 0.2 is written with seventeen significant digits, enough to restore the
    // exact value; true is stored as 1.
    EXPECT_TRUE(file.contains("d1=0.30000000000000004")) << file.toStdString();
    EXPECT_TRUE(file.contains("b1=1"));
    EXPECT_TRUE(file.contains("d3=25.5"));
}

TEST_F(RegIniSettingsTest, WholeNumbersAreReadFromText)
{
    store.CreateNewRegIniFile(false, QString());
    struct Case {
        QByteArray text;
        int type;
        QVariant expected;
    } cases[] = {
        {"3", rtInteger, 3},        {" 12 ", rtInteger, 12},     {"abc", rtInteger, 77},
        {"2.5", rtInteger, 77},     {"99999999999", rtInteger, 77}, {"0", rtBoolean, false},
        {"-1", rtBoolean, true},    {"True", rtBoolean, 77},
        {QByteArray("4\0garbage", 9), rtInteger, 77}, // not the digits before the NUL
    };
    // Raw text is saved as a string and read with another type. Integers accept surrounding spaces
    // but refuse words, decimals, values beyond int range and text cut by a NUL, falling back to
    // 77. Booleans read 0 as false and -1 as true but refuse the word True.
    for (const auto &c : cases) {
        ASSERT_TRUE(store.SaveIniSettings(rtString, "Power Law", "Xaxis", QString::fromUtf8(c.text)));
        EXPECT_EQ(store.ReadIniSettings(c.type, "Power Law", "Xaxis", 77), c.expected) << c.text.constData();
    }
    // These integer and boolean fallbacks show no message, unlike the failed double read further
    // below.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(RegIniSettingsTest, UnusableValuesAreReportedAndNotWritten)
{
    store.CreateNewRegIniFile(false, QString());
    ASSERT_TRUE(store.SaveIniSettings(rtDouble, "Power Law", "Sr1", 511.0));
    const QByteArray before = fileBytes(userSettingsPath());

    // A value that cannot be parsed for its type is refused, and the message names the section and
    // key.
    EXPECT_FALSE(store.SaveIniSettings(rtInteger, "Options", "Style", QStringLiteral("abc")));
    EXPECT_FALSE(store.SaveIniSettings(rtDouble, "Power Law", "Sr1", QStringLiteral("x")));
    EXPECT_EQ(dialogs.texts(), QStringList({"Settings cannot be saved to the registry: Options : Style",
                                            "Settings cannot be saved to the registry: Power Law : Sr1"}));
    // Type code 3 does not exist: nothing is read or written, and nothing is said.
    EXPECT_FALSE(store.SaveIniSettings(3, "Options", "Style", 1));
    EXPECT_FALSE(store.ReadIniSettings(3, "Power Law", "Sr1", 1).isValid());
    // The file is still byte for byte the snapshot taken after the one good save.
    EXPECT_EQ(fileBytes(userSettingsPath()), before);

    dialogs.shown.clear();
    ASSERT_TRUE(store.SaveIniSettings(rtString, "Power Law", "Sr2", QStringLiteral("fast")));
    // Text that is not a number, read as a double, gives the default 170.0 and one read message.
    EXPECT_EQ(store.ReadIniSettings(rtDouble, "Power Law", "Sr2", 170.0), QVariant(170.0));
    EXPECT_EQ(dialogs.texts(), QStringList({"Setting cannot be read from the registry: Power Law : Sr2"}));
}

TEST_F(RegIniSettingsTest, ShortSerialNumbersUseNoVKTsettings)
{
    struct Case {
        bool check;
        const char *serial;
        const char *store;
    } cases[] = {
        {true, "", "NoVKTsettings"},  {true, "7", "NoVKTsettings"},   {true, "77", "77"},
        {false, "VKT4455", "NoVKTsettings"}, {true, "VKT4455", "VKT4455"},
    };
    // With the check on, a serial shorter than two characters falls back to NoVKTsettings; with
    // the check off every serial does. Otherwise the store is named after the serial itself.
    for (const auto &c : cases) {
        store.CreateNewRegIniFile(c.check, QString::fromUtf8(c.serial));
        EXPECT_EQ(store.storeName(), QString::fromUtf8(c.store)) << c.serial;
    }
    store.CreateNewRegIniFile(true, QStringLiteral("VKT4455"));
    ASSERT_TRUE(store.SaveIniSettings(rtInteger, "Options", "Style", 4));
    store.CreateNewRegIniFile(true, QStringLiteral("7"));
    // The short serial lands in NoVKTsettings, which has no Style, so the default 0 comes back;
    // setNewRegIniFile then returns to VKT4455 and finds the 4 saved there.
    EXPECT_EQ(store.ReadIniSettings(rtInteger, "Options", "Style", 0), QVariant(0));
    store.setNewRegIniFile(QStringLiteral("VKT4455"));
    EXPECT_EQ(store.ReadIniSettings(rtInteger, "Options", "Style", 0), QVariant(4));
}

TEST_F(RegIniSettingsTest, SlashesInASerialNumberNeverNestGroups)
{
    // A slash, a backslash and the text %2F in a serial must all stay inside one group name.
    const QString odd = QStringLiteral("AB/12\\34%2F");
    store.CreateNewRegIniFile(true, odd);
    ASSERT_TRUE(store.SaveIniSettings(rtInteger, "VKT Memory Parameters", "Channel", 2));
    store.CreateNewRegIniFile(true, QStringLiteral("AB"));
    ASSERT_TRUE(store.SaveIniSettings(rtInteger, "Options", "Style", 1));

    // storeNames lists each store once, with the odd name whole; AB neither gains the odd store's
    // section nor turns AB/12 into a store of its own.
    EXPECT_EQ(RegIniSettings::storeNames(), QStringList({QStringLiteral("AB"), odd}));
    EXPECT_TRUE(RegIniSettings::storeHasSection(odd, "VKT Memory Parameters"));
    EXPECT_FALSE(RegIniSettings::storeHasSection(QStringLiteral("AB"), "VKT Memory Parameters"));
    EXPECT_FALSE(RegIniSettings::storeHasSection(QStringLiteral("AB/12"), "VKT Memory Parameters"));

    store.setNewRegIniFile(odd);
    EXPECT_TRUE(store.sectionExists("VKT Memory Parameters"));
    EXPECT_EQ(store.ReadIniSettings(rtInteger, "VKT Memory Parameters", "Channel", 0), QVariant(2));
    // Plain QSettings on the user file confirms that no AB/12 group was written.
    QSettings raw(userSettingsPath(), QSettings::IniFormat);
    EXPECT_FALSE(raw.childGroups().contains(QStringLiteral("AB/12")));
}

TEST_F(RegIniSettingsTest, UserStoreIgnoresSystemValues)
{
    // A Style of 5 in the system file's NoVKTsettings group is not seen by the user store, which
    // gives the default 0.
    writeIni(systemSettingsPath(), "[NoVKTsettings]\nOptions\\Style=5\n");
    store.CreateNewRegIniFile(false, QString());
    EXPECT_EQ(store.ReadIniSettings(rtInteger, "Options", "Style", 0), QVariant(0));
}

TEST_F(RegIniSettingsTest, WithoutAnOpenStoreEveryAccessFails)
{
    store.CreateNewRegIniFile(false, QString());
    // After FreeIniFile, each save fails and each read gives its default, and every access shows
    // its own message.
    store.FreeIniFile();
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.SaveIniSettings(rtInteger, "Options", "Style", 1));
    EXPECT_EQ(store.ReadIniSettings(rtInteger, "Options", "Geometry", 3), QVariant(3));
    EXPECT_EQ(dialogs.texts(), QStringList({"Settings cannot be saved to the registry: Options : Style",
                                            "Setting cannot be read from the registry: Options : Geometry"}));
    // An empty store name opens nothing.
    store.setNewRegIniFile(QString());
    EXPECT_FALSE(store.isOpen());
}

TEST_F(RegIniSettingsTest, AFailedWriteIsReportedAndNeverWrittenLater)
{
    store.CreateNewRegIniFile(false, QString());
    ASSERT_TRUE(store.SaveIniSettings(rtInteger, "Options", "Style", 1));
    const QString file = userSettingsPath();
    kvtest::expectAsOrdinaryUser(env.root(), [&] {
        using kvtest::check;
        const QByteArray before = fileBytes(file);
        // The read-only user file refuses the save. The Style message appears exactly once, naming
        // the file and the EACCES reason text.
        QFile::setPermissions(file, QFile::ReadOwner);
        bool ok = check(!store.SaveIniSettings(rtInteger, "Options", "Style", 2), "write to a read-only file fails");
        ok &= check(!store.SaveIniSettings(rtString, "Options", "VKTname", QStringLiteral("x")), "second write fails");
        ok &= check(dialogs.count("Settings cannot be saved to the registry: Options : Style\n" + file +
                                  " cannot be written: " + QString::fromLocal8Bit(std::strerror(EACCES))) == 1,
                    "message shown with the file and the reason");
        ok &= check(fileBytes(file) == before, "file unchanged");
        // The store reads the value still on disk, 1, not the refused 2.
        ok &= check(store.ReadIniSettings(rtInteger, "Options", "Style", 0) == QVariant(1), "old value read");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        // Refused values are not kept for later: once the file is writable, the next save writes
        // Geometry but neither Style 2 nor VKTname.
        ok &= check(store.SaveIniSettings(rtInteger, "Options", "Geometry", 3), "write after the file is writable");
        QSettings raw(file, QSettings::IniFormat);
        ok &= check(raw.value("NoVKTsettings/Options/Style") == QVariant("1"), "failed value never written");
        ok &= check(!raw.contains("NoVKTsettings/Options/VKTname"), "failed new value never written");
        ok &= check(raw.value("NoVKTsettings/Options/Geometry") == QVariant("3"), "new value written");

        // With every permission bit removed, opening the store fails, so isOpen is false.
        QFile::setPermissions(file, QFileDevice::Permissions());
        store.CreateNewRegIniFile(false, QString());
        ok &= check(!store.isOpen(), "an unreadable file opens no store");
        return ok;
    });
}

// ---- the connection ----

TEST_F(RegIniSettingsTest, ConnectionWithoutASystemEntryIsEmptyAndNotCopied)
{
    // A connection kept only in the user file is never returned. ReadConnection stays empty with
    // no system file and with one that has no connection, and the user's entry is left untouched.
    writeIni(userSettingsPath(), "[Database]\nDBConnection=user's own\n");
    EXPECT_EQ(store.ReadConnection().description, QString());
    writeIni(systemSettingsPath(), "DataFolder=/srv/kelvora\n");
    const StoredConnection c = store.ReadConnection();
    EXPECT_TRUE(c.description.isEmpty());
    EXPECT_TRUE(c.secret.isEmpty());
    QSettings user(userSettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(user.value("Database/DBConnection"), QVariant("user's own"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(RegIniSettingsTest, SystemConnectionIsCopiedWithoutItsSecret)
{
    // A group the test may give the secret file to; the test cannot go on without one.
    const QString group = kvtest::givableGroup();
    ASSERT_FALSE(group.isEmpty());
    writeIni(systemSettingsPath(), "DatabaseGroup=" + group.toLocal8Bit() + "\n");
    writeIni(userSettingsPath(), "[Database]\nDBConnection=old copy\n");
    // The description goes to the system settings and the password to the secret file; the
    // password text must appear in neither settings file.
    const StoredConnection site{QStringLiteral("backend=postgres;host=lab-db;database=kelvora;user=lab"),
                                QStringLiteral("s3cr:t pass")};
    ASSERT_TRUE(store.SaveConnection1(site));
    // The lab's users read it through the site's group; nobody else may.
    EXPECT_EQ(secretMode(), 0640u);
    // The file's group must be the DatabaseGroup named in the system file.
    EXPECT_EQ(secretGroup(), *groupId(group));
    EXPECT_FALSE(fileBytes(systemSettingsPath()).contains("s3cr"));
    // A secret file someone opened up is closed again when rewritten.
    ::chmod(QFile::encodeName(connectionSecretPath()).constData(), 0644);
    ASSERT_TRUE(store.SaveConnection1(site));
    EXPECT_EQ(secretMode(), 0640u);

    const StoredConnection got = store.ReadConnection();
    EXPECT_EQ(got.description, site.description);
    EXPECT_EQ(got.secret, site.secret);
    // Reading replaces the user's old copy with the system description.
    QSettings user(userSettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(user.value("Database/DBConnection").toString(), site.description);
    EXPECT_FALSE(fileBytes(userSettingsPath()).contains("s3cr"));

    // The user's copy in the open store takes the description only.
    store.CreateNewRegIniFile(false, QString());
    ASSERT_TRUE(store.SaveConnection(got.description));
    EXPECT_EQ(store.ReadIniSettings(rtString, "Database", "DBConnection", QString()), QVariant(site.description));
    EXPECT_FALSE(fileBytes(userSettingsPath()).contains("s3cr"));

    // Without a password the secret file goes away.
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=sqlite"), QString()}));
    EXPECT_FALSE(QFile::exists(connectionSecretPath()));
    EXPECT_EQ(store.ReadConnection().description, QStringLiteral("backend=sqlite"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(RegIniSettingsTest, APasswordNoGroupCanBeGivenStaysTheOwnersAndTheAdministratorIsTold)
{
    // DatabaseGroup names a group that does not exist. The save still succeeds, the file stays at
    // 0600 for its owner only, and one warning gives the commands to create the group.
    writeIni(systemSettingsPath(), "DatabaseGroup=kv-no-such-group\n");
    EXPECT_EQ(databaseGroupName(), QStringLiteral("kv-no-such-group"));
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=postgres;host=a"), QStringLiteral("pw")}));
    EXPECT_EQ(secretMode(), 0600u);
    EXPECT_EQ(fileBytes(connectionSecretPath()), QByteArray("pw"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("The database password is saved, but only %1 can read it: the group kv-no-such-group does "
                             "not exist. Users of this computer who are not administrators cannot connect until it "
                             "can be given to the group kv-no-such-group: as root, create the group (groupadd "
                             "kv-no-such-group), add each lab user to it (usermod -aG kv-no-such-group USERNAME) and "
                             "save the connection again.")
                  .arg(userName(geteuid())));
    EXPECT_FALSE(dialogs.shown[0].text.contains(QStringLiteral("pw\"")));
    // Without the setting the group is "kelvora".
    writeIni(systemSettingsPath(), "");
    // An empty system file makes databaseGroupName fall back to kelvora.
    EXPECT_EQ(databaseGroupName(), QStringLiteral("kelvora"));
}

TEST_F(RegIniSettingsTest, AnUnreadablePasswordSaysWhy)
{
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=postgres;host=a"), QStringLiteral("pw")}));
    const QString secret = connectionSecretPath();
    kvtest::expectAsOrdinaryUser(env.root(), [&] {
        using kvtest::check;
        QString problem = QStringLiteral("stale");
        // A successful read clears the problem text it was given, here stale.
        bool ok = check(connectionSecret(&problem) == QStringLiteral("pw") && problem.isEmpty(), "readable: no problem");
        QFile::setPermissions(secret, QFileDevice::Permissions());
        const StoredConnection c = store.ReadConnection();
        ok &= check(c.secret.isEmpty(), "nothing read");
        // With every permission bit removed, nothing is read, and the problem gives the file's
        // path and the reason.
        ok &= check(c.secretProblem == secret + QStringLiteral(": Permission denied"), "the file and the reason");
        QFile::remove(secret);
        // A missing secret file is no problem: secretProblem stays empty.
        ok &= check(store.ReadConnection().secretProblem.isEmpty(), "no file: nothing to say");
        return ok;
    });
}

// Whoever may write the site folder puts something other than the saved file at the password's name: it is
// never read (a FIFO would hold the start for good), and the reason names the file.
TEST_F(RegIniSettingsTest, OnlyARegularFileIsReadAsThePassword)
{
    // The description is quoted in the file and expected back without the quotes.
    writeIni(systemSettingsPath(), "[Database]\nDBConnection=\"backend=postgres;host=a\"\n");
    const QString secret = connectionSecretPath();
    const QString elsewhere = env.path(QStringLiteral("someone else's file"));
    writeIni(elsewhere, "their own text\n");
    const QByteArray name = QFile::encodeName(secret);
    const QString isLink = secret + QStringLiteral(": it is a symbolic link, not a file; it is not read");
    const QString notFile = secret + QStringLiteral(": it is not a regular file; it is not read");
    const QString twoNames =
        secret + QStringLiteral(": it has another name as well (a hard link), so it may be another file; it is not read");
    // One byte more than MaxSecretBytes, which the expected message gives as 4096.
    const QByteArray tooLarge = QByteArray(MaxSecretBytes + 1, 'p');
    const struct {
        const char *what;
        std::function<bool()> plant;
        QString problem;
    } cases[] = {
        {"a symbolic link to a readable file", [&] { return ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()) == 0; }, isLink},
        {"a symbolic link to nothing", [&] { return ::symlink("/nonexistent/kv", name.constData()) == 0; }, isLink},
        {"a FIFO", [&] { return ::mkfifo(name.constData(), 0644) == 0; }, notFile},
        {"a folder", [&] { return QDir().mkpath(secret); }, notFile},
        {"a second name of a readable file", [&] { return ::link(QFile::encodeName(elsewhere).constData(), name.constData()) == 0; },
         twoNames},
        {"a file larger than a password can be",
         [&] {
             writeIni(secret, tooLarge);
             return true;
         },
         secret + QStringLiteral(": it holds 4097 bytes, more than a password can be (at most 4096); it is not read")},
    };
    // Each case plants one thing at the secret's name. No secret is read, the matching problem is
    // given and secretNotAFile is set, yet the description is still returned. The planted thing is
    // removed before the next case, with rmdir for the folder.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant()) << std::strerror(errno);
        const StoredConnection got = store.ReadConnection();
        EXPECT_EQ(got.secret, QString());
        EXPECT_EQ(got.secretProblem, c.problem);
        EXPECT_TRUE(got.secretNotAFile);
        EXPECT_EQ(got.description, QStringLiteral("backend=postgres;host=a"));
        ASSERT_TRUE(QFile::remove(secret) || QDir().rmdir(secret));
    }
    // Saving the connection again puts a file of its own in place of the link, and the link's target is
    // left as it was.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=postgres;host=a"), QStringLiteral("pw")}));
    const StoredConnection saved = store.ReadConnection();
    EXPECT_EQ(saved.secret, QStringLiteral("pw"));
    EXPECT_FALSE(saved.secretNotAFile);
    EXPECT_TRUE(saved.secretProblem.isEmpty());
    // The file the link pointed to keeps its own text.
    EXPECT_EQ(fileBytes(elsewhere), QByteArray("their own text\n"));

    // A password as long as one can be is read whole.
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=postgres;host=a"), QString(MaxSecretBytes, QLatin1Char('p'))}));
    EXPECT_EQ(store.ReadConnection().secret, QString(MaxSecretBytes, QLatin1Char('p')));
}

TEST_F(RegIniSettingsTest, AFailedSystemWriteChangesNothing)
{
    writeIni(systemSettingsPath(), "DatabaseGroup=" + kvtest::givableGroup().toLocal8Bit() + "\n");
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=postgres;host=a"), QStringLiteral("first")}));
    const QString sys = systemSettingsPath();
    const QString dir = QFileInfo(sys).absolutePath();
    kvtest::expectAsOrdinaryUser(env.root(), [&] {
        using kvtest::check;
        // Both files are snapshotted so the checks below can show that neither failed save changed
        // anything.
        const QByteArray settingsBefore = fileBytes(sys);
        const QByteArray secretBefore = fileBytes(connectionSecretPath());
        bool ok = true;
        // A settings file this user cannot read (rewriting it would lose its other settings): the prepared
        // secret is dropped.
        QFile::setPermissions(sys, QFile::WriteOwner);
        ok &= check(!store.SaveConnection1({QStringLiteral("backend=postgres;host=b"), QStringLiteral("second")}),
                    "write over an unreadable system file fails");
        // A read-only folder: nothing can be prepared.
        QFile::setPermissions(sys, QFile::ReadOwner | QFile::WriteOwner);
        // Without write permission on the folder, the replacement files cannot be created beside
        // the old ones.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        ok &= check(!store.SaveConnection1({QStringLiteral("backend=postgres;host=c"), QStringLiteral("third")}),
                    "write to a read-only system folder fails");
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ok &= check(fileBytes(sys) == settingsBefore, "system file unchanged");
        ok &= check(fileBytes(connectionSecretPath()) == secretBefore, "secret unchanged");
        // Only the two real files may remain: nothing prepared during either failed save is left
        // in the folder.
        ok &= check(QDir(dir).entryList(QDir::Files | QDir::Hidden) ==
                        QStringList({QStringLiteral("Kelvora2012.ini"), QStringLiteral("Kelvora2012.secret")}),
                    "nothing prepared is left behind");
        // Each failed save shows one message. It starts with Registry Error and never contains the
        // new password.
        ok &= check(dialogs.shown.size() == 2, "two messages");
        for (const auto &s : dialogs.shown) {
            ok &= check(s.text.startsWith(QStringLiteral("Registry Error: ")), "registry error text");
            ok &= check(!s.text.contains(QStringLiteral("second")) && !s.text.contains(QStringLiteral("third")),
                        "secret not shown");
        }
        ok &= check(store.ReadConnection().description == QStringLiteral("backend=postgres;host=a"), "old value");
        return ok;
    });
}

// The machine's administrator who is not root (a member of the administrators' group) saves the connection
// once the site folder has been set up as the README says; before, the message names the folder, the
// group that needs write access and the command.
TEST_F(RegIniSettingsTest, AnAdministratorWhoIsNotRootSavesOnceTheSiteFolderIsSetUp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the administrator is a child process that drops to the account nobody";
    const QString admins = QStringLiteral("users");
    // The result of groupId is dereferenced directly, so the group users must exist on the machine
    // running the test.
    const gid_t adminGid = *groupId(admins);
    const QString folder = siteSettingsFolder();
    // Root set the site up: its settings and the password, both root's.
    writeIni(systemSettingsPath(), "AdminGroup=" + admins.toLocal8Bit() + "\nDatabaseGroup=" + admins.toLocal8Bit() + "\n");
    ASSERT_TRUE(store.SaveConnection1({QStringLiteral("backend=postgresql;host=old"), QStringLiteral("old pw")}));
    ASSERT_TRUE(dialogs.shown.isEmpty());
    // Everyone may reach the site folder, as /etc/xdg.
    for (QString dir = folder; dir.startsWith(env.root()); dir = QFileInfo(dir).absolutePath())
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    const StoredConnection next{QStringLiteral("backend=postgresql;host=db.lab.local"), QStringLiteral("new pw")};

    // As nobody with users added as a group, IsUserAdmin must be true, yet the save fails because
    // the site folder is still root's. The message gives the folder, the group and the install
    // command, and both files stay as they were.
    kvtest::expectAsNobody({adminGid}, [&] {
        using kvtest::check;
        kvtest::RecordingDialogs shown;
        const QByteArray before = fileBytes(systemSettingsPath()) + fileBytes(connectionSecretPath());
        bool ok = check(IsUserAdmin(), "a member of the administrators' group");
        ok &= check(!RegIniSettings(shown).SaveConnection1(next), "not saved before the set-up");
        const QString expected = QStringLiteral("Registry Error: The site settings folder %1 cannot be written by nobody: "
                                                "the machine's administrators, the group users, need write access to "
                                                "it. As root, run once: install -d -m 775 -g users \"%1\"")
                                     .arg(folder);
        ok &= check(shown.texts() == QStringList{expected}, "the folder, the group and the command");
        if (!shown.shown.isEmpty())
            std::fprintf(stderr, "shown: %s\n", qPrintable(shown.texts().join(QLatin1Char('|'))));
        ok &= check(fileBytes(systemSettingsPath()) + fileBytes(connectionSecretPath()) == before, "nothing changed");
        return ok;
    });

    // The set-up, as root.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), siteFolderSetupCommand(admins)}), 0);

    // Once siteFolderSetupCommand has run as root, the same save by the same account succeeds
    // without a message.
    kvtest::expectAsNobody({adminGid}, [&] {
        using kvtest::check;
        kvtest::RecordingDialogs shown;
        bool ok = check(RegIniSettings(shown).SaveConnection1(next), "saved after the set-up");
        ok &= check(shown.shown.isEmpty(), "no message");
        if (!shown.shown.isEmpty())
            std::fprintf(stderr, "shown: %s\n", qPrintable(shown.texts().join(QLatin1Char('|'))));
        return ok;
    });
    // Every lab user reads the new connection; the password only through the database group.
    const StoredConnection got = store.ReadConnection();
    EXPECT_EQ(got.description, next.description);
    EXPECT_EQ(got.secret, next.secret);
    EXPECT_EQ(secretMode(), 0640u);
    // The password file is 0640 with group users, so it is readable through the database group.
    EXPECT_EQ(secretGroup(), adminGid);
    EXPECT_EQ(adminGroupName(), admins) << "the other site settings are kept";
    QFileInfo settingsFile(systemSettingsPath());
    // The rewritten site settings file must stay readable by others, so every lab user still gets
    // the description.
    EXPECT_TRUE(settingsFile.permissions().testFlag(QFileDevice::ReadOther));

    // The README gives the same command for the site folder of an installed program.
    setSiteConfigRootForTests({});
    // KV_SOURCE_DIR locates the README. With the test site root cleared, the README must contain
    // sudo followed by the setup command for the kelvora-admin group.
    QFile readme(QString::fromLocal8Bit(qgetenv("KV_SOURCE_DIR")) + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(readme.readAll()).contains(QStringLiteral("sudo ") + siteFolderSetupCommand(QStringLiteral("kelvora-admin"))));
}
