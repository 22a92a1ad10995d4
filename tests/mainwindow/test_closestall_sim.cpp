// The program closed during a run while its database does not answer: a SQLite file another connection
// keeps locked (BEGIN IMMEDIATE), and a PostgreSQL server whose every process is stopped (SIGSTOP). The
// close is asked by the window (its question answered Yes) and by SIGTERM, to a program process built as
// main() builds it, on vkt-sim. The program ends, no modal box waits, every row the run took is in the
// database or in the rows file, and the log says what was not saved.
#include "closequestion.h"
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "datastore/connection.h"
#include "datastore/runjournal.h"
#include "datastore/sqlexec.h"
#include "instrument/serialline.h"
#include "privatecluster.h"
#include "simprocess.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace kv::sim;

namespace {

// Far past the few seconds the close takes: only a close that waits for the database goes past it.
constexpr int close_bound_ms = 30000;

enum class Asked { Window, Sigterm };
struct StallCase {
    const char *name;
    kv::Backend backend;
    Asked asked;
};
void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }

class CloseStalled : public ::testing::TestWithParam<StallCase> {};

// The lines of the program's report that start with key (without it).
QStringList reported(const QStringList &lines, const QString &key)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(key + QLatin1Char(' ')))
            out << l.mid(key.size() + 1);
    return out;
}

// Reads the program's report until key appears or the program ends.
bool readUntil(QProcess &p, QStringList &lines, const QString &key)
{
    QElapsedTimer waited;
    waited.start();
    while (reported(lines, key).isEmpty() && p.state() == QProcess::Running && waited.elapsed() < 120000) {
        p.waitForReadyRead(200);
        while (p.canReadLine())
            lines << QString::fromUtf8(p.readLine()).trimmed();
    }
    return !reported(lines, key).isEmpty();
}

TEST_P(CloseStalled, TheProgramEndsWithEveryRowKeptAndSaysWhatWasNotSaved)
{
    const StallCase &c = GetParam();
    kvtest::TempEnv env;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--serial", "SIM0001", "--fluid", "newtonian:500", "--step-per-poll"})) << sim.error().toStdString();
    {
        QSettings s(kv::userSettingsPath(), QSettings::IniFormat);
        s.setValue(QLatin1String(kv::extra_ports_key), QStringList{sim.portPath() + QStringLiteral("|usb|SIM0001")});
    }
    kvtest::PrivateCluster cluster;
    if (c.backend == kv::Backend::PostgreSQL) {
        ASSERT_TRUE(cluster.start()) << cluster.output.toStdString();
        {
            kv::TemporaryConnection admin(cluster.description(QStringLiteral("postgres")), {});
            kv::execSql(admin.db(), admin.dialect(), QStringLiteral("CREATE DATABASE kvclose"));
        }
        kv::LogDialogs quiet;
        kv::RegIniSettings settings(quiet);
        ASSERT_TRUE(settings.SaveConnection1(kv::storedConnection(cluster.description(QStringLiteral("kvclose")), {})));
    }

    QProcess program;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv-endrig"), {QStringLiteral("stall")});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();
    QStringList lines;
    ASSERT_TRUE(readUntil(program, lines, QStringLiteral("RUNNING"))) << lines.join('\n').toStdString();
    const int dataId = reported(lines, QStringLiteral("RUNNING")).value(0).toInt();

    // The database stops answering while the run goes on.
    std::unique_ptr<kv::TemporaryConnection> locker;
    if (c.backend == kv::Backend::SQLite) {
        kv::ConnectionDescription d;
        d.backend = kv::Backend::SQLite;
        d.database = reported(lines, QStringLiteral("DB")).value(0);
        locker = std::make_unique<kv::TemporaryConnection>(d, QString());
        kv::execSql(locker->db(), locker->dialect(), QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        ASSERT_TRUE(cluster.pause());
    }
    ASSERT_TRUE(readUntil(program, lines, QStringLiteral("KEPT"))) << lines.join('\n').toStdString();

    QElapsedTimer closing;
    closing.start();
    if (c.asked == Asked::Sigterm)
        ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    else
        program.write("CLOSE\n");
    const bool ended = program.waitForFinished(close_bound_ms);
    const qint64 took = closing.elapsed();
    // The database answers again, whatever came of the close.
    if (locker)
        locker->db().rollback();
    cluster.unpause();
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    for (const QByteArray &l : program.readAllStandardOutput().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromUtf8(l).trimmed();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    std::fputs(qPrintable(errors), stderr);
    std::printf("The close took %lld ms.\n", took);
    SCOPED_TRACE(lines.join('\n').toStdString());
    ASSERT_TRUE(ended) << "the program did not end within " << close_bound_ms << " ms of the close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // No box the close would wait on: the window's question is the only one asked.
    QStringList modal;
    for (const QString &b : reported(lines, QStringLiteral("BOX")))
        if (b.startsWith(QLatin1String("modal ")))
            modal << b.mid(6);
    const QStringList files = reported(lines, QStringLiteral("FILE"));
    ASSERT_FALSE(files.isEmpty()) << "no rows file keeps the rows that waited";
    if (c.asked == Asked::Window) {
        ASSERT_EQ(modal.size(), 1) << modal.join('\n').toStdString();
        EXPECT_TRUE(kvtest::isCloseQuestion(modal[0]));
        EXPECT_TRUE(modal[0].contains(QLatin1String("rows wait for the database"))) << modal[0].toStdString();
        EXPECT_TRUE(modal[0].contains(files[0])) << "the question does not say where the rows are kept";
    } else {
        EXPECT_TRUE(modal.isEmpty()) << modal.join('\n').toStdString();
    }

    // Every row the run took is in its test or in the rows file.
    const auto taken = reported(lines, QStringLiteral("TAKEN"));
    ASSERT_FALSE(taken.isEmpty());
    QSet<QString> rows;
    int inFile = 0;
    for (const QString &f : files) {
        QString why;
        const auto contents = kv::RunRowsJournal::read(f, &why);
        ASSERT_TRUE(contents) << f.toStdString() << ": " << why.toStdString();
        EXPECT_EQ(contents->dataId, dataId);
        for (const kv::RunJob &j : contents->jobs)
            if (const auto *raw = std::get_if<kv::RawDataRow>(&j.work)) {
                rows.insert(raw->testtime);
                ++inFile;
            }
    }
    EXPECT_GT(inFile, 0);
    {
        kv::ConnectionDescription d;
        if (c.backend == kv::Backend::SQLite) {
            d.backend = kv::Backend::SQLite;
            d.database = reported(lines, QStringLiteral("DB")).value(0);
        } else {
            d = cluster.description(QStringLiteral("kvclose"));
        }
        kv::TemporaryConnection check(d, QString());
        QSqlQuery q = kv::execSql(check.db(), check.dialect(), QStringLiteral("SELECT testtime FROM qor_rawdata WHERE DataID = :id"),
                                  {{QStringLiteral("id"), dataId}});
        while (q.next())
            rows.insert(q.value(0).toString());
    }
    EXPECT_EQ(rows.size(), taken[0].toInt()) << "rows the run took are neither stored nor kept";

    // The log says what the close did not save, and where the rows are.
    const QString logFile = reported(lines, QStringLiteral("LOG")).value(0);
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << logFile.toStdString();
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains(QLatin1String("Action: Program close"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(files[0])) << logText.toStdString();
    EXPECT_TRUE(logText.contains(QLatin1String("qor_favtests"))) << logText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CloseStalled,
    ::testing::Values(StallCase{"LockedSQLiteClosedByTheWindow", kv::Backend::SQLite, Asked::Window},
                      StallCase{"LockedSQLiteEndedBySigterm", kv::Backend::SQLite, Asked::Sigterm},
                      StallCase{"StoppedPostgreSQLClosedByTheWindow", kv::Backend::PostgreSQL, Asked::Window},
                      StallCase{"StoppedPostgreSQLEndedBySigterm", kv::Backend::PostgreSQL, Asked::Sigterm}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
