/*
 * Runs one job on a QThread created for each start and reports back through queued signals. The
 * worker writes any exception text into a shared string. When the thread finishes, done joins and
 * deletes it, clears thread_ so start works again, and emits finished; an empty error means
 * success.
 */
#include "datastore/backgroundtask.h"

#include <QThread>

#include <exception>

namespace kv {

BackgroundTask::BackgroundTask(QObject *parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask()
{
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

bool BackgroundTask::start(Job job)
{
    if (thread_)
        return false;
    auto error = std::make_shared<QString>();
    error_ = error;
    // The object outlives the worker (its destructor waits), and events still queued when it goes are dropped.
    const ProgressFn report = [this](int percent, const QString &text) {
        // The lambda is queued to this object's thread, so progress is emitted there rather than
        // on the worker.
        QMetaObject::invokeMethod(this, [this, percent, text] { emit progress(percent, text); }, Qt::QueuedConnection);
    };
    thread_ = QThread::create([job = std::move(job), report, error] {
        try {
            job(report);
        } catch (const DbError &e) {
            *error = e.text().isEmpty() ? QStringLiteral("The database reported an error without a text.") : e.text();
        } catch (const std::exception &e) {
            *error = QString::fromLocal8Bit(e.what());
        }
    });
    connect(thread_, &QThread::finished, this, &BackgroundTask::done);
    thread_->start();
    return true;
}

void BackgroundTask::done()
{
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    const QString error = *error_;
    emit finished(error.isEmpty(), error);
}

} // namespace kv
