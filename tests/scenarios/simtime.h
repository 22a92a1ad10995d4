#pragma once
// The simulator's time paced by the program's test tick: a poll moves it on by one record only as far as
// the ticks have gone (two records a run tick, as on the bench). What a run does in a tick then no longer
// depends on how many polls a loaded machine fits between two ticks.
#include "mainrig.h"

#include "mainwindow/runpart.h"
#include "simprocess.h"
#include "testrun/runcontroller.h"

#include <QObject>
#include <QStringList>

namespace kvtest {

// The simulator's arguments for records that keep pace with the ticks (followTicks).
inline QStringList tickedSimArgs() { return {"--step-per-poll", "--paced"}; }

inline void followTicks(MainRig &rig, kv::sim::SimProcess &sim)
{
    QObject::connect(&rig.program->runPart().controller(), &kv::RunController::ticked, &rig.window(),
                     [&sim](int linkMs) { sim.advance(linkMs); });
}

} // namespace kvtest
