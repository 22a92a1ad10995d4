/*
 * Turns the connection text passed by the program into a connection description and opens it under
 * a given name for the report's reads. Text without '=' is taken as an SQLite file path; anything
 * else must parse as a full description that names a database. Server backends open through the
 * data store with a password that is the stored site secret only when the description matches the
 * stored site one. SQLite files are opened directly through Qt, read-only.
 */
#include "reportlib/connection.h"

#include "core/reginisettings.h"
#include "datastore/dialect.h"

#include <QFileInfo>
#include <QSqlError>

namespace kv {

std::optional<ConnectionDescription> parseConnectionText(const QString &text, QString *error)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (error)
            *error = QStringLiteral("No database connection is given.");
        return std::nullopt;
    }
    ConnectionDescription d;
    // No '=' means a bare path, so "/data/runs.db" becomes an SQLite description with that path as
    // its database.
    if (!t.contains(QLatin1Char('='))) {
        d.backend = Backend::SQLite;
        d.database = t;
        return d;
    }
    QString why;
    if (!ConnectionDescription::fromText(t, d, &why)) {
        if (error)
            *error = QStringLiteral("The database connection is not valid: %1.").arg(why);
        return std::nullopt;
    }
    if (d.database.isEmpty()) {
        if (error)
            *error = QStringLiteral("The database connection names no database.");
        return std::nullopt;
    }
    return d;
}

QString reportConnectionPassword(const ConnectionDescription &d)
{
    // Only password sign-in on a server backend can need the secret.
    if (d.backend == Backend::SQLite || d.authentication != Authentication::Password)
        return {};
    ConnectionDescription stored;
    // The secret is returned only when the site's stored description parses and equals this one;
    // in every other case the password is empty.
    if (!ConnectionDescription::fromText(systemSetting(QStringLiteral("Database/DBConnection")).toString(), stored) ||
        !(stored == d))
        return {};
    return connectionSecret();
}

bool openReportConnection(const QString &name, const QString &text, QString *error)
{
    // Drops any connection of this name first, so the name can be registered anew below.
    closeConnection(name);
    const auto d = parseConnectionText(text, error);
    if (!d)
        return false;
    if (d->backend != Backend::SQLite) {
        // The data store reports failures as DbError, whose text becomes the error.
        try {
            openConnection(name, *d, reportConnectionPassword(*d));
            return true;
        } catch (const DbError &e) {
            if (error)
                *error = e.text();
            return false;
        }
    }
    // The report only reads: a wrong path must fail rather than create an empty database.
    const QFileInfo file(d->database);
    if (!file.isFile()) {
        if (error)
            *error = QStringLiteral("The database file \"%1\" does not exist.").arg(d->database);
        return false;
    }
    bool ok = false;
    {
        // The handle lives in its own scope so that it is destroyed before removeDatabase, which
        // Qt needs to drop a connection without it still being in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file.absoluteFilePath());
        // The 10000 ms busy timeout lets a read wait while another process holds a lock on the
        // file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        ok = db.open();
        if (!ok && error)
            *error = errorText(db.lastError());
    }
    if (!ok)
        QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace kv
