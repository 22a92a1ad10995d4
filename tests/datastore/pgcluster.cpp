/*
 * Wraps a PrivateCluster whose server is started in the constructor, with password log-ins.
 * available() reports the start, or marks the current test skipped or failed. createDatabase logs
 * in to the postgres database with the cluster's own password and creates the named database
 * there.
 */
#include "pgcluster.h"

#include "testdatabase.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace kvtest {

PasswordCluster::PasswordCluster(QString password) { started_ = cluster_.start(password); }

bool PasswordCluster::available() const
{
    if (started_)
        return true;
    if (pgOptOut()) {
        GTEST_MESSAGE_AT_(__FILE__, __LINE__, "KV_PG_OPTOUT=1: PostgreSQL cases skipped by hand",
                          ::testing::TestPartResult::kSkip);
        return false;
    }
    const std::string why =
        "the private PostgreSQL cluster with password log-ins did not start: " + cluster_.output.toStdString();
    // GTEST_MESSAGE_AT_ records the failure but does not leave the test, so callers must return
    // when this gives false.
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, why.c_str(), ::testing::TestPartResult::kFatalFailure);
    return false;
}

void PasswordCluster::createDatabase(const QString &name)
{
    kv::TemporaryConnection c(description(QStringLiteral("postgres")), password());
    QSqlQuery q(c.db());
    // The name is double-quoted so that PostgreSQL keeps its letter case.
    if (!q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)))
        throw kv::DbError(q.lastError());
}

} // namespace kvtest
