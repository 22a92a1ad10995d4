// KESTUN programs stored and loaded by id, run by the interpreter under the run controller on vkt-sim
// over a real pseudo-terminal, link time paced by the run's ticks: speeds, the bath's set point and the
// stored rows.
#include "simrunrig.h"

#include "instrument/accessorycontrol.h"
#include "testdef/kestunstore.h"
#include "testdef/testheader.h"
#include "testrun/kestunengine.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Fixture that runs KESTUN programs through the run controller against the simulator. The engine's
// temperature requests go to the accessory controller, and every set point the engine asks for is
// recorded in setPoints.
class KestunOnSim : public ::testing::Test, protected SimRunRig {
protected:
    KestunOnSim()
    {
        // Rows the run takes land in the SQLite store that rows() reads back by dataId.
        data.setStore(&store);
        // The run controller can only dispatch a test type 2 run to the engine once the engine is
        // registered here.
        runs.addEngine(engine);
        // The bath's heat record is cleared with the FastHeat flag before each set point is sent
        // with its ramp. Each request is appended to setPoints, so a test can check exactly which
        // set points were asked for and how many.
        engine.controlToTmpt = [this](double t, int ramp) {
            acc.tmpt().ClearHeatRec(link.st.FastHeat);
            acc.ControlToTmpt(t, ramp);
            setPoints << t;
        };
        engine.pointsTaken = [this] { return data.pointsTaken(); };
        // The starting set point is 25, so the 27 the first program asks for shows up as a change
        // in curr_tsetpoint.
        link.st.def_tsetpoint = 25;
    }
    // TearDown also runs after a failed ASSERT, so the simulator is stopped even when a test ends
    // early.
    void TearDown() override { stopSim(); }
    // Each test's simulator gets this serial and a Newtonian fluid of 200; a test can pass more
    // arguments, such as a bath.
    void startSim(const QStringList &more = {}) { SimRunRig::startSim({"--serial", "K7654321", "--fluid", "newtonian:200"}, more); }
    // The program stored, loaded back by its id and run as Run does it.
    bool run(const KestunSteps &steps)
    {
        // The program gets the link's paced time as its timestamp, so it carries the same clock
        // the run uses.
        programId = programs.saveProgram(QStringLiteral("On the simulator"), steps, QStringLiteral("sim"), link.time.now());
        const auto loaded = programs.load(programId);
        EXPECT_TRUE(loaded);
        // If the load fails, an empty program is run, so the later expectations fail instead of
        // dereferencing an empty result.
        program = loaded ? loaded->steps : KestunSteps{};
        // The loaded steps must pass the same problem check as any stored program before they are
        // run.
        EXPECT_TRUE(programProblems(program, KznCommands(0)).isEmpty());
        // The program id goes into test_number before the header is built, so the header refers to
        // this program. The header's dataId is what the stored rows are keyed by.
        link.st.test_number = programId;
        const HeaderResult h = createTestHeader(link.st, store, newTestHeader(link.st, 2, link.time.now()), {});
        EXPECT_TRUE(h.ok()) << h.error.toStdString();
        dataId = h.dataId;
        link.st.test_type = 2;
        link.st.testnumber = dataId;
        // True only when the dispatcher returns nonzero for the execute message.
        return dispatcher.send(wm_executetest) != 0;
    }
    // Waits in real milliseconds, two minutes by default, for the run controller to report that no
    // run is in progress.
    bool ended(int realMs = 120000) { return link.waitFor([&] { return !runs.runInProgress(); }, realMs); }
    std::vector<RawDataRow> rows() { return store.rawRows(RunTables::Permanent, dataId); }
    // Consecutive rows whose speed is within 0.5 rpm of the last kept speed count as one. For
    // example 100, 100.2, 150, 150 gives 100, 150.
    static QList<double> speedsOf(const std::vector<RawDataRow> &raw)
    {
        QList<double> out;
        for (const RawDataRow &r : raw)
            if (out.isEmpty() || std::abs(out.last() - r.speed) > 0.5)
                out << r.speed;
        return out;
    }

    AccessoryController acc{link.st, link.dialogs, link.link};
    TestDatabase tdb{Backend::SQLite};
    KestunStore programs{tdb.db(), tdb.dialect()};
    RunDataStore store{tdb.db(), tdb.dialect()};
    KestunSteps program;
    // The engine reads the program through this lambda on each call, so it runs whatever run()
    // loaded last.
    KestunEngine engine{[this] { return program; }};
    QList<double> setPoints;
    int programId = 0;
    int dataId = 0;
};

TEST_F(KestunOnSim, ANestedLoopWithWaitsRampAndDataSwitchedStoresWhatTheProgramAsks)
{
    startSim({"--bath", "circulator"});
    acc.ckbox_autodetectClick(true);
    ASSERT_TRUE(link.waitFor([&] { return link.st.AccInfo.acc_connected; }, 20000)) << "the bath was not detected";
    // The two nested LSC 2 … LEC pairs run the SSI 50 step 2 × 2 = 4 times. That takes the speed
    // from 100 up to 300 in steps of 50, which is what speedsOf is expected to show.
    ASSERT_TRUE(run({{"SSN", "100", "0"},
                     {"DCI", "00:01", ""},
                     {"STM", "27", "2"},
                     {"WTP", "26.5", ""},
                     {"LSC", "2", ""},
                     {"LSC", "2", ""},
                     {"SSI", "50", "0"},
                     {"WTI", "00:00:03", ""},
                     {"LEC", "", ""},
                     {"LEC", "", ""},
                     {"DSD", "", ""},
                     {"WTI", "00:00:03", ""},
                     {"DSP", "", ""},
                     {"WTI", "00:00:01", ""}}));
    // On a timeout the message reports the step the engine is on and livedata[3], the sample
    // value.
    ASSERT_TRUE(ended(180000)) << "step " << engine.programCounter() << " sample " << link.st.livedata[3];
    EXPECT_TRUE(link.dialogs.shown.isEmpty()) << link.dialogs.texts().join('\n').toStdString();

    // The bath got its set point with the ramp; the sample reached it before the speeds stepped up.
    EXPECT_EQ(setPoints, QList<double>({27}));
    EXPECT_DOUBLE_EQ(link.st.curr_tsetpoint, 27);
    const std::vector<RawDataRow> raw = rows();
    EXPECT_EQ(speedsOf(raw), QList<double>({100, 150, 200, 250, 300}));
    int at100 = 0, after300 = 0;
    bool stepped = false;
    for (const RawDataRow &r : raw) {
        if (std::abs(r.speed - 100) < 0.5) {
            ++at100;
            continue;
        }
        // Only the first row past 100 rpm is checked. It must be within 0.1 of the 26.5 the WTP
        // step waits for.
        if (!stepped && r.speed > 100.5) {
            stepped = true;
            EXPECT_GE(r.temperature, 26.4) << "first row after the temperature wait " << r.rawdata.toStdString();
        }
        after300 += std::abs(r.speed - 300) < 0.5 ? 1 : 0;
        // Every row after the first speed step must carry a bath temperature above zero.
        EXPECT_GT(r.bathtemp, 0) << "the bath's temperature is stored";
    }
    EXPECT_GE(at100, 2) << "rows a second while the sample warms";
    // 300 rpm: its 3 s of interval rows, none in the 3 s after DSD, then the single point.
    EXPECT_GE(after300, 3);
    EXPECT_LE(after300, 6);
    const RawDataRow &last = raw.back();
    EXPECT_NEAR(last.speed, 300, 0.5);
    // The last row must be at least 3 s after the row before it. Any interval row taken during the
    // wait after DSD would close that gap.
    EXPECT_GE(ReverseTime(last.testtime, true) - ReverseTime(raw[raw.size() - 2].testtime, true), 3)
        << "no interval rows after DSD";

    // The program is marked used; the motor stops.
    EXPECT_TRUE(programs.load(programId)->row.used);
    EXPECT_EQ(hooks.completed, QStringList({"KESTUN Program Complete"}));
    // The motor speed, livedata[2], must fall to 0 after the program ends.
    EXPECT_TRUE(link.waitFor([&] { return link.st.livedata[2] == 0; })) << "the motor stops";
}

// The run holds 250 rpm for an hour and is stopped after six rows, so the later SSN 500 step is
// never reached.
TEST_F(KestunOnSim, StopInTheMiddleKeepsWhatWasTaken)
{
    startSim();
    ASSERT_TRUE(run({{"SSN", "250", "0"}, {"DCI", "00:00.5", ""}, {"WTI", "01:00:00", ""}, {"SSN", "500", "0"}}));
    ASSERT_TRUE(link.waitFor([&] { return data.rawRowsStored() >= 6; }, 60000));
    runs.stop_btnClick();
    // The stop takes effect at once: no wait is needed before checking that the run has ended.
    ASSERT_FALSE(runs.runInProgress());
    const std::vector<RawDataRow> raw = rows();
    EXPECT_GE(raw.size(), 6u);
    for (const RawDataRow &r : raw)
        EXPECT_NEAR(r.speed, 250, 0.5);
    // A program stopped partway is still marked used.
    EXPECT_TRUE(programs.load(programId)->row.used);
    EXPECT_TRUE(link.waitFor([&] { return link.st.livedata[2] == 0; })) << "the motor stops";
}

} // namespace
