#pragma once
// The rows file of a run: what its writer has not stored yet is kept on disk while it waits, so a crash or a
// power cut loses none of it. One line a row (or a change the run's end makes), in the order the run took
// them; the file is removed once every line in it is stored. Rows still in a file are stored into their run
// later, each once (a row is looked for before it is written again).
//
// Rows files are the user's own: they are written only in folders no one else may write (a folder the user
// owns that group and others cannot write, else the program's own sub-folder of it, mode 0700), created new
// with mode 0600 and never through a symlink, and only regular files the user owns are read back.
#include "datastore/runwriter.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
    // The file of an earlier run, found at start.
    static RunRowsJournal existing(int dataId, QString database, const QString &file);

    // Names the database a file's rows belong to: they are never stored into another one.
    static QString databaseOf(const ConnectionSettings &s);
    // The file name of a run's rows: unstored_run_<dataId>_<stamp>.csv.
    static QString fileName(int dataId, const QDateTime &when);
    // The rows files in the private forms of the folders, oldest first: regular files the user owns.
    static QStringList find(const QStringList &folders);
    // A job as one line of the file (without its line end).
    static QString jobLine(const RunJob &job);

    // Adds jobs to the end of the file, synced to the disk. When the file's disk refuses them, every job
    // still waiting (all, in order) is written to a new file in the next folder that takes it, and the old
    // file removed. False (error() says why) when no folder takes them.
    bool append(const std::vector<const RunJob *> &jobs, const std::vector<const RunJob *> &all);
    // Every job is stored: the file goes.
    void remove();

    // Sets aside a job the database will never take: "# <reason>" and the job's line are added to the run's
    // file of refused jobs beside its rows file (refused_run_<dataId>_<stamp>.csv, created at the first one;
    // in the first private folder when there is no rows file yet), synced. Its path (native separators), or
    // nullopt and why.
    std::optional<QString> setAside(const RunJob &job, const QString &reason, QString *why);

    int dataId() const { return dataId_; }
    // The file (native separators), empty before the first append or when no folder took it.
    QString file() const;
    QString error() const { return error_; }

    // A line that is no row: cut short (the file's last line without its line end), or not a line the
    // program writes.
    struct UnreadableLine {
        qint64 number = 0;  // 1 for the file's first line
        QByteArray bytes;   // as in the file, without its line end (at most the first MiB)
    };
    struct Contents {
        int dataId = 0;
        QString database;
        std::vector<RunJob> jobs;
        int unreadable = 0; // lines that are no row (kept in the file)
        std::vector<UnreadableLine> unreadableLines;
    };
    // Reads a rows file back. nullopt (and why) when it cannot be read, is not a regular file the user owns,
    // or a line of it names another run than the file's own (why names the line and the run).
    static std::optional<Contents> read(const QString &file, QString *why);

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

    // Copies the lines of the rows file that are no row, whole, into a new file beside it
    // (unreadable_run_<dataId>_<stamp>.csv, mode 0600, synced), so the rows file can go. Its path (native
    // separators), an empty text when every line is a row, or nullopt and why.
    static std::optional<QString> keepUnreadable(const QString &file, QString *why);

private:
    // Writes the whole file anew in folder; false and why on failure (nothing left behind).
    bool writeWhole(const QString &folder, const std::vector<const RunJob *> &all, QString *why);

    int dataId_ = 0;
    QString database_;
    QStringList folders_;
    QString name_;
    QString path_;
    QString refusedPath_;
    QString error_;
    bool plainFile_ = false; // a file of an earlier version, its texts not escaped
};

} // namespace kv
