#pragma once
// What differs between the database back ends: column types, identities, "insert and return the new id",
// case-insensitive matching, LIKE escaping, name case, date-time values, write transactions and locks.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>

namespace kv {

struct ConnectionDescription;

// Progress of a long operation: percent done (0 to 100, or -1 while the amount is unknown) and what it does.
using ProgressFn = std::function<void(int percent, const QString &text)>;

enum class Backend { SQLite, PostgreSQL, SQLServer };

// The back end's name in connection descriptions ("sqlite", "postgresql", "sqlserver").
QString backendKey(Backend b);
// The back end's name as people read it ("SQLite", "PostgreSQL", "SQL Server").
QString backendTitle(Backend b);
// Parses backendKey's text (any letter case); false when unknown.
bool backendFromKey(const QString &key, Backend &out);

// One diagnostic of a failed statement as a driver reports it: its SQLSTATE and the server's own code.
struct DbDiagnostic {
    QString sqlState;
    QString nativeCode;
};

// A database failure: the text is what the database (or the program's own check) said.
class DbError : public std::exception {
public:
    explicit DbError(QString text);
    // The driver's error. An ODBC driver reports several diagnostics for one failure (SQL Server: the
    // refusal, then "The statement has been terminated."); diagnostics adds those read from the driver
    // itself, which the error's code and text may leave out.
    explicit DbError(const QSqlError &e, const QList<DbDiagnostic> &diagnostics = {});
    // A value the program's own check refuses for its column: the same value is refused every time.
    static DbError refusedValue(QString text);
    const QString &text() const { return text_; }
    const char *what() const noexcept override { return what_.constData(); }
    // Whether trying the same statement with the same values again can only be refused again: the program's
    // own value check, or the database's constraint or data errors. A lost connection, a lock, a deadlock,
    // a full disk or a server away can pass later.
    bool lasting(Backend b) const;

private:
    QString text_;
    QByteArray what_;
    QStringList nativeCodes_; // every diagnostic's, in the driver's order
    QStringList sqlStates_;
    bool valueRefused_ = false;
};

// The text of a driver error: the database's own message when there is one, else the driver's.
QString errorText(const QSqlError &e);

// Column kinds as the schema declares them; the dialect maps each to its SQL type.
enum class ColKind {
    Int,       // int
    SmallInt,  // smallint
    Bit,       // yes/no, stored 0/1
    Numeric,   // numeric(size, scale)
    Real,      // single precision
    NVarChar,  // nvarchar(size)
    VarChar,   // varchar(size)
    Char,      // char(size), blank-padded on SQL Server
    NChar,     // nchar(size)
    Text,      // unbounded text
    DateTime,  // local wall time with milliseconds
    Identity,  // int identity primary key
    Seq,       // trailing bigint identity primary key of the run-data tables (rows are read in its order)
};

struct ColumnDef {
    const char *name;
    ColKind kind;
    int size = 0;
    int scale = 0;
};

class Dialect {
public:
    virtual ~Dialect() = default;
    virtual Backend backend() const = 0;
    // The Qt SQL driver.
    virtual QString driverName() const = 0;

    // ---- schema ----
    // The column's definition in CREATE TABLE ("name TYPE ...").
    virtual QString columnDefinition(const ColumnDef &c) const = 0;
    // A table name as the statements and catalogue use it (PostgreSQL folds unquoted names to lower case).
    virtual QString tableName(const QString &name) const { return name; }
    // A statement whose one bound value :name selects a row when the table exists.
    virtual QString tableExistsSql() const = 0;
    // A statement listing the column names of table :name in their order.
    virtual QString columnNamesSql() const = 0;

    // ---- statements ----
    // INSERT of the given columns, each bound as :column.
    QString insertSql(const QString &table, const QStringList &columns) const;
    // INSERT of the given columns (bound as :column) that yields the new row's idColumn as its one result row.
    virtual QString insertReturningId(const QString &table, const QStringList &columns, const QString &idColumn) const = 0;
    // INSERT that gives the row the id one above the table's largest (for tables without an identity) and
    // yields it as its one result row; run it after lockForInsertSql in a write transaction.
    virtual QString insertNextId(const QString &table, const QStringList &columns, const QString &idColumn) const;
    // Statements that keep other writers from reading the table's largest id until the transaction ends.
    virtual QStringList lockForInsertSql(const QString &table) const
    {
        Q_UNUSED(table);
        return {};
    }
    // The statement adapted to the back end: LIKE is case-insensitive on every back end (ILIKE on PostgreSQL).
    virtual QString adaptSql(const QString &sql) const { return sql; }
    // Escapes LIKE wildcards (and the escape character, "\") so the value matches literally with ESCAPE '\'.
    virtual QString escapeLike(const QString &value) const;
    // "column = value" without regard to letter case; param is a placeholder such as ":name".
    virtual QString equalsIgnoringCase(const QString &column, const QString &param) const;
    // A text expression as column c would hold it, to compare with that column: SQL Server keeps a char
    // or varchar column in the database's code page, where a name such as "Вязкость" becomes "????????".
    // The other back ends keep every text as it is.
    virtual QString storedAs(const QString &expr, const ColumnDef &c) const
    {
        Q_UNUSED(c);
        return expr;
    }

    // ---- values ----
    // The value bound for a date-time column: local wall time with milliseconds.
    virtual QVariant dateTimeValue(const QDateTime &dt) const;
    static QVariant bitValue(bool on) { return on ? 1 : 0; }

    // ---- transactions ----
    // Starts a transaction that will write (SQLite takes the write lock at once). Throws DbError.
    virtual void beginWrite(QSqlDatabase &db) const;
    // Statements run right after beginWrite that make every other upgrader wait until this transaction ends.
    virtual QStringList upgradeLockSql() const { return {}; }
    // Statements run in a write transaction that make every other writer of table (and every other caller
    // of this) wait until the transaction ends, so that a check that reads the table and the change made on
    // its answer are one step. SQLite's write transaction already holds the whole database.
    virtual QStringList lockTableSql(const QString &table) const
    {
        Q_UNUSED(table);
        return {};
    }
    // SELECT columns FROM table WHERE where, holding the rows it finds until the transaction ends: another
    // such select, an update or a delete of them waits (at READ COMMITTED too), and a row deleted meanwhile
    // is not found.
    virtual QString selectForUpdate(const QString &columns, const QString &table, const QString &where) const
    {
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, table, where);
    }

    // ---- backup and restore ----
    // Both block until done and use connections, files and processes of their own, so they may run on a
    // worker thread. They throw DbError with the reason on failure.
    // A full backup of the described database into file; an existing file is replaced only once the new
    // backup is complete.
    virtual void backupDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                                const ProgressFn &progress) const = 0;
    // Replaces the described database's contents with the backup in file. A file that is not a backup of
    // this back end is refused before anything changes; a restore that fails leaves the database as it was.
    virtual void restoreDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                                 const ProgressFn &progress) const = 0;
};

std::unique_ptr<Dialect> makeDialect(Backend b);

// Reads a date-time column back (SQLite keeps text; PostgreSQL and SQL Server give date-times).
QDateTime dbDateTime(const QVariant &v);

// The one predicate for stored and grid flags: "True"/"1" (any letter case, any non-zero number) is on;
// "False"/"0"/""/NULL is off.
bool isFlagOn(const QVariant &v);

} // namespace kv
