// Quick Test templates made through the wizard's storage, run by the Quick Test engine under the run
// controller on vkt-sim over a real pseudo-terminal, link time compressed and paced by the run's ticks.
#include "simrunrig.h"

#include "instrument/accessorycontrol.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheader.h"
#include "testrun/quicktestengine.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Each test gets a fresh SQLite database holding both the template store and the run store. The
// constructor points data taking at that run store, registers the Quick Test engine, sends the
// engine's temperature requests to the accessory controller, and collects its trace texts in
// traces.
class QuickTestOnSim : public ::testing::Test, protected SimRunRig {
protected:
    QuickTestOnSim()
    {
        data.setStore(&store);
        runs.addEngine(engine);
        engine.controlToTmpt = [this](double t) { acc.ControlToTmpt(t, 0); };
        engine.trace = [this](const QString &text) { traces << text; };
        // With a 0.5 tolerance, a 27 degree target gives a band starting at 26.5. The temperature
        // test relies on that band edge.
        hooks.options.tmptTolText = QStringLiteral("0.5");
        link.st.def_tsetpoint = 25;
    }
    // Stopping the simulator after each test means the next test starts its own.
    void TearDown() override { stopSim(); }

    void startSim(const QString &fluid, const QStringList &more = {})
    {
        // The serial, the fluid, src 1 and smc 500 are always passed. Extra arguments, such as a
        // bath type, come from more.
        SimRunRig::startSim({"--serial", "K7654321", "--fluid", fluid, "--src", "1", "--smc", "500"}, more);
    }
    void detectBath()
    {
        acc.ckbox_autodetectClick(true);
        // Waits up to 20 s of real time for the accessory link to report the bath as connected.
        ASSERT_TRUE(link.waitFor([&] { return link.st.AccInfo.acc_connected; }, 20000)) << "the bath was not detected";
    }

    // A template as the wizard stores it.
    int storeTemplate(const WizardEntries &e)
    {
        // The entries must pass the wizard's own checks, so the template stored is one the wizard
        // would accept.
        EXPECT_FALSE(wizardRefusal(e));
        return templates.insertTemplate(templateFromWizard(e, link.time.now(), QStringLiteral("sim")));
    }
    static WizardEntries entries(std::initializer_list<int> rpm, const QString &hold)
    {
        WizardEntries e;
        e.name = QStringLiteral("On the simulator");
        e.holdtime = hold;
        for (int r : rpm)
            e.speeds.push_back({QString::number(r), QStringLiteral("0"), QString::number(r)});
        return e;
    }
    // Run Test as the list does it: the header row, then wm_executetest.
    bool run(int templateId)
    {
        // test_number is set before the header is made, because newTestHeader and createTestHeader
        // read link.st.
        link.st.test_number = templateId;
        const HeaderResult h = createTestHeader(link.st, store, newTestHeader(link.st, 1, link.time.now()), {});
        EXPECT_TRUE(h.ok()) << h.error.toStdString();
        // The header's dataId becomes testnumber and is also the key that rows() and plRows() read
        // back.
        dataId = h.dataId;
        link.st.test_type = 1;
        link.st.testnumber = dataId;
        return dispatcher.send(wm_executetest) != 0;
    }
    // Waits up to 60 s of real time by default. Tests with a temperature wait pass 120 s.
    bool ended(int realMs = 60000) { return link.waitFor([&] { return !runs.runInProgress(); }, realMs); }
    std::vector<RawDataRow> rows() { return store.rawRows(RunTables::Permanent, dataId); }
    QStringList statusTexts() const
    {
        QStringList out;
        // Consecutive repeats of the same status text are folded into one entry.
        for (const auto &s : hooks.statuses)
            if (out.isEmpty() || out.last() != s.first)
                out << s.first;
        return out;
    }

    // acc uses link from the SimRunRig base, which is built before these members. The two stores
    // must follow tdb, whose database they use.
    AccessoryController acc{link.st, link.dialogs, link.link};
    TestDatabase tdb{Backend::SQLite};
    QuickTestStore templates{tdb.db(), tdb.dialect()};
    RunDataStore store{tdb.db(), tdb.dialect()};
    QuickTestEngine engine{[this] { return &templates; }};
    QStringList traces;
    int dataId = 0;
};

TEST_F(QuickTestOnSim, ATemplateRunsToTheEndFollowingItsSpeedsAndHolds)
{
    startSim(QStringLiteral("powerlaw:50:0.5"));
    // 4 speeds over 2 ramps make 8 speed steps. Each step is held 10 s, and data is taken every 5
    // s.
    WizardEntries e = entries({50, 100, 200, 400}, QStringLiteral("00:00:10"));
    e.dataint = QStringLiteral("00:05");
    e.powerlaw = true;
    e.ramps = 2;
    const int id = storeTemplate(e);
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(ended()) << "phase " << link.st.QkTestInfo.phase;
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();

    // Rows at the template's speeds, in its order, twice; each speed held for its hold time.
    const std::vector<RawDataRow> raw = rows();
    // The check needs at least one row per step.
    ASSERT_GE(raw.size(), 8u);
    QList<double> order;
    QList<QPair<int, int>> spans; // first and last second of each speed's rows
    for (const RawDataRow &r : raw) {
        SCOPED_TRACE(r.rawdata.toStdString());
        const int t = ReverseTime(r.testtime, true);
        // A row more than 0.5 rpm from the previous speed starts a new step and a new span.
        // Otherwise the row extends the current span's end.
        if (order.isEmpty() || std::abs(order.last() - r.speed) > 0.5) {
            order << r.speed;
            spans << qMakePair(t, t);
        } else {
            spans.last().second = t;
        }
    }
    ASSERT_EQ(order.size(), 8) << "speeds seen: " << QStringList([&] {
        QStringList s;
        for (double v : order)
            s << QString::number(v);
        return s;
    }()).join(' ').toStdString();
    const double expected[] = {50, 100, 200, 400, 50, 100, 200, 400};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(order[i], expected[i], 0.5) << "step " << i;
        // The first and last rows of one speed can lie at most the 10 s hold apart.
        EXPECT_LE(spans[i].second - spans[i].first, 10) << "step " << i << " held longer than its hold: " << spans[i].first << ".." << spans[i].second;
        if (i > 0) {
            // Consecutive steps must start 10 s apart, within 5.1 s, so between 4.9 and 15.1 s.
            EXPECT_NEAR(spans[i].first - spans[i - 1].first, 10, 5.1) << "step " << i;
        }
    }
    // One power-law row per ramp, matching the simulator's fluid.
    const std::vector<PLDataRow> pl = store.plRows(RunTables::Permanent, dataId);
    ASSERT_EQ(pl.size(), 2u);
    for (const PLDataRow &p : pl) {
        // These values match the simulator's "powerlaw:50:0.5" fluid: flow index 0.5 and
        // consistency 50.
        EXPECT_NEAR(p.nprime, 0.5, 0.01);
        EXPECT_NEAR(p.kprime, 50.0, 1.5);
        EXPECT_GT(p.correlation, 0.99);
    }
    EXPECT_TRUE(templates.load(id)->used_Template);
    EXPECT_TRUE(statusTexts().contains(QStringLiteral("Quick Test - Running Speed Ramps")));
    EXPECT_EQ(statusTexts().last(), QStringLiteral("Quick Test Complete"));
    // A finished run puts test_type back to 0.
    EXPECT_EQ(link.st.test_type, 0);
    EXPECT_TRUE(link.waitFor([&] { return link.st.livedata[2] == 0; })) << "the motor stops";
}

TEST_F(QuickTestOnSim, AReadingPastFullScaleIsStoredButLeftOutOfTheFit)
{
    // 850 cP on this bob: 0.425 % torque per rpm, so 300 and 450 rpm are past full scale.
    startSim(QStringLiteral("newtonian:850"));
    // At 0.425 % per rpm, 60, 120 and 180 rpm read 25.5, 51 and 76.5 %, while 300 and 450 rpm
    // would need 127.5 and 191 %.
    WizardEntries e = entries({60, 120, 180, 300, 450}, QStringLiteral("00:00:05"));
    e.dataint = QStringLiteral("00:01");
    e.powerlaw = true;
    ASSERT_TRUE(run(storeTemplate(e)));
    ASSERT_TRUE(ended()) << "phase " << link.st.QkTestInfo.phase;
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();

    int inRange = 0, past = 0;
    for (const RawDataRow &r : rows()) {
        SCOPED_TRACE(r.rawdata.toStdString());
        // 250 rpm separates the two steps past full scale from the three in range. Rows at 30 rpm
        // or below are not counted in either group.
        if (r.speed > 250) {
            // Stored as read: the capped torque and the viscosity it gives.
            EXPECT_DOUBLE_EQ(r.torque, 105.0);
            EXPECT_LT(r.viscosity, 800);
            // docalc 0 marks a row that is stored but left out of the fit.
            EXPECT_EQ(r.docalc, 0);
            ++past;
        } else if (r.speed > 30) {
            EXPECT_LT(r.torque, 103);
            EXPECT_EQ(r.docalc, 1);
            ++inRange;
        }
    }
    // Each step runs 5 s at 1 s per row, so the three in-range steps give about 15 rows and the
    // two past full scale about 10. The minimums of 9 and 6 leave some slack.
    EXPECT_GE(inRange, 9);
    EXPECT_GE(past, 6);
    // The fit sees the Newtonian fluid only.
    const std::vector<PLDataRow> pl = store.plRows(RunTables::Permanent, dataId);
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl[0].nprime, 1.0, 0.01);
    // 8.5 is the fluid's 850 divided by 100. The flow index of 1 is that of a Newtonian fluid.
    EXPECT_NEAR(pl[0].kprime, 8.5, 0.2);
    EXPECT_TRUE(fits.logged.isEmpty()) << fits.logged.join('\n').toStdString();
}

TEST_F(QuickTestOnSim, RowsOfThePauseBeforeTheEndStartNoFitOfTheirOwn)
{
    startSim(QStringLiteral("powerlaw:50:0.5"));
    WizardEntries e = entries({50, 100, 200}, QStringLiteral("00:00:05"));
    e.dataint = QStringLiteral("00:01");
    e.powerlaw = true;
    ASSERT_TRUE(run(storeTemplate(e)));
    ASSERT_TRUE(ended()) << "phase " << link.st.QkTestInfo.phase;
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();

    const std::vector<PLDataRow> pl = store.plRows(RunTables::Permanent, dataId);
    // A single ramp makes a single fit.
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl[0].nprime, 0.5, 0.01);
    // The pause after the last step still stores its readings, as a run always did...
    const std::vector<RawDataRow> raw = rows();
    // Rows stamped later than the fit's test time belong to the pause after the last step.
    const auto afterFit = std::count_if(raw.begin(), raw.end(), [&](const RawDataRow &r) { return r.testtime > pl[0].testtime; });
    ASSERT_GE(afterFit, 1) << "no reading in the pause; last row at " << raw.back().testtime.toStdString() << ", fit at "
                           << pl[0].testtime.toStdString();
    // ...but they make no power-law section of their own: nothing is left to fit, nothing is logged.
    EXPECT_TRUE(fits.logged.isEmpty()) << fits.logged.join('\n').toStdString();
    EXPECT_TRUE(fits.boxes.isEmpty());
}

TEST_F(QuickTestOnSim, TheTemperatureWaitEndsWhenTheSampleIsInTheBand)
{
    startSim(QStringLiteral("newtonian:100"), {"--bath", "circulator"});
    detectBath();
    WizardEntries e = entries({100}, QStringLiteral("00:00:05"));
    e.dotmpt = true;
    e.temperature = QStringLiteral("27");
    e.tmptramp = QStringLiteral("30");
    e.waittmpt = true;
    e.tmptrpm = QStringLiteral("50");
    ASSERT_TRUE(run(storeTemplate(e)));
    // Phase 1 is the temperature wait. By the time it begins, the set point already reads the
    // template's 27.
    ASSERT_TRUE(link.waitFor([&] { return link.st.QkTestInfo.phase == 1; }));
    EXPECT_DOUBLE_EQ(link.st.curr_temperature, 27);
    ASSERT_TRUE(ended(120000)) << "sample " << link.st.livedata[3];
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();
    // No trace means the wait ended by reaching the band, not by running out its ramp time.
    EXPECT_TRUE(traces.isEmpty());

    const QStringList texts = statusTexts();
    const qsizetype waiting = texts.indexOf(QStringLiteral("Quick Test - Ramping to Temperature"));
    const qsizetype ramps = texts.indexOf(QStringLiteral("Quick Test - Running Speed Ramps"));
    ASSERT_GE(waiting, 0);
    EXPECT_GT(ramps, waiting);
    // The wait turns at the temperature speed; the speed steps start only in the band.
    const std::vector<RawDataRow> raw = rows();
    ASSERT_FALSE(raw.empty());
    EXPECT_NEAR(raw.front().speed, 50, 0.5);
    // The first row below 26.5 shows that the wait started outside the 26.5 to 27.5 band.
    EXPECT_LT(raw.front().temperature, 26.5);
    bool stepping = false;
    for (const RawDataRow &r : raw) {
        if (std::abs(r.speed - 100) < 0.5) {
            if (!stepping) {
                // 26.4 leaves 0.1 of slack below the band's lower edge.
                EXPECT_GE(r.temperature, 26.4) << "first row of the speed steps " << r.rawdata.toStdString();
            }
            stepping = true;
        } else {
            EXPECT_FALSE(stepping) << "back at the temperature speed";
        }
    }
    EXPECT_TRUE(stepping);
}

TEST_F(QuickTestOnSim, ABathThatNeverGetsThere)
{
    // The first pass starts the simulator and detects the bath. The second pass reuses both,
    // clearing traces and statuses and making a fresh header.
    for (const bool insist : {false, true}) {
        SCOPED_TRACE(insist ? "wait for the set point" : "wait for the ramp time");
        if (!insist) {
            startSim(QStringLiteral("newtonian:100"), {"--bath", "circulator"});
            detectBath();
        }
        traces.clear();
        hooks.statuses.clear();
        WizardEntries e = entries({100}, QStringLiteral("00:00:05"));
        e.dotmpt = true;
        // An 80 degree target with a 1 minute ramp time is out of reach in the time these runs
        // take.
        e.temperature = QStringLiteral("80");
        e.tmptramp = QStringLiteral("1");
        e.waittmpt = insist;
        e.tmptrpm = QStringLiteral("50");
        ASSERT_TRUE(run(storeTemplate(e)));
        if (!insist) {
            // The ramp time (1 minute) is over: the run goes on to its speeds and ends.
            ASSERT_TRUE(ended(120000));
            EXPECT_EQ(traces, QStringList{QStringLiteral("Temperature ramp time ended")});
            const std::vector<RawDataRow> raw = rows();
            const auto first = std::find_if(raw.begin(), raw.end(), [](const RawDataRow &r) { return std::abs(r.speed - 100) < 0.5; });
            ASSERT_NE(first, raw.end());
            // The ramp time ends at 60 s, so the first 100 rpm row comes no earlier than 59 s.
            EXPECT_GE(ReverseTime(first->testtime, true), 59);
            EXPECT_LE(ReverseTime(first->testtime, true), 70) << "within a data interval or two";
        } else {
            // Without a time limit the run stays in its wait until it is stopped.
            ASSERT_TRUE(link.waitFor([&] { return link.st.QkTestInfo.total_testtime > 150; }, 120000));
            EXPECT_EQ(link.st.QkTestInfo.phase, 1);
            EXPECT_TRUE(traces.isEmpty());
            // The stop button ends the run. Every row stored until then is at the 50 rpm
            // temperature speed.
            runs.stop_btnClick();
            ASSERT_TRUE(ended());
            for (const RawDataRow &r : rows())
                EXPECT_NEAR(r.speed, 50, 0.5);
        }
    }
}

} // namespace
