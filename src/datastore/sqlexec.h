#pragma once
// Running statements with bound values, write transactions, and inserts that return their new id.
// Every function here throws DbError on a database failure, and marks its statement under way for the
// program's close (connection.h).
#include "datastore/dialect.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kv {

using SqlBinds = QList<QPair<QString, QVariant>>; // placeholder name without ":" -> value

// The value as it is handed to the driver, so that a user text comes back as it was typed. SQLite reads a
// UTF-16 text that begins with U+FEFF or U+FFFE as one with a byte-order mark: it drops the first or
// swaps every byte pair. The PostgreSQL driver reads texts as UTF-8 with Qt, which drops a leading U+FEFF.
// Such a text goes with one mark more in front, which the back end or the reader drops.
QVariant driverValue(const QSqlDriver *driver, const QVariant &v);
// bindValue with driverValue.
void bindDriverValue(QSqlQuery &q, const QString &placeholder, const QVariant &v);
void bindDriverValue(QSqlQuery &q, int pos, const QVariant &v);

// The error of a statement that failed on the query, with every diagnostic its driver gives (or, where Qt
// refused it on a closed connection without a word, that the connection is closed).
DbError statementError(const QSqlQuery &q);
// Prepares a statement (already adapted to the back end) on the query.
void prepareQuery(QSqlQuery &q, const QString &sql);
// Runs the query as prepared, with the values bound to it.
void execQuery(QSqlQuery &q);

// Prepares the statement (adapted to the back end), binds every value by name and runs it; a statement
// without values (schema statements among them) runs directly.
QSqlQuery execSql(const QSqlDatabase &db, const Dialect &d, const QString &sql, const SqlBinds &binds = {});
// Runs a prepared query again with new values.
void execPrepared(QSqlQuery &q, const SqlBinds &binds);
// Steps the statement through the rows it has left and checks that it ended without an error. A write is
// stored only once its statement has ended: SQLite writes and, outside a transaction, commits an
// INSERT ... RETURNING as the statement ends, after its row has been handed out, and reports a full disk
// or a failed write there.
void runToEnd(QSqlQuery &q);
// The id (or position) an INSERT ... RETURNING gave back, read and then run to its end (runToEnd).
// `what` names the value in messages ("the new row's id").
qint64 returnedId(QSqlQuery &q, const QString &what);
// The first column of the first row, or nullopt when there is no row.
std::optional<QVariant> scalar(const QSqlDatabase &db, const Dialect &d, const QString &sql, const SqlBinds &binds = {});

// The insert helpers fit every value to its column first (values.h) when the table is one of the schema's.
// Inserts one row with the given columns.
void insertRow(const QSqlDatabase &db, const Dialect &d, const QString &table, const SqlBinds &values);
// Inserts one row with the given columns and returns the id the database gave it (identity column).
qint64 insertReturningId(const QSqlDatabase &db, const Dialect &d, const QString &table, const QString &idColumn,
                         const SqlBinds &values);
// Inserts one row whose id is one above the largest in the table, within the same statement and under a
// lock on the table, and returns that id. For tables whose id is not an identity column. Run it inside a
// WriteTransaction (with the rest of the change): the lock holds until that transaction ends.
qint64 insertWithNextId(const QSqlDatabase &db, const Dialect &d, const QString &table, const QString &idColumn,
                        const SqlBinds &values);

// True when the table exists (names compared without regard to letter case).
bool tableExists(const QSqlDatabase &db, const Dialect &d, const QString &table);
// The table's column names in their order (lower case on PostgreSQL); empty when the table does not exist.
QStringList columnNames(const QSqlDatabase &db, const Dialect &d, const QString &table);
bool hasColumn(const QSqlDatabase &db, const Dialect &d, const QString &table, const QString &column);

// A write transaction: begun at construction, rolled back when it goes out of scope uncommitted.
class WriteTransaction {
public:
    WriteTransaction(const QSqlDatabase &db, const Dialect &d);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    void commit();
    void rollback();

private:
    QSqlDatabase db_;
    bool open_ = true;
};

// A write transaction that also holds the back end's schema lock, so that two workstations that create or
// upgrade the schema at once do it one after the other.
class SchemaTransaction : public WriteTransaction {
public:
    SchemaTransaction(const QSqlDatabase &db, const Dialect &d);
};

} // namespace kv
