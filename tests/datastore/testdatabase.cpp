/*
 * Gives each test a database of its own: SQLite in a temporary folder, or a new PostgreSQL
 * database on the server named by the KV_PG_ variables. The PostgreSQL database is created and
 * later dropped through a short-lived connection to the server's postgres database. One
 * process-wide counter, with the process id and random digits, keeps database names and Qt
 * connection names from clashing across tests and processes. The constructor opens the main
 * connection and may create the schema, and connect adds more; the destructor closes every one of
 * them before the database is dropped.
 */
#include "testdatabase.h"

#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>

#include <atomic>

namespace kvtest {

namespace {

// Atomic so that fetch_add hands each caller its own number, even when called from several
// threads.
std::atomic<int> counter{0};

QString pgMaintenanceName() { return QStringLiteral("kvtest.maint.%1").arg(counter.fetch_add(1)); }

// Runs one statement on the server's maintenance database (CREATE / DROP DATABASE cannot run in a
// transaction or on the database concerned).
void onServer(const PgServer &s, const QString &sql)
{
    kv::ConnectionDescription d;
    d.backend = kv::Backend::PostgreSQL;
    d.host = s.host;
    d.port = s.port;
    d.user = s.user;
    d.database = QStringLiteral("postgres");
    const QString name = pgMaintenanceName();
    {
        QSqlDatabase db = kv::openConnection(name, d, QString());
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            // On failure the error is copied out and both handles are released before closing,
            // then the error is thrown on to the caller.
            const kv::DbError e(q.lastError());
            q = QSqlQuery();
            db = QSqlDatabase();
            kv::closeConnection(name);
            throw e;
        }
    }
    kv::closeConnection(name);
}

} // namespace

std::optional<PgServer> pgServer()
{
    const QString host = qEnvironmentVariable("KV_PG_HOST");
    if (host.isEmpty())
        return std::nullopt;
    PgServer s;
    s.host = host;
    // An unset or unreadable variable gives port 0.
    s.port = qEnvironmentVariableIntValue("KV_PG_PORT");
    s.user = qEnvironmentVariable("KV_PG_USER", QStringLiteral("kvtest"));
    return s;
}

bool pgOptOut() { return qEnvironmentVariable("KV_PG_OPTOUT") == QLatin1String("1"); }

bool backendAvailable(kv::Backend b)
{
    // Only PostgreSQL can be missing here; SQL Server counts as available, and TestDatabase then
    // throws for it.
    if (b != kv::Backend::PostgreSQL || pgServer())
        return true;
    if (pgOptOut()) {
        GTEST_MESSAGE_AT_(__FILE__, __LINE__, "KV_PG_OPTOUT=1: PostgreSQL cases skipped by hand",
                          ::testing::TestPartResult::kSkip);
        return false;
    }
    // A fatal failure: the test body does not run.
    GTEST_MESSAGE_AT_(__FILE__, __LINE__,
                      "KV_PG_HOST is not set: the PostgreSQL cases need the server that scripts/test starts "
                      "(run the tests through scripts/test, or set KV_PG_OPTOUT=1 to skip them by hand).",
                      ::testing::TestPartResult::kFatalFailure);
    return false;
}

std::string backendName(kv::Backend b)
{
    switch (b) {
    case kv::Backend::SQLite: return "SQLite";
    case kv::Backend::PostgreSQL: return "PostgreSQL";
    case kv::Backend::SQLServer: return "SQLServer";
    }
    return "?";
}

TestDatabase::TestDatabase(kv::Backend b, bool withSchema) : backend_(b), dialect_(kv::makeDialect(b))
{
    // For example pid 4312, counter 7 and random bits 0xa3f9c give "4312_7_0a3f9c": the low 24
    // bits as six lower-case hex digits, zero-padded.
    const QString unique = QStringLiteral("%1_%2_%3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(counter.fetch_add(1))
                               .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
    prefix_ = QStringLiteral("kvtest.") + unique;
    desc_.backend = b;
    if (b == kv::Backend::SQLite) {
        desc_.database = dir_.filePath(QStringLiteral("test.db"));
    } else if (b == kv::Backend::PostgreSQL) {
        const auto server = pgServer();
        if (!server)
            throw kv::DbError(QStringLiteral("KV_PG_HOST is not set"));
        // A name of letters, digits and underscores that starts with a letter can go into the
        // CREATE and DROP statements unquoted.
        pgName_ = QStringLiteral("kvt_") + unique;
        onServer(*server, QStringLiteral("CREATE DATABASE %1").arg(pgName_));
        desc_.host = server->host;
        desc_.port = server->port;
        desc_.user = server->user;
        desc_.database = pgName_;
    } else {
        throw kv::DbError(QStringLiteral("no SQL Server here"));
    }
    db_ = connect(QStringLiteral("main"));
    if (withSchema)
        kv::createSchema(db_, *dialect_);
}

TestDatabase::~TestDatabase()
{
    // The main handle is released first, so that closing its connection, which is in connections_,
    // finds it unused.
    db_ = QSqlDatabase();
    for (const QString &c : connections_)
        kv::closeConnection(c);
    if (!pgName_.isEmpty()) {
        try {
            // FORCE ends any session still attached; a failure is reported with ADD_FAILURE,
            // because a throw from a destructor would end the program.
            onServer(*pgServer(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgName_));
        } catch (const kv::DbError &e) {
            ADD_FAILURE() << "dropping " << pgName_.toStdString() << ": " << e.text().toStdString();
        }
    }
}

QString TestDatabase::uniqueName(const QString &tag) const
{
    return prefix_ + QLatin1Char('.') + tag + QLatin1Char('.') + QString::number(counter.fetch_add(1));
}

QSqlDatabase TestDatabase::connect(const QString &tag)
{
    const QString name = uniqueName(tag);
    QSqlDatabase db = kv::openConnection(name, desc_, QString());
    connections_ << name;
    return db;
}

kv::ConnectionDescription refusedPostgres()
{
    // The listener closes when this function returns, so nothing listens on the port by the time
    // the description is used.
    QTcpServer closed;
    EXPECT_TRUE(closed.listen(QHostAddress::LocalHost));
    kv::ConnectionDescription pg;
    pg.backend = kv::Backend::PostgreSQL;
    pg.host = QStringLiteral("127.0.0.1");
    pg.port = closed.serverPort();
    pg.database = QStringLiteral("kelvora");
    pg.user = QStringLiteral("lab");
    return pg;
}

QString postgresOdbcDriver()
{
    // The first subfolder of /usr/lib holding odbc/psqlodbcw.so is taken, in the order entryList
    // gives.
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString so = QStringLiteral("/usr/lib/%1/odbc/psqlodbcw.so").arg(lib);
        if (QFileInfo::exists(so))
            return so;
    }
    return {};
}

std::optional<kv::ConnectionSettings> odbcSettings(const kv::ConnectionDescription &postgres)
{
    const QString driver = postgresOdbcDriver();
    if (driver.isEmpty()) {
        ADD_FAILURE() << "the PostgreSQL ODBC driver psqlodbcw.so is not installed (scripts/install-deps installs "
                         "odbc-postgresql)";
        return std::nullopt;
    }
    kv::ConnectionSettings s;
    s.backend = kv::Backend::PostgreSQL;
    s.driver = QStringLiteral("QODBC");
    s.database = QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;UID=%5")
                     .arg(kv::odbcValue(driver), kv::odbcValue(postgres.host))
                     .arg(postgres.port)
                     .arg(kv::odbcValue(postgres.database), kv::odbcValue(postgres.user));
    return s;
}

} // namespace kvtest
