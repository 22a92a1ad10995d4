// The temperature accessory end to end: the link and the accessory controller against vkt-sim's bath
// models on a pseudo-terminal, link time compressed 20 times.
#include "linkrig.h"

#include "instrument/accessorycontrol.h"
#include "instrument/vktcomms.h"
#include "simprocess.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// Frames as the simulator logs them: the last byte that FrameCommand appends (the end character)
// is dropped. "AW" prefixes commands that are passed on to the bath.
QByteArray aw(const QByteArray &cmd) { return FrameCommand("AW" + cmd).chopped(1); }
const QByteArray rc = FrameCommand("RC").chopped(1);

class AccessoryOnSim : public ::testing::Test {
protected:
    // The stand-by value 25 is what identification sends as the set point, so it shows up later as
    // livedata[9] and in the frame RS0250C.
    AccessoryOnSim() { rig.st.def_tsetpoint = 25; }

    void start(const QString &bath)
    {
        // If the simulator cannot start, the test fails with the simulator's own error text.
        ASSERT_TRUE(sim.start({"--serial", "K7654321", "--step-per-poll", "--bath", bath})) << sim.error().toStdString();
        rig.setExtraPorts({sim.portPath()});
        rig.link.ScanForPorts();
        rig.link.selectPort(1);
        ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; })) << "no memory block accepted";
        // Two live records show that the instrument poll loop runs before anything touches the
        // accessory.
        ASSERT_TRUE(records(2));
    }
    // Auto-detect on, until the bath is connected.
    void detect()
    {
        acc.ckbox_autodetectClick(true);
        ASSERT_TRUE(rig.waitFor([&] { return rig.st.AccInfo.acc_connected; })) << "the bath was not detected";
    }
    // A control line for the bath model.
    bool bath(const QString &words)
    {
        bool ok = false;
        sim.command("bath " + words, &ok);
        return ok;
    }
    bool records(int n)
    {
        // The target is counted from the records already handled, so records from earlier steps
        // cannot satisfy this wait.
        const int until = rig.window.liveRecords + n;
        return rig.waitFor([&] { return rig.window.liveRecords >= until; });
    }

    SimProcess sim;
    LinkRig rig;
    AccessoryController acc{rig.st, rig.dialogs, rig.link};
};

TEST_F(AccessoryOnSim, CirculatorIsDetectedConnectedAndQueriedAfter60Records)
{
    start("circulator");
    detect();
    EXPECT_EQ(rig.st.AccInfo.acc_ID, "Julabo F26(w/ramping)");
    EXPECT_EQ(acc.acc_label, "Julabo F26(w/ramping)");
    EXPECT_EQ(acc.acctype_index, 1);
    EXPECT_TRUE(rig.window.accessoryLed);

    // The stand-by temperature goes out at once and is read back.
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.livedata[9] == 25; }));
    // The bath temperature query goes out only on the 60th record, which can take longer than the
    // default 5 s wait, so this wait allows 10 s.
    ASSERT_TRUE(rig.waitFor([&] { return sim.frames().contains(aw("T")); }, 10000));
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.livedata[8] != 0; }));
    EXPECT_NEAR(rig.st.livedata[8], 25.0, 0.05);

    const QList<QByteArray> frames = sim.frames();
    const qsizetype ident = frames.indexOf(aw("I"));
    ASSERT_GE(ident, 0);
    // Identification is followed by four set-up frames in a fixed order, including the stand-by
    // set point 25 written as 0250.
    EXPECT_EQ(frames.mid(ident, 5), (QList<QByteArray>{aw("I"), aw("RM0000C"), aw("RS0250C"), aw("S"), aw("RA1")}));
    const qsizetype query = frames.indexOf(aw("T"));
    // Between the set-up and the first temperature query exactly 60 RC polls go out, because the
    // query counter fires on the 60th record.
    EXPECT_EQ(frames.mid(ident + 5, query - ident - 5), QList<QByteArray>(60, rc));
    // No more than one command ever waits for its reply at a time, even with bath commands mixed
    // in.
    EXPECT_EQ(sim.maxInFlight(), 1);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
}

TEST_F(AccessoryOnSim, SetPointOf30BringsTheSampleTowards30)
{
    start("circulator");
    detect();
    rig.st.curr_temperature = 30;
    ASSERT_TRUE(acc.handleMessage(wm_gototmpt));
    // The bath's own set point read back.
    ASSERT_TRUE(rig.waitFor([&] { return rig.st.FastHeat.actual_stpt == 30; }));
    EXPECT_TRUE(sim.frames().contains(aw("RS0300C")));
    EXPECT_EQ(rig.st.livedata[9], 30);
    // livedata[3] is the sample temperature, and it has not yet moved from the stand-by 25.
    EXPECT_NEAR(rig.st.livedata[3], 25, 0.1);

    // Moves the simulated bath on by 2 * 60000 ms; the next two records carry a temperature
    // between the old and the new set point.
    ASSERT_GE(sim.advance(2 * 60000), 0);
    ASSERT_TRUE(records(2));
    const double partway = rig.st.livedata[3];
    EXPECT_GT(partway, 25.5);
    EXPECT_LT(partway, 29.5);

    // After another hour the sample has settled within 0.1 of 30.
    ASSERT_GE(sim.advance(60 * 60000), 0);
    ASSERT_TRUE(records(2));
    EXPECT_NEAR(rig.st.livedata[3], 30, 0.1);
}

TEST_F(AccessoryOnSim, HeaterErrorDigitIsShownOnce)
{
    start("ostrel");
    detect();
    EXPECT_EQ(rig.st.AccInfo.acc_ID, "OstrelBath");
    EXPECT_EQ(acc.acctype_index, 3);
    // Error 4 in the bath model is the error digit whose text is the probe-removed message below.
    ASSERT_TRUE(bath("error 4")) << sim.error().toStdString();
    const QString text = "Probe has been removed from the OstrelBath container.";

    // The two go-to-temperature calls bring repeated error replies: the dialog comes once, and the
    // repeats go to repeatedFault.
    acc.WMGoToTemperature();
    acc.WMGoToTemperature();
    ASSERT_TRUE(rig.waitFor([&] { return !rig.window.repeats.isEmpty(); }));
    EXPECT_EQ(rig.dialogs.texts(), QStringList{text});
    EXPECT_EQ(rig.window.repeats.first(), text);
    EXPECT_TRUE(rig.st.vktconnected);
    EXPECT_TRUE(rig.st.AccInfo.acc_connected);
}

TEST_F(AccessoryOnSim, SilentBathMovesAutoDetectOnWhileTheInstrumentStaysUp)
{
    start("circulator");
    QSignalSpy stepped(&acc, &AccessoryController::bathTypeStepped);
    QSignalSpy link(&rig.link, &LinkController::vktConnectedChanged);
    ASSERT_TRUE(bath("silence")) << sim.error().toStdString();
    acc.ckbox_autodetectClick(true);

    // Two time-outs on type 0, two on type 1, then the accessory is reset.
    ASSERT_TRUE(rig.waitFor([&] { return !rig.st.AccInfo.acc_autodetect; }, 10000));
    // Only the move from type 0 to type 1 emits a step; the reset after type 1 emits none.
    ASSERT_EQ(stepped.count(), 1);
    EXPECT_EQ(stepped.at(0).at(0).toInt(), 1);
    EXPECT_EQ(rig.st.AccInfo.acc_bath_type, 0);
    EXPECT_FALSE(rig.st.AccInfo.acc_connected);
    EXPECT_FALSE(acc.autodetect_checked);
    EXPECT_EQ(acc.acc_label, "No Bath");
    // Four identification frames in all, two for each bath type.
    EXPECT_EQ(sim.frames().count(aw("I")), 4);

    ASSERT_TRUE(records(5)) << "the instrument link goes on";
    EXPECT_TRUE(rig.st.vktconnected);
    // The accessory's failures never change the instrument connection, so the spy stays empty.
    EXPECT_EQ(link.count(), 0);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
    EXPECT_EQ(sim.maxInFlight(), 1);
}

TEST_F(AccessoryOnSim, PidValuesReachTheWindowsHandler)
{
    start("pid");
    rig.st.AutomaticPIDtune = true;
    QList<QList<float>> shown;
    // The coefficients are copied at the moment each message is sent, because the shared state
    // changes again later.
    rig.window.onMessage = [&](int msg) {
        if (msg == wm_updatePIDpar)
            shown << QList<float>{rig.st.FastHeat.Pcoeff, rig.st.FastHeat.Icoeff, rig.st.FastHeat.Dcoeff};
    };
    detect();
    EXPECT_EQ(rig.st.AccInfo.acc_ID, "ROV EveRozo");
    EXPECT_EQ(acc.acctype_index, 4);
    EXPECT_TRUE(acc.pid_panel_visible);
    // Detection gives two updates: the defaults on connection, then the values tuned for the
    // stand-by -22.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), (QList<float>{7.0f, 0.1f, 0.5f}));
    // Stand-by -22 with the sample at about 25: P = |(-22 - T) / -22| doubled, I 0.01, D 100.
    const double T = rig.st.livedata[3];
    // With T = 25: (22 + 25) / 22 * 2 ≈ 4.273.
    EXPECT_NEAR(shown.at(1).at(0), (22 + T) / 22 * 2, 1e-4);
    EXPECT_FLOAT_EQ(shown.at(1).at(1), 0.01f);
    EXPECT_FLOAT_EQ(shown.at(1).at(2), 100.0f);

    // The heater is refreshed every 55 records, each time with the values shown.
    ASSERT_TRUE(rig.waitFor([&] { return shown.size() >= 3; }, 10000));
    rig.st.curr_temperature = 60;
    const qsizetype before = shown.size();
    acc.WMGoToTemperature();
    ASSERT_EQ(shown.size(), before + 1);
    // Target 60 with the sample near 25: (60 - 25) / 60 * 2 ≈ 1.167.
    EXPECT_NEAR(shown.last().at(0), (60 - rig.st.livedata[3]) / 60 * 2, 1e-4);
    // Cleared because the lambda holds references to locals of this test body.
    rig.window.onMessage = nullptr;
}

} // namespace
