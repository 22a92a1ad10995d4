#pragma once
// A Quick Test made in the wizard and started from the Quick Test list with its header filled, as a user
// does it in the program's window.
#include "mainrig.h"
#include "tickedsim.h"

#include "mainwindow/quicktestpart.h"
#include "simprocess.h"
#include "mainwindow/runpart.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testdef/testheaderdialog.h"
#include "widgets/timeedit.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kvtest {

// "Quick Test Template Wizard": one speed held for `hold` ("hh:mm:ss"), a row every 5 s.
inline void makeQuickTest(kv::Ttms_MainForm &w, kv::QuickTestPart &qt, const QString &rpm, const QString &hold,
                          const QString &name)
{
    qt.runWizardModal = [&](kv::TTestWizForm &wiz) {
        wiz.numspdsedt->setValue(1);
        wiz.spdsgrid->item(0, 1)->setText(rpm);
        wiz.mskedt_holdtime->setText(hold);
        wiz.setPage(7);
        wiz.edt_testname->setText(name);
        return wiz.wizpage7FinishButtonClick();
    };
    w.command(QStringLiteral("testwiz_btn"))->click();
}

// "Run Quick Test Templates", then Run Test on the card named `name` with the header's location filled; the
// run's data id (0 when it did not start).
inline int startQuickTest(MainRig &rig, const QString &name)
{
    kv::Ttms_MainForm &w = rig.window();
    w.command(QStringLiteral("testlist_btn"))->click();
    kv::Tfram_testlist *view = rig.program->quickTestPart().view();
    if (!view)
        return 0;
    const QList<QListWidgetItem *> cards = view->dbcrd_testlist->findItems(name, Qt::MatchStartsWith);
    if (cards.isEmpty())
        return 0;
    view->dbcrd_testlist->setCurrentItem(cards.first());
    if (!view->qt_btn1->isEnabled())
        return 0;
    view->runModal = [](QDialog &d) {
        auto &h = static_cast<kv::TTestHeaderForm &>(d);
        h.DBEdit1->setText(QStringLiteral("Lab 3"));
        h.btn_ok->click();
        return d.result();
    };
    view->qt_btn1->click();
    return rig.program->runPart().controller().runInProgress() ? rig.st().testnumber : 0;
}

// Handles events until the window has seen n more live records.
inline bool liveRecords(MainRig &rig, int n)
{
    int seen = 0;
    const auto c = QObject::connect(&rig.window().link(), &kv::LinkController::liveRecordHandled, [&] { ++seen; });
    const bool ok = LinkRig::waitFor([&] { return seen >= n; }, 20000);
    QObject::disconnect(c);
    return ok;
}

// The simulator started as an instrument with the sample bob B1 of a new database and a Newtonian fluid of
// `cp`, its time moved by the program's ticks, listed in "Ports/Extra" as `entry` (its path is put in
// front), and the program started on it in env: the instrument found and the accessory search that follows
// the connection over (live records come).
inline ::testing::AssertionResult startOnSim(std::unique_ptr<MainRig> &program, TempEnv &env, kv::sim::SimProcess &sim,
                                             const QString &serial, int cp, const QString &entry)
{
    if (!sim.start(QStringList{"--serial", serial, "--fluid", QStringLiteral("newtonian:%1").arg(cp), "--src", "1.7023",
                               "--smc", "1957"} +
                   tickedSimArgs()))
        return ::testing::AssertionFailure() << sim.error().toStdString();
    MainRig::setExtraPorts({sim.portPath() + entry});
    program = std::make_unique<MainRig>(&env);
    MainRig &rig = *program;
    followTicks(rig.program->runPart().controller(), rig.time, sim);
    if (!rig.start() || !LinkRig::waitFor([&] { return rig.st().vktconnected; }, 20000))
        return ::testing::AssertionFailure() << "no instrument found: " << rig.dialogs.texts().join('|').toStdString();
    if (!liveRecords(rig, 3))
        return ::testing::AssertionFailure() << "no live records";
    return ::testing::AssertionSuccess();
}

// The simulator's motor speed in rpm (-1 when it does not say).
inline double simRpm(kv::sim::SimProcess &sim)
{
    const QString rpm = sim.command(QStringLiteral("state")).section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    const double v = rpm.startsWith(QLatin1String("rpm=")) ? rpm.mid(4).toDouble(&ok) : 0;
    return ok ? v : -1;
}

// The rows stored for the run so far.
inline std::vector<kv::RawDataRow> storedRows(MainRig &rig, int dataId)
{
    return rig.program->dataModule().runData().rawRows(kv::RunTables::Permanent, dataId);
}

} // namespace kvtest
