// The service tools' arithmetic: the lip seal's running time, the torque multiplier's refusals, the
// linearity speed plan and the bounce.
#include "core/eventlog.h"
#include "core/reginisettings.h"
#include "instrument/linkcontroller.h"
#include "instrument/memorylog.h"
#include "service/lincheck.h"
#include "service/lipseal.h"
#include "service/torquemult.h"

#include "fakeclock.h"
#include "linkrig.h"
#include "recordingdispatcher.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;

namespace {

struct UsageCase {
    const char *start;
    int startDays;
    qint64 add;
    const char *text;
    int days;
};

class SealUsage : public ::testing::TestWithParam<UsageCase> {};

// GetSealUsage rewrites the text in place and carries whole days into ls_days. The cases show that
// a total of exactly 86400 s stays as 24:00:00 with no carry. Any larger total carries every whole
// day and keeps the remainder.
TEST_P(SealUsage, AddsSecondsAndCarriesWholeDays)
{
    // Each case starts from a fresh timer, so only ls_days is set before the call.
    const UsageCase c = GetParam();
    TSealTimer t;
    t.ls_days = c.startDays;
    QString text = QString::fromLatin1(c.start);
    GetSealUsage(t, text, c.add);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
    EXPECT_EQ(t.ls_days, c.days);
}

// Long gap: 10:00:00 is 36000 s, plus 3 x 86400 + 5 gives 295205 s. Taking away 3 whole days
// leaves 36005 s, shown as 10:00:05, and the days go from 1 to 4. Text that cannot be read counts
// as 00:00:00, so adding 61 s gives 00:01:01 and the days stay at 2.
INSTANTIATE_TEST_SUITE_P(
    Sums, SealUsage,
    ::testing::Values(UsageCase{"23:59:55", 0, 4, "23:59:59", 0},   // 86395 + 4
                      UsageCase{"23:59:59", 0, 2, "00:00:01", 1},   // 86399 + 2: one more day
                      UsageCase{"23:59:58", 3, 2, "24:00:00", 3},   // exactly 86400 stays
                      UsageCase{"24:00:00", 3, 1, "00:00:01", 4},
                      UsageCase{"00:00:00", 0, 2, "00:00:02", 0},
                      UsageCase{"01:02:03", 5, 3600, "02:02:03", 5},
                      // a long gap carries every whole day, not just one
                      UsageCase{"10:00:00", 1, 3 * 86400 + 5, "10:00:05", 4},
                      UsageCase{"9:05:00", 0, 60, "09:06:00", 0},  // one-digit hours read by fields
                      UsageCase{"garbage", 2, 61, "00:01:01", 2}));

// One call of TorqueMultFromSamples: the sample count, the summed torque, the viscosity, the
// speed, and the multiplier expected (empty where the call must refuse).
struct MultCase {
    const char *name;
    int pntcnt;
    double tqtotal;
    double visc;
    double speed;
    std::optional<quint16> expected;
};

class TorqueMultSamples : public ::testing::TestWithParam<MultCase> {};

// Every case uses smc 500 and src 1. A refusal must give a reason, and an accepted multiplier must
// give none.
TEST_P(TorqueMultSamples, RefusesWhatCannotBeAMultiplier)
{
    const MultCase c = GetParam();
    const TqMultOutcome o = TorqueMultFromSamples(c.pntcnt, c.tqtotal, c.visc, c.speed, 500, 1);
    EXPECT_EQ(o.multiplier, c.expected);
    EXPECT_EQ(o.why.isEmpty(), c.expected.has_value()) << o.why.toStdString();
}

// Truncated case: 75.3/3 = 25.1 % average torque, and 25,000,000/251,000 = 99.6, which becomes 99,
// so the fraction is dropped. Below one: 1 x 1 x 500/(100 x 10000) = 0.0005. Above 65535: 65000 x
// 1000 x 500/(0.01 x 10000) = 325,000,000.
INSTANTIATE_TEST_SUITE_P(
    Cases, TorqueMultSamples,
    ::testing::Values(
        // 500 cP at 100 rpm on smc 500, src 1 reading 25 % torque: 500 x 100 x 500 / (25 x 10000) = 100
        MultCase{"good", 4, 100.0, 500, 100, quint16(100)},
        MultCase{"truncated", 3, 75.3, 500, 100, quint16(99)},
        MultCase{"no_sample", 0, 0, 500, 100, std::nullopt},
        MultCase{"zero_torque", 5, 0, 500, 100, std::nullopt},
        MultCase{"negative_torque", 5, -2.5, 500, 100, std::nullopt},
        MultCase{"below_one", 10, 1000, 1, 1, std::nullopt},
        MultCase{"above_65535", 1, 0.01, 65000, 1000, std::nullopt},
        MultCase{"not_finite", 1, 1, std::numeric_limits<double>::infinity(), 100, std::nullopt}),
    [](const ::testing::TestParamInfo<MultCase> &i) { return std::string(i.param.name); });

// Surrounding spaces are accepted, but a fraction, a sign, an empty text, zero, or anything past
// 65535 is refused.
TEST(TorqueMultAccept, TakesOnlyWholeNumbersFromOneTo65535)
{
    const std::pair<const char *, std::optional<quint16>> cases[] = {
        {"1", 1}, {"65535", 65535}, {" 250 ", 250}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"-3", std::nullopt}, {"12.5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}};
    // The text is streamed on failure so the failing case can be told apart.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(AcceptedMultiplier(QString::fromLatin1(text)), expected) << text;
}

// The log text has four items: item 1 derives the average (100/4 = 25), item 2 ends with
// viscosity, average, speed, smc and src, and item 3 names the result. A failure gives three
// items, the first of them a rule of 78 X characters.
TEST(TorqueMultLog, NamesTheAverageAndTheInputs)
{
    const TqMultOutcome o = TorqueMultFromSamples(4, 100.0, 500, 100, 500, 1);
    const QStringList items = MemoryLog::logItems(TqMultLogText(o, 4, 100.0, 500, 100, 500, 1));
    ASSERT_EQ(items.size(), 4) << items.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(items[1], QStringLiteral("tq := tqtotal/pntcnt -> 25=100/4"));
    EXPECT_TRUE(items[2].endsWith(QStringLiteral("-->500, 25, 100, 500, 1"))) << items[2].toStdString();
    EXPECT_EQ(items[3], QStringLiteral("TorqueMult100"));
    const QStringList failed = MemoryLog::logItems(TqMultFailureLogText(QStringLiteral("why")));
    ASSERT_EQ(failed.size(), 3);
    EXPECT_EQ(failed[0], QString(78, QLatin1Char('X')));
    EXPECT_TRUE(failed[1].endsWith(QStringLiteral(" error raised, with message : why")));
}

// Expected plan for one viscosity and multiplier. The rpm values are meaningful only when low is
// not -1.
struct PlanCase {
    const char *name;
    double visc;
    quint16 tqmult;
    int low, high, step; // low -1: refused
};

class LinearityPlanTable : public ::testing::TestWithParam<PlanCase> {};

// With smc 1000 and src 1 the speed for a torque T is tqmult x T x 10 / visc.
TEST_P(LinearityPlanTable, SpansFiveToEightyFivePercentWithinTenTo200Rpm)
{
    const PlanCase c = GetParam();
    // All cases use smc 1000 and src 1. For example, 1250 cP with multiplier 100 gives 100 x 5 x
    // 10/1250 = 4 rpm at 5 % and 68 rpm at 85 %.
    const LinearityPlan p = LinearitySpeedPlan(c.visc, c.tqmult, 1000, 1);
    // A refused plan's speeds are not checked.
    if (c.low < 0) {
        EXPECT_FALSE(p.ok());
        return;
    }
    ASSERT_TRUE(p.ok()) << p.refusal.toStdString();
    EXPECT_EQ(p.low, c.low);
    EXPECT_EQ(p.high, c.high);
    EXPECT_EQ(p.step, c.step);
    // Points rise evenly from low by step. The table's steps equal (high - low)/10, for example
    // (70 - 10)/10 = 6.
    for (int i = 0; i < lin_numpoints; ++i)
        EXPECT_EQ(p.speeds[size_t(i)], c.low + i * c.step);
    // The last planned speed stays below high, so high itself is never run.
    EXPECT_LT(p.speeds.back(), p.high);
}

// Halves round to an even ten. At 200 cP the 5 % speed is 25, which becomes 20. Multiplier 700 at
// 1000 cP gives 35, which becomes 40, and 595, which becomes 600 and is cut to 200. At 25 cP both
// ends come out at 200, which is refused; at 24 cP the low end is about 208 and becomes 210, which
// is above 200.
INSTANTIATE_TEST_SUITE_P(
    Plans, LinearityPlanTable,
    ::testing::Values(PlanCase{"low_4_raised_to_10", 1250, 100, 10, 70, 6},  // 4 -> 0 -> 10; 68 -> 70
                      PlanCase{"high_350_cut_to_200", 243, 100, 20, 200, 18}, // 20.6 -> 20; 349.8 -> 350 -> 200
                      PlanCase{"halves_go_to_even_tens", 200, 100, 20, 200, 18}, // 25 -> 20
                      PlanCase{"halves_go_up_to_even", 1000, 700, 40, 200, 16},  // 35 -> 40
                      PlanCase{"narrow_plan_refused", 25, 100, -1, 0, 0},       // 200 to 200
                      PlanCase{"low_above_200_refused", 24, 100, -1, 0, 0},
                      PlanCase{"viscosity_0_refused", 0, 100, -1, 0, 0},
                      PlanCase{"viscosity_above_65535_refused", 70000, 100, -1, 0, 0},
                      PlanCase{"multiplier_0_refused", 1000, 0, -1, 0, 0}),
    [](const ::testing::TestParamInfo<PlanCase> &i) { return std::string(i.param.name); });

// Only a low end above 200 rpm is checked to give this particular text.
TEST(LinearityPlan, AViscosityTooThinForTheBobGetsTheSuitabilityMessage)
{
    EXPECT_EQ(LinearitySpeedPlan(24, 100, 1000, 1).refusal, linViscosityUnsuitableText);
}

// The bounce is half of the largest sample minus the smallest: (3 - 1)/2 = 1, and (-3 - -5)/2 = 1.
// An empty list gives 0.
TEST(Bounce, HalfTheSpreadWithBothExtremesFromTheFirstSample)
{
    EXPECT_DOUBLE_EQ(CalcBounce({1, 3, 2}), 1.0);
    // All samples above 200 % or below 0: nothing outside the samples takes part.
    EXPECT_DOUBLE_EQ(CalcBounce({250, 250, 250}), 0.0);
    EXPECT_DOUBLE_EQ(CalcBounce({-5, -3}), 1.0);
    EXPECT_DOUBLE_EQ(CalcBounce({}), 0.0);
}

// The bob name is matched case by case: lower-case b1 is not allowed.
TEST(Bounce, SpeedAndBobs)
{
    EXPECT_EQ(BounceSpeed(QStringLiteral("B1")), 12);
    EXPECT_EQ(BounceSpeed(QStringLiteral("B5")), 30);
    EXPECT_TRUE(LinearityBobAllowed(QStringLiteral("B5")));
    EXPECT_FALSE(LinearityBobAllowed(QStringLiteral("B2")));
    EXPECT_FALSE(LinearityBobAllowed(QStringLiteral("b1")));
}

// The fit fraction is shown as a percent to one decimal: 0.99871 gives 99.871, shown as 99.9 %.
// The default locale is set to C so the decimal point is a dot, and the caller's locale is
// restored afterwards.
TEST(LinearityResult, PercentWithOneDecimalOrNotCalculatedWithoutAFit)
{
    const QLocale keep;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(LinearityResultText(true, 0.99871), QStringLiteral("99.9 %"));
    EXPECT_EQ(LinearityResultText(true, 0.0), QStringLiteral("0.0 %")) << "a fit that measures 0 is a result";
    EXPECT_EQ(LinearityResultText(false, 0.5), linNotCalculatedText);
    QLocale::setDefault(keep);
}

} // namespace

namespace {

// The calculator on a link with no port: live records are played by the test.
class TorqueMultSettling : public ::testing::Test {
protected:
    // The geometry matches the numbers the tests trace: smc 500 and src 1.
    TorqueMultSettling()
    {
        st.geometry.smc = 500;
        st.geometry.src = 1;
    }
    // Speed and torque go into livedata slots 2 and 1. The sum is kept only while a calculation
    // runs with the motor turning, and the handled signal is then what makes the calculator look
    // at the record.
    void record(double speed, double torque)
    {
        st.livedata[2] = speed;
        st.livedata[1] = torque;
        if (st.tqmultiplier.incalc && st.curr_rpm > 0) { // as the link counts them
            ++st.tqmultiplier.pntcnt;
            st.tqmultiplier.tqtotal += torque;
        }
        emit link.liveRecordHandled();
    }
    // n records while sampling, then the end of the 5 s: the multiplier calculated (0 for none).
    int sampled(int n, double speed, double torque)
    {
        for (int i = 0; i < n; ++i)
            record(speed, torque);
        calc.finishCalculation();
        EXPECT_EQ(st.tqmultiplier.pntcnt, n);
        // This is the first argument of the last calculated signal, or 0 if none was emitted.
        return done.isEmpty() ? 0 : done.last().first().toInt();
    }

    kvtest::TempEnv env;
    SharedState st;
    kvtest::RecordingDialogs dialogs;
    RegIniSettings settings{dialogs};
    kvtest::FakeClock clock;
    kvtest::CompressedTime timers{1000};
    PortDirectory ports{false};
    LinkController link{st, dialogs, settings, clock, timers, ports};
    TorqueMultCalculator calc{st, clock, timers, dialogs, link};
    QSignalSpy done{&calc, &TorqueMultCalculator::calculated};
};

// Speeds up to 95 rpm keep the calculator settling, and a single record at exactly 100 rpm ends
// it.
TEST_F(TorqueMultSettling, SamplesOnlyOnceTheMotorRunsAtTheSpeedSent)
{
    calc.calculate(QStringLiteral("500"), QStringLiteral("100"), false);
    EXPECT_TRUE(calc.settling());
    // Accelerating: these torques are not the fluid's at 100 rpm.
    for (double s : {0.0, 20.0, 60.0, 95.0})
        record(s, s / 4.0);
    EXPECT_TRUE(calc.settling());
    record(100, 25);
    EXPECT_FALSE(calc.settling());
    EXPECT_EQ(sampled(5, 100, 25), 100) << dialogs.texts().join('|').toStdString(); // 500 x 100 x 500 / (25 x 10000)
}

// Each record is 100 ms apart. The first 97.9 record comes at T and the tenth at T + 900 ms, still
// under a second; the eleventh, at T + 1000 ms, ends settling.
TEST_F(TorqueMultSettling, AMotorSteadyOffTheSpeedSentIsSampledAtTheSpeedMeasured)
{
    calc.calculate(QStringLiteral("500"), QStringLiteral("100"), false);
    for (double s : {0.0, 50.0, 90.0}) {
        clock.advance(100);
        record(s, s / 5.0);
    }
    // 97.9 rpm is more than 2 % off 100, but it holds: from the first of these records on.
    for (int i = 0; i < 10; ++i) {
        clock.advance(100);
        record(97.9, 20);
    }
    EXPECT_TRUE(calc.settling()) << "steady for less than a second";
    clock.advance(100);
    record(97.9, 20);
    ASSERT_FALSE(calc.settling());
    // 500 x 97.9 x 500 / (20 x 10000), from the measured speed (the speed sent would give 125).
    EXPECT_EQ(sampled(5, 97.9, 20), 122);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
}

// The speed swings between 40 and 60 rpm every 500 ms, so it never holds.
TEST_F(TorqueMultSettling, ASpeedThatKeepsChangingIsSampledAsItIsAfterTheSettlingTime)
{
    QSignalSpy failed(&calc, &TorqueMultCalculator::calculationFailed);
    calc.calculate(QStringLiteral("500"), QStringLiteral("100"), true);
    for (int i = 0; i < 10; ++i) {
        clock.advance(500);
        record(i % 2 ? 60 : 40, 10);
    }
    EXPECT_TRUE(calc.settling());
    // This first finish only ends settling: the calculation keeps running and nothing fails. The
    // finish inside sampled() is what computes the result.
    calc.finishCalculation(); // the settling time has run out
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(calc.settling());
    EXPECT_TRUE(calc.calculating());
    EXPECT_TRUE(st.tqmultiplier.incalc);
    EXPECT_EQ(sampled(4, 50, 10), 125) << dialogs.texts().join('|').toStdString(); // 500 x 50 x 500 / (10 x 10000)
}

} // namespace

namespace {

// What the fit reports, passed on to the program's report (the event log keeps one line: the check's own
// entry follows the fit's at once).
class RecordingFitReport final : public FitReport {
public:
    // Records each data error and still forwards every call, so the program's report and event log
    // see what they would see without it. Failures are passed on but not recorded.
    explicit RecordingFitReport(FitReport &next) : next_(next) {}
    void dataError(const QString &text) override
    {
        dataErrors << text;
        next_.dataError(text);
    }
    void failure(const QString &text) override { next_.failure(text); }
    QStringList dataErrors;

private:
    FitReport &next_;
};

// A linearity check whose ten readings the fit cannot use: not calculated, and why, in one box and in the
// check's own line of the event log.
struct FitCase {
    const char *name;
    // The shear rate and shear stress played into livedata slots 7 and 6 for every one of the ten
    // points.
    double srate, sstress;
    const char *logged; // the fit's data error, or nullptr
    const char *failed; // the fit's failure, in its own box, or nullptr
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

class LinearityFit : public ::testing::TestWithParam<FitCase> {};

// The check runs on bob B1 with smc 1000, src 1 and multiplier 100, connected. Every point gets
// the same readings, so the fit has nothing it can use.
TEST_P(LinearityFit, ReportsWhyThereIsNoFitOnceAndShowsItNotCalculated)
{
    const FitCase c = GetParam();
    kvtest::TempEnv env;
    SharedState st;
    // The event log file lives in this folder, which is made first so the entry can be read back.
    st.com_app_data_path = env.path(QStringLiteral("PLlog/"));
    QDir().mkpath(st.com_app_data_path);
    st.vktconnected = true;
    st.geometry.bob = QStringLiteral("B1");
    st.geometry.smc = 1000;
    st.geometry.src = 1;
    st.currentMemRec.TorqueMult = 100;
    kvtest::RecordingDialogs dialogs;
    kvtest::FakeClock clock;
    kvtest::CompressedTime timers{1000};
    kvtest::RecordingDispatcher dispatcher;
    CheckSequence check(st, clock, timers, dispatcher, dialogs);
    EventLogFitReport program(st, clock, dialogs);
    RecordingFitReport report(program);
    check.setFitReport(&report);
    QSignalSpy finished(&check, &CheckSequence::finished);
    ASSERT_TRUE(check.startLinearity(QStringLiteral("200")));
    for (int i = 0; i < lin_numpoints; ++i) {
        st.livedata[7] = c.srate;
        st.livedata[6] = c.sstress;
        // Each advance takes one point from the readings set just before it.
        check.advance();
    }
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first()[1].toString(), linNotCalculatedText);
    EXPECT_EQ(check.resultText(), linNotCalculatedText);
    // Each data error reaches the report exactly once.
    EXPECT_EQ(report.dataErrors, c.logged ? QStringList{QLatin1String(c.logged)} : QStringList());
    const QString reason = QLatin1String(c.logged ? c.logged : c.failed);
    // Exactly one box is shown. A data error is prefixed with the why text; a failure is shown as
    // it stands.
    EXPECT_EQ(dialogs.texts(), QStringList{c.logged ? linNotCalculatedWhyText + reason : reason});
    QFile log(st.com_app_data_path + QLatin1String(EventLogFileName));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll());
    // The log's last entry is the check's own, ending in CRLF, with the reason after the
    // not-calculated text.
    EXPECT_TRUE(line.endsWith(QStringLiteral(": Linearity Check Complete: Not calculated: ") + reason + QStringLiteral("\r\n")))
        << line.toStdString();
}

// Readings of zero already get the less-than-zero message. A NaN gives a failure with no data
// error at all.
INSTANTIATE_TEST_SUITE_P(
    Readings, LinearityFit,
    ::testing::Values(
        FitCase{"nothing_read", 0, 0, "SR or SS data less than zero.  Num Points: 10", nullptr},
        FitCase{"all_alike", 50, 120, "Min X = Max X error.  Num Points: 10", nullptr},
        FitCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), 120, nullptr,
                "Linearity Check Calculation Error: a point holds a value that is not a number"}),
    [](const ::testing::TestParamInfo<FitCase> &i) { return std::string(i.param.name); });

} // namespace
