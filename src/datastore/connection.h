#pragma once
// The site's database connection: a structured description stored as one text (its password is kept apart
// by the settings store), and the named connections the program opens from it.
#include "core/reginisettings.h"
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>

namespace kv {

enum class Authentication {
    Password,   // user name and password
    Integrated, // the operating system's login (PostgreSQL peer/GSS, SQL Server Kerberos); no password sent
};

struct ConnectionDescription {
    Backend backend = Backend::SQLite;
    QString host;     // PostgreSQL / SQL Server: host name or address; SQL Server may add "\instance"
    int port = 0;     // 0: the back end's default
    QString database; // SQLite: the database file; otherwise the database name
    QString user;
    Authentication authentication = Authentication::Password;
    QString options;  // extra driver options, passed on as they are ("key=value;key=value")

    // One line of "key=value" pairs separated by ";" (values brace-escaped where needed). Never holds a password.
    QString toText() const;
    // Reads toText's form. False (and a reason) for a text that is not a description.
    static bool fromText(const QString &text, ConnectionDescription &out, QString *why = nullptr);

    // The SQLite database kelvora.db in the given data folder.
    static ConnectionDescription defaultSqlite(const QString &dataFolder);

    bool operator==(const ConnectionDescription &) const = default;
};

// kelvora.db in the data folder.
QString defaultDatabasePath(const QString &dataFolder);

// An ODBC connection-string value, in braces (with "}" doubled) when it holds ";", braces, "=" or blanks
// at either end, so no value can add or change another key.
QString odbcValue(const QString &value);
// The ODBC connection string of a SQL Server description (FreeTDS driver).
QString odbcConnectionString(const ConnectionDescription &d, const QString &password);

// What a PostgreSQL connection allows a server that stops answering: the time to open a connection (s), and
// the keepalive probes and the time sent data may stay unacknowledged, after which the connection is taken
// as lost.
inline constexpr int postgres_connect_timeout_s = 5;
inline constexpr int postgres_keepalive_idle_s = 5;
inline constexpr int postgres_keepalive_interval_s = 2;
inline constexpr int postgres_keepalive_count = 3;
inline constexpr int postgres_tcp_user_timeout_ms = 10000;
// The client library's connect options of every PostgreSQL connection: the bounds above, each unless the
// stored options (passed on after them) set it themselves.
QString postgresConnectOptions(const QString &options);

// The connections the program keeps open, by their use.
enum class ConnectionRole {
    DataModule, // the data module's datasets and operations
    Security,   // the main window's users, groups and permissions
    Utilities,  // backup, restore and database information
};

// The Qt connection name of a role ("kv.datamodule", ...); prefix tells several program parts (or tests) apart.
QString connectionName(ConnectionRole role, const QString &prefix = QStringLiteral("kv"));

// Adds (or replaces) the named connection for the description and opens it. SQLite: the file (and its
// folder) is created on first use, WAL journal, a busy time-out, letter-case folding for every letter.
// PostgreSQL: the session uses the local time zone. Throws DbError when it cannot be opened.
QSqlDatabase openConnection(const QString &name, const ConnectionDescription &d, const QString &password);
// Closes the named connection and forgets it (every QSqlDatabase copy of it must be gone).
void closeConnection(const QString &name);
// Opens a connection that was lost (its server went away) again in place, with the settings it was opened
// with, so every copy of it goes on working; the session is set up as openConnection does. Statements
// prepared on the lost connection must be prepared anew. Throws DbError when it cannot be opened.
void reopenConnection(QSqlDatabase &db, const Dialect &d);
// Closes an open connection in place (its name stays; reopenConnection opens it again). Every connection
// this unit opened is closed through here or closeConnection, so the close's watch never looks at one
// that is going.
void closeSession(QSqlDatabase &db);
// Whether an open connection still reaches its database (a trivial statement runs; SQLite: it is open).
bool connectionAnswers(const QSqlDatabase &db, const Dialect &d);

// What an open connection was opened with, so another one like it can be opened, on another thread too
// (a connection belongs to the thread that opened it).
struct ConnectionSettings {
    Backend backend = Backend::SQLite;
    QString driver, host, database, user, password, options;
    int port = -1;

    static ConnectionSettings of(const QSqlDatabase &db, Backend backend);
    bool operator==(const ConnectionSettings &) const = default;
};
// Adds (or replaces) the named connection with those settings and opens it, its session set up as
// openConnection does. Throws DbError when it cannot be opened.
QSqlDatabase openConnection(const QString &name, const ConnectionSettings &s);

// A connection of its own under a unique name, closed and forgotten when it goes out of scope: for short
// uses such as a connection test, and for work on a worker thread (a connection belongs to the thread that
// opened it).
class TemporaryConnection {
public:
    // Throws DbError when the connection cannot be opened.
    TemporaryConnection(const ConnectionDescription &d, const QString &password);
    ~TemporaryConnection();
    TemporaryConnection(const TemporaryConnection &) = delete;
    TemporaryConnection &operator=(const TemporaryConnection &) = delete;

    QSqlDatabase db() const { return db_; }
    const Dialect &dialect() const { return *dialect_; }

private:
    QString name_;
    std::unique_ptr<Dialect> dialect_;
    QSqlDatabase db_;
};

// A connection as the program uses it: the description and the password of a password log-in.
struct ResolvedConnection {
    ConnectionDescription description;
    QString password;
    // A password log-in whose saved password this user cannot read: why, and what to do about it.
    QString passwordProblem;
};

// Opens the named connection of a resolved connection; when it fails and the saved password could not be
// read, the error says so after the server's reason. Throws DbError.
QSqlDatabase openConnection(const QString &name, const ResolvedConnection &r);

// The program's close. Once its deadline has passed, a statement still under way on the program's
// connections is cancelled through its connection: a SQLite wait for a lock gives up; a PostgreSQL or ODBC
// (SQL Server) connection whose statement stays under way is cut (its socket shut, which also ends a wait
// on a server that does not run at all, where a cancel request would go unanswered too). A statement under
// way since before the deadline is cut when it is still under way a moment past it; one begun later (the
// close's own stores) when it has been under way a few seconds. Each is cut, and logged, once. Connections
// with nothing under way are left alone, also when they hold the unread rows of a finished query. No
// connection is opened any more until endClose().
//
//   armCloseDeadline(ms);  ...the close's statements...;  endClose();
// (Re)arms the deadline, ms (real time) from now; the statements of the whole program are concerned.
void armCloseDeadline(int ms);
// A deadline of this close has passed.
bool closeDeadlinePassed();
// Real milliseconds until the armed deadline (0 once passed); nullopt when none is armed.
std::optional<qint64> closeDeadlineRemainingMs();
// The close is over (or was never begun): nothing is cancelled any more, connections open again.
void endClose();
// How many times the close has looked at the statements under way since its deadline passed (what a wait
// for the close's watch waits on).
qint64 closeWatchLooks();
// Cancels the statement under way on the named connection (opened by this unit), from any thread, now and
// for as long as the connection stays open: its waits for a SQLite lock give up, a PostgreSQL or ODBC
// connection is cut. False when there is no such connection (or nothing of it could be cut).
bool cancelStatement(const QString &connectionName);

// A statement under way on a connection this unit opened, from the moment it goes to the database until
// its answer is in: what the close may cut. The statement functions of sqlexec.h mark their own; code that
// runs a statement directly marks it with one of these around the call. Nested marks are one statement.
class StatementUnderWay {
public:
    explicit StatementUnderWay(const QSqlDriver *driver);
    explicit StatementUnderWay(const QSqlDatabase &db) : StatementUnderWay(db.driver()) {}
    ~StatementUnderWay();
    StatementUnderWay(const StatementUnderWay &) = delete;
    StatementUnderWay &operator=(const StatementUnderWay &) = delete;

private:
    const QSqlDriver *driver_;
};

// What a stored connection stands for. Nothing stored: the default SQLite database in dataFolder (or, with
// no data folder either, the message that no database was chosen). Throws DbError for a description that
// cannot be read.
ResolvedConnection resolveConnection(const StoredConnection &stored, const QString &dataFolder);
// The stored form of a chosen connection: the description's text and, for a password log-in, the password
// (which the settings store keeps in its owner-only file).
StoredConnection storedConnection(const ConnectionDescription &d, const QString &password);

} // namespace kv
