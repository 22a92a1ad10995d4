#pragma once
// The Quick Test engine: runs a stored Quick Test template (its speeds, each held for the hold time, as
// many ramps as it says), with the optional temperature wait, mix step, auto-zero between ramps and a
// power-law fit per ramp. The run controller ticks it every 200 ms; data taking stores the points.
// Waits are timed states on the run's clock, checked at each tick.
#include "testdef/qtesttemplate.h"
#include "testrun/runengine.h"

#include <functional>

namespace kv {

class QuickTestEngine final : public RunEngine {
public:
    // store: where the template of test_number is read at the first step (nullptr: no database).
    explicit QuickTestEngine(std::function<QuickTestStore *()> store);

    // Sends a bath set point (display unit); unset: no temperature is sent.
    std::function<void(double)> controlToTmpt;
    // The debug trace ("Temperature ramp time ended"); unset: the log.
    std::function<void(const QString &)> trace;
    // The running row changed (1-based; the speed grids follow it).
    std::function<void(int)> rowChanged;

    int testType() const override { return 1; }
    void reset(RunContext &ctx) override;
    StepResult step(RunContext &ctx) override;
    QString statusText(const RunContext &ctx) const override;
    void statusPanel(const RunContext &ctx, TestStatusTexts &texts) const override;

    // The template being run (after the first step).
    const QuickTestTemplate &runTemplate() const { return t_; }
    // The running speed row, 1-based (0 before the first step).
    int currentRow() const { return row_; }

    // Pauses that the original waited out in place: after an auto-zero and before the end.
    static constexpr qint64 azero_settle_ms = 500;
    static constexpr qint64 end_settle_ms = 1000;

private:
    enum class Wait { None, AfterAutoZero, BeforeEnd };

    StepResult firstStep(RunContext &ctx);
    void gotoRow(SharedState &st, int row);
    void startSpeedSteps(SharedState &st);
    int holdSeconds() const;
    QString rampInterval(const SharedState &st) const;
    bool holdOver(const SharedState &st) const;
    void startWait(RunContext &ctx, Wait w, qint64 ms);

    std::function<QuickTestStore *()> store_;
    QuickTestTemplate t_;
    int row_ = 0;
    // The current hold is a speed step (a single point belongs to it).
    bool speedStep_ = false;
    Wait wait_ = Wait::None;
    qint64 waitUntil_ = 0;      // on the run's clock
    double waitUntilRun_ = 0;   // in run time (total_testtime)
};

} // namespace kv
