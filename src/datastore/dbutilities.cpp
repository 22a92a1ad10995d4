/*
 * Gathers the database facts the utilities show, and backs up and restores the data module's
 * database. databaseInformation fills nine text rows, indexed like dbinfohdrs, from queries chosen
 * per back end. Rows a back end cannot fill stay n/a. DbUtilities reads those facts through the
 * data module's Utilities connection. It runs backup and restore as BackgroundTask jobs from the
 * stored connection, and job_ tells the finished handler whether backupEnded or restoreEnded takes
 * the result. A restore first closes the program's connections, then reconnects and upgrades the
 * restored database.
 */
#include "datastore/dbutilities.h"

#include "core/datafolders.h"
#include "datastore/backup.h"
#include "datastore/sqlexec.h"
#include "datastore/upgrade.h"
#include "datastore/values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <memory>

namespace kv {

// Index i here is info[i] in databaseInformation and kInfoColumns[i] for SQL Server.
const std::array<QString, 9> dbinfohdrs = {
    QStringLiteral("Database Name"),     QStringLiteral("Database Version"),     QStringLiteral("Database File"),
    QStringLiteral("Database Size"),     QStringLiteral("Unallocated Space"),    QStringLiteral("unused"),
    QStringLiteral("Reserved Space"),    QStringLiteral("Database Create Date"), QStringLiteral("Last Backup Date"),
};

const QString NotAvailable = QStringLiteral("n/a");

const QString BackupNameRule = QStringLiteral(
    "The backup name must be 4 to 49 characters long and may hold only letters, digits, blanks, \"_\", \"-\" and \".\".");

namespace {

// 1048576 bytes make a megabyte: 5242880 bytes give "5.00 MB". kilobytes shows whole numbers: 2048
// bytes give "2 KB".
QString megabytes(double bytes) { return QString::number(bytes / 1048576.0, 'f', 2) + QStringLiteral(" MB"); }
QString kilobytes(double bytes) { return QString::number(bytes / 1024.0, 'f', 0) + QStringLiteral(" KB"); }

// A statement that yields no value turns into an empty string through value_or(QVariant()).
QString text(const QSqlDatabase &db, const Dialect &d, const QString &sql)
{
    return scalar(db, d, sql).value_or(QVariant()).toString();
}

// A statement that yields no value reaches storedNumber as a null QVariant.
double number(const QSqlDatabase &db, const Dialect &d, const QString &sql)
{
    return storedNumber(scalar(db, d, sql).value_or(QVariant()), sql);
}

// An invalid time, such as a file whose birth time is unknown, shows n/a.
QString dateText(const QDateTime &dt) { return dt.isValid() ? QLocale().toString(dt, QLocale::ShortFormat) : NotAvailable; }

// The columns of SQL Server's information statement that fill the rows, in the rows' order.
const std::array<const char *, 9> kInfoColumns = {"database_name", "DBReleas", "filename", "database_size", "unallocated space",
                                                  "unused",        "reserved", "crdate",   "last_db_backup_date"};

} // namespace

// One batch with the database name bound as :db. Sizes are page counts times 8192 bytes. The last
// backup is the latest full ('D') backup in msdb, or a fixed text when there is none. Some of its
// columns, such as index_size and filename_log, are not read by databaseInformation.
QString sqlServerInfoStatement()
{
    return QStringLiteral(
        "SET NOCOUNT ON; "
        "DECLARE @db sysname = :db; "
        "DECLARE @dbsize bigint, @logsize bigint, @reservedpages bigint, @usedpages bigint, @pages bigint; "
        "SELECT @dbsize = SUM(CONVERT(bigint, CASE WHEN status & 64 = 0 THEN size ELSE 0 END)), "
        "@logsize = SUM(CONVERT(bigint, CASE WHEN status & 64 <> 0 THEN size ELSE 0 END)) FROM dbo.sysfiles; "
        "SELECT @reservedpages = SUM(a.total_pages), @usedpages = SUM(a.used_pages), "
        "@pages = SUM(CASE WHEN it.internal_type IN (202, 204, 211, 212, 213, 214, 215, 216) THEN 0 "
        "WHEN a.type <> 1 THEN a.used_pages WHEN p.index_id < 2 THEN a.data_pages ELSE 0 END) "
        "FROM sys.partitions p JOIN sys.allocation_units a ON p.partition_id = a.container_id "
        "LEFT JOIN sys.internal_tables it ON p.object_id = it.object_id; "
        "SELECT DB_NAME() AS database_name, "
        "LTRIM(STR((CONVERT(dec(15,2), @dbsize) + CONVERT(dec(15,2), @logsize)) * 8192 / 1048576, 15, 2) + ' MB') "
        "AS database_size, "
        "LTRIM(STR(CASE WHEN @dbsize >= @reservedpages THEN (CONVERT(dec(15,2), @dbsize) - CONVERT(dec(15,2), @reservedpages)) "
        "* 8192 / 1048576 ELSE 0 END, 15, 2) + ' MB') AS [unallocated space], "
        "LTRIM(STR(@reservedpages * 8192 / 1024.0, 15, 0) + ' KB') AS reserved, "
        "LTRIM(STR(@pages * 8192 / 1024.0, 15, 0) + ' KB') AS data, "
        "LTRIM(STR((@usedpages - @pages) * 8192 / 1024.0, 15, 0) + ' KB') AS index_size, "
        "LTRIM(STR((@reservedpages - @usedpages) * 8192 / 1024.0, 15, 0) + ' KB') AS unused, "
        "(SELECT filename FROM sys.sysdatabases WHERE dbid = DB_ID()) AS filename, "
        "(SELECT filename FROM dbo.sysfiles WHERE fileid = 2) AS filename_log, "
        "(SELECT version FROM sys.sysdatabases WHERE dbid = DB_ID()) AS version, "
        "(SELECT TOP 1 dbid FROM dbo.qor_vktid) AS DBReleas, "
        "(SELECT crdate FROM sys.sysdatabases WHERE dbid = DB_ID()) AS crdate, "
        "ISNULL(CONVERT(nvarchar(30), (SELECT MAX(backup_finish_date) FROM msdb.dbo.backupset "
        "WHERE type = 'D' AND database_name = @db), 120), 'No back up is created') AS last_db_backup_date;");
}

DatabaseInfo databaseInformation(const QSqlDatabase &db, const Dialect &d, const ConnectionDescription &desc)
{
    DatabaseInfo info;
    // SQLite fills rows 0 to 4 and 7; PostgreSQL fills rows 0, 1, 3 and 6; the rest stay n/a.
    info.fill(NotAvailable);
    const QString version = QStringLiteral("SELECT dbid FROM qor_vktid");
    switch (d.backend()) {
    case Backend::SQLite: {
        const QFileInfo file(desc.database);
        // Size is page_size times page_count: 4096 × 2560 = 10485760 bytes, "10.00 MB". The
        // free-list pages give the unallocated space.
        const double page = number(db, d, QStringLiteral("PRAGMA page_size"));
        info[0] = file.fileName();
        info[1] = text(db, d, version);
        info[2] = file.absoluteFilePath();
        info[3] = megabytes(page * number(db, d, QStringLiteral("PRAGMA page_count")));
        info[4] = megabytes(page * number(db, d, QStringLiteral("PRAGMA freelist_count")));
        info[7] = dateText(file.birthTime());
        break;
    }
    case Backend::PostgreSQL:
        info[0] = text(db, d, QStringLiteral("SELECT current_database()"));
        info[1] = text(db, d, version);
        // The reserved row is the summed total size of the ordinary tables in the current schema,
        // in kilobytes.
        info[3] = megabytes(number(db, d, QStringLiteral("SELECT pg_database_size(current_database())")));
        info[6] = kilobytes(number(db, d,
                                   QStringLiteral("SELECT COALESCE(SUM(pg_total_relation_size(c.oid)), 0) FROM pg_class c "
                                                  "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                                  "WHERE c.relkind = 'r' AND n.nspname = current_schema()")));
        break;
    case Backend::SQLServer: {
        // The stored database name is bound so the backup history is looked up for it.
        QSqlQuery q = execSql(db, d, sqlServerInfoStatement(), {{QStringLiteral("db"), desc.database}});
        // With no row, the query's own error is thrown when there is one, otherwise a fixed text.
        if (!q.next())
            throw DbError(q.lastError().isValid() ? errorText(q.lastError())
                                                  : QStringLiteral("The database gave no information."));
        for (size_t i = 0; i < kInfoColumns.size(); ++i) {
            const QVariant v = q.value(QString::fromLatin1(kInfoColumns[i]));
            // Date values get the local short format; SQL Server already gives the sizes as text
            // with their units.
            info[i] = v.metaType().id() == QMetaType::QDateTime ? dateText(v.toDateTime()) : v.toString();
        }
        break;
    }
    }
    return info;
}

DbUtilities::DbUtilities(TQorDataModule1 &dm, Dialogs &dialogs, QObject *parent)
    : QObject(parent), dm_(dm), dialogs_(dialogs)
{
    // The backup folder is made when possible; when it is not a folder, the application's folder
    // is used instead.
    makeDataFolder(DataSubFolder::KelvoraDB_Backup);
    const QString folder = dataFolderPath(DataSubFolder::KelvoraDB_Backup);
    setBackupFolder(QFileInfo(folder).isDir() ? folder : QCoreApplication::applicationDirPath());
    connect(&task_, &BackgroundTask::progress, this, &DbUtilities::progress);
    // std::exchange reads job_ and clears it in one step. Every job other than Backup is handled
    // by restoreEnded.
    connect(&task_, &BackgroundTask::finished, this, [this](bool ok, const QString &error) {
        const Job ended = std::exchange(job_, Job::None);
        emit busyChanged(false);
        if (ended == Job::Backup)
            backupEnded(ok, error);
        else
            restoreEnded(ok, error);
    });
}

// Closes the Utilities connection that Loadinfo1 opens.
DbUtilities::~DbUtilities() { dm_.Disconnect(ConnectionRole::Utilities); }

void DbUtilities::Loadinfo1()
{
    // Cleared first so that a failed connect still ends in infoChanged, with empty rows.
    info_.fill(QString());
    // An open Utilities connection is reused; otherwise one is opened.
    if (dm_.isConnected(ConnectionRole::Utilities) || dm_.DatabaseConnected(ConnectionRole::Utilities)) {
        try {
            info_ = databaseInformation(dm_.connection(ConnectionRole::Utilities), *dm_.dialect(ConnectionRole::Utilities),
                                        dm_.resolvedConnection().description);
        } catch (const DbError &e) {
            info_.fill(QString());
            dialogs_.error(QStringLiteral("Database Error: ") + e.text());
        }
    }
    emit infoChanged();
}

void DbUtilities::setBackupFolder(const QString &folder)
{
    // Cleaned and made absolute, and the trailing slash added next, so backup names can be
    // appended directly.
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    PhisicaBackupDirectory = f;
    emit filesChanged();
}

QStringList DbUtilities::backupFiles() const
{
    // Only files with the backup extension, sorted by name.
    return QDir(PhisicaBackupDirectory)
        .entryList({QStringLiteral("*") + QLatin1String(BackupExtension)}, QDir::Files, QDir::Name);
}

bool DbUtilities::startJob(BackgroundTask::Job job)
{
    // When the task does not start, no busy signal is sent and job_ is left as set.
    if (!task_.start(std::move(job)))
        return false;
    emit busyChanged(true);
    return true;
}

bool DbUtilities::createBackup(const QString &name)
{
    if (isBusy() || !permitted(policyCheck))
        return false;
    if (!isValidBackupName(name)) {
        dialogs_.warning(BackupNameRule);
        return false;
    }
    const QString file = PhisicaBackupDirectory + name + QLatin1String(BackupExtension);
    // The user is asked only when the file exists. Any answer but Yes ends with a notice and no
    // backup.
    if (QFileInfo::exists(file) &&
        dialogs_.message(MsgKind::Warning, QStringLiteral("Are you sure you want to overwrite previous backup?"),
                         MsgButton::Yes | MsgButton::No) != MsgButton::Yes) {
        dialogs_.information(QStringLiteral("Backup was not created"));
        return false;
    }
    ResolvedConnection c;
    try {
        c = dm_.resolvedConnection();
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Backup was not created: ") + e.text());
        return false;
    }
    // The job gets its own copies of the dialect, the connection and the file path; it reaches
    // nothing of the data module.
    std::shared_ptr<const Dialect> dialect = makeDialect(c.description.backend);
    // Set before the start so the finished handler sends the result to backupEnded.
    job_ = Job::Backup;
    return startJob([dialect, c, file](const ProgressFn &progress) {
        dialect->backupDatabase(c.description, c.password, file, progress);
    });
}

void DbUtilities::backupEnded(bool ok, const QString &error)
{
    emit filesChanged();
    if (ok)
        Loadinfo1(); // a new last backup date
    else
        dialogs_.error(QStringLiteral("Backup was not created: ") + error);
    // Resets the progress display after either outcome.
    emit progress(0, QString());
    emit finished(ok);
}

void DbUtilities::deleteBackupFiles(const QStringList &selected)
{
    if (selected.isEmpty() || isBusy() || !permitted(policyCheck))
        return;
    if (dialogs_.message(MsgKind::Warning, QStringLiteral("Are you sure you want to delete backup file?"),
                         MsgButton::Yes | MsgButton::No) != MsgButton::Yes)
        return;
    QStringList failed;
    // Every selected file is tried; the failures and their reasons are collected and shown in one
    // message.
    for (const QString &name : selected) {
        QFile f(PhisicaBackupDirectory + name);
        if (!f.remove())
            failed << QStringLiteral("%1 (%2)").arg(name, f.errorString());
    }
    emit filesChanged();
    if (!failed.isEmpty())
        dialogs_.error(QStringLiteral("These backup files could not be deleted: ") + failed.join(QStringLiteral(", ")));
}

bool DbUtilities::restoreBackup(const QStringList &selected)
{
    if (isBusy() || !permitted(policyCheck))
        return false;
    if (selected.isEmpty()) {
        dialogs_.information(QStringLiteral("Please select file to restore"));
        return false;
    }
    if (dialogs_.message(MsgKind::Warning,
                         QStringLiteral("Are you sure you would like to use selected backup file to restore Kelvora database?"),
                         MsgButton::Yes | MsgButton::No) != MsgButton::Yes)
        return false;
    // Only the last of the selected names is restored.
    const QString file = PhisicaBackupDirectory + selected.last();
    ResolvedConnection c;
    try {
        c = dm_.resolvedConnection();
        // Refused here, before any connection is closed.
        requireBackupOf(c.description.backend, file);
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("The database was not restored: ") + e.text());
        return false;
    }
    // Nothing of the program may hold the database while it is replaced.
    dm_.CloseDatabases();
    // Cleared because CloseDatabases has just closed the data module's connection.
    dm_.db_connected = false;
    dm_.Disconnect(ConnectionRole::Utilities);
    std::shared_ptr<const Dialect> dialect = makeDialect(c.description.backend);
    job_ = Job::Restore;
    // Kept for restoreEnded, which words a failure by back end.
    restoreBackend_ = c.description.backend;
    return startJob([dialect, c, file](const ProgressFn &progress) {
        dialect->restoreDatabase(c.description, c.password, file, progress);
    });
}

void DbUtilities::restoreEnded(bool ok, const QString &error)
{
    if (!ok) {
        // SQLite and PostgreSQL restore in one step, so a failure changed nothing; a SQL Server failure says
        // itself whether the database could be put back.
        const bool atomic = restoreBackend_ != Backend::SQLServer;
        dialogs_.error(QStringLiteral("The database was not restored: ") + error +
                       (atomic ? QStringLiteral("\nThe database is as it was before.") : QString()));
        // Nothing changed: the data module goes on with the database.
        dm_.db_connected = dm_.DatabaseConnected();
        if (dm_.db_connected)
            Loadinfo1();
    } else if (dm_.DatabaseConnected(ConnectionRole::Utilities)) {
        // An older backup is brought up to the program's structure.
        const QSqlDatabase db = dm_.connection(ConnectionRole::Utilities);
        const Dialect &d = *dm_.dialect(ConnectionRole::Utilities);
        std::optional<int> level;
        try {
            // An unreadable version leaves level empty, so no notice is shown; upgradeDatabase
            // still runs.
            level = dbLevel(scalar(db, d, QStringLiteral("SELECT dbid FROM qor_vktid")).value_or(QVariant()).toString());
        } catch (const DbError &) {
            // upgradeDatabase reports an unreadable version
        }
        // Only levels below 20 get this notice, for example level 17 shows V3.0.17; the upgrade
        // runs for every level.
        if (level && *level < 20)
            dialogs_.information(QStringLiteral("Restored back up has an old (V3.0.%1) database structure, updating restored "
                                                "back up to V3.0.20")
                                     .arg(*level));
        upgradeDatabase(db, d, dialogs_);
        Loadinfo1();
    }
    emit filesChanged();
    emit progress(0, QString());
    if (ok)
        dialogs_.warning(
            QStringLiteral("Data base is restored successfully. Please restart Kelvora to ensure correct operations."));
    emit finished(ok);
}

} // namespace kv
