#include "service/memlogfiles.h"

#include "core/filesave.h"
#include "core/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

// Newest date first (by the file's name, whatever folder is in front of it); on the same day the user's own
// log first; names without a readable date last, in name order.
void sortMemoryLogs(QStringList &names)
{
    const auto dateOf = [](const QString &name) { return memoryLogDate(QFileInfo(name).fileName()); };
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const QDate da = dateOf(a), db = dateOf(b);
        if (da.isValid() != db.isValid())
            return da.isValid();
        if (da != db)
            return da > db;
        const bool ownA = a.contains(QLatin1Char('/')), ownB = b.contains(QLatin1Char('/'));
        return ownA != ownB ? ownA : a < b;
    });
}

} // namespace

QDate memoryLogDate(const QString &fileName)
{
    static const QRegularExpression re(QStringLiteral("^errorLog_(\\d{2})_(\\d{2})_(\\d{4})\\.txt$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

QStringList memoryLogFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("errorLog*.txt")},
                                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    sortMemoryLogs(names);
    return names;
}

QString readMemoryLog(const QString &path, QString *error)
{
    // A name that someone put a link at shows nothing of where it leads.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = fd < 0 ? (errno == ELOOP ? QStringLiteral("it is a symbolic link") : systemReason(errno))
                                   : f.errorString();
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("The log %1 cannot be read: %2").arg(path, why);
        return {};
    }
    if (error)
        error->clear();
    return QString::fromUtf8(f.readAll());
}

MemoLog::MemoLog(const QString &logPathAndFileName)
    : folder_(logPathAndFileName.isEmpty() ? QString() : QFileInfo(logPathAndFileName).absolutePath())
{
    // The shared folder and the user's own one in it, whichever of them the day's log is in.
    if (!folder_.isEmpty() && QFileInfo(folder_).fileName() == ownSubFolderName())
        folder_ = QFileInfo(folder_).absolutePath();
}

void MemoLog::FormShow()
{
    text_.clear();
    error_.clear();
    // No folder while no memory log is set up.
    files_ = folder_.isEmpty() ? QStringList() : memoryLogFiles(folder_);
    if (!folder_.isEmpty() && ownSubFolder(folder_, nullptr, false)) {
        const QString own = ownSubFolderName() + QLatin1Char('/');
        for (const QString &name : memoryLogFiles(QDir(folder_).filePath(ownSubFolderName())))
            files_ << own + name;
        sortMemoryLogs(files_);
    }
    selected_ = -1;
    if (!files_.isEmpty())
        LogfileListBoxClick(0);
}

void MemoLog::LogfileListBoxClick(int row)
{
    if (row < 0 || row >= files_.size())
        return;
    selected_ = row;
    text_ = readMemoryLog(QDir(folder_).filePath(files_.at(row)), &error_);
}

} // namespace kv
