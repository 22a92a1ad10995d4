#include "core/eventlog.h"

#include "core/clock.h"
#include "core/sharedstate.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <iterator>

namespace kv {

namespace {

// The locale's long time format without its time-zone field.
QString longTime(const QLocale &locale, const QTime &time)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return locale.toString(time, format.trimmed());
}

} // namespace

bool AddLogEntry(const SharedState &state, const Clock &clock, const QString &entrystr, int incat, int insubcat)
{
    if (incat < 0 || incat >= int(std::size(LogCats)) || insubcat < 0 || insubcat >= int(std::size(LogSubCats)))
        return false;
    const QDateTime when = clock.now();
    const QLocale locale;
    const QString sep = QStringLiteral(": ");
    const QString line = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         longTime(locale, when.time()) + sep + state.curr_user + sep +
                         QString::fromUtf8(LogCats[incat]) + sep + QString::fromUtf8(LogSubCats[insubcat]) + sep +
                         entrystr + QStringLiteral("\r\n");
    QSaveFile file(state.com_app_data_path + QString::fromLatin1(EventLogFileName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(line.toUtf8());
    return file.commit();
}

} // namespace kv
