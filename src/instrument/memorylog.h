#pragma once
// The memory log: a text file per day of program start in the data folder's "VKTMemLog/", named
// "errorLog_mm_dd_yyyy.txt", to which every memory-block check and memory write adds an entry. The file
// is opened for each entry and closed after it. A file that cannot be written is reported once and
// never ends the program. In a data folder others may change, the log is written only as a file of the
// user's own: anything else at its name sends it to the user's own sub-folder (see core/ownfiles.h), where
// LogPathAndFileName then points.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/sharedstate.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace kv {

// "errorLog_" + the date as "mm_dd_yyyy" + ".txt".
QString memoryLogFileName(const QDate &start);
// Makes the data folder's "VKTMemLog/" and the day's file (an existing file is kept) and sets
// LogPathAndFileName to it (or to the file in the user's own sub-folder, see above). False with the reason
// when the folder or the file cannot be made; the path is set all the same.
bool OpenMemoryLog(SharedState &st, const Clock &clock, QString *error = nullptr);

// "yyyymmdd" rearranged to "mm/dd/yyyy".
QString fromto(const QString &text);
// The shortest text that reads back as the same single ("0.002", "1e+30", "nan").
QString SingleText(float value);

class MemoryLog {
public:
    MemoryLog(SharedState &st, const Clock &clock, Dialogs &dialogs) : st_(st), clock_(clock), dialogs_(dialogs) {}

    // A general entry: a dashed line, "Action: " + Action, the time, the items of logStr one per line
    // (a part enclosed in "|" is one item; elsewhere "$" and blanks separate items), a dashed line.
    bool LogVKT(const QString &Action, const QString &logStr);
    // A block-check entry with every parameter of TempMemRec and the note.
    bool LogVKTMemoPar(bool iserror, const QString &note);

    // The items of a LogVKT text.
    static QStringList logItems(const QString &logStr);

private:
    QString stamp() const;
    bool append(const QStringList &lines);

    SharedState &st_;
    const Clock &clock_;
    Dialogs &dialogs_;
    bool reported_ = false;
};

} // namespace kv
