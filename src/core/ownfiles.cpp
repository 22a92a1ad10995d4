/*
 * Opens, creates and replaces this user's files through folder descriptors and the *at calls, so
 * each check and the write that follows refer to the same folder. The folder's stat decides the
 * path: where only the user or root may change entries, files open as open(2) would. Otherwise the
 * entry is looked at without following links, opened with O_NOFOLLOW, and checked again through
 * its descriptor before any truncation. Whole-file writes go to an unguessable temporary name and
 * are renamed into place. writeOwnFile falls back to the user's 0700 sub-folder when a name is
 * refused, and tells the user once through the shared Teller.
 */
#include "core/ownfiles.h"

#include "core/filesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

// Names go to the system calls in the file-system encoding Qt uses for file names.
QByteArray nameBytes(const QString &s) { return QFile::encodeName(s); }

// Records the reason only when the caller asked for one, and returns false so callers can write
// "return fail(...)" or "done = fail(...)".
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// What stands at a name that a file of this user's may not be written as; empty for the user's own file.
QString notOwnReason(const struct stat &st)
{
    // The tests run in this order, so a link is reported as a link rather than as a non-regular
    // file; st must come from a call that does not follow links for a link to show.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user");
    // A second hard link would let a write through this name change a file that is reachable by
    // another name.
    if (st.st_nlink != 1)
        return QStringLiteral("it has another name as well");
    return {};
}

// Marks the failure as a refusal of ownership, which writeOwnFile uses to choose the user's own
// sub-folder; failed leaves notOwn as it was.
FileDescriptor refuse(QString *why, bool *notOwn, const QString &reason)
{
    fail(why, reason);
    if (notOwn)
        *notOwn = true;
    return {};
}

FileDescriptor failed(QString *why, int err)
{
    fail(why, systemReason(err));
    return {};
}

// Shared by every thread: tell is the callback set by setOwnFolderTeller, and told records whether
// this run's one notice has been given. The mutex guards both.
struct Teller {
    std::mutex lock;
    std::function<void(const QString &)> tell;
    bool told = false;
};

Teller &teller()
{
    static Teller t;
    return t;
}

// The callback is copied under the lock and called after it is released, so a callback that sets a
// teller itself cannot block on the same mutex. After the first call, every text goes to qWarning.
void tellOnce(const QString &text)
{
    std::function<void(const QString &)> tell;
    {
        Teller &t = teller();
        const std::lock_guard<std::mutex> hold(t.lock);
        if (!t.told)
            tell = t.tell;
        t.told = true;
    }
    if (tell)
        tell(text);
    else
        qWarning("%s", qPrintable(text));
}

} // namespace

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Example: a root-owned folder of mode 1777 counts as changeable through S_IWOTH, and another
// user's folder counts even at mode 0755.
bool othersMayChange(const struct stat &folder)
{
    return (folder.st_uid != ::getuid() && folder.st_uid != 0) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Example: uid 1000 gives "kelvora2012-1000".
QString ownSubFolderName() { return QStringLiteral("kelvora2012-%1").arg(::getuid()); }

FileDescriptor openFolder(const QString &folder, QString *why)
{
    const QString abs = QDir::cleanPath(QDir(folder).absolutePath());
    // The user's own sub-folder is never reached through a symbolic link, and is used only while it is theirs.
    const bool own = QFileInfo(abs).fileName() == ownSubFolderName();
    // O_DIRECTORY makes anything but a folder fail here. A link is refused only as the last
    // component of the own sub-folder; other folders may still be reached through links.
    FileDescriptor dir(::open(nameBytes(abs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0)));
    if (!dir)
        return failed(why, errno);
    struct stat st {};
    // Every bit of 077 must be clear, so an own sub-folder of mode 0750, or one owned by someone
    // else, is refused.
    if (own && (::fstat(dir.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)) {
        fail(why, QStringLiteral("the folder %1 is not this user's own").arg(QDir::toNativeSeparators(abs)));
        return {};
    }
    return dir;
}

FileDescriptor openFileIn(int dirFd, const QString &name, int flags, QString *why, bool *notOwn)
{
    // notOwn starts false, so failures of the system calls below never read as refusals of
    // ownership.
    if (notOwn)
        *notOwn = false;
    const QByteArray n = nameBytes(name);
    struct stat folder {};
    if (::fstat(dirFd, &folder) != 0)
        return failed(why, errno);
    // In a folder only the user or root may change, the flags and the create mode go to openat
    // unchanged.
    if (!othersMayChange(folder)) {
        FileDescriptor fd(::openat(dirFd, n.constData(), flags | O_CLOEXEC, 0666));
        return fd ? std::move(fd) : failed(why, errno);
    }
    // Nothing is truncated before it is known to be the user's own; O_NONBLOCK keeps a FIFO from holding the open.
    const int plain = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Eight tries cover the name being removed or made between the look and the open; when every
    // try loses such a race, the result is EAGAIN.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st {};
        FileDescriptor fd;
        if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (const QString reason = notOwnReason(st); !reason.isEmpty())
                return refuse(why, notOwn, reason);
            fd = FileDescriptor(::openat(dirFd, n.constData(), plain));
            if (!fd && errno == ENOENT)
                continue; // gone meanwhile: look again
        } else if (errno == ENOENT && (flags & O_CREAT)) {
            // O_EXCL makes an entry made after the look fail with EEXIST instead of being opened.
            fd = FileDescriptor(::openat(dirFd, n.constData(), plain | O_CREAT | O_EXCL, 0666));
            if (!fd && errno == EEXIST)
                continue; // made meanwhile: look again
        } else {
            return failed(why, errno);
        }
        // O_NOFOLLOW makes opening a link fail with ELOOP, which is reported as a refusal rather
        // than as a system error.
        if (!fd)
            return errno == ELOOP ? refuse(why, notOwn, QStringLiteral("it is a symbolic link")) : failed(why, errno);
        // What was opened is what counts: the name may have been changed since it was looked at.
        if (::fstat(fd.get(), &st) != 0)
            return failed(why, errno);
        if (const QString reason = notOwnReason(st); !reason.isEmpty())
            return refuse(why, notOwn, reason);
        // Truncation waits until the descriptor's check has passed, which is why O_TRUNC was taken
        // out of the open flags.
        if ((flags & O_TRUNC) && ::ftruncate(fd.get(), 0) != 0)
            return failed(why, errno);
        return fd;
    }
    return failed(why, EAGAIN);
}

bool mayReplaceIn(int dirFd, const QString &name, QString *why, bool *notOwn)
{
    if (notOwn)
        *notOwn = false;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return fail(why, systemReason(errno));
    if (!othersMayChange(st))
        return true;
    // Same folder test as openFileIn, but this only looks. A missing name is allowed; any other
    // stat failure gives false and why.
    if (::fstatat(dirFd, nameBytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || fail(why, systemReason(errno));
    if (const QString reason = notOwnReason(st); !reason.isEmpty()) {
        refuse(why, notOwn, reason);
        return false;
    }
    return true;
}

// Example: "log.csv" with ".part" gives ".log.csv.<16 hex digits>.part", with the 64 random bits
// zero-padded.
QString unguessableName(const QString &name, const QString &suffix)
{
    return QStringLiteral(".%1.%2%3")
        .arg(name)
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(suffix);
}

std::optional<QString> newPrivateTemporaryFile(const QString &target, QString *why)
{
    const QFileInfo fi(target);
    QString folder = fi.absolutePath();
    FileDescriptor dir = openFolder(folder, why);
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) {
        if (dir)
            fail(why, systemReason(errno));
        return std::nullopt;
    }
    // When others may change target's folder, the temporary file goes to the user's own
    // sub-folder, made if missing, and that folder is opened in its place.
    if (othersMayChange(st)) {
        const std::optional<QString> own = ownSubFolder(folder, why);
        if (!own)
            return std::nullopt;
        folder = *own;
        dir = openFolder(folder, why);
        if (!dir)
            return std::nullopt;
    }
    // Only a name clash (EEXIST) leads to another random name; any other error ends the loop, and
    // why takes that errno.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = unguessableName(fi.fileName(), QStringLiteral(".part"));
        const FileDescriptor fd(::openat(dir.get(), nameBytes(name).constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd)
            return QDir(folder).filePath(name);
        if (errno != EEXIST)
            break;
    }
    fail(why, systemReason(errno));
    return std::nullopt;
}

bool renameIntoPlace(const QString &temporary, const QString &target, QString *why, bool *notOwn)
{
    if (notOwn)
        *notOwn = false;
    const QFileInfo from(temporary), to(target);
    const FileDescriptor fromDir = openFolder(from.absolutePath(), why);
    // The target folder is opened only when the source folder opened, so why keeps the first
    // failure.
    const FileDescriptor toDir = fromDir ? openFolder(to.absolutePath(), why) : FileDescriptor();
    const QByteArray fromName = nameBytes(from.fileName());
    // The name is checked in the target folder before renameat replaces any file there in one
    // step.
    bool done = toDir && mayReplaceIn(toDir.get(), to.fileName(), why, notOwn);
    if (done && ::renameat(fromDir.get(), fromName.constData(), toDir.get(), nameBytes(to.fileName()).constData()) != 0)
        done = fail(why, systemReason(errno));
    // On any failure the temporary file is removed: through its folder descriptor when that
    // opened, else by path.
    if (!done) {
        if (fromDir)
            ::unlinkat(fromDir.get(), fromName.constData(), 0);
        else
            QFile::remove(temporary);
    }
    return done;
}

std::optional<QString> ownSubFolder(const QString &folder, QString *why, bool make)
{
    FileDescriptor dir = openFolder(folder, why);
    if (!dir)
        return std::nullopt;
    const QByteArray sub = nameBytes(ownSubFolderName());
    // An existing entry is not an error here; the checks below decide whether it can be used.
    if (make && ::mkdirat(dir.get(), sub.constData(), 0700) != 0 && errno != EEXIST) {
        fail(why, systemReason(errno));
        return std::nullopt;
    }
    const QString path = QDir(QDir::cleanPath(QDir(folder).absolutePath())).filePath(ownSubFolderName());
    FileDescriptor own(::openat(dir.get(), sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!own || ::fstat(own.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        fail(why, QStringLiteral("the folder %1 is not this user's own").arg(QDir::toNativeSeparators(path)));
        return std::nullopt;
    }
    return path;
}

QString ownCopyOr(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.absoluteDir().dirName() == ownSubFolderName())
        return path;
    const QString folder = QDir(fi.absolutePath()).filePath(ownSubFolderName());
    FileDescriptor dir = openFolder(folder);
    struct stat st {};
    // Only a regular file there counts; a link or a folder of that name leaves the shared path in
    // use.
    if (dir && ::fstatat(dir.get(), nameBytes(fi.fileName()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
        return QDir(folder).filePath(fi.fileName());
    return path;
}

std::optional<QString> writeOwnFile(const QString &path, const QString &what, const OwnFileWrite &write, QString *why)
{
    QString reason;
    bool notOwn = false;
    // The first try is at the path itself; the callback reports whether a failure was a refusal of
    // ownership.
    if (write(path, &reason, &notOwn))
        return path;
    const QFileInfo fi(path);
    const QString folder = QDir::toNativeSeparators(fi.absolutePath());
    // Plain failures, and refusals already inside the own sub-folder, are returned as they are, so
    // the fallback never nests.
    if (!notOwn || fi.absoluteDir().dirName() == ownSubFolderName()) {
        fail(why, reason);
        return std::nullopt;
    }
    QString ownWhy;
    const std::optional<QString> own = ownSubFolder(fi.absolutePath(), &ownWhy);
    if (!own) {
        fail(why, QStringLiteral("%1 in %2 is not a file of yours (%3), and your own folder there cannot be used: %4")
                      .arg(fi.fileName(), folder, reason, ownWhy));
        return std::nullopt;
    }
    const QString ownPath = QDir(*own).filePath(fi.fileName());
    bool again = false;
    if (!write(ownPath, &ownWhy, &again)) {
        fail(why, ownWhy);
        return std::nullopt;
    }
    // The notice is given only after the write in the own folder succeeded; only the first notice
    // of a run reaches the callback.
    tellOnce(QStringLiteral("%1 is kept in your own folder %2 instead of %3: others may change that folder, and %4 "
                            "there is not a file of yours (%5).")
                 .arg(what, QDir::toNativeSeparators(*own), folder, fi.fileName(), reason));
    return ownPath;
}

// Resetting told makes the next fallback after this call be told through the new teller.
void setOwnFolderTeller(std::function<void(const QString &text)> tell)
{
    Teller &t = teller();
    const std::lock_guard<std::mutex> hold(t.lock);
    t.tell = std::move(tell);
    t.told = false;
}

} // namespace kv
