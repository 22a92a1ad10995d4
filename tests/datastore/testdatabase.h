#pragma once
// A fresh database per test on SQLite (a temporary file) or on the PostgreSQL server that scripts/test
// starts (KV_PG_HOST, KV_PG_PORT, KV_PG_USER; a uniquely named database, dropped afterwards).
// Any test program may link kv_datastore_testdb to use it.
#include "datastore/connection.h"
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace kvtest {

struct PgServer {
    QString host;
    int port = 0;
    QString user;
};

// The server from the environment, or nullopt when KV_PG_HOST is not set.
std::optional<PgServer> pgServer();
// Set by hand (KV_PG_OPTOUT=1) to skip the PostgreSQL cases on a machine without a server.
bool pgOptOut();

// Skips (opt-out) or fails the current test when the back end cannot be reached; use in SetUp:
//   if (!kvtest::backendAvailable(GetParam())) return;
bool backendAvailable(kv::Backend b);

class TestDatabase {
public:
    // Creates the empty database; withSchema also creates and seeds the program's schema.
    explicit TestDatabase(kv::Backend b, bool withSchema = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    kv::Backend backend() const { return backend_; }
    const kv::Dialect &dialect() const { return *dialect_; }
    kv::ConnectionDescription description() const { return desc_; }
    // The connection the constructor opened.
    QSqlDatabase db() const { return db_; }
    // Another connection to the same database, under a unique name (closed with the TestDatabase, or by
    // kv::closeConnection). Throws kv::DbError.
    QSqlDatabase connect(const QString &tag);
    // A unique name for a Qt connection of this test.
    QString uniqueName(const QString &tag) const;

private:
    kv::Backend backend_;
    std::unique_ptr<kv::Dialect> dialect_;
    kv::ConnectionDescription desc_;
    QTemporaryDir dir_;
    QString pgName_;
    QString prefix_;
    QSqlDatabase db_;
    QStringList connections_;
};

// "SQLite" / "PostgreSQL" as test-name suffixes.
std::string backendName(kv::Backend b);

// A PostgreSQL description whose port nothing listens on: a connection to it is refused at once.
kv::ConnectionDescription refusedPostgres();

// The PostgreSQL ODBC driver (psqlODBC, Debian package odbc-postgresql) by its file, so that no ODBC set-up
// file names it; empty when it is not installed.
QString postgresOdbcDriver();
// What reaches the PostgreSQL database of the description through Qt's ODBC driver and psqlODBC, the way a
// SQL Server site's connections go (QODBC), with the PostgreSQL dialect's SQL. Fails the test (and returns
// nullopt) when the driver is not installed.
std::optional<kv::ConnectionSettings> odbcSettings(const kv::ConnectionDescription &postgres);

} // namespace kvtest

namespace kv {
inline void PrintTo(Backend b, std::ostream *os) { *os << kvtest::backendName(b); }
inline void PrintTo(const ConnectionDescription &d, std::ostream *os) { *os << '"' << d.toText().toStdString() << '"'; }
} // namespace kv
