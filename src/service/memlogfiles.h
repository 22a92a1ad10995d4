#pragma once
// The memory log viewer's logic: the day files of the memory-log folder ("errorLog_mm_dd_yyyy.txt"),
// listed newest first by the date in their names, and their text as it is. The logs a user keeps in their
// own sub-folder of a shared memory-log folder (core/ownfiles.h) are listed with that folder's name in
// front. Only regular files are listed and read, never a symbolic link.
#include <QDate>
#include <QString>
#include <QStringList>

namespace kv {

// The date in a memory log's name; invalid when the name carries none.
QDate memoryLogDate(const QString &fileName);
// Names of the regular files matching "errorLog*.txt" in the folder: newest date first, then names without
// a readable date in name order.
QStringList memoryLogFiles(const QString &folder);
// The file's text unchanged; empty with the reason in *error when it cannot be read.
QString readMemoryLog(const QString &path, QString *error = nullptr);

class MemoLog {
public:
    // The folder of the day's memory log (LogPathAndFileName), with the user's own sub-folder of it, or the
    // shared folder above it when the day's log is in the user's own.
    explicit MemoLog(const QString &logPathAndFileName);

    // Lists the files and shows the newest (an empty text when there is none).
    void FormShow();
    const QStringList &files() const { return files_; }
    int selected() const { return selected_; }
    // Shows the file at that row of the list.
    void LogfileListBoxClick(int row);
    QString text() const { return text_; }
    // Why the shown file could not be read (empty when it could).
    QString error() const { return error_; }

private:
    QString folder_;
    QStringList files_;
    int selected_ = -1;
    QString text_;
    QString error_;
};

} // namespace kv
