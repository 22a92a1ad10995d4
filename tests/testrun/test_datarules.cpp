// When a live record becomes a stored point, and the status texts of a run.
#include "runrig.h"

#include <fakeclock.h>
#include <recordingdialogs.h>

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// A data taker with no store set, so no row reaches a database. Rows go to a rows file in a
// temporary folder that QTemporaryDir removes with the fixture.
struct Rules {
    Rules() { data.setRowsFileFolders({files.path()}); }
    SharedState st;
    FakeClock clock;
    RecordingDialogs dialogs;
    RecordingFitReport fits;
    QTemporaryDir files; // the rows file of rows no database took
    RunDataTaker data{st, clock, dialogs, fits};
};

} // namespace

TEST(DataRules, TheFirstRuleThatFiresStoresThePoint)
{
    // Each case sets the run type, the single-point request and the interval state on a fresh
    // state. All three rules are then asked, whatever the type.
    struct Case {
        const char *name;
        int type;
        bool take;
        QString datatime;
        double dataint;
        int phase, datamode, interval;
        double cntr;
        bool qt, kzn, qs;
    };
    // Intervals are mm:ss texts. For QT, "00:05" with dataint_time 5.0 is due and 4.9 is not;
    // "00:00" gives no interval point even at 99; phase 4 blocks the interval point at 6. For
    // KESTUN, data_interval 500 with counter 0 is due, while -1 with counter -3 is not. For QS, a
    // point comes at each record in phase 2, datamode 1, with "00:00"; phase 4 with datamode 2,
    // datamode 0, and "00:10" at 9.9 give none.
    const Case cases[] = {
        {"QT interval due", 1, false, "00:05", 5.0, 2, 1, -1, 0, true, false, false},
        {"QT interval not yet", 1, false, "00:05", 4.9, 2, 1, -1, 0, false, false, false},
        {"QT no interval", 1, false, "00:00", 99, 2, 1, -1, 0, false, false, false},
        {"QT auto-zero", 1, false, "00:05", 6, 4, 1, -1, 0, false, false, false},
        {"QT single point", 1, true, "00:00", 0, 4, 0, -1, 0, true, false, true},
        {"KESTUN interval due", 2, false, "00:00", 0, 0, 1, 500, 0, false, true, false},
        {"KESTUN interval off", 2, false, "00:00", 0, 0, 1, -1, -3, false, false, false},
        {"KESTUN single point", 2, true, "00:00", 0, 0, 1, -1, 5, true, true, true},
        {"QS every record", 3, false, "00:00", 0.1, 2, 1, -1, 0, false, false, true},
        {"QS no data step", 3, false, "00:00", 0.1, 4, 2, -1, 0, false, false, false},
        {"QS single-point mode", 3, false, "00:00", 0.1, 2, 0, -1, 0, false, false, false},
        {"QS interval not yet", 3, false, "00:10", 9.9, 2, 1, -1, 0, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rules r;
        r.st.test_type = c.type;
        r.st.take_data_point = c.take;
        r.st.QkTestInfo.datatime = c.datatime;
        r.st.dataint_time = c.dataint;
        r.st.QkTestInfo.phase = c.phase;
        r.st.QkTestInfo.datamode = c.datamode;
        r.st.data_interval = c.interval;
        r.st.dataint_cntr = c.cntr;
        // The rules are asked in this order on one state. singlepointtaken, checked afterwards, is
        // set in exactly the cases that asked for a single point.
        EXPECT_EQ(r.data.TakeQTData(), c.qt);
        EXPECT_EQ(r.data.TakeKZNData(), c.kzn);
        EXPECT_EQ(r.data.TakeQStepsTestData(), c.qs);
        EXPECT_EQ(r.st.QkTestInfo.singlepointtaken, c.take);
    }
}

TEST(DataRules, APowerLawPointNeedsARowTakenWithTheMotorTurning)
{
    Rules r;
    // Opens a run with data id 5 on permanent tables. No store is set, so each stored row has to
    // be kept.
    r.data.beginRun(5, RunTables::Permanent);
    // No database: each row is kept for later, a point of the run all the same, so its power-law point
    // counts; the failure is shown once.
    r.st.curr_rpm = 100;
    r.st.livedata[2] = 100;
    for (int i = 0; i < 3; ++i) {
        r.data.liveRecordInRun();
        r.data.storeDataPoint();
        r.data.addPowerLawPoint({100, 200, 25});
    }
    EXPECT_EQ(r.data.pl_data().size(), 3u);
    EXPECT_EQ(r.data.pointsTaken(), 3);
    // The kept count is reached asynchronously, so the test waits up to 60 s for all three rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.data.rowsKept() == 3; }, 60000));
    EXPECT_EQ(r.dialogs.shown.size(), 1);
    // Three rows that could not be stored give one dialog and one notice, not three.
    EXPECT_EQ(r.dialogs.notices, 1);
    // The motor stopped: no row is taken, no point collected.
    r.st.curr_rpm = 0;
    r.data.liveRecordInRun();
    r.data.storeDataPoint();
    // With curr_rpm 0 both the row and the point {0, 0, 25} are dropped, so the counts stay at 3.
    r.data.addPowerLawPoint({0, 0, 25});
    EXPECT_EQ(r.data.pl_data().size(), 3u);
    EXPECT_EQ(r.data.rowsKept(), 3);
    EXPECT_EQ(r.dialogs.shown.size(), 1);
}

TEST(DataRules, FewerThanTwoPointsAreLoggedNotFitted)
{
    Rules r;
    r.data.beginRun(5, RunTables::Permanent);
    // With no points the fit does not run; the Min X = Max X text is logged with the point count.
    r.data.calcPowerLaw();
    EXPECT_EQ(r.fits.logged, QStringList{"Min X = Max X error.  Num Points: 0"});
    // Nothing collected at the end of a run: nothing to say.
    r.data.fitSection();
    // fitSection adds no log line and raises no box when nothing was collected.
    EXPECT_EQ(r.fits.logged.size(), 1);
    EXPECT_TRUE(r.fits.boxes.isEmpty());
}

TEST(RunStatus, TextsOfARun)
{
    EXPECT_EQ(QString::fromLatin1(test_not_running_text), QStringLiteral("Test Not Running"));
    // A running status text is the type's name, " - ", then the engine's text: 1 Quick Test, 2
    // KESTUN Program, 3 Quick Steps.
    EXPECT_EQ(RunningStatusText(1, QStringLiteral("Running Speed Ramps")), QStringLiteral("Quick Test - Running Speed Ramps"));
    EXPECT_EQ(RunningStatusText(2, QStringLiteral("WTI 00:05:00")), QStringLiteral("KESTUN Program - WTI 00:05:00"));
    EXPECT_EQ(RunningStatusText(3, QStringLiteral("x")), QStringLiteral("Quick Steps - x"));

    SharedState st;
    // 3725.3 s shows as 01:02:05, with the fraction dropped. The 65 s hold shows as 00:01:05.
    st.QkTestInfo.total_testtime = 3725.3;
    st.QkTestInfo.last_holdtime = 65;
    st.QkTestInfo.rampcnt = 2;
    st.QkTestInfo.phase = 3;
    // Next reading: datatime 00:10 less dataint_time 4 leaves 00:06. With dataint_time 12, past
    // the interval, the text is --:--. Phase 3 reads as the mix step.
    st.QkTestInfo.datatime = QStringLiteral("00:10");
    st.dataint_time = 4;
    TestStatusTexts t = QuickTestStatusTexts(st);
    EXPECT_EQ(t.testtime, QStringLiteral("01:02:05"));
    EXPECT_EQ(t.steptime, QStringLiteral("00:01:05"));
    EXPECT_EQ(t.nxtrdg, QStringLiteral("00:06"));
    EXPECT_EQ(t.loopcnt, QStringLiteral("2"));
    EXPECT_EQ(t.stpstat, QStringLiteral("Performing Mix Step"));
    st.dataint_time = 12;
    EXPECT_EQ(QuickTestStatusTexts(st).nxtrdg, QStringLiteral("--:--"));
}

TEST(SinglePoint, RecordsFurtherApartThanTheWindowStillGiveThePoint)
{
    struct Case {
        const char *name;
        quint16 sampRate;
        int hold;
        double held;
        int datamode;
        bool taken, due, over;
    };
    // SampRate is the gap between records in ms. With 100 ms records, 0.3 s left of a 30 s hold
    // makes the point due and 0.5 s does not. With records 1000 ms apart, 0.5 s left is already
    // due. In datamode 0 the hold ends only once the point is taken; in datamode 1 reaching
    // hld_time ends it and no point is due.
    const Case cases[] = {
        {"0.3 s left, fast records", 100, 30, 29.7, 0, false, true, false},
        {"0.5 s left, fast records", 100, 30, 29.5, 0, false, false, false},
        {"0.5 s left, records 1 s apart", 1000, 30, 29.5, 0, false, true, false},
        {"hold over, point not yet taken", 1000, 30, 30.0, 0, false, true, false},
        {"hold over, point taken", 1000, 30, 30.0, 0, true, false, true},
        {"interval mode", 100, 30, 30.0, 1, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedState st;
        st.currentMemRec.SampRate = c.sampRate;
        st.QkTestInfo.hld_time = c.hold;
        st.QkTestInfo.last_holdtime = c.held;
        st.QkTestInfo.datamode = c.datamode;
        st.QkTestInfo.singlepointtaken = c.taken;
        EXPECT_EQ(SinglePointDue(st), c.due);
        EXPECT_EQ(StepHoldOver(st), c.over);
    }
}

TEST(InitQTRec, ResetsTheRunButKeepsTheOptionsAndTheStepClock)
{
    // A comma in the tolerance text is read as a decimal point ("2,5" is 2.5); empty or
    // non-numeric text gives 0.
    for (const auto &[tol, expected] : {std::pair{"2,5", 2.5}, std::pair{"5.0", 5.0}, std::pair{"", 0.0}, std::pair{"x", 0.0}}) {
        TQTestRec q;
        q.phase = 3;
        q.rampcnt = 4;
        q.datamode = 0;
        q.total_testtime = 99;
        q.do_pl = q.azeroing = q.singlepointtaken = true;
        q.azero = true;
        q.azero_time = 10;
        q.last_holdtime = 7;
        q.datatime = QStringLiteral("00:05");
        // InitQTRec clears phase, loop count, test time and the three flags, and sets datamode
        // back to 1. It leaves azero, azero_time, last_holdtime and datatime as they were.
        InitQTRec(q, QString::fromLatin1(tol));
        EXPECT_EQ(q.tmpt_tol, expected) << tol;
        EXPECT_EQ(q.phase, 0);
        EXPECT_EQ(q.rampcnt, 0);
        EXPECT_EQ(q.datamode, 1);
        EXPECT_EQ(q.total_testtime, 0);
        EXPECT_FALSE(q.do_pl || q.azeroing || q.singlepointtaken);
        EXPECT_TRUE(q.azero);
        EXPECT_EQ(q.azero_time, 10);
        EXPECT_EQ(q.last_holdtime, 7);
        EXPECT_EQ(q.datatime, QStringLiteral("00:05"));
    }
}
