#pragma once
// A PostgreSQL cluster of one test alone (scripts/pg-cluster), for a test that stops and starts its server,
// or whose log-ins need a password: the cluster the other db tests share is never stopped.
#include "datastore/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <csignal>

#include <sys/types.h>

namespace kvtest {

class PrivateCluster {
public:
    PrivateCluster() = default;
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;
    ~PrivateCluster()
    {
        if (dir_.isEmpty())
            return;
        unpause(); // a paused server would not stop
        run({QStringLiteral("stop"), dir_});
    }
    // Starts it on a free loopback port. With a password every log-in needs it (scram-sha-256), as on a lab's
    // server; without one log-ins are trusted. False when it did not start (output says why).
    bool start(const QString &password = {})
    {
        password_ = password;
        // Directly under /tmp: the server's own user must reach it.
        dir_ = QStringLiteral("/tmp/kv-pg-%1-%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->bounded(1000000));
        QStringList args{QStringLiteral("start"), dir_, QString()};
        if (!password.isEmpty())
            args << password;
        // A port that happens to be taken is not a failure: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = 55000 + int(QRandomGenerator::global()->bounded(5000));
            args[2] = QString::number(port_);
            if (run(args))
                return true;
            const QString why = output;
            run({QStringLiteral("stop"), dir_});
            output = why;
        }
        port_ = 0;
        return false;
    }
    // A fast shutdown: the server ends every session, as a restart or a dropped network does.
    bool halt() { return run({QStringLiteral("halt"), dir_}); }
    bool resume() { return run({QStringLiteral("resume"), dir_}); }

    // Pauses every process of the server (SIGSTOP), as a hung server or a stalled disk holds it: connections
    // stay up and nothing answers. unpause (SIGCONT) lets it go on where it stood.
    bool pause() { return signalServer(SIGSTOP); }
    bool unpause() { return signalServer(SIGCONT); }

    int port() const { return port_; }
    QString user() const { return QStringLiteral("kvtest"); }
    QString password() const { return password_; }
    // A log-in to the named database on this cluster (with the password when it has one).
    kv::ConnectionDescription description(const QString &database) const
    {
        kv::ConnectionDescription d;
        d.backend = kv::Backend::PostgreSQL;
        d.host = QStringLiteral("127.0.0.1");
        d.port = port_;
        d.database = database;
        d.user = user();
        if (!password_.isEmpty())
            d.authentication = kv::Authentication::Password;
        return d;
    }
    // What the last call of scripts/pg-cluster printed.
    QString output;

private:
    // The postmaster (first line of its pid file) and every process it started.
    bool signalServer(int sig)
    {
        QFile pidFile(dir_ + QStringLiteral("/data/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t postmaster = pid_t(QString::fromLatin1(pidFile.readLine()).trimmed().toInt());
        if (postmaster <= 0)
            return false;
        QList<pid_t> pids{postmaster};
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (!numeric)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && pid_t(rest[1].toInt()) == postmaster)
                pids << pid;
        }
        bool ok = true;
        for (pid_t pid : pids)
            ok = ::kill(pid, sig) == 0 && ok;
        return ok;
    }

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
    QString password_;
    int port_ = 0;
};

} // namespace kvtest
