#pragma once
// A run controller with its data taking on a real database, a dispatcher that hands the two run
// messages back to the controller as the main window does, recorded hooks, and an engine scripted by
// the test.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "datastore/rundata.h"
#include "instrument/linktime.h"
#include "testrun/datataking.h"
#include "testrun/powerlaw.h"
#include "testrun/runcontroller.h"

#include <recordingdispatcher.h>

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <vector>

namespace kvtest {

struct RecordingFitReport final : kv::FitReport {
    void dataError(const QString &text) override { logged << text; }
    void failure(const QString &text) override { boxes << text; }
    QStringList logged, boxes;
};

struct RecordingRunHooks final : kv::RunWindowHooks {
    kv::RunOptions runOptions() const override { return options; }
    void TestCtrlSetup(bool running) override { lockouts << running; }
    void setRunStatus(const QString &text, int image) override { statuses << qMakePair(text, image); }
    void prepareTestView(int testType) override { prepared << testType; }
    void showTestView() override { ++shown; }
    void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void updateTestStatus(const kv::TestStatusTexts &t) override { panels << t; }
    void runCompleted(const QString &statusText) override { completed << statusText; }
    void stagedRowsMoved(int dataId) override { moved << dataId; }
    void rawRowStored(const kv::RawDataRow &row) override
    {
        ++rawRows;
        if (onRawRow)
            onRawRow(row);
    }
    void plRowStored(const kv::PLDataRow &) override { ++plRows; }
    void repeatedFault(const QString &text, int count) override { repeats << qMakePair(text, count); }
    void rowsWaiting(int kept, int inMemory) override
    {
        waiting << kept + inMemory;
        inMemoryOnly << inMemory;
    }
    void runNotComplete(const QString &statusText) override { notComplete << statusText; }
    void keptRowsStored(int dataId, const QString &file, const QString &) override { keptStored << qMakePair(dataId, file); }
    void runStoredLater(int dataId, const QString &statusText) override { storedLater << qMakePair(dataId, statusText); }
    void tick() override { ++ticks; }

    kv::RunOptions options;
    QList<bool> lockouts;
    QList<QPair<QString, int>> statuses;
    QList<int> prepared;
    int shown = 0;
    bool stopEnabled = false;
    QList<kv::TestStatusTexts> panels;
    QStringList completed;
    QList<int> moved;
    int rawRows = 0, plRows = 0, ticks = 0;
    // Called as each raw row is stored.
    std::function<void(const kv::RawDataRow &)> onRawRow;
    QList<QPair<QString, int>> repeats;
    QList<int> waiting;      // rowsWaiting, in order: every row waiting
    QList<int> inMemoryOnly; // the rows of each that no file holds
    QStringList notComplete; // runNotComplete
    QList<QPair<int, QString>> keptStored;
    QList<QPair<int, QString>> storedLater; // runStoredLater
};

// An engine whose steps the test writes. The default first step starts the run (start_test cleared,
// test_running set).
class ScriptEngine final : public kv::RunEngine {
public:
    explicit ScriptEngine(int type = 1) : type_(type) {}
    int testType() const override { return type_; }
    void reset(kv::RunContext &) override { ++resets; }
    kv::StepResult step(kv::RunContext &ctx) override
    {
        ++steps;
        if (onStep)
            return onStep(ctx);
        start(ctx.state());
        return kv::StepResult::ok();
    }
    QString statusText(const kv::RunContext &) const override { return status; }
    void completed(kv::RunContext &) override { ++completions; }
    void cancelled(kv::RunContext &) override { ++cancels; }

    static void start(kv::SharedState &st)
    {
        if (st.start_test) {
            st.start_test = false;
            st.test_running = true;
        }
    }

    std::function<kv::StepResult(kv::RunContext &)> onStep;
    QString status = QStringLiteral("Scripted");
    int resets = 0, steps = 0, completions = 0, cancels = 0;

private:
    int type_;
};

// Timers that fire after 1 ms whatever they were asked for.
struct InstantTimers final : kv::TimerSource {
    int realMs(qint64 ms) const override { return ms > 0 ? 1 : 0; }
};

// The dispatcher hands the two run messages back to the controller, as the main window does.
inline void handRunMessagesTo(RecordingDispatcher &dispatcher, kv::RunController &runs)
{
    dispatcher.handler = [&runs](int msg, qintptr w, qintptr) -> qintptr {
        if (msg == kv::wm_executetest)
            return runs.WMExecuteTest();
        if (msg == kv::wm_testcomplete)
            runs.WMTestComplete(w);
        return 0;
    };
}

// The run's parts around a shared state, dialogs, clock and timers the test owns.
struct RunParts {
    RunParts(kv::SharedState &st, kv::Dialogs &dialogs, kv::Clock &clock, kv::TimerSource &timers, QSqlDatabase db,
             const kv::Dialect &d)
        : store(db, d), data(st, clock, dialogs, fits), runs(st, dialogs, dispatcher, clock, timers, data)
    {
        data.setStore(&store);
        data.setWindowHooks(&hooks);
        runs.setWindowHooks(&hooks);
        runs.addEngine(engine);
        runs.addEngine(quickSteps);
        handRunMessagesTo(dispatcher, runs);
    }

    RecordingDispatcher dispatcher;
    RecordingRunHooks hooks;
    RecordingFitReport fits;
    ScriptEngine engine;              // Quick Test runs
    ScriptEngine quickSteps{3};       // Quick Steps runs
    kv::RunDataStore store;
    kv::RunDataTaker data;
    kv::RunController runs;
};

} // namespace kvtest
