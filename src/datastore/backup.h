#pragma once
// Database backup files: which back end wrote a file (read from its content), the rules for backup names,
// and the SQL Server statements of backup and restore. The work itself is Dialect::backupDatabase and
// Dialect::restoreDatabase.
#include "datastore/dialect.h"
#include "datastore/sqlexec.h"

#include <QList>
#include <QString>

namespace kv {

// Backup files carry this extension whatever the back end; the content tells them apart.
inline constexpr const char *BackupExtension = ".bak";

enum class BackupFormat {
    Unknown,
    SQLite,     // a SQLite database file
    PostgreSQL, // a pg_dump archive in custom format
    SQLServer,  // a SQL Server backup (Microsoft tape format)
};

// The back end whose backup the file holds, read from its first bytes; Unknown for anything else and for
// a file that cannot be read.
BackupFormat recogniseBackup(const QString &file);
// Throws DbError unless the file holds a backup of back end b.
void requireBackupOf(Backend b, const QString &file);

// A backup name (the file name without extension): 4 to 49 characters, each a letter, a digit, a blank,
// "_", "-" or ".". Anything else could leave the backup folder or clash with the file system.
bool isValidBackupName(const QString &name);

// ---- PostgreSQL ----

// The libpq connection text for pg_dump and pg_restore: host, port, user, database and the description's
// options, every value quoted; connect_timeout 10 unless the options set one. Never holds a password
// (the tools get it through their environment). Throws DbError for an option that is not "key=value".
QString postgresConnInfo(const ConnectionDescription &d);

// ---- SQL Server (run on a connection to master; every name and path is bound) ----

struct SqlStatement {
    QString sql;
    SqlBinds binds;
};

// A full backup of the database into file (copyOnly: outside the backup chain, as the safety copy taken
// before a restore).
SqlStatement sqlServerBackupStatement(const QString &database, const QString &file, bool copyOnly);
// Checks that the backup in file is complete and readable.
SqlStatement sqlServerVerifyStatement(const QString &file);
// The files in the backup: LogicalName, PhysicalName, Type ("D" data, "L" log, ...).
SqlStatement sqlServerFileListStatement(const QString &file);
// The database's own files as the server keeps them: type_desc ("ROWS", "LOG"), physical_name.
SqlStatement sqlServerCurrentFilesStatement(const QString &database);
// Single-user mode (other sessions are rolled back and closed) or multi-user mode again.
SqlStatement sqlServerUserModeStatement(const QString &database, bool single);
// Replaces the database with the backup in file, each of its files moved to the path given for it.
struct FileMove {
    QString logicalName;
    QString physicalName;
    bool operator==(const FileMove &) const = default;
};
SqlStatement sqlServerRestoreStatement(const QString &database, const QString &file, const QList<FileMove> &moves);

// A file of a backup or of the current database: its logical name (empty for the current database's),
// physical path on the server and kind ('D' data, 'L' log).
struct SqlServerFile {
    QString logicalName;
    QString physicalName;
    QChar type;
};
// Where the backup's files go: the first data file onto the current database's data file, the first log
// file onto its log file, any other file beside the current data file under its own file name. The
// backup's own paths may not exist on this server.
QList<FileMove> sqlServerMoves(const QList<SqlServerFile> &inBackup, const QList<SqlServerFile> &current);

} // namespace kv
