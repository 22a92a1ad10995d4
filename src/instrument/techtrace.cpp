/*
 * Keeps the support trace as a list of lines, each announced through lineAdded, and writes it out
 * as a .LOG file. Recording is the shared rec_all flag, which the two menu handlers set and clear.
 * traceLiveRecord consults that flag and traces a live body of the right length as one line, or a
 * wrong-length one between error lines. Saving turns the chosen name into a .LOG path and writes
 * the whole text. It then makes the file read-only through a descriptor opened inside its folder.
 */
#include "instrument/techtrace.h"

#include "core/filesave.h"
#include "core/ownfiles.h"
#include "instrument/livedecode.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace kv {

void TechSupportTrace::addLine(const QString &line)
{
    lines_ << line;
    emit lineAdded(line);
}

void TechSupportTrace::recdata_bitemClick()
{
    addLine(QStringLiteral("Recording All Data"));
    st_.rec_all = true;
}

void TechSupportTrace::stoprec_bitemClick()
{
    st_.rec_all = false;
    addLine(QStringLiteral("Stopped Recording Data"));
}

void TechSupportTrace::traceLiveRecord(const QByteArray &body)
{
    if (!st_.rec_all)
        return;
    const QString text = QString::fromLatin1(body);
    if (body.size() == live_record_len) {
        addLine(text);
        return;
    }
    addLine(QStringLiteral("Error****/bad Data pckt/Wrong RC length =") + QString::number(body.size()));
    addLine(text);
    addLine(QStringLiteral("error****/"));
}

QString TechSupportTrace::suggestedLogName(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1_%2_%3 %4_%5").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
}

QString TechSupportTrace::logFileName(const QString &chosen)
{
    const QFileInfo fi(chosen);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a leading dot as part of the name: "run.txt" becomes "run.LOG", "a.b.c"
    // becomes "a.b.LOG" and ".trace" becomes ".trace.LOG".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = chosen.left(chosen.size() - name.size());
    return dir + base + QStringLiteral(".LOG");
}

bool TechSupportTrace::savelog_bitemClick(const QString &chosen, Dialogs &dialogs)
{
    const QString path = logFileName(chosen);
    auto fail = [&](const QString &why) {
        // The program's own reasons ("it is a symbolic link") read as a sentence of their own here.
        QString sentence = why.left(1).toUpper() + why.mid(1);
        if (!sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        dialogs.error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, sentence));
        return false;
    };
    const QFileInfo fi(path);
    // The mode bits themselves: root may write anything, but a read-only log stays read-only.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (fi.exists() && !(fi.permissions() & anyWrite))
        return fail(QStringLiteral("Access is denied."));
    QByteArray text;
    for (const QString &line : lines_)
        text += line.toUtf8() + '\n';
    QString why;
    if (!writeWholeFile(path, text, &why))
        return fail(why);
    // Made read-only as the file just written: a name in a folder others may change could lead elsewhere now.
    const FileDescriptor dir = openFolder(fi.absolutePath(), &why);
    const FileDescriptor written = dir ? openFileIn(dir.get(), fi.fileName(), O_RDONLY, &why) : FileDescriptor();
    if (!written)
        return fail(why);
    // 0444 leaves read permission for owner, group and others and clears every write bit.
    if (::fchmod(written.get(), 0444) != 0)
        return fail(systemReason(errno));
    return true;
}

} // namespace kv
