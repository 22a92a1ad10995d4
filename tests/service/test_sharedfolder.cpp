// A data folder the lab's group may write, used by two real accounts: the technician (nobody) runs the
// program, another member of the group (daemon) has put something at the names of the technician's
// memory log, event log and graph options. Nothing of the technician's is ever written through what the
// other put there, the files land in the technician's own folder, the technician is told once, and the
// memory log viewer lists the logs.
#include "core/datafolders.h"
#include "core/eventlog.h"
#include "core/ownfiles.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "core/useradmin.h"
#include "instrument/memorylog.h"
#include "service/memlogfiles.h"
#include "widgets/graphoptions.h"

#include "asuser.h"
#include "fakeclock.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kv;
using kvtest::check;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           ::fchmod(f.handle(), mode) == 0;
}

void own(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << qPrintable(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

// What is put at the three names before the technician's program starts, and by whom.
enum class Planted { LinkToTechniciansFile, OtherMembersFile, TechniciansOwnFile };

} // namespace

TEST(SharedDataFolder, NothingOfTheTechniciansIsWrittenThroughWhatAnotherMemberPutThere)
{
    // Running code as two other accounts and changing owners with chown both need effective uid 0,
    // so without root the whole test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "two accounts need root: the test runs the technician and another member of the group "
                        "as child processes of their own";
    // Both a second real account and the group "users" must exist on the machine; without either,
    // the shared-folder setup cannot be built.
    const std::optional<kvtest::Account> other = kvtest::otherAccount();
    const std::optional<gid_t> users = groupId(QStringLiteral("users"));
    if (!other || !users)
        GTEST_SKIP() << "no second account (daemon) or no group users";
    // The technician runs with NobodyId as both uid and gid. The group "users" is added as a
    // supplementary group when the code runs.
    const kvtest::Account technician{kvtest::NobodyId, kvtest::NobodyId};
    // The technician's own subfolder is expected to be named from their uid. In the moved cases
    // every file is expected there, inside the folder of the name it replaces.
    const QString ownFolder = QStringLiteral("kelvora2012-%1").arg(kvtest::NobodyId);
    // The day's memory log name must agree with the fake clock set further down. If the clock's
    // day changes, this name must change with it.
    const QString day = QStringLiteral("errorLog_03_09_2012.txt");

    // In the link case the planted name itself is not expected in the viewer's list. In the other
    // member's case, that member's real file is listed after the technician's own copy.
    const struct {
        const char *what;
        Planted planted;
        bool moved;            // the technician's files go to their own folder
        QStringList listed;    // what the memory log viewer lists, newest first
    } cases[] = {
        {"a link to a file of the technician's", Planted::LinkToTechniciansFile, true,
         {ownFolder + '/' + day, "errorLog_03_08_2012.txt"}},
        {"a file of the other member's", Planted::OtherMembersFile, true,
         {ownFolder + '/' + day, day, "errorLog_03_08_2012.txt"}},
        {"the technician's own files of an earlier start", Planted::TechniciansOwnFile, false,
         {day, "errorLog_03_08_2012.txt"}},
    };
    // Each case gets a fresh TempEnv, so nothing planted or written in one case is seen by the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempEnv env;
        // The temporary root is owned by root with mode 0755. Both accounts can reach what lies
        // below it, but neither can change it.
        own(env.root(), 0, 0, 0755);
        // The site's data folder: the lab's group may write it and every folder in it.
        const QString lab = env.path(QStringLiteral("lab"));
        const QString site = systemSettingsPath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(site).absolutePath()));
        // The site settings file points DataFolder at lab. The data paths filled below are then
        // expected to lie under lab, as the assertion after them checks.
        ASSERT_TRUE(writeBytes(site, "DataFolder=" + QFile::encodeName(lab) + "\n", 0644));
        // Walks from the settings file's folder up towards the temporary root, stopping before it,
        // and makes each folder root's with mode 0755.
        for (QString dir = QFileInfo(site).absolutePath(); dir != env.root(); dir = QFileInfo(dir).absolutePath())
            own(dir, 0, 0, 0755);
        SharedState paths;
        fillDataPaths(paths);
        const QString memLog = dataFolderPath(DataSubFolder::VKTMemLog);
        ASSERT_TRUE(memLog.startsWith(lab));
        for (const QString &dir : {memLog, paths.com_app_data_path, paths.GraphOption_path})
            ASSERT_TRUE(QDir().mkpath(dir));
        // Walks from memLog up to lab, stopping before lab. cleanPath drops a trailing slash so
        // that absolutePath gives the parent: lab/a/b/ becomes lab/a/b, then lab/a, then lab ends
        // the loop. Each folder gets group users and mode 02775: setgid, so new entries take the
        // group, and group-writable.
        for (QString dir = memLog; dir.size() > lab.size(); dir = QFileInfo(QDir::cleanPath(dir)).absolutePath())
            own(dir, 0, *users, 02775);
        // lab itself is left out by the loop above, so it gets the same owner and mode here, along
        // with the event-log and graph-options folders.
        for (const QString &dir : {paths.com_app_data_path, paths.GraphOption_path, lab})
            own(dir, 0, *users, 02775);
        // The technician's home and a file of theirs.
        const QString home = env.path(QStringLiteral("home"));
        // A link planted at the three names points at this file. Any write through the link would
        // change profileText, which is checked afterwards.
        const QString profile = home + QStringLiteral("/.profile");
        const QByteArray profileText = "export PATH=$HOME/bin:$PATH\n";
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(writeBytes(profile, profileText, 0644));
        own(home, technician.uid, technician.gid, 0755);
        own(profile, technician.uid, technician.gid, 0644);

        // The three names the program writes: the day's memory log, the event log and the user's
        // graph options file.
        const QStringList names = {memLog + day, paths.com_app_data_path + QString::fromLatin1(EventLogFileName),
                                   paths.GraphOption_path + QString::fromLatin1(kUserGraphFile)};
        const QByteArray theirs = "a file of the other member's\n";
        const QByteArray earlier = "from an earlier start\n";
        // A colleague's log of the day before, which the viewer lists.
        ASSERT_TRUE(kvtest::asAccount(*other, {*users}, [&] {
            return writeBytes(memLog + QStringLiteral("errorLog_03_08_2012.txt"), "a colleague's log\n", 0664);
        }));
        // Planting runs as the technician for the earlier-start case and as the other member
        // otherwise. It returns false at the first name it cannot make.
        ASSERT_TRUE(kvtest::asAccount(c.planted == Planted::TechniciansOwnFile ? technician : *other, {*users}, [&] {
            for (const QString &name : names) {
                // Either a symbolic link to the technician's profile, or a regular group-writable
                // file holding the other member's text or the earlier-start text.
                const bool done = c.planted == Planted::LinkToTechniciansFile
                                      ? QFile::link(profile, name)
                                      : writeBytes(name, c.planted == Planted::OtherMembersFile ? theirs : earlier, 0664);
                if (!done)
                    return false;
            }
            return true;
        }));

        // Everything from here runs as the technician, with users as a supplementary group.
        kvtest::expectAsNobody({*users}, [&] {
            QStringList told;
            // Notices are collected into a local list. The teller is cleared before returning,
            // because the lambda refers to told, which goes out of scope.
            setOwnFolderTeller([&told](const QString &text) { told << text; });
            kvtest::FakeClock clock{QDateTime(QDate(2012, 3, 9), QTime(14, 5, 7))};
            kvtest::RecordingDialogs dialogs;
            SharedState st;
            fillDataPaths(st);
            // The log is opened before the MemoryLog writes to it. Exactly three entries are
            // written, so the count checked later is 3.
            bool ok = check(OpenMemoryLog(st, clock), "the day's memory log is opened");
            MemoryLog log(st, clock, dialogs);
            for (int i = 0; i < 3; ++i)
                ok &= check(log.LogVKT(QStringLiteral("Entry"), QStringLiteral("|one entry|")), "an entry is written");
            ok &= check(AddLogEntry(st, clock, QStringLiteral("Calibration Complete: 42"), 2, 5), "the event is written");
            GraphOptions options;
            options.Title_text = QStringLiteral("The technician's title");
            ok &= check(writeGraphOptionsFile(names[2], options), "the graph options are written");

            // Where each went: the name in the shared folder, or the same name in the technician's own folder.
            QStringList written;
            // Each name is mapped to where it should have landed, e.g. in a moved case the memory
            // log becomes memLog's folder plus ownFolder plus day.
            for (const QString &name : names) {
                const QFileInfo fi(name);
                written << (c.moved ? fi.absolutePath() + '/' + ownFolder + '/' + fi.fileName() : name);
            }
            ok &= check(st.LogPathAndFileName == written[0], "the memory log's path is where it is written");
            ok &= check(bytesOf(written[0]).count("Action: Entry") == 3, "every memory log entry is there");
            ok &= check(bytesOf(written[1]).contains("Calibration Complete: 42"), "the event line is there");
            ok &= check(bytesOf(written[2]).contains("The technician's title"), "the graph options are there");
            // Reading back through ownCopyOr on the shared name must give the same place the
            // options were written to.
            ok &= check(ownCopyOr(names[2]) == written[2], "the graph options are read back from there");
            // An earlier start's own log is kept and appended to, so its old text still comes
            // first.
            if (c.planted == Planted::TechniciansOwnFile)
                ok &= check(bytesOf(written[0]).startsWith(earlier), "the own log is appended as before");

            ok &= check(bytesOf(profile) == profileText, "the technician's file is unchanged");
            // The home must hold only .profile afterwards: following a link must not create
            // anything next to the file it points at.
            ok &= check(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                            QStringList{QStringLiteral(".profile")},
                        "nothing is made in the technician's home");
            // The other member's three files keep exactly their planted text.
            if (c.planted == Planted::OtherMembersFile)
                for (const QString &name : names)
                    ok &= check(bytesOf(name) == theirs, "the other member's file is unchanged");

            // One notice covers all three files together; nothing is told when the technician's
            // own files are reused.
            ok &= check(told.size() == (c.moved ? 1 : 0), "told once when the files moved, else not at all");
            if (c.moved && !told.isEmpty()) {
                std::fprintf(stderr, "told: %s\n", qPrintable(told[0]));
                // The notice begins by naming the folder, with native separators, in which the log
                // is now kept.
                ok &= check(told[0].startsWith(QStringLiteral("The memory log is kept in your own folder ") +
                                               QDir::toNativeSeparators(memLog + ownFolder)),
                            "the notice names the log and the folder it is kept in");
                // The reason given depends on what was planted: another user's file, or a symbolic
                // link.
                ok &= check(told[0].contains(c.planted == Planted::OtherMembersFile ? "it belongs to another user"
                                                                                    : "it is a symbolic link"),
                            "the notice says why");
            }
            ok &= check(dialogs.shown.isEmpty(), "no box");

            // The viewer is opened on the log path the program ended up with. Its list order is
            // checked exactly against the case's expected list.
            MemoLog viewer(st.LogPathAndFileName);
            viewer.FormShow();
            std::fprintf(stderr, "listed: %s\n", qPrintable(viewer.files().join(QStringLiteral(", "))));
            ok &= check(viewer.files() == c.listed, "the viewer lists the day's own log first and the shared logs");
            ok &= check(viewer.text().count(QStringLiteral("Action: Entry")) == 3, "and shows the day's log");
            setOwnFolderTeller({});
            return ok;
        });
    }
}
