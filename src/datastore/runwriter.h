#pragma once
// A run's writer: the rows a run takes, and the changes its end makes, go into one ordered queue that a
// thread of its own writes on a connection of its own. Neither the run nor the window waits for a statement:
// a database that refuses rows or answers late only makes the queue longer; the writer tries again until
// the database takes them, in order, each once.
//
//   RunWriter w;  w.onDone = ...;  w.onRefused = ...;    // called on the owner's thread
//   w.setTarget(ConnectionSettings::of(db, backend));
//   qint64 ticket = w.enqueue({RunTables::Permanent, row});
#include "datastore/connection.h"
#include "datastore/rundata.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

namespace kv {

// A Quick Steps run's staged rows moved to the run's tables (in one transaction).
struct StagedMove {
    int dataId = 0;
};
// The template (or program) a run used marked "used".
struct TemplateMark {
    int testtype = 0;
    int testid = 0;
};
using RunJobWork = std::variant<RawDataRow, PLDataRow, StagedMove, TemplateMark>;

struct RunJob {
    RunTables tables = RunTables::Permanent;
    RunJobWork work;
    // The row may be stored already (its insert's answer was lost, or it comes back from a file): it is
    // looked for before it is written.
    bool uncertain = false;
};

class RunWriter final : public QObject {
    Q_OBJECT
public:
    explicit RunWriter(QObject *parent = nullptr);
    // Stops the thread once the statement under way has ended; jobs still queued are dropped (the owner
    // keeps them in its file).
    ~RunWriter() override;
    // The same, now: returns how many jobs were left (the last ones queued). Nothing is written after it.
    int stop();
    // The same, for the program's close: a statement still under way after cancelAfterMs (real time) is
    // cancelled through the writer's connection, so a database that does not answer cannot hold the close.
    int stopCancelling(int cancelAfterMs);

    // The database the writer opens its own connection to; a new target is used from the next job on.
    void setTarget(const ConnectionSettings &target);
    bool hasTarget() const;
    // How long the writer waits before it tries a refused job again (real milliseconds).
    void setRetryMs(int ms);

    // Queues a job behind every job queued before it; returns its ticket (tickets count up from 1).
    qint64 enqueue(RunJob job);
    // Jobs queued and not yet done.
    int pending() const;

    // On the owner's thread, in queue order: a job is done (a row as stored: values fitted, seq set; a row
    // found already stored comes back as it was queued).
    std::function<void(qint64 ticket, const RunJob &done)> onDone;
    // On the owner's thread: the job's attempt failed (the database's words); it is tried again.
    std::function<void(qint64 ticket, const QString &why)> onRefused;
    // On the owner's thread, in queue order: the database will never take the job as it is (the program's
    // own value check, a constraint or data error). It leaves the queue, so the jobs behind it go on; the
    // owner keeps it with its reason.
    std::function<void(qint64 ticket, const RunJob &job, const QString &why)> onSetAside;

private:
    enum class Outcome { Done, Refused, Lasting };
    void run();
    // One attempt at the front job (why says why it failed).
    Outcome attempt(RunJob &job, RunJob &done, QString &why);
    void closeConnection();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RunJob> queue_;
    qint64 frontTicket_ = 1; // ticket of queue_.front()
    qint64 nextTicket_ = 1;
    bool stop_ = false;
    bool ended_ = false; // the thread has left its loop and closed its connection
    std::condition_variable endedWake_;
    int retryMs_ = 1000;
    std::shared_ptr<const ConnectionSettings> target_;
    // Writer thread only.
    std::shared_ptr<const ConnectionSettings> openTarget_;
    QString connectionName_;
    std::unique_ptr<Dialect> dialect_;
    std::unique_ptr<RunDataStore> store_;
    std::thread thread_;
};

} // namespace kv
