// Backup and restore, the database utilities, lookup lists and the company row, on a SQLite file and on
// the PostgreSQL server.
#include "datastore/backup.h"
#include "datastore/datamodule.h"
#include "datastore/dbutilities.h"
#include "datastore/lookuplists.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include "recordingdialogs.h"
#include "testdatabase.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

// Fixture run once per back end: SetUp builds a fresh test database with two products and a
// company name, and the helpers read and write it through that database's dialect. When the back
// end cannot be reached, tdb stays null.
class BackupTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // An unreachable back end leaves tdb unset; UtilitiesTest::SetUp checks for this before it
        // builds on it.
        if (!kvtest::backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        // The two seeded products are what state() lists first; later tests take state().mid(0, 2)
        // as exactly these rows.
        exec(QStringLiteral("INSERT INTO qor_products (name) VALUES ('Alpha'), ('Beta')"));
        exec(QStringLiteral("UPDATE qor_companyinfo SET company = 'ACME Labs'"));
    }

    QSqlDatabase db() const { return tdb->db(); }
    const Dialect &d() const { return tdb->dialect(); }
    void exec(const QString &sql, const SqlBinds &binds = {}) const { execSql(db(), d(), sql, binds); }
    // When scalar yields nothing, the result is an invalid QVariant, so toInt() gives 0 and
    // toString() gives an empty string.
    QVariant one(const QString &sql) const { return scalar(db(), d(), sql).value_or(QVariant()); }

    // What a restore must bring back, read on a fresh connection.
    QStringList state()
    {
        // The connection is opened under its own name, "state", apart from the one the helpers
        // use.
        const QSqlDatabase c = tdb->connect(QStringLiteral("state"));
        // The list holds one "id=name" entry per product in id order, then the company, then dbid.
        // Tests rely on this order: last() is the structure version and mid(0, 2) is the seeded
        // products.
        QStringList out;
        QSqlQuery q = execSql(c, d(), QStringLiteral("SELECT id, name FROM qor_products ORDER BY id"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        // The company is trimmed, so trailing blanks stored with it do not count as a difference
        // between two states.
        out << scalar(c, d(), QStringLiteral("SELECT company FROM qor_companyinfo")).value_or(QVariant()).toString().trimmed();
        out << scalar(c, d(), QStringLiteral("SELECT dbid FROM qor_vktid")).value_or(QVariant()).toString();
        return out;
    }

    // Touches the products (one deleted, one added) and the company row, but not dbid, so state()
    // differs from the seeded one in its product entries and its company entry.
    void change()
    {
        exec(QStringLiteral("DELETE FROM qor_products WHERE name = 'Alpha'"));
        exec(QStringLiteral("INSERT INTO qor_products (name) VALUES ('Gamma')"));
        exec(QStringLiteral("UPDATE qor_companyinfo SET company = 'Changed'"));
    }

    // Every path is inside the fixture's own temporary folder, which is removed with the fixture;
    // "full.bak" is the default name.
    QString backupFile(const QString &name = QStringLiteral("full.bak")) const { return folder.filePath(name); }

    void backup(const QString &file)
    {
        // Each percentage passed to the progress callback is stored in percents, so a test can
        // check that the last report was 100.
        d().backupDatabase(tdb->description(), QString(), file, [this](int p, const QString &) { percents << p; });
    }
    // Restores with an empty password and no progress callback.
    void restore(const QString &file) { d().restoreDatabase(tdb->description(), QString(), file, {}); }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    QTemporaryDir folder;
    QList<int> percents;
};

std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return kvtest::backendName(info.param); }

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A failing ASSERT inside a void helper only returns from the helper; the calling test carries
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST_P(BackupTest, RestoreBringsBackTheDataOfTheBackup)
{
    const QStringList before = state();
    backup(backupFile());
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);
    // After a successful backup no file named "<backup>.part" may be left beside it.
    EXPECT_FALSE(QFileInfo::exists(backupFile() + QStringLiteral(".part")));
    // The format is read from the file's content and must match the back end it was made from.
    EXPECT_EQ(recogniseBackup(backupFile()), GetParam() == Backend::SQLite ? BackupFormat::SQLite : BackupFormat::PostgreSQL);

    change();
    // This makes sure change() really altered the data, so the equality after the restore proves
    // something.
    ASSERT_NE(state(), before);
    restore(backupFile());
    EXPECT_EQ(state(), before);
    // The restored database takes new rows with fresh ids.
    exec(QStringLiteral("INSERT INTO qor_products (name) VALUES ('Delta')"));
    // The restore brings back two products and Delta is added. Three distinct ids show that Delta
    // did not get the id of a restored row.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(DISTINCT id) FROM qor_products")).toInt(), 3);
}

TEST_P(BackupTest, DamagedBackupIsRefusedAndTheDataStays)
{
    backup(backupFile());
    change();
    const QStringList changed = state();
    // Each damaged copy below is derived from this valid backup, so its header is right for this
    // back end.
    const QByteArray good = readAll(backupFile());
    // The three damages: the first 60% of the file (a 10000-byte backup keeps 6000 bytes); the
    // first 16 bytes followed by 0x5a filler up to the full size; and the 16-byte head alone. Each
    // must be refused with DbError while the changed data stays as it is.
    const struct {
        const char *name;
        QByteArray content;
    } damaged[] = {
        {"cut.bak", good.left(good.size() * 6 / 10)},
        {"garbage.bak", good.left(16) + QByteArray(good.size() - 16, '\x5a')},
        {"header-only.bak", good.left(16)},
    };
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.name);
        writeAll(backupFile(QString::fromLatin1(c.name)), c.content);
        // The restore must throw rather than report success on any of the three files.
        EXPECT_THROW(restore(backupFile(QString::fromLatin1(c.name))), DbError);
        EXPECT_EQ(state(), changed);
    }
}

TEST_P(BackupTest, BackupOfAnotherBackEndIsRefusedBeforeAnythingChanges)
{
    const QStringList before = state();
    const struct {
        const char *name;
        QByteArray head;
        Backend of;
    } files[] = {
        {"sqlite.bak", QByteArray("SQLite format 3", 16) + QByteArray(4096, '\0'), Backend::SQLite},
        {"postgres.bak", QByteArray("PGDMP\x01\x0e\x00\x04\x08\x01", 10) + QByteArray(4096, '\0'), Backend::PostgreSQL},
        {"sqlserver.bak", QByteArray("TAPE") + QByteArray(4096, '\0'), Backend::SQLServer},
    };
    for (const auto &f : files) {
        // The file of the back end under test is skipped, because it would be taken as this back
        // end's own backup.
        if (f.of == GetParam())
            continue;
        SCOPED_TRACE(f.name);
        writeAll(backupFile(QString::fromLatin1(f.name)), f.head);
        try {
            restore(backupFile(QString::fromLatin1(f.name)));
            ADD_FAILURE() << "restored";
        } catch (const DbError &e) {
            // The message names only the file name, not its folder, and then the back ends'
            // titles: first the file's, then the database's.
            EXPECT_EQ(e.text(), QStringLiteral("The file \"%1\" is a backup of a %2 database; it cannot be restored into this "
                                               "%3 database.")
                                    .arg(QString::fromLatin1(f.name), backendTitle(f.of), backendTitle(GetParam())));
        }
        EXPECT_EQ(state(), before);
    }
}

TEST_P(BackupTest, AFailedBackupLeavesTheOlderFileInPlace)
{
    // An older backup already sits at the target name.
    writeAll(backupFile(), "the older backup");
    ConnectionDescription gone = tdb->description();
    // A database name that does not exist makes the backup fail.
    gone.database += QStringLiteral("_missing");
    EXPECT_THROW(d().backupDatabase(gone, QString(), backupFile(), {}), DbError);
    // The failure must leave the older file's content untouched.
    EXPECT_EQ(readAll(backupFile()), QByteArray("the older backup"));
    // The folder lists hidden entries too, so no temporary or partial file may remain; full.bak
    // must be its only entry.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("full.bak")});
}

// In a backup folder others may write (a lab's group), what someone else put at the backup's name is neither
// replaced nor written through: the backup is refused with why. The user's own older backup is replaced,
// and the copy is made where no one else may reach it, with nothing left behind.
TEST_P(BackupTest, InASharedFolderOnlyTheUsersOwnBackupIsReplaced)
{
    // 01777 makes the folder writable by everyone, with the sticky bit set, as a shared group
    // folder would be.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 01777), 0);
    // The user's notes live in a separate folder, outside the backup folder, so writing through a
    // planted link would show up there.
    QTemporaryDir home;
    const QString notes = home.filePath(QStringLiteral("notes.txt"));
    writeAll(notes, "the user's notes");
    // Each case plants something at the backup's name. reason is the text the refusal must give,
    // or nullptr when the backup must replace what is there.
    const struct {
        const char *what;
        std::function<void(const QString &)> plant;
        const char *reason; // nullptr: the backup is made
    } cases[] = {
        {"a link to a file of the user's", [&](const QString &name) { ASSERT_TRUE(QFile::link(notes, name)); },
         "it is a symbolic link"},
        {"another user's backup",
         [](const QString &name) {
             // The file is given to uid 65534 and made writable by everyone, so only its owner,
             // not its mode, can be the reason for the refusal.
             writeAll(name, "their backup");
             ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0666), 0);
         },
         "it belongs to another user"},
        {"the user's own older backup", [](const QString &name) { writeAll(name, "the older backup"); }, nullptr},
    };
    // Collects the file names planted, in order; this list becomes the expected listing of the
    // shared folder.
    QStringList names;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without root the second case is skipped. Because names are numbered by names.size(), the
        // numbering stays contiguous: 0.bak and 1.bak, not 0.bak and 2.bak.
        if (std::string(c.what) == "another user's backup" && ::geteuid() != 0)
            continue; // giving a file to another user needs root
        const QString name = backupFile(QStringLiteral("%1.bak").arg(names.size()));
        names << QFileInfo(name).fileName();
        c.plant(name);
        // For the link case readAll follows the link, so before holds the notes, and the check
        // below proves that nothing was written through the link.
        const QByteArray before = readAll(name);
        if (c.reason) {
            try {
                backup(name);
                ADD_FAILURE() << "the backup was made";
            } catch (const DbError &e) {
                // The message carries the full path of the refused file and the reason from the
                // case.
                EXPECT_EQ(e.text(), QStringLiteral("The backup file %1 cannot be written: %2").arg(name, QLatin1String(c.reason)));
            }
            EXPECT_EQ(readAll(name), before);
        } else {
            backup(name);
            EXPECT_EQ(recogniseBackup(name), GetParam() == Backend::SQLite ? BackupFormat::SQLite : BackupFormat::PostgreSQL);
        }
    }
    // The link's target is untouched, and nothing new appeared in the folder that holds it.
    EXPECT_EQ(readAll(notes), QByteArray("the user's notes"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.txt")});
    // The backup leaves a per-user folder named with the user's uid in the shared folder.
    const QString own = QStringLiteral("kelvora2012-%1").arg(::getuid());
    // The listing is sorted by name, so the numbered .bak files come before the folder whose name
    // starts with "kelvora2012-"; digits sort before letters.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (names + QStringList{own}));
    // The per-user folder must be empty after the runs, successful or refused.
    EXPECT_TRUE(QDir(folder.filePath(own)).isEmpty());
}

// Only SQLite and PostgreSQL run here.
INSTANTIATE_TEST_SUITE_P(Backends, BackupTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

// A backup made with a larger page size and in DELETE journal mode is restored into a database in
// WAL mode with the default page size. Both the row and the 8192-byte page size must arrive.
TEST(SqliteBackup, ABackupWithAnotherPageSizeGoesIntoAWalDatabase)
{
    QTemporaryDir dir;
    ConnectionDescription live;
    live.database = dir.filePath(QStringLiteral("live.db"));
    ConnectionDescription other;
    other.database = dir.filePath(QStringLiteral("other.db"));
    {
        // Each block closes its connection at the closing brace, before the restore touches the
        // files.
        TemporaryConnection c(live, QString()); // WAL, the default page size
        createSchema(c.db(), c.dialect());
    }
    {
        TemporaryConnection c(other, QString());
        // SQLite applies a new page_size only outside WAL mode and only once VACUUM rebuilds the
        // file, so these three statements must run in this order.
        execSql(c.db(), c.dialect(), QStringLiteral("PRAGMA journal_mode = DELETE"));
        execSql(c.db(), c.dialect(), QStringLiteral("PRAGMA page_size = 8192"));
        execSql(c.db(), c.dialect(), QStringLiteral("VACUUM"));
        createSchema(c.db(), c.dialect());
        execSql(c.db(), c.dialect(), QStringLiteral("INSERT INTO qor_products (name) VALUES ('Wide')"));
    }
    const auto d = makeDialect(Backend::SQLite);
    // The path of other.db is given as the backup file; live is the target.
    d->restoreDatabase(live, QString(), other.database, {});
    TemporaryConnection c(live, QString());
    EXPECT_EQ(scalar(c.db(), c.dialect(), QStringLiteral("SELECT name FROM qor_products")).value_or(QVariant()).toString(),
              QStringLiteral("Wide"));
    // The page size of the restored database comes from the backup, not from the target.
    EXPECT_EQ(scalar(c.db(), c.dialect(), QStringLiteral("PRAGMA page_size")).value_or(QVariant()).toInt(), 8192);
}

// While the SQLite copy runs, the program's own connection keeps writing; the copy must still be
// made in one pass over the pages.
TEST(SqliteBackup, ARunWritingMeanwhileDoesNotMakeTheCopyStartOver)
{
    QTemporaryDir dir;
    ConnectionDescription live;
    live.database = dir.filePath(QStringLiteral("live.db"));
    TemporaryConnection run(live, QString()); // the program's own connection, WAL
    createSchema(run.db(), run.dialect());
    {
        // One transaction for all 40000 rows keeps setup time down and commits them together.
        WriteTransaction tx(run.db(), run.dialect());
        for (int i = 0; i < 40000; ++i)
            execSql(run.db(), run.dialect(), QStringLiteral("INSERT INTO qor_products (name) VALUES (:n)"),
                    {{QStringLiteral("n"), QStringLiteral("product %1 with a name long enough to fill pages").arg(i)}});
        tx.commit();
    }
    // The page count, taken before the copy, sets the upper limit on progress steps below.
    const int pages = scalar(run.db(), run.dialect(), QStringLiteral("PRAGMA page_count")).value_or(QVariant()).toInt();
    // A data point is stored at each progress step, as a running test goes on storing rows. Were the copy to
    // start over after each, it would never end with a run storing faster than the database is copied.
    int steps = 0;
    int written = 0;
    // The first 50 progress steps each insert one customer row on the live connection, so the
    // source changes while it is being copied.
    const ProgressFn progress = [&](int, const QString &) {
        ++steps;
        if (written < 50) {
            ++written;
            execSql(run.db(), run.dialect(), QStringLiteral("INSERT INTO qor_customers (name) VALUES ('during')"));
        }
    };
    const QString file = dir.filePath(QStringLiteral("copy.bak"));
    // rows written during the copy go to qor_customers, so the product count in the copy is not
    // affected by them.
    makeDialect(Backend::SQLite)->backupDatabase(live, QString(), file, progress);

    // One pass over the pages, a step per 256 of them, and the final report.
    EXPECT_LE(steps, (pages + 255) / 256 + 1) << pages << " pages";
    ConnectionDescription copy;
    copy.database = file;
    TemporaryConnection c(copy, QString());
    EXPECT_EQ(scalar(c.db(), c.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_products")).value_or(QVariant()).toInt(),
              40000);
    // The copy must be complete (all 40000 products) and pass SQLite's own integrity check.
    EXPECT_EQ(scalar(c.db(), c.dialect(), QStringLiteral("PRAGMA integrity_check")).value_or(QVariant()).toString(),
              QStringLiteral("ok"));
}

// ---- the utilities ----

class UtilitiesTest : public BackupTest {
protected:
    // On top of the seeded database, builds a data module whose stored connection is the test
    // database's description with no secret. It is connected and db_connected is set by hand;
    // DbUtilities then works on that module and the recording dialogs.
    void SetUp() override
    {
        BackupTest::SetUp();
        // No database means no data module or utilities; the base fixture left tdb null.
        if (!tdb)
            return;
        const QString text = tdb->description().toText();
        dm = std::make_unique<TQorDataModule1>(
            state_, dialogs, [text] { return StoredConnection{text, {}}; }, QString(), tdb->uniqueName(QStringLiteral("dm")));
        ASSERT_TRUE(dm->DatabaseConnected());
        dm->db_connected = true;
        utils = std::make_unique<DbUtilities>(*dm, dialogs);
    }
    // utils, built on *dm, is released before dm.
    void TearDown() override
    {
        utils.reset();
        dm.reset();
    }

    // Runs one backup or restore to its end; false when none started.
    bool waitFor(const std::function<bool()> &start, bool *ok = nullptr)
    {
        QSignalSpy done(utils.get(), &DbUtilities::finished);
        if (!start())
            return false;
        EXPECT_TRUE(utils->isBusy());
        EXPECT_TRUE(done.wait(120000));
        if (ok && !done.isEmpty())
            *ok = done.at(0).at(0).toBool();
        return true;
    }

    // Only plain files, sorted by name; folders are left out.
    QStringList filesIn(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    kvtest::TempEnv env; // the data folder with KelvoraDB_Backup
    // Named with a trailing underscore because the fixture already has a state() method.
    SharedState state_;
    kvtest::RecordingDialogs dialogs;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<DbUtilities> utils;
};

TEST_P(UtilitiesTest, NamesOutsideTheRulesAreRefused)
{
    EXPECT_TRUE(utils->backupFolder().endsWith(QStringLiteral("/Qor/Kelvora2012/KelvoraDB_Backup/")));
    // Three characters, fifty characters and a name with a path part are each refused, each with
    // exactly one dialog showing BackupNameRule.
    for (const QString &name : {QStringLiteral("abc"), QString(50, QLatin1Char('n')), QStringLiteral("../x")}) {
        dialogs.shown.clear();
        EXPECT_FALSE(utils->createBackup(name)) << name.toStdString();
        EXPECT_EQ(dialogs.texts(), QStringList{BackupNameRule});
    }
    EXPECT_TRUE(filesIn(utils->backupFolder()).isEmpty());
    // The folder above the backup folder is checked too, so "../x" cannot have written outside it.
    EXPECT_TRUE(filesIn(utils->backupFolder() + QStringLiteral("..")).isEmpty());

    bool ok = false;
    // Forty-nine characters is the longest accepted name, and ".bak" is appended to it.
    ASSERT_TRUE(waitFor([&] { return utils->createBackup(QString(49, QLatin1Char('n'))); }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(utils->backupFiles(), QStringList{QString(49, QLatin1Char('n')) + QStringLiteral(".bak")});
}

TEST_P(UtilitiesTest, AnExistingBackupIsOverwrittenOnlyWhenConfirmed)
{
    const QString daily = utils->backupFolder() + QStringLiteral("daily.bak");
    writeAll(daily, "older");
    // Answering No to the overwrite question gives a second dialog saying no backup was made, and
    // the old file stays.
    dialogs.answers = {MsgButton::No};
    EXPECT_FALSE(utils->createBackup(QStringLiteral("daily")));
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Are you sure you want to overwrite previous backup?"),
                                            QStringLiteral("Backup was not created")}));
    EXPECT_EQ(readAll(daily), QByteArray("older"));

    // Another letter case is another file: no question.
    dialogs.shown.clear();
    // On a case-sensitive file system "DAILY" is a separate file from daily.bak, so it is created
    // without asking.
    ASSERT_TRUE(waitFor([&] { return utils->createBackup(QStringLiteral("DAILY")); }));
    EXPECT_TRUE(dialogs.texts().isEmpty());

    dialogs.answers = {MsgButton::Yes};
    bool ok = false;
    ASSERT_TRUE(waitFor([&] { return utils->createBackup(QStringLiteral("daily")); }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_NE(recogniseBackup(daily), BackupFormat::Unknown);
    // Both files are listed, with DAILY.bak first.
    EXPECT_EQ(utils->backupFiles(), (QStringList{QStringLiteral("DAILY.bak"), QStringLiteral("daily.bak")}));
}

TEST_P(UtilitiesTest, RestoreRunsTheMigrationsAndLeavesTheDataModuleClosed)
{
    // A backup of an older structure: level 8, without the power-law display units.
    exec(QStringLiteral("UPDATE qor_vktid SET dbid = '3.0.8'"));
    exec(QStringLiteral("ALTER TABLE qor_powerlawdata DROP COLUMN disp_units"));
    exec(QStringLiteral("ALTER TABLE qor_powerlawdata_temp DROP COLUMN disp_units"));
    // The first two entries of state() are the seeded products, as state() lists products first.
    const QStringList products = state().mid(0, 2);
    ASSERT_TRUE(waitFor([&] { return utils->createBackup(QStringLiteral("level8")); }));
    change();

    QSignalSpy progress(utils.get(), &DbUtilities::progress);
    dialogs.shown.clear();
    dialogs.answers = {MsgButton::Yes};
    bool ok = false;
    // The answer Yes goes to the confirmation; the other two dialogs only inform.
    ASSERT_TRUE(waitFor([&] { return utils->restoreBackup({QStringLiteral("level8.bak")}); }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Are you sure you would like to use selected backup file to restore Kelvora database?"),
                           QStringLiteral("Restored back up has an old (V3.0.8) database structure, updating restored back up "
                                          "to V3.0.20"),
                           QStringLiteral("Data base is restored successfully. Please restart Kelvora to ensure correct "
                                          "operations.")}));
    // More than one progress signal, and the last one has 0 as its first argument.
    EXPECT_GT(progress.size(), 1);
    EXPECT_EQ(progress.last().at(0).toInt(), 0); // the bar is back at rest
    // After a successful restore the data module stays disconnected, and its db_connected flag is
    // cleared too.
    EXPECT_FALSE(dm->isConnected());
    EXPECT_FALSE(dm->db_connected);

    const QStringList now = state();
    // The products come back from the backup, while the version and the dropped column are brought
    // up to the current structure.
    EXPECT_EQ(now.mid(0, 2), products);
    EXPECT_EQ(now.last(), DbVersion);
    EXPECT_TRUE(hasColumn(db(), d(), QStringLiteral("qor_powerlawdata"), QStringLiteral("disp_units")));
    EXPECT_EQ(utils->info()[1], DbVersion);
}

TEST_P(UtilitiesTest, ARefusedOrFailedRestoreSaysSoAndKeepsTheDatabase)
{
    ASSERT_TRUE(waitFor([&] { return utils->createBackup(QStringLiteral("good")); }));
    change();
    const QStringList changed = state();

    // Another back end's file: refused before the data module is touched.
    const QByteArray foreign = GetParam() == Backend::SQLite ? QByteArray("PGDMP\x01\x0e\x00", 8) : QByteArray("SQLite format 3", 16);
    writeAll(utils->backupFolder() + QStringLiteral("foreign.bak"), foreign + QByteArray(2048, '\0'));
    dialogs.shown.clear();
    dialogs.answers = {MsgButton::Yes};
    // A foreign file is refused synchronously: restoreBackup returns false, shows the confirmation
    // and then the refusal, and leaves the data module connected.
    EXPECT_FALSE(utils->restoreBackup({QStringLiteral("foreign.bak")}));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_TRUE(dialogs.shown[1].text.startsWith(QStringLiteral("The database was not restored: The file \"foreign.bak\" is a backup of a ")));
    EXPECT_TRUE(dm->isConnected());

    // A damaged backup of this back end: the restore fails on its way and the data module comes back.
    const QByteArray good = readAll(utils->backupFolder() + QStringLiteral("good.bak"));
    writeAll(utils->backupFolder() + QStringLiteral("cut.bak"), good.left(good.size() * 6 / 10));
    dialogs.shown.clear();
    dialogs.answers = {MsgButton::Yes};
    // ok starts true, so a false value after the run proves that finished reported failure.
    bool ok = true;
    // A cut backup of the right back end passes the format check and starts a run, which then
    // fails.
    ASSERT_TRUE(waitFor([&] { return utils->restoreBackup({QStringLiteral("cut.bak")}); }, &ok));
    EXPECT_FALSE(ok);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].kind, MsgKind::Error);
    EXPECT_TRUE(dialogs.shown[1].text.startsWith(QStringLiteral("The database was not restored: ")));
    // The error dialog ends with a line saying the database was left as before. The data module is
    // connected again, and the data still matches the changed state.
    EXPECT_TRUE(dialogs.shown[1].text.endsWith(QStringLiteral("\nThe database is as it was before.")));
    EXPECT_TRUE(dm->isConnected());
    EXPECT_TRUE(dm->db_connected);
    EXPECT_EQ(state(), changed);
}

TEST_P(UtilitiesTest, RestoreAsksForAFileAndForConfirmation)
{
    // With no file selected, the only dialog asks for a selection.
    EXPECT_FALSE(utils->restoreBackup({}));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Please select file to restore")});

    ASSERT_TRUE(waitFor([&] { return utils->createBackup(QStringLiteral("kept")); }));
    change();
    const QStringList changed = state();
    dialogs.shown.clear();
    dialogs.answers = {MsgButton::No};
    // Declining the confirmation returns false after that single dialog and changes nothing.
    EXPECT_FALSE(utils->restoreBackup({QStringLiteral("kept.bak")}));
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dm->isConnected());
    EXPECT_EQ(state(), changed);
}

TEST_P(UtilitiesTest, EverySelectedBackupFileIsDeleted)
{
    for (const char *name : {"a.bak", "b.bak", "c.bak"})
        writeAll(utils->backupFolder() + QLatin1String(name), "x");
    // The spy is created before both calls, so its count covers the declined delete as well as the
    // confirmed one.
    QSignalSpy changed(utils.get(), &DbUtilities::filesChanged);
    dialogs.answers = {MsgButton::No};
    // With No, all three files stay.
    utils->deleteBackupFiles({QStringLiteral("a.bak"), QStringLiteral("c.bak")});
    EXPECT_EQ(utils->backupFiles().size(), 3);

    dialogs.shown.clear();
    dialogs.answers = {MsgButton::Yes};
    utils->deleteBackupFiles({QStringLiteral("a.bak"), QStringLiteral("c.bak")});
    // One question covers both selected files.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Are you sure you want to delete backup file?")});
    EXPECT_EQ(utils->backupFiles(), QStringList{QStringLiteral("b.bak")});
    // filesChanged was emitted once, for the confirmed delete only.
    EXPECT_EQ(changed.size(), 1);
}

TEST_P(UtilitiesTest, InformationShowsEachBackEndsOwnFigures)
{
    // Fills info(); the checks below read it by index.
    utils->Loadinfo1();
    const DatabaseInfo &info = utils->info();
    // On both back ends, index 1 is the structure version, index 3 a size in MB, and indexes 5 and
    // 8 NotAvailable.
    EXPECT_EQ(info[1], DbVersion);
    EXPECT_TRUE(info[3].endsWith(QStringLiteral(" MB"))) << info[3].toStdString();
    EXPECT_EQ(info[5], NotAvailable);
    EXPECT_EQ(info[8], NotAvailable);
    if (GetParam() == Backend::SQLite) {
        // SQLite: index 0 is the file name, index 2 the absolute path and index 4 another size in
        // MB. PostgreSQL: index 0 is the database name, index 2 NotAvailable and index 6 a size in
        // KB.
        EXPECT_EQ(info[0], QStringLiteral("test.db"));
        EXPECT_EQ(info[2], QFileInfo(tdb->description().database).absoluteFilePath());
        EXPECT_TRUE(info[4].endsWith(QStringLiteral(" MB")));
    } else {
        EXPECT_EQ(info[0], tdb->description().database);
        EXPECT_EQ(info[2], NotAvailable);
        EXPECT_TRUE(info[6].endsWith(QStringLiteral(" KB")));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UtilitiesTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

// ---- lookup lists and the company row ----

class LookupTest : public BackupTest {};

TEST_P(LookupTest, EachListIsEditedInItsOwnTable)
{
    // The same model is switched between the four lists with setList(0..3).
    LookupListModel m(db(), d());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        m.setList(i);
        EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        const int rows = m.rowCount();
        // A new row is appended after the existing ones, at index rows.
        ASSERT_TRUE(m.insertRow(rows));
        // The id column refuses a value, and a name of 51 characters is refused too.
        EXPECT_FALSE(m.setData(m.index(rows, 0), 99));                       // the database gives the id
        EXPECT_FALSE(m.setData(m.index(rows, 1), QString(51, QLatin1Char('n')))); // beyond the column
        ASSERT_TRUE(m.setData(m.index(rows, 1), QStringLiteral("Entry %1").arg(i)));
        ASSERT_TRUE(m.submitAll()) << errorText(m.lastError()).toStdString();
        // qry_dbsetup[i] names the table behind list i; the new entry must be found there by its
        // name.
        EXPECT_EQ(one(QStringLiteral("SELECT name FROM %1 WHERE name = 'Entry %2'").arg(qry_dbsetup[size_t(i)]).arg(i)).toString(),
                  QStringLiteral("Entry %1").arg(i));
        // After submitAll the row holds the id the database gave it.
        EXPECT_GT(m.index(rows, 0).data().toInt(), 0); // read back with its id
        EXPECT_FALSE(m.flags(m.index(rows, 0)) & Qt::ItemIsEditable);
    }
    // Products had two entries before: edit one, delete the other.
    m.setList(0);
    // List 0 holds the two seeded products plus "Entry 0". Row 0 is renamed and row 1 removed,
    // which leaves 2 rows, one of them named "Alpha 2".
    ASSERT_EQ(m.rowCount(), 3);
    ASSERT_TRUE(m.setData(m.index(0, 1), QStringLiteral("Alpha 2")));
    ASSERT_TRUE(m.removeRow(1));
    ASSERT_TRUE(m.submitAll());
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_products")).toInt(), 2);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_products WHERE name = 'Alpha 2'")).toInt(), 1);
}

TEST_P(LookupTest, CompanyRowIsWrittenOnlyWhenAFieldDiffers)
{
    CompanyInfo c = readCompanyInfo(db(), d());
    EXPECT_EQ(c.company, QStringLiteral("ACME Labs"));
    // Writing back unchanged values, or values that differ only by trailing blanks, reports
    // Unchanged.
    EXPECT_EQ(updateCompanyInfo(db(), d(), c), CompanyUpdate::Unchanged);
    c.company += QStringLiteral("   ");
    EXPECT_EQ(updateCompanyInfo(db(), d(), c), CompanyUpdate::Unchanged);

    c.city_state = QStringLiteral("Houston, TX");
    EXPECT_EQ(updateCompanyInfo(db(), d(), c), CompanyUpdate::Updated);
    // Only city_state changed; the other fields read back as before, and the table still holds a
    // single row.
    EXPECT_EQ(readCompanyInfo(db(), d()), (CompanyInfo{QStringLiteral("ACME Labs"), {}, {}, QStringLiteral("Houston, TX")}));
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_companyinfo")).toInt(), 1);

    c.address1 = QString(41, QLatin1Char('a'));
    // An address of 41 characters throws, and the stored address stays empty.
    EXPECT_THROW(updateCompanyInfo(db(), d(), c), DbError);
    EXPECT_TRUE(readCompanyInfo(db(), d()).address1.isEmpty());

    // A database without the row gets one.
    exec(QStringLiteral("DELETE FROM qor_companyinfo"));
    // With no row, an all-empty CompanyInfo reports Unchanged, while one with a company name
    // reports Updated and can be read back.
    EXPECT_EQ(updateCompanyInfo(db(), d(), {}), CompanyUpdate::Unchanged);
    EXPECT_EQ(updateCompanyInfo(db(), d(), {QStringLiteral("New Co"), {}, {}, {}}), CompanyUpdate::Updated);
    EXPECT_EQ(readCompanyInfo(db(), d()).company, QStringLiteral("New Co"));
}

// Lookup tests run on both back ends as well.
INSTANTIATE_TEST_SUITE_P(Backends, LookupTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

} // namespace
