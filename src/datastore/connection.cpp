#include "datastore/connection.h"

#include "core/useradmin.h"

#include "datastore/sqlexec.h"
#include "datastore/sqlitefunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QTimeZone>

#include <sqlite3.h>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcConnection, "kv.datastore.connection")

namespace kv {

namespace {

const QString kBackend = QStringLiteral("backend");
const QString kHost = QStringLiteral("host");
const QString kPort = QStringLiteral("port");
const QString kDatabase = QStringLiteral("database");
const QString kUser = QStringLiteral("user");
const QString kAuth = QStringLiteral("auth");
const QString kOptions = QStringLiteral("options");

// Splits "k=v;k={v;w}" into pairs; false on an unterminated brace or a pair without "=".
bool splitPairs(const QString &text, QList<QPair<QString, QString>> &out, QString *why)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text.at(i) == QLatin1Char(';') || text.at(i).isSpace()))
            ++i;
        if (i >= n)
            break;
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            if (why)
                *why = QStringLiteral("\"%1\" is not a key=value pair").arg(text.mid(i, semi < 0 ? -1 : semi - i));
            return false;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('{')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('}')) {
                    if (i < n && text.at(i) == QLatin1Char('}')) {
                        value += c;
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
                value += c;
            }
            if (!closed) {
                if (why)
                    *why = QStringLiteral("the value of \"%1\" has no closing brace").arg(key);
                return false;
            }
        } else {
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(i, end - i).trimmed();
            i = end;
        }
        out.append({key, value});
    }
    return true;
}

} // namespace

QString odbcValue(const QString &value)
{
    static const QString special = QStringLiteral(";{}=");
    bool braces = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    for (QChar c : value)
        braces = braces || special.contains(c);
    if (!braces)
        return value;
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

QString ConnectionDescription::toText() const
{
    QStringList parts;
    auto add = [&](const QString &k, const QString &v) {
        if (!v.isEmpty())
            parts << k + QLatin1Char('=') + odbcValue(v);
    };
    add(kBackend, backendKey(backend));
    add(kHost, host);
    if (port > 0)
        add(kPort, QString::number(port));
    add(kDatabase, database);
    add(kUser, user);
    if (backend != Backend::SQLite)
        add(kAuth, authentication == Authentication::Integrated ? QStringLiteral("integrated") : QStringLiteral("password"));
    add(kOptions, options);
    return parts.join(QLatin1Char(';'));
}

bool ConnectionDescription::fromText(const QString &text, ConnectionDescription &out, QString *why)
{
    QList<QPair<QString, QString>> pairs;
    if (text.trimmed().isEmpty()) {
        if (why)
            *why = QStringLiteral("the description is empty");
        return false;
    }
    if (!splitPairs(text, pairs, why))
        return false;
    ConnectionDescription d;
    bool haveBackend = false;
    for (const auto &[key, value] : pairs) {
        const QString k = key.toLower();
        if (k == kBackend) {
            if (!backendFromKey(value, d.backend)) {
                if (why)
                    *why = QStringLiteral("unknown back end \"%1\"").arg(value);
                return false;
            }
            haveBackend = true;
        } else if (k == kHost) {
            d.host = value;
        } else if (k == kPort) {
            bool ok = false;
            d.port = value.toInt(&ok);
            if (!ok || d.port < 0 || d.port > 65535) {
                if (why)
                    *why = QStringLiteral("\"%1\" is not a port number").arg(value);
                return false;
            }
        } else if (k == kDatabase) {
            d.database = value;
        } else if (k == kUser) {
            d.user = value;
        } else if (k == kAuth) {
            d.authentication = value.compare(QLatin1String("integrated"), Qt::CaseInsensitive) == 0
                ? Authentication::Integrated
                : Authentication::Password;
        } else if (k == kOptions) {
            d.options = value;
        }
    }
    if (!haveBackend) {
        if (why)
            *why = QStringLiteral("the description names no back end");
        return false;
    }
    if (d.database.isEmpty()) {
        if (why)
            *why = QStringLiteral("the description names no database");
        return false;
    }
    out = d;
    return true;
}

QString defaultDatabasePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("kelvora.db"));
}

ConnectionDescription ConnectionDescription::defaultSqlite(const QString &dataFolder)
{
    ConnectionDescription d;
    d.backend = Backend::SQLite;
    d.database = defaultDatabasePath(dataFolder);
    return d;
}

QString odbcConnectionString(const ConnectionDescription &d, const QString &password)
{
    QStringList parts;
    parts << QStringLiteral("DRIVER={FreeTDS}") << QStringLiteral("SERVER=") + odbcValue(d.host);
    // A named instance finds its port through the server's browser service.
    if (d.port > 0 && !d.host.contains(QLatin1Char('\\')))
        parts << QStringLiteral("PORT=%1").arg(d.port);
    parts << QStringLiteral("DATABASE=") + odbcValue(d.database);
    if (d.authentication == Authentication::Integrated) {
        parts << QStringLiteral("Trusted_Connection=Yes");
    } else {
        parts << QStringLiteral("UID=") + odbcValue(d.user) << QStringLiteral("PWD=") + odbcValue(password);
    }
    parts << QStringLiteral("TDS_Version=7.4") << QStringLiteral("ClientCharset=UTF-8");
    QString s = parts.join(QLatin1Char(';')) + QLatin1Char(';');
    if (!d.options.trimmed().isEmpty()) {
        s += d.options.trimmed();
        if (!s.endsWith(QLatin1Char(';')))
            s += QLatin1Char(';');
    }
    return s;
}

QString postgresConnectOptions(const QString &options)
{
    // A server that stops answering (hung, or a network that drops packets) would hold a statement, and
    // whatever waits for it, for as long as the kernel keeps the socket: minutes. These let the client
    // library give up within seconds, so the lost connection is noticed and opened again.
    static const QList<QPair<QString, QString>> bounds = {
        {QStringLiteral("connect_timeout"), QString::number(postgres_connect_timeout_s)},
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), QString::number(postgres_keepalive_idle_s)},
        {QStringLiteral("keepalives_interval"), QString::number(postgres_keepalive_interval_s)},
        {QStringLiteral("keepalives_count"), QString::number(postgres_keepalive_count)},
        {QStringLiteral("tcp_user_timeout"), QString::number(postgres_tcp_user_timeout_ms)},
    };
    QList<QPair<QString, QString>> given;
    QString why;
    if (!splitPairs(options, given, &why))
        given.clear(); // passed on as they stand; the driver says what is wrong with them
    QStringList out;
    for (const auto &bound : bounds) {
        const QString &key = bound.first;
        const bool own = std::any_of(given.begin(), given.end(), [&key](const QPair<QString, QString> &g) {
            return g.first.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (!own)
            out << key + QLatin1Char('=') + bound.second;
    }
    const QString extra = options.trimmed();
    if (!extra.isEmpty())
        out << extra;
    return out.join(QLatin1Char(';'));
}

QString connectionName(ConnectionRole role, const QString &prefix)
{
    switch (role) {
    case ConnectionRole::DataModule: return prefix + QStringLiteral(".datamodule");
    case ConnectionRole::Security: return prefix + QStringLiteral(".security");
    case ConnectionRole::Utilities: return prefix + QStringLiteral(".utilities");
    }
    return prefix;
}


namespace {

// A socket known by its descriptor and its inode: a descriptor closed and given to another socket since is
// never shut.
struct WatchedSocket {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;

    bool sameAs(const WatchedSocket &o) const { return dev == o.dev && ino == o.ino; }
    bool current() const
    {
        struct stat sb {};
        return fd >= 0 && ::fstat(fd, &sb) == 0 && sb.st_dev == dev && sb.st_ino == ino;
    }
    // The descriptor's socket, when it is a stream socket.
    static std::optional<WatchedSocket> streamOf(int fd)
    {
        struct stat sb {};
        if (fd < 0 || ::fstat(fd, &sb) != 0 || !S_ISSOCK(sb.st_mode))
            return std::nullopt;
        int type = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
            return std::nullopt;
        return WatchedSocket{fd, sb.st_dev, sb.st_ino};
    }
};

// The stream sockets this process has open.
std::vector<WatchedSocket> openStreamSockets()
{
    std::vector<WatchedSocket> out;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        bool ok = false;
        const int fd = QByteArray(e->d_name).toInt(&ok);
        if (ok && fd != own)
            if (const auto s = WatchedSocket::streamOf(fd))
                out.push_back(*s);
    }
    ::closedir(dir);
    return out;
}

// The close's deadline, and the program's open connections by name, so a statement under way can be
// cancelled from another thread: the thread whose statement waits cannot do it, and statements run on
// several (the window's, a run's writer, background tasks). A statement counts as under way from the moment
// it goes to the database until its answer is in (StatementUnderWay): a connection that merely holds the
// unread rows of a query the server has finished is not waiting for anything.
class CloseWatch {
public:
    // What a SQLite connection's wait for a lock looks at.
    struct SqliteWait {
        int timeoutMs = 0;
        std::atomic<bool> cancelled{false};
    };

    static CloseWatch &instance()
    {
        static CloseWatch w;
        return w;
    }
    ~CloseWatch()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void arm(int ms)
    {
        {
            std::lock_guard lock(mutex_);
            deadline_ = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
            deadlineNs_ = deadline_.time_since_epoch().count();
            looks_ = 0;
            if (!thread_.joinable())
                thread_ = std::thread([this] { watch(); });
        }
        wake_.notify_all();
    }
    void end()
    {
        {
            std::lock_guard lock(mutex_);
            deadlineNs_ = 0;
            expired_ = false;
        }
        wake_.notify_all();
    }
    bool passed() const
    {
        if (expired_)
            return true;
        const qint64 d = deadlineNs_;
        return d != 0 && Clock::now().time_since_epoch().count() >= d;
    }
    std::optional<qint64> remainingMs() const
    {
        const qint64 d = deadlineNs_;
        if (d == 0)
            return std::nullopt;
        return std::max<qint64>((d - Clock::now().time_since_epoch().count()) / 1000000, 0);
    }
    qint64 looks() const { return looks_; }

    // The sockets of a server connection, whose statements are known by its driver. A socket another
    // connection has is left to it, unless this one's is known for sure (a PostgreSQL connection's own): then
    // it is taken from the other.
    void addSockets(const QString &name, const QSqlDriver *driver, const std::vector<WatchedSocket> &sockets, bool sure)
    {
        std::lock_guard lock(mutex_);
        Entry e;
        e.driver = driver;
        for (const WatchedSocket &s : sockets) {
            bool taken = false;
            for (auto &[other, o] : entries_) {
                if (other == name)
                    continue;
                auto &os = o.sockets;
                const auto same = [&s](const WatchedSocket &x) { return x.sameAs(s); };
                if (sure)
                    os.erase(std::remove_if(os.begin(), os.end(), same), os.end());
                else
                    taken = taken || std::any_of(os.begin(), os.end(), same);
            }
            if (!taken)
                e.sockets.push_back(s);
        }
        entries_[name] = std::move(e);
    }
    void addSqlite(const QString &name, const QSqlDriver *driver, std::shared_ptr<SqliteWait> wait)
    {
        std::lock_guard lock(mutex_);
        Entry e;
        e.driver = driver;
        e.wait = std::move(wait);
        entries_[name] = std::move(e);
    }
    void forget(const QString &name)
    {
        std::lock_guard lock(mutex_);
        entries_.erase(name);
    }
    bool cancel(const QString &name)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(name);
        return it != entries_.end() && it->second.cancel();
    }

    void statementBegins(const QSqlDriver *driver)
    {
        std::lock_guard lock(mutex_);
        if (Entry *e = find(driver)) {
            // Calls that run one statement may nest: it is the same statement.
            if (e->depth++ == 0) {
                ++e->statement;
                e->began = Clock::now();
            }
        }
    }
    void statementEnds(const QSqlDriver *driver)
    {
        std::lock_guard lock(mutex_);
        if (Entry *e = find(driver); e && e->depth > 0)
            --e->depth;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        const QSqlDriver *driver = nullptr; // compared only, never used
        std::vector<WatchedSocket> sockets;
        std::shared_ptr<SqliteWait> wait;
        // The statement under way (depth > 0): its number (one more for each statement) and when it began.
        quint64 statement = 0;
        int depth = 0;
        Clock::time_point began{};
        quint64 cut = 0; // the statement the watch cut: each is cut, and told, once

        bool cancel()
        {
            if (wait) {
                wait->cancelled = true;
                return true;
            }
            // A cancel request would go unanswered by a server that does not run; the socket's end
            // ends the wait for its answer whatever the server does.
            bool shut = false;
            for (const WatchedSocket &s : sockets)
                shut = (s.current() && ::shutdown(s.fd, SHUT_RDWR) == 0) || shut;
            return shut;
        }
    };
    Entry *find(const QSqlDriver *driver)
    {
        for (auto &[name, e] : entries_)
            if (e.driver == driver)
                return &e;
        return nullptr;
    }

    // Once the deadline has passed the statements under way are looked at this often. One under way since
    // before the deadline has had the close's grace: it is cut when it is still under way a moment past
    // it. One the close begins later (its own stores, on a connection that had nothing under way) gets a
    // few seconds of its own, which a server that answers at all does not need. Connections without a
    // statement under way are left alone (a question of the close may still be open, and the stores after
    // it must work).
    static constexpr auto look_every = std::chrono::milliseconds(20);
    static constexpr auto past_deadline = std::chrono::milliseconds(250);
    static constexpr auto late_statement = std::chrono::milliseconds(2000);

    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (deadlineNs_ == 0) {
                wake_.wait(lock);
                continue;
            }
            if (!expired_) {
                const auto deadline = deadline_;
                if (wake_.wait_until(lock, deadline, [&] { return quit_ || deadlineNs_ == 0 || deadline_ != deadline; }))
                    continue;
                expired_ = true;
            }
            const auto now = Clock::now();
            for (auto &[name, e] : entries_) {
                if (e.wait || e.depth == 0 || e.cut == e.statement)
                    continue;
                const bool due = e.began < deadline_ ? now - deadline_ >= past_deadline : now - e.began >= late_statement;
                if (!due)
                    continue;
                e.cut = e.statement;
                if (e.cancel())
                    qCWarning(lcConnection) << "The close cuts the database connection" << name
                                            << ": its statement did not end in time.";
            }
            ++looks_;
            wake_.wait_for(lock, look_every, [&] { return quit_ || deadlineNs_ == 0; });
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point deadline_{};
    std::atomic<qint64> deadlineNs_{0}; // 0: none armed
    std::atomic<bool> expired_{false};
    std::atomic<qint64> looks_{0};
    bool quit_ = false;
    std::map<QString, Entry> entries_;
    std::thread thread_;
};

PGconn *pgConnection(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // The type's name as the driver registered it, or as the library spells the struct.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

bool isOdbc(const QSqlDatabase &db) { return db.driverName() == QLatin1String("QODBC"); }

// Opens the connection; sockets: those of an ODBC connection. Its driver keeps them to itself: the stream
// sockets the open leaves that were not there before are the connection's (ODBC connections are opened one
// at a time for that).
bool openSession(QSqlDatabase &db, std::vector<WatchedSocket> &sockets)
{
    if (!isOdbc(db))
        return db.open();
    static std::mutex opening;
    std::lock_guard lock(opening);
    const std::vector<WatchedSocket> before = openStreamSockets();
    if (!db.open())
        return false;
    for (const WatchedSocket &s : openStreamSockets())
        if (std::none_of(before.begin(), before.end(), [&s](const WatchedSocket &b) { return b.sameAs(s); }))
            sockets.push_back(s);
    return true;
}

// A wait for another connection's lock as long as the connection's busy time-out, in small steps, that
// gives up once the connection's statement is cancelled or the close's deadline has passed.
int closeAwareBusy(void *ctx, int count)
{
    constexpr int step_ms = 10;
    const auto *wait = static_cast<const CloseWatch::SqliteWait *>(ctx);
    if (wait->cancelled || CloseWatch::instance().passed())
        return 0;
    if (qint64(count) * step_ms >= wait->timeoutMs)
        return 0;
    sqlite3_sleep(step_ms);
    return 1;
}

// The busy time-out the connection was opened with (the driver's default when none is given).
int sqliteBusyTimeoutMs(const QSqlDatabase &db)
{
    int ms = 5000;
    for (const QString &opt : db.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString o = opt.trimmed();
        if (o.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT"))) {
            bool ok = false;
            const int v = o.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
            if (ok && v >= 0)
                ms = v;
        }
    }
    return ms;
}

void refuseWhileClosing()
{
    if (CloseWatch::instance().passed())
        throw DbError(QStringLiteral("The program is closing: no database connection is opened any more."));
}

} // namespace

void armCloseDeadline(int ms) { CloseWatch::instance().arm(ms); }
bool cancelStatement(const QString &connectionName) { return CloseWatch::instance().cancel(connectionName); }
bool closeDeadlinePassed() { return CloseWatch::instance().passed(); }
std::optional<qint64> closeDeadlineRemainingMs() { return CloseWatch::instance().remainingMs(); }
void endClose() { CloseWatch::instance().end(); }
qint64 closeWatchLooks() { return CloseWatch::instance().looks(); }

StatementUnderWay::StatementUnderWay(const QSqlDriver *driver) : driver_(driver)
{
    if (driver_)
        CloseWatch::instance().statementBegins(driver_);
}

StatementUnderWay::~StatementUnderWay()
{
    if (driver_)
        CloseWatch::instance().statementEnds(driver_);
}

namespace {

void prepareSqlite(QSqlDatabase &db, const Dialect &d)
{
    const QVariant handle = db.driver()->handle();
    auto *raw = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.data())
                                                                                 : nullptr;
    if (!raw)
        throw DbError(QStringLiteral("The SQLite driver gave no database handle."));
    auto wait = std::make_shared<CloseWatch::SqliteWait>();
    wait->timeoutMs = sqliteBusyTimeoutMs(db);
    sqlite3_busy_handler(raw, closeAwareBusy, wait.get());
    CloseWatch::instance().addSqlite(db.connectionName(), db.driver(), std::move(wait));
    const QString err = installCaseFolding(raw);
    if (!err.isEmpty())
        throw DbError(err);
    // A new database keeps its texts as UTF-16, the form the driver hands over both ways: SQLite reads
    // U+FFFE and U+FFFF out of UTF-8 text as U+FFFD, so in a UTF-8 file such a user text would not come
    // back as it was typed. It must come first: the file's encoding is fixed by its first page. An existing
    // database keeps its own.
    execSql(db, d, QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
    // WAL lets readers (reports, the search) go on while a run writes; every commit still reaches the disk.
    const QString mode = scalar(db, d, QStringLiteral("PRAGMA journal_mode = WAL")).value_or(QVariant()).toString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lcConnection) << "SQLite database" << db.databaseName() << "stays in journal mode" << mode;
    execSql(db, d, QStringLiteral("PRAGMA synchronous = FULL"));
}

void preparePostgres(QSqlDatabase &db, const Dialect &d)
{
    // Date-times stored by other means than this program's bound text (table models) keep local wall time.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    try {
        scalar(db, d, QStringLiteral("SELECT set_config('TimeZone', :zone, false)"),
               {{QStringLiteral("zone"), QString::fromLatin1(zone)}});
    } catch (const DbError &e) {
        qCWarning(lcConnection) << "PostgreSQL does not know the time zone" << zone << ":" << e.text();
    }
}

// The session of a connection just opened (sockets: what openSession found), watched for the close from
// its first statement on.
void prepareSession(QSqlDatabase &db, const Dialect &d, const std::vector<WatchedSocket> &sockets)
{
    if (isOdbc(db)) {
        CloseWatch::instance().addSockets(db.connectionName(), db.driver(), sockets, false);
    } else if (PGconn *conn = pgConnection(db)) {
        if (const auto s = WatchedSocket::streamOf(PQsocket(conn)))
            CloseWatch::instance().addSockets(db.connectionName(), db.driver(), {*s}, true);
    }
    if (d.backend() == Backend::SQLite)
        prepareSqlite(db, d);
    else if (d.backend() == Backend::PostgreSQL)
        preparePostgres(db, d);
}

// Opens the named connection set up in db and prepares its session; a failure closes and forgets it.
QSqlDatabase openPrepared(const QString &name, QSqlDatabase &db, const Dialect &d)
{
    if (closeDeadlinePassed()) {
        db = QSqlDatabase();
        closeConnection(name);
        refuseWhileClosing();
    }
    std::vector<WatchedSocket> sockets;
    if (!openSession(db, sockets)) {
        const DbError e(db.lastError());
        db = QSqlDatabase();
        closeConnection(name);
        throw e;
    }
    try {
        prepareSession(db, d, sockets);
    } catch (const DbError &) {
        db = QSqlDatabase();
        closeConnection(name);
        throw;
    }
    return db;
}

} // namespace

QSqlDatabase openConnection(const QString &name, const ConnectionDescription &d, const QString &password)
{
    closeConnection(name);
    const auto dialect = makeDialect(d.backend);
    if (!QSqlDatabase::isDriverAvailable(dialect->driverName()))
        throw DbError(QStringLiteral("The database driver %1 is not installed.").arg(dialect->driverName()));
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect->driverName(), name);
    switch (d.backend) {
    case Backend::SQLite: {
        const QFileInfo fi(d.database);
        if (!QDir().mkpath(fi.absolutePath()))
            throw DbError(QStringLiteral("The folder %1 cannot be created.").arg(fi.absolutePath()));
        db.setDatabaseName(fi.absoluteFilePath());
        QString opts = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
        if (!d.options.trimmed().isEmpty())
            opts += QLatin1Char(';') + d.options.trimmed();
        db.setConnectOptions(opts);
        break;
    }
    case Backend::PostgreSQL: {
        db.setHostName(d.host);
        if (d.port > 0)
            db.setPort(d.port);
        db.setDatabaseName(d.database);
        db.setUserName(d.user);
        if (d.authentication == Authentication::Password)
            db.setPassword(password);
        db.setConnectOptions(postgresConnectOptions(d.options));
        break;
    }
    case Backend::SQLServer:
        db.setDatabaseName(odbcConnectionString(d, password));
        break;
    }
    return openPrepared(name, db, *dialect);
}

ConnectionSettings ConnectionSettings::of(const QSqlDatabase &db, Backend backend)
{
    return {backend, db.driverName(), db.hostName(), db.databaseName(), db.userName(), db.password(), db.connectOptions(), db.port()};
}

QSqlDatabase openConnection(const QString &name, const ConnectionSettings &s)
{
    closeConnection(name);
    const auto dialect = makeDialect(s.backend);
    QSqlDatabase db = QSqlDatabase::addDatabase(s.driver, name);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(s.database);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setConnectOptions(s.options);
    return openPrepared(name, db, *dialect);
}

void reopenConnection(QSqlDatabase &db, const Dialect &d)
{
    closeSession(db);
    refuseWhileClosing();
    std::vector<WatchedSocket> sockets;
    if (!openSession(db, sockets))
        throw DbError(db.lastError());
    try {
        prepareSession(db, d, sockets);
    } catch (const DbError &) {
        db.close();
        throw;
    }
}

void closeSession(QSqlDatabase &db)
{
    // Forgotten first: the close's watch never looks at a connection being closed.
    if (db.driver() && db.driver()->handle().isValid() && qstrcmp(db.driver()->handle().typeName(), "sqlite3*") != 0)
        CloseWatch::instance().forget(db.connectionName());
    db.close();
    CloseWatch::instance().forget(db.connectionName());
}

bool connectionAnswers(const QSqlDatabase &db, const Dialect &d)
{
    if (!db.isOpen())
        return false;
    if (d.backend() == Backend::SQLite)
        return true;
    QSqlQuery q(db);
    const StatementUnderWay underWay(db);
    return q.exec(QStringLiteral("SELECT 1"));
}

void closeConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        closeSession(db);
    }
    QSqlDatabase::removeDatabase(name);
}

TemporaryConnection::TemporaryConnection(const ConnectionDescription &d, const QString &password)
    : dialect_(makeDialect(d.backend))
{
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("kv.temporary.%1").arg(counter.fetch_add(1));
    db_ = openConnection(name_, d, password);
}

TemporaryConnection::~TemporaryConnection()
{
    db_ = QSqlDatabase();
    closeConnection(name_);
}

ResolvedConnection resolveConnection(const StoredConnection &stored, const QString &dataFolder)
{
    ResolvedConnection r;
    if (stored.description.trimmed().isEmpty()) {
        if (dataFolder.isEmpty())
            throw DbError(QStringLiteral("Kelvora has not been pointed to a database.  Please go to the Security menu "
                                         "and select Database to set this up."));
        r.description = ConnectionDescription::defaultSqlite(dataFolder);
        return r;
    }
    QString why;
    if (!ConnectionDescription::fromText(stored.description, r.description, &why))
        throw DbError(QStringLiteral("The stored database connection cannot be read: %1.").arg(why));
    if (r.description.authentication == Authentication::Password) {
        r.password = stored.secret;
        if (!stored.secretProblem.isEmpty() && r.description.backend != Backend::SQLite) {
            const QString user = userName(geteuid());
            const QString group = databaseGroupName();
            // Something other than a file at the password's name is never read: saving the connection again
            // replaces it; no group membership would help.
            r.passwordProblem = stored.secretNotAFile
                                    ? QStringLiteral("The saved database password is not read (%1). Ask the computer's "
                                                     "administrator to save the database connection again (Security "
                                                     "menu, Database)")
                                          .arg(stored.secretProblem)
                                    : QStringLiteral("The saved database password cannot be read by the user %1 (%2). "
                                                     "Ask the computer's administrator to add %1 to the group %3 (as "
                                                     "root: usermod -aG %3 %1), then log in again")
                                          .arg(user, stored.secretProblem, group);
            // libpq reads the user's own password file when the program has none to give.
            r.passwordProblem += r.description.backend == Backend::PostgreSQL
                                     ? QStringLiteral("; or keep the password in your own PostgreSQL password file, "
                                                      "~/.pgpass.")
                                     : QStringLiteral(".");
        }
    }
    return r;
}

QSqlDatabase openConnection(const QString &name, const ResolvedConnection &r)
{
    try {
        return openConnection(name, r.description, r.password);
    } catch (const DbError &e) {
        if (r.passwordProblem.isEmpty())
            throw;
        throw DbError(e.text() + QLatin1Char('\n') + r.passwordProblem);
    }
}

StoredConnection storedConnection(const ConnectionDescription &d, const QString &password)
{
    const bool sendsPassword = d.backend != Backend::SQLite && d.authentication == Authentication::Password;
    return {d.toText(), sendsPassword ? password : QString()};
}

} // namespace kv
