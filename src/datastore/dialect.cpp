/*
 * Implements the SQL dialects of the three back ends behind Dialect: the type text of a column,
 * catalog queries, inserts that hand back ids, lock statements, LIKE handling, date-time binding,
 * and the backup and restore engines each back end uses. makeDialect picks the subclass from a
 * Backend, and the base Dialect supplies the defaults that subclasses override. DbError gathers
 * the native codes and SQLSTATEs from a QSqlError and from extra diagnostics, and lasting() sorts
 * them into failures that a retry cannot cure and ones that may pass. The remaining helpers
 * convert back-end keys and titles and read driver values back as date-times and flags.
 */
#include "datastore/dialect.h"

#include "core/numtext.h"
#include "datastore/backupengines.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace kv {

namespace {

// Formats a type with its length, e.g. sized("varchar", 40) gives "varchar(40)".
QString sized(const char *type, int size) { return QStringLiteral("%1(%2)").arg(QLatin1String(type)).arg(size); }

// ":a, :b" for the columns a, b.
QString placeholders(const QStringList &columns)
{
    // Each column name doubles as its placeholder name, so values are bound under the column names
    // themselves.
    QStringList params;
    for (const QString &c : columns)
        params << QLatin1Char(':') + c;
    return params.join(QStringLiteral(", "));
}

// Plain insert, used by the base dialect and by the SQLite and PostgreSQL RETURNING forms; table t
// with columns a, b gives "INSERT INTO t (a, b) VALUES (:a, :b)".
QString insertValues(const QString &table, const QStringList &columns)
{
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QStringLiteral(", ")), placeholders(columns));
}

} // namespace

// Lower-case keys that backendFromKey compares against; a value outside the enum falls through to
// an empty string.
QString backendKey(Backend b)
{
    switch (b) {
    case Backend::SQLite: return QStringLiteral("sqlite");
    case Backend::PostgreSQL: return QStringLiteral("postgresql");
    case Backend::SQLServer: return QStringLiteral("sqlserver");
    }
    return {};
}

// Display name; unlike the key it keeps capitals and spaces.
QString backendTitle(Backend b)
{
    switch (b) {
    case Backend::SQLite: return QStringLiteral("SQLite");
    case Backend::PostgreSQL: return QStringLiteral("PostgreSQL");
    case Backend::SQLServer: return QStringLiteral("SQL Server");
    }
    return {};
}

// Compares after trimming and ignoring case, so " PostgreSQL " gives Backend::PostgreSQL; out is
// left untouched when no key matches.
bool backendFromKey(const QString &key, Backend &out)
{
    for (Backend b : {Backend::SQLite, Backend::PostgreSQL, Backend::SQLServer}) {
        if (key.trimmed().compare(backendKey(b), Qt::CaseInsensitive) == 0) {
            out = b;
            return true;
        }
    }
    return false;
}

// what_ is built from text_, not from the moved-from parameter, so text_ must stay declared before
// what_ for it to be initialised first.
DbError::DbError(QString text) : text_(std::move(text)), what_(text_.toUtf8()) {}

namespace {

// Takes the first non-empty text of database, driver and combined message via errorText.
QString reasonOf(const QSqlError &e)
{
    const QString t = errorText(e);
    // Qt refuses some statements (one on a closed connection) without an error: the message still says so.
    return t.isEmpty() ? QStringLiteral("The database driver gave no reason; the connection may be closed.") : t;
}

} // namespace

DbError::DbError(const QSqlError &e, const QList<DbDiagnostic> &diagnostics) : DbError(reasonOf(e))
{
    // The ODBC driver gives the code of its last diagnostic, or (newer Qt) every code joined by ";" and
    // their SQLSTATEs joined the same way at the end of the text, after ", ".
    for (const QString &c : e.nativeErrorCode().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        nativeCodes_ << c.trimmed();
    // Captures a trailing list such as ", 23000;01000", so sqlStates_ becomes [23000, 01000]; each
    // state is five digits or capitals.
    static const QRegularExpression trailingStates(QStringLiteral(",\\s*([0-9A-Z]{5}(?:;[0-9A-Z]{5})*)\\s*$"));
    const QRegularExpressionMatch m = trailingStates.match(e.databaseText());
    if (m.hasMatch())
        sqlStates_ = m.captured(1).split(QLatin1Char(';'));
    // Diagnostics only add codes not already found, so the error's own codes stay first; lasting()
    // reads the first native code for SQLite.
    for (const DbDiagnostic &d : diagnostics) {
        if (!d.nativeCode.isEmpty() && !nativeCodes_.contains(d.nativeCode))
            nativeCodes_ << d.nativeCode;
        if (!d.sqlState.isEmpty() && !sqlStates_.contains(d.sqlState))
            sqlStates_ << d.sqlState;
    }
}

// Marks an error as a refused value, which lasting() reports as lasting whatever the back end or
// codes.
DbError DbError::refusedValue(QString text)
{
    DbError e(std::move(text));
    e.valueRefused_ = true;
    return e;
}

// True when repeating the same work cannot succeed: a refused value or the back end rejecting the
// data. The temporary conditions are tested before classes 22 and 23, so a report carrying both
// counts as passing.
bool DbError::lasting(Backend b) const
{
    if (valueRefused_)
        return true;
    if (b == Backend::SQLite) {
        // ok stays false when there is no code or it is not a number, and then the error is not
        // lasting; native code 2067 gives 2067 & 0xff = 19, a constraint error.
        bool ok = false;
        const int primary = nativeCodes_.value(0).toInt(&ok) & 0xff; // extended codes carry the primary one in their low byte
        // SQLITE_TOOBIG, SQLITE_CONSTRAINT, SQLITE_MISMATCH, SQLITE_RANGE
        return ok && (primary == 18 || primary == 19 || primary == 20 || primary == 25);
    }
    // On PostgreSQL the five-character native codes join the SQLSTATEs, so native "23505" makes
    // the error lasting through class 23 even when the text held no trailing states.
    QStringList states = sqlStates_;
    if (b == Backend::PostgreSQL) // its driver's code is the SQLSTATE
        for (const QString &c : nativeCodes_)
            if (c.size() == 5)
                states << c;
    // What can pass later outweighs a refusal reported beside it: a lost connection, a transaction rolled
    // back (a deadlock), an operator's cancel or a time-out.
    for (const QString &s : states)
        if (s.startsWith(QLatin1String("08")) || s.startsWith(QLatin1String("40")) || s.startsWith(QLatin1String("57")) ||
            s.startsWith(QLatin1String("HYT")) || s == QLatin1String("HY008"))
            return false;
    // SQL Server: chosen as a deadlock victim.
    if (b == Backend::SQLServer && nativeCodes_.contains(QLatin1String("1205")))
        return false;
    // SQLSTATE classes 22 (data exception) and 23 (integrity constraint violation).
    for (const QString &s : states)
        if (s.startsWith(QLatin1String("22")) || s.startsWith(QLatin1String("23")))
            return true;
    if (b == Backend::SQLServer) {
        // Constraint violations, truncation, conversion and arithmetic overflow. "The statement has been
        // terminated." (3621) follows each of them, and others as well: it says nothing alone.
        static const QStringList codes = {QStringLiteral("2627"), QStringLiteral("2601"), QStringLiteral("547"),
                                          QStringLiteral("515"),  QStringLiteral("8152"), QStringLiteral("2628"),
                                          QStringLiteral("8115"), QStringLiteral("245"),  QStringLiteral("241")};
        for (const QString &c : nativeCodes_)
            if (codes.contains(c))
                return true;
    }
    // Anything not recognised counts as passing, so the work may be tried again.
    return false;
}

// Prefers the server's own text, then the driver's, then Qt's combined text; empty only when all
// three are.
QString errorText(const QSqlError &e)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.driverText().trimmed();
    if (t.isEmpty())
        t = e.text().trimmed();
    return t;
}

// Puts a backslash before backslash, percent and underscore, so "50%_a" becomes "50\%\_a"; an
// input backslash is doubled in the same pass so it cannot escape the next character.
QString Dialect::escapeLike(const QString &value) const
{
    QString out;
    out.reserve(value.size() + 4);
    for (QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// None of the three dialects here overrides this.
QString Dialect::insertSql(const QString &table, const QStringList &columns) const
{
    return insertValues(table, columns);
}

// Used by SQLite and PostgreSQL; table t, id column id and columns a give "INSERT INTO t (id, a)
// VALUES ((SELECT COALESCE(MAX(id), 0) + 1 FROM t), :a) RETURNING id", and an empty table yields
// id 1.
QString Dialect::insertNextId(const QString &table, const QStringList &columns, const QString &idColumn) const
{
    // The id's value comes from a sub-query in VALUES, where every placeholder takes its column's type.
    return QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ((SELECT COALESCE(MAX(%2), 0) + 1 FROM %1), %4) RETURNING %2")
        .arg(table, idColumn, columns.join(QStringLiteral(", ")), placeholders(columns));
}

// Lowers both sides; SQL Server overrides this with a plain comparison.
QString Dialect::equalsIgnoringCase(const QString &column, const QString &param) const
{
    return QStringLiteral("lower(%1) = lower(%2)").arg(column, param);
}

QVariant Dialect::dateTimeValue(const QDateTime &dt) const
{
    // Wall-clock text: neither the driver nor the server session shifts it to another zone.
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Default transaction through the driver; a refusal becomes a DbError carrying the connection's
// last error.
void Dialect::beginWrite(QSqlDatabase &db) const
{
    if (!db.transaction())
        throw DbError(db.lastError());
}

namespace {

// SQLite: types collapse to INTEGER, REAL, VARCHAR and TEXT, writes take the lock at once, and
// backup and restore use the file-based engines.
class SqliteDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::SQLite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    QString columnDefinition(const ColumnDef &c) const override
    {
        QString type;
        switch (c.kind) {
        case ColKind::Int:
        case ColKind::SmallInt:
        case ColKind::Bit: type = QStringLiteral("INTEGER"); break;
        // Values are rounded to the column's scale before they are stored, so REAL keeps them exactly as
        // the other back ends' numeric columns do (and reads them back as numbers, never as integers).
        case ColKind::Numeric:
        case ColKind::Real: type = QStringLiteral("REAL"); break;
        case ColKind::NVarChar:
        case ColKind::VarChar:
        case ColKind::Char:
        // SQLite keeps the declared length only as text and does not enforce it.
        case ColKind::NChar: type = sized("VARCHAR", c.size); break;
        case ColKind::Text:
        // Date-times are stored as the wall-clock text that dateTimeValue produces.
        case ColKind::DateTime: type = QStringLiteral("TEXT"); break;
        case ColKind::Identity:
        // Both identity kinds become SQLite's rowid alias, numbered by the engine.
        case ColKind::Seq: type = QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); break;
        }
        return QLatin1String(c.name) + QLatin1Char(' ') + type;
    }

    QString tableExistsSql() const override
    {
        // Matches the name without regard to case.
        return QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(:name)");
    }
    QString columnNamesSql() const override
    {
        return QStringLiteral("SELECT name FROM pragma_table_info(:name) ORDER BY cid");
    }

    QString insertReturningId(const QString &table, const QStringList &columns, const QString &idColumn) const override
    {
        return insertValues(table, columns) + QStringLiteral(" RETURNING ") + idColumn;
    }

    void beginWrite(QSqlDatabase &db) const override
    {
        // Take the write lock now: a deferred transaction that reads first cannot wait for another writer.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DbError(q.lastError());
    }

    void backupDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                        const ProgressFn &progress) const override
    {
        // The engine works on the database file, so the password is not passed on.
        Q_UNUSED(password);
        detail::sqliteBackup(d, file, progress);
    }
    void restoreDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                         const ProgressFn &progress) const override
    {
        Q_UNUSED(password);
        detail::sqliteRestore(d, file, progress);
    }
};

// PostgreSQL: lower-case names, table locks for id allocation, FOR UPDATE row locks, LIKE
// rewritten to ILIKE and an advisory lock for upgrades.
class PostgresDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::PostgreSQL; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    QString columnDefinition(const ColumnDef &c) const override
    {
        QString type;
        switch (c.kind) {
        case ColKind::Int: type = QStringLiteral("integer"); break;
        case ColKind::SmallInt:
        case ColKind::Bit: type = QStringLiteral("smallint"); break;
        case ColKind::Numeric: type = QStringLiteral("numeric(%1,%2)").arg(c.size).arg(c.scale); break;
        case ColKind::Real: type = QStringLiteral("real"); break;
        case ColKind::NVarChar:
        case ColKind::VarChar:
        case ColKind::Char:
        case ColKind::NChar: type = sized("varchar", c.size); break;
        case ColKind::Text: type = QStringLiteral("text"); break;
        // Three fractional digits keep the milliseconds that dateTimeValue writes.
        case ColKind::DateTime: type = QStringLiteral("timestamp(3)"); break;
        case ColKind::Identity: type = QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"); break;
        case ColKind::Seq: type = QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"); break;
        }
        return QLatin1String(c.name) + QLatin1Char(' ') + type;
    }

    // Lower-cases names, matching how PostgreSQL folds unquoted identifiers.
    QString tableName(const QString &name) const override { return name.toLower(); }

    QStringList lockForInsertSql(const QString &table) const override
    {
        // Conflicts with itself, so two inserters take their ids one after the other.
        return lockTableSql(table);
    }
    QStringList lockTableSql(const QString &table) const override
    {
        // Conflicts with itself and with the lock every INSERT, UPDATE and DELETE takes; readers go on.
        return {QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table)};
    }
    QString selectForUpdate(const QString &columns, const QString &table, const QString &where) const override
    {
        // The rows read stay locked against other writers until the transaction ends.
        return Dialect::selectForUpdate(columns, table, where) + QStringLiteral(" FOR UPDATE");
    }

    QString tableExistsSql() const override
    {
        // table_name is compared with the lowered name, matching the lower-case names PostgreSQL
        // keeps for unquoted identifiers.
        return QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                              "AND table_type = 'BASE TABLE' AND table_name = lower(:name)");
    }
    QString columnNamesSql() const override
    {
        return QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND table_name = lower(:name) ORDER BY ordinal_position");
    }

    QString insertReturningId(const QString &table, const QStringList &columns, const QString &idColumn) const override
    {
        return insertValues(table, columns) + QStringLiteral(" RETURNING ") + idColumn;
    }

    // Example: "WHERE name LIKE 'like%'" becomes "WHERE name ILIKE 'like%'", while "UNLIKELY" or a
    // LIKE inside quotes stays as it is.
    QString adaptSql(const QString &sql) const override
    {
        // LIKE compares letter case on PostgreSQL; every other back end (and the stored statements) expect
        // it not to. Keywords inside quoted literals are left alone.
        QString out;
        out.reserve(sql.size() + 8);
        bool quoted = false;
        for (qsizetype i = 0; i < sql.size(); ++i) {
            const QChar c = sql.at(i);
            // A doubled quote inside a literal toggles twice, so the scan is still inside the
            // literal after it.
            if (c == QLatin1Char('\'')) {
                quoted = !quoted;
            } else if (!quoted && (c == QLatin1Char('L') || c == QLatin1Char('l'))
                       && sql.mid(i, 4).compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0) {
                // Underscore counts as part of a word, so "x_LIKE" is not rewritten.
                const bool startsWord = i == 0 || !(sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == QLatin1Char('_'));
                const bool endsWord = i + 4 >= sql.size()
                    || !(sql.at(i + 4).isLetterOrNumber() || sql.at(i + 4) == QLatin1Char('_'));
                if (startsWord && endsWord) {
                    out += QLatin1String("ILIKE");
                    // Skips the remaining "IKE"; the loop's ++i then moves past the "E".
                    i += 3;
                    continue;
                }
            }
            out += c;
        }
        return out;
    }

    QStringList upgradeLockSql() const override
    {
        // Held until the transaction ends; every upgrading workstation asks for the same key.
        return {QStringLiteral("SELECT pg_advisory_xact_lock(1263490384)")};
    }

    void backupDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                        const ProgressFn &progress) const override
    {
        detail::postgresBackup(d, password, file, progress);
    }
    void restoreDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                         const ProgressFn &progress) const override
    {
        detail::postgresRestore(d, password, file, progress);
    }
};

// SQL Server through ODBC: exact sized types, table and row locks through table hints, and an
// application lock for upgrades.
class SqlServerDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::SQLServer; }
    QString driverName() const override { return QStringLiteral("QODBC"); }

    QString columnDefinition(const ColumnDef &c) const override
    {
        QString type;
        switch (c.kind) {
        case ColKind::Int: type = QStringLiteral("int"); break;
        case ColKind::SmallInt: type = QStringLiteral("smallint"); break;
        case ColKind::Bit: type = QStringLiteral("bit"); break;
        case ColKind::Numeric: type = QStringLiteral("numeric(%1,%2)").arg(c.size).arg(c.scale); break;
        case ColKind::Real: type = QStringLiteral("real"); break;
        case ColKind::NVarChar: type = sized("nvarchar", c.size); break;
        case ColKind::VarChar: type = sized("varchar", c.size); break;
        case ColKind::Char: type = sized("char", c.size); break;
        case ColKind::NChar: type = sized("nchar", c.size); break;
        // nvarchar(max) holds unbounded Unicode text.
        case ColKind::Text: type = QStringLiteral("nvarchar(max)"); break;
        case ColKind::DateTime: type = QStringLiteral("datetime"); break;
        case ColKind::Identity: type = QStringLiteral("int IDENTITY(1,1) PRIMARY KEY"); break;
        case ColKind::Seq: type = QStringLiteral("bigint IDENTITY(1,1) PRIMARY KEY"); break;
        }
        return QLatin1String(c.name) + QLatin1Char(' ') + type;
    }

    QString tableExistsSql() const override
    {
        return QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = SCHEMA_NAME() "
                              "AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = :name");
    }
    QString columnNamesSql() const override
    {
        return QStringLiteral("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = SCHEMA_NAME() "
                              "AND TABLE_NAME = :name ORDER BY ORDINAL_POSITION");
    }

    QString insertReturningId(const QString &table, const QStringList &columns, const QString &idColumn) const override
    {
        return QStringLiteral("INSERT INTO %1 (%2) OUTPUT INSERTED.%3 VALUES (%4)")
            .arg(table, columns.join(QStringLiteral(", ")), idColumn, placeholders(columns));
    }

    QString insertNextId(const QString &table, const QStringList &columns, const QString &idColumn) const override
    {
        // TABLOCKX with HOLDLOCK keeps the table exclusively locked until the transaction ends, so
        // two inserters cannot read the same MAX; an empty table gives id 1 through ISNULL.
        return QStringLiteral("INSERT INTO %1 (%2, %3) OUTPUT INSERTED.%2 SELECT ISNULL(MAX(%2), 0) + 1, %4 "
                              "FROM %1 WITH (TABLOCKX, HOLDLOCK)")
            .arg(table, idColumn, columns.join(QStringLiteral(", ")), placeholders(columns));
    }

    QStringList lockTableSql(const QString &table) const override
    {
        // The statement's point is the lock it takes: an exclusive table lock held until the
        // transaction ends.
        return {QStringLiteral("SELECT COUNT(*) FROM %1 WITH (TABLOCKX, HOLDLOCK)").arg(table)};
    }
    QString selectForUpdate(const QString &columns, const QString &table, const QString &where) const override
    {
        // UPDLOCK with HOLDLOCK keeps the rows read from being changed or update-locked by others
        // until the transaction ends, while plain readers go on.
        return QStringLiteral("SELECT %1 FROM %2 WITH (UPDLOCK, HOLDLOCK) WHERE %3").arg(columns, table, where);
    }

    QString escapeLike(const QString &value) const override
    {
        // "[" opens a character class in SQL Server's LIKE.
        QString out = Dialect::escapeLike(value);
        // After the base escaping, "a[b" becomes "a\[b".
        out.replace(QLatin1Char('['), QLatin1String("\\["));
        return out;
    }

    // The database's collation already ignores letter case, and a plain comparison can use an index.
    QString equalsIgnoringCase(const QString &column, const QString &param) const override
    {
        return QStringLiteral("%1 = %2").arg(column, param);
    }

    // Char and VarChar columns get the expression cast to their own non-Unicode type and size;
    // every other kind passes through unchanged.
    QString storedAs(const QString &expr, const ColumnDef &c) const override
    {
        switch (c.kind) {
        case ColKind::Char: return QStringLiteral("CAST(%1 AS %2)").arg(expr, sized("char", c.size));
        case ColKind::VarChar: return QStringLiteral("CAST(%1 AS %2)").arg(expr, sized("varchar", c.size));
        default: return expr;
        }
    }

    // ODBC binds date-times as its own timestamp structure; text would depend on the session's language.
    QVariant dateTimeValue(const QDateTime &dt) const override { return dt; }

    QStringList upgradeLockSql() const override
    {
        // With @LockOwner = 'Transaction' the lock is released when the transaction ends; a
        // negative result, including not getting it within the 60000 ms timeout, raises an error
        // that fails the batch.
        return {QStringLiteral("DECLARE @kv_lock int; "
                               "EXEC @kv_lock = sp_getapplock @Resource = 'kelvora_schema', @LockMode = 'Exclusive', "
                               "@LockOwner = 'Transaction', @LockTimeout = 60000; "
                               "IF @kv_lock < 0 THROW 51000, 'The database upgrade lock was not granted.', 1;")};
    }

    void backupDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                        const ProgressFn &progress) const override
    {
        detail::sqlServerBackup(d, password, file, progress);
    }
    void restoreDatabase(const ConnectionDescription &d, const QString &password, const QString &file,
                         const ProgressFn &progress) const override
    {
        detail::sqlServerRestore(d, password, file, progress);
    }
};

} // namespace

// Each call makes a fresh dialect owned by the caller; a value outside the enum gives nullptr.
std::unique_ptr<Dialect> makeDialect(Backend b)
{
    switch (b) {
    case Backend::SQLite: return std::make_unique<SqliteDialect>();
    case Backend::PostgreSQL: return std::make_unique<PostgresDialect>();
    case Backend::SQLServer: return std::make_unique<SqlServerDialect>();
    }
    return nullptr;
}

// Null gives an invalid QDateTime and a driver's native date-time passes through; text, as SQLite
// returns it, is trimmed and parsed as ISO with milliseconds, giving an invalid value when it does
// not parse.
QDateTime dbDateTime(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    QDateTime dt = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
    return dt;
}

// Null is off, and numeric types are on when non-zero, so 0.0 is off and -1 is on; text is on for
// "true" in any case or for a non-zero number parseNumber accepts, e.g. " 1 " is on and "false" is
// off.
bool isFlagOn(const QVariant &v)
{
    if (v.isNull())
        return false;
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble() != 0;
    default: break;
    }
    const QString t = v.toString().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    const auto n = parseNumber(t);
    return n && *n != 0;
}

} // namespace kv
