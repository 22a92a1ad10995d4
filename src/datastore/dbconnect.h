#pragma once
// The choices of the database connection dialog and the work behind it: the connection description it
// yields, the databases a server offers, and the connection test.
#include "datastore/connection.h"

#include <QString>
#include <QStringList>

namespace kv {

// What the dialog's controls hold.
struct TSQLConnection {
    Backend backend = Backend::SQLite;
    QString ServerName;   // PostgreSQL: host; SQL Server: host or host\instance. Not used by SQLite.
    int port = 0;         // 0: the back end's default
    QString DatabaseName; // SQLite: the database file
    bool integrated = true; // the operating system's login; false: UserName and Password
    QString UserName;
    QString Password;

    // The description the dialog yields. An integrated login keeps no user name; SQLite keeps the file only.
    ConnectionDescription description() const;
    // The password to keep apart from the description: empty for SQLite and for an integrated login.
    QString password() const;
    // A server (except for SQLite) and a database are chosen.
    bool complete() const;
    // The choices that give the description (no password: it is never shown).
    static TSQLConnection fromDescription(const ConnectionDescription &d);
};

// The databases on the chosen server, by name: on PostgreSQL those that accept connections (templates left
// out), on SQL Server all of them; none for SQLite. Asks the server's own database (postgres, master):
// the chosen one may not be on this server. Blocking; throws DbError with the server's text.
QStringList databasesOnServer(const TSQLConnection &c);

// Opens and closes a connection with the choices. SQLite: an existing file must be a database, a new one
// must be creatable (nothing is created). Blocking; throws DbError with the reason.
void testConnection(const TSQLConnection &c);

} // namespace kv
