#pragma once
// One long database job (a backup, a restore, a connection test) on a worker thread, so the window that
// started it stays responsive. Progress and the result arrive as signals on the starting object's thread.
#include "datastore/dialect.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace kv {

class BackgroundTask : public QObject {
    Q_OBJECT
public:
    // The job: runs on the worker thread, reports through progress, throws DbError (or another
    // std::exception) on failure. Connections it needs it opens itself (TemporaryConnection).
    using Job = std::function<void(const ProgressFn &progress)>;

    explicit BackgroundTask(QObject *parent = nullptr);
    // Waits for a job that still runs.
    ~BackgroundTask() override;

    // Starts the job; false (and nothing started) while another one runs.
    bool start(Job job);
    bool isRunning() const { return thread_ != nullptr; }

signals:
    void progress(int percent, const QString &text);
    // ok false: error holds the reason.
    void finished(bool ok, const QString &error);

private:
    void done();

    QThread *thread_ = nullptr;
    // Written by the worker, read after it ended.
    std::shared_ptr<QString> error_;
};

} // namespace kv
