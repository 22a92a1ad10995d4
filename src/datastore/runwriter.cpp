/*
 * Keeps a queue of run jobs that one worker thread, owning its own named database connection,
 * writes strictly in queue order. Callers add jobs and change the target under one mutex; the
 * thread copies the front job, tries it outside the lock, and removes it only once it is stored or
 * judged permanently refused. A refused job stays at the front and is tried again after retryMs_,
 * or sooner when the target changes or a stop is asked. Results go back through onDone, onRefused
 * and onSetAside, each queued to the thread that owns this object. stop and stopCancelling end the
 * thread, and the latter may cancel a statement that hangs.
 */
#include "datastore/runwriter.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>

namespace kv {

RunWriter::RunWriter(QObject *parent) : QObject(parent)
{
    // The counter is shared by every writer in the process, so each gets its own connection name,
    // "kv.runwriter.0", "kv.runwriter.1" and so on.
    static std::atomic<int> counter{0};
    connectionName_ = QStringLiteral("kv.runwriter.%1").arg(counter.fetch_add(1));
    thread_ = std::thread([this] { run(); });
}

RunWriter::~RunWriter() { stop(); }

int RunWriter::stop()
{
    {
        std::lock_guard lock(mutex_);
        // The thread checks stop_ only before taking a job and while waiting, so join below waits
        // for any statement already under way.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    // The loop breaks before it takes a job, so every job still queued is counted, including a
    // refused front job.
    return int(queue_.size());
}

int RunWriter::stopCancelling(int cancelAfterMs)
{
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
        // The lock is held across this check, so the ended_ flag set by the thread at its end
        // cannot be missed.
        if (thread_.joinable() && !endedWake_.wait_for(lock, std::chrono::milliseconds(cancelAfterMs), [this] { return ended_; })) {
            // Again until the thread has ended: it may have opened a connection since.
            do {
                // The mutex is released around each cancel so the thread can take it to set
                // ended_; a cancel is retried every 50 ms until the thread has ended.
                lock.unlock();
                cancelStatement(connectionName_);
                lock.lock();
            } while (!endedWake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return ended_; }));
        }
    }
    return stop();
}

void RunWriter::setTarget(const ConnectionSettings &target)
{
    {
        std::lock_guard lock(mutex_);
        // Settings equal by value keep the open connection and wake nobody.
        if (target_ && *target_ == target)
            return;
        // attempt compares pointers, so a new object here reopens the connection at the next job.
        target_ = std::make_shared<const ConnectionSettings>(target);
    }
    wake_.notify_all();
}

bool RunWriter::hasTarget() const
{
    std::lock_guard lock(mutex_);
    return target_ != nullptr;
}

void RunWriter::setRetryMs(int ms)
{
    std::lock_guard lock(mutex_);
    retryMs_ = ms;
}

qint64 RunWriter::enqueue(RunJob job)
{
    qint64 ticket = 0;
    {
        std::lock_guard lock(mutex_);
        // After a stop nothing is queued and 0 is returned, a ticket never issued because tickets
        // start at 1.
        if (stop_)
            return 0;
        queue_.push_back(std::move(job));
        // The front job's ticket is frontTicket_ and each pop advances it by one, so job k in the
        // queue has ticket frontTicket_ + k.
        ticket = nextTicket_++;
    }
    wake_.notify_all();
    return ticket;
}

int RunWriter::pending() const
{
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

void RunWriter::closeConnection()
{
    // store_ was built on *dialect_, so it is released before the dialect.
    store_.reset();
    dialect_.reset();
    openTarget_.reset();
    kv::closeConnection(connectionName_);
}

RunWriter::Outcome RunWriter::attempt(RunJob &job, RunJob &done, QString &why)
{
    std::shared_ptr<const ConnectionSettings> target;
    {
        std::lock_guard lock(mutex_);
        // The target is copied under the lock so the statement itself runs without holding the
        // mutex.
        target = target_;
    }
    if (!target) {
        why = QStringLiteral("no database is connected");
        return Outcome::Refused;
    }
    try {
        if (!store_ || openTarget_ != target) {
            closeConnection();
            QSqlDatabase db = openConnection(connectionName_, *target);
            dialect_ = makeDialect(target->backend);
            store_ = std::make_unique<RunDataStore>(db, *dialect_);
            openTarget_ = target;
        }
        // done starts as the queued job; only an actual insert replaces work with the stored row.
        done = job;
        if (auto *raw = std::get_if<RawDataRow>(&job.work)) {
            if (!job.uncertain || !store_->holdsRow(job.tables, *raw))
                done.work = store_->addRawRow(job.tables, *raw);
        } else if (auto *pl = std::get_if<PLDataRow>(&job.work)) {
            if (!job.uncertain || !store_->holdsRow(job.tables, *pl))
                done.work = store_->addPLRow(job.tables, *pl);
        } else if (auto *move = std::get_if<StagedMove>(&job.work)) {
            // Moving again what was moved finds nothing left in staging.
            store_->moveStagedRun(move->dataId);
        } else if (auto *mark = std::get_if<TemplateMark>(&job.work)) {
            store_->markTemplateUsed(mark->testtype, mark->testid);
        }
        return Outcome::Done;
    } catch (const DbError &e) {
        why = e.text();
        // Refused for what it holds, on a connection that still answers: trying again changes nothing.
        if (e.lasting(target->backend) && store_ && connectionAnswers(store_->database(), *dialect_))
            return Outcome::Lasting;
    }
    if (store_ && !connectionAnswers(store_->database(), *dialect_)) {
        // The connection is gone: a statement the server may have committed before its answer was lost
        // is looked for before it is written again. SQLite never commits a statement that failed.
        if (openTarget_->backend != Backend::SQLite)
            job.uncertain = true;
        closeConnection();
    }
    return Outcome::Refused;
}

void RunWriter::run()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        RunJob job;
        qint64 ticket = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                break;
            // The job is copied, not popped, so it stays at the front and keeps its place if
            // refused.
            job = queue_.front();
            ticket = frontTicket_;
        }
        RunJob done;
        QString why;
        const Outcome outcome = attempt(job, done, why);
        std::unique_lock lock(mutex_);
        if (outcome == Outcome::Done) {
            queue_.pop_front();
            ++frontTicket_;
            lock.unlock();
            // Queued to this object's thread, so the callbacks run on the owner's thread in the
            // order the jobs finished.
            QMetaObject::invokeMethod(this, [this, ticket, done] {
                if (onDone)
                    onDone(ticket, done);
            }, Qt::QueuedConnection);
            continue;
        }
        if (outcome == Outcome::Lasting) {
            queue_.pop_front();
            ++frontTicket_;
            lock.unlock();
            QMetaObject::invokeMethod(this, [this, ticket, job, why] {
                if (onSetAside)
                    onSetAside(ticket, job, why);
            }, Qt::QueuedConnection);
            continue;
        }
        // The uncertain flag is written back to the queued job so the next attempt looks for the
        // row before inserting it.
        queue_.front().uncertain = job.uncertain;
        const auto retry = std::chrono::milliseconds(retryMs_);
        lock.unlock();
        QMetaObject::invokeMethod(this, [this, ticket, why] {
            if (onRefused)
                onRefused(ticket, why);
        }, Qt::QueuedConnection);
        lock.lock();
        // A new target or the end cuts the wait short.
        const auto target = target_;
        // Only a stop or a changed target ends the wait early; a new job does not, since the
        // refused job stays at the front.
        wake_.wait_until(lock, Clock::now() + retry, [this, &target] { return stop_ || target_ != target; });
    }
    // The connection is closed on this thread before ended_ is set, so stopCancelling sees a fully
    // finished thread.
    closeConnection();
    std::lock_guard lock(mutex_);
    ended_ = true;
    endedWake_.notify_all();
}

} // namespace kv
