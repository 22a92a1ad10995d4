// One live record during a run, as long as it holds the window's thread: the link's packet handler, the
// data-point rules, the row handed to the run's writer, the point collected, at every tenth record the
// section's fit and its power-law row, and the events the writer's answers bring (the rows shown as
// stored, the rows file of rows that wait). The records come from the simulator's instrument model in this
// process (the serial line is not timed). Reported: the median and the 99th percentile per record; the line
// allows about 30 records a second, the budget is well under 1 ms, and it must not grow with the time the
// database takes to answer: the _Locked cases hold the SQLite file's write lock from another connection
// the whole time, so every row waits.
//
// BM_StoreRow_*: the writer's own cost per stored row (its thread, its connection): rows queued, and the
// time until the last is stored, per row.
//
// SQLite: the default database (kelvora.db, WAL) in a temporary data folder.
// PostgreSQL: the server named by KV_PG_HOST / KV_PG_PORT / KV_PG_USER (scripts/pg-cluster start).
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/rundata.h"
#include "datastore/runwriter.h"
#include "datastore/sqlexec.h"
#include "core/globalvars.h"
#include "instrument/linkcontroller.h"
#include "instrument/vktcomms.h"
#include "siminstrument.h"
#include "testdatabase.h"
#include "testrun/datataking.h"
#include "testrun/powerlaw.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace kv;

namespace {

class NoWaitClock final : public Clock {
public:
    qint64 steadyMs() const override { return 0; }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void sleepMs(qint64) override {}
};

struct QuietReport final : FitReport {
    void dataError(const QString &) override {}
    void failure(const QString &) override {}
};

// Live records at a ramp of speeds, as the instrument sends them (without the carriage return).
std::vector<QByteArray> liveRecords(int count)
{
    NoWaitClock clock;
    sim::SimConfig cfg;
    cfg.fluid.kind = sim::FluidModel::Kind::PowerLaw;
    cfg.fluid.k = 50;
    cfg.fluid.n = 0.5;
    cfg.stepPerPoll = true;
    sim::SimInstrument instrument(cfg, clock);
    SharedState st;
    std::vector<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            GotoSpeed(st, 20.0 + 40.0 * (i / 10 % 10), 1);
            instrument.handleLine(st.transmit_buffer.takeHead().chopped(1));
        }
        out.push_back(instrument.handleLine(FrameCommand(vktcmds[3]).chopped(1))->chopped(1));
    }
    return out;
}

// The run's database: SQLite as the program opens its default database (WAL, synced) in a temporary data
// folder; PostgreSQL a throwaway database on the server of KV_PG_HOST.
struct BenchDatabase {
    bool open(benchmark::State &state, Backend backend)
    {
        if (backend == Backend::PostgreSQL && qEnvironmentVariable("KV_PG_HOST").isEmpty()) {
            state.SkipWithError("KV_PG_HOST is not set: start a server with scripts/pg-cluster and export its settings");
            return false;
        }
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
        kv::setSiteConfigRootForTests(dir.filePath("xdg"));
        try {
            if (backend == Backend::SQLite) {
                dm = std::make_unique<TQorDataModule1>(dmState, dmDialogs, [] { return StoredConnection{}; }, dir.path(),
                                                       QStringLiteral("bench.sqlite"));
                if (!dm->DatabaseConnected()) {
                    state.SkipWithError("the SQLite database could not be opened");
                    return false;
                }
                conn = dm->connection();
                dialect = dm->dialect();
            } else {
                db = std::make_unique<kvtest::TestDatabase>(backend);
                conn = db->db();
                dialect = &db->dialect();
            }
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return false;
        }
        return true;
    }

    QTemporaryDir dir;
    SharedState dmState;
    LogDialogs dmDialogs;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<kvtest::TestDatabase> db;
    QSqlDatabase conn;
    const Dialect *dialect = nullptr;
};

void handleRecords(benchmark::State &state, Backend backend, bool locked = false)
{
    BenchDatabase base;
    if (!base.open(state, backend))
        return;
    QTemporaryDir &dir = base.dir;
    const QSqlDatabase conn = base.conn;
    const Dialect *dialect = base.dialect;

    SharedState st;
    st.currentMemRec = sim::SimInstrument::factoryMemory(QStringLiteral("BENCH1"));
    st.geometry.src = 1;
    st.geometry.smc = 500;
    LogDialogs dialogs;
    RegIniSettings settings(dialogs);
    NoWaitClock clock;
    PortDirectory ports(false);
    LinkController link(st, dialogs, settings, clock, TimerSource::system(), ports);
    RunDataStore store(conn, *dialect);
    QuietReport report;
    RunDataTaker data(st, clock, dialogs, report);
    data.setRowsFileFolders({dir.filePath(QStringLiteral("rows"))});
    data.setStore(&store);
    link.setDataTakingHooks(&data);

    TestHeaderRow h;
    h.ser_num = QStringLiteral("BENCH1");
    h.test_num = QStringLiteral("BENCH");
    h.CreateDate = QDateTime::currentDateTime();
    h.testtype = 1;
    data.beginRun(store.insertHeader(h), RunTables::Permanent);
    // Another connection holds the file's write lock: every row waits (and goes to the rows file).
    std::unique_ptr<TemporaryConnection> holder;
    if (locked) {
        holder = std::make_unique<TemporaryConnection>(ConnectionDescription::defaultSqlite(dir.path()), QString());
        execSql(holder->db(), holder->dialect(), QStringLiteral("BEGIN IMMEDIATE"));
    }

    // A Quick Test in its speed steps, a point at every record, power law on.
    st.test_type = 1;
    st.test_running = true;
    st.curr_rpm = 100;
    st.QkTestInfo.phase = 2;
    st.QkTestInfo.do_pl = true;
    st.QkTestInfo.datatime = QStringLiteral("00:00");

    const std::vector<QByteArray> records = liveRecords(2000);
    std::vector<qint64> ns;
    ns.reserve(1 << 16);
    std::size_t i = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        const QByteArray &rec = records[i++ % records.size()];
        st.take_data_point = true;
        st.QkTestInfo.calc_pl = i % 10 == 0;
        t.start();
        link.NewDataPoint(rec);
        QCoreApplication::processEvents();
        ns.push_back(t.nsecsElapsed());
    }
    if (holder)
        execSql(holder->db(), holder->dialect(), QStringLiteral("ROLLBACK"));
    std::sort(ns.begin(), ns.end());
    if (!ns.empty()) {
        state.counters["median_us"] = double(ns[ns.size() / 2]) / 1000.0;
        state.counters["p99_us"] = double(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]) / 1000.0;
    }
    state.SetItemsProcessed(state.iterations());
    link.setDataTakingHooks(nullptr);
}

void BM_RunRecord_SQLite(benchmark::State &state) { handleRecords(state, Backend::SQLite); }
void BM_RunRecord_SQLite_Locked(benchmark::State &state) { handleRecords(state, Backend::SQLite, true); }
void BM_RunRecord_PostgreSQL(benchmark::State &state) { handleRecords(state, Backend::PostgreSQL); }

void storeRows(benchmark::State &state, Backend backend)
{
    BenchDatabase base;
    if (!base.open(state, backend))
        return;
    const QSqlDatabase conn = base.conn;
    const Dialect *dialect = base.dialect;
    RunDataStore store(conn, *dialect);
    TestHeaderRow h;
    h.CreateDate = QDateTime::currentDateTime();
    h.testtype = 1;
    const int dataId = store.insertHeader(h);
    RunWriter writer;
    std::atomic<qint64> done{0};
    writer.onDone = [&done](qint64, const RunJob &) { ++done; };
    writer.setTarget(ConnectionSettings::of(conn, backend));
    constexpr int batch = 200;
    qint64 queued = 0;
    int second = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            RawDataRow r;
            r.DataID = dataId;
            r.speed = 100;
            r.testtime = TimeInterval(++second, false, true, true);
            r.CreateDate = h.CreateDate.addSecs(second);
            writer.enqueue({RunTables::Permanent, r});
        }
        queued += batch;
        while (done.load() < queued)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["us_per_row"] =
        benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StoreRow_SQLite(benchmark::State &state) { storeRows(state, Backend::SQLite); }
void BM_StoreRow_PostgreSQL(benchmark::State &state) { storeRows(state, Backend::PostgreSQL); }

} // namespace

BENCHMARK(BM_RunRecord_SQLite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RunRecord_SQLite_Locked)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(3000);
BENCHMARK(BM_RunRecord_PostgreSQL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StoreRow_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreRow_PostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();
