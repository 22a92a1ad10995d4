// Exporting a long run to Excel through the report library, as the program does (a separate process
// loads libdravix.so and answers its dialogs; see tools/dravix-harness). Reported per run length:
// wall time, rows per second and the exporting process's peak resident memory, next to the time the
// database needs just to read the same rows. Memory must stay flat as runs grow: the growth
// benchmark fails when 100,000 rows need much more memory than 10,000.
#include "fixturedb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString dbFile;
    QString connection;           // as the program passes it
    std::map<int, int> runOfRows; // rows -> data id

    Fixture()
    {
        dbFile = dir.filePath(QStringLiteral("bench.db"));
        const kvtest::SqliteDatabase s = kvtest::createSqliteDatabase(dbFile, QStringLiteral("bench-writer"));
        connection = s.connectionText;
        const auto dialect = kv::makeDialect(kv::Backend::SQLite);
        for (int rows : {10000, 100000})
            runOfRows[rows] = kvtest::addLongRun(s.db, *dialect, rows);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

struct ChildResult {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
};

// Runs the harness for one export and returns its wall time and peak resident memory.
ChildResult exportOnce(const char *kind, int rows)
{
    Fixture &f = fixture();
    const QByteArray out = f.dir.filePath(QStringLiteral("out-%1-%2.xlsx").arg(QLatin1String(kind)).arg(rows)).toUtf8();
    const QByteArray db = f.connection.toUtf8();
    const QByteArray id = QByteArray::number(f.runOfRows.at(rows));
    const char *argv[] = {DRAVIX_HARNESS,  "--lib",    DRAVIX_LIBRARY, "--export",  kind, "--db",
                          db.constData(),  "--testid", id.constData(), "--axis-y2", "1",  "--save-as",
                          out.constData(), nullptr};
    QFile::remove(QString::fromUtf8(out));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ChildResult r;
    QElapsedTimer t;
    t.start();
    // The harness's own report of what it saw is not wanted here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, DRAVIX_HARNESS, &quiet, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = t.nsecsElapsed() / 1e9;
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && QFile::exists(QString::fromUtf8(out));
    return r;
}

void runExport(benchmark::State &state, const char *kind)
{
    const int rows = int(state.range(0));
    ChildResult last;
    for (auto _ : state) {
        last = exportOnce(kind, rows);
        if (!last.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = double(last.peakKb) / 1024.0;
}

void BM_ExportRawDataWorkbook(benchmark::State &state) { runExport(state, "raw"); }
void BM_ExportFullReport(benchmark::State &state) { runExport(state, "all"); }

// Only reading the rows the raw-data workbook is written from, in the same order.
void BM_DatabaseReadOnly(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Fixture &f = fixture();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-reader"));
    db.setDatabaseName(f.dbFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT viscosity, speed, torque, sstress, srate, temperature, dataint, CreateDate, bathtemp, "
            "pressure, testtime, rawdata FROM qor_rawdata WHERE DataID = ? ORDER BY seq ASC"));
        q.addBindValue(f.runOfRows.at(rows));
        q.exec();
        double sum = 0;
        int n = 0;
        while (q.next()) {
            for (int c = 0; c < 12; ++c)
                sum += q.value(c).toString().size();
            ++n;
        }
        benchmark::DoNotOptimize(sum);
        if (n != rows)
            state.SkipWithError("wrong row count");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
    db.close();
    db = {};
    QSqlDatabase::removeDatabase(QStringLiteral("bench-reader"));
}

// Peak memory of the full report at 10,000 and at 100,000 rows: the rows are streamed, so ten times
// the rows may cost only a little more memory.
void BM_ExportMemoryGrowth(benchmark::State &state)
{
    ChildResult small, large;
    for (auto _ : state) {
        small = exportOnce("all", 10000);
        large = exportOnce("all", 100000);
        if (!small.ok || !large.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        state.SetIterationTime(small.seconds + large.seconds);
    }
    const double growthMb = double(large.peakKb - small.peakKb) / 1024.0;
    state.counters["peak_rss_10k_MB"] = double(small.peakKb) / 1024.0;
    state.counters["peak_rss_100k_MB"] = double(large.peakKb) / 1024.0;
    state.counters["growth_MB"] = growthMb;
    if (growthMb > 24)
        state.SkipWithError("peak memory grows with the number of rows");
}

} // namespace

BENCHMARK(BM_DatabaseReadOnly)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportRawDataWorkbook)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFullReport)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMemoryGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
