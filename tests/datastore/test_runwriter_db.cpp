// The run's writer on a real database: rows in order on a connection of its own, a row whose insert the
// server committed but whose answer the network lost is stored once, and a rows file read back stores each
// row once into its run.
#include "datastore/runjournal.h"
#include "datastore/runwriter.h"
#include "datastore/sqlexec.h"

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
