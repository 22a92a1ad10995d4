#include "datastore/runjournal.h"

#include "core/filesave.h"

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

// A line longer than this is no line the program writes; of one that cannot be read, this much is kept in
// memory to be shown.
constexpr qsizetype kMaxLine = 16 * 1024 * 1024;
constexpr qsizetype kShownBytes = 1024 * 1024;

// A descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept
    {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

QByteArray nameBytes(const QString &s) { return QFile::encodeName(s); }

QString failWith(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return {};
}

bool isOwnFolder(const struct stat &st) { return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)); }

bool isOwnFile(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == ::getuid(); }

QString ownSubFolderName() { return QStringLiteral("kelvora2012-%1").arg(::getuid()); }

// The private form of folder, open; its path in *path.
Fd openPrivateFolder(const QString &folder, bool make, QString *path, QString *why)
{
    if (folder.isEmpty()) {
        failWith(why, QStringLiteral("no folder is set"));
        return {};
    }
    const QString abs = QDir::cleanPath(QDir(folder).absolutePath());
    Fd dir(::open(nameBytes(abs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == ENOENT && make) {
        QDir().mkpath(abs);
        dir = Fd(::open(nameBytes(abs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir) {
        failWith(why, systemReason(errno));
        return {};
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) {
        failWith(why, systemReason(errno));
        return {};
    }
    if (isOwnFolder(st)) {
        *path = abs;
        return dir;
    }
    // A folder others may write (a shared temporary folder): only a folder of the user's own inside it.
    const QString subName = ownSubFolderName();
    const QByteArray sub = nameBytes(subName);
    if (make && ::mkdirat(dir.get(), sub.constData(), 0700) != 0 && errno != EEXIST) {
        failWith(why, systemReason(errno));
        return {};
    }
    Fd own(::openat(dir.get(), sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!own) {
        failWith(why, errno == ENOENT ? QStringLiteral("others may write the folder") : systemReason(errno));
        return {};
    }
    if (::fstat(own.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        failWith(why, QStringLiteral("the folder %1 is not this user's own").arg(QDir(abs).filePath(subName)));
        return {};
    }
    *path = QDir(abs).filePath(subName);
    return own;
}

// The folder of a file found or made in a private folder, open and checked again.
Fd openFolderOf(const QString &file, QString *why)
{
    const QString folder = QFileInfo(file).absolutePath();
    // The program's own sub-folder is never reached through a symlink.
    const int follow = QFileInfo(folder).fileName() == ownSubFolderName() ? O_NOFOLLOW : 0;
    Fd dir(::open(nameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow));
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) {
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
    Fd dir(::open(nameBytes(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        failWith(why, systemReason(errno));
        return {};
    }
    return openOwnFile(dir.get(), fi.fileName(), flags, why);
}

// A new file of mode 0600 in the folder: the name asked for, else the first free one after it. A name that is
// taken (by a file, a symlink, anything) is never opened.
Fd createNewFile(int dirFd, const QString &wanted, QString *name, QString *why)
{
    const QString stem = wanted.endsWith(QLatin1String(".csv")) ? wanted.chopped(4) : wanted;
    for (int k = 1; k <= 100; ++k) {
        const QString n = k == 1 ? wanted : QStringLiteral("%1_%2.csv").arg(stem).arg(k);
        Fd fd(::openat(dirFd, nameBytes(n).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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

// Reads a file line by line; a line longer than kMaxLine is cut there (the rest is skipped).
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
                    n = ::read(fd_, buf_.data(), size_t(buf_.size()));
                while (n < 0 && errno == EINTR);
                if (n < 0) {
                    error_ = systemReason(errno);
                    return false;
                }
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
    qsizetype pos_ = 0, len_ = 0;
    bool eof_ = false;
    QString error_;
};

struct ScanHeader {
    int dataId = 0;
    QString database;
};

// Goes through a rows file line by line: each job with its line number, each line that is no job. False and
// why when the file cannot be read, is not the user's own, or a line names another run than the file's.
bool scanFile(const QString &file, QString *why, ScanHeader &h, const std::function<void(RunJob &&)> &onJob,
              const std::function<void(qint64, const QByteArray &)> &onUnreadable)
{
    QString reason;
    Fd fd = openOwnFile(file, O_RDONLY | O_NONBLOCK, &reason);
    if (!fd) {
        failWith(why, reason);
        return false;
    }
    static const QRegularExpression byName(QStringLiteral("^unstored_run_(\\d+)(?:_|\\.csv$)"));
    static const QRegularExpression byHeader(QStringLiteral("^# Rows of run DataID (\\d+)\\b"));
    const auto m = byName.match(QFileInfo(file).fileName());
    h.dataId = m.hasMatch() ? m.captured(1).toInt() : 0;
    const auto otherRun = [&](qint64 n, int id) {
        failWith(why, QStringLiteral("its line %1 names run DataID %2, but the file holds the rows of run DataID %3")
                          .arg(n)
                          .arg(id)
                          .arg(h.dataId));
        return false;
    };
    RowLineForm form = RowLineForm::Plain;
    LineReader reader(fd.get());
    QByteArray raw;
    bool ended = false, overlong = false;
    for (qint64 n = 1; reader.next(raw, ended, overlong); ++n) {
        // A line cut short (no line end: the program stopped while writing it) is no row.
        if (!ended || overlong) {
            onUnreadable(n, raw);
            continue;
        }
        const QString full = QString::fromUtf8(raw);
        const QString line = full.trimmed();
        if (line.startsWith(QLatin1Char('#'))) {
            if (line == kFormLine) {
                form = RowLineForm::Escaped;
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
        onUnreadable(n, raw);
    }
    if (!reader.error().isEmpty()) {
        failWith(why, reader.error());
        return false;
    }
    return true;
}

// Whether the file's lines are in the Escaped form: its header says so, before any row.
bool isEscapedFile(const QString &file)
{
    Fd fd = openOwnFile(file, O_RDONLY | O_NONBLOCK, nullptr);
    if (!fd)
        return false;
    LineReader reader(fd.get());
    QByteArray raw;
    bool ended = false, overlong = false;
    while (reader.next(raw, ended, overlong) && raw.startsWith('#'))
        if (ended && QString::fromUtf8(raw).trimmed() == kFormLine)
            return true;
    return false;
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

RunRowsJournal RunRowsJournal::existing(int dataId, QString database, const QString &file)
{
    const QFileInfo fi(file);
    RunRowsJournal j(dataId, std::move(database), {fi.absolutePath()}, fi.fileName());
    j.path_ = fi.absoluteFilePath();
    j.plainFile_ = !isEscapedFile(j.path_);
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

QString RunRowsJournal::file() const { return QDir::toNativeSeparators(path_); }

bool RunRowsJournal::writeWhole(const QString &folder, const std::vector<const RunJob *> &all, QString *why)
{
    QString path;
    Fd dir = openPrivateFolder(folder, true, &path, why);
    if (!dir)
        return false;
    QByteArray text = headerLines(dataId_, database_, QStringLiteral("Rows")).toUtf8();
    text += "# qor_rawdata,DataID,viscosity,torque,speed,temperature,pressure,sstress,srate,bathtemp,dataint,docalc,testtime,"
            "rawdata,CreateDate\n";
    text += "# qor_powerlawdata,DataID,nprime,kprime,correlation,avgtemp,testtime,CreateDate,disp_units\n";
    text += linesOf(all);
    const auto made = writeNewFile(dir.get(), path, name_, text, why);
    if (!made)
        return false;
    path_ = *made;
    name_ = QFileInfo(path_).fileName();
    return true;
}

bool RunRowsJournal::append(const std::vector<const RunJob *> &jobs, const std::vector<const RunJob *> &all)
{
    if (jobs.empty())
        return !path_.isEmpty() || error_.isEmpty();
    QString why;
    // A file of an earlier version is not added to in the new form: it is written anew, whole.
    const bool appendHere = !path_.isEmpty() && !plainFile_;
    if (appendHere) {
        // Through a descriptor checked again: the file is still this user's own, in a folder no one else writes.
        Fd dir = openFolderOf(path_, &why);
        Fd fd = dir ? openOwnFile(dir.get(), QFileInfo(path_).fileName(), O_WRONLY | O_APPEND, &why) : Fd();
        if (fd && appendToDescriptor(fd.get(), linesOf(jobs), &why)) {
            error_.clear();
            return true;
        }
        error_ = QDir::toNativeSeparators(path_) + QStringLiteral(": ") + why;
    }
    // The file's disk refuses them: every row still waiting goes, whole, to the next folder that takes it.
    const QString old = path_;
    const QString oldFolder = old.isEmpty() ? QString() : QFileInfo(old).absolutePath();
    for (const QString &folder : folders_) {
        if (folder.isEmpty())
            continue;
        if (appendHere) {
            const auto own = privateRowsFolder(folder, false, nullptr);
            if (own && *own == oldFolder)
                continue;
        }
        QString whyHere;
        if (writeWhole(folder, all, &whyHere)) {
            if (!old.isEmpty())
                QFile::remove(old);
            plainFile_ = false;
            error_.clear();
            return true;
        }
        if (error_.isEmpty())
            error_ = QDir::toNativeSeparators(QDir(folder).filePath(name_)) + QStringLiteral(": ") + whyHere;
    }
    // The old file, if any, still holds what it held.
    return false;
}

void RunRowsJournal::remove()
{
    if (!path_.isEmpty())
        QFile::remove(path_);
    path_.clear();
    error_.clear();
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
    if (!path_.isEmpty())
        folders.prepend(QFileInfo(path_).absolutePath());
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
    Contents c;
    ScanHeader h;
    const bool ok = scanFile(
        file, why, h, [&c](RunJob &&job) { c.jobs.push_back(std::move(job)); },
        [&c](qint64 n, const QByteArray &bytes) {
            ++c.unreadable;
            c.unreadableLines.push_back({n, bytes.left(kShownBytes)});
        });
    if (!ok)
        return std::nullopt;
    c.dataId = h.dataId;
    c.database = h.database;
    return c;
}

std::optional<RunRowsJournal::Summary> RunRowsJournal::summary(const QString &file, QString *why)
{
    Summary s;
    ScanHeader h;
    const bool ok = scanFile(
        file, why, h,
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
        [&s](qint64, const QByteArray &) { ++s.unreadable; });
    if (!ok)
        return std::nullopt;
    s.dataId = h.dataId;
    s.database = h.database;
    return s;
}

std::optional<QString> RunRowsJournal::keepUnreadable(const QString &file, QString *why)
{
    std::set<qint64> lines;
    ScanHeader h;
    if (!scanFile(file, why, h, [](RunJob &&) {}, [&lines](qint64 n, const QByteArray &) { lines.insert(n); }))
        return std::nullopt;
    if (lines.empty())
        return QString();
    QString reason;
    Fd dir = openFolderOf(file, &reason);
    Fd in = dir ? openOwnFile(dir.get(), QFileInfo(file).fileName(), O_RDONLY | O_NONBLOCK, &reason) : Fd();
    QString name;
    Fd out = in ? createNewFile(dir.get(), besideName(QFileInfo(file).fileName(), QStringLiteral("unreadable")), &name, &reason)
                : Fd();
    if (!out) {
        failWith(why, reason);
        return std::nullopt;
    }
    const auto fail = [&](const QString &r) {
        ::unlinkat(dir.get(), nameBytes(name).constData(), 0);
        failWith(why, r);
        return std::nullopt;
    };
    // Line by line as they are in the file, however long, each with a line end.
    QByteArray chunk(64 * 1024, Qt::Uninitialized), pending =
        QStringLiteral("# The lines of %1 that could not be read as rows, as they were there.\n").arg(QFileInfo(file).fileName()).toUtf8();
    qint64 n = 1;
    bool inLine = false; // the current line has bytes pending without its end
    for (;;) {
        ssize_t got;
        do
            got = ::read(in.get(), chunk.data(), size_t(chunk.size()));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return fail(systemReason(errno));
        if (got == 0)
            break;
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
    if (!appendToDescriptor(out.get(), pending, &r) || !syncFolderDescriptor(dir.get(), &r))
        return fail(r);
    return QDir::toNativeSeparators(QDir(QFileInfo(file).absolutePath()).filePath(name));
}

} // namespace kv
