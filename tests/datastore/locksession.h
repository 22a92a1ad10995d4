#pragma once
// Two workstations whose statements interleave on one PostgreSQL server: each runs its part on a thread
// with a connection of its own, while the test holds a lock on a third connection that stops one of them
// at a chosen statement. The test waits until a part has ended or waits for a lock (pg_stat_activity),
// never for the clock.
#include "datastore/connection.h"
#include "datastore/sqlexec.h"

#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kvtest {

class LockSession {
public:
    // body runs on the session's thread with its connection and says what came of it.
    LockSession(const kv::ConnectionDescription &d, const QString &name, std::function<QString(QSqlDatabase)> body)
        : thread_([this, d, name, body = std::move(body)] {
              QString out;
              try {
                  QSqlDatabase db = kv::openConnection(name, d, QString());
                  const auto dialect = kv::makeDialect(d.backend);
                  pid_ = kv::scalar(db, *dialect, QStringLiteral("SELECT pg_backend_pid()"))->toInt();
                  out = body(db);
              } catch (const kv::DbError &e) {
                  out = e.text();
              }
              kv::closeConnection(name);
              outcome_ = out;
              done_ = true;
          })
    {
    }
    ~LockSession() { join(); }
    LockSession(const LockSession &) = delete;
    LockSession &operator=(const LockSession &) = delete;

    bool done() const { return done_; }
    // What the body answered (or the database error it threw); read once done() or after join().
    QString outcome()
    {
        join();
        return outcome_;
    }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // The session's server process, once its connection is open (0 before).
    int pid() const { return pid_; }

    // True when the session is waiting for a lock another connection holds (asked on monitor).
    bool waitsForLock(const QSqlDatabase &monitor) const
    {
        if (pid_ == 0)
            return false;
        const auto dialect = kv::makeDialect(kv::Backend::PostgreSQL);
        const auto type = kv::scalar(monitor, *dialect,
                                     QStringLiteral("SELECT wait_event_type FROM pg_stat_activity WHERE pid = :pid"),
                                     {{QStringLiteral("pid"), pid_.load()}});
        return type && type->toString() == QLatin1String("Lock");
    }
    // Waits until the session has ended or waits for a lock; false when neither happened in a minute.
    bool settled(const QSqlDatabase &monitor) const
    {
        return waitUntil([&] { return done() || waitsForLock(monitor); });
    }

    static bool waitUntil(const std::function<bool()> &state)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!state()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QThread::msleep(2); // between two looks at the state, not a wait for a delay
        }
        return true;
    }

private:
    std::atomic<int> pid_{0};
    std::atomic<bool> done_{false};
    QString outcome_;
    std::thread thread_;
};

} // namespace kvtest
