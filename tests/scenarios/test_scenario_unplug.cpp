// The instrument unplugged in the middle of a Quick Test and plugged back, once on USB and once on an RS-232
// port, in the program's window on vkt-sim with compressed time and SQLite: the rows received before the
// unplug stay stored, the user is told once, the instrument comes back on its own and the program goes on.
#include "runscenario.h"

#include "instrument/vktcomms.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

enum class Kind { Usb, Rs232 };

class UnplugScenario : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startOnSim(rig, env, sim, QStringLiteral("K7770001"), 200,
                               GetParam() == Kind::Usb ? QStringLiteral("|usb|FT7770") : QString()));
    }
    void TearDown() override
    {
        if (rig) {
            rig->dialogs.answers = {MsgButton::Yes};
            EXPECT_TRUE(rig->window().close());
        }
    }
    bool records(int n) { return liveRecords(*rig, n); }
    RunController &runs() { return rig->program->runPart().controller(); }

    TempEnv env;
    SimProcess sim;
    std::unique_ptr<MainRig> rig;
};

TEST_P(UnplugScenario, TheRowsBeforeTheUnplugStayAndTheProgramGoesOnOnceTheInstrumentIsBack)
{
    Ttms_MainForm &w = rig->window();
    makeQuickTest(w, rig->program->quickTestPart(), QStringLiteral("100"), QStringLiteral("00:02:00"), QStringLiteral("Unplugged"));
    const int run = startQuickTest(*rig, QStringLiteral("Unplugged"));
    ASSERT_GT(run, 0) << rig->dialogs.texts().join('\n').toStdString();
    ASSERT_TRUE(LinkRig::waitFor([&] { return storedRows(*rig, run).size() >= 3; }, 30000));

    // The cable goes.
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(LinkRig::waitFor([&] { return !rig->st().vktconnected; }, 20000));
    const std::vector<RawDataRow> before = storedRows(*rig, run);
    ASSERT_GE(before.size(), 3u);
    // Some link time passes unplugged: one box says so; the run waits for its instrument and stores nothing.
    LinkRig::waitFor([] { return false; }, 300);
    const QString told = GetParam() == Kind::Usb
                             ? QStringLiteral("USB connection was interapted.\r1)Please insure that VKT is connected to PC\r"
                                              "2)Rescan ports.\r3)Select correct port from dropdown.")
                             : QStringLiteral("An I/O error occurred during communications with the device.");
    EXPECT_EQ(rig->dialogs.count(told), 1) << rig->dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(storedRows(*rig, run).size(), before.size());
    EXPECT_TRUE(runs().runInProgress());

    // The cable comes back: the instrument is found again on its own, the motor turns at the run's speed
    // again and the run takes its rows on to its end.
    ASSERT_FALSE(sim.replug().isEmpty());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig->st().vktconnected; }, 30000));
    ASSERT_TRUE(LinkRig::waitFor([&] { return storedRows(*rig, run).size() > before.size() + 2; }, 30000))
        << "no rows after the instrument came back; motor at " << rig->st().livedata[2];
    EXPECT_NEAR(simRpm(sim), 100.0, 0.5);
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs().runInProgress(); }, 60000));
    const std::vector<RawDataRow> after = storedRows(*rig, run);

    // Every row from before the unplug is stored as it was; every row is at the run's speed.
    ASSERT_GT(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].testtime, before[i].testtime) << i;
        EXPECT_DOUBLE_EQ(after[i].speed, before[i].speed) << i;
    }
    for (const RawDataRow &r : after)
        EXPECT_NEAR(r.speed, 100.0, 0.5) << r.testtime.toStdString();
    const auto header = rig->program->dataModule().runData().header(run);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->ser_num, QStringLiteral("K7770001"));
    EXPECT_EQ(rig->dialogs.count(told), 1);

    // The program goes on: the motor answers and another run starts and stores its rows.
    GotoSpeed(rig->st(), 50, 0);
    ASSERT_TRUE(records(4));
    EXPECT_NEAR(rig->st().livedata[2], 50.0, 0.01);
    makeQuickTest(w, rig->program->quickTestPart(), QStringLiteral("60"), QStringLiteral("00:00:20"), QStringLiteral("Afterwards"));
    const int next = startQuickTest(*rig, QStringLiteral("Afterwards"));
    ASSERT_GT(next, 0) << rig->dialogs.texts().join('\n').toStdString();
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs().runInProgress(); }, 60000));
    EXPECT_GE(storedRows(*rig, next).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(BothPortKinds, UnplugScenario, ::testing::Values(Kind::Usb, Kind::Rs232),
                         [](const auto &info) { return info.param == Kind::Usb ? "Usb" : "Rs232"; });

} // namespace
