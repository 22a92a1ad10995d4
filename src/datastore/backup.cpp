/*
 * Recognises backup files by their leading bytes, checks that a backup matches the target backend,
 * and builds and runs the SQL Server backup and restore statements. Database names and file paths
 * are always bound as parameters; only fixed keywords are put into the text with arg. A restore
 * verifies the file, reads its file list and the database's current files, and maps each logical
 * file to a location through sqlServerMoves. It then takes a copy-only safety backup before
 * switching to single-user mode and restoring. If the restore fails, the safety copy is restored
 * instead.
 */
#include "datastore/backup.h"

#include "datastore/backupengines.h"
#include "datastore/connection.h"

#include "core/ownfiles.h"

#include <QFile>
#include <QFileInfo>


namespace kv {

BackupFormat recogniseBackup(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return BackupFormat::Unknown;
    const QByteArray head = f.read(16);
    // The whole 16-byte head is compared, so a shorter file, whose read returns fewer bytes, never
    // matches.
    if (head == QByteArray("SQLite format 3", 16)) // the 16 bytes include the terminating zero
        return BackupFormat::SQLite;
    if (head.startsWith("PGDMP"))
        return BackupFormat::PostgreSQL;
    if (head.startsWith("TAPE"))
        return BackupFormat::SQLServer;
    return BackupFormat::Unknown;
}

void requireBackupOf(Backend b, const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("The backup file \"%1\" does not exist.").arg(name));
    const BackupFormat f = recogniseBackup(file);
    if (f == BackupFormat::Unknown)
        throw DbError(QStringLiteral("The file \"%1\" is not a database backup.").arg(name));
    // Only three formats get past the Unknown check, so anything that is not SQLite or PostgreSQL
    // is SQL Server.
    const Backend of = f == BackupFormat::SQLite ? Backend::SQLite
        : f == BackupFormat::PostgreSQL          ? Backend::PostgreSQL
                                                 : Backend::SQLServer;
    if (of != b)
        throw DbError(QStringLiteral("The file \"%1\" is a backup of a %2 database; it cannot be restored into this %3 "
                                     "database.")
                          .arg(name, backendTitle(of), backendTitle(b)));
}

bool isValidBackupName(const QString &name)
{
    // Code points are counted rather than UTF-16 units, so a character outside the basic plane
    // counts as one. Example: "abc" has 3 and is rejected; 4 to 49 characters pass.
    const QList<uint> chars = name.toUcs4();
    if (chars.size() < 4 || chars.size() > 49)
        return false;
    for (uint c : chars) {
        const bool ok = QChar::isLetterOrNumber(c) || c == ' ' || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// ---- SQL Server ----

SqlStatement sqlServerBackupStatement(const QString &database, const QString &file, bool copyOnly)
{
    // The database name and path are bound variables, and the media and set names are built on the
    // server. COPY_ONLY is the only text spliced in, and it comes from a fixed choice.
    return {QStringLiteral("SET NOCOUNT ON; "
                           "DECLARE @db sysname = :db, @path nvarchar(4000) = :path, @media nvarchar(128), @set nvarchar(128); "
                           "SET @media = N'C_' + @db; "
                           "SET @set = N'Full Backup of ' + @db; "
                           "BACKUP DATABASE @db TO DISK = @path WITH %1FORMAT, INIT, MEDIANAME = @media, NAME = @set;")
                .arg(copyOnly ? QStringLiteral("COPY_ONLY, ") : QString()),
            {{QStringLiteral("db"), database}, {QStringLiteral("path"), file}}};
}

SqlStatement sqlServerVerifyStatement(const QString &file)
{
    return {QStringLiteral("SET NOCOUNT ON; DECLARE @path nvarchar(4000) = :path; RESTORE VERIFYONLY FROM DISK = @path;"),
            {{QStringLiteral("path"), file}}};
}

SqlStatement sqlServerFileListStatement(const QString &file)
{
    return {QStringLiteral("SET NOCOUNT ON; DECLARE @path nvarchar(4000) = :path; RESTORE FILELISTONLY FROM DISK = @path;"),
            {{QStringLiteral("path"), file}}};
}

SqlStatement sqlServerCurrentFilesStatement(const QString &database)
{
    return {QStringLiteral("SELECT type_desc, physical_name FROM sys.master_files WHERE database_id = DB_ID(:db) "
                           "ORDER BY file_id"),
            {{QStringLiteral("db"), database}}};
}

SqlStatement sqlServerUserModeStatement(const QString &database, bool single)
{
    // ALTER DATABASE takes no variable: the name is quoted by the server.
    return {QStringLiteral("SET NOCOUNT ON; DECLARE @db sysname = :db; "
                           "DECLARE @sql nvarchar(max) = N'ALTER DATABASE ' + QUOTENAME(@db) + N' %1'; "
                           "EXEC (@sql);")
                .arg(single ? QStringLiteral("SET SINGLE_USER WITH ROLLBACK IMMEDIATE") : QStringLiteral("SET MULTI_USER")),
            {{QStringLiteral("db"), database}}};
}

SqlStatement sqlServerRestoreStatement(const QString &database, const QString &file, const QList<FileMove> &moves)
{
    SqlStatement s;
    QStringList declares = {QStringLiteral("@db sysname = :db"), QStringLiteral("@path nvarchar(4000) = :path")};
    QStringList moveClauses;
    s.binds << qMakePair(QStringLiteral("db"), QVariant(database)) << qMakePair(QStringLiteral("path"), QVariant(file));
    for (qsizetype i = 0; i < moves.size(); ++i) {
        // Each move gets its own numbered pair of variables. With two moves, the WITH clause ends
        // ", MOVE @l0 TO @p0, MOVE @l1 TO @p1" and four extra binds are added.
        const QString l = QStringLiteral("l%1").arg(i), p = QStringLiteral("p%1").arg(i);
        declares << QStringLiteral("@%1 nvarchar(128) = :%1").arg(l) << QStringLiteral("@%1 nvarchar(4000) = :%1").arg(p);
        moveClauses << QStringLiteral(", MOVE @%1 TO @%2").arg(l, p);
        s.binds << qMakePair(l, QVariant(moves[i].logicalName)) << qMakePair(p, QVariant(moves[i].physicalName));
    }
    s.sql = QStringLiteral("SET NOCOUNT ON; DECLARE %1; RESTORE DATABASE @db FROM DISK = @path WITH REPLACE%2;")
                .arg(declares.join(QStringLiteral(", ")), moveClauses.join(QString()));
    return s;
}

namespace {

qsizetype lastSeparator(const QString &path)
{
    // Takes whichever separator comes last, so both slash styles work. When there is neither, -1 +
    // 1 = 0 makes left() return nothing and mid() return the whole name.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

} // namespace

QList<FileMove> sqlServerMoves(const QList<SqlServerFile> &inBackup, const QList<SqlServerFile> &current)
{
    auto firstOf = [&](QChar type) -> QString {
        for (const SqlServerFile &f : current)
            if (f.type == type)
                return f.physicalName;
        return {};
    };
    const QString data = firstOf(QLatin1Char('D'));
    const QString log = firstOf(QLatin1Char('L'));
    // The folder of the current data file, including its trailing separator; empty when there is
    // no data file or its path has no separator.
    const QString folder = data.left(lastSeparator(data) + 1);
    bool dataTaken = false, logTaken = false;
    QList<FileMove> out;
    for (const SqlServerFile &f : inBackup) {
        QString target;
        // The first data file and first log file in the backup take the database's existing data
        // and log paths. Every other file keeps its own file name but moves into the data folder,
        // and without a folder it keeps its original path. Example: backup files D a, L b, D c
        // with current data /x/db.mdf give /x/db.mdf, the current log path, and /x/ plus c's file
        // name.
        if (f.type == QLatin1Char('D') && !dataTaken && !data.isEmpty()) {
            target = data;
            dataTaken = true;
        } else if (f.type == QLatin1Char('L') && !logTaken && !log.isEmpty()) {
            target = log;
            logTaken = true;
        } else if (!folder.isEmpty()) {
            target = folder + f.physicalName.mid(lastSeparator(f.physicalName) + 1);
        } else {
            target = f.physicalName;
        }
        out.append({f.logicalName, target});
    }
    return out;
}

namespace detail {

QString temporaryFileFor(const QString &target)
{
    QString why;
    if (const std::optional<QString> part = newPrivateTemporaryFile(target, &why))
        return *part;
    throw DbError(QStringLiteral("The backup file %1 cannot be written: %2").arg(target, why));
}

void replaceFile(const QString &temporary, const QString &target)
{
    // The old backup is replaced in one step: there is always a complete file under the name.
    QString why;
    if (!renameIntoPlace(temporary, target, &why))
        throw DbError(QStringLiteral("The backup file %1 cannot be written: %2").arg(target, why));
}

namespace {

ConnectionDescription onMaster(const ConnectionDescription &d)
{
    ConnectionDescription m = d;
    // The statements run on master, not on the database they back up or replace.
    m.database = QStringLiteral("master");
    return m;
}

QSqlQuery run(const TemporaryConnection &c, const SqlStatement &s) { return execSql(c.db(), c.dialect(), s.sql, s.binds); }

} // namespace

void sqlServerBackup(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress)
{
    report(progress, -1, QStringLiteral("Backing up the database"));
    TemporaryConnection master(onMaster(d), password);
    // A plain full backup here, not copy-only, unlike the safety copy taken before a restore.
    run(master, sqlServerBackupStatement(d.database, file, false));
    report(progress, 100, QStringLiteral("Backup complete"));
}

void sqlServerRestore(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress)
{
    requireBackupOf(Backend::SQLServer, file);
    TemporaryConnection master(onMaster(d), password);

    report(progress, 5, QStringLiteral("Checking the backup file"));
    run(master, sqlServerVerifyStatement(file));
    QList<SqlServerFile> inBackup, current;
    {
        QSqlQuery q = run(master, sqlServerFileListStatement(file));
        while (q.next()) {
            // Only the first letter of the Type column is kept, which matches the 'D' and 'L'
            // codes that sqlServerMoves compares.
            const QString type = q.value(QStringLiteral("Type")).toString().trimmed();
            inBackup.append({q.value(QStringLiteral("LogicalName")).toString(), q.value(QStringLiteral("PhysicalName")).toString(),
                             type.isEmpty() ? QChar() : type.at(0)});
        }
    }
    {
        QSqlQuery q = run(master, sqlServerCurrentFilesStatement(d.database));
        while (q.next()) {
            const QString kind = q.value(0).toString().trimmed();
            // Any type other than LOG counts as data, so the current list holds only 'L' and 'D'.
            // Logical names are not needed for current files.
            current.append({QString(), q.value(1).toString(), kind == QLatin1String("LOG") ? QLatin1Char('L') : QLatin1Char('D')});
        }
    }
    if (inBackup.isEmpty())
        throw DbError(QStringLiteral("The backup file lists no database files."));

    // A copy of the database as it is, to put back should the restore fail half way.
    report(progress, 20, QStringLiteral("Saving the current database"));
    // The safety copy sits beside the restored file: /b/x.bak with database Lab gives
    // /b/Lab_before_restore plus the backup extension. Being copy-only, it leaves the database's
    // backup chain as it is.
    const QString safety = file.left(lastSeparator(file) + 1) + d.database + QStringLiteral("_before_restore") +
        QLatin1String(BackupExtension);
    run(master, sqlServerBackupStatement(d.database, safety, true));

    report(progress, 50, QStringLiteral("Restoring the database"));
    try {
        // Single-user mode with immediate rollback ends other sessions so the restore can run
        // alone. The database is set back to multi-user afterwards.
        run(master, sqlServerUserModeStatement(d.database, true));
        run(master, sqlServerRestoreStatement(d.database, file, sqlServerMoves(inBackup, current)));
        run(master, sqlServerUserModeStatement(d.database, false));
    } catch (const DbError &e) {
        try {
            // The rollback restores the safety copy with no moves, so the files go back to the
            // paths recorded in that copy.
            run(master, sqlServerRestoreStatement(d.database, safety, {}));
            run(master, sqlServerUserModeStatement(d.database, false));
        } catch (const DbError &again) {
            // If the rollback also fails, the message keeps both reasons and names the safety copy
            // so it can be restored by hand.
            throw DbError(QStringLiteral("%1 The database could not be put back (%2); its copy is %3.")
                              .arg(e.text(), again.text(), safety));
        }
        throw DbError(e.text() + QStringLiteral(" The database was put back as it was."));
    }
    report(progress, 100, QStringLiteral("Restore complete"));
}

} // namespace detail

} // namespace kv
