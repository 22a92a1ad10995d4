#pragma once
// A private PostgreSQL cluster whose log-ins need a password (scram-sha-256), as a lab's server has:
// started by scripts/pg-cluster on a free loopback port, stopped and removed with this object. Its folder
// starts with KV_PG_PRIVATE_PREFIX (default: the temporary folder's "kv-pgpw-").
#include "datastore/connection.h"

#include <QString>

namespace kvtest {

class PasswordCluster {
public:
    explicit PasswordCluster(QString password = QStringLiteral("lab pass;2012"));
    ~PasswordCluster();
    PasswordCluster(const PasswordCluster &) = delete;
    PasswordCluster &operator=(const PasswordCluster &) = delete;

    // Skips (KV_PG_OPTOUT=1) or fails the current test when the cluster did not start; use first:
    //   if (!cluster.available()) return;
    bool available() const;

    int port() const { return port_; }
    QString user() const { return QStringLiteral("kvtest"); }
    QString password() const { return password_; }
    // A password log-in to the named database on this cluster.
    kv::ConnectionDescription description(const QString &database) const;
    // Creates an empty database (throws kv::DbError).
    void createDatabase(const QString &name);

private:
    QString dir_;
    QString password_;
    int port_ = 0;
    QString error_;
};

} // namespace kvtest
