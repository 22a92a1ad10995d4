// The accessory controller on a link without a port: bath replies handed in as the packet handler
// would, and what the controller queues, shows and sets.
#include "linkrig.h"

#include "instrument/accessorycontrol.h"
#include "instrument/vktcomms.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Unlike the simulator tests, the end character is kept, because the transmit buffer holds whole
// frames.
QByteArray aw(const QByteArray &cmd) { return FrameCommand("AW" + cmd); }

class Accessory : public ::testing::Test {
protected:
    Accessory() { rig.st.def_tsetpoint = 25; }
    // Frames waiting in the shared transmit buffer. No port is selected in these tests, so they
    // stay there for inspection.
    QList<QByteArray> queued() const { return rig.st.transmit_buffer.frames(); }
    // Identifies a bath and forgets what the connection queued.
    void identify(const QByteArray &reply)
    {
        acc.accessoryReply(reply);
        ASSERT_TRUE(rig.st.AccInfo.acc_connected);
        // Clearing after the connection lets each test compare only the frames that its own steps
        // queue.
        rig.st.transmit_buffer.clear();
    }

    LinkRig rig;
    AccessoryController acc{rig.st, rig.dialogs, rig.link};
};

TEST_F(Accessory, StartsClearedAndHooksIntoTheLink)
{
    EXPECT_EQ(rig.st.AccInfo.acc_max_baths, 1);
    EXPECT_EQ(rig.st.AccInfo.acc_bath_type, 0);
    // The link asks it for the periodic query.
    rig.st.AccInfo.acc_connected = true;
    // 60 makes the next data point due for the bath temperature query; the link resets the counter
    // to 0 once it sends the query.
    rig.link.get_tmpt_cnt = 60;
    // A reply frame without its end character, handed in as the port reader would hand it in.
    rig.link.NewDataPoint(MakeReply("PS0").chopped(1));
    EXPECT_EQ(rig.link.lastcmd, aw("T"));
    EXPECT_EQ(rig.link.last_aw_sent, "T");
    EXPECT_EQ(rig.link.get_tmpt_cnt, 0);
}

TEST_F(Accessory, AutoDetectProbesTypeZero)
{
    QSignalSpy status(&acc, &AccessoryController::statusMessage);
    rig.st.AccInfo.acc_bath_type = 1;
    // A stale error count and bath type are set here to show that auto-detect restarts from type 0
    // with a count of 0.
    rig.link.acc_comm_err_cnt = 3;
    acc.ckbox_autodetectClick(true);
    EXPECT_EQ(queued(), QList<QByteArray>{aw("I")});
    EXPECT_EQ(rig.link.last_aw_sent, "I");
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 0);
    EXPECT_EQ(rig.st.AccInfo.acc_bath_type, 0);
    EXPECT_TRUE(rig.st.AccInfo.acc_autodetect);
    EXPECT_FALSE(acc.acctype_enabled);
    EXPECT_TRUE(rig.st.optschanged);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toString(), "Auto-detecting Temperature Bath");
    // The status text is emitted once, with 2000 as its second argument.
    EXPECT_EQ(status.at(0).at(1).toInt(), 2000);

    // Clicking it on again probes nothing more; off enables the list.
    acc.ckbox_autodetectClick(true);
    EXPECT_EQ(queued().size(), 1);
    acc.ckbox_autodetectClick(false);
    EXPECT_FALSE(rig.st.AccInfo.acc_autodetect);
    EXPECT_TRUE(acc.acctype_enabled);
}

TEST_F(Accessory, AutoDetectDuringStartUpLeavesTheOptionsUnchanged)
{
    // With zkstarting set, turning auto-detect on leaves optschanged false.
    rig.st.zkstarting = true;
    acc.ckbox_autodetectClick(true);
    EXPECT_FALSE(rig.st.optschanged);
}

TEST_F(Accessory, CirculatorIdentificationConnectsAndSendsTheStandBy)
{
    // A stand-by of 20 appears both as curr_temperature and as the set-point frame RS0200C.
    rig.st.def_tsetpoint = 20;
    acc.accessoryReply("IJULABO F26 0");
    const AccessoryRecord &a = rig.st.AccInfo;
    EXPECT_TRUE(a.acc_connected);
    EXPECT_EQ(a.acc_ID, "Julabo F26(w/ramping)");
    EXPECT_FALSE(a.acc_ostrel);
    EXPECT_EQ(acc.acc_label, "Julabo F26(w/ramping)");
    EXPECT_EQ(acc.acctype_index, 1);
    EXPECT_FALSE(acc.pid_panel_visible);
    EXPECT_FALSE(acc.fastheat_checked);
    EXPECT_TRUE(rig.window.accessoryLed);
    EXPECT_EQ(rig.st.curr_temperature, 20);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("RM0000C"), aw("RS0200C"), aw("S"), aw("RA1")}));
    // Identifying this bath type sets the gain limit to 0.23 and posts one PID update.
    EXPECT_EQ(rig.st.FastHeat.gainlimit, 0.23);
    EXPECT_EQ(rig.window.messages, QList<int>{wm_updatePIDpar});
}

TEST_F(Accessory, HeaterIdentificationSwitchesItOff)
{
    // In Fahrenheit the heater's stand-by of -22 °C becomes -22 * 9 / 5 + 32 = -7.6, which is sent
    // as RS-076F: tenths without the point, followed by the unit letter.
    rig.st.tmpt_units = 'F';
    acc.accessoryReply("IJV-10 0");
    EXPECT_TRUE(rig.st.AccInfo.acc_ostrel);
    EXPECT_FALSE(rig.st.AccInfo.acc_ostrel_new);
    EXPECT_EQ(rig.st.AccInfo.acc_ID, "OstrelBath");
    EXPECT_EQ(acc.acctype_index, 3);
    EXPECT_TRUE(rig.st.FastHeat.dofastheat);
    EXPECT_TRUE(acc.fastheat_checked);
    EXPECT_EQ(rig.st.curr_temperature, -7.6);
    EXPECT_EQ(rig.st.def_tsetpoint, -7.6);
    EXPECT_EQ(queued().at(0), aw("RS-076F"));
}

TEST_F(Accessory, PidHeaterIsNamedAndShowsItsPanel)
{
    // gainlimit_value is in hundredths: 40 is stored as 0.4.
    acc.gainlimit_value = 40;
    acc.accessoryReply("IJV-406");
    EXPECT_TRUE(rig.st.AccInfo.acc_ostrel_new);
    EXPECT_EQ(rig.st.AccInfo.acc_ID, "ROV EveRozo");
    EXPECT_EQ(acc.acctype_index, 4);
    EXPECT_TRUE(acc.pid_panel_visible);
    EXPECT_FALSE(rig.st.FastHeat.dofastheat);
    EXPECT_EQ(rig.st.FastHeat.gainlimit, 0.4);
    // This heater's stand-by of -22 replaces def_tsetpoint 25.
    EXPECT_EQ(rig.st.curr_temperature, -22);

    // Another JV-40 answer is the PID bath without the PID controller.
    acc.accessoryReply("IJV-40 0");
    EXPECT_FALSE(rig.st.AccInfo.acc_ostrel_new);
    EXPECT_EQ(rig.st.AccInfo.acc_ID, "PIDBath");
    EXPECT_EQ(acc.acctype_index, 3);
}

TEST_F(Accessory, IdentificationUnderTypeOneIsIgnored)
{
    // Under bath type 1 the identification reply is not accepted, but any reply still clears the
    // error count, and nothing is queued.
    rig.st.AccInfo.acc_bath_type = 1;
    rig.link.acc_comm_err_cnt = 1;
    acc.accessoryReply("!0");
    EXPECT_FALSE(rig.st.AccInfo.acc_connected);
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 0);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(Accessory, BathValuesGoToTheLiveData)
{
    identify("IJULABO F26 0");
    rig.st.curr_temperature = 30;
    // A T reply has five digits: the first four are tenths of a degree (0253 is 25.3) and the last
    // one is a status digit, with 0 meaning normal.
    acc.accessoryReply("T02530");
    EXPECT_DOUBLE_EQ(rig.st.livedata[8], 25.3);
    // S03000 reads back a set point of 30.0, and livedata[9] gets the same value.
    acc.accessoryReply("S03000");
    EXPECT_DOUBLE_EQ(rig.st.FastHeat.actual_stpt, 30);
    EXPECT_EQ(rig.st.livedata[9], 30);

    // In Fahrenheit the Celsius readings are converted: 25 °C becomes 77 and 30 °C becomes 86.
    rig.st.tmpt_units = 'F';
    acc.accessoryReply("T02500");
    EXPECT_DOUBLE_EQ(rig.st.livedata[8], 77);
    acc.accessoryReply("S03000");
    EXPECT_DOUBLE_EQ(rig.st.FastHeat.actual_stpt, 86);

    // Digits that do not parse give 999. actual_stpt keeps its last good value, and no dialog is
    // shown.
    acc.accessoryReply("T0x2?0");
    EXPECT_EQ(rig.st.livedata[8], 999);
    acc.accessoryReply("S----0");
    EXPECT_EQ(rig.st.livedata[9], 999);
    EXPECT_DOUBLE_EQ(rig.st.FastHeat.actual_stpt, 86);
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
}

TEST_F(Accessory, CirculatorAlarmGives999AndAStatusMessage)
{
    identify("IJULABO F26 0");
    QSignalSpy status(&acc, &AccessoryController::statusMessage);
    // On the circulator, status digit 3 is an alarm: the value becomes 999, and the text goes out
    // as a status message, not a dialog.
    acc.accessoryReply("T02533");
    EXPECT_EQ(rig.st.livedata[8], 999);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toString(), "Temperature bath alarm 3: the bath temperature cannot be read.");
    EXPECT_TRUE(rig.dialogs.shown.isEmpty());
}

TEST_F(Accessory, HeaterErrorIsShownOnceUntilTheBathAnswersNormally)
{
    identify("IJV-10 0");
    const QString text = "Probe has been removed from the OstrelBath container.";
    // On the heater, status digit 4 brings the error dialog once. Later replies with the same
    // digit, whether T or S replies, go to repeatedFault instead.
    acc.accessoryReply("T02504");
    acc.accessoryReply("S02504");
    acc.accessoryReply("T02504");
    EXPECT_EQ(rig.dialogs.texts(), QStringList{text});
    EXPECT_EQ(rig.dialogs.shown.at(0).kind, MsgKind::Error);
    EXPECT_EQ(rig.window.repeats, (QStringList{text, text}));

    // A normal reply with status 0 rearms the dialog, so the next error 4 shows it again, which
    // gives a count of 2.
    acc.accessoryReply("T02500");
    acc.accessoryReply("T02504");
    EXPECT_EQ(rig.dialogs.count(text), 2);
    // A digit without a text of its own gets the generic message with the digit in it.
    acc.accessoryReply("T02507");
    EXPECT_EQ(rig.dialogs.texts().last(), "The temperature accessory reports error 7.");
}

TEST_F(Accessory, UnrecognisedReplyIsRepeatedThenGivesUp)
{
    identify("IJULABO F26 0");
    // last_aw_sent is the command that is repeated after an unrecognised reply.
    rig.link.last_aw_sent = "T";
    acc.accessoryReply("?");
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 1);
    EXPECT_EQ(queued(), QList<QByteArray>{aw("T")});

    // The second in a row resets the accessory (auto-detect is off): nothing is left to repeat.
    acc.accessoryReply("?");
    EXPECT_FALSE(rig.st.AccInfo.acc_connected);
    EXPECT_EQ(acc.acc_label, "No Bath");
    EXPECT_EQ(acc.acctype_index, 0);
    EXPECT_TRUE(rig.link.last_aw_sent.isEmpty());
    // The frame queued by the first failure is still waiting.
    EXPECT_EQ(queued(), QList<QByteArray>{aw("T")});

    // Past five the queue is emptied.
    rig.link.acc_comm_err_cnt = 5;
    rig.link.last_aw_sent = "T";
    Add_To_Transmit(rig.st, FrameCommand("RC"));
    acc.accessoryReply("?");
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(Accessory, AnAnswerBetweenFailuresStartsTheCountAgain)
{
    identify("IJULABO F26 0");
    rig.link.last_aw_sent = "T";
    acc.accessoryReply("?");
    // Any recognised reply sets the count back to zero, so the next failure is again the first one
    // and does not reset the accessory.
    acc.accessoryReply("T02500");
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 0);
    acc.accessoryReply("?");
    EXPECT_TRUE(rig.st.AccInfo.acc_connected);
}

TEST_F(Accessory, AutoDetectMovesToTheNextTypeOnTheSecondFailure)
{
    QSignalSpy stepped(&acc, &AccessoryController::bathTypeStepped);
    acc.ckbox_autodetectClick(true);
    rig.st.transmit_buffer.clear();
    acc.accessoryReply("?");
    acc.accessoryReply("?");
    EXPECT_EQ(rig.st.AccInfo.acc_bath_type, 1);
    ASSERT_EQ(stepped.count(), 1);
    EXPECT_EQ(stepped.at(0).at(0).toInt(), 1);
    EXPECT_EQ(rig.link.last_aw_sent, "I");
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 0);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("I"), aw("I")}));

    // Two more on the last type reset the accessory and switch auto-detect off.
    acc.accessoryReply("?");
    acc.accessoryReply("?");
    EXPECT_EQ(rig.st.AccInfo.acc_bath_type, 0);
    EXPECT_FALSE(rig.st.AccInfo.acc_autodetect);
    EXPECT_FALSE(acc.autodetect_checked);
    EXPECT_TRUE(acc.acctype_enabled);
    EXPECT_EQ(stepped.count(), 1);
}

TEST_F(Accessory, NoneStopsTheBathAndDisconnects)
{
    identify("IJULABO F26 0");
    acc.ckbox_autodetectClick(true);
    rig.st.transmit_buffer.clear();
    rig.link.acc_comm_err_cnt = 1;
    // Entry 0 stops the bath with RA2, disconnects it, turns its LED off and clears both
    // auto-detect and the error count.
    acc.advcbx_acctypeChange(0);
    EXPECT_EQ(queued(), QList<QByteArray>{aw("RA2")});
    EXPECT_FALSE(rig.st.AccInfo.acc_connected);
    EXPECT_FALSE(rig.st.AccInfo.acc_autodetect);
    EXPECT_FALSE(acc.autodetect_checked);
    EXPECT_FALSE(rig.window.accessoryLed);
    EXPECT_EQ(acc.acc_label, "No Bath");
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 0);

    // The entry that matches the flags changes nothing.
    rig.st.transmit_buffer.clear();
    rig.link.acc_comm_err_cnt = 1;
    // Neither a command nor a reset of the error count follows.
    acc.advcbx_acctypeChange(1);
    EXPECT_EQ(rig.link.acc_comm_err_cnt, 1);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(Accessory, LostInstrumentSwitchesAutoDetectOff)
{
    acc.ckbox_autodetectClick(true);
    // Passing the instrument's own error counter with both flags true takes the lost-instrument
    // path, and that path also clears the accessory's auto-detect.
    rig.link.CommErrorCount(rig.link.vkt_comm_err_cnt, true, true);
    EXPECT_FALSE(rig.st.AccInfo.acc_autodetect);
    EXPECT_FALSE(acc.autodetect_checked);
}

TEST_F(Accessory, HeaterSetPointIsRefreshedEvery55Records)
{
    // Each row gives the identification reply, the record count, the connection and fast-heat
    // flags, and whether a set-point frame is expected.
    struct Row {
        QByteArray ident;
        int count;
        bool connected;
        bool fastheat;
        bool refresh;
    };
    // Only the two heater types refresh, and only while connected and at a multiple of 55. The
    // plain heater also needs fast heat on, and the circulator never refreshes.
    for (const Row &r : {Row{"IJV-406", 55, true, false, true}, Row{"IJV-406", 110, true, false, true},
                        Row{"IJV-406", 54, true, false, false}, Row{"IJV-406", 55, false, false, false},
                        Row{"IJV-10 0", 55, true, true, true}, Row{"IJV-10 0", 55, true, false, false},
                        Row{"IJULABO F26 0", 55, true, false, false}}) {
        identify(r.ident);
        rig.st.AccInfo.acc_connected = r.connected;
        rig.st.FastHeat.dofastheat = r.fastheat;
        rig.link.get_tmpt_cnt = r.count;
        // The handler reads get_tmpt_cnt from the link; it does not keep a count of its own.
        acc.liveRecordHandled();
        EXPECT_EQ(!queued().isEmpty(), r.refresh) << r.ident.constData() << " " << r.count;
        rig.st.transmit_buffer.clear();
    }
    // No count yet: nothing.
    identify("IJV-406");
    rig.link.get_tmpt_cnt = 0;
    acc.liveRecordHandled();
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(Accessory, GoToTemperatureMessageSendsTheTarget)
{
    identify("IJULABO F26 0");
    rig.st.curr_temperature = 42.5;
    EXPECT_TRUE(acc.handleMessage(wm_gototmpt));
    // The set-point frame is the second one queued; 42.5 is written as 0425.
    EXPECT_EQ(queued().at(1), aw("RS0425C"));
    // A message the controller does not handle returns false.
    EXPECT_FALSE(acc.handleMessage(wm_writemem));
}

TEST_F(Accessory, PidValuesReachTheWindowWithAutomaticTuning)
{
    rig.st.AutomaticPIDtune = true;
    QList<QList<float>> shown;
    rig.window.onMessage = [&](int msg) {
        if (msg == wm_updatePIDpar)
            shown << QList<float>{rig.st.FastHeat.Pcoeff, rig.st.FastHeat.Icoeff, rig.st.FastHeat.Dcoeff};
    };
    identify("IJV-406");
    // Sample 25 and target 60: P = (60 - 25) / 60 * 2 ≈ 1.167, and being far from the target gives
    // I 0.01 and D 100.
    rig.st.livedata[3] = 25;
    rig.st.curr_temperature = 60;
    acc.WMGoToTemperature();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.first(), (QList<float>{7.0f, 0.1f, 0.5f})); // reset on connection
    // |(60 - 25) / 60| doubled; far from the target: D 100.
    EXPECT_FLOAT_EQ(shown.last().at(0), float(35.0 / 60 * 2));
    EXPECT_FLOAT_EQ(shown.last().at(1), 0.01f);
    EXPECT_FLOAT_EQ(shown.last().at(2), 100.0f);
}

} // namespace
