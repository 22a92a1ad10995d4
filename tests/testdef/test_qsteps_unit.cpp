// Quick Steps rows: the step generator's rows for a table of panel settings, the cell rules that keep a
// step consistent, and the template descriptions run-harness creates templates from.
#include "testdef/qsteps.h"
#include "testdef/qstepsdescription.h"
#include "testdef/qstepslist.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// What a generated row is, in short: speed, hold, data mode, interval, power law, temperature control,
// wait.
struct Row {
    // The seven fields the generator cases compare; the step index and name are checked on their
    // own.
    QString rpm, hold;
    int mode;
    QString interval;
    bool pl, tc, wait;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of rows field by field.
    bool operator==(const Row &) const = default;
};

// Lets gtest print a mismatched row readably; the pl, tc and wait flags are printed only when set.
std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << "{" << r.rpm.toStdString() << " " << r.hold.toStdString() << " mode " << r.mode << " "
              << r.interval.toStdString() << (r.pl ? " pl" : "") << (r.tc ? " tc" : "") << (r.wait ? " wait" : "") << "}";
}

// Reduces each generated step to a Row, in step order.
std::vector<Row> brief(const std::vector<QuickStep> &steps)
{
    std::vector<Row> out;
    for (const QuickStep &s : steps)
        out.push_back({s.rpm, s.hold, s.datamode, s.interval, s.powerlaw, s.temp_control, s.waitfor_temp});
    return out;
}

// Builds generator entries for the given speeds and number of ramps. All the optional steps
// (auto-zero, mix, temperature) are left off, so the SpeedsOnly case gives the bare speeds. Each
// speed row is {rpm, speed time "0", shear rate equal to the rpm text}. The times here are what
// the expected rows below derive from: a 00:00:20 hold and a 00:10 interval for speeds, 00:30 for
// auto-zero, and 00:01:00 with 00:05 for the mix.
StepGeneratorEntries panel(std::vector<QString> rpm, int ramps)
{
    StepGeneratorEntries e;
    e.ramp.numspds = int(rpm.size());
    e.ramp.numloops = ramps;
    e.ramp.dcoll = qs_data_interval;
    e.ramp.hldtime = QStringLiteral("00:00:20");
    e.ramp.datatime = QStringLiteral("00:10");
    e.ramp.azero_time = QStringLiteral("00:30");
    e.ramp.settle_spd = QStringLiteral("600.0");
    e.ramp.settle_sr = QStringLiteral("1020.0");
    e.ramp.settle_time = QStringLiteral("00:01:00");
    e.ramp.settle_datatime = QStringLiteral("00:05");
    e.ramp.temp_spd = QStringLiteral("100.0");
    e.ramp.temp_sr = QStringLiteral("170.0");
    e.tmpttime = QStringLiteral("00:10:00");
    e.stptmpt = QStringLiteral("49.5");
    e.bathheatuptime = QStringLiteral("15");
    for (const QString &r : rpm)
        e.speeds.push_back({r, QStringLiteral("0"), r});
    return e;
}

// One generator case: a test name, an edit applied to the three-speed, two-ramp panel, and the
// rows it must produce.
struct GenCase {
    const char *what;
    std::function<void(StepGeneratorEntries &)> set;
    std::vector<Row> rows;
};

const QString h20 = QStringLiteral("00:00:20");
const QString i10 = QStringLiteral("00:10");
const QString none = QStringLiteral("00:00");

// A speed row with the panel's 20-second hold. By default it uses the same mode and 10-second
// interval as the panel's data-interval setting; wait is always false.
Row speedRow(const char *rpm, int mode = 1, const QString &interval = i10, bool pl = false, bool tc = false)
{
    return {QString::fromLatin1(rpm), h20, mode, interval, pl, tc, false};
}
// The auto-zero row: speed 0.0, a hold of the panel's auto-zero time "00:30" read as mm:ss into
// 00:00:30, and no interval.
const Row azero{QStringLiteral("0.0"), QStringLiteral("00:00:30"), 2, none, false, false, false};
// The mix row built from settle_spd, settle_time and settle_datatime.
const Row mix{QStringLiteral("600.0"), QStringLiteral("00:01:00"), 1, QStringLiteral("00:05"), false, false, false};
// The temperature row: temp_spd as the speed, tmpttime as the hold, with both temperature control
// and wait set.
const Row tmptStep{QStringLiteral("100.0"), QStringLiteral("00:10:00"), 2, QStringLiteral("00:05"), false, true, true};

class Generator : public ::testing::TestWithParam<GenCase> {};

TEST_P(Generator, RowsFollowTheSettings)
{
    StepGeneratorEntries e = panel({QStringLiteral("600"), QStringLiteral("300"), QStringLiteral("100")}, 2);
    GetParam().set(e);
    // Entries are normalised before generating, as the editor does, so blank or short speed rows
    // reach the generator as numbers.
    const std::vector<QuickStep> steps = generateSteps(normalisedEntries(e), QStringLiteral("Mud"));
    EXPECT_EQ(brief(steps), GetParam().rows);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].stpindex, int(i) + 1);
        EXPECT_EQ(steps[i].name, QStringLiteral("Mud"));
    }
    // Every generated row set must pass the same check run before a save or a run; on failure the
    // refusal text is printed.
    EXPECT_FALSE(stepsRefusal(steps)) << stepsRefusal(steps).value_or(QString()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Generator,
    ::testing::Values(
        GenCase{"SpeedsOnly", [](StepGeneratorEntries &) {},
                {speedRow("600"), speedRow("300"), speedRow("100"), speedRow("600"), speedRow("300"), speedRow("100")}},
        GenCase{"ThreeSpeedsTwoRampsAutoZeroMixAndAWaitGiveEleven",
                [](StepGeneratorEntries &e) {
                    // One temperature step at the start, then each of 2 ramps gives 3 speeds, an
                    // auto-zero and a mix: 1 + 2 × 5 = 11 rows. The speed rows carry temperature
                    // control; auto-zero and mix do not.
                    e.ramp.do_azero = e.ramp.settle_stp = e.ramp.wait_for_tmpt = e.ramp.use_temp_control = true;
                },
                {tmptStep, speedRow("600", 1, i10, false, true), speedRow("300", 1, i10, false, true),
                 speedRow("100", 1, i10, false, true), azero, mix, speedRow("600", 1, i10, false, true),
                 speedRow("300", 1, i10, false, true), speedRow("100", 1, i10, false, true), azero, mix}},
        GenCase{"TemperatureControlWithoutTheWaitGivesNoTemperatureStep",
                [](StepGeneratorEntries &e) {
                    // Without the wait there is no temperature step, yet every speed row still
                    // carries temperature control.
                    e.ramp.use_temp_control = true;
                    e.ramp.numloops = 1;
                },
                {speedRow("600", 1, i10, false, true), speedRow("300", 1, i10, false, true),
                 speedRow("100", 1, i10, false, true)}},
        GenCase{"SinglePointSpeedsHaveNoIntervalTheMixKeepsItsOwn",
                [](StepGeneratorEntries &e) {
                    // Single-point speed rows get "00:00" as their interval, while the mix keeps
                    // its own 00:05.
                    e.ramp.dcoll = qs_single_point;
                    e.ramp.settle_stp = true;
                    e.ramp.numloops = 1;
                },
                {speedRow("600", 0, none), speedRow("300", 0, none), speedRow("100", 0, none), mix}},
        GenCase{"PowerLawOnTheSpeedsOnly",
                [](StepGeneratorEntries &e) {
                    // Power law is set on the speed rows only, not on the auto-zero row.
                    e.ramp.power_law = e.ramp.do_azero = true;
                    e.ramp.numloops = 1;
                },
                {speedRow("600", 1, i10, true), speedRow("300", 1, i10, true), speedRow("100", 1, i10, true), azero}},
        GenCase{"ShortHoldsAndIntervalsAreRaisedToFiveSeconds",
                [](StepGeneratorEntries &e) {
                    // A 2-second hold and a 3-second interval are both raised to 5 seconds.
                    // numspds 1 uses only the first of the panel's three speeds.
                    e.ramp.hldtime = QStringLiteral("00:00:02");
                    e.ramp.datatime = QStringLiteral("00:03");
                    e.ramp.numloops = 1;
                    e.ramp.numspds = 1;
                },
                {{QStringLiteral("600"), QStringLiteral("00:00:05"), 1, QStringLiteral("00:05"), false, false, false}}},
        GenCase{"MissingSpeedRowsAreZero",
                [](StepGeneratorEntries &e) {
                    // Four speeds are asked for, but the panel has three rows and the second is
                    // blanked to " ". Both the blank row and the missing fourth are generated as
                    // speed "0".
                    e.ramp.numspds = 4;
                    e.ramp.numloops = 1;
                    e.speeds[1] = {QStringLiteral(" "), {}, {}};
                },
                {speedRow("600"), speedRow("0"), speedRow("100"), speedRow("0")}}),
    [](const auto &info) { return std::string(info.param.what); });

// With no shear-rate constant a speed gives a shear rate of 0: a generator whose mix shear rate is not 0 had
// it typed, and it gives no speed. The editor's rows stay; the same panel is generated with a constant.
TEST(QuickStepsGenerate, AShearRateTypedWithoutAShearRateConstantIsNotGenerated)
{
    // One 600 rpm speed with shear rate "0.000", plus a mix of 0.0 rpm whose shear rate is typed
    // as 600. With constant 0.0 that shear rate cannot become a speed, so generation is refused at
    // step 2, the mix after the single speed.
    StepGeneratorEntries e = panel({QStringLiteral("600")}, 1);
    e.speeds[0].srate = QStringLiteral("0.000");
    e.ramp.settle_stp = true;
    e.ramp.settle_spd = QStringLiteral("0.0");
    e.ramp.settle_sr = QStringLiteral("600");
    // The editor starts with one row, and generate returns the refusal text or nothing; a refused
    // generation leaves that row untouched.
    QuickStepsEditor ed;
    ed.setName(QStringLiteral("Mud"));
    EXPECT_EQ(ed.generate(e, 0.0).value_or(QString()),
              QStringLiteral("The steps cannot be generated. Step 2: The bob's shear-rate constant is 0: a shear rate gives no "
                             "speed. Type the speed (rpm) instead."));
    ASSERT_EQ(ed.rowCount(), 1);
    EXPECT_EQ(ed.row(1).rpm, QStringLiteral("0.0")) << "the rows are kept";

    // With the mix shear rate at 0.000, matching its 0 rpm, generation succeeds and gives 2 rows:
    // the speed and the mix.
    e.ramp.settle_sr = QStringLiteral("0.000"); // as the mix speed gives it
    EXPECT_FALSE(ed.generate(e, 0.0));
    EXPECT_EQ(ed.rowCount(), 2);
    e.ramp.settle_sr = QStringLiteral("600");
    // With constant 1.7023 the mix shear rate comes from its speed (352.5 × 1.7023 ≈ 600.06), so
    // the typed 600 is not refused.
    e.ramp.settle_spd = QStringLiteral("352.5");
    EXPECT_FALSE(ed.generate(e, 1.7023)) << "with a constant the shear rate is the mix speed's";
}

TEST(QuickStepCells, SpeedAndShearRateFollowEachOtherThroughTheGeometry)
{
    QuickStep s;
    // Shear rate is rpm × constant with three decimals: 100 × 0.5 gives "50.000". Speed is shear
    // rate ÷ constant with one decimal: 30 ÷ 0.5 gives "60.0".
    setStepRpm(s, QStringLiteral("100"), 0.5);
    EXPECT_EQ(s.srate, QStringLiteral("50.000"));
    setStepSrate(s, QStringLiteral("30"), 0.5);
    EXPECT_EQ(s.rpm, QStringLiteral("60.0"));
    setStepSrate(s, QStringLiteral("80"), 0.0);
    EXPECT_EQ(s.rpm, QStringLiteral("60.0")) << "no shear-rate constant: the speed stays";
    // A blank speed reads as zero and sets both cells to their zero forms.
    setStepRpm(s, QStringLiteral("  "), 0.5);
    EXPECT_EQ(s.rpm, QStringLiteral("0.0"));
    EXPECT_EQ(s.srate, QStringLiteral("0.000"));
}

// A step's hold and interval are read by fields (timeByFields) at least 5 s, as their columns hold them; an
// interval means something only in a Data Interval step.
TEST(QuickStepCells, TypedTimesAreReadByFields)
{
    struct Case {
        const char *typed;
        int mode; // -1: a hold
        const char *stored; // nullptr: refused
    };
    // Two fields read as mm:ss and three as hh:mm:ss, so "5:00:" is 5 hours. Seconds may overflow
    // their field: 300000 s is 83:20:00. Times under 5 seconds are raised to 5. Intervals are kept
    // only in Data Interval mode and stored as 00:00 otherwise.
    const Case cases[] = {
        {"5:00", -1, "00:05:00"},
        {"5:00:", -1, "05:00:00"},
        {"00:00:300000", -1, "83:20:00"},
        {"00:00:03", -1, "00:00:05"},
        {"00:+1:00", -1, nullptr},
        {"99999:00:00", -1, nullptr}, // longer than the hold's column
        {"1:", qs_data_interval, "01:00"},
        {"00:02", qs_data_interval, "00:05"},
        {"90:00", qs_data_interval, "90:00"},
        {"+0:30", qs_data_interval, nullptr},
        {"01:00", qs_single_point, "00:00"},
        {"00:30", qs_no_data, "00:00"},
    };
    for (const Case &c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        // A negative mode selects the hold rule; any other mode is handed to the interval rule.
        const std::optional<QString> stored = c.mode < 0 ? holdRule(typed) : intervalRule(typed, c.mode);
        if (c.stored) {
            EXPECT_EQ(stored.value_or(QStringLiteral("refused")), QString::fromLatin1(c.stored)) << c.typed << " mode " << c.mode;
        } else {
            // gtest evaluates the streamed message only when the check fails, that is when stored
            // holds a value, so it is dereferenced only then.
            EXPECT_FALSE(stored) << c.typed << " gave " << stored->toStdString();
        }
    }
}

// One rule for what a step's values may be: an entry in a grid that breaks it is refused with its reason and
// changes nothing, and the check before save and run refuses the same value in a stored or generated step.
TEST(QuickStepCells, ValuesOutOfTheirRangeAreRefusedWithTheirReason)
{
    struct Case {
        StepValue value;
        const char *typed;
        // The shear-rate constant handed to enterStepValue; the Srate limits below follow from it.
        double src;
        const char *why; // nullptr: taken
    };
    // With constant 0.5 the fastest shear rate is 1000 rpm × 0.5 = 500.000, so "500" is taken and
    // "600" refused. The refusals quote the typed text as it was entered.
    const Case cases[] = {
        {StepValue::Rpm, "1000", 0.5, nullptr},
        {StepValue::Rpm, "0", 0.5, nullptr},
        {StepValue::Rpm, "-100", 0.5, "\"-100\" is not a speed of 0 to 1000 rpm."},
        {StepValue::Rpm, "5000", 0.5, "\"5000\" is not a speed of 0 to 1000 rpm."},
        {StepValue::Rpm, "1e9", 0.5, "\"1e9\" is not a speed of 0 to 1000 rpm."},
        {StepValue::Srate, "500", 0.5, nullptr},
        {StepValue::Srate, "-30", 0.5, "\"-30\" is not a shear rate of 0 to 99999999.99 1/s."},
        {StepValue::Srate, "123456789012", 0.5, "\"123456789012\" is not a shear rate of 0 to 99999999.99 1/s."},
        {StepValue::Srate, "600", 0.5, "\"600\" is not a shear rate of 0 to 500.000 1/s (a speed of 0 to 1000 rpm with this bob)."},
        // No shear-rate constant (a bob without one, or none): a shear rate gives no speed.
        {StepValue::Srate, "600", 0.0, "The bob's shear-rate constant is 0: a shear rate gives no speed. Type the speed (rpm) instead."},
        {StepValue::Srate, "0", 0.0, "The bob's shear-rate constant is 0: a shear rate gives no speed. Type the speed (rpm) instead."},
        {StepValue::SpeedTime, "7", 1, nullptr},
        {StepValue::SpeedTime, "-5", 1, "\"-5\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::SpeedTime, "2.5", 1, "\"2.5\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::SpeedTime, "40000", 1, "\"40000\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::Temperature, "-20", 1, nullptr},
        {StepValue::Temperature, "260", 1, nullptr},
        {StepValue::Temperature, "260.5", 1, "\"260.5\" is not a set point of -20 to 260 degrees C."},
        {StepValue::Temperature, "1e9", 1, "\"1e9\" is not a set point of -20 to 260 degrees C."},
        {StepValue::BathMinutes, "120", 1, nullptr},
        {StepValue::BathMinutes, "-5", 1, "\"-5\" is not a bath heat duration of whole minutes, 0 or more."},
        {StepValue::Hold, "1:xx:00", 1, "\"1:xx:00\" is not a hold duration (hh:mm:ss)."},
        {StepValue::Interval, "+0:30", 1, "\"+0:30\" is not a data interval (mm:ss)."},
    };
    for (const Case &c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        QuickStep s;
        s.rpm = QStringLiteral("100");
        s.srate = QStringLiteral("50.000");
        // Kept to show that a refused entry leaves every value of the step, including rpm and
        // srate, as it was.
        const QuickStep before = s;
        QString why;
        const bool taken = enterStepValue(s, c.value, typed, c.src, &why);
        EXPECT_EQ(taken, c.why == nullptr) << c.typed;
        if (!c.why) {
            // A value the grid takes must also pass the whole-step check on its own.
            EXPECT_FALSE(stepsRefusal({s})) << c.typed << ": " << stepsRefusal({s})->toStdString();
            continue;
        }
        EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.typed;
        EXPECT_TRUE(s.sameValues(before) && s.rpm == before.rpm && s.srate == before.srate) << c.typed << ": the step is kept";

        // The same value in a step given whole (stored, described, generated) is refused by the check, naming
        // the step; a shear rate too fast for one bob may be right for another (a stored template run with
        // another bob, or with none) and is left to its speed, unless no column holds it.
        if (c.value == StepValue::Srate && c.typed[0] != '-' && QByteArray(c.typed).size() < 10)
            continue;
        // The bad value goes into the second of two default steps so the refusal must begin "Step
        // 2: ".
        std::vector<QuickStep> steps(2);
        QuickStep &bad = steps[1];
        switch (c.value) {
        case StepValue::Rpm: bad.rpm = typed; break;
        case StepValue::Srate: bad.srate = typed; break;
        case StepValue::SpeedTime: bad.spd_time = typed; break;
        case StepValue::Temperature: bad.temperature = typed; break;
        case StepValue::BathMinutes: bad.temp_ramp = typed; break;
        case StepValue::Hold: bad.hold = typed; break;
        // Hold is the last case listed, so default takes Interval.
        default: bad.interval = typed; break;
        }
        EXPECT_EQ(stepsRefusal(steps).value_or(QString()), QStringLiteral("Step 2: ") + QString::fromUtf8(c.why)) << c.typed;
    }
}

// Numbers typed in digits of other scripts (Arabic; Chakma and mathematical digits, two UTF-16 units each)
// are the numbers they show, held as the steps hold numbers; out of range they are refused all the same.
TEST(QuickStepCells, NumbersTypedInAnyScriptsDigitsAreHeldInTheCLocale)
{
    // Each case gives the text typed, and either the ASCII text held or the refusal. A refusal
    // quotes converted digits, except where a non-digit character keeps the typed text.
    const struct {
        StepValue value;
        const char *typed, *held, *why;
    } cases[] = {
        {StepValue::Rpm, "١٢٥", "125", nullptr},
        {StepValue::Rpm, "𑄷𑄻𑄶", "150", nullptr},
        {StepValue::Rpm, "𝟓𝟎𝟎𝟎", nullptr, "\"5000\" is not a speed of 0 to 1000 rpm."},
        {StepValue::SpeedTime, "𑄽", "7", nullptr},
        {StepValue::Temperature, "𝟒𝟓.𝟓", "45.5", nullptr},
        {StepValue::BathMinutes, "١٢", "12", nullptr},
        {StepValue::SpeedTime, "१२", "12", nullptr},
        // A whole-number cell refuses a decimal or an exponent in any script's digits, as in ASCII ones.
        {StepValue::SpeedTime, "5.0", nullptr, "\"5.0\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::SpeedTime, "٥.٠", nullptr, "\"5.0\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::SpeedTime, "١e٣", nullptr, "\"1e3\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::BathMinutes, "५.०", nullptr, "\"5.0\" is not a bath heat duration of whole minutes, 0 or more."},
        {StepValue::BathMinutes, "१e३", nullptr, "\"1e3\" is not a bath heat duration of whole minutes, 0 or more."},
        // A character that is no digit is refused, not dropped.
        {StepValue::SpeedTime, "1\uFEFF2", nullptr, "\"1\uFEFF2\" is not a speed time of 0 to 32767 whole seconds."},
        {StepValue::Rpm, "1\uFEFF2", nullptr, "\"1\uFEFF2\" is not a speed of 0 to 1000 rpm."},
        {StepValue::Rpm, "١\u200B٢", nullptr, "\"١\u200B٢\" is not a speed of 0 to 1000 rpm."},
    };
    // Run under C and de_DE so a held decimal must keep '.', not the locale's ',' (45.5, not
    // 45,5).
    for (const char *locale : {"C", "de_DE"}) {
        kvtest::LocaleGuard l(QString::fromLatin1(locale));
        for (const auto &c : cases) {
            QuickStep s;
            QString why;
            const bool taken = enterStepValue(s, c.value, QString::fromUtf8(c.typed), 0.5, &why);
            EXPECT_EQ(taken, c.why == nullptr) << locale << " " << c.typed;
            if (c.why) {
                EXPECT_EQ(why, QString::fromUtf8(c.why)) << locale << " " << c.typed;
                continue;
            }
            // Temperature is the only remaining cell with a held value, so it takes the last
            // branch.
            const QString held = c.value == StepValue::Rpm         ? s.rpm
                                 : c.value == StepValue::SpeedTime ? s.spd_time
                                 : c.value == StepValue::BathMinutes ? s.temp_ramp
                                                                   : s.temperature;
            EXPECT_EQ(held, QLatin1String(c.held)) << locale << " " << c.typed;
        }
    }
}

// One rule for a signed number whatever the script of its digits and of its minus sign: "-0" is the zero
// it means in every cell and is held as "0" (a step that holds it is the same as one holding 0); "-5" in a
// count of seconds or minutes is refused alike, quoted plainly.
TEST(QuickStepCells, AMinusSignMeansTheSameInEveryScript)
{
    // The zero and five of each script; the mathematical digits lie outside the BMP and are built
    // from UCS-4.
    const struct {
        const char *script;
        QString zero, five;
    } digits[] = {
        {"ASCII", QStringLiteral("0"), QStringLiteral("5")},
        {"Arabic-Indic", QString(QChar(0x0660)), QString(QChar(0x0665))},
        {"Devanagari", QString(QChar(0x0966)), QString(QChar(0x096B))},
        {"mathematical", QString::fromUcs4(U"\U0001D7CE"), QString::fromUcs4(U"\U0001D7D3")},
    };
    // Each cell with a pointer to the step field it fills. Temperature takes -5, since its range
    // starts at -20.
    const struct {
        const char *cell;
        StepValue value;
        QString QuickStep::*held;
        const char *negativeFive; // the refusal, or nullptr when -5 is taken
    } cells[] = {
        {"speed time", StepValue::SpeedTime, &QuickStep::spd_time, "\"-5\" is not a speed time of 0 to 32767 whole seconds."},
        {"bath minutes", StepValue::BathMinutes, &QuickStep::temp_ramp,
         "\"-5\" is not a bath heat duration of whole minutes, 0 or more."},
        {"speed", StepValue::Rpm, &QuickStep::rpm, "\"-5\" is not a speed of 0 to 1000 rpm."},
        {"temperature", StepValue::Temperature, &QuickStep::temperature, nullptr},
    };
    // 3 locales × 4 scripts × 2 minus signs (ASCII '-' and U+2212) × 4 cells gives 96 rounds, each
    // entering "-0" and then "-5".
    for (const char *locale : {"C", "de_DE", "ar_EG"}) {
        kvtest::LocaleGuard l(QString::fromLatin1(locale));
        for (const auto &d : digits) {
            for (const QString &minus : {QStringLiteral("-"), QString(QChar(0x2212))}) {
                for (const auto &c : cells) {
                    SCOPED_TRACE(std::string(locale) + ", " + d.script + " digits, minus U+" +
                                 QString::number(minus.at(0).unicode(), 16).toStdString() + ", " + c.cell);
                    // "-0" must be held as "0", leave no '-' in the shear rate, and leave the step
                    // with the same values as a fresh default step.
                    QuickStep s = defaultStep(1, 0, QStringLiteral("T"));
                    QString why;
                    ASSERT_TRUE(enterStepValue(s, c.value, minus + d.zero, 0.5, &why)) << why.toStdString();
                    EXPECT_EQ(s.*c.held, QStringLiteral("0"));
                    EXPECT_FALSE(s.srate.contains(QLatin1Char('-'))) << s.srate.toStdString();
                    EXPECT_TRUE(s.sameValues(defaultStep(1, 0, QStringLiteral("T"))));

                    const bool taken = enterStepValue(s, c.value, minus + d.five, 0.5, &why);
                    EXPECT_EQ(taken, c.negativeFive == nullptr);
                    // When taken, "-5" is held in ASCII with an ASCII minus; otherwise the refusal
                    // quotes "-5" plainly, whatever script was typed.
                    EXPECT_EQ(taken ? s.*c.held : why, taken ? QStringLiteral("-5") : QString::fromUtf8(c.negativeFive));
                }
            }
        }
    }
}

// The generator's speeds grid takes digits of any script: the steps it makes hold them as numbers.
TEST(QuickStepCells, GeneratedStepsHoldTheSpeedsGridsDigitsAsNumbers)
{
    StepGeneratorEntries e;
    e.ramp.numspds = 1;
    e.ramp.numloops = 1;
    // Arabic-Indic digits with the Arabic decimal separator in the shear rate, and Devanagari
    // digits for the bath heat time. Under ar_EG the steps must still hold C-locale numbers.
    e.speeds = {{QString::fromUtf8("١٢٥"), QString::fromUtf8("٣٠"), QString::fromUtf8("٦٢٫٥")}};
    e.bathheatuptime = QString::fromUtf8("१०");
    kvtest::LocaleGuard l(QStringLiteral("ar_EG"));
    const std::vector<QuickStep> steps = generateSteps(normalisedEntries(e), QStringLiteral("Digits"));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rpm, QStringLiteral("125"));
    EXPECT_EQ(steps[0].srate, QStringLiteral("62.5"));
    EXPECT_EQ(steps[0].spd_time, QStringLiteral("30"));
    EXPECT_EQ(steps[0].temp_ramp, QStringLiteral("10"));
    EXPECT_FALSE(stepsRefusal(steps));
}

// What the store is given and what the engine then runs agree: a hold the engine reads as 600 s is stored.
TEST(QuickStepCells, AStoredTimeIsWrittenByFields)
{
    // A two-field time is read as mm:ss and written as hh:mm:ss. Unlike holdRule, this does not
    // raise short times to 5 seconds.
    EXPECT_EQ(storedStepTime(QStringLiteral("10:00"), true), QStringLiteral("00:10:00"));
    EXPECT_EQ(storedStepTime(QStringLiteral("0:0:2"), true), QStringLiteral("00:00:02")) << "no minimum";
    std::vector<QuickStep> steps(1);
    steps[0].hold = QStringLiteral("10:00");
    EXPECT_FALSE(stepsRefusal(steps));
    // 300000 seconds is accepted since it fits the column once read by fields; 99999 hours does
    // not fit.
    steps[0].hold = QStringLiteral("00:00:300000");
    EXPECT_FALSE(stepsRefusal(steps));
    steps[0].hold = QStringLiteral("99999:00:00");
    EXPECT_TRUE(stepsRefusal(steps)) << "too long for its column";
}

TEST(QuickStepCells, DataModeWaitAndPowerLawKeepTheRowConsistent)
{
    QuickStep s;
    s.powerlaw = true;
    s.interval = QStringLiteral("00:20");
    // No data clears power law and the interval. Turning power law back on switches the step to
    // Data Interval with the 5-second minimum interval.
    setStepDataMode(s, qs_no_data);
    EXPECT_FALSE(s.powerlaw);
    EXPECT_EQ(s.interval, QStringLiteral("00:00"));
    setStepPowerLaw(s, true);
    EXPECT_EQ(s.datamode, qs_data_interval);
    EXPECT_EQ(s.interval, QStringLiteral("00:05"));
    setStepDataMode(s, qs_single_point);
    EXPECT_EQ(s.interval, QStringLiteral("00:00"));

    setStepWait(s, true);
    EXPECT_TRUE(s.temp_control) << "waiting for the set point implies controlling it";
    setStepWait(s, false);
    EXPECT_TRUE(s.temp_control) << "unticking the wait leaves the control";
}

TEST(QuickStepCells, StepsThatDoNotReadAreNamed)
{
    std::vector<QuickStep> steps(3);
    EXPECT_FALSE(stepsRefusal(steps));
    // The letter o makes the speed unreadable, and the refusal names the step and quotes the
    // value.
    steps[1].rpm = QStringLiteral("6o0");
    ASSERT_TRUE(stepsRefusal(steps));
    EXPECT_TRUE(stepsRefusal(steps)->startsWith(QStringLiteral("Step 2: \"6o0\""))) << stepsRefusal(steps)->toStdString();
    // A decimal comma is accepted, as in the round trip, so the first refusal now comes from step
    // 3's hold.
    steps[1].rpm = QStringLiteral("600,5");
    steps[2].hold = QStringLiteral("1:xx:00");
    ASSERT_TRUE(stepsRefusal(steps));
    EXPECT_TRUE(stepsRefusal(steps)->startsWith(QStringLiteral("Step 3:")));
    EXPECT_TRUE(stepsRefusal({})) << "a template without steps";
}

TEST(QuickStepCells, DefaultNameCarriesTheTime)
{
    // Day, month and two-digit year, then the time: "QS_04_03_26_13:05:09" is 20 characters,
    // within qs_name_limit.
    EXPECT_EQ(defaultChangedTemplateName(QDateTime(QDate(2026, 3, 4), QTime(13, 5, 9))), QStringLiteral("QS_04_03_26_13:05:09"));
    EXPECT_LE(defaultChangedTemplateName(QDateTime::currentDateTime()).size(), qs_name_limit);
}

// A description's times follow the grids' rule: read by fields, stored by fields, refused when they do
// not read; the generator's times are raised as its edits raise them.
TEST(QuickStepsDescription, TimesAreReadAsTheGridsReadThem)
{
    struct Case {
        const char *lines;
        int step;              // 1-based step looked at
        const char *hold, *interval;
    };
    // Spaces around a field are allowed ("17 :0:0"), and short times are raised to 5 seconds. A
    // single-point step's interval becomes 00:00. In generator keys the mix is step 2, and
    // autozero "90:00" is read as mm:ss into 01:30:00.
    const Case cases[] = {
        {"step = 0, 1:00:00", 1, "01:00:00", "00:05"},
        {"step = 0, 17 :0:0", 1, "17:00:00", "00:05"},
        {"step = 0, 00:00:300000", 1, "83:20:00", "00:05"},
        {"step = 0, 0:0:2, interval, 1:00", 1, "00:00:05", "01:00"},
        {"step = 0, 00:01:00, single, 1:00", 1, "00:01:00", "00:00"},
        {"speeds = 100\nmixrpm = 600\nmixinterval = 00:01", 2, "00:00:05", "00:05"},
        {"speeds = 100\nautozero = 90:00", 2, "01:30:00", "00:00"},
        {"speeds = 100\nholdtime = 1:00:00\ndataint = 1:00", 1, "01:00:00", "01:00"},
    };
    for (const Case &c : cases) {
        const auto r = parseQuickStepsDescription(QByteArray("quicksteps = T\n") + c.lines, 1.0);
        ASSERT_TRUE(std::holds_alternative<QuickStepsTemplate>(r)) << c.lines << ": " << std::get<QString>(r).toStdString();
        const auto &steps = std::get<QuickStepsTemplate>(r).steps;
        ASSERT_GE(int(steps.size()), c.step) << c.lines;
        EXPECT_EQ(steps[size_t(c.step - 1)].hold, QString::fromLatin1(c.hold)) << c.lines;
        EXPECT_EQ(steps[size_t(c.step - 1)].interval, QString::fromLatin1(c.interval)) << c.lines;
    }

    // Per-step refusals carry the line number, while refusals of generator keys name only the key.
    const struct {
        const char *lines, *message;
    } refused[] = {
        {"step = 0, 00:+1:00", "Line 2: hold \"00:+1:00\": a time as hh:mm:ss is needed."},
        {"step = 0, 00:00:05, interval, 1:xx", "Line 2: interval \"1:xx\": a time as mm:ss is needed."},
        {"step = 0, 00:00:2147483648", "Line 2: hold \"00:00:2147483648\": a time of at most 9999:59:59 is needed."},
        {"speeds = 100\nautozero = +1:00", "autozero: a time as mm:ss is needed"},
        {"speeds = 100\nholdtime = 5:00", "holdtime: a time as hh:mm:ss is needed"},
        {"speeds = 100\nramps = 1000", "ramps: a whole number of 1 to 999 is needed"},
        {"speeds = 100\npowerlaw = maybe", "powerlaw: yes or no"},
        {"speeds = 100, fast", "speeds: \"fast\" is not a speed of 0 to 1000 rpm"},
        {"step 100", "Line 2: \"step 100\" is not key = value."},
        {"colour = red", "Line 2: \"colour\" is not one of the keys."},
    };
    for (const auto &c : refused) {
        const auto r = parseQuickStepsDescription(QByteArray("quicksteps = T\n") + c.lines, 1.0);
        ASSERT_TRUE(std::holds_alternative<QString>(r)) << c.lines;
        EXPECT_EQ(std::get<QString>(r), QString::fromUtf8(c.message)) << c.lines;
    }
}

} // namespace
