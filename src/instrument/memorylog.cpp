/*
 * Writes the daily memory log. OpenMemoryLog sets the file path in SharedState and creates the
 * file, and MemoryLog then appends each entry as a block of lines built from a time stamp, the
 * action or the TempMemRec parameters, and a note. Every write goes through writeOwnFile, which
 * may redirect the file, so LogPathAndFileName is updated after each successful write and later
 * entries follow the redirection. A failed write is shown once as an error dialog and after that
 * only as warnings; an empty path makes every entry fail without a message.
 */
#include "instrument/memorylog.h"

#include "core/datafolders.h"
#include "core/filesave.h"
#include "core/globalvars.h"
#include "core/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <charconv>

namespace kv {

namespace {

QString repeated(char c, int n) { return QString(n, QLatin1Char(c)); }

// The system's date separator, taken from its short date format.
QChar dateSeparator(const QLocale &locale)
{
    // Takes the first character of the short date format that is neither a letter nor a space,
    // e.g. '.' for "dd.MM.yyyy"; when there is none, the separator is '/'.
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && !c.isSpace())
            return c;
    return QLatin1Char('/');
}

// Adds bytes to the memory log at path, or to the same day's file in the user's own folder when what is at
// that name in a folder others may change is not a file of theirs. Where the log now is, or nullopt and why.
std::optional<QString> writeMemoryLog(const QString &path, const QByteArray &bytes, QString *why)
{
    return writeOwnFile(
        path, QStringLiteral("The memory log"),
        [&bytes](const QString &p, QString *reason, bool *notOwn) { return appendToFile(p, bytes, reason, notOwn); }, why);
}

} // namespace

QString memoryLogFileName(const QDate &start)
{
    return QStringLiteral("errorLog_") + start.toString(QStringLiteral("MM_dd_yyyy")) + QStringLiteral(".txt");
}

bool OpenMemoryLog(SharedState &st, const Clock &clock, QString *error)
{
    // The path is set before the folder is made, so it stays set even when the folder or the file
    // cannot be created.
    st.LogPathAndFileName = dataFolderPath(DataSubFolder::VKTMemLog) + memoryLogFileName(clock.now().date());
    QString why;
    if (!makeDataFolder(DataSubFolder::VKTMemLog)) {
        why = QStringLiteral("Cannot create the folder %1").arg(dataFolderPath(DataSubFolder::VKTMemLog));
    } else if (const auto path = writeMemoryLog(st.LogPathAndFileName, {}, &why)) {
        st.LogPathAndFileName = *path;
    }
    if (error)
        *error = why;
    return why.isEmpty();
}

QString fromto(const QString &text)
{
    // Expects the eight characters yyyymmdd; shorter text gives shorter or empty pieces, with the
    // slashes still inserted.
    return text.mid(4, 2) + QLatin1Char('/') + text.mid(6, 2) + QLatin1Char('/') + text.left(4);
}

QString SingleText(float value)
{
    char buf[32];
    // std::to_chars with no format gives the shortest text that reads back as the same float, and
    // 32 characters are enough for any float.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// A '|' ends the current item and toggles quoting. Inside quotes, blanks and '$' are kept, and a
// quoted item is stored even when empty; outside quotes, empty items are dropped. Example: "a$b |c
// d|" gives "a", "b" and "c d".
QStringList MemoryLog::logItems(const QString &logStr)
{
    QStringList items;
    QString item;
    bool quoted = false;
    for (const QChar c : logStr) {
        if (c == QLatin1Char('|')) {
            if (quoted)
                items << item;
            else if (!item.isEmpty())
                items << item;
            item.clear();
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char('$') || c.isSpace())) {
            if (!item.isEmpty())
                items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.isEmpty())
        items << item;
    return items;
}

QString MemoryLog::stamp() const
{
    const QDateTime when = clock_.now();
    const QLocale locale;
    const QChar sep = dateSeparator(locale);
    // Only the separator comes from the system; the order is always month, day, year.
    const QString date = when.date().toString(QStringLiteral("MM%1dd%1yyyy").arg(sep));
    return date + QStringLiteral("  ") + LongTimeText(locale, when.time());
}

bool MemoryLog::append(const QStringList &lines)
{
    const QString path = st_.LogPathAndFileName;
    if (path.isEmpty())
        return false; // no log set up yet
    QString why;
    if (const auto written = writeMemoryLog(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), &why)) {
        st_.LogPathAndFileName = *written;
        return true;
    }
    // Reported once; the entries that follow are lost quietly rather than stopping the link with boxes.
    const QString text = QStringLiteral("EInOutError error raised, with message : %1: %2").arg(path, why);
    // reported_ belongs to this MemoryLog object and is never reset by a later success, so the
    // dialog appears once per object and later failures go only to qWarning.
    if (!reported_)
        dialogs_.error(text);
    else
        qWarning("%s", qPrintable(text));
    reported_ = true;
    return false;
}

bool MemoryLog::LogVKT(const QString &Action, const QString &logStr)
{
    QStringList lines;
    lines << repeated('-', 65) << QStringLiteral("Action: ") + Action
          << QStringLiteral("Log entry created at ") + stamp();
    lines << logItems(logStr);
    lines << repeated('-', 65);
    return append(lines);
}

bool MemoryLog::LogVKTMemoPar(bool iserror, const QString &note)
{
    const TMemRec &m = st_.TempMemRec;
    QStringList lines;
    lines << repeated('*', 60) << QStringLiteral("Log created at ") + stamp() << repeated('*', 60);
    if (iserror) {
        // An error entry also records badVKTidcount and the raw text in incommingScratch before
        // listing the parameters.
        lines << repeated('!', 58) << QStringLiteral("Error while trying to read memory block VKT parameter:")
              << QStringLiteral("Number of attempt to Read Memory block:") + QString::number(st_.badVKTidcount)
              << QStringLiteral("Raw data string  :") + QString::fromLatin1(st_.incommingScratch);
    } else {
        lines << QStringLiteral("VKT Memory Block is read with no error.") << QStringLiteral("VKT PARAMETERS ARE:");
    }
    auto num = [](auto v) { return QString::number(v); };
    lines << QStringLiteral("Channel = ") + num(m.Channel) << QStringLiteral("Direction = ") + num(m.Direction)
          << QStringLiteral("Windings = ") + num(m.Windings) << QStringLiteral("SampRate = ") + num(m.SampRate)
          << QStringLiteral("PulseRate = ") + SingleText(m.PulseRate) << QStringLiteral("AccRate = ") + SingleText(m.AccRate)
          << QStringLiteral("ID = ") + m.IDString << QStringLiteral("FWVer = ") + m.FWVer
          << QStringLiteral("HWVer = ") + m.HWVer << QStringLiteral("UnitSerNo = ") + m.UnitSerNo
          << QStringLiteral("ManfDate = ") + m.ManfDate << QStringLiteral("CalDate = ") + m.CalDate
          << QStringLiteral("CalChkDate = ") + m.CalChkDate << QStringLiteral("TqScale = ") + SingleText(m.TqScale)
          << QStringLiteral("TqOff = ") + SingleText(m.TqOff) << QStringLiteral("RTDScale = ") + SingleText(m.RTDScale)
          << QStringLiteral("RTDOff = ") + SingleText(m.RTDOff) << QStringLiteral("PSIScale = ") + SingleText(m.PSIscale)
          << QStringLiteral("PSIOff = ") + SingleText(m.PSIOff) << QStringLiteral("TorqueMult = ") + num(m.TorqueMult)
          << QStringLiteral("CheckSum = ") + num(m.CheckSum) << QStringLiteral("TorqueMult = ") + num(m.TorqueMult);
    lines << note;
    if (iserror)
        lines << repeated('!', 58);
    lines << repeated('*', 60) << repeated('*', 60);
    return append(lines);
}

} // namespace kv
