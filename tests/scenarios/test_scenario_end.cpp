// The program ended during a run, on vkt-sim and SQLite. Closed from its window: the run is completed and
// stored and the motor stopped. Killed with SIGKILL: every row committed before the kill is there, the
// database opens cleanly, and the program (the installed binary) starts again on it.
#include "runscenario.h"
#include "closequestion.h"


#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {


TEST(EndScenario, ClosingTheWindowDuringARunCompletesAndStoresItAndStopsTheMotor)
{
    TempEnv env;
    SimProcess sim;
    int run = 0;
    std::size_t rowsAtClose = 0;
    {
        std::unique_ptr<MainRig> owned;
        ASSERT_TRUE(startOnSim(owned, env, sim, QStringLiteral("K8880001"), 200, QStringLiteral("|usb|FT8880")));
        MainRig &rig = *owned;
        makeQuickTest(rig.window(), rig.program->quickTestPart(), QStringLiteral("100"), QStringLiteral("00:10:00"),
                      QStringLiteral("Closed"));
        run = startQuickTest(rig, QStringLiteral("Closed"));
        ASSERT_GT(run, 0) << rig.dialogs.texts().join('\n').toStdString();
        ASSERT_TRUE(LinkRig::waitFor([&] { return storedRows(rig, run).size() >= 3; }, 30000));
        ASSERT_NEAR(simRpm(sim), 100.0, 0.5);

        bool runningAtPortClose = true;
        rig.window().beforePortClose = [&] {
            runningAtPortClose = rig.program->runPart().controller().runInProgress();
            rowsAtClose = storedRows(rig, run).size();
        };
        rig.dialogs.answers = {MsgButton::Yes};
        ASSERT_TRUE(rig.window().close());
        EXPECT_EQ(closeQuestionsAsked(rig.dialogs), 1) << rig.dialogs.texts().join('\n').toStdString();
        EXPECT_FALSE(runningAtPortClose) << "the run was completed before the port closed";
        EXPECT_FALSE(rig.window().link().portOpen());
    }
    EXPECT_EQ(simRpm(sim), 0.0);
    ASSERT_GE(rowsAtClose, 3u);

    // The next start finds the run with every row, all taken at its speed, and nothing running.
    MainRig again(&env);
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return again.st().vktconnected; }, 20000));
    const auto header = again.program->dataModule().runData().header(run);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->location, QStringLiteral("Lab 3"));
    const std::vector<RawDataRow> rows = storedRows(again, run);
    EXPECT_EQ(rows.size(), rowsAtClose);
    for (const RawDataRow &r : rows)
        EXPECT_NEAR(r.speed, 100.0, 0.5) << r.testtime.toStdString();
    EXPECT_FALSE(again.program->runPart().controller().runInProgress());
    EXPECT_TRUE(again.window().close());
}

// ---- killed ----

// The run's rows in the file as another reader sees them: (testtime, speed) in write order.
QList<QPair<QString, double>> committedRows(const QString &file, int dataId, QString *integrity = nullptr)
{
    QList<QPair<QString, double>> out;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (integrity && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                *integrity = q.value(0).toString();
            q.prepare(QStringLiteral("SELECT testtime, speed FROM qor_rawdata WHERE DataID = :id ORDER BY seq"));
            q.bindValue(QStringLiteral(":id"), dataId);
            if (q.exec())
                while (q.next())
                    out.append({q.value(0).toString(), q.value(1).toDouble()});
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The line of a report that starts with key (without it), or an empty text.
QString reported(const QStringList &lines, const QString &key)
{
    for (const QString &l : lines)
        if (l.startsWith(key + QLatin1Char(' ')))
            return l.mid(key.size() + 1);
    return {};
}

TEST(EndScenario, KilledDuringARunItKeepsEveryCommittedRowAndTheProgramStartsAgainOnTheDatabase)
{
    TempEnv env;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--serial", "SIM0001", "--fluid", "newtonian:500", "--step-per-poll"})) << sim.error().toStdString();
    MainRig::setExtraPorts({sim.portPath() + "|usb|SIM0001"});

    // The program with its window, data taking and compressed time, running a run at 100 rpm.
    QProcess program;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv-endrig"), {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();
    QStringList lines;
    QElapsedTimer waited;
    waited.start();
    while (reported(lines, QStringLiteral("RUNNING")).isEmpty() && program.state() == QProcess::Running && waited.elapsed() < 60000) {
        program.waitForReadyRead(200);
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).trimmed();
    }
    const int dataId = reported(lines, QStringLiteral("RUNNING")).toInt();
    ASSERT_GT(dataId, 0) << lines.join('\n').toStdString();
    const QString file = reported(lines, QStringLiteral("DB"));
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // Killed while rows keep coming: what a reader saw committed just before is what must survive.
    const auto seen = committedRows(file, dataId);
    ASSERT_GE(seen.size(), 3);
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGKILL), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);

    QString integrity;
    const auto kept = committedRows(file, dataId, &integrity);
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    ASSERT_GE(kept.size(), seen.size());
    EXPECT_EQ(kept.mid(0, seen.size()), seen);

    // The program itself starts again on that data folder, offscreen, as far as its log-in: it opened the
    // database (and saved the connection it used) and waits for the user.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcess again;
    QProcessEnvironment ae = QProcessEnvironment::systemEnvironment();
    ae.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ae.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    again.setProcessEnvironment(ae);
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvora2012"), {});
    ASSERT_TRUE(again.waitForStarted(30000)) << again.errorString().toStdString();
    const QString userIni = config.path() + QStringLiteral("/Varnok Engineering Labs/Kelvora2012.ini");
    // The connection it opened is saved in the user's settings once the database is open.
    const auto savedConnection = [&] {
        QFile f(userIni);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(file.toUtf8());
    };
    waited.restart();
    while (!savedConnection() && again.state() == QProcess::Running && waited.elapsed() < 60000)
        again.waitForFinished(100);
    EXPECT_TRUE(savedConnection()) << "the database was not opened";
    EXPECT_EQ(again.state(), QProcess::Running) << "the program ended before its log-in";
    ::kill(pid_t(again.processId()), SIGTERM);
    if (!again.waitForFinished(30000)) {
        again.kill();
        again.waitForFinished(10000);
    }
    // It changed nothing of the run.
    EXPECT_EQ(committedRows(file, dataId), kept);
}

} // namespace
