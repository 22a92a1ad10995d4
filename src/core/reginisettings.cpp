#include "core/reginisettings.h"

#include "core/filesave.h"
#include "core/numtext.h"
#include "core/useradmin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

const QString DatabaseGroup = QString::fromLatin1(ZKSections[4]);
const QString DBConnectionKey = DatabaseGroup + QLatin1Char('/') + QString::fromLatin1(DBParamIds[0]);

// QSettings reads "/" and "\" in a key as group separators.
QString escapeName(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('%'), QLatin1String("%25"));
    s.replace(QLatin1Char('/'), QLatin1String("%2F"));
    s.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return s;
}

QString unescapeName(const QString &name) { return QUrl::fromPercentEncoding(name.toUtf8()); }

// The system's own configuration folder; QSettings' system scope would take XDG_CONFIG_DIRS instead.
const QString SystemConfigRoot = QStringLiteral("/etc/xdg");

QString &siteRootForTests()
{
    static QString root;
    return root;
}

// A file that exists but cannot be read counts as a failure; a missing file is just empty.
bool readable(const QString &file)
{
    const QFileInfo fi(file);
    return !fi.exists() || (fi.isFile() && fi.isReadable());
}

enum class Read { Ok, Missing, Failed };

Read readText(const QString &file, const QString &key, QString &out)
{
    if (!readable(file))
        return Read::Failed;
    QSettings s(file, QSettings::IniFormat);
    const QVariant v = s.value(key);
    if (!v.isValid())
        return Read::Missing;
    // An unquoted comma in a hand-edited file makes QSettings split the text.
    out = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    return Read::Ok;
}

// Sets one key and writes the file at once; the file stays as it was when that fails.
bool writeKey(const QString &file, const QString &key, const std::optional<QString> &value, QString *why = nullptr,
              SettingsFileOwner owner = SettingsFileOwner::Writable)
{
    return changeSettingsFile(
        file,
        [&](QSettings &s) {
            if (value)
                s.setValue(key, *value);
            else
                s.remove(key);
        },
        why, owner);
}

QString cannotWrite(const QString &file, const QString &why = {})
{
    const QString text = QDir::toNativeSeparators(file) + QStringLiteral(" cannot be written");
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A new file in the folder of target holding bytes, owner-only until given other rights, written through
// to the disk; it is removed unless moved over target (moveOver).
std::unique_ptr<QTemporaryFile> preparedFile(const QString &target, const QByteArray &bytes, QString &why)
{
    auto file = std::make_unique<QTemporaryFile>(QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                                                 QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));
    if (!file->open()) {
        why = file->errorString();
        return nullptr;
    }
    // Straight to the descriptor, each write checked: the system's own reason when the disk refuses.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file->handle(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = systemReason(n < 0 ? errno : ENOSPC);
            return nullptr;
        }
        done += n;
    }
    if (::fsync(file->handle()) != 0) {
        why = systemReason(errno);
        return nullptr;
    }
    return file;
}

bool moveOver(QTemporaryFile &prepared, const QString &target, QString &why)
{
    if (::rename(QFile::encodeName(prepared.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        why = errnoText();
        return false;
    }
    prepared.setAutoRemove(false);
    return true;
}

// The site file with key set to value (removed when nullopt), replacing the file as a whole: a file that
// root or another administrator wrote is replaced, not written in place.
bool replaceSiteKey(const QString &file, const QString &key, const std::optional<QString> &value, QString &why)
{
    const bool changed = writeKey(file, key, value, &why, SettingsFileOwner::AnyInWritableFolder);
    // Every user of the machine reads the site's settings.
    return changed && QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther);
}

// Why this user cannot create or replace files in the site folder (made when missing); empty when it can.
QString siteFolderProblem(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (QDir().mkpath(folder) && ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    const QString group = adminGroupName();
    return QStringLiteral("The site settings folder %1 cannot be written by %2: the machine's administrators, the "
                          "group %3, need write access to it. As root, run once: %4")
        .arg(QDir::toNativeSeparators(folder), userName(geteuid()), group, siteFolderSetupCommand(group));
}

std::optional<int> toInt32(qlonglong n)
{
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<int> integerOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString: {
        const auto n = parseInteger(v.toString());
        return n ? toInt32(*n) : std::nullopt;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 1e10)
            return std::nullopt;
        return toInt32(qRound64(d));
    }
    default: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        return ok ? toInt32(n) : std::nullopt;
    }
    }
}

std::optional<double> doubleOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return parseNumber(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QString> storedText(int type, const QVariant &v)
{
    switch (type) {
    case rtBoolean:
        return QString::fromLatin1(v.toBool() ? "1" : "0");
    case rtInteger: {
        const auto n = integerOf(v);
        return n ? std::optional<QString>(QString::number(*n)) : std::nullopt;
    }
    case rtString:
        return v.toString();
    case rtDouble: {
        const auto d = doubleOf(v);
        return d ? std::optional<QString>(toCText(*d)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool knownType(int type) { return type == rtBoolean || type == rtInteger || type == rtString || type == rtDouble; }

// Hands the open file to the group (read only) and answers why it could not be; the file then stays
// readable by its owner alone.
QString giveToGroup(QFile &file, const QString &group)
{
    const std::optional<gid_t> gid = groupId(group);
    if (!gid)
        return QStringLiteral("the group %1 does not exist.").arg(group);
    if (::fchown(file.handle(), uid_t(-1), *gid) != 0)
        return QStringLiteral("it cannot be given to the group %1 (%2).").arg(group, QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup))
        return QStringLiteral("the group %1 cannot be let read it (%2).").arg(group, file.errorString());
    return {};
}

QString ownerName() { return userName(geteuid()); }

} // namespace

QString userSettingsPath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(ProductOrganization),
                     QString::fromLatin1(ProductApplication))
        .fileName();
}

QString siteSettingsFolder()
{
    const QString &root = siteRootForTests();
    return (root.isEmpty() ? SystemConfigRoot : root) + QLatin1Char('/') + QString::fromLatin1(ProductOrganization);
}

void setSiteConfigRootForTests(const QString &root) { siteRootForTests() = root; }

QString siteFolderSetupCommand(const QString &adminGroup)
{
    return QStringLiteral("install -d -m 775 -g %1 \"%2\"").arg(adminGroup, QDir::toNativeSeparators(siteSettingsFolder()));
}

QString systemSettingsPath()
{
    return siteSettingsFolder() + QLatin1Char('/') + QString::fromLatin1(ProductApplication) + QStringLiteral(".ini");
}

QString connectionSecretPath()
{
    return siteSettingsFolder() + QLatin1Char('/') + QString::fromLatin1(ProductApplication) + QStringLiteral(".secret");
}

QString connectionSecret(QString *problem, bool *notAFile)
{
    if (problem)
        problem->clear();
    if (notAFile)
        *notAFile = false;
    const QString path = connectionSecretPath();
    const auto refuse = [&](const QString &reason, bool kind) {
        if (problem)
            *problem = path + QStringLiteral(": ") + reason;
        if (notAFile)
            *notAFile = kind;
        return QString();
    };
    // Whoever may write the site folder must not make the program send another file's text (one this user
    // can read) as the password: a symlink is not followed, and only a regular file is read (no FIFO to
    // hang on, no device). O_NONBLOCK only keeps the open of a FIFO from waiting. Reasons as QFile words
    // them, whatever the C library's language.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return {};
        return err == ELOOP ? refuse(QStringLiteral("it is a symbolic link, not a file; it is not read"), true)
                            : refuse(qt_error_string(err), false);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return refuse(qt_error_string(err), false);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("it is not a regular file; it is not read"), true);
    }
    // A second name makes it a file of someone else's too: one the lab user can read, and that is not the
    // saved password.
    if (st.st_nlink != 1) {
        ::close(fd);
        return refuse(QStringLiteral("it has another name as well (a hard link), so it may be another file; it is not read"),
                      true);
    }
    const auto tooLarge = [&](qint64 size) {
        return refuse(QStringLiteral("it holds %1 bytes, more than a password can be (at most %2); it is not read")
                          .arg(size)
                          .arg(MaxSecretBytes),
                      true);
    };
    if (st.st_size > MaxSecretBytes) {
        ::close(fd);
        return tooLarge(st.st_size);
    }
    // Never more than the limit and one byte: a file that grows meanwhile is refused all the same.
    QByteArray bytes;
    char buffer[MaxSecretBytes + 1];
    while (bytes.size() <= MaxSecretBytes) {
        const ssize_t n = ::read(fd, buffer, size_t(MaxSecretBytes + 1 - bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return refuse(qt_error_string(err), false);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    if (bytes.size() > MaxSecretBytes)
        return tooLarge(bytes.size());
    QString secret = QString::fromUtf8(bytes);
    while (secret.endsWith(QLatin1Char('\n')) || secret.endsWith(QLatin1Char('\r')))
        secret.chop(1);
    return secret;
}

QVariant systemSetting(const QString &key)
{
    QString text;
    if (readText(systemSettingsPath(), key, text) != Read::Ok)
        return {};
    return text;
}

QString databaseGroupName()
{
    const QString configured = systemSetting(QStringLiteral("DatabaseGroup")).toString().trimmed();
    return configured.isEmpty() ? QString::fromLatin1(DefaultDatabaseGroup) : configured;
}

// ---- the store ----

void RegIniSettings::CreateNewRegIniFile(bool check, const QString &UnitSerNo)
{
    setNewRegIniFile(check && UnitSerNo.length() > 1 ? UnitSerNo : QString::fromLatin1(NoVKTsettings));
}

void RegIniSettings::setNewRegIniFile(const QString &RegDir)
{
    store_.clear();
    if (!RegDir.isEmpty() && readable(userSettingsPath()))
        store_ = RegDir;
}

void RegIniSettings::FreeIniFile() { store_.clear(); }

bool RegIniSettings::isOpen() const { return !store_.isEmpty(); }

QString RegIniSettings::storeName() const { return store_; }

QString RegIniSettings::keyOf(const QString &zksection, const QString &zkid) const
{
    return escapeName(store_) + QLatin1Char('/') + escapeName(zksection) + QLatin1Char('/') + escapeName(zkid);
}

bool RegIniSettings::SaveIniSettings(int zktype, const QString &zksection, const QString &zkid, const QVariant &zkvalue)
{
    if (!knownType(zktype))
        return false;
    const std::optional<QString> text = storedText(zktype, zkvalue);
    const QString failure = QStringLiteral("Settings cannot be saved to the registry: ") + zksection + QStringLiteral(" : ") + zkid;
    if (!isOpen() || !text) {
        dialogs_.error(failure);
        return false;
    }
    QString why;
    if (!writeKey(userSettingsPath(), keyOf(zksection, zkid), text, &why)) {
        dialogs_.error(failure + QLatin1Char('\n') + cannotWrite(userSettingsPath(), why));
        return false;
    }
    return true;
}

QVariant RegIniSettings::readFailure(const QString &zksection, const QString &zkid, const QVariant &zkdefault)
{
    dialogs_.error(QStringLiteral("Setting cannot be read from the registry: ") + zksection + QStringLiteral(" : ") + zkid);
    return zkdefault;
}

QVariant RegIniSettings::ReadIniSettings(int zktype, const QString &zksection, const QString &zkid,
                                         const QVariant &zkdefault)
{
    if (!knownType(zktype))
        return {};
    if (!isOpen())
        return readFailure(zksection, zkid, zkdefault);
    QString text;
    switch (readText(userSettingsPath(), keyOf(zksection, zkid), text)) {
    case Read::Missing:
        return zkdefault;
    case Read::Failed:
        return readFailure(zksection, zkid, zkdefault);
    case Read::Ok:
        break;
    }
    switch (zktype) {
    case rtBoolean:
    case rtInteger: {
        const auto p = parseInteger(text);
        const auto n = p ? toInt32(*p) : std::nullopt;
        if (!n)
            return zkdefault;
        return zktype == rtBoolean ? QVariant(*n != 0) : QVariant(*n);
    }
    case rtDouble: {
        const auto d = parseNumber(text);
        if (!d)
            return readFailure(zksection, zkid, zkdefault);
        return *d;
    }
    default:
        return text;
    }
}

bool RegIniSettings::sectionExists(const QString &zksection) const
{
    return isOpen() && storeHasSection(store_, zksection);
}

QStringList RegIniSettings::storeNames()
{
    const QString file = userSettingsPath();
    if (!readable(file))
        return {};
    QSettings s(file, QSettings::IniFormat);
    QStringList names;
    for (const QString &g : s.childGroups())
        names << unescapeName(g);
    return names;
}

bool RegIniSettings::storeHasSection(const QString &store, const QString &zksection)
{
    const QString file = userSettingsPath();
    if (store.isEmpty() || !readable(file))
        return false;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(escapeName(store) + QLatin1Char('/') + escapeName(zksection));
    return !s.allKeys().isEmpty();
}

// ---- the connection ----

StoredConnection RegIniSettings::ReadConnection()
{
    const QString sys = systemSettingsPath();
    if (!QFileInfo(sys).isFile() || !readable(sys))
        return {};
    StoredConnection c;
    {
        QSettings s(sys, QSettings::IniFormat);
        if (!s.childGroups().contains(DatabaseGroup))
            return {};
        readText(sys, DBConnectionKey, c.description);
    }
    c.secret = connectionSecret(&c.secretProblem, &c.secretNotAFile);
    const QString user = userSettingsPath();
    QString why;
    if (!writeKey(user, DBConnectionKey, c.description, &why))
        dialogs_.error(QStringLiteral("Registry Error: ") + cannotWrite(user, why));
    return c;
}

bool RegIniSettings::SaveConnection(const QString &incon)
{
    return SaveIniSettings(rtString, DatabaseGroup, QString::fromLatin1(DBParamIds[0]), incon);
}

bool RegIniSettings::SaveConnection1(const StoredConnection &incon)
{
    const QString sys = systemSettingsPath();
    const QString secretPath = connectionSecretPath();
    auto fail = [this](const QString &reason) {
        dialogs_.error(QStringLiteral("Registry Error: ") + reason);
        return false;
    };
    if (const QString problem = siteFolderProblem(siteSettingsFolder()); !problem.isEmpty())
        return fail(problem);

    // The secret is prepared first and put in place only after the description is written, so a failure
    // leaves both files as they were.
    QString why;
    std::unique_ptr<QTemporaryFile> secret;
    QString groupProblem;
    if (!incon.secret.isEmpty()) {
        secret = preparedFile(secretPath, incon.secret.toUtf8(), why);
        if (!secret)
            return fail(cannotWrite(secretPath) + QStringLiteral(": ") + why);
        // The lab's users read it through the group; nobody else may.
        groupProblem = giveToGroup(*secret, databaseGroupName());
    }

    QString oldDescription;
    const Read old = readText(sys, DBConnectionKey, oldDescription);
    if (!replaceSiteKey(sys, DBConnectionKey, incon.description, why))
        return fail(cannotWrite(sys) + QStringLiteral(": ") + why);

    const bool secretDone = secret ? moveOver(*secret, secretPath, why)
                                   : (!QFile::exists(secretPath) || QFile::remove(secretPath));
    if (!secretDone) {
        QString ignored;
        replaceSiteKey(sys, DBConnectionKey, old == Read::Ok ? std::optional<QString>(oldDescription) : std::nullopt,
                       ignored);
        return fail(cannotWrite(secretPath) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    if (!groupProblem.isEmpty())
        dialogs_.warning(QStringLiteral("The database password is saved, but only %1 can read it: %2 Users of this "
                                        "computer who are not administrators cannot connect until it can be given to "
                                        "the group %3: as root, create the group (groupadd %3), add each lab user to "
                                        "it (usermod -aG %3 USERNAME) and save the connection again.")
                             .arg(ownerName(), groupProblem, databaseGroupName()));
    return true;
}

} // namespace kv
