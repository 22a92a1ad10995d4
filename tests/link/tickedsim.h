#pragma once
// The simulator's records and the program's clock paced by the program's test tick: each tick moves both
// on by its link time (two records a 200 ms run tick, as on the bench), so what a run does between two
// ticks does not depend on how many polls, or how much wall time, a loaded machine fits between them.
//
//   sim.start(QStringList{...} + tickedSimArgs());
//   followTicks(runs, rig.time, sim);        // before the run starts
#include "linkrig.h"
#include "simprocess.h"
#include "testrun/runcontroller.h"

#include <QObject>
#include <QStringList>

namespace kvtest {

// The simulator's arguments for records that keep pace with the ticks.
inline QStringList tickedSimArgs() { return {"--step-per-poll", "--paced"}; }

inline void followTicks(kv::RunController &runs, CompressedTime &time, kv::sim::SimProcess &sim)
{
    time.pace();
    QObject::connect(&runs, &kv::RunController::ticked, &runs, [&time, &sim](int linkMs) {
        time.advance(linkMs);
        sim.advance(linkMs);
    });
}

} // namespace kvtest
