#pragma once
// The event log: one line in com_app_data_path + "zk2012.txt" holding the newest calibration, linearity
// or calculation event.
#include <QString>

namespace kv {

class Clock;
struct SharedState;

inline constexpr const char *EventLogFileName = "zk2012.txt";

// Replaces the file's content with the line
//   <date, locale short format> <time, locale long format>: <curr_user>: <LogCats[incat]>:
//   <LogSubCats[insubcat]>: <entrystr> CR LF
// written atomically. The folder is not created. Returns false, without a message, when the file cannot
// be written whole (a full disk) or a category index is out of range; *why then says why. In a folder
// others may change, a name that holds no file of the user's own sends the line to the user's own
// sub-folder of it (core/ownfiles.h).
bool AddLogEntry(const SharedState &state, const Clock &clock, const QString &entrystr, int incat, int insubcat,
                 QString *why = nullptr);

} // namespace kv
