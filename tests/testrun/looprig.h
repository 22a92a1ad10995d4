#pragma once
// A whole run without a serial line: the real link controller talks to the simulator's instrument model
// in the same process, one poll at a time, and the run controller ticks every second poll (200 ms of
// instrument time at 100 ms a record). Runs of hours take seconds, and every record is accounted for.
#include "runrig.h"

#include "core/reginisettings.h"
#include "datastore/dialect.h"
#include "instrument/linkcontroller.h"
#include "instrument/portlist.h"
#include "siminstrument.h"

#include <fakeclock.h>
#include <recordingdialogs.h>
#include <testenv.h>

#include <QSqlDatabase>

#include <functional>
#include <memory>
#include <optional>

namespace kvtest {

// An engine that runs a list of speeds, each held for holdSec, then ends the run.
struct SpeedPlan {
    std::vector<double> rpm;
    int holdSec = 1;
    QString datatime = QStringLiteral("00:01");
    bool powerLaw = false;
    // Ask for a single point at every step.
    bool pointEveryTick = false;
    int testType = 1;
};

using StepHook = std::function<std::optional<kv::StepResult>(kv::RunContext &)>;
// The engine's steps for a plan; beforeStep runs at each step of a running run first (a result it gives
// is the step's).
std::function<kv::StepResult(kv::RunContext &)> planSteps(const SpeedPlan &plan, StepHook beforeStep = {});

class LoopRig {
public:
    LoopRig(QSqlDatabase db, const kv::Dialect &d, const kv::sim::SimConfig &cfg);

    // Runs plan through the engine: sends wm_executetest. False when the start was refused.
    bool start(const SpeedPlan &plan);
    // One poll: the frame the link chose goes to the instrument, its reply comes back; every second poll
    // the run ticks.
    void poll();
    // Polls until pred holds (true) or maxPolls have gone (false).
    bool pollUntil(const std::function<bool()> &pred, qint64 maxPolls);
    // The run's stored raw rows, in write order.
    std::vector<kv::RawDataRow> rawRows();
    std::vector<kv::PLDataRow> plRows();

    TempEnv env;
    kv::SharedState st;
    RecordingDialogs dialogs;
    kv::RegIniSettings settings{dialogs};
    FakeClock clock;
    InstantTimers timers;
    kv::PortDirectory ports{false};
    kv::LinkController link;
    RunParts parts;
    kv::sim::SimInstrument sim;
    int dataId = 0;
    // The template the run says it runs (test_number).
    int templateId = 7;
    qint64 polls = 0;
    // Called at each step of a running run before the plan (return a failure to stop there).
    StepHook beforeStep;
};

// Record number of a stored row's record text ("R0" + three hex digits ...).
int recordNumber(const kv::RawDataRow &row);

} // namespace kvtest
