// Every file the program writes, written on a real full disk (a small tmpfs of the test's own, filled to
// its last byte): the writer answers failure with the system's reason, names the file where it shows a
// message, leaves an older file under the name as it was and no temporary file behind. Once there is
// room again the same writer writes the file.
#include "core/eventlog.h"
#include "core/filesave.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "datastore/connection.h"
#include "datastore/dialect.h"
#include "datastore/rundata.h"
#include "datastore/runjournal.h"
#include "fixturedb.h"
#include "testdatabase.h"
#include "instrument/memorylog.h"
#include "instrument/portlist.h"
#include "instrument/techtrace.h"
#include "reportlib/connection.h"
#include "reportlib/reportdata.h"
#include "reportlib/reports.h"
#include "service/gridexport.h"
#include "widgets/graphoptions.h"

#include "fakeclock.h"
#include "fulldisk.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace kv;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What a writer answered: done or not, and what it said (its message, or its reason).
struct Outcome {
    bool done = false;
    QString said;
};

class FullDiskWriters : public ::testing::Test {
protected:
    kvtest::TempEnv env;
    kvtest::FullDisk disk;
    kvtest::FakeClock clock;
    kvtest::RecordingDialogs dialogs;
    SharedState st;

    QString lastShown() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }
};

TEST_F(FullDiskWriters, AWriteTheDiskRefusesIsAFailureWithItsReasonAndTheOldFileStays)
{
    if (!disk.enter(env.path(QStringLiteral("disk")), "4m")) {
        if (!disk.skipped().isEmpty())
            GTEST_SKIP() << disk.skipped().toStdString();
        return;
    }
    const QString root = disk.path();
    // The settings, the connection's password file and the data folders live on the disk.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    setSiteConfigRootForTests(root + QStringLiteral("/xdg"));
    st.com_app_data_path = root + QStringLiteral("/PLlog/");
    QDir().mkpath(st.com_app_data_path);
    st.LogPathAndFileName = root + QStringLiteral("/VKTMemLog/errorLog_01_15_2026.txt");
    RegIniSettings settings(dialogs);
    settings.CreateNewRegIniFile(false, QString());
    MemoryLog memoryLog(st, clock, dialogs);
    TechSupportTrace trace(st);
    trace.addLine(QStringLiteral("Recording All Data"));

    // A database and a report of its first run, beside the disk.
    const kvtest::SqliteDatabase live =
        kvtest::createSqliteDatabase(env.path(QStringLiteral("live.db")), QStringLiteral("fulldisk-live"));
    const kvtest::ReportFixture fx = kvtest::seedReportFixture(live.db, *makeDialect(Backend::SQLite));
    QString error;
    ASSERT_TRUE(openReportConnection(QStringLiteral("fulldisk-report"), live.connectionText, &error)) << error.toStdString();
    ReportModuleState reportState;
    ReportData report;
    ASSERT_TRUE(RawDataReport(QSqlDatabase::database(QStringLiteral("fulldisk-report"), false), fx.quickTestRun,
                              reportState, report, &error))
        << error.toStdString();
    ConnectionDescription liveDb;
    liveDb.backend = Backend::SQLite;
    liveDb.database = env.path(QStringLiteral("live.db"));

    RawDataRow point;
    point.DataID = 7;
    point.viscosity = 82.5;
    point.testtime = QStringLiteral("00:05.0");
    point.CreateDate = clock.now();
    GridTable grid{QStringLiteral("Linearity"), {QStringLiteral("Speed (rpm)"), QStringLiteral("Torque (%)")},
                   {{300.0, 12.5}, {600.0, 25.0}}, QString()};
    GraphOptions options;
    QDir().mkpath(QFileInfo(st.LogPathAndFileName).absolutePath());
    int writes = 0; // each write of a case something new, so that a written file differs from the old one

    const QString enospc = systemReason(ENOSPC);
    struct Case {
        const char *writer;
        QString file;
        std::function<Outcome()> write;
        // Where a message shows the failure, the file it names; empty where the writer answers its reason.
        QString named;
        QString reason;
    };
    // Others may write the disk's root (a tmpfs): the rows go into the user's own folder in it.
    const QString rows = root + QStringLiteral("/kelvora2012-%1/unstored_run_7.csv").arg(::getuid());
    // The rows file of a run whose rows wait: each write adds the rows that wait since the last one.
    RunRowsJournal journal(7, QStringLiteral("sqlite /lab/kelvora.db"), {root}, QStringLiteral("unstored_run_7.csv"));
    const QString graph = root + QStringLiteral("/GraphOption/Default.ini");
    const QString traceLog = root + QStringLiteral("/trace.LOG");
    const QString backup = root + QStringLiteral("/KelvoraDB_Backup/daily.bak");
    QDir().mkpath(QFileInfo(backup).absolutePath());
    QDir().mkpath(QFileInfo(graph).absolutePath());
    const QString workbook = root + QStringLiteral("/report.xlsx");
    const QString gridBook = root + QStringLiteral("/grid.xlsx");
    std::vector<Case> cases = {
        {"rows file", rows,
         [&] {
             point.testtime = QStringLiteral("00:%1.0").arg(++writes);
             // More than the slack of the file's last page, which a full disk still gives.
             point.rawdata = QString(8192, QLatin1Char('r'));
             const RunJob job{RunTables::Permanent, point};
             const bool done = journal.append({&job}, {&job});
             return Outcome{done, journal.error()};
         },
         rows, enospc},
        {"password file", connectionSecretPath(),
         [&] {
             const bool done = settings.SaveConnection1(
                 {QStringLiteral("backend=postgres;host=lab%1").arg(++writes), QStringLiteral("secret %1").arg(writes)});
             return Outcome{done, lastShown()};
         },
         connectionSecretPath(), enospc},
        {"graph options", graph,
         [&] {
             Outcome o;
             options.Title_text = QStringLiteral("Title %1").arg(++writes);
             o.done = writeGraphOptionsFile(graph, options, &o.said);
             return o;
         },
         {}, enospc},
        {"event log", st.com_app_data_path + QString::fromLatin1(EventLogFileName),
         [&] {
             Outcome o;
             o.done = AddLogEntry(st, clock, QStringLiteral("Calibration Complete: %1").arg(++writes), 0, 0, &o.said);
             return o;
         },
         {}, enospc},
        {"settings", userSettingsPath(),
         [&] {
             const bool done = settings.SaveIniSettings(rtInteger, QStringLiteral("Options"), QStringLiteral("Style"), ++writes);
             return Outcome{done, lastShown()};
         },
         userSettingsPath(), enospc},
        {"active port setting", userSettingsPath(),
         [&] {
             Outcome o;
             o.done = PutActivePortinregistry(++writes, &o.said);
             return o;
         },
         {}, enospc},
        {"memory log", st.LogPathAndFileName,
         [&] {
             dialogs.shown.clear();
             // More than the room left in the file's last block.
             const bool done = memoryLog.LogVKT(QStringLiteral("Write %1").arg(++writes), QString(5000, QLatin1Char('x')));
             return Outcome{done, lastShown()};
         },
         st.LogPathAndFileName, enospc},
        {"trace", traceLog,
         [&] {
             trace.addLine(QStringLiteral("line %1").arg(++writes));
             QFile::setPermissions(traceLog, QFile::ReadOwner | QFile::WriteOwner);
             const bool done = trace.savelog_bitemClick(root + QStringLiteral("/trace.txt"), dialogs);
             return Outcome{done, lastShown()};
         },
         traceLog, enospc},
        {"database backup", backup,
         [&] {
             try {
                 makeDialect(Backend::SQLite)->backupDatabase(liveDb, QString(), backup, {});
                 return Outcome{true, {}};
             } catch (const DbError &e) {
                 return Outcome{false, e.text()};
             }
         },
         backup, QStringLiteral("database or disk is full")},
        {"workbook", workbook,
         [&] {
             Outcome o;
             o.done = WriteReport(QSqlDatabase::database(QStringLiteral("fulldisk-report"), false), report, reportState,
                                  workbook, &o.said);
             return o;
         },
         workbook, enospc},
        {"grid export", gridBook,
         [&] {
             Outcome o;
             grid.footer = QStringLiteral("Export %1").arg(++writes);
             o.done = ExportGrid(grid, gridBook, &o.said);
             return o;
         },
         gridBook, enospc},
    };
    // pg_dump writes the archive of a PostgreSQL database.
    std::unique_ptr<kvtest::TestDatabase> server;
    if (kvtest::pgServer())
        server = std::make_unique<kvtest::TestDatabase>(Backend::PostgreSQL);
    else if (!kvtest::pgOptOut())
        ADD_FAILURE() << "KV_PG_HOST is not set: the PostgreSQL backup needs the server that scripts/test starts "
                         "(or KV_PG_OPTOUT=1 to leave it out by hand)";
    const QString archive = root + QStringLiteral("/KelvoraDB_Backup/server.bak");
    if (server)
        cases.push_back({"PostgreSQL backup", archive,
                         [&] {
                             try {
                                 makeDialect(Backend::PostgreSQL)->backupDatabase(server->description(), QString(), archive, {});
                                 return Outcome{true, {}};
                             } catch (const DbError &e) {
                                 return Outcome{false, e.text()};
                             }
                         },
                         archive, enospc});

    // With room: each writer writes its file; that is the older file the full disk must not touch.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        const Outcome o = c.write();
        ASSERT_TRUE(o.done) << o.said.toStdString();
        ASSERT_TRUE(QFileInfo(c.file).size() > 0);
    }
    const auto folderListing = [&] {
        QStringList all;
        for (const QFileInfo &fi : QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            all << (fi.isDir() ? QDir(fi.filePath()).entryList(QDir::Files | QDir::Hidden) : QStringList{fi.fileName()});
        return all;
    };

    disk.fill();
    const QStringList filesBefore = folderListing();
    QByteArray settingsBefore = fileBytes(userSettingsPath());
    ASSERT_TRUE(settingsBefore.contains("Current=6")) << settingsBefore.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        const QByteArray before = fileBytes(c.file);
        dialogs.shown.clear();
        const Outcome o = c.write();
        EXPECT_FALSE(o.done) << "reported done on a full disk";
        EXPECT_TRUE(o.said.contains(c.reason)) << o.said.toStdString();
        if (!c.named.isEmpty()) {
            EXPECT_TRUE(o.said.contains(QDir::toNativeSeparators(c.named))) << o.said.toStdString();
        }
        EXPECT_EQ(fileBytes(c.file), before) << "the older file was changed";
    }
    EXPECT_EQ(folderListing(), filesBefore) << "a temporary file was left behind";

    // With room again: the refused setting was not kept anywhere to be written with the next one.
    disk.makeRoom();
    ASSERT_TRUE(PutActivePortinregistry(99, &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(userSettingsPath()), settingsBefore.replace("Current=6", "Current=99"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        const Outcome o = c.write();
        EXPECT_TRUE(o.done) << o.said.toStdString();
    }
    closeConnection(QStringLiteral("fulldisk-report"));
}

// A disk with a little room left, less than a whole file: the disk takes the first bytes and refuses
// the rest. QSettings reports such a file written (and leaves it empty); a short write(2) that is not
// written again leaves it cut short.
TEST_F(FullDiskWriters, AFileLargerThanTheRoomLeftIsNotWrittenInPart)
{
    if (!disk.enter(env.path(QStringLiteral("disk")), "1m")) {
        if (!disk.skipped().isEmpty())
            GTEST_SKIP() << disk.skipped().toStdString();
        return;
    }
    const QString big(6000, QLatin1Char('x'));
    std::vector<RunJob> rows;
    for (int i = 0; i < 200; ++i) {
        RawDataRow r;
        r.DataID = 7;
        r.testtime = QStringLiteral("%1:00.0").arg(i);
        r.rawdata = big.left(100);
        rows.push_back({RunTables::Permanent, r});
    }
    RunRowsJournal journal(7, QStringLiteral("sqlite /lab/kelvora.db"), {disk.path()}, QStringLiteral("unstored_run_7.csv"));
    struct Case {
        const char *writer;
        QString file;
        std::function<bool(int, QString *)> write; // the n-th content of the file
    } cases[] = {
        {"settings", disk.path() + QStringLiteral("/config/settings.ini"),
         [&](int n, QString *why) {
             return changeSettingsFile(
                 disk.path() + QStringLiteral("/config/settings.ini"),
                 [&](QSettings &s) { s.setValue(QStringLiteral("Site/Notes%1").arg(n), big); }, why);
         }},
        {"rows file", disk.path() + QStringLiteral("/kelvora2012-%1/unstored_run_7.csv").arg(::getuid()),
         [&](int, QString *why) {
             std::vector<const RunJob *> all;
             for (const RunJob &j : rows)
                 all.push_back(&j);
             const bool done = journal.append(all, all);
             *why = journal.error().section(QStringLiteral(": "), -1);
             return done;
         }},
    };
    for (const Case &c : cases) {
        QString why;
        ASSERT_TRUE(c.write(1, &why)) << c.writer << ": " << why.toStdString();
    }
    disk.fill();
    // Free a page: room for a lock or the first bytes of a file, not for a whole one.
    QFile filler(disk.path() + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.resize(filler.size() - 4096));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        const QByteArray before = fileBytes(c.file);
        QString why;
        EXPECT_FALSE(c.write(2, &why));
        EXPECT_EQ(why, systemReason(ENOSPC));
        EXPECT_EQ(fileBytes(c.file), before);
    }
}

} // namespace
