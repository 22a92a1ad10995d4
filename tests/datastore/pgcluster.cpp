#include "pgcluster.h"

#include "testdatabase.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kvtest {

namespace {

QString clusterScript() { return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster"); }

bool runScript(const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(clusterScript(), args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

} // namespace

PasswordCluster::PasswordCluster(QString password) : password_(std::move(password))
{
    const QString prefix =
        qEnvironmentVariable("KV_PG_PRIVATE_PREFIX", QDir::tempPath() + QStringLiteral("/kv-pgpw-"));
    QTemporaryDir dir(prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid()) {
        error_ = QStringLiteral("no folder for the cluster: ") + dir.errorString();
        return;
    }
    dir.setAutoRemove(false); // pg-cluster stop removes it
    dir_ = dir.path();
    // The server runs as another user when the tests run as root: it must reach its folder.
    QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther);
    // A port that happens to be taken is not a failure: try a few.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const int port = 55000 + int(QRandomGenerator::global()->bounded(5000));
        if (runScript({QStringLiteral("start"), dir_, QString::number(port), password_}, &error_)) {
            port_ = port;
        } else {
            runScript({QStringLiteral("stop"), dir_}, nullptr);
            QDir().mkpath(dir_);
        }
    }
}

PasswordCluster::~PasswordCluster()
{
    if (!dir_.isEmpty())
        runScript({QStringLiteral("stop"), dir_}, nullptr);
}

bool PasswordCluster::available() const
{
    if (port_ > 0)
        return true;
    if (pgOptOut()) {
        GTEST_MESSAGE_AT_(__FILE__, __LINE__, "KV_PG_OPTOUT=1: PostgreSQL cases skipped by hand",
                          ::testing::TestPartResult::kSkip);
        return false;
    }
    const std::string why = "the private PostgreSQL cluster with password log-ins did not start: " + error_.toStdString();
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, why.c_str(), ::testing::TestPartResult::kFatalFailure);
    return false;
}

kv::ConnectionDescription PasswordCluster::description(const QString &database) const
{
    kv::ConnectionDescription d;
    d.backend = kv::Backend::PostgreSQL;
    d.host = QStringLiteral("127.0.0.1");
    d.port = port_;
    d.database = database;
    d.user = user();
    d.authentication = kv::Authentication::Password;
    return d;
}

void PasswordCluster::createDatabase(const QString &name)
{
    kv::TemporaryConnection c(description(QStringLiteral("postgres")), password_);
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)))
        throw kv::DbError(q.lastError());
}

} // namespace kvtest
