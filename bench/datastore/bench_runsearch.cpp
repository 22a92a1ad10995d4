// Finding stored runs and reading one back for display on a large SQLite database: 10,000 runs holding
// 10,000,000 raw-data rows, one run with 100,000 rows. The figures to read are the wall times per
// iteration: a search must answer in well under a second, reading the big run in under two.
//
// The database is generated once (one transaction, one prepared insert per run that makes its rows) into
// <temp>/kv-bench-runsearch and reused by later runs; KV_BENCH_REGENERATE=1 builds it again.
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "datastore/runsearch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kv;

namespace {

// The sizes of the generated database. Changing any of them without changing kMarker makes a
// cached database of the old size count as current and be reused.
constexpr int kRuns = 10'000;
constexpr qint64 kRawRows = 10'000'000;
constexpr int kBigRunRows = 100'000;
constexpr int kInstruments = 50;
constexpr int kTemplates = 200;
// The marker file is written only after the generating transaction commits, so a folder whose
// generation stopped part way has no marker and is rebuilt on the next start.
const QString kMarker = QStringLiteral("complete-10000-10000000-v1");

// Nobody listens to the window messages here.
class NoWindow final : public Dispatcher {
public:
    // Every message is answered with 0.
    qintptr send(int, qintptr, qintptr) override { return 0; }
};

// The shared fixture: the data module on the cached database.
struct BigDatabase {
    // A fixed folder under the temporary directory, so the database outlives the process and later
    // runs reuse it.
    QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("kv-bench-runsearch"));
    SharedState state;
    LogDialogs dialogs;
    NoWindow dispatcher;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<StoredRunSearch> search;
    // Filled from the lowest DataID, which is taken as the run generate inserts first: the one
    // given kBigRunRows rows.
    int bigRun = 0;
    QString error;

    BigDatabase()
    {
        // Any value of KV_BENCH_REGENERATE, not only 1, forces a rebuild.
        const bool cached = QFile::exists(QDir(folder).filePath(kMarker)) && !qEnvironmentVariableIsSet("KV_BENCH_REGENERATE");
        if (!cached) {
            // Clears whatever an unfinished or outdated generation left behind before the data
            // module creates a fresh database.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        dm = std::make_unique<TQorDataModule1>(state, dialogs, [] { return StoredConnection{}; }, folder, QStringLiteral("bench.search"));
        if (!dm->DatabaseConnected()) {
            error = QStringLiteral("the SQLite database could not be opened");
            return;
        }
        try {
            if (!cached)
                generate();
            // Read on every start, cached or not; a DbError here or in generate leaves error set
            // and search null, which the benchmarks check first.
            bigRun = scalar(dm->connection(), *dm->dialect(), QStringLiteral("SELECT MIN(DataID) FROM qor_testhdr"))->toInt();
        } catch (const DbError &e) {
            error = e.text();
            return;
        }
        search = std::make_unique<StoredRunSearch>(*dm, dialogs, dispatcher);
    }

    void generate()
    {
        QElapsedTimer t;
        t.start();
        QSqlDatabase db = dm->connection();
        const Dialect &d = *dm->dialect();
        static const char *const customers[] = {"Acme Lubricants", "50%_off Oils", "Northern Resins", "Delta Coatings", "Blue Fluids"};
        static const char *const fluids[] = {"Glycerol", "Gear oil 80W", "Drilling mud", "Latex paint", "Honey"};
        // All 10,000 headers and 10,000,000 rows go into this one transaction; the marker below is
        // only written once it has committed.
        WriteTransaction tx(db, d);
        QSqlQuery header(db);
        header.prepare(QStringLiteral("INSERT INTO qor_testhdr (ser_num, test_num, product, customer, location, fluid, geometry, tqmult, "
                                      "CreatedBy, CreateDate, testtype, TestId) VALUES (?, ?, ?, ?, ?, ?, 'B1', 1, ?, ?, ?, ?)"));
        // Every raw row of one run in one statement: rows numbered 1..n by a recursive sub-select.
        QSqlQuery rows(db);
        // Bound in order: row count, DataID, CreateDate. Each row is half a second on from the
        // last, so i = 7321 gives 1 h, (7321 / 120) % 60 = 1 min, (7321 / 2) % 60 = 0 s and (7321
        // % 2) * 5 = 5 tenths, written "01:01:00.5".
        rows.prepare(QStringLiteral(
            "INSERT INTO qor_rawdata (DataID, viscosity, torque, speed, temperature, pressure, sstress, srate, bathtemp, dataint, docalc, "
            "testtime, rawdata, CreateDate) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "SELECT ?, 1000.0 + (i % 250) * 0.5, 40.0 + (i % 50), 100.0, 25.0 + (i % 10) * 0.1, 14, 170.2, 170.23, 25.0, '00:00.5', 0, "
            "printf('%02d:%02d:%02d.%d', i / 7200, (i / 120) % 60, (i / 2) % 60, (i % 2) * 5), 'R 0456 01000 00253 0014 0250', ? FROM n"));
        const QDateTime t0(QDate(2025, 1, 1), QTime(8, 0));
        // Run 0 takes kBigRunRows; the other 9,999 runs share the remaining 9,900,000.
        qint64 left = kRawRows - kBigRunRows;
        for (int run = 0; run < kRuns; ++run) {
            // Runs start 50 minutes apart, so each test_num built from the time below is
            // different.
            const QDateTime when = t0.addSecs(qint64(run) * 3000);
            // The serial is zero-padded to three digits and cycles through 50 instruments, so
            // "VKT-017" is the serial of runs 17, 67, 117 and so on: 200 runs in all.
            header.addBindValue(QStringLiteral("VKT-%1").arg(run % kInstruments, 3, 10, QLatin1Char('0')));
            header.addBindValue(when.toString(QStringLiteral("yyMMddHHmmss")));
            header.addBindValue(QStringLiteral("Product %1").arg(run % 97));
            header.addBindValue(QLatin1String(customers[run % 5]));
            header.addBindValue(QStringLiteral("Lab %1").arg(run % 7));
            header.addBindValue(QLatin1String(fluids[run % 5]));
            header.addBindValue(QStringLiteral("operator%1").arg(run % 11));
            header.addBindValue(d.dateTimeValue(when));
            header.addBindValue(1 + run % 3);
            header.addBindValue(1 + run % kTemplates);
            if (!header.exec())
                throw DbError(header.lastError());
            const int dataId = header.lastInsertId().toInt();
            // Each run takes what is left divided by the runs still to come, so the last run takes
            // the rest and the total is exactly kRawRows. For example, run 1 gets 9,900,000 /
            // 9,999 = 990 rows.
            const qint64 n = run == 0 ? kBigRunRows : left / (kRuns - run);
            if (run > 0)
                left -= n;
            rows.addBindValue(n);
            rows.addBindValue(dataId);
            rows.addBindValue(d.dateTimeValue(when));
            if (!rows.exec())
                throw DbError(rows.lastError());
        }
        tx.commit();
        QFile marker(QDir(folder).filePath(kMarker));
        marker.open(QIODevice::WriteOnly);
        // Generation time is only reported on stderr; it is not part of any benchmark's figures.
        std::fprintf(stderr, "generated %d runs and %lld raw rows in %.1f s\n", kRuns, static_cast<long long>(kRawRows), double(t.elapsed()) / 1000.0);
    }
};

BigDatabase &big()
{
    // Built on first use, before the first timed loop, and shared by every benchmark in the
    // process.
    static BigDatabase db;
    return db;
}

void runSearch(benchmark::State &state, const DataSearchRequest &r)
{
    BigDatabase &b = big();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toStdString().c_str());
        return;
    }
    int found = 0;
    for (auto _ : state) {
        if (!b.search->FillDataTree(r)) {
            state.SkipWithError("the search failed");
            return;
        }
        // Overwritten on each iteration; the count from the last search is the one reported.
        found = b.search->grid().rowCount();
    }
    state.counters["runs_found"] = found;
}

QStringList edits(int index, const QString &text)
{
    // Seven edit texts, all empty except the one at index.
    QStringList e(7, QString());
    e[index] = text;
    return e;
}

// Every connective between the edits is "and".
const QStringList kAnds(7, QStringLiteral("and"));

void BM_SearchBySerialNumber(benchmark::State &state)
{
    runSearch(state, findDataRequest(edits(0, QStringLiteral("VKT-017")), kAnds, {}, {}, {}));
}

void BM_SearchByTemplate(benchmark::State &state)
{
    runSearch(state, findDataRequest(edits(0, QString()), kAnds, {}, {2, QStringLiteral("Template, ID=43")}, {}));
}

void BM_SearchSerialAndAllQuickTests(benchmark::State &state)
{
    runSearch(state, findDataRequest(edits(0, QStringLiteral("VKT-017")), kAnds, {}, {1, QStringLiteral("All Quick Tests")}, {}));
}

void BM_SearchCustomerWithWildcards(benchmark::State &state)
{
    // The text holds LIKE's % and _ characters, and it matches the customer named "50%_off Oils",
    // which is given to every fifth run.
    runSearch(state, findDataRequest(edits(3, QStringLiteral("50%_off")), kAnds, {}, {}, {}));
}

void BM_SearchEveryRun(benchmark::State &state)
{
    // With no criteria, the search returns all 10,000 runs.
    runSearch(state, findDataRequest(edits(0, QString()), kAnds, {}, {}, {}));
}

// Reading the 100,000-row run into the datasets the data and graph view shows.
void BM_LoadStoredRun100k(benchmark::State &state)
{
    BigDatabase &b = big();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toStdString().c_str());
        return;
    }
    for (auto _ : state)
        loadStoredRun(*b.dm, b.dialogs, b.bigRun);
    // Read after the last load, so it should show the 100,000 rows of the big run.
    state.counters["rows"] = b.dm->Query_RawData().rowCount();
}

} // namespace

// Real time, because each search waits on SQLite's file reads.
BENCHMARK(BM_SearchBySerialNumber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchByTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchSerialAndAllQuickTests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchCustomerWithWildcards)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchEveryRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStoredRun100k)->Unit(benchmark::kMillisecond)->UseRealTime();
