#pragma once
// The site's database connection: a structured description stored as one text (its password is kept apart
// by the settings store), and the named connections the program opens from it.
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>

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

} // namespace kv
