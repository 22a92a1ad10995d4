#pragma once
// The KESTUN interpreter: runs a program's steps one tick at a time under the run controller (test type
// 2). Steps set the speed and the bath temperature, wait for a time or for a reading, steer data taking
// through the shared run state, mark power-law sections and repeat blocks in counted loops nested up to
// five deep. The run starts running with the first numbered live record; at the end of the program the
// run is completed.
#include "testdef/kestuncmds.h"
#include "testdef/kestunprogram.h"
#include "testrun/runengine.h"

#include <array>
#include <functional>

namespace kv {

// The decoded current step.
struct ProgStepRec {
    qint64 StepTime = 0;   // ms of a duration, or the whole number of a ramp parameter
    ActionType Action = ActionType::NullCmd;
    double StepParam = 0;
    QString StepCmd;
    QString ImdPortCmd;
    int StepMult = 1;
    std::array<QString, 2> StepParamStrs;
};

struct LoopRec {
    bool loop_first_in = true;
    bool in_loop = false;
    int looplinenum = 0;
    int loopcounter = 0;
};

// Decodes a step with its command's definition.
ProgStepRec FillProgStep(const KznRecord &rec, const KestunStep &step, const KestunMasks &masks = kestunMasks());

class KestunEngine final : public RunEngine {
public:
    // program: the steps to run, read when a run starts (the program grid's content).
    explicit KestunEngine(std::function<KestunSteps()> program);

    // A new bath set point (display unit) with its ramp time; the heater record is reset first. Unset:
    // temperature steps send nothing.
    std::function<void(double, int)> controlToTmpt;
    // Raw-data points this run has taken so far, stored or kept while the database refuses them (the
    // data-point wait counts them: a server away must not hold the program).
    std::function<qint64()> pointsTaken;
    // The program grid row (1-based) of the running step.
    std::function<void(int)> rowChanged;
    // A run that measured has ended (the program grid is emptied).
    std::function<void()> programEnded;

    // A run whose instrument sends no numbered record for this long (run clock) is stopped; nothing has
    // been set going before the first record.
    static constexpr qint64 first_record_timeout_ms = 300000;

    int testType() const override { return 2; }
    // InitializeProgram.
    void reset(RunContext &ctx) override;
    // CheckProgramExecution.
    StepResult step(RunContext &ctx) override;
    QString statusText(const RunContext &ctx) const override;
    void statusPanel(const RunContext &ctx, TestStatusTexts &texts) const override;
    void completed(RunContext &ctx) override;

    // The step index being run (-1 before the first step).
    int programCounter() const { return ProgramCounter; }
    int loopNumber() const { return loop_number; }
    const LoopRec &loop(int level) const { return LoopInfo[size_t(level)]; }
    const KznRecord &currentCommand() const { return TempKznRec; }
    const KestunSteps &program() const { return steps_; }

private:
    void IncProgramStep(RunContext &ctx);
    void decode(RunContext &ctx);
    StepResult speedStep(RunContext &ctx);
    void temperatureStep(RunContext &ctx);
    void waitStep(RunContext &ctx);
    void loopStep(RunContext &ctx);
    void dataStep(RunContext &ctx);

    std::function<KestunSteps()> source_;
    KestunSteps steps_;
    int ProgramCounter = -1;
    int last_pgm_cnt = -1;
    KznRecord TempKznRec;
    ProgStepRec pgmstep;
    std::array<LoopRec, maxloops + 1> LoopInfo; // 1..maxloops
    int loop_number = 0;
    qint64 last_step_time = 0;
    qint64 update_time = 0;
    bool wait_first_in = true;
    double wait_setpoint = 0;
    int wait_direction = 1;
    qint64 last_data_count = 0;
    QString str_stpval;
    qint64 startedMs_ = 0;
    int shownRow_ = 0;
};

} // namespace kv
