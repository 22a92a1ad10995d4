#include "core/filesave.h"

#include "core/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// Writes every byte or answers the errno of the write that failed.
int writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        left -= n;
    }
    return 0;
}

QString reasonOf(const QFileDevice &f, int err)
{
    if (err != 0)
        return systemReason(err);
    return f.errorString().isEmpty() ? QStringLiteral("the file cannot be written") : f.errorString();
}

// Why a file cannot be written in the folder: the system's answer to a test write there.
QString folderReason(const QString &folder)
{
    WholeFile probe(folder + QStringLiteral("/.kv-write-test"));
    if (!probe.open() || !probe.write(QByteArray(64 * 1024, '\0')))
        return probe.error();
    probe.cancel();
    return QStringLiteral("the file was not written whole");
}

QString textOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

// Puts a new file holding bytes at name in the open folder: written under an unguessable name that is never
// followed, synced, given the mode of the file it replaces, and renamed into place. Nothing is left behind
// on failure.
bool replaceInFolder(int dirFd, const QString &name, const QByteArray &bytes, QString *why)
{
    const QByteArray target = QFile::encodeName(name);
    struct stat old {};
    const bool replacing = ::fstatat(dirFd, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    QByteArray temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        temporary = QFile::encodeName(unguessableName(name));
        fd = FileDescriptor(::openat(dirFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST)
            break;
    }
    if (!fd) {
        if (why)
            *why = systemReason(errno);
        return false;
    }
    int err = writeAll(fd.get(), bytes);
    if (err == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    if (err == 0 && replacing && ::fchmod(fd.get(), old.st_mode & 0777) != 0)
        err = errno;
    if (err == 0 && ::renameat(dirFd, temporary.constData(), dirFd, target.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(dirFd, temporary.constData(), 0);
        if (why)
            *why = systemReason(err);
        return false;
    }
    return syncFolderDescriptor(dirFd, why);
}

} // namespace

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

WholeFile::WholeFile(const QString &path) : file_(path) {}

WholeFile::~WholeFile()
{
    if (file_.isOpen())
        file_.cancelWriting();
}

bool WholeFile::failed(const QString &why)
{
    error_ = why;
    cancel();
    return false;
}

bool WholeFile::open()
{
    error_.clear();
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(reasonOf(file_, errno));
    return true;
}

bool WholeFile::write(const QByteArray &bytes)
{
    if (!file_.isOpen())
        return false;
    if (const int err = writeAll(file_.handle(), bytes))
        return failed(systemReason(err));
    return true;
}

bool WholeFile::commit()
{
    if (!file_.isOpen())
        return false;
    // Some file systems find out only here that the blocks are not there.
    if (::fsync(file_.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return failed(systemReason(errno));
    errno = 0;
    if (!file_.commit()) {
        error_ = reasonOf(file_, errno);
        return false;
    }
    // The new name is kept only once the folder is on the disk too.
    return syncFolder(QFileInfo(file_.fileName()).absolutePath(), &error_);
}

void WholeFile::cancel()
{
    if (file_.isOpen()) {
        file_.cancelWriting();
        file_.commit(); // closes and removes the temporary file
    }
}

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *why, bool *notOwn)
{
    if (notOwn)
        *notOwn = false;
    const QFileInfo fi(path);
    FileDescriptor dir = openFolder(fi.absolutePath());
    struct stat st {};
    if (dir && ::fstat(dir.get(), &st) == 0 && othersMayChange(st)) {
        if (!mayReplaceIn(dir.get(), fi.fileName(), why, notOwn))
            return false;
        return replaceInFolder(dir.get(), fi.fileName(), bytes, why);
    }
    WholeFile f(path);
    if (f.open() && f.write(bytes) && f.commit())
        return true;
    if (why)
        *why = f.error();
    return false;
}

bool writeOwnWholeFile(const QString &path, const QString &what, const QByteArray &bytes, QString *why)
{
    return writeOwnFile(
               path, what,
               [&bytes](const QString &p, QString *reason, bool *notOwn) { return writeWholeFile(p, bytes, reason, notOwn); },
               why)
        .has_value();
}

bool appendToFile(const QString &path, const QByteArray &bytes, QString *why, bool *notOwn)
{
    if (notOwn)
        *notOwn = false;
    const QFileInfo fi(path);
    FileDescriptor dir = openFolder(fi.absolutePath(), why);
    if (!dir)
        return false;
    const FileDescriptor fd = openFileIn(dir.get(), fi.fileName(), O_WRONLY | O_APPEND | O_CREAT, why, notOwn);
    return fd && appendToDescriptor(fd.get(), bytes, why);
}

bool appendToDescriptor(int fd, const QByteArray &bytes, QString *why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (why)
            *why = systemReason(errno);
        return false;
    }
    const off_t end = st.st_size;
    int err = writeAll(fd, bytes);
    // Kept only once it is on the disk.
    if (err == 0 && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    if (err != 0) {
        // A part of an entry is not left behind.
        if (::ftruncate(fd, end) != 0)
            qWarning("append: %s", std::strerror(errno));
        if (why)
            *why = systemReason(err);
        return false;
    }
    return true;
}

bool syncFolderDescriptor(int fd, QString *why)
{
    // Some file systems cannot sync a folder: what they have is as kept as it gets.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF) {
        if (why)
            *why = systemReason(errno);
        return false;
    }
    return true;
}

bool syncFolder(const QString &folder, QString *why)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder this user may write but not list cannot be synced by it: as kept as it gets.
        if (errno == EACCES || errno == EPERM)
            return true;
        if (why)
            *why = systemReason(errno);
        return false;
    }
    const bool ok = syncFolderDescriptor(fd, why);
    ::close(fd);
    return ok;
}

bool changeSettingsFile(const QString &file, const std::function<void(QSettings &)> &change, QString *why,
                        SettingsFileOwner owner)
{
    const QFileInfo target(file);
    const QString folder = target.absolutePath();
    auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    errno = 0;
    if (!QDir().mkpath(folder))
        return fail(errno ? systemReason(errno) : QStringLiteral("the folder %1 cannot be made").arg(folder));

    if (owner == SettingsFileOwner::Writable && target.exists() &&
        ::access(QFile::encodeName(target.absoluteFilePath()).constData(), W_OK) != 0)
        return fail(systemReason(errno));

    // The lock QSettings itself takes while it writes the file, in this program or another.
    QLockFile lock(target.absoluteFilePath() + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) {
        switch (lock.error()) {
        case QLockFile::LockFailedError: return fail(QStringLiteral("another program is writing it"));
        case QLockFile::PermissionError: return fail(systemReason(EACCES));
        default: return fail(folderReason(folder));
        }
    }

    // Names no one can plant a link at beforehand: QSettings writes its file through a link it finds.
    const QString base = folder + QLatin1Char('/') + unguessableName(target.fileName());
    const QString written = base + QStringLiteral(".new"), check = base + QStringLiteral(".check");
    auto cleanUp = [&] {
        QFile::remove(written);
        QFile::remove(check);
        QFile::remove(written + QStringLiteral(".lock"));
    };

    QMap<QString, QVariant> expected;
    {
        const QSettings current(file, QSettings::IniFormat);
        if (current.status() != QSettings::NoError)
            return fail(current.status() == QSettings::FormatError ? QStringLiteral("it is not a settings file")
                                                                   : QStringLiteral("it cannot be read"));
        QSettings next(written, QSettings::IniFormat);
        for (const QString &key : current.allKeys())
            next.setValue(key, current.value(key));
        change(next);
        next.sync();
        if (next.status() != QSettings::NoError) {
            cleanUp();
            return fail(folderReason(folder));
        }
        for (const QString &key : next.allKeys())
            expected.insert(key, next.value(key));
    }
    // Read back from the disk: under its first name QSettings would answer from its own cache.
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(check).constData()) != 0) {
        const int err = errno;
        cleanUp();
        return fail(systemReason(err));
    }
    bool whole = true;
    {
        const QSettings back(check, QSettings::IniFormat);
        whole = back.status() == QSettings::NoError && back.allKeys().size() == expected.size();
        for (auto it = expected.cbegin(); whole && it != expected.cend(); ++it)
            whole = back.contains(it.key()) && textOf(back.value(it.key())) == textOf(it.value());
    }
    if (!whole) {
        cleanUp();
        return fail(folderReason(folder));
    }
    // From here on the file read back is handled by its descriptor, never again by a name that someone who
    // may change the folder could have pointed elsewhere meanwhile.
    {
        const FileDescriptor dir = openFolder(folder, why);
        if (!dir) {
            cleanUp();
            return false;
        }
        const QByteArray checkName = QFile::encodeName(QFileInfo(check).fileName());
        const QByteArray targetName = QFile::encodeName(target.fileName());
        const FileDescriptor fd(::openat(dir.get(), checkName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {}, old {};
        int err = !fd ? errno : ::fstat(fd.get(), &st) != 0 ? errno : 0;
        if (err == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()))
            err = EPERM;
        if (err == 0 && ::fstatat(dir.get(), targetName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
            if (::fchmod(fd.get(), old.st_mode & 0777) != 0)
                err = errno;
            // QSettings knows a changed file by its size and time: the new one must not have the old one's.
            const auto later = [](const timespec &a, const timespec &b) {
                return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
            };
            if (err == 0 && !later(st.st_mtim, old.st_mtim)) {
                timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
                times[1].tv_nsec += 1000000;
                if (times[1].tv_nsec >= 1000000000) {
                    times[1].tv_nsec -= 1000000000;
                    ++times[1].tv_sec;
                }
                if (::futimens(fd.get(), times) != 0)
                    err = errno;
            }
        }
        // Its bytes on the disk before its name: a power cut leaves the old file or the new one, never an empty one.
        if (err == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
            err = errno;
        if (err == 0 && ::renameat(dir.get(), checkName.constData(), dir.get(), targetName.constData()) != 0)
            err = errno;
        if (err != 0) {
            cleanUp();
            return fail(systemReason(err));
        }
    }
    QFile::remove(written + QStringLiteral(".lock"));
    QString reason;
    if (!syncFolder(folder, &reason))
        return fail(reason);
    return true;
}

} // namespace kv
