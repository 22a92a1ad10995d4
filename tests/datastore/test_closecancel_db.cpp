// Statements cancelled for the program's close: on a SQLite file another connection keeps locked (its busy
// time-out set to an hour, so only the cancel can end the wait) and on a PostgreSQL server whose every
// process is stopped (SIGSTOP: connections stay up, nothing answers, a cancel request too), reached through
// its own driver and through ODBC (psqlODBC, as a SQL Server site's connections go). Each waiting statement
// ends once the close's deadline passes, or a while after it when it began later, or when its connection's
// statement is cancelled; the run's writer stops with its jobs left; no connection is opened once the
// deadline has passed. On a server that answers, the close leaves alone what is not waiting for it: short
// statements one after another, the unread rows of a finished query; a statement it cut is cut once.
#include "datastore/connection.h"
#include "datastore/runwriter.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include <privatecluster.h>
#include <testdatabase.h>

#include <QCoreApplication>
#include <QMutex>
#include <QSqlError>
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

// How a connection reaches the database: its own driver, or the ODBC one.
enum class Link { Native, Odbc };

// Opens the named connection to the database of the description.
QSqlDatabase openLinked(const QString &name, const ConnectionDescription &d, Link link)
{
    if (link == Link::Native)
        return openConnection(name, d, QString());
    const auto odbc = odbcSettings(d);
    if (!odbc)
        throw DbError(QStringLiteral("no ODBC driver for PostgreSQL"));
    return openConnection(name, *odbc);
}

// A database whose writes wait: a SQLite file locked by another connection, or a PostgreSQL server stopped.
class Stalled {
public:
    Stalled(Backend b, Link link) : backend_(b), link_(link) {}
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
        return link_ == Link::Native || odbcSettings(desc_).has_value();
    }
    Backend backend() const { return backend_; }
    // Opens the named connection the way the case reaches the database (any thread).
    QSqlDatabase open(const QString &name) const { return openLinked(name, desc_, link_); }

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
    Link link_;
    std::unique_ptr<TestDatabase> tdb_;
    PrivateCluster cluster_;
    ConnectionDescription desc_;
};

// One insert on a thread of its own, on a connection of its own (opened before the database stalls).
class Statement {
public:
    Statement(const Stalled &stalled, QString name) : name_(std::move(name))
    {
        thread_ = std::thread([this, &stalled] {
            try {
                QSqlDatabase db = stalled.open(name_);
                const auto dialect = makeDialect(stalled.backend());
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

enum class Cut {
    Deadline,         // the statement was under way when the deadline passed
    AfterTheDeadline, // the close began it after its deadline
    CancelStatement,
};
struct CancelCase {
    const char *name;
    Backend backend;
    Link link;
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
    Stalled db(c.backend, c.link);
    ASSERT_TRUE(db.prepare());
    Statement s(db, QStringLiteral("kv.closecancel.%1").arg(c.name));
    ASSERT_TRUE(waitUntil([&] { return s.opened() || s.done(); }));
    ASSERT_FALSE(s.done()) << s.error().toStdString();
    ASSERT_TRUE(db.stall());
    if (c.cut == Cut::Deadline)
        armCloseDeadline(200);
    if (c.cut == Cut::AfterTheDeadline) {
        armCloseDeadline(0);
        ASSERT_TRUE(waitUntil([] { return closeDeadlinePassed(); }));
    }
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
    if (c.cut != Cut::CancelStatement) {
        EXPECT_TRUE(closeDeadlinePassed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CloseCancel,
    ::testing::Values(CancelCase{"LockedSQLiteAtTheDeadline", Backend::SQLite, Link::Native, Cut::Deadline},
                      CancelCase{"LockedSQLiteCancelled", Backend::SQLite, Link::Native, Cut::CancelStatement},
                      CancelCase{"StoppedPostgreSQLAtTheDeadline", Backend::PostgreSQL, Link::Native, Cut::Deadline},
                      CancelCase{"StoppedPostgreSQLBegunAfterTheDeadline", Backend::PostgreSQL, Link::Native, Cut::AfterTheDeadline},
                      CancelCase{"StoppedPostgreSQLCancelled", Backend::PostgreSQL, Link::Native, Cut::CancelStatement},
                      CancelCase{"StoppedPostgreSQLThroughOdbcAtTheDeadline", Backend::PostgreSQL, Link::Odbc, Cut::Deadline},
                      CancelCase{"StoppedPostgreSQLThroughOdbcBegunAfterTheDeadline", Backend::PostgreSQL, Link::Odbc,
                                 Cut::AfterTheDeadline},
                      CancelCase{"StoppedPostgreSQLThroughOdbcCancelled", Backend::PostgreSQL, Link::Odbc, Cut::CancelStatement}),
    [](const auto &info) { return std::string(info.param.name); });

// The writer stops for the close with the row it could not store, whatever the database does.
struct WriterCase {
    const char *name;
    Backend backend;
    Link link;
};
void PrintTo(const WriterCase &c, std::ostream *os) { *os << c.name; }
class WriterStop : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterStop, TheWriterStopsWithTheRowsTheDatabaseDidNotTake)
{
    const WriterCase &c = GetParam();
    Stalled db(c.backend, c.link);
    ASSERT_TRUE(db.prepare());
    // The writer's connection, opened by the writer like the program's (its own busy time-out too).
    const QString name = QStringLiteral("kv.closecancel.writer");
    ConnectionSettings target;
    {
        QSqlDatabase probe = db.open(name);
        target = ConnectionSettings::of(probe, c.backend);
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

INSTANTIATE_TEST_SUITE_P(Backends, WriterStop,
                         ::testing::Values(WriterCase{"SQLite", Backend::SQLite, Link::Native},
                                           WriterCase{"PostgreSQL", Backend::PostgreSQL, Link::Native},
                                           WriterCase{"PostgreSQLThroughOdbc", Backend::PostgreSQL, Link::Odbc}),
                         [](const auto &info) { return std::string(info.param.name); });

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

// The lines the close logs about cutting a connection, as they come (from the watch's own thread).
class CutLog {
public:
    CutLog() { previous_ = qInstallMessageHandler(&CutLog::handle); }
    ~CutLog() { qInstallMessageHandler(previous_); }
    // Lines that name the connection.
    static int about(const QString &connection)
    {
        QMutexLocker lock(&mutex_);
        return int(lines_.filter(QLatin1Char('"') + connection + QLatin1Char('"')).size());
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains(QLatin1String("The close cuts the database connection"))) {
            QMutexLocker lock(&mutex_);
            lines_ << text;
        }
        if (previous_)
            previous_(type, context, text);
    }
    static inline QMutex mutex_;
    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

// The close's watch on a server that answers, through PostgreSQL's own driver and through ODBC.
struct LinkCase {
    const char *name;
    Link link;
};
void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

class CloseWatchOnAnAnsweringServer : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        if (!backendAvailable(Backend::PostgreSQL))
            return;
        tdb_ = std::make_unique<TestDatabase>(Backend::PostgreSQL, false);
    }
    void TearDown() override
    {
        endClose();
        for (const QString &n : names_)
            closeConnection(n);
    }
    QSqlDatabase open(const QString &tag)
    {
        names_ << tdb_->uniqueName(tag);
        return openLinked(names_.last(), tdb_->description(), GetParam().link);
    }
    // Until the watch has looked n times since the deadline, far more than the moment a connection seen
    // busy at every look used to be cut.
    static bool watchLooked(qint64 n)
    {
        return waitUntil([n] { return closeWatchLooks() >= n; });
    }

    std::unique_ptr<TestDatabase> tdb_;
    const std::unique_ptr<Dialect> d_ = makeDialect(Backend::PostgreSQL);
    QStringList names_;
};

TEST_P(CloseWatchOnAnAnsweringServer, ShortStatementsOneAfterAnotherPastTheDeadlineAreNotCut)
{
    if (!tdb_)
        return;
    QSqlDatabase db = open(QStringLiteral("short"));
    armCloseDeadline(0);
    int ran = 0;
    while (closeWatchLooks() < 40) {
        ASSERT_NO_THROW(scalar(db, *d_, QStringLiteral("SELECT 1 FROM pg_sleep(0.02)"))) << "statement " << ran + 1;
        ++ran;
    }
    EXPECT_TRUE(connectionAnswers(db, *d_));
}

TEST_P(CloseWatchOnAnAnsweringServer, AConnectionHoldingTheUnreadRowsOfAFinishedQueryIsLeftAlone)
{
    if (!tdb_)
        return;
    QSqlDatabase db = open(QStringLiteral("rows"));
    QSqlQuery q = execSql(db, *d_, QStringLiteral("SELECT x FROM generate_series(1, 5) AS x ORDER BY x"));
    ASSERT_TRUE(q.next());
    armCloseDeadline(0);
    ASSERT_TRUE(watchLooked(40));
    QList<int> rest;
    while (q.next())
        rest << q.value(0).toInt();
    EXPECT_FALSE(q.lastError().isValid()) << q.lastError().text().toStdString();
    EXPECT_EQ(rest, (QList<int>{2, 3, 4, 5}));
    q.finish();
    EXPECT_NO_THROW(scalar(db, *d_, QStringLiteral("SELECT 1")));
}

TEST_P(CloseWatchOnAnAnsweringServer, AStatementStillUnderWayAfterItsCutIsCutAndLoggedOnce)
{
    if (!tdb_)
        return;
    CutLog log;
    QSqlDatabase db = open(QStringLiteral("stuck"));
    const QString name = db.connectionName();
    {
        // As a driver call that the end of its connection does not bring back.
        const StatementUnderWay stuck(db);
        armCloseDeadline(0);
        ASSERT_TRUE(waitUntil([&] { return CutLog::about(name) > 0; }));
        ASSERT_TRUE(watchLooked(closeWatchLooks() + 40));
        EXPECT_EQ(CutLog::about(name), 1);
    }
    // It was cut: its next statement fails at once instead of waiting.
    EXPECT_THROW(scalar(db, *d_, QStringLiteral("SELECT 1")), DbError);
}

INSTANTIATE_TEST_SUITE_P(Links, CloseWatchOnAnAnsweringServer,
                         ::testing::Values(LinkCase{"PostgreSQL", Link::Native}, LinkCase{"PostgreSQLThroughOdbc", Link::Odbc}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
