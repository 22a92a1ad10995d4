#pragma once
// The rows file of a run: what its writer has not stored yet is kept on disk while it waits, so a crash or a
// power cut loses none of it. One line a row (or a change the run's end makes), in the order the run took
// them; the file is removed once every line in it is stored. Rows still in a file are stored into their run
// later, each once (a row is looked for before it is written again).
#include "datastore/runwriter.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

class RunRowsJournal {
public:
    // A new file for run dataId of the database named, made at the first append in the first of the
    // folders that takes it.
    RunRowsJournal(int dataId, QString database, QStringList folders, QString name);
    // The file of an earlier run, found at start.
    static RunRowsJournal existing(int dataId, QString database, const QString &file);

    // Names the database a file's rows belong to: they are never stored into another one.
    static QString databaseOf(const ConnectionSettings &s);
    // The file name of a run's rows: unstored_run_<dataId>_<stamp>.csv.
    static QString fileName(int dataId, const QDateTime &when);
    // The rows files in the folders, oldest first.
    static QStringList find(const QStringList &folders);

    // Adds jobs to the end of the file, flushed to the disk. When the file's disk refuses them, every job
    // still waiting (all, in order) is written to a new file in the next folder that takes it, and the old
    // file removed. False (error() says why) when no folder takes them.
    bool append(const std::vector<const RunJob *> &jobs, const std::vector<const RunJob *> &all);
    // Every job is stored: the file goes.
    void remove();

    int dataId() const { return dataId_; }
    // The file (native separators), empty before the first append or when no folder took it.
    QString file() const;
    QString error() const { return error_; }

    struct Contents {
        int dataId = 0;
        QString database;
        std::vector<RunJob> jobs;
        int unreadable = 0; // lines that are no row (kept in the file)
    };
    // Reads a rows file back. nullopt (and why) when it cannot be read.
    static std::optional<Contents> read(const QString &file, QString *why);

private:
    // Writes the whole file anew in folder; false and why on failure (nothing left behind).
    bool writeWhole(const QString &folder, const std::vector<const RunJob *> &all, QString *why);

    int dataId_ = 0;
    QString database_;
    QStringList folders_;
    QString name_;
    QString path_;
    QString error_;
};

} // namespace kv
