/*
 * Turns the connection dialog's choices into a ConnectionDescription and back, and does the
 * dialog's two server actions: listing databases and testing the choices. description and password
 * split the choices into the description text and the secret kept apart from it. fromDescription
 * goes the other way and never sets a password. databasesOnServer and testConnection both open a
 * TemporaryConnection from the description and password, run one statement on it and throw DbError
 * when it fails.
 */
#include "datastore/dbconnect.h"

#include "datastore/sqlexec.h"

#include <QFileInfo>

namespace kv {

ConnectionDescription TSQLConnection::description() const
{
    ConnectionDescription d;
    d.backend = backend;
    d.database = DatabaseName.trimmed();
    // For SQLite only the back end and the absolute file path are kept; host, port and user keep
    // their defaults.
    if (backend == Backend::SQLite) {
        // The program may start in another folder than the dialog's.
        if (!d.database.isEmpty())
            d.database = QFileInfo(d.database).absoluteFilePath();
        return d;
    }
    d.host = ServerName.trimmed();
    d.port = port;
    d.authentication = integrated ? Authentication::Integrated : Authentication::Password;
    // An integrated login leaves the user name empty in the description.
    if (!integrated)
        d.user = UserName.trimmed();
    return d;
}

QString TSQLConnection::password() const
{
    // Example: a PostgreSQL choice with integrated set gives an empty password even when the
    // Password field holds text.
    return backend == Backend::SQLite || integrated ? QString() : Password;
}

bool TSQLConnection::complete() const
{
    // A SQLite choice whose DatabaseName is only blanks is incomplete. A PostgreSQL choice with a
    // database but a blank server is incomplete too.
    return !DatabaseName.trimmed().isEmpty() && (backend == Backend::SQLite || !ServerName.trimmed().isEmpty());
}

TSQLConnection TSQLConnection::fromDescription(const ConnectionDescription &d)
{
    TSQLConnection c;
    c.backend = d.backend;
    c.ServerName = d.host;
    c.port = d.port;
    c.DatabaseName = d.database;
    // A new server choice starts with the integrated login selected.
    c.integrated = d.backend == Backend::SQLite || d.authentication == Authentication::Integrated;
    c.UserName = d.user;
    return c;
}

QStringList databasesOnServer(const TSQLConnection &c)
{
    QString sql;
    ConnectionDescription d = c.description();
    switch (c.backend) {
    // SQLite returns an empty list without opening any connection.
    case Backend::SQLite: return {};
    case Backend::PostgreSQL:
        sql = QStringLiteral("SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate ORDER BY datname");
        d.database = QStringLiteral("postgres");
        break;
    case Backend::SQLServer:
        sql = QStringLiteral("SELECT name FROM sys.databases ORDER BY name");
        d.database = QStringLiteral("master");
        break;
    }
    TemporaryConnection t(d, c.password());
    QSqlQuery q = execSql(t.db(), t.dialect(), sql);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    // A read error ends the loop early; it is thrown here, so no partial list is returned.
    if (q.lastError().isValid())
        throw DbError(q.lastError());
    return out;
}

void testConnection(const TSQLConnection &c)
{
    const ConnectionDescription d = c.description();
    if (c.backend == Backend::SQLite) {
        const QFileInfo fi(d.database);
        // No connection is opened for a SQLite file that does not exist yet; only the folder is
        // checked.
        if (!fi.exists()) {
            // The program creates the database there on first use: the nearest existing folder must take it.
            QString dir = fi.absolutePath();
            // Walks up to the nearest existing folder, for example /a/b/c/x.db with only /a
            // existing: /a/b/c, then /a/b, then /a. The loop stops at the root, whose absolutePath
            // is itself.
            while (!QFileInfo::exists(dir) && QFileInfo(dir).absolutePath() != dir)
                dir = QFileInfo(dir).absolutePath();
            const QFileInfo folder(dir);
            if (!folder.isDir() || !folder.isWritable())
                throw DbError(QStringLiteral("The database file %1 cannot be created: the folder %2 cannot be written.")
                                  .arg(fi.absoluteFilePath(), dir));
            return;
        }
        if (!fi.isFile())
            throw DbError(QStringLiteral("%1 is not a file.").arg(fi.absoluteFilePath()));
    }
    TemporaryConnection t(d, c.password());
    // The value is not used; the statement only has to run on the new connection.
    scalar(t.db(), t.dialect(), QStringLiteral("SELECT 1"));
}

} // namespace kv
