#pragma once
// A PostgreSQL cluster of one test alone (scripts/pg-cluster), for a test that stops and starts its server:
// the cluster the other db tests share is never stopped.
#include "datastore/connection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace kvtest {

class PrivateCluster {
public:
    ~PrivateCluster()
    {
        if (!dir_.isEmpty())
            run({QStringLiteral("stop"), dir_});
    }
    bool start()
    {
        // Directly under /tmp: the server's own user must reach it.
        dir_ = QStringLiteral("/tmp/kv-outage-%1-%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->bounded(1000000));
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = 55000 + int(QRandomGenerator::global()->bounded(5000));
            if (run({QStringLiteral("start"), dir_, QString::number(port_)}))
                return true;
            run({QStringLiteral("stop"), dir_});
        }
        return false;
    }
    // A fast shutdown: the server ends every session, as a restart or a dropped network does.
    bool halt() { return run({QStringLiteral("halt"), dir_}); }
    bool resume() { return run({QStringLiteral("resume"), dir_}); }
    kv::ConnectionDescription description(const QString &database) const
    {
        kv::ConnectionDescription d;
        d.backend = kv::Backend::PostgreSQL;
        d.host = QStringLiteral("127.0.0.1");
        d.port = port_;
        d.database = database;
        d.user = QStringLiteral("kvtest");
        return d;
    }
    QString output;

private:
    bool run(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster"), args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        output = QString::fromLocal8Bit(p.readAll());
        return ok;
    }
    QString dir_;
    int port_ = 0;
};

} // namespace kvtest
