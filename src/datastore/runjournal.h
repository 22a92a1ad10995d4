#pragma once
// The rows file of a run: what its writer has not stored yet is kept on disk while it waits, so a crash or a
// power cut loses none of it. One line a row (or a change the run's end makes), in the order the run took
// them; the file is removed once every line in it is stored. Rows still in a file are stored into their run
// later, each once (a row is looked for before it is written again).
//
// Rows files are the user's own: they are written only in folders no one else may write (a folder the user
// owns that group and others cannot write, else the program's own sub-folder of it, mode 0700), created new
// with mode 0600 and never through a symlink, and only regular files the user owns are read back.
//
// A rows file belongs to the copy of the program that writes it (several may run on one machine): that copy
// holds a lock on it (flock, so it ends with the process, a crash too) for as long as it may add to it or
// store it, and another copy neither offers nor stores a locked file. A file is removed only as the very file
// the program made (through the folder it was made in, same device and inode), never by a path that may lead
// elsewhere now, and a row counts as kept only once the file its name leads to holds it.
#include "core/ownfiles.h"
#include "datastore/runwriter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace kv {

// The folder where rows files of this user go for a folder the program was given: the folder itself when
// the user owns it and neither group nor others may write it; else its sub-folder kelvora2012-<uid>, made
// with mode 0700 when make is set and missing, and used only while it is a real folder (no symlink) the
// user owns that no one else may enter. nullopt, and why, when neither is there.
std::optional<QString> privateRowsFolder(const QString &folder, bool make, QString *why);

class RunRowsJournal {
public:
    // A new file for run dataId of the database named, made at the first append in the private form
    // (privateRowsFolder) of the first of the folders that takes it.
    RunRowsJournal(int dataId, QString database, QStringList folders, QString name);
    RunRowsJournal(RunRowsJournal &&) noexcept = default;
    RunRowsJournal &operator=(RunRowsJournal &&) noexcept = default;
    // Lets go of the file (its lock ends); the file stays.
    ~RunRowsJournal() = default;

    // The rows file of an earlier run, found at start, taken by this copy of the program: locked, so that no
    // other copy offers or stores it while this one has it, and read through to learn its run. nullopt and
    // why when another copy has it (*held set), it is gone, or it is not a file of the user's own.
    static std::optional<RunRowsJournal> take(const QString &file, QString *why, bool *held = nullptr);

    // Names the database a file's rows belong to: they are never stored into another one.
    static QString databaseOf(const ConnectionSettings &s);
    // The file name of a run's rows: unstored_run_<dataId>_<stamp>.csv.
    static QString fileName(int dataId, const QDateTime &when);
    // The rows files in the private forms of the folders, oldest first: regular files the user owns.
    static QStringList find(const QStringList &folders);
    // A job as one line of the file (without its line end).
    static QString jobLine(const RunJob &job);

    // Adds jobs to the end of the file, synced to the disk. When the file's disk refuses them, or its name no
    // longer leads to it (its folder removed, or swapped for a link), every job still waiting (all, in order)
    // is written to a new file in the first folder that takes it, and the old file removed. False (error()
    // says why) when no folder takes them.
    bool append(const std::vector<const RunJob *> &jobs, const std::vector<const RunJob *> &all);
    // Writes every job still waiting (all, in order) to a new file and removes the old one.
    bool rewrite(const std::vector<const RunJob *> &all);
    // Every job is stored: the file goes, unless keepForNextStart() was asked. True when it went.
    bool remove();
    // A job of the file is on no other disk (set aside, but its file could not be made): the file stays when
    // the rest is stored, for the next start to offer again.
    void keepForNextStart() { keep_ = true; }

    // Sets aside a job the database will never take: "# <reason>" and the job's line are added to the run's
    // file of refused jobs beside its rows file (refused_run_<dataId>_<stamp>.csv, created at the first one;
    // in the first private folder when there is no rows file yet), synced. Its path (native separators), or
    // nullopt and why.
    std::optional<QString> setAside(const RunJob &job, const QString &reason, QString *why);

    int dataId() const { return dataId_; }
    QString database() const { return database_; }
    // The file (native separators), empty before the first append or when no file holds the jobs.
    QString file() const;
    QString error() const { return error_; }

    struct Contents {
        int dataId = 0;
        QString database;
        std::vector<RunJob> jobs;
        int unreadable = 0; // lines that are no row (cut short, or not a line the program writes)
    };
    // Reads a rows file back. nullopt (and why) when it cannot be read, is not a regular file the user owns,
    // or a line of it names another run than the file's own (why names the line and the run).
    static std::optional<Contents> read(const QString &file, QString *why);
    // The same for the file this journal has.
    std::optional<Contents> read(QString *why) const;

    // What a rows file holds, read line by line without keeping its rows.
    struct Summary {
        int dataId = 0;
        QString database;
        int rawRows = 0;
        int powerLawRows = 0;
        bool moveStaged = false;
        std::vector<TemplateMark> marks; // its mark_used lines, each once
        int unreadable = 0;
    };
    // nullopt and why as for read().
    static std::optional<Summary> summary(const QString &file, QString *why);
    std::optional<Summary> summary(QString *why) const;

    // Copies the lines of the journal's file that are no row, whole, into a new file beside it
    // (unreadable_run_<dataId>_<stamp>.csv, mode 0600, synced). Its path (native separators), an empty text
    // when every line is a row, or nullopt and why.
    std::optional<QString> keepUnreadable(QString *why);
    // Where keepUnreadable copied them (empty: nowhere).
    QString unreadableFile() const { return unreadableFile_; }

private:
    // The file this journal has: made or found through its folder, open and locked.
    struct Held {
        QString path;       // as made or found; empty while its name does not lead to it
        QString name;
        FileDescriptor folder;    // the folder it was made or found in
        FileDescriptor file;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    // The whole file anew in folder, made and locked; nullopt and why on failure (nothing left behind).
    std::optional<Held> writeWhole(const QString &folder, const std::vector<const RunJob *> &all, QString *why) const;
    // Every job still waiting, whole, to a new file in the first folder that takes it; the old file goes.
    // skipFolder: the folder whose disk refused the lines (it would refuse them whole too).
    bool writeAnew(const std::vector<const RunJob *> &all, const QString &skipFolder);
    // Whether the file's name still leads to the file this journal has.
    bool stillNamed() const;
    // Lets go of a file (its lock ends), removing it first when remove is set and it is still the very file
    // made (same device and inode) in the folder it was made in.
    static void letGo(Held &held, bool remove);

    int dataId_ = 0;
    QString database_;
    QStringList folders_;
    QString name_;
    Held held_;
    QString refusedPath_;
    QString unreadableFile_;
    QString error_;
    bool plainFile_ = false; // a file of an earlier version, its texts not escaped
    bool keep_ = false;
};

class RunDataStore;

// A rows file of an earlier run (a crash, a database still away when the program closed) of this database,
// taken by this copy of the program (no other copy offers or stores it while this one has it), and the run
// it names. Move only: the lock goes with it.
struct KeptRowsFile {
    QString file;
    int dataId = 0;
    int testtype = 0;
    int testId = 0;       // the run's template (or program)
    QString templateName; // of the run's template, empty when it is gone
    QDateTime runDate;
    int rows = 0;         // raw-data and power-law rows in it (those already stored are not added again)
    int unreadable = 0;   // lines that are no row
    QString refusal;      // why it is not stored: empty when it can be
    std::optional<RunRowsJournal> journal;

    // The jobs to store, read again through the lock: they must still be what the check found. Lines that
    // are no row are copied into a file beside it first (*unreadableFile), and the rows file written anew
    // without them, so a store cut short keeps them once. nullopt and why when it cannot be stored.
    std::optional<RunRowsJournal::Contents> contentsToStore(const QString &database, QString *why, QString *unreadableFile);
};

// The user's own rows files of the database's runs in the folders that no other copy of the program has,
// oldest first, each taken and checked against its run: every line names the file's run, that run is
// stored, a "used" mark names the run's own template, a move its own staged rows. Throws DbError when a run
// cannot be looked up.
std::vector<KeptRowsFile> takeKeptRowsFiles(const QStringList &folders, const QString &database, RunDataStore &store);

} // namespace kv
