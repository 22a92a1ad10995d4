#pragma once
// A data module on a fresh test database with the Quick Test list on it, messages and window messages
// recorded, and a connected instrument in the shared state.
#include "datastore/datamodule.h"
#include "testdef/qtestlist.h"
#include "testdef/qtestwizardlogic.h"

#include "fakeclock.h"
#include "recordingdialogs.h"
#include "recordingdispatcher.h"
#include "testdatabase.h"

#include <memory>

namespace kvtest {

struct QuickTestRig {
    explicit QuickTestRig(kv::Backend b) : tdb(std::make_unique<TestDatabase>(b))
    {
        const QString text = tdb->description().toText();
        dm = std::make_unique<kv::TQorDataModule1>(
            state, dialogs, [text] { return kv::StoredConnection{text, {}}; }, QString(), tdb->uniqueName(QStringLiteral("dm")));
        connected = dm->DatabaseConnected();
        list = std::make_unique<kv::QuickTestList>(state, dialogs, dispatcher);
        list->setDataModule(dm.get());
        state.vktconnected = true;
        state.currentMemRec.UnitSerNo = QStringLiteral("SIM0001");
        state.currentMemRec.TorqueMult = 1250;
        state.geometry.bob = QStringLiteral("B1");
        state.geometry.src = 1.32f;
        state.curr_user = QStringLiteral("ann");
    }

    kv::QuickTestStore &store() { return *list->store(); }

    // A template of n speeds (100, 200, ... rpm) stored through the wizard's rules.
    int addTemplate(const QString &name, int n = 3, bool shown = true)
    {
        kv::WizardEntries e;
        e.name = name;
        e.holdtime = QStringLiteral("00:00:20");
        for (int i = 1; i <= n; ++i)
            e.speeds.push_back({QString::number(100 * i), QStringLiteral("0"), QString::number(132 * i)});
        kv::QuickTestTemplate t = kv::templateFromWizard(e, clock.now(), state.curr_user);
        t.Show_Template = shown;
        clock.advance(1000); // newest first by date
        return store().insertTemplate(t);
    }

    int addRun(int testid, const QString &product = QStringLiteral("Mud"))
    {
        kv::TestHeaderRow h;
        h.ser_num = QStringLiteral("SIM0001");
        h.test_num = QStringLiteral("260115100000");
        h.product = product;
        h.CreateDate = clock.now();
        h.testtype = 1;
        h.TestId = testid;
        return dm->runData().insertHeader(h);
    }

    std::unique_ptr<TestDatabase> tdb; // first: outlives everything that uses its connections
    kv::SharedState state;
    RecordingDialogs dialogs;
    RecordingDispatcher dispatcher;
    FakeClock clock;
    std::unique_ptr<kv::TQorDataModule1> dm;
    std::unique_ptr<kv::QuickTestList> list;
    bool connected = false;
};

inline std::string paramName(const ::testing::TestParamInfo<kv::Backend> &info) { return backendName(info.param); }

} // namespace kvtest
