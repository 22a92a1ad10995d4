#include "datastore/runjournal.h"

#include "core/filesave.h"
#include "core/ownfiles.h"
#include "datastore/rundata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

const QString kMoveLine = QStringLiteral("move_staged");
const QString kMarkLine = QStringLiteral("mark_used");
const QString kDatabaseLine = QStringLiteral("# database: ");
// Files with this line have their texts escaped (RowLineForm::Escaped); earlier ones do not.
const QString kFormLine = QStringLiteral("# form: escaped");
const QString kRowsPrefix = QStringLiteral("unstored_run_");

// A line longer than this is no line the program writes (a row's texts, escaped, stay far below it): it is
// neither held nor parsed.
constexpr qsizetype kMaxLine = 256 * 1024;

using Fd = FileDescriptor;

QByteArray nameBytes(const QString &s) { return QFile::encodeName(s); }

QString failWith(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return {};
}

bool isOwnFolder(const struct stat &st) { return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)); }

bool isOwnFile(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == ::getuid(); }

// The private form of folder, open; its path in *path.
Fd openPrivateFolder(const QString &folder, bool make, QString *path, QString *why)
{
    if (folder.isEmpty()) {
        failWith(why, QStringLiteral("no folder is set"));
        return {};
    }
    const QString abs = QDir::cleanPath(QDir(folder).absolutePath());
    if (make && !QFileInfo::exists(abs))
        QDir().mkpath(abs);
    Fd dir = openFolder(abs, why);
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) {
        if (dir)
            failWith(why, systemReason(errno));
        return {};
    }
    if (isOwnFolder(st)) {
        *path = abs;
        return dir;
    }
    // A folder others may write (a shared temporary folder): only a folder of the user's own inside it.
    const std::optional<QString> own = ownSubFolder(abs, why, make);
    if (!own)
        return {};
    *path = *own;
    return openFolder(*own, why);
}

// The folder of a file found or made in a private folder, open and checked again.
Fd openFolderOf(const QString &file, QString *why)
{
    const QString folder = QFileInfo(file).absolutePath();
    Fd dir = openFolder(folder, why);
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) {
        if (dir)
            failWith(why, systemReason(errno));
        return {};
    }
    if (!isOwnFolder(st)) {
        failWith(why, QStringLiteral("others may write the folder %1").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    return dir;
}

// Opens a file of this user's own, never through a symlink.
Fd openOwnFile(int dirFd, const QString &name, int flags, QString *why)
{
    Fd fd(::openat(dirFd, nameBytes(name).constData(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        failWith(why, errno == ELOOP ? QStringLiteral("it is a symbolic link") : systemReason(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        failWith(why, systemReason(errno));
        return {};
    }
    if (!isOwnFile(st)) {
        failWith(why, S_ISREG(st.st_mode) ? QStringLiteral("it belongs to another user") : QStringLiteral("it is not a file"));
        return {};
    }
    return fd;
}

Fd openOwnFile(const QString &file, int flags, QString *why)
{
    const QFileInfo fi(file);
    const Fd dir = openFolder(fi.absolutePath(), why);
    return dir ? openOwnFile(dir.get(), fi.fileName(), flags, why) : Fd();
}

// The names a new file may take: the one asked for, then name_2.csv, name_3.csv, ...
QStringList candidateNames(const QString &wanted)
{
    const QString stem = wanted.endsWith(QLatin1String(".csv")) ? wanted.chopped(4) : wanted;
    QStringList names{wanted};
    for (int k = 2; k <= 100; ++k)
        names << QStringLiteral("%1_%2.csv").arg(stem).arg(k);
    return names;
}

// A new file of mode 0600 in the folder: the name asked for, else the first free one after it. A name that is
// taken (by a file, a symlink, anything) is never opened.
Fd createNewFile(int dirFd, const QString &wanted, QString *name, QString *why, int access = O_WRONLY)
{
    for (const QString &n : candidateNames(wanted)) {
        Fd fd(::openat(dirFd, nameBytes(n).constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            ::fchmod(fd.get(), 0600);
            *name = n;
            return fd;
        }
        if (errno != EEXIST) {
            failWith(why, systemReason(errno));
            return {};
        }
    }
    failWith(why, QStringLiteral("every name for it is taken"));
    return {};
}

// Writes a new file whole in the folder, synced with its folder; nothing is left behind on failure.
std::optional<QString> writeNewFile(int dirFd, const QString &folder, const QString &wanted, const QByteArray &bytes,
                                    QString *why)
{
    QString name;
    Fd fd = createNewFile(dirFd, wanted, &name, why);
    if (!fd)
        return std::nullopt;
    if (!appendToDescriptor(fd.get(), bytes, why) || !syncFolderDescriptor(dirFd, why)) {
        ::unlinkat(dirFd, nameBytes(name).constData(), 0);
        return std::nullopt;
    }
    return QDir(folder).filePath(name);
}

// An exclusive lock on the open file, held until its last descriptor closes (or the process ends).
bool lockFile(int fd)
{
    int r;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Whether name in the folder is the file dev/ino: not a symlink, not another file put there since.
bool namesFile(int dirFd, const QString &name, dev_t dev, ino_t ino)
{
    struct stat st {};
    return ::fstatat(dirFd, nameBytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
}

struct Made {
    Fd fd;
    QString name;
};

// A new file holding bytes, synced with its folder and locked for this copy of the program. Where the file
// system can make a file without a name, it gets its name only once it is whole and locked, so no other copy
// ever takes it up half written; elsewhere it is locked the moment it is made.
std::optional<Made> makeLockedFile(int dirFd, const QString &wanted, const QByteArray &bytes, QString *why)
{
    Fd fd(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600));
    if (fd) {
        // No one else can reach it yet.
        lockFile(fd.get());
        if (!appendToDescriptor(fd.get(), bytes, why))
            return std::nullopt;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
        for (const QString &n : candidateNames(wanted)) {
            if (::linkat(AT_FDCWD, self.constData(), dirFd, nameBytes(n).constData(), AT_SYMLINK_FOLLOW) == 0) {
                if (!syncFolderDescriptor(dirFd, why)) {
                    ::unlinkat(dirFd, nameBytes(n).constData(), 0);
                    return std::nullopt;
                }
                return Made{std::move(fd), n};
            }
            if (errno != EEXIST) {
                failWith(why, systemReason(errno));
                return std::nullopt;
            }
        }
        failWith(why, QStringLiteral("every name for it is taken"));
        return std::nullopt;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        failWith(why, systemReason(errno));
        return std::nullopt;
    }
    QString name;
    fd = createNewFile(dirFd, wanted, &name, why, O_RDWR | O_APPEND);
    if (!fd)
        return std::nullopt;
    const auto drop = [&](const QString &reason) {
        ::unlinkat(dirFd, nameBytes(name).constData(), 0);
        failWith(why, reason);
        return std::nullopt;
    };
    // Another copy took it up in the moment between: not ours to fill.
    if (!lockFile(fd.get()))
        return drop(QStringLiteral("another copy of the program took the file up"));
    QString reason;
    if (!appendToDescriptor(fd.get(), bytes, &reason) || !syncFolderDescriptor(dirFd, &reason))
        return drop(reason);
    return Made{std::move(fd), name};
}

// A file beside a rows file, named after it: unstored_run_7_x.csv -> <kind>_run_7_x.csv.
QString besideName(const QString &rowsName, const QString &kind)
{
    return rowsName.startsWith(kRowsPrefix) ? kind + QStringLiteral("_run_") + rowsName.mid(kRowsPrefix.size())
                                            : kind + QLatin1Char('_') + rowsName;
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString headerLines(int dataId, const QString &database, const QString &what)
{
    return QStringLiteral("# %1 of run DataID %2 %3\n").arg(what).arg(dataId).arg(
               what == QLatin1String("Rows") ? QStringLiteral("that the database has not taken yet; the program stores them in "
                                                              "the run as soon as it can, and then removes this file.")
                                             : QStringLiteral("that the database refused; each follows its reason.")) +
           kDatabaseLine + rowsFileText(database) + QLatin1Char('\n') + kFormLine + QLatin1Char('\n');
}

QByteArray linesOf(const std::vector<const RunJob *> &jobs)
{
    QByteArray out;
    for (const RunJob *j : jobs)
        out += RunRowsJournal::jobLine(*j).toUtf8() + '\n';
    return out;
}

// Reads a file line by line from its start, whatever the descriptor's offset; a line longer than kMaxLine is
// cut there (the rest is skipped, never held).
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), buf_(64 * 1024, Qt::Uninitialized) {}
    // The next line; false at the end or on an error (error() then says why). ended: a line end closed it.
    bool next(QByteArray &line, bool &ended, bool &overlong)
    {
        line.clear();
        ended = overlong = false;
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                if (eof_)
                    return any;
                ssize_t n;
                do
                    n = ::pread(fd_, buf_.data(), size_t(buf_.size()), offset_);
                while (n < 0 && errno == EINTR);
                if (n < 0) {
                    error_ = systemReason(errno);
                    return false;
                }
                offset_ += n;
                pos_ = 0;
                len_ = n;
                eof_ = n == 0;
                continue;
            }
            any = true;
            const char *start = buf_.constData() + pos_;
            const char *nl = static_cast<const char *>(std::memchr(start, '\n', size_t(len_ - pos_)));
            const qsizetype take = nl ? nl - start : len_ - pos_;
            const qsizetype room = kMaxLine - line.size();
            line.append(start, std::min(take, room));
            overlong = overlong || take > room;
            pos_ += take;
            if (nl) {
                ++pos_;
                ended = true;
                return true;
            }
        }
    }
    QString error() const { return error_; }

private:
    int fd_;
    QByteArray buf_;
    off_t offset_ = 0;
    qsizetype pos_ = 0, len_ = 0;
    bool eof_ = false;
    QString error_;
};

struct ScanHeader {
    int dataId = 0;
    QString database;
    bool escaped = false;
};

// Goes through a rows file line by line: each job, and the number of each line that is no job. False and why
// when the file cannot be read, or a line names another run than the file's. headerOnly: only the lines
// before its first row.
bool scanFile(int fd, const QString &name, QString *why, ScanHeader &h, const std::function<void(RunJob &&)> &onJob,
              const std::function<void(qint64)> &onUnreadable, bool headerOnly = false)
{
    static const QRegularExpression byName(QStringLiteral("^unstored_run_(\\d+)(?:_|\\.csv$)"));
    static const QRegularExpression byHeader(QStringLiteral("^# Rows of run DataID (\\d+)\\b"));
    const auto m = byName.match(name);
    h.dataId = m.hasMatch() ? m.captured(1).toInt() : 0;
    const auto otherRun = [&](qint64 n, int id) {
        failWith(why, QStringLiteral("its line %1 names run DataID %2, but the file holds the rows of run DataID %3")
                          .arg(n)
                          .arg(id)
                          .arg(h.dataId));
        return false;
    };
    LineReader reader(fd);
    QByteArray raw;
    bool ended = false, overlong = false;
    for (qint64 n = 1; reader.next(raw, ended, overlong); ++n) {
        // A line cut short (no line end: the program stopped while writing it) is no row.
        if (!ended || overlong) {
            if (headerOnly)
                break;
            onUnreadable(n);
            continue;
        }
        const QString full = QString::fromUtf8(raw);
        const QString line = full.trimmed();
        if (line.startsWith(QLatin1Char('#'))) {
            if (line == kFormLine) {
                h.escaped = true;
            } else if (full.startsWith(kDatabaseLine)) {
                const auto quoted = readRowsFileText(full.mid(kDatabaseLine.size()));
                h.database = quoted ? *quoted : line.mid(kDatabaseLine.size()).trimmed();
            } else if (const auto hm = byHeader.match(line); hm.hasMatch()) {
                const int id = hm.captured(1).toInt();
                if (h.dataId == 0)
                    h.dataId = id;
                else if (id != h.dataId) {
                    failWith(why, QStringLiteral("its name is that of run DataID %1, its first line names run DataID %2")
                                      .arg(h.dataId)
                                      .arg(id));
                    return false;
                }
            }
            continue;
        }
        if (line.isEmpty())
            continue;
        if (headerOnly)
            break;
        const RowLineForm form = h.escaped ? RowLineForm::Escaped : RowLineForm::Plain;
        const QStringList cells = line.split(QLatin1Char(','));
        bool ok1 = false, ok2 = false;
        if (cells.value(0) == kMoveLine && cells.size() == 2) {
            const int id = cells[1].toInt(&ok1);
            if (ok1) {
                if (id != h.dataId)
                    return otherRun(n, id);
                onJob({RunTables::Staging, StagedMove{id}, true});
                continue;
            }
        } else if (cells.value(0) == kMarkLine && cells.size() == 3) {
            const int type = cells[1].toInt(&ok1), id = cells[2].toInt(&ok2);
            if (ok1 && ok2) {
                onJob({RunTables::Permanent, TemplateMark{type, id}, true});
                continue;
            }
        } else if (const auto row = readRunRowLine(line, form)) {
            const int id = std::visit([](const auto &r) { return r.DataID; }, row->second);
            if (id != h.dataId)
                return otherRun(n, id);
            onJob({row->first, std::visit([](const auto &r) { return RunJobWork(r); }, row->second), true});
            continue;
        }
        onUnreadable(n);
    }
    if (!reader.error().isEmpty()) {
        failWith(why, reader.error());
        return false;
    }
    return true;
}

std::optional<RunRowsJournal::Contents> contentsOf(int fd, const QString &name, QString *why)
{
    RunRowsJournal::Contents c;
    ScanHeader h;
    if (!scanFile(
            fd, name, why, h, [&c](RunJob &&job) { c.jobs.push_back(std::move(job)); }, [&c](qint64) { ++c.unreadable; }))
        return std::nullopt;
    c.dataId = h.dataId;
    c.database = h.database;
    return c;
}

std::optional<RunRowsJournal::Summary> summaryOf(int fd, const QString &name, QString *why)
{
    RunRowsJournal::Summary s;
    ScanHeader h;
    const bool ok = scanFile(
        fd, name, why, h,
        [&s](RunJob &&job) {
            if (std::holds_alternative<RawDataRow>(job.work))
                ++s.rawRows;
            else if (std::holds_alternative<PLDataRow>(job.work))
                ++s.powerLawRows;
            else if (std::holds_alternative<StagedMove>(job.work))
                s.moveStaged = true;
            else if (const auto *m = std::get_if<TemplateMark>(&job.work)) {
                const bool known = std::any_of(s.marks.begin(), s.marks.end(), [m](const TemplateMark &k) {
                    return k.testtype == m->testtype && k.testid == m->testid;
                });
                if (!known)
                    s.marks.push_back(*m);
            }
        },
        [&s](qint64) { ++s.unreadable; });
    if (!ok)
        return std::nullopt;
    s.dataId = h.dataId;
    s.database = h.database;
    return s;
}

Fd openForReading(const QString &file, QString *why) { return openOwnFile(file, O_RDONLY | O_NONBLOCK, why); }

// Why the changes a rows file asks for are not its run's own (empty when they are): a "used" mark of another
// template, a move of staged rows for a run that has none.
QString notTheRunsOwn(const std::vector<TemplateMark> &marks, bool moveStaged, const KeptRowsFile &run)
{
    for (const TemplateMark &m : marks)
        if (m.testtype != run.testtype || m.testid != run.testId)
            return QStringLiteral("it marks template %1 of test type %2 as used, which test DataID %3 did not run")
                .arg(m.testid)
                .arg(m.testtype)
                .arg(run.dataId);
    if (moveStaged && run.testtype != 3)
        return QStringLiteral("it moves staged rows of test DataID %1, which is no Quick Steps test").arg(run.dataId);
    return {};
}

} // namespace

std::optional<QString> privateRowsFolder(const QString &folder, bool make, QString *why)
{
    QString path;
    if (!openPrivateFolder(folder, make, &path, why))
        return std::nullopt;
    return path;
}

RunRowsJournal::RunRowsJournal(int dataId, QString database, QStringList folders, QString name)
    : dataId_(dataId), database_(std::move(database)), folders_(std::move(folders)), name_(std::move(name))
{
}

QString RunRowsJournal::databaseOf(const ConnectionSettings &s)
{
    if (s.backend == Backend::SQLite)
        return QStringLiteral("sqlite ") + QFileInfo(s.database).absoluteFilePath();
    return QStringLiteral("%1 %2:%3/%4").arg(s.driver, s.host).arg(s.port).arg(s.database);
}

std::optional<RunRowsJournal> RunRowsJournal::take(const QString &file, QString *why, bool *held)
{
    if (held)
        *held = false;
    const QFileInfo fi(file);
    Fd dir = openFolderOf(fi.absoluteFilePath(), why);
    if (!dir)
        return std::nullopt;
    // Read and write where it may be (a lock over a network share needs it), else read only.
    Fd fd = openOwnFile(dir.get(), fi.fileName(), O_RDWR | O_APPEND | O_NONBLOCK, why);
    if (!fd && (errno == EACCES || errno == EROFS))
        fd = openOwnFile(dir.get(), fi.fileName(), O_RDONLY | O_NONBLOCK, why);
    if (!fd)
        return std::nullopt;
    if (!lockFile(fd.get())) {
        const bool busy = errno == EWOULDBLOCK;
        if (held)
            *held = busy;
        failWith(why, busy ? QStringLiteral("another copy of the program has it") : systemReason(errno));
        return std::nullopt;
    }
    // Still the file under its name: the copy that had it may have removed it just before it let go.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0 || !namesFile(dir.get(), fi.fileName(), st.st_dev, st.st_ino)) {
        if (held)
            *held = true;
        failWith(why, QStringLiteral("it is gone"));
        return std::nullopt;
    }
    ScanHeader h;
    if (!scanFile(fd.get(), fi.fileName(), why, h, [](RunJob &&) {}, [](qint64) {}, true))
        return std::nullopt;
    RunRowsJournal j(h.dataId, h.database, {fi.absolutePath()}, fi.fileName());
    j.held_ = {fi.absoluteFilePath(), fi.fileName(), std::move(dir), std::move(fd), st.st_dev, st.st_ino};
    j.plainFile_ = !h.escaped;
    return j;
}

QString RunRowsJournal::fileName(int dataId, const QDateTime &when)
{
    return QStringLiteral("unstored_run_%1_%2.csv").arg(dataId).arg(when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString RunRowsJournal::jobLine(const RunJob &job)
{
    return std::visit(
        [&job](const auto &w) -> QString {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, StagedMove>)
                return kMoveLine + QLatin1Char(',') + QString::number(w.dataId);
            else if constexpr (std::is_same_v<W, TemplateMark>)
                return kMarkLine + QStringLiteral(",%1,%2").arg(w.testtype).arg(w.testid);
            else
                return runRowLine(job.tables, RunRow(w));
        },
        job.work);
}

QStringList RunRowsJournal::find(const QStringList &folders)
{
    QStringList out;
    for (const QString &folder : folders) {
        QString path;
        Fd dir = openPrivateFolder(folder, false, &path, nullptr);
        if (!dir)
            continue;
        // readdir gets a descriptor of its own: the checked one stays ours.
        DIR *d = ::fdopendir(::dup(dir.get()));
        if (!d)
            continue;
        std::vector<std::pair<struct timespec, QString>> found;
        while (const dirent *e = ::readdir(d)) {
            const QString name = QFile::decodeName(e->d_name);
            struct stat st {};
            if (!name.startsWith(kRowsPrefix) || !name.endsWith(QLatin1String(".csv")) ||
                ::fstatat(dir.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !isOwnFile(st))
                continue;
            found.push_back({st.st_mtim, QDir(path).filePath(name)});
        }
        ::closedir(d);
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
            if (a.first.tv_sec != b.first.tv_sec)
                return a.first.tv_sec < b.first.tv_sec;
            if (a.first.tv_nsec != b.first.tv_nsec)
                return a.first.tv_nsec < b.first.tv_nsec;
            return a.second < b.second;
        });
        for (const auto &f : found)
            if (!out.contains(f.second))
                out << f.second;
    }
    return out;
}

QString RunRowsJournal::file() const { return QDir::toNativeSeparators(held_.path); }

bool RunRowsJournal::stillNamed() const
{
    if (!held_.file || held_.path.isEmpty())
        return false;
    struct stat st {};
    if (::fstat(held_.file.get(), &st) != 0 || st.st_nlink == 0)
        return false;
    // The path as it leads now, its folder opened afresh (never through a symlink where it is the program's
    // own sub-folder).
    Fd dir = openFolderOf(held_.path, nullptr);
    return dir && namesFile(dir.get(), held_.name, held_.dev, held_.ino);
}

void RunRowsJournal::letGo(Held &held, bool remove)
{
    if (remove && held.folder && held.file && namesFile(held.folder.get(), held.name, held.dev, held.ino)) {
        if (::unlinkat(held.folder.get(), nameBytes(held.name).constData(), 0) == 0)
            syncFolderDescriptor(held.folder.get());
    }
    held = Held();
}

std::optional<RunRowsJournal::Held> RunRowsJournal::writeWhole(const QString &folder, const std::vector<const RunJob *> &all,
                                                              QString *why) const
{
    QString path;
    Fd dir = openPrivateFolder(folder, true, &path, why);
    if (!dir)
        return std::nullopt;
    QByteArray text = headerLines(dataId_, database_, QStringLiteral("Rows")).toUtf8();
    text += "# qor_rawdata,DataID,viscosity,torque,speed,temperature,pressure,sstress,srate,bathtemp,dataint,docalc,testtime,"
            "rawdata,CreateDate\n";
    text += "# qor_powerlawdata,DataID,nprime,kprime,correlation,avgtemp,testtime,CreateDate,disp_units\n";
    text += linesOf(all);
    auto made = makeLockedFile(dir.get(), name_, text, why);
    if (!made)
        return std::nullopt;
    struct stat st {};
    ::fstat(made->fd.get(), &st);
    return Held{QDir(path).filePath(made->name), made->name, std::move(dir), std::move(made->fd), st.st_dev, st.st_ino};
}

bool RunRowsJournal::writeAnew(const std::vector<const RunJob *> &all, const QString &skipFolder)
{
    for (const QString &folder : folders_) {
        if (folder.isEmpty())
            continue;
        if (!skipFolder.isEmpty()) {
            const auto own = privateRowsFolder(folder, false, nullptr);
            if (own && *own == skipFolder)
                continue;
        }
        QString whyHere;
        if (auto made = writeWhole(folder, all, &whyHere)) {
            // Only the old file goes, never the one just written: removed through its own folder, and only
            // while it is still the file made.
            Held old = std::exchange(held_, std::move(*made));
            letGo(old, true);
            name_ = held_.name;
            plainFile_ = false;
            error_.clear();
            return true;
        }
        if (error_.isEmpty())
            error_ = QDir::toNativeSeparators(QDir(folder).filePath(name_)) + QStringLiteral(": ") + whyHere;
    }
    // No folder takes them. The old file keeps what it held while its name leads to it; else no file holds them.
    if (!stillNamed())
        held_.path.clear();
    return false;
}

bool RunRowsJournal::append(const std::vector<const RunJob *> &jobs, const std::vector<const RunJob *> &all)
{
    if (jobs.empty())
        return !held_.path.isEmpty() || error_.isEmpty();
    error_.clear();
    QString skip;
    // A file of an earlier version is not added to in the new form: it is written anew, whole.
    if (held_.file && !plainFile_) {
        QString why;
        // Through the descriptor of the file made; kept only when its name still leads to that file (not a
        // folder removed, or swapped for a link, since).
        const bool written = appendToDescriptor(held_.file.get(), linesOf(jobs), &why);
        const bool named = stillNamed();
        if (written && named)
            return true;
        // The disk that refused the lines would refuse them whole too.
        if (named) {
            skip = QFileInfo(held_.path).absolutePath();
            error_ = QDir::toNativeSeparators(held_.path) + QStringLiteral(": ") + why;
        }
    }
    return writeAnew(all, skip);
}

bool RunRowsJournal::rewrite(const std::vector<const RunJob *> &all)
{
    error_.clear();
    return writeAnew(all, {});
}

bool RunRowsJournal::remove()
{
    error_.clear();
    if (keep_) {
        letGo(held_, false);
        return false;
    }
    letGo(held_, true);
    return true;
}

std::optional<QString> RunRowsJournal::setAside(const RunJob &job, const QString &reason, QString *why)
{
    const QByteArray entry = (QStringLiteral("# ") + oneLine(reason) + QLatin1Char('\n') + jobLine(job) + QLatin1Char('\n')).toUtf8();
    if (!refusedPath_.isEmpty()) {
        QString reasonHere;
        Fd dir = openFolderOf(refusedPath_, &reasonHere);
        Fd fd = dir ? openOwnFile(dir.get(), QFileInfo(refusedPath_).fileName(), O_WRONLY | O_APPEND, &reasonHere) : Fd();
        if (fd && appendToDescriptor(fd.get(), entry, &reasonHere))
            return QDir::toNativeSeparators(refusedPath_);
        // Gone or refused: a new file takes it and what comes after.
        if (why)
            *why = reasonHere;
    }
    QStringList folders = folders_;
    if (!held_.path.isEmpty())
        folders.prepend(QFileInfo(held_.path).absolutePath());
    QString reasonHere = QStringLiteral("no folder is set");
    for (const QString &folder : folders) {
        QString path;
        Fd dir = openPrivateFolder(folder, true, &path, &reasonHere);
        if (!dir)
            continue;
        const QByteArray text = headerLines(dataId_, database_, QStringLiteral("Jobs")).toUtf8() + entry;
        if (const auto made = writeNewFile(dir.get(), path, besideName(name_, QStringLiteral("refused")), text, &reasonHere)) {
            refusedPath_ = *made;
            return QDir::toNativeSeparators(refusedPath_);
        }
    }
    if (why)
        *why = reasonHere;
    return std::nullopt;
}

std::optional<RunRowsJournal::Contents> RunRowsJournal::read(const QString &file, QString *why)
{
    Fd fd = openForReading(file, why);
    return fd ? contentsOf(fd.get(), QFileInfo(file).fileName(), why) : std::nullopt;
}

std::optional<RunRowsJournal::Contents> RunRowsJournal::read(QString *why) const
{
    if (!held_.file) {
        failWith(why, QStringLiteral("no file is taken"));
        return std::nullopt;
    }
    return contentsOf(held_.file.get(), held_.name, why);
}

std::optional<RunRowsJournal::Summary> RunRowsJournal::summary(const QString &file, QString *why)
{
    Fd fd = openForReading(file, why);
    return fd ? summaryOf(fd.get(), QFileInfo(file).fileName(), why) : std::nullopt;
}

std::optional<RunRowsJournal::Summary> RunRowsJournal::summary(QString *why) const
{
    if (!held_.file) {
        failWith(why, QStringLiteral("no file is taken"));
        return std::nullopt;
    }
    return summaryOf(held_.file.get(), held_.name, why);
}

std::optional<QString> RunRowsJournal::keepUnreadable(QString *why)
{
    if (!held_.file) {
        failWith(why, QStringLiteral("no file is taken"));
        return std::nullopt;
    }
    std::set<qint64> lines;
    ScanHeader h;
    if (!scanFile(held_.file.get(), held_.name, why, h, [](RunJob &&) {}, [&lines](qint64 n) { lines.insert(n); }))
        return std::nullopt;
    if (lines.empty())
        return QString();
    const int dir = held_.folder.get();
    QString name, reason;
    Fd out = createNewFile(dir, besideName(held_.name, QStringLiteral("unreadable")), &name, &reason);
    if (!out) {
        failWith(why, reason);
        return std::nullopt;
    }
    const auto fail = [&](const QString &r) {
        ::unlinkat(dir, nameBytes(name).constData(), 0);
        failWith(why, r);
        return std::nullopt;
    };
    // Line by line as they are in the file, however long, each with a line end: copied, never held whole.
    QByteArray chunk(64 * 1024, Qt::Uninitialized), pending =
        QStringLiteral("# The lines of %1 that could not be read as rows, as they were there.\n").arg(held_.name).toUtf8();
    qint64 n = 1;
    off_t offset = 0;
    bool inLine = false; // the current line has bytes pending without its end
    for (;;) {
        ssize_t got;
        do
            got = ::pread(held_.file.get(), chunk.data(), size_t(chunk.size()), offset);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return fail(systemReason(errno));
        if (got == 0)
            break;
        offset += got;
        const char *p = chunk.constData(), *end = p + got;
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *stop = nl ? nl : end;
            if (lines.count(n)) {
                pending.append(p, stop - p);
                inLine = !nl;
                if (nl)
                    pending += '\n';
            }
            p = nl ? nl + 1 : end;
            if (nl)
                ++n;
        }
        if (pending.size() >= 1024 * 1024) {
            QString r;
            if (!appendToDescriptor(out.get(), pending, &r))
                return fail(r);
            pending.clear();
        }
    }
    if (inLine)
        pending += '\n';
    QString r;
    if (!appendToDescriptor(out.get(), pending, &r) || !syncFolderDescriptor(dir, &r))
        return fail(r);
    unreadableFile_ = QDir::toNativeSeparators(QDir(QFileInfo(held_.path).absolutePath()).filePath(name));
    return unreadableFile_;
}

std::optional<RunRowsJournal::Contents> KeptRowsFile::contentsToStore(const QString &database, QString *why,
                                                                       QString *unreadableFile)
{
    if (!refusal.isEmpty()) {
        failWith(why, refusal);
        return std::nullopt;
    }
    if (!journal) {
        failWith(why, QStringLiteral("the file is not taken"));
        return std::nullopt;
    }
    // Read again as it is now, through the lock: the checks hold for what is stored.
    auto contents = journal->read(why);
    if (!contents)
        return std::nullopt;
    std::vector<TemplateMark> marks;
    bool move = false;
    for (const RunJob &job : contents->jobs) {
        if (const auto *mark = std::get_if<TemplateMark>(&job.work))
            marks.push_back(*mark);
        move = move || std::holds_alternative<StagedMove>(job.work);
    }
    if (contents->database != database || contents->dataId != dataId || !notTheRunsOwn(marks, move, *this).isEmpty()) {
        failWith(why, QStringLiteral("the file changed since it was checked"));
        return std::nullopt;
    }
    // Lines that are no row are never lost with the file: they go beside it first. Then the file is written
    // anew without them, so that a store cut short (a close) does not keep them a second time.
    if (contents->unreadable > 0) {
        const auto beside = journal->keepUnreadable(why);
        if (!beside)
            return std::nullopt;
        if (unreadableFile)
            *unreadableFile = *beside;
        std::vector<const RunJob *> all;
        for (const RunJob &job : contents->jobs)
            all.push_back(&job);
        // Where it cannot be, the file stays as it is: its rows are stored from it all the same.
        journal->rewrite(all);
    }
    return contents;
}

std::vector<KeptRowsFile> takeKeptRowsFiles(const QStringList &folders, const QString &database, RunDataStore &store)
{
    std::vector<KeptRowsFile> out;
    for (const QString &f : RunRowsJournal::find(folders)) {
        KeptRowsFile k;
        k.file = f;
        QString why;
        bool held = false;
        k.journal = RunRowsJournal::take(f, &why, &held);
        // A file another copy of the program is writing or storing is that copy's, one removed since no one's.
        if (!k.journal && held)
            continue;
        const auto summary = k.journal ? k.journal->summary(&why) : std::nullopt;
        if (!summary) {
            k.refusal = why;
            out.push_back(std::move(k));
            continue;
        }
        // Rows of another database's run are that database's.
        if (summary->database != database)
            continue;
        k.dataId = summary->dataId;
        k.rows = summary->rawRows + summary->powerLawRows;
        k.unreadable = summary->unreadable;
        const std::optional<TestHeaderRow> header = k.dataId > 0 ? store.header(k.dataId) : std::nullopt;
        if (!header) {
            k.refusal = QStringLiteral("there is no test DataID %1 in this database").arg(k.dataId);
            out.push_back(std::move(k));
            continue;
        }
        k.testtype = header->testtype;
        k.testId = header->TestId;
        k.runDate = header->CreateDate;
        k.templateName = store.templateName(header->testtype, header->TestId).value_or(QString());
        k.refusal = notTheRunsOwn(summary->marks, summary->moveStaged, k);
        out.push_back(std::move(k));
    }
    return out;
}

} // namespace kv
