/*
 * Runs SQL through QSqlQuery so that every failure becomes a thrown DbError and each driver call
 * runs inside a StatementUnderWay guard. execSql adapts the text through the Dialect, then either
 * runs it directly when there are no binds or prepares it and binds each value through
 * driverValue. scalar, runToEnd and returnedId read the results. The insert helpers build their
 * statements from the Dialect and pass the values through fitRow. WriteTransaction begins a write
 * through the Dialect and rolls it back in its destructor unless commit succeeded, and
 * SchemaTransaction also runs the Dialect's upgrade locks inside that transaction.
 */
#include "datastore/sqlexec.h"

#include "datastore/connection.h"
#include "datastore/odbcdiag.h"
#include "datastore/values.h"

namespace kv {

QVariant driverValue(const QSqlDriver *driver, const QVariant &v)
{
    if (!driver || v.metaType().id() != QMetaType::QString)
        return v;
    const QString s = v.toString();
    if (s.isEmpty())
        return v;
    const bool mark = s.front() == QChar(0xFEFF);
    switch (driver->dbmsType()) {
    case QSqlDriver::SQLite:
        if (!mark && s.front() != QChar(0xFFFE))
            return v;
        break;
    case QSqlDriver::PostgreSQL:
        if (!mark)
            return v;
        break;
    default:
        return v;
    }
    return QString(QChar(0xFEFF) + s);
}

void bindDriverValue(QSqlQuery &q, const QString &placeholder, const QVariant &v)
{
    q.bindValue(placeholder, driverValue(q.driver(), v));
}

void bindDriverValue(QSqlQuery &q, int pos, const QVariant &v) { q.bindValue(pos, driverValue(q.driver(), v)); }

DbError statementError(const QSqlQuery &q)
{
    // When the statement has its own error, that error is used together with any ODBC diagnostics.
    if (!errorText(q.lastError()).isEmpty())
        return DbError(q.lastError(), odbcDiagnostics(q));
    // Qt refuses a statement on a closed connection without an error of its own: the message then says the
    // connection is closed, with the last reason the connection gave.
    const QSqlDriver *driver = q.driver();
    const QString last = driver ? errorText(driver->lastError()) : QString();
    const QString closed = QStringLiteral("The connection to the database is closed");
    // This gives either "The connection to the database is closed." or that text followed by ": "
    // and the driver's last error.
    return DbError(last.isEmpty() ? closed + QLatin1Char('.') : closed + QStringLiteral(": ") + last);
}

void execQuery(QSqlQuery &q)
{
    const StatementUnderWay underWay(q.driver());
    if (!q.exec())
        throw statementError(q);
}

void prepareQuery(QSqlQuery &q, const QString &sql)
{
    // A driver may ask the server (PostgreSQL prepares there).
    const StatementUnderWay underWay(q.driver());
    if (!q.prepare(sql))
        throw statementError(q);
}

void execPrepared(QSqlQuery &q, const SqlBinds &binds)
{
    // Each name gets a ':' prefix, so the bind {"name", x} fills ":name".
    for (const auto &[name, value] : binds)
        bindDriverValue(q, QLatin1Char(':') + name, value);
    execQuery(q);
}

QSqlQuery execSql(const QSqlDatabase &db, const Dialect &d, const QString &sql, const SqlBinds &binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (binds.isEmpty()) {
        // Run directly: PostgreSQL cannot prepare schema statements.
        const StatementUnderWay underWay(db);
        if (!q.exec(d.adaptSql(sql)))
            throw statementError(q);
        return q;
    }
    // Binds need a prepared statement, so this path prepares first even for one value.
    prepareQuery(q, d.adaptSql(sql));
    execPrepared(q, binds);
    return q;
}

std::optional<QVariant> scalar(const QSqlDatabase &db, const Dialect &d, const QString &sql, const SqlBinds &binds)
{
    QSqlQuery q = execSql(db, d, sql, binds);
    const StatementUnderWay underWay(db);
    // No row and no error gives nullopt, so a caller can tell "no row" apart from a row that holds
    // NULL.
    if (!q.next()) {
        if (q.lastError().isValid())
            throw statementError(q);
        return std::nullopt;
    }
    QVariant v = q.value(0);
    // Done with the statement: on SQLite an unfinished statement would keep its transaction open.
    q.finish();
    return v;
}

namespace {

QStringList namesOf(const SqlBinds &values)
{
    QStringList cols;
    for (const auto &v : values)
        cols << v.first;
    return cols;
}

qint64 firstId(QSqlQuery &q) { return returnedId(q, QStringLiteral("the new row's id")); }

} // namespace

void runToEnd(QSqlQuery &q)
{
    const StatementUnderWay underWay(q.driver());
    // Reads the remaining rows so that an error reported during fetching is thrown here rather
    // than lost.
    while (q.next()) {
    }
    if (q.lastError().isValid())
        throw statementError(q);
    q.finish();
}

qint64 returnedId(QSqlQuery &q, const QString &what)
{
    const StatementUnderWay underWay(q.driver());
    // No row and no error means the statement returned nothing, and the message names what was
    // expected.
    if (!q.next()) {
        if (q.lastError().isValid())
            throw statementError(q);
        throw DbError(QStringLiteral("The database did not return %1.").arg(what));
    }
    const qint64 id = storedInteger(q.value(0), what);
    // Any further rows are read and the statement is finished, which can throw as well.
    runToEnd(q);
    return id;
}

void insertRow(const QSqlDatabase &db, const Dialect &d, const QString &table, const SqlBinds &values)
{
    // The column list and the bound values both come from values, so they stay in the same order.
    execSql(db, d, d.insertSql(table, namesOf(values)), fitRow(d, table, values));
}

qint64 insertReturningId(const QSqlDatabase &db, const Dialect &d, const QString &table, const QString &idColumn,
                         const SqlBinds &values)
{
    QSqlQuery q = execSql(db, d, d.insertReturningId(table, namesOf(values), idColumn), fitRow(d, table, values));
    return firstId(q);
}

qint64 insertWithNextId(const QSqlDatabase &db, const Dialect &d, const QString &table, const QString &idColumn,
                        const SqlBinds &values)
{
    // Each lock statement the dialect gives runs without binds before the insert.
    for (const QString &lock : d.lockForInsertSql(table))
        execSql(db, d, lock);
    QSqlQuery q = execSql(db, d, d.insertNextId(table, namesOf(values), idColumn), fitRow(d, table, values));
    return firstId(q);
}

bool tableExists(const QSqlDatabase &db, const Dialect &d, const QString &table)
{
    // Only whether a row comes back matters; its value is ignored.
    return scalar(db, d, d.tableExistsSql(), {{QStringLiteral("name"), table}}).has_value();
}

QStringList columnNames(const QSqlDatabase &db, const Dialect &d, const QString &table)
{
    QSqlQuery q = execSql(db, d, d.columnNamesSql(), {{QStringLiteral("name"), table}});
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

bool hasColumn(const QSqlDatabase &db, const Dialect &d, const QString &table, const QString &column)
{
    // Compared without regard to letter case, so "ID" matches a column named "id".
    return columnNames(db, d, table).contains(column, Qt::CaseInsensitive);
}

WriteTransaction::WriteTransaction(const QSqlDatabase &db, const Dialect &d) : db_(db)
{
    const StatementUnderWay underWay(db_);
    d.beginWrite(db_);
}

// A transaction still open here (for example, when an exception leaves the scope) is rolled back.
WriteTransaction::~WriteTransaction()
{
    if (open_) {
        const StatementUnderWay underWay(db_);
        db_.rollback();
    }
}

void WriteTransaction::commit()
{
    if (!open_)
        return;
    const StatementUnderWay underWay(db_);
    if (!db_.commit()) {
        // The error is taken before the rollback, so the thrown DbError is the commit's error.
        const QSqlError e = db_.lastError();
        rollback();
        throw DbError(e);
    }
    open_ = false;
}

// Does nothing when nothing is open, so calling it twice, or from commit's failure path, is
// harmless.
void WriteTransaction::rollback()
{
    if (open_) {
        const StatementUnderWay underWay(db_);
        db_.rollback();
        open_ = false;
    }
}

SchemaTransaction::SchemaTransaction(const QSqlDatabase &db, const Dialect &d) : WriteTransaction(db, d)
{
    // If a lock statement throws, the base part is already built, so its destructor rolls the
    // transaction back.
    for (const QString &lock : d.upgradeLockSql())
        execSql(db, d, lock);
}

} // namespace kv
