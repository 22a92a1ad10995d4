#pragma once
// Writing files so that a disk that refuses bytes (full, gone, read-only) is a failure with the
// system's reason, never a file reported written while it is empty or cut short. A buffered QSaveFile
// does not do this: it writes its buffer at commit(), and commit() answers true when that write fails.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <functional>

class QSettings;

namespace kv {

// The system's text for an errno value ("No space left on device").
QString systemReason(int err);

// A file replaced in one step: the bytes go to a temporary file beside it, each write(2) checked, and
// are synced to the disk before commit() puts the file in place. Until then an older file under the
// name stays as it was; a failure removes the temporary file.
class WholeFile {
public:
    explicit WholeFile(const QString &path);
    ~WholeFile();
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    bool open();
    bool write(const QByteArray &bytes);
    bool commit();
    void cancel();
    // The open temporary file, for its owner and permissions.
    QSaveFile &device() { return file_; }
    // Why the last step failed: the system's reason.
    QString error() const { return error_; }

private:
    bool failed(const QString &why);
    QSaveFile file_;
    QString error_;
};

// Replaces the file's content with bytes (see WholeFile). On failure *why gets the system's reason.
// In a folder others may change (see ownfiles.h) only a free name or a regular file of this user's own is
// replaced, never through a symbolic link, and the temporary file gets a name no one can guess; anything
// else at the name is refused with *notOwn set.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *why = nullptr, bool *notOwn = nullptr);
// The same for a file of the user's own that what names ("The event log"): where the name in a folder others
// may change holds anything else, the file goes to the user's own sub-folder (writeOwnFile, ownfiles.h).
bool writeOwnWholeFile(const QString &path, const QString &what, const QByteArray &bytes, QString *why = nullptr);

// Adds bytes at the end of the file (created when missing) and syncs them to the disk. A write the disk
// takes only in part is taken back, so the file ends where it ended before. On failure *why gets the
// system's reason. In a folder others may change only a regular file of this user's own is written (see
// openFileIn); anything else at the name is refused with *notOwn set.
bool appendToFile(const QString &path, const QByteArray &bytes, QString *why = nullptr, bool *notOwn = nullptr);
// The same on a file open for writing (O_APPEND).
bool appendToDescriptor(int fd, const QByteArray &bytes, QString *why = nullptr);

// Syncs a folder, so that a file created in it or renamed into it is there after a power cut.
bool syncFolder(const QString &folder, QString *why = nullptr);
// The same on a folder open for reading.
bool syncFolderDescriptor(int fd, QString *why = nullptr);

// Changes a QSettings INI file and writes it. QSettings writes through a buffered QSaveFile and answers
// NoError when the disk refused the bytes (the file is then left empty), so the new content is written
// beside the file, read back from the disk under a name no QSettings has cached, and only then put in
// place. The file stays as it was when anything fails; *why gets the reason.
// A file this user may not write is refused, unless owner says a file in a folder this user may write is
// replaced all the same (the site's files, which root or another administrator may have written).
enum class SettingsFileOwner { Writable, AnyInWritableFolder };
bool changeSettingsFile(const QString &file, const std::function<void(QSettings &)> &change, QString *why = nullptr,
                        SettingsFileOwner owner = SettingsFileOwner::Writable);

} // namespace kv
