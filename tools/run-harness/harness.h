#pragma once
// The pieces run-harness puts around the program's own classes: compressed link time, a port list of the
// one port named, scripted answers to the run's questions, and the window messages of a run.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "instrument/linktime.h"
#include "instrument/serialline.h"
#include "testrun/runhooks.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

namespace kv::harness {

// Link time running `factor` times as fast as real time (1: real time), matching a simulator started with
// the same --time-scale.
class ScaledTime final : public Clock, public TimerSource {
public:
    explicit ScaledTime(double factor);
    qint64 steadyMs() const override;
    QDateTime now() const override;
    void sleepMs(qint64 ms) override;
    int realMs(qint64 ms) const override;

private:
    double factor_;
    QElapsedTimer real_;
    QDateTime start_;
};

// The named port only.
class OnePort final : public PortDirectory {
public:
    explicit OnePort(QString path) : PortDirectory(false), path_(std::move(path)) {}
    QList<SerialPortEntry> ports() const override { return {{path_, false, {}}}; }

private:
    QString path_;
};

// Messages go to stderr; questions are answered from the script in order, then with the safest button.
// Errors are counted: a run that showed one did not go as it should.
class ScriptedDialogs final : public Dialogs {
public:
    explicit ScriptedDialogs(QList<MsgButton> answers) : answers_(std::move(answers)) {}
    MsgButton message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption = {}) override;
    void notice(MsgKind kind, const QString &text, const QString &caption = {}) override;
    int errors() const { return errors_; }

private:
    QList<MsgButton> answers_;
    int errors_ = 0;
};
// "yes", "no", "ok", "cancel", "abort", "retry", "ignore" (any case); nullopt for anything else.
std::optional<MsgButton> buttonNamed(const QString &name);

// The two run messages handed to the run controller, as the main window does.
class RunDispatcher final : public Dispatcher {
public:
    std::function<qintptr(int, qintptr, qintptr)> handler;
    qintptr send(int msg, qintptr wParam = 0, qintptr lParam = 0) override
    {
        return handler ? handler(msg, wParam, lParam) : 0;
    }
};

// What the run shows: status changes on stderr, the completion noted.
class RunReport final : public RunWindowHooks {
public:
    RunOptions options;
    bool completed = false;
    RunOptions runOptions() const override { return options; }
    void setRunStatus(const QString &text, int image) override;
    void runCompleted(const QString &statusText) override;

private:
    QString lastStatus_;
};

} // namespace kv::harness
