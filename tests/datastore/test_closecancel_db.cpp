// Statements cancelled for the program's close: on a SQLite file another connection keeps locked (its busy
// time-out set to an hour, so only the cancel can end the wait) and on a PostgreSQL server whose every
// process is stopped (SIGSTOP: connections stay up, nothing answers, a cancel request too). Each waiting
// statement ends once the close's deadline passes or its connection's statement is cancelled; the run's
// writer stops with its jobs left; no connection is opened once the deadline has passed.
#include "datastore/connection.h"
#include "datastore/runwriter.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include <privatecluster.h>
#include <testdatabase.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace kv;
using namespace kvtest;

namespace {

// How long a test waits for a statement that should end: far past every deadline used here.
constexpr auto ends_within = std::chrono::minutes(1);

bool waitUntil(const std::function<bool()> &state)
{
    const auto end = std::chrono::steady_clock::now() + ends_within;
    while (!state()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2); // between two looks at the state, not a wait for a delay
    }
    return true;
}

// A database whose writes wait: a SQLite file locked by another connection, or a PostgreSQL server stopped.
class Stalled {
public:
    explicit Stalled(Backend b) : backend_(b) {}
    ~Stalled() { release(); }

    // The database, ready; the test's table exists. False (and the test fails) when it cannot be set up.
    bool prepare()
    {
        if (backend_ == Backend::SQLite) {
            tdb_ = std::make_unique<TestDatabase>(Backend::SQLite, false);
            desc_ = tdb_->description();
            // Only a cancel can end a wait for the lock.
            desc_.options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=3600000");
            execSql(tdb_->db(), tdb_->dialect(), QStringLiteral("CREATE TABLE kv_close (x integer)"));
            createSchema(tdb_->db(), tdb_->dialect());
            return true;
        }
        if (!cluster_.start()) {
            ADD_FAILURE() << cluster_.output.toStdString();
            return false;
        }
        desc_ = cluster_.description(QStringLiteral("postgres"));
        TemporaryConnection c(desc_, {});
        execSql(c.db(), c.dialect(), QStringLiteral("CREATE TABLE kv_close (x integer)"));
        createSchema(c.db(), c.dialect());
        return true;
    }
    ConnectionDescription description() const { return desc_; }

    // From now on writes wait.
    bool stall()
    {
        if (backend_ == Backend::SQLite) {
            execSql(tdb_->db(), tdb_->dialect(), QStringLiteral("BEGIN IMMEDIATE"));
            return true;
        }
        return cluster_.pause();
    }
    void release()
    {
        if (backend_ == Backend::SQLite) {
            if (tdb_)
                tdb_->db().rollback();
        } else {
            cluster_.unpause();
        }
    }

private:
    Backend backend_;
    std::unique_ptr<TestDatabase> tdb_;
    PrivateCluster cluster_;
    ConnectionDescription desc_;
};

// One insert on a thread of its own, on a connection of its own (opened before the database stalls).
class Statement {
public:
    Statement(const ConnectionDescription &d, QString name) : name_(std::move(name))
    {
        thread_ = std::thread([this, d] {
            try {
                QSqlDatabase db = openConnection(name_, d, QString());
                const auto dialect = makeDialect(d.backend);
                opened_ = true;
                while (!go_)
                    std::this_thread::yield();
                execSql(db, *dialect, QStringLiteral("INSERT INTO kv_close (x) VALUES (1)"));
            } catch (const DbError &e) {
                error_ = e.text();
            }
            closeConnection(name_);
            done_ = true;
        });
    }
    ~Statement()
    {
        go_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool opened() const { return opened_; }
    void go() { go_ = true; }
    bool done() const { return done_; }
    // Read once done().
    QString error() const { return error_; }
    const QString &name() const { return name_; }

private:
    QString name_;
    std::atomic<bool> opened_{false}, go_{false}, done_{false};
    QString error_;
    std::thread thread_;
};

enum class Cut { Deadline, CancelStatement };
struct CancelCase {
    const char *name;
    Backend backend;
    Cut cut;
};
void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.name; }

class CloseCancel : public ::testing::TestWithParam<CancelCase> {
protected:
    void TearDown() override { endClose(); }
};

TEST_P(CloseCancel, AStatementWaitingForTheDatabaseEndsWithAnError)
{
    const CancelCase &c = GetParam();
    Stalled db(c.backend);
    ASSERT_TRUE(db.prepare());
    Statement s(db.description(), QStringLiteral("kv.closecancel.%1").arg(c.name));
    ASSERT_TRUE(waitUntil([&] { return s.opened() || s.done(); }));
    ASSERT_FALSE(s.done()) << s.error().toStdString();
    ASSERT_TRUE(db.stall());
    if (c.cut == Cut::Deadline)
        armCloseDeadline(200);
    s.go();
    if (c.cut == Cut::CancelStatement) {
        // The statement may not have reached the database yet: cancelled until it ends, as the writer's
        // stop does.
        ASSERT_TRUE(waitUntil([&] {
            cancelStatement(s.name());
            return s.done();
        }));
    }
    const bool ended = waitUntil([&] { return s.done(); });
    db.release();
    ASSERT_TRUE(ended) << "the statement still waits for the database";
    EXPECT_FALSE(s.error().isEmpty()) << "the statement did not fail";
    if (c.cut == Cut::Deadline) {
        EXPECT_TRUE(closeDeadlinePassed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CloseCancel,
    ::testing::Values(CancelCase{"LockedSQLiteAtTheDeadline", Backend::SQLite, Cut::Deadline},
                      CancelCase{"LockedSQLiteCancelled", Backend::SQLite, Cut::CancelStatement},
                      CancelCase{"StoppedPostgreSQLAtTheDeadline", Backend::PostgreSQL, Cut::Deadline},
                      CancelCase{"StoppedPostgreSQLCancelled", Backend::PostgreSQL, Cut::CancelStatement}),
    [](const auto &info) { return std::string(info.param.name); });

// The writer stops for the close with the row it could not store, whatever the database does.
class WriterStop : public ::testing::TestWithParam<Backend> {};

TEST_P(WriterStop, TheWriterStopsWithTheRowsTheDatabaseDidNotTake)
{
    Stalled db(GetParam());
    ASSERT_TRUE(db.prepare());
    // The writer's connection, opened by the writer like the program's (its own busy time-out too).
    const QString name = QStringLiteral("kv.closecancel.writer");
    ConnectionSettings target;
    {
        QSqlDatabase probe = openConnection(name, db.description(), QString());
        target = ConnectionSettings::of(probe, db.description().backend);
    }
    closeConnection(name);
    RunWriter w;
    w.setRetryMs(20);
    int stored = 0;
    QStringList refused;
    w.onDone = [&stored](qint64, const RunJob &) { ++stored; };
    w.onRefused = [&refused](qint64, const QString &why) { refused << why; };
    w.setTarget(target);
    RawDataRow row;
    row.DataID = 1;
    row.speed = 100;
    row.CreateDate = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
    w.enqueue({RunTables::Permanent, row});
    ASSERT_TRUE(waitUntil([&] { return stored == 1; })) << refused.join('\n').toStdString();
    ASSERT_TRUE(db.stall());
    row.CreateDate = row.CreateDate.addSecs(1);
    w.enqueue({RunTables::Permanent, row});
    std::atomic<int> left{-1};
    std::thread stopper([&] { left = w.stopCancelling(100); });
    const bool stopped = waitUntil([&] { return left >= 0; });
    db.release();
    stopper.join();
    ASSERT_TRUE(stopped) << "the writer still waits for the database";
    EXPECT_EQ(left.load(), 1);
    EXPECT_EQ(stored, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, WriterStop, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return backendName(info.param); });

// Once the deadline has passed, a connection is not even tried (a stopped server would hold the opener for
// the connection time-out); after the close it opens again.
TEST(CloseDeadline, NoConnectionIsOpenedOnceItHasPassed)
{
    TestDatabase tdb(Backend::SQLite, false);
    armCloseDeadline(0);
    ASSERT_TRUE(waitUntil([] { return closeDeadlinePassed(); }));
    try {
        openConnection(QStringLiteral("kv.closecancel.late"), tdb.description(), QString());
        ADD_FAILURE() << "a connection was opened after the close's deadline";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("closing"))) << e.text().toStdString();
    }
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("kv.closecancel.late")));
    endClose();
    EXPECT_FALSE(closeDeadlinePassed());
    EXPECT_NO_THROW(openConnection(QStringLiteral("kv.closecancel.late"), tdb.description(), QString()));
    closeConnection(QStringLiteral("kv.closecancel.late"));
}

} // namespace
