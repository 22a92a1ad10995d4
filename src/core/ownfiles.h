#pragma once
// Files this user writes in a folder others may change (a data folder a group may write, a temporary
// folder). There a file is written only as a regular file of this user's own with no other name, never
// through a symbolic link, so what a member of the group puts at its name (a link to one of this user's
// files, a file of theirs) is never written. Such a file goes instead to the user's own sub-folder of that
// folder, "kelvora2012-<uid>" (mode 0700), and the user is told once per program run. In a folder that only
// the user (or root) may change, files are written as they always were.
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace kv {

// A descriptor closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&o) noexcept
    {
        std::swap(fd_, o.fd_);
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Whether anyone but this user and root may add, remove or rename entries of the folder.
bool othersMayChange(const struct stat &folder);

// Opens a folder for the *at calls. Empty and why (the system's reason) when it cannot be.
FileDescriptor openFolder(const QString &folder, QString *why = nullptr);

// Opens name in the folder open as dirFd with flags (with O_CREAT a missing file is made, mode 0666 less
// the umask). In a folder others may change only a regular file this user owns with no other link is
// opened, never through a symbolic link; anything else at the name is refused: *notOwn is set and why says
// what it is ("it is a symbolic link", "it belongs to another user", ...). In other folders as open(2).
FileDescriptor openFileIn(int dirFd, const QString &name, int flags, QString *why = nullptr, bool *notOwn = nullptr);

// Whether a whole-file write may put a new file at name in the folder (opened as dirFd): in a folder
// others may change only when the name is free or holds a regular file this user owns with no other link.
// False, *notOwn set and why when it may not; true in other folders.
bool mayReplaceIn(int dirFd, const QString &name, QString *why = nullptr, bool *notOwn = nullptr);

// A name beside name that no one can guess before it is there: ".<name>.<random><suffix>".
QString unguessableName(const QString &name, const QString &suffix = {});

// A new empty file (mode 0666 less the umask) for a temporary copy of target that other programs write by
// its path: under an unguessable name, in target's folder when only the user may change that folder, else
// in the user's own sub-folder of it, where no one else may put or change anything. Its path, or nullopt
// and why.
std::optional<QString> newPrivateTemporaryFile(const QString &target, QString *why = nullptr);
// Puts such a file in target's place in one step, as the file that is in the folder it was made in. A
// name that mayReplaceIn refuses is left as it is (*notOwn set). The temporary file is removed on failure.
bool renameIntoPlace(const QString &temporary, const QString &target, QString *why = nullptr, bool *notOwn = nullptr);

// The name of the user's own sub-folder: "kelvora2012-<uid>".
QString ownSubFolderName();
// The user's own sub-folder of folder: made with mode 0700 when missing (and make is set), and used only
// while it is a real folder (no symbolic link) this user owns that no one else may enter. nullopt and why
// otherwise.
std::optional<QString> ownSubFolder(const QString &folder, QString *why = nullptr, bool make = true);
// The file of that name in the user's own sub-folder of its folder when there is one there, else path:
// where the user's own copy of a file it keeps beside a shared one is read from.
QString ownCopyOr(const QString &path);

// Writes a file of this user's in its folder, or, when what is at its name there is not the user's own
// (write answered notOwn), under the same name in the user's own sub-folder, and then tells the user once
// (what names the file: "The memory log"). The path written, or nullopt and why.
using OwnFileWrite = std::function<bool(const QString &path, QString *why, bool *notOwn)>;
std::optional<QString> writeOwnFile(const QString &path, const QString &what, const OwnFileWrite &write,
                                    QString *why = nullptr);

// Who tells the user that a file went to their own folder: only the first time in a program run (later
// ones go to the log). Until one is set, or with none, the text goes to the log. Setting one also makes
// the next move told again.
void setOwnFolderTeller(std::function<void(const QString &text)> tell);

} // namespace kv
