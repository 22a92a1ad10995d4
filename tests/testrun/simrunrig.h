#pragma once
// A run controller and its data taking on vkt-sim over a real pseudo-terminal, link time compressed and
// paced by the run's ticks, recorded hooks, and a dispatcher that hands the two run messages back to the
// controller as the main window does. A fixture derives from it and adds its engine and the run's database.
#include "linkrig.h"
#include "runrig.h"
#include "simprocess.h"
#include "tickedsim.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace kvtest {

struct SimRunRig {
    SimRunRig()
    {
        data.setWindowHooks(&hooks);
        runs.setWindowHooks(&hooks);
        runs.setLink(&link.link);
        handRunMessagesTo(dispatcher, runs);
        link.st.tmpt_units = QLatin1Char('C');
    }

    // vkt-sim started with args, its records paced by the ticks (then more), the bob B1 in the state, the link
    // connected and handing its records to the data taking, and the ticks going.
    void startSim(const QStringList &args, const QStringList &more = {})
    {
        ASSERT_TRUE(sim.start(args + tickedSimArgs() + more)) << sim.error().toStdString();
        link.st.geometry.src = 1;
        link.st.geometry.smc = 500;
        link.st.geometry.bob = QStringLiteral("B1");
        ASSERT_TRUE(link.connectTo(sim.portPath())) << "no memory block accepted";
        link.link.setDataTakingHooks(&data);
        followTicks(runs, link.time, sim);
        runs.startTicking();
    }
    // The ticks stop and the link lets go of the data taking.
    void stopSim()
    {
        runs.stopTicking();
        link.link.setDataTakingHooks(nullptr);
    }

    kv::sim::SimProcess sim;
    LinkRig link{25};
    RecordingFitReport fits;
    RecordingRunHooks hooks;
    RecordingDispatcher dispatcher;
    kv::RunDataTaker data{link.st, link.time, link.dialogs, fits};
    kv::RunController runs{link.st, link.dialogs, dispatcher, link.time, link.time, data};
};

} // namespace kvtest
