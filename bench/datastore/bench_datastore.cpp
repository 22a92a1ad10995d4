// Stores raw-data rows the way the packet handler does during a run: one insert per live record through
// the data module's prepared statement, the row appended to the dataset the live grid shows. The line
// delivers about 30 records a second; the figure to read is items_per_second.
// Both must leave that far behind. Beside them: one row appended to a run's rows file, synced, which a
// row pays while the database is late.
//
// SQLite: the default database (kelvora.db, WAL) in a temporary data folder.
// PostgreSQL: a throwaway database on the server named by KV_PG_HOST / KV_PG_PORT / KV_PG_USER
// (scripts/pg-cluster start prints them).
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/runjournal.h"
#include "datastore/sqlexec.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

RawDataRow liveRow(int dataId, std::int64_t n)
{
    RawDataRow r;
    r.DataID = dataId;
    r.viscosity = 1234.5 + double(n % 100);
    r.torque = 45.6;
    r.speed = 100.0;
    r.temperature = 25.3;
    r.pressure = 14;
    r.sstress = 170.2;
    r.srate = 170.23;
    r.bathtemp = 25.0;
    r.dataint = QStringLiteral("00:00.5");
    r.testtime = QStringLiteral("00:12:34.5");
    r.rawdata = QStringLiteral("R 0456 01000 00253 0014 0250");
    r.CreateDate = QDateTime::currentDateTime();
    return r;
}

void storeRows(benchmark::State &state, TQorDataModule1 &dm)
{
    TestHeaderRow h;
    h.ser_num = QStringLiteral("BENCH");
    h.test_num = QStringLiteral("000000000000");
    h.CreateDate = QDateTime::currentDateTime();
    h.testtype = 1;
    const int run = dm.runData().insertHeader(h);
    std::int64_t n = 0;
    for (auto _ : state) {
        const RawDataRow stored = dm.runData().addRawRow(RunTables::Permanent, liveRow(run, n++));
        dm.RawDataTable().appendRow(stored);
    }
    state.SetItemsProcessed(n);
}

void BM_StoreRawRow_SQLite(benchmark::State &state)
{
    QTemporaryDir dir;
    SharedState shared;
    LogDialogs dialogs;
    TQorDataModule1 dm(shared, dialogs, [] { return StoredConnection{}; }, dir.path(), QStringLiteral("bench.sqlite"));
    if (!dm.DatabaseConnected()) {
        state.SkipWithError("the SQLite database could not be opened");
        return;
    }
    storeRows(state, dm);
}

// Runs one statement on the server's maintenance database.
bool onServer(const ConnectionDescription &server, const QString &sql)
{
    const QString name = QStringLiteral("bench.maint");
    bool ok = false;
    try {
        QSqlDatabase db = openConnection(name, server, QString());
        ok = QSqlQuery(db).exec(sql);
    } catch (const DbError &) {
    }
    closeConnection(name);
    return ok;
}

void BM_StoreRawRow_PostgreSQL(benchmark::State &state)
{
    if (qEnvironmentVariable("KV_PG_HOST").isEmpty()) {
        state.SkipWithError("KV_PG_HOST is not set: start a server with scripts/pg-cluster and export its settings");
        return;
    }
    ConnectionDescription server;
    server.backend = Backend::PostgreSQL;
    server.host = qEnvironmentVariable("KV_PG_HOST");
    server.port = qEnvironmentVariableIntValue("KV_PG_PORT");
    server.user = qEnvironmentVariable("KV_PG_USER", QStringLiteral("kvtest"));
    server.database = QStringLiteral("postgres");
    const QString name = QStringLiteral("kvbench_%1").arg(QCoreApplication::applicationPid());
    if (!onServer(server, QStringLiteral("CREATE DATABASE %1").arg(name))) {
        state.SkipWithError("the benchmark database could not be created");
        return;
    }
    ConnectionDescription desc = server;
    desc.database = name;
    const QString text = desc.toText();
    {
        SharedState shared;
        LogDialogs dialogs;
        TQorDataModule1 dm(shared, dialogs, [text] { return StoredConnection{text, {}}; }, {}, QStringLiteral("bench.pg"));
        if (dm.DatabaseConnected())
            storeRows(state, dm);
        else
            state.SkipWithError("the PostgreSQL database could not be opened");
    }
    onServer(server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

// One row added to a run's rows file, synced to the disk: paid for each row while the database is late.
// The file is on the disk of the benchmark's own folder, as the data folder is on the user's disk.
void BM_RowsFileAppend(benchmark::State &state)
{
    QTemporaryDir dir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rowsfile-XXXXXX")));
    RunRowsJournal journal(7, QStringLiteral("sqlite /lab/kelvora.db"), {dir.path()},
                           RunRowsJournal::fileName(7, QDateTime::currentDateTime()));
    const RunJob first{RunTables::Permanent, liveRow(7, 0)};
    if (!journal.append({&first}, {&first})) {
        state.SkipWithError(qPrintable(journal.error()));
        return;
    }
    std::int64_t n = 1;
    for (auto _ : state) {
        const RunJob job{RunTables::Permanent, liveRow(7, n++)};
        if (!journal.append({&job}, {&job})) {
            state.SkipWithError(qPrintable(journal.error()));
            break;
        }
    }
    state.SetItemsProcessed(n - 1);
    journal.remove();
}

} // namespace

// Wall-clock time: a commit waits for the disk (SQLite) or the server.
BENCHMARK(BM_StoreRawRow_SQLite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StoreRawRow_PostgreSQL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RowsFileAppend)->Unit(benchmark::kMicrosecond)->UseRealTime();
