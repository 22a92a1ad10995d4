#pragma once
// The database utilities: facts about the database, full backups into a backup folder, deleting backup
// files, and restoring the database from a backup followed by the program's migrations. Widget-free: the
// utilities dialog shows it. Backups and restores run on a worker thread; their progress and end arrive as
// signals. Every message goes through the injected Dialogs.
#include "core/dialogs.h"
#include "core/formpolicy.h"
#include "datastore/backgroundtask.h"
#include "datastore/datamodule.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace kv {

// Row labels of the information list.
extern const std::array<QString, 9> dbinfohdrs;
// The values for dbinfohdrs, in their order.
using DatabaseInfo = std::array<QString, 9>;
// Shown where a back end keeps no such figure.
extern const QString NotAvailable;

// The database's figures on the back end of the connection (desc is the connection's description).
// Throws DbError.
DatabaseInfo databaseInformation(const QSqlDatabase &db, const Dialect &d, const ConnectionDescription &desc);
// SQL Server's information statement: one row, the database name bound as :db.
QString sqlServerInfoStatement();

// The text refusing a backup name outside the rules of isValidBackupName.
extern const QString BackupNameRule;

class DbUtilities : public QObject {
    Q_OBJECT
public:
    // Makes the data folder's KelvoraDB_Backup folder when missing and starts there (the program's folder
    // when it cannot be made). The information is read by Loadinfo1 on the data module's utilities
    // connection, which is opened on first use and closed with this object.
    DbUtilities(TQorDataModule1 &dm, Dialogs &dialogs, QObject *parent = nullptr);
    ~DbUtilities() override;

    const DatabaseInfo &info() const { return info_; }
    // Reads the information anew; a failure shows the reason and leaves the values empty.
    void Loadinfo1();

    // The backup folder, ending in "/".
    QString backupFolder() const { return PhisicaBackupDirectory; }
    void setBackupFolder(const QString &folder);
    // The backup files ("*.bak") in the backup folder, by name.
    QStringList backupFiles() const;

    // Starts a backup named name + ".bak" in the backup folder after checking the name and, when the file
    // exists, asking whether to overwrite it. False when nothing was started (the reason was shown);
    // otherwise finished() follows.
    bool createBackup(const QString &name);
    // Deletes the selected backup files (names in the backup folder) after asking; files that cannot be
    // deleted are named in a message.
    void deleteBackupFiles(const QStringList &selected);
    // Restores the database from the selected backup file after asking (with several selected, the last
    // one in list order: each would replace the one before). The file is checked first: one that is not a
    // backup of this back end is refused and nothing changes. Then the data module's connection is closed
    // and the restore runs; afterwards the migrations run and the data module stays closed until the
    // program is started again. A restore that fails leaves the database as it was, says so, and opens
    // the data module's connection again. False when nothing was started.
    bool restoreBackup(const QStringList &selected);
    bool isBusy() const { return task_.isRunning(); }

    // Asked by a backup, a restore and a deletion before they change anything (the policy over the
    // utilities); a refused one does nothing more.
    PolicyCheck policyCheck;

signals:
    void progress(int percent, const QString &text);
    void busyChanged(bool busy);
    // A backup or restore ended and its messages were shown.
    void finished(bool ok);
    void filesChanged();
    void infoChanged();

private:
    bool startJob(BackgroundTask::Job job);
    void backupEnded(bool ok, const QString &error);
    void restoreEnded(bool ok, const QString &error);

    TQorDataModule1 &dm_;
    Dialogs &dialogs_;
    QString PhisicaBackupDirectory;
    DatabaseInfo info_;
    BackgroundTask task_;
    enum class Job { None, Backup, Restore } job_ = Job::None;
    Backend restoreBackend_ = Backend::SQLite; // of the restore under way
};

} // namespace kv
