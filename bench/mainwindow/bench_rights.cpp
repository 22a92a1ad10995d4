// One rights check (Dispatcher::permits) as a click on a governed command makes it: the logged-in account
// and its rights read from the database, the policies applied to the program's own main window. Every
// click pays it, so it must stay cheap on a server across the network: the figure to read is the time of
// one check on PostgreSQL, where each statement is a round trip.
//
// PostgreSQL: a throwaway database on the server named by KV_PG_HOST / KV_PG_PORT / KV_PG_USER
// (scripts/pg-cluster start prints them). SQLite: a temporary file.
#include "core/dialogs.h"
#include "datastore/securitymanager.h"
#include "mainwindow/program.h"
#include "mainwindow/securitypart.h"
#include "testdatabase.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <QSqlQuery>

#include <memory>
#include <optional>

using namespace kv;

namespace {

// The statements the server has run in the benchmark's database: each statement the program sends outside
// a transaction is one (PREPARE, EXECUTE and DEALLOCATE each count). On SQLite there is no server to ask.
std::optional<qint64> statementsSoFar(kvtest::TestDatabase &db)
{
    if (db.backend() != Backend::PostgreSQL)
        return std::nullopt;
    QSqlQuery q(db.db());
    // The server's figures of its own connection reach the statistics once it is idle.
    if (!q.exec(QStringLiteral("SELECT pg_stat_force_next_flush()")))
        return std::nullopt;
    QSqlDatabase probe = db.connect(QStringLiteral("bench.stats"));
    QSqlQuery s(probe);
    if (!s.exec(QStringLiteral("SELECT xact_commit FROM pg_stat_database WHERE datname = current_database()")) || !s.next())
        return std::nullopt;
    return s.value(0).toLongLong();
}

void oneCheck(benchmark::State &state, Backend backend)
{
    if (backend == Backend::PostgreSQL && qEnvironmentVariable("KV_PG_HOST").isEmpty()) {
        state.SkipWithError("KV_PG_HOST is not set: start a server with scripts/pg-cluster and export its settings");
        return;
    }
    kvtest::TempEnv env;
    std::unique_ptr<kvtest::TestDatabase> db;
    try {
        db = std::make_unique<kvtest::TestDatabase>(backend);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    LogDialogs dialogs;
    PortDirectory ports{false};
    ProgramOptions options;
    options.dialogs = &dialogs;
    options.ports = &ports;
    options.security = false; // the check below is wired to the window by hand, on the benchmark's database
    options.pwhashLimits = PwhashLimits::minimum();
    Program program(options);
    SecurityManager security(program.state(), dialogs, PasswordHasher(PwhashLimits::minimum()));
    if (!security.SetupDatabase(db->db(), db->dialect())) {
        state.SkipWithError("the security tables could not be opened");
        return;
    }
    const QString pw = QStringLiteral("Bench-Admin-1");
    if (!security.createFirstAdministrator(QStringLiteral("admin"), QStringLiteral("Bench Admin"), pw, pw)) {
        state.SkipWithError("no administrator");
        return;
    }
    SecurityPart part(security, dialogs);
    part.wire(&program.window(), [] { return nullptr; }, [](const QString &) {});
    part.applyUser();
    const QString command = QStringLiteral("advglwbtn_users");
    const std::optional<qint64> before = statementsSoFar(*db);
    for (auto _ : state)
        if (!part.permits(command)) {
            state.SkipWithError("the administrator was refused");
            break;
        }
    const std::optional<qint64> after = statementsSoFar(*db);
    if (before && after && state.iterations() > 0)
        state.counters["statements"] = double(*after - *before - 1) / double(state.iterations());
}

void BM_RightsCheck_PostgreSQL(benchmark::State &state) { oneCheck(state, Backend::PostgreSQL); }
void BM_RightsCheck_SQLite(benchmark::State &state) { oneCheck(state, Backend::SQLite); }

} // namespace

BENCHMARK(BM_RightsCheck_PostgreSQL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RightsCheck_SQLite)->Unit(benchmark::kMicrosecond);
