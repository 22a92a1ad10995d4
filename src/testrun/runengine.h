#pragma once
// The engines a run is driven by (Quick Test, KESTUN program, Quick Steps). The run controller owns the
// life cycle and ticks the engine of the run's test_type every 200 ms; the engine decides speeds, steps,
// data intervals and when the run ends.
#include "core/globalvars.h"
#include "testrun/runhooks.h"

#include <QString>

namespace kv {

class Clock;
struct SharedState;

// What an engine may use while it steps.
class RunContext {
public:
    virtual ~RunContext() = default;
    virtual SharedState &state() = 0;
    virtual Clock &clock() = 0;
    virtual RunOptions options() const = 0;
    // Data id of the run's header row.
    virtual int dataId() const = 0;
    // Fits the power-law points collected since the last fit and stores the row now (a step change of
    // a run with power-law steps). Fewer than two points are logged, not fitted.
    virtual void fitPowerLawNow() = 0;
    // Fits the run's last power-law section now; later records (a pause before the run ends) add no
    // power-law point.
    virtual void fitLastPowerLawSection() { fitPowerLawNow(); }
    // Waits in place for ms of link time while replies and records go on being handled. False when the
    // wait could not run (another wait is running, or the program is closing).
    virtual bool waitInPlace(qint64 ms) = 0;
    // Ends the run: wm_testcomplete to the main window, whose handler completes the run before this
    // returns.
    virtual void completeRun() = 0;
};

struct StepResult {
    enum class Kind { Continue, Stalled };
    Kind kind = Kind::Continue;
    QString why; // for Stalled: what the engine could not do

    static StepResult ok() { return {}; }
    static StepResult stalled(const QString &why) { return {Kind::Stalled, why}; }
};

// The Quick Steps engine's own text once its run is complete.
inline constexpr const char *quicksteps_complete_text = "Test is complete.";
// The status text of a completed run of testType (status bar and the test view's header): a Quick Test's
// "Quick Test Complete", a Quick Steps run's "Test is complete.", a KESTUN program's "KESTUN Program Complete".
QString CompletionText(int testType);

// Resets the run record before a run that is not a KESTUN run: the tolerance text (the temperature-
// tolerance edit, "." or ",") gives tmpt_tol (0 when empty or unreadable). azero, azero_time,
// last_holdtime and datatime are left as they are.
void InitQTRec(TQTestRec &q, const QString &tol);

// Single-point steps (data mode 0). The point is asked for when less of the hold remains than 0.4 s or
// one record interval, whichever is longer, so records further apart than 0.4 s still give it; a step
// waiting for its point is not over.
double RecordIntervalSeconds(const SharedState &st);
bool SinglePointDue(const SharedState &st);
bool StepHoldOver(const SharedState &st);

class RunEngine {
public:
    virtual ~RunEngine() = default;

    // 1 Quick Test, 2 KESTUN program, 3 Quick Steps.
    virtual int testType() const = 0;
    // Start of a run, before anything is queued: the run record is reset (InitQTRec with the tolerance
    // text, or the KESTUN InitializeProgram).
    virtual void reset(RunContext &ctx) = 0;
    // One tick. The first step runs with start_test set and clears it (and sets test_running, except a
    // KESTUN run, which starts running with its first numbered record). A step that throws, or returns
    // Stalled, ends the run with the motor stopped and a message.
    virtual StepResult step(RunContext &ctx) = 0;
    // The status text after "<test type> - " while the run ticks (Quick Test: the phase's QTestStats
    // entry; KESTUN and Quick Steps: the execute text of the step).
    virtual QString statusText(const RunContext &ctx) const = 0;
    // The engine's own texts of the status panel (the test time is filled in already).
    virtual void statusPanel(const RunContext & /*ctx*/, TestStatusTexts & /*texts*/) const {}
    // The completion's own part for this kind of run, after the motor stop and the controls are back
    // and (Quick Steps) after the staged rows have been moved: the view and the template handling. The
    // controller then sets the used flag of test_number (which a Quick Steps engine may have pointed at
    // a newly saved template). Not called for a run stopped before its first record.
    virtual void completed(RunContext & /*ctx*/) {}
    // A run stopped before its first record: nothing was measured, nothing is marked used.
    virtual void cancelled(RunContext & /*ctx*/) {}
};

} // namespace kv
