#pragma once
// The communication trace for technical support: the lines the packet handler records while recording
// is on (rec_all), and the save of those lines as a read-only ".LOG" file.
#include "core/dialogs.h"
#include "core/sharedstate.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kv {

// The save dialog's title, filter (as a file dialog takes it) and default extension.
inline constexpr const char *save_log_title = "Save Log File";
inline constexpr const char *save_log_filter = "Log Files (*.LOG);;Excel Files (*.XLS)";
inline constexpr const char *save_log_extension = "LOG";

class TechSupportTrace : public QObject {
    Q_OBJECT
public:
    explicit TechSupportTrace(SharedState &st, QObject *parent = nullptr) : QObject(parent), st_(st) {}

    // The trace (the memo's lines); nothing trims it.
    const QStringList &lines() const { return lines_; }
    void addLine(const QString &line);
    void clear() { lines_.clear(); }

    // Start and stop recording.
    void recdata_bitemClick();
    void stoprec_bitemClick();
    // A live reply's body (the reply without its trailer): one line when it has the record's length,
    // else the bad-length lines. Traces nothing unless recording.
    void traceLiveRecord(const QByteArray &body);

    // The file name to suggest: year_month_day hour_minute, without leading zeros ("2012_3_9 14_5").
    static QString suggestedLogName(const QDateTime &when);
    // The chosen name with its extension replaced by ".LOG".
    static QString logFileName(const QString &chosen);
    // Writes the lines to logFileName(chosen) and makes the file read-only. An existing file without
    // write permission is refused (whoever runs the program). A failure shows an error and returns false.
    bool savelog_bitemClick(const QString &chosen, Dialogs &dialogs);

signals:
    void lineAdded(const QString &line);

private:
    SharedState &st_;
    QStringList lines_;
};

} // namespace kv
