#pragma once
// The Quick Steps engine: runs the steps of a Quick Steps template one after the other (a speed, an
// optional bath set point with or without waiting for it, a hold, a data mode and a power-law flag), from
// the run's step list, which the operator may change while the run goes on. The run controller ticks it
// every 200 ms; data taking stores the points. At completion an edited step list is stored as a new
// template under a name the operator confirms, and the run's header is pointed at it.
#include "testdef/qstepstore.h"
#include "testrun/qstepsrunlist.h"
#include "testrun/runengine.h"

#include <array>
#include <functional>

namespace kv {

// The step panel's status labels Test_Statues_lbl .. Test_Statues_lbl7.
using QuickStepsLabels = std::array<QString, 8>;

class QuickStepsEngine final : public RunEngine {
public:
    // store: where the template of test_number is read and an edited copy saved (nullptr: no database).
    QuickStepsEngine(SharedState &st, std::function<QuickStepsStore *()> store);

    // Sends a bath set point (display unit) with its ramp minutes; unset: no temperature is sent.
    std::function<void(double, int)> controlToTmpt;
    // The name dialog of an edited template: shown with the default name, it answers the text of its edit
    // when it closes (whichever button closed it). Unset: the default name.
    std::function<QString(const QString &defaultName)> askTemplateName;
    // The labels or the running row changed.
    std::function<void()> labelsChanged;

    int testType() const override { return 3; }
    void reset(RunContext &ctx) override;
    StepResult step(RunContext &ctx) override;
    QString statusText(const RunContext &ctx) const override;
    void completed(RunContext &ctx) override;
    void cancelled(RunContext &ctx) override;

    QuickStepsRunList &runList() { return list_; }
    const QuickStepsLabels &labels() const { return labels_; }
    // The template an edited run was saved as (0: none this run).
    int savedTemplateId() const { return savedId_; }

    // The instruction of the name dialog.
    static const QString nameInstruction;

private:
    enum class Start { First, AfterTemperature, AfterHold };
    StepResult firstStep(RunContext &ctx);
    // The every-tick part for the running step; holdNow: the holding check may run in this tick.
    StepResult runStep(RunContext &ctx);
    StepResult holding(RunContext &ctx);
    // Starts row r; a value that cannot be read stalls the run.
    std::optional<QString> startRow(RunContext &ctx, int r, Start how);
    // The running step is over: the next one starts, or the run ends. False: the run ended.
    std::optional<QString> advance(RunContext &ctx, bool byTemperature, bool &ended);
    void endRun(RunContext &ctx);
    void setLabels(const SharedState &st, Start how);
    void notify();

    std::function<QuickStepsStore *()> store_;
    QuickStepsRunList list_;
    QuickStepsLabels labels_;
    int savedId_ = 0;
};

} // namespace kv
