// SQLite backup and restore through SQLite's online backup: pages are copied between two database
// handles of our own, and the copy into the destination is one transaction (rolled back unless complete).
#include "datastore/backup.h"
#include "datastore/backupengines.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace kv::detail {

namespace {

class Handle {
public:
    Handle(const QString &path, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString why = h_ ? QString::fromUtf8(sqlite3_errmsg(h_)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(h_);
            throw DbError(QStringLiteral("%1: %2").arg(path, why));
        }
        sqlite3_busy_timeout(h_, 10000);
    }
    ~Handle() { sqlite3_close_v2(h_); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *get() const { return h_; }

    // The first column of every row of the statement.
    QStringList query(const char *sql) const
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h_, sql, -1, &st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(h_)));
        QStringList rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errstr(rc)));
        return rows;
    }
    QString value(const char *sql) const { return query(sql).value(0); }

private:
    sqlite3 *h_ = nullptr;
};

// Copies every page of src into dst, a step at a time so progress can be shown. Unless every page went
// over, finishing rolls the destination back: it is left as it was.
void copyPages(const Handle &dst, const Handle &src, const ProgressFn &progress, int from, int to, const QString &text)
{
    sqlite3_backup *b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
    if (!b)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(dst.get())));
    int rc = SQLITE_OK;
    int waits = 0;
    for (;;) {
        rc = sqlite3_backup_step(b, 256);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits <= 200) {
            sqlite3_sleep(50); // another connection holds a lock for a moment
            continue;
        }
        const int total = sqlite3_backup_pagecount(b);
        if (total > 0)
            report(progress, from + int(qint64(to - from) * (total - sqlite3_backup_remaining(b)) / total), text);
        if (rc != SQLITE_OK)
            break;
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw DbError(QString::fromUtf8(sqlite3_errstr(rc)));
}

// A backup must be a sound database of this program.
void checkBackup(const Handle &src, const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    QStringList check;
    try {
        check = src.query("PRAGMA quick_check");
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("The backup file \"%1\" is damaged: %2").arg(name, e.text()));
    }
    if (check != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("The backup file \"%1\" is damaged: %2").arg(name, check.join(QStringLiteral("; "))));
    if (src.query("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = 'qor_vktid'").isEmpty())
        throw DbError(QStringLiteral("The file \"%1\" is not a backup of a Kelvora database.").arg(name));
}

} // namespace

void sqliteBackup(const ConnectionDescription &d, const QString &file, const ProgressFn &progress)
{
    const QString live = QFileInfo(d.database).absoluteFilePath();
    if (!QFileInfo(live).isFile())
        throw DbError(QStringLiteral("The database file %1 does not exist.").arg(live));
    const QString part = temporaryFileFor(file);
    try {
        {
            Handle src(live, SQLITE_OPEN_READWRITE);
            Handle dst(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // A copy that reads anew at each step starts over whenever a running test stores a row, and
            // never ends if rows come faster than the copy. With a write-ahead log one read transaction
            // copies a single snapshot while writers go on; without one it would hold the writers off.
            const bool snapshot =
                src.value("PRAGMA journal_mode").compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            if (snapshot) {
                src.query("BEGIN");
                src.query("SELECT COUNT(*) FROM sqlite_master");
            }
            copyPages(dst, src, progress, 0, 95, QStringLiteral("Copying the database"));
            if (snapshot)
                src.query("COMMIT");
            // One self-contained file, without a write-ahead log beside it.
            dst.query("PRAGMA journal_mode = DELETE");
        }
    } catch (const DbError &e) {
        QFile::remove(part);
        throw DbError(QStringLiteral("%1: %2").arg(file, e.text()));
    }
    replaceFile(part, file);
    report(progress, 100, QStringLiteral("Backup complete"));
}

void sqliteRestore(const ConnectionDescription &d, const QString &file, const ProgressFn &progress)
{
    requireBackupOf(Backend::SQLite, file);
    report(progress, 0, QStringLiteral("Checking the backup file"));
    Handle src(file, SQLITE_OPEN_READONLY);
    checkBackup(src, file);

    Handle dst(QFileInfo(d.database).absoluteFilePath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A database in WAL mode cannot take pages of another size: such a backup goes in with a rollback journal.
    const bool leaveWal = dst.value("PRAGMA journal_mode").compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0 &&
        dst.value("PRAGMA page_size") != src.value("PRAGMA page_size");
    if (leaveWal)
        dst.query("PRAGMA journal_mode = DELETE");
    try {
        copyPages(dst, src, progress, 10, 100, QStringLiteral("Restoring the database"));
    } catch (const DbError &) {
        if (leaveWal) {
            try {
                dst.query("PRAGMA journal_mode = WAL");
            } catch (const DbError &) {
                // the program's connection turns WAL on again when it opens the database
            }
        }
        throw;
    }
    if (leaveWal)
        dst.query("PRAGMA journal_mode = WAL");
    report(progress, 100, QStringLiteral("Restore complete"));
}

} // namespace kv::detail
