#pragma once
// Steps the scenarios share: the program started on the simulator and logged in as a user meets it, the
// header dialog answered as typed, waits on what the window shows.
#include "loginsteps.h"
#include "mainrig.h"
#include "tickedsim.h"

#include "mainwindow/runpart.h"

#include "datastore/datamodule.h"
#include "simprocess.h"
#include "testdef/testheaderdialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kvtest {

// The simulator's arguments: its serial number and fluid, on the constants of bob B1 (the bob the program
// chooses on a new database); its time moves with the program's ticks (followTicks).
inline QStringList simArgs(const QString &serial, const QString &fluid)
{
    return QStringList{"--serial", serial, "--fluid", fluid, "--src", "1.7023", "--smc", "1957"} + tickedSimArgs();
}

// The program with its own log-in: the first administrator made on a new database, else the
// administrator's log-in. Null when the start-up ended early.
inline std::unique_ptr<MainRig> startLoggedIn(TempEnv &env, bool firstStart)
{
    auto rig = std::make_unique<MainRig>(&env, std::function<void(kv::Ttms_MainForm &)>{}, true);
    if (firstStart)
        createFirstAdmin();
    else
        logIn(QStringLiteral("admin"), kAdminPassword);
    if (!rig->start())
        return nullptr;
    return rig;
}

inline bool connected(MainRig &rig)
{
    return LinkRig::waitFor([&] { return rig.st().vktconnected; }, 20000);
}

// A lab's bench: the instrument simulator and the program's settings and data folder, which outlive
// each start of the program.
struct Bench {
    // Starts the simulator; the program's port search sees it and nothing else.
    ::testing::AssertionResult startSim(const QString &serial, const QString &fluid)
    {
        if (!sim.start(simArgs(serial, fluid)))
            return ::testing::AssertionFailure() << "the simulator did not start: " << sim.error().toStdString();
        MainRig::setExtraPorts({sim.portPath() + "|usb|" + serial});
        return ::testing::AssertionSuccess();
    }
    // The program logged in and connected to the instrument; null (with a failure) when it is not.
    std::unique_ptr<MainRig> startProgram(bool firstStart)
    {
        auto rig = startLoggedIn(env, firstStart);
        if (!rig) {
            ADD_FAILURE() << "the program did not start";
            return nullptr;
        }
        followTicks(rig->program->runPart().controller(), rig->time, sim);
        if (!connected(*rig)) {
            ADD_FAILURE() << "no instrument found";
            return nullptr;
        }
        return rig;
    }

    kv::sim::SimProcess sim;
    TempEnv env;
};

struct RunHeader {
    QString product, customer, location, fluid;
};

// Answers the next test header dialog with these entries and OK. A dialog that does not close on OK (a
// refused header) is cancelled, so no test waits on it.
inline void answerHeader(const RunHeader &h)
{
    whenModal([h](QWidget *w) {
        auto *d = qobject_cast<kv::TTestHeaderForm *>(w);
        if (!d) {
            ADD_FAILURE() << "not the header dialog: " << w->objectName().toStdString();
            if (auto *other = qobject_cast<QDialog *>(w))
                other->reject();
            return;
        }
        d->DBLookupComboBox1->setEditText(h.product);
        d->DBLookupComboBox2->setEditText(h.customer);
        d->DBEdit1->setText(h.location);
        d->DBLookupComboBox3->setEditText(h.fluid);
        d->btn_ok->click();
        if (d->isVisible()) {
            ADD_FAILURE() << "the header dialog stayed open";
            d->reject();
        }
    });
}

// The speeds of a stored run's rows, in order, each once.
inline QList<double> speedsRun(kv::TQorDataModule1 &dm, int dataId)
{
    QList<double> out;
    for (const kv::RawDataRow &r : dm.runData().rawRows(kv::RunTables::Permanent, dataId))
        if (out.isEmpty() || std::abs(out.last() - r.speed) > 0.5)
            out << std::round(r.speed);
    return out;
}

} // namespace kvtest
