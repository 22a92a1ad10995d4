// The run's writer on a real database: rows in order on a connection of its own, a row whose insert the
// server committed but whose answer the network lost is stored once, and a rows file read back stores each
// row once into its run.
#include "datastore/runjournal.h"
#include "datastore/runwriter.h"
#include "datastore/sqlexec.h"

#include <rowsfile.h>
#include <testdatabase.h>

#include <QEventLoop>
#include <QTcpServer>
#include <QThread>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace kv;
using namespace kvtest;

namespace {

// Passes a TCP connection through to the server; armed, it drops the next answer the server sends (after
// the server has done the statement) and cuts the connection, as a network that fails at that moment does.
// It runs on a thread of its own, so it goes on passing bytes whatever the test's thread waits for.
class AnswerDroppingProxy {
public:
    explicit AnswerDroppingProxy(int serverPort) : serverPort_(serverPort)
    {
        thread_.reset(QThread::create([this] { serve(); }));
        thread_->start();
        while (port_.load() == 0)
            QThread::yieldCurrentThread();
    }
    ~AnswerDroppingProxy()
    {
        thread_->quit();
        thread_->wait();
    }
    int port() const { return port_.load(); }
    void dropNextAnswer() { armed_ = true; }
    int dropped() const { return dropped_.load(); }

private:
    void serve()
    {
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost)) {
            port_ = -1;
            return;
        }
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this, &listener] {
            while (QTcpSocket *client = listener.nextPendingConnection()) {
                auto *server = new QTcpSocket(client);
                server->connectToHost(QHostAddress::LocalHost, quint16(serverPort_));
                QObject::connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
                QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
                    const QByteArray answer = server->readAll();
                    if (armed_.exchange(false)) {
                        ++dropped_;
                        server->abort();
                        client->abort();
                        return;
                    }
                    client->write(answer);
                });
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            }
        });
        port_ = listener.serverPort();
        // QThread::quit ends this loop.
        QEventLoop loop;
        loop.exec();
    }

    int serverPort_;
    std::unique_ptr<QThread> thread_;
    std::atomic<int> port_{0};
    std::atomic<bool> armed_{false};
    std::atomic<int> dropped_{0};
};

RawDataRow rowAt(int dataId, int second)
{
    RawDataRow r;
    r.DataID = dataId;
    r.speed = 100;
    r.testtime = QStringLiteral("00:00:%1.0").arg(second, 2, 10, QLatin1Char('0'));
    r.CreateDate = QDateTime(QDate(2026, 12, 1), QTime(10, 0, second, 250));
    r.rawdata = QStringLiteral("record %1").arg(second);
    return r;
}

struct Done {
    std::vector<RunJob> jobs;
    QStringList refusals;
};

void listen(RunWriter &w, Done &done)
{
    w.onDone = [&done](qint64, const RunJob &j) { done.jobs.push_back(j); };
    w.onRefused = [&done](qint64, const QString &why) { done.refusals << why; };
}

int insertRun(TestDatabase &tdb)
{
    TestHeaderRow h;
    h.CreateDate = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
    h.testtype = 1;
    return RunDataStore(tdb.db(), tdb.dialect()).insertHeader(h);
}

std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return backendName(info.param); }

std::vector<RawDataRow> storedRows(TestDatabase &tdb, int dataId)
{
    RunDataStore store(tdb.db(), tdb.dialect());
    return store.rawRows(RunTables::Permanent, dataId);
}

} // namespace

TEST(RunWriterOnPostgreSQL, ARowWhoseAnswerWasLostAfterTheServerStoredItIsStoredOnce)
{
    if (!backendAvailable(Backend::PostgreSQL))
        return;
    TestDatabase tdb(Backend::PostgreSQL);
    const int dataId = insertRun(tdb);
    AnswerDroppingProxy proxy(tdb.description().port);
    ASSERT_GT(proxy.port(), 0);
    ConnectionSettings through = ConnectionSettings::of(tdb.db(), Backend::PostgreSQL);
    through.port = proxy.port();

    RunWriter writer;
    Done done;
    listen(writer, done);
    writer.setRetryMs(10);
    writer.setTarget(through);
    writer.enqueue({RunTables::Permanent, rowAt(dataId, 5)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == 1; }, 60000)) << done.refusals.join('\n').toStdString();

    // The server stores the second row; its answer never arrives.
    proxy.dropNextAnswer();
    writer.enqueue({RunTables::Permanent, rowAt(dataId, 10)});
    writer.enqueue({RunTables::Permanent, rowAt(dataId, 15)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == 3; }, 60000)) << done.refusals.join('\n').toStdString();
    EXPECT_EQ(proxy.dropped(), 1);
    EXPECT_FALSE(done.refusals.isEmpty()) << "the lost answer was not noticed";

    const std::vector<RawDataRow> rows = storedRows(tdb, dataId);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].testtime, QStringLiteral("00:00:05.0"));
    EXPECT_EQ(rows[1].testtime, QStringLiteral("00:00:10.0"));
    EXPECT_EQ(rows[2].testtime, QStringLiteral("00:00:15.0"));
}

class RunWriterTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<TestDatabase>(GetParam());
        target = ConnectionSettings::of(tdb->db(), GetParam());
    }
    std::unique_ptr<TestDatabase> tdb;
    ConnectionSettings target;
};

// A rows file of a run that ended before its rows were stored (some of them were after all): read back,
// every row goes into its run once, in the file's order, with the template's mark; a second reading of
// the same file adds nothing.
TEST_P(RunWriterTest, ARowsFileStoresEachOfItsRowsOnceIntoItsRun)
{
    if (!tdb)
        return;
    RunDataStore store(tdb->db(), tdb->dialect());
    const int dataId = insertRun(*tdb);
    store.addRawRow(RunTables::Permanent, rowAt(dataId, 5));
    const int templateId = int(insertReturningId(tdb->db(), tdb->dialect(), QStringLiteral("qor_tsttmplparams"),
                                                 QStringLiteral("testid"), {{QStringLiteral("name"), QStringLiteral("T")}}));

    QTemporaryDir folder;
    const QString database = RunRowsJournal::databaseOf(target);
    RunRowsJournal journal(dataId, database, {folder.path()}, RunRowsJournal::fileName(dataId, QDateTime::currentDateTime()));
    const std::vector<RunJob> jobs = {{RunTables::Permanent, rowAt(dataId, 5)},
                                      {RunTables::Permanent, rowAt(dataId, 10)},
                                      {RunTables::Permanent, rowAt(dataId, 15)},
                                      {RunTables::Permanent, TemplateMark{1, templateId}}};
    std::vector<const RunJob *> all;
    for (const RunJob &j : jobs)
        all.push_back(&j);
    ASSERT_TRUE(journal.append(all, all)) << journal.error().toStdString();
    EXPECT_EQ(RunRowsJournal::find({folder.path()}), QStringList{journal.file()});

    for (int reading = 1; reading <= 2; ++reading) {
        SCOPED_TRACE(reading);
        QString why;
        const auto contents = RunRowsJournal::read(journal.file(), &why);
        ASSERT_TRUE(contents) << why.toStdString();
        EXPECT_EQ(contents->dataId, dataId);
        EXPECT_EQ(contents->database, database);
        EXPECT_EQ(contents->unreadable, 0);
        ASSERT_EQ(contents->jobs.size(), 4u);
        RunWriter writer;
        Done done;
        listen(writer, done);
        writer.setTarget(target);
        for (const RunJob &j : contents->jobs)
            writer.enqueue(j);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == 4; }, 60000)) << done.refusals.join('\n').toStdString();
        const std::vector<RawDataRow> rows = storedRows(*tdb, dataId);
        ASSERT_EQ(rows.size(), 3u);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].testtime, rowAt(dataId, int(5 * (i + 1))).testtime);
            EXPECT_EQ(rows[i].rawdata, rowAt(dataId, int(5 * (i + 1))).rawdata);
        }
        EXPECT_EQ(scalar(tdb->db(), tdb->dialect(), QStringLiteral("SELECT used_Template FROM qor_tsttmplparams WHERE testid = :id"),
                         {{QStringLiteral("id"), templateId}})
                      ->toInt(),
                  1);
    }
    journal.remove();
    EXPECT_TRUE(RunRowsJournal::find({folder.path()}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, RunWriterTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

namespace {

struct Refusal {
    const char *name;
    void (*spoil)(RawDataRow &);
    // A rule of the database's own that refuses the row (empty: the program's own check refuses it).
    const char *sqliteRule;
    const char *postgresRule;
};

const Refusal kRefusals[] = {
    {"RecordTextLongerThanItsColumn", [](RawDataRow &r) { r.dataint = QStringLiteral("00:00:01."); }, nullptr, nullptr},
    {"TestTimePast999Hours", [](RawDataRow &r) { r.testtime = QStringLiteral("1000:00:00.0"); }, nullptr, nullptr},
    {"AConstraintOfTheDatabase", [](RawDataRow &r) { r.torque = -7; },
     "CREATE TRIGGER refuse_negative BEFORE INSERT ON qor_rawdata WHEN NEW.torque < 0 "
     "BEGIN SELECT RAISE(ABORT, 'torque below zero'); END",
     "ALTER TABLE qor_rawdata ADD CONSTRAINT torque_not_negative CHECK (torque >= 0) NOT VALID"},
};

} // namespace

// A row the database will never take leaves the queue with its reason: the rows behind it, of its run and of
// the next run, are stored at once, each once and in order, and the refused row is not tried again.
TEST_P(RunWriterTest, ARowTheDatabaseWillNeverTakeIsSetAsideAndHoldsNoRowBehindIt)
{
    if (!tdb)
        return;
    for (const Refusal &c : kRefusals) {
        SCOPED_TRACE(c.name);
        const char *rule = GetParam() == Backend::SQLite ? c.sqliteRule : c.postgresRule;
        if (rule)
            execSql(tdb->db(), tdb->dialect(), QString::fromLatin1(rule));
        const int run = insertRun(*tdb), next = insertRun(*tdb);
        RawDataRow bad = rowAt(run, 10);
        c.spoil(bad);

        RunWriter writer;
        Done done;
        listen(writer, done);
        std::vector<std::pair<RunJob, QString>> setAside;
        writer.onSetAside = [&setAside](qint64, const RunJob &job, const QString &why) { setAside.emplace_back(job, why); };
        writer.setRetryMs(10);
        writer.setTarget(target);
        for (const RunJob &j : std::vector<RunJob>{{RunTables::Permanent, rowAt(run, 5)}, {RunTables::Permanent, bad},
                                                   {RunTables::Permanent, rowAt(run, 15)}, {RunTables::Permanent, rowAt(next, 5)}})
            writer.enqueue(j);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == 3; }, 60000)) << done.refusals.join('\n').toStdString();
        ASSERT_EQ(setAside.size(), 1u);
        EXPECT_EQ(std::get<RawDataRow>(setAside[0].first.work).testtime, bad.testtime);
        EXPECT_FALSE(setAside[0].second.isEmpty());
        EXPECT_TRUE(done.refusals.isEmpty()) << "a lasting refusal was tried again: " << done.refusals.join('\n').toStdString();
        const std::vector<RawDataRow> rows = storedRows(*tdb, run);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].testtime, rowAt(run, 5).testtime);
        EXPECT_EQ(rows[1].testtime, rowAt(run, 15).testtime);
        EXPECT_EQ(storedRows(*tdb, next).size(), 1u);
        if (rule) // the next case starts without it
            execSql(tdb->db(), tdb->dialect(),
                    GetParam() == Backend::SQLite ? QStringLiteral("DROP TRIGGER refuse_negative")
                                                  : QStringLiteral("ALTER TABLE qor_rawdata DROP CONSTRAINT torque_not_negative"));
    }
}

// Through ODBC (psqlODBC here, as a SQL Server site's connections go through QODBC) the driver's own
// diagnostics say what refused the row: a constraint refusal is set aside at once, not tried again and again.
TEST(RunWriterThroughOdbc, ARowAConstraintRefusesIsSetAsideAndTheRowsBehindItAreStored)
{
    if (!backendAvailable(Backend::PostgreSQL))
        return;
    TestDatabase tdb(Backend::PostgreSQL);
    const auto target = odbcSettings(tdb.description());
    if (!target)
        return;
    execSql(tdb.db(), tdb.dialect(),
            QStringLiteral("ALTER TABLE qor_rawdata ADD CONSTRAINT torque_not_negative CHECK (torque >= 0) NOT VALID"));
    const int run = insertRun(tdb);
    RawDataRow bad = rowAt(run, 10);
    bad.torque = -7;

    RunWriter writer;
    Done done;
    listen(writer, done);
    std::vector<QString> setAside;
    writer.onSetAside = [&setAside](qint64, const RunJob &, const QString &why) { setAside.push_back(why); };
    writer.setRetryMs(10);
    writer.setTarget(*target);
    for (const RunJob &j : std::vector<RunJob>{{RunTables::Permanent, rowAt(run, 5)},
                                               {RunTables::Permanent, bad},
                                               {RunTables::Permanent, rowAt(run, 15)}})
        writer.enqueue(j);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == 2 && setAside.size() == 1; }, 60000))
        << done.refusals.join('\n').toStdString();
    EXPECT_TRUE(setAside[0].contains(QLatin1String("torque_not_negative"))) << setAside[0].toStdString();
    EXPECT_TRUE(done.refusals.isEmpty()) << "a lasting refusal was tried again: " << done.refusals.join('\n').toStdString();
    const std::vector<RawDataRow> rows = storedRows(tdb, run);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].testtime, rowAt(run, 15).testtime);
}

// A Quick Steps run's rows file holds its staged rows and their move. Read again after the move was stored
// (the program ended before the file went), it adds nothing: the staged rows are found in the run's tables
// and the move finds nothing left to move. A row with an empty text is found as well.
TEST_P(RunWriterTest, AQuickStepsRowsFileReadAgainAfterItsMoveAddsNothing)
{
    if (!tdb)
        return;
    const int dataId = insertRun(*tdb);
    RawDataRow empty = rowAt(dataId, 10);
    empty.rawdata.clear();
    empty.dataint = QString();
    QTemporaryDir folder;
    const std::vector<RunJob> jobs = {{RunTables::Staging, rowAt(dataId, 5)}, {RunTables::Staging, empty}, {RunTables::Staging, StagedMove{dataId}}};
    QString error;
    const QString file = writeRowsFile(dataId, RunRowsJournal::databaseOf(target), {folder.path()}, jobs, &error);
    ASSERT_FALSE(file.isEmpty()) << error.toStdString();

    for (int reading = 0; reading <= 2; ++reading) {
        SCOPED_TRACE(reading);
        RunWriter writer;
        Done done;
        listen(writer, done);
        writer.setTarget(target);
        std::vector<RunJob> toStore = jobs; // the run's own queue first, then the file read back twice
        if (reading > 0) {
            QString why;
            const auto contents = RunRowsJournal::read(file, &why);
            ASSERT_TRUE(contents) << why.toStdString();
            toStore = contents->jobs;
        }
        for (const RunJob &j : toStore)
            writer.enqueue(j);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == toStore.size(); }, 60000)) << done.refusals.join('\n').toStdString();
        RunDataStore store(tdb->db(), tdb->dialect());
        EXPECT_EQ(store.rawRows(RunTables::Permanent, dataId).size(), 2u);
        EXPECT_TRUE(store.rawRows(RunTables::Staging, dataId).empty());
    }
}

// A row stored from its rows file is the row the run would have stored directly: the same values to the
// last digit its column keeps, the same texts, whatever they hold.
TEST_P(RunWriterTest, ARowStoredFromItsRowsFileIsTheRowStoredDirectly)
{
    if (!tdb)
        return;
    const int direct = insertRun(*tdb), filed = insertRun(*tdb);
    const auto row = [](int dataId) {
        std::vector<RunJob> jobs;
        RawDataRow a = rowAt(dataId, 5);
        a.viscosity = 0.44999999999999996;
        a.sstress = 369.42441499999984;
        a.torque = 1.797e308;
        a.srate = -0.0;
        a.bathtemp = 5e-324;
        a.rawdata = QStringLiteral("line one\nline two, \"quoted\"\r\\ end");
        a.dataint = QString();
        jobs.push_back({RunTables::Permanent, a});
        PLDataRow p;
        p.DataID = dataId;
        p.nprime = 0.44999999999999996;
        p.kprime = 1.797e308;
        p.correlation = 369.42441499999984;
        p.avgtemp = 24.999999999999996;
        p.testtime = QStringLiteral("00:01:00.0");
        p.CreateDate = QDateTime(QDate(2026, 12, 1), QTime(10, 1, 0, 999));
        p.disp_units = QStringLiteral("1:0:2");
        jobs.push_back({RunTables::Permanent, p});
        return jobs;
    };
    QTemporaryDir folder;
    const std::vector<RunJob> jobs = row(filed);
    QString why;
    const QString file = writeRowsFile(filed, RunRowsJournal::databaseOf(target), {folder.path()}, jobs, &why);
    ASSERT_FALSE(file.isEmpty()) << why.toStdString();
    const auto contents = RunRowsJournal::read(file, &why);
    ASSERT_TRUE(contents) << why.toStdString();
    ASSERT_EQ(contents->jobs.size(), 2u);

    RunWriter writer;
    Done done;
    listen(writer, done);
    writer.setTarget(target);
    for (const RunJob &j : row(direct))
        writer.enqueue(j);
    for (const RunJob &j : contents->jobs)
        writer.enqueue(j);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.jobs.size() == 4; }, 60000)) << done.refusals.join('\n').toStdString();

    RunDataStore store(tdb->db(), tdb->dialect());
    const auto a = store.rawRows(RunTables::Permanent, direct), b = store.rawRows(RunTables::Permanent, filed);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].viscosity, b[0].viscosity);
    EXPECT_EQ(a[0].sstress, b[0].sstress);
    EXPECT_EQ(a[0].torque, b[0].torque);
    EXPECT_EQ(a[0].srate, b[0].srate);
    EXPECT_EQ(a[0].bathtemp, b[0].bathtemp);
    EXPECT_EQ(a[0].rawdata, b[0].rawdata);
    EXPECT_EQ(a[0].dataint, b[0].dataint);
    EXPECT_EQ(a[0].testtime, b[0].testtime);
    EXPECT_EQ(a[0].CreateDate, b[0].CreateDate);
    const auto p = store.plRows(RunTables::Permanent, direct), q = store.plRows(RunTables::Permanent, filed);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(p[0].nprime, q[0].nprime);
    EXPECT_EQ(p[0].kprime, q[0].kprime);
    EXPECT_EQ(p[0].correlation, q[0].correlation);
    EXPECT_EQ(p[0].avgtemp, q[0].avgtemp);
    EXPECT_EQ(p[0].disp_units, q[0].disp_units);
    EXPECT_EQ(p[0].CreateDate, q[0].CreateDate);
}
