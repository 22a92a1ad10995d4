// The Quick Steps engine tick by tick with the bath in the picture: the run controller on a SQLite file,
// the sample temperature set by the test, the set points the engine sends recorded.
#include "runrig.h"

#include "instrument/vktcomms.h"
#include "testrun/quickstepsengine.h"

#include <fakeclock.h>
#include <recordingdialogs.h>
#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

class QuickStepsTicks : public ::testing::Test {
protected:
    // Runs the run controller on SQLite with a fake clock and instant timers. The engine's
    // controlToTmpt is replaced so that each set point is recorded, not sent. A type-3 header is
    // inserted so the run has a data id.
    QuickStepsTicks()
    {
        parts.runs.addEngine(engine);
        st.vktconnected = true;
        st.tmpt_units = QLatin1Char('C');
        st.curr_temperature = 21;
        engine.controlToTmpt = [this](double t, int minutes) {
            // What the queue held when the set point went out: the speed command of this step or not.
            sent.push_back({t, minutes, st.transmit_buffer.size()});
        };
        TestHeaderRow h;
        h.testtype = 3;
        h.CreateDate = clock.now();
        dataId = parts.store.insertHeader(h);
    }
    static QuickStep step(const char *rpm, bool control, bool wait, const char *temp, int mode = qs_data_interval)
    {
        QuickStep s;
        s.rpm = QLatin1String(rpm);
        s.temp_control = control;
        s.waitfor_temp = wait;
        s.temperature = QLatin1String(temp);
        // A temperature ramp of 15 is what arrives as minutes in each recorded set point.
        s.temp_ramp = QStringLiteral("15");
        s.datamode = mode;
        s.interval = mode == qs_data_interval ? QStringLiteral("00:05") : QStringLiteral("00:00");
        return s;
    }
    void start(const std::vector<QuickStep> &steps)
    {
        const int id = templates.insertTemplate(QStringLiteral("Bath"), steps, false, clock.now(), {});
        st.test_type = 3;
        st.test_number = id;
        st.testnumber = dataId;
        ASSERT_TRUE(parts.runs.WMExecuteTest()) << dialogs.texts().join('\n').toStdString();
        // One tick after clearing the queue starts the first step, so every recorded queue size
        // counts only step commands.
        st.transmit_buffer.clear(); // the restart is out
        tick();
        ASSERT_TRUE(st.test_running);
    }
    // Each call is one dashboard timer tick, the unit in which the engine advances.
    void tick() { parts.runs.DashTimerTimer(); }
    QString label(int i) const { return engine.labels()[size_t(i)]; }

    struct Sent {
        double t;
        int minutes;
        qsizetype queued;
    };
    TestDatabase tdb{Backend::SQLite};
    SharedState st;
    RecordingDialogs dialogs;
    FakeClock clock;
    InstantTimers timers;
    RunParts parts{st, dialogs, clock, timers, tdb.db(), tdb.dialect()};
    QuickStepsStore templates{tdb.db(), tdb.dialect()};
    QuickStepsEngine engine{st, [this] { return &templates; }};
    std::vector<Sent> sent;
    int dataId = 0;
};

TEST_F(QuickStepsTicks, AStepWaitsForItsSetPointThenTheNextStartsInTheSameTick)
{
    st.AccInfo.acc_connected = true;
    // livedata[3] is the sample temperature. At 25 it is far from the 60 set point, so the step
    // waits.
    st.livedata[3] = 25;
    start({step("100", true, true, "60", qs_no_data), step("200", true, false, "60")});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].t, 60);
    EXPECT_EQ(sent[0].minutes, 15);
    EXPECT_EQ(sent[0].queued, 0) << "the first step asks for the bath before the motor";
    EXPECT_EQ(st.QkTestInfo.phase, 1) << "no data while waiting: interval points only";
    EXPECT_EQ(label(4), QStringLiteral("Wait for target temperature "));
    EXPECT_EQ(label(3), QStringLiteral("Current Target temperature is 60Cº"));

    // However long the hold, the step waits for the sample.
    st.QkTestInfo.last_holdtime = 600;
    tick();
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 1);

    // |60 − 55.5| = 4.5, which is within the tolerance. Step 2 starts in the same tick and its
    // holding part already runs.
    st.livedata[3] = 55.5; // within the 5.0 tolerance
    tick();
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 2);
    EXPECT_EQ(st.QkTestInfo.phase, 2);
    ASSERT_EQ(sent.size(), 2u);
    // Two speed commands were queued before step 2's set point: step 1's and step 2's.
    EXPECT_EQ(sent[1].queued, 2) << "later steps ask for the speed first (step 1's and step 2's are queued)";
    EXPECT_EQ(label(1), QStringLiteral("Step Number 2; "));
    EXPECT_TRUE(label(6).startsWith(QStringLiteral("Next step in "))) << "the holding part ran in the same tick";
    EXPECT_EQ(engine.runList().rowState(1), QuickStepsRunList::RowState::Finished);
    EXPECT_EQ(engine.runList().rowState(2), QuickStepsRunList::RowState::Running);
}

TEST_F(QuickStepsTicks, SinglePointWhileWaitingIsTakenNearTheSetPoint)
{
    st.AccInfo.acc_connected = true;
    st.livedata[3] = 50;
    start({step("100", true, true, "60", qs_single_point), step("200", false, false, "0")});
    EXPECT_FALSE(st.take_data_point);
    // 60 − 5.0 − 0.1 = 54.9 is the reading threshold, shown with the locale's decimal point.
    EXPECT_EQ(label(6), QStringLiteral("Next reading @ temperature ") + QString::number(54.9).replace('.', QLocale().decimalPoint()) +
                            QStringLiteral("Cº"));
    // 54.95 reaches the threshold, so a point is requested. It is still below 55, so the step
    // keeps waiting.
    st.livedata[3] = 54.95; // inside tolerance + 0.1, not yet inside the tolerance
    tick();
    EXPECT_TRUE(st.take_data_point);
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 1);
    // At 55.2 the step ends, and the pending point request is cleared rather than carried into
    // step 2.
    st.livedata[3] = 55.2;
    tick();
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 2);
    EXPECT_FALSE(st.take_data_point) << "a point not taken by then is not asked for in the next step";
}

TEST_F(QuickStepsTicks, DegreesFahrenheitAreSentAndShownInFahrenheit)
{
    st.AccInfo.acc_connected = true;
    st.tmpt_units = QLatin1Char('F');
    st.livedata[3] = 20;
    start({step("100", true, false, "25"), step("200", false, false, "0")});
    ASSERT_EQ(sent.size(), 1u);
    // 25 °C × 9/5 + 32 = 77, which is both the value sent and the stored set point.
    EXPECT_DOUBLE_EQ(sent[0].t, 77);
    EXPECT_DOUBLE_EQ(st.curr_temperature, 77);
    EXPECT_EQ(label(3), QStringLiteral("Current Target temperature is 77Cº"));
}

TEST_F(QuickStepsTicks, WithoutAnAccessoryTheTemperatureColumnsAreIgnored)
{
    st.livedata[3] = 20;
    start({step("100", true, true, "60"), step("200", false, false, "0")});
    // Without the accessory, no set point is sent, no wait is flagged, the set point stays at 21
    // and the step holds from the first tick.
    EXPECT_TRUE(sent.empty()) << "no set point without a bath";
    EXPECT_EQ(st.QkTestInfo.wait_tmpt, 0);
    EXPECT_DOUBLE_EQ(st.curr_temperature, 21) << "the set point stays as it was";
    EXPECT_EQ(label(3), QStringLiteral("Current Target temperature is 21Cº"));
    EXPECT_TRUE(label(4).startsWith(QStringLiteral("Next data reading in "))) << "holding from the first tick";
    st.QkTestInfo.last_holdtime = 5;
    tick();
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 2) << "the hold counts, no waiting";
    EXPECT_EQ(label(1), QStringLiteral("Step Number 2 ")) << "after a hold";
    EXPECT_EQ(label(3), QStringLiteral("No temperature Control "));
}

TEST_F(QuickStepsTicks, AnAccessoryLostDuringTheWaitLetsTheStepHoldInstead)
{
    st.AccInfo.acc_connected = true;
    st.livedata[3] = 20;
    start({step("100", true, true, "60"), step("200", false, false, "0")});
    // Losing the accessory during the wait lets the 5-second hold end the step on the next tick.
    st.AccInfo.acc_connected = false;
    st.QkTestInfo.last_holdtime = 5;
    tick();
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 2);
}

} // namespace
