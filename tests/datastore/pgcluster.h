#pragma once
// A private PostgreSQL cluster whose log-ins need a password (scram-sha-256), as a lab's server has:
// started on a free loopback port as the object is made, stopped and removed with it.
#include "datastore/connection.h"

#include <privatecluster.h>

#include <QString>

namespace kvtest {

class PasswordCluster {
public:
    explicit PasswordCluster(QString password = QStringLiteral("lab pass;2012"));

    // Skips (KV_PG_OPTOUT=1) or fails the current test when the cluster did not start; use first:
    //   if (!cluster.available()) return;
    bool available() const;

    int port() const { return cluster_.port(); }
    QString user() const { return cluster_.user(); }
    QString password() const { return cluster_.password(); }
    // A password log-in to the named database on this cluster.
    kv::ConnectionDescription description(const QString &database) const { return cluster_.description(database); }
    // Creates an empty database (throws kv::DbError).
    void createDatabase(const QString &name);

private:
    PrivateCluster cluster_;
    bool started_ = false;
};

} // namespace kvtest
