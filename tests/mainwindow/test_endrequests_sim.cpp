// The program ended from outside during a run on vkt-sim: a real SIGTERM, SIGINT or SIGHUP to a program
// process built as main() builds it, and an application quit that leaves the window open (as the session
// manager's end does). Each runs the close sequence: the run completed and stored, the motor stopped,
// the port closed, and the program ends normally.
#include "core/reginisettings.h"
#include "instrument/serialline.h"
#include "simprocess.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace kv::sim;

namespace {

struct EndCase {
    const char *name;
    int signo; // 0: the application's event loop is ended without closing the window
};
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class EndRequests : public ::testing::TestWithParam<EndCase> {};

// The line of the program's report that starts with key (without it), or nullopt.
std::optional<QStringList> reported(const QStringList &lines, const QString &key)
{
    for (const QString &l : lines)
        if (l.startsWith(key + QLatin1Char(' ')))
            return l.mid(key.size() + 1).split(QLatin1Char(' '));
    return std::nullopt;
}

TEST_P(EndRequests, TheRunIsStoredTheMotorStoppedAndThePortClosed)
{
    const EndCase &c = GetParam();
    kvtest::TempEnv env;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--serial", "SIM0001", "--fluid", "newtonian:500", "--step-per-poll"})) << sim.error().toStdString();
    {
        QSettings s(kv::userSettingsPath(), QSettings::IniFormat);
        s.setValue(QLatin1String(kv::extra_ports_key), QStringList{sim.portPath() + QStringLiteral("|usb|SIM0001")});
    }

    QProcess program;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(pe);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv-endrig"),
                  c.signo ? QStringList() : QStringList{QStringLiteral("exit")});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    QStringList lines;
    QElapsedTimer waited;
    waited.start();
    while (!reported(lines, QStringLiteral("RUNNING")) && program.state() == QProcess::Running && waited.elapsed() < 60000) {
        program.waitForReadyRead(200);
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).trimmed();
    }
    ASSERT_TRUE(reported(lines, QStringLiteral("RUNNING"))) << lines.join(QLatin1Char('\n')).toStdString();
    if (c.signo) {
        ASSERT_EQ(::kill(pid_t(program.processId()), c.signo), 0);
    }
    ASSERT_TRUE(program.waitForFinished(60000));
    for (const QByteArray &l : program.readAllStandardOutput().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromUtf8(l).trimmed();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    std::fputs(qPrintable(errors), stderr);
    SCOPED_TRACE(lines.join(QLatin1Char('\n')).toStdString());
    // Every query and model lets go of the database before its connection is removed.
    EXPECT_FALSE(errors.contains(QStringLiteral("still in use"))) << errors.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program was ended by the signal itself";
    EXPECT_EQ(program.exitCode(), 0);

    // The run was completed before the port closed, and the motor stop went out.
    const auto atClose = reported(lines, QStringLiteral("PORTCLOSE"));
    ASSERT_TRUE(atClose) << "the close sequence did not run";
    EXPECT_EQ(atClose->value(0), QStringLiteral("0")) << "a run was still going when the port closed";
    const int rowsAtClose = atClose->value(1).toInt();
    EXPECT_GE(rowsAtClose, 3);
    EXPECT_EQ(reported(lines, QStringLiteral("ENDED")).value_or(QStringList()), (QStringList{"0", "0"})) << "port left open";
    QByteArray lastSpeed;
    for (const QByteArray &f : sim.frames())
        if (f.startsWith("PW"))
            lastSpeed = f;
    EXPECT_TRUE(lastSpeed.startsWith("PW00000")) << "the last speed asked for is " << lastSpeed.toStdString();

    // Every row taken is stored, and no more came after the close.
    const auto dataId = reported(lines, QStringLiteral("RUNNING"));
    const auto file = reported(lines, QStringLiteral("DB"));
    ASSERT_TRUE(file);
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file->join(QLatin1Char(' ')));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM qor_rawdata WHERE DataID = :id")));
        q.bindValue(QStringLiteral(":id"), dataId->value(0).toInt());
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), rowsAtClose);
    }
    QSqlDatabase::removeDatabase(name);
}

INSTANTIATE_TEST_SUITE_P(Requests, EndRequests,
                         ::testing::Values(EndCase{"SIGTERM", SIGTERM}, EndCase{"SIGINT", SIGINT}, EndCase{"SIGHUP", SIGHUP},
                                           EndCase{"quitWithoutClosingTheWindow", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
