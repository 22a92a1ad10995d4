/*
 * Builds one event-log line from the clock's current time, the current user, two category names
 * and the entry text, then hands it to writeOwnWholeFile, which replaces the log file's whole
 * content with that line.
 */
#include "core/eventlog.h"

#include "core/clock.h"
#include "core/filesave.h"
#include "core/sharedstate.h"

#include <QLocale>
#include <QRegularExpression>

#include <iterator>

namespace kv {

bool AddLogEntry(const SharedState &state, const Clock &clock, const QString &entrystr, int incat, int insubcat,
                 QString *why)
{
    // Both indexes are checked against their table sizes before any lookup, so a bad index fails
    // with a reason and writes nothing.
    if (incat < 0 || incat >= int(std::size(LogCats)) || insubcat < 0 || insubcat >= int(std::size(LogSubCats))) {
        if (why)
            *why = QStringLiteral("the category is not known");
        return false;
    }
    const QDateTime when = clock.now();
    const QLocale locale;
    const QString sep = QStringLiteral(": ");
    const QString line = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         LongTimeText(locale, when.time()) + sep + state.curr_user + sep +
                         QString::fromUtf8(LogCats[incat]) + sep + QString::fromUtf8(LogSubCats[insubcat]) + sep +
                         entrystr + QStringLiteral("\r\n");
    // The folder path and file name are joined with no separator added between them.
    return writeOwnWholeFile(state.com_app_data_path + QString::fromLatin1(EventLogFileName), QStringLiteral("The event log"),
                             line.toUtf8(), why);
}

} // namespace kv
