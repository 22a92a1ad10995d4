// The header checks and the wizard's rules, without a database.
#include "testdef/qtestdescription.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheader.h"

#include <QLocale>

#include <testenv.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Builds a state that passes every header check: an instrument connected, template 7 chosen, a
// torque multiplier, a geometry and a user. Each case takes a fresh copy, so the one change a case
// makes is the only thing that differs.
SharedState readyState()
{
    SharedState st;
    st.vktconnected = true;
    st.test_number = 7;
    // The trailing space lets the first test show that newTestHeader trims the serial number to
    // "VKT-9".
    st.currentMemRec.UnitSerNo = QStringLiteral("VKT-9 ");
    st.currentMemRec.TorqueMult = 980;
    st.geometry.bob = QStringLiteral("B2");
    st.curr_user = QStringLiteral("bob");
    return st;
}

TEST(TestHeader, AutomaticValuesOfANewRow)
{
    const SharedState st = readyState();
    // A fixed time makes test_num predictable: each field of the time becomes two digits in
    // yymmddhhmmss order. The hour of 17 shows the 24-hour clock, since a 12-hour clock would put
    // 05 in that place.
    const QDateTime now(QDate(2026, 3, 4), QTime(17, 5, 9));
    const TestHeaderRow h = newTestHeader(st, 2, now);
    EXPECT_EQ(h.test_num, QStringLiteral("260304170509")) << "yymmddhhmmss, 24-hour";
    EXPECT_EQ(h.ser_num, QStringLiteral("VKT-9"));
    // The torque multiplier, the geometry and the creator are copied from the state as they are.
    EXPECT_DOUBLE_EQ(h.tqmult, 980);
    EXPECT_EQ(h.geometry, QStringLiteral("B2"));
    EXPECT_EQ(h.CreatedBy, QStringLiteral("bob"));
    EXPECT_EQ(h.CreateDate, now);
    EXPECT_EQ(h.testtype, 2);
    // TestId is the selected template number from the state (7), while testtype is the argument
    // passed in (2).
    EXPECT_EQ(h.TestId, 7);
    // A new row carries none of the operator's entries: product, customer, location and fluid
    // start empty and bht is unset.
    EXPECT_TRUE(h.product.isEmpty() && h.customer.isEmpty() && h.location.isEmpty() && h.fluid.isEmpty());
    EXPECT_FALSE(h.bht);
}

// Each case changes one thing from a ready state with valid entries. It expects either the exact
// message headerRefusal gives, or no refusal at all. The cases show that every entry may be empty,
// that BHT accepts a comma as the decimal mark, that a blank BHT is allowed, and that -9999.9 lies
// inside the range.
TEST(TestHeader, ChecksBeforeARunStarts)
{
    struct Case {
        const char *what;
        // Some lambdas capture s50 and s51 by reference; both outlive the loop that calls them.
        std::function<void(SharedState &, HeaderEntries &)> change;
        // A case with a null message expects the run to be allowed to start.
        const char *message; // nullptr: the run may start
    };
    // 50 and 51 characters sit on either side of the limit shared by product, customer and fluid;
    // location has a limit of 20 instead.
    const QString s50(50, QLatin1Char('x')), s51(51, QLatin1Char('x'));
    const Case cases[] = {
        {"all fine", [](SharedState &, HeaderEntries &) {}, nullptr},
        {"empty entries", [](SharedState &, HeaderEntries &e) { e = {}; }, nullptr},
        {"a run in progress", [](SharedState &st, HeaderEntries &) { st.test_running = true; }, "A test is already running."},
        {"a run requested", [](SharedState &st, HeaderEntries &) { st.start_test = true; }, "A test is already running."},
        {"instrument gone", [](SharedState &st, HeaderEntries &) { st.vktconnected = false; },
         "No instrument is connected. Connect the instrument and try again."},
        {"unusable sample rate", [](SharedState &st, HeaderEntries &) { st.badSampRate = true; },
         "The instrument's sample rate is not usable (0 or 65535); check its memory block."},
        {"no template", [](SharedState &st, HeaderEntries &) { st.test_number = 0; }, "No template or program is selected."},
        {"product of 50", [&](SharedState &, HeaderEntries &e) { e.product = s50; }, nullptr},
        {"product of 51", [&](SharedState &, HeaderEntries &e) { e.product = s51; }, "Product/System may have at most 50 characters."},
        {"customer of 51", [&](SharedState &, HeaderEntries &e) { e.customer = s51; }, "Customer may have at most 50 characters."},
        {"fluid of 51", [&](SharedState &, HeaderEntries &e) { e.fluid = s51; }, "Fluid may have at most 50 characters."},
        {"location of 20", [](SharedState &, HeaderEntries &e) { e.location = QString(20, QLatin1Char('L')); }, nullptr},
        {"location of 21", [](SharedState &, HeaderEntries &e) { e.location = QString(21, QLatin1Char('L')); },
         "Location may have at most 20 characters."},
        {"BHT with comma", [](SharedState &, HeaderEntries &e) { e.bht = QStringLiteral("82,5"); }, nullptr},
        {"BHT blank", [](SharedState &, HeaderEntries &e) { e.bht = QStringLiteral("   "); }, nullptr},
        {"BHT at the limit", [](SharedState &, HeaderEntries &e) { e.bht = QStringLiteral("-9999.9"); }, nullptr},
        {"BHT text", [](SharedState &, HeaderEntries &e) { e.bht = QStringLiteral("hot"); }, "BHT must be a number."},
        {"BHT not finite", [](SharedState &, HeaderEntries &e) { e.bht = QStringLiteral("inf"); }, "BHT must be a number."},
        {"BHT too large", [](SharedState &, HeaderEntries &e) { e.bht = QStringLiteral("10000"); },
         "BHT must be between -9999.9 and 9999.9."},
    };
    for (const Case &c : cases) {
        // The state and entries are rebuilt for every case, so the changes never pile up from one
        // case to the next.
        SharedState st = readyState();
        // Every entry is valid here, so a refusal can only come from the case's change.
        HeaderEntries e{QStringLiteral("Mud"), QStringLiteral("Acme"), QStringLiteral("Yard"), QStringLiteral("Water"), QStringLiteral("80")};
        c.change(st, e);
        // headerRefusal returns an empty optional when the run may start, otherwise the text shown
        // to the user.
        const auto why = headerRefusal(st, e);
        if (c.message)
            EXPECT_EQ(why.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.message)) << c.what;
        else
            EXPECT_FALSE(why) << c.what << ": " << why.value_or(QString()).toStdString();
    }
}

TEST(WizardRules, SpeedAndShearRateCoupling)
{
    // Under the C locale the expected texts use ASCII digits and '.' as the decimal mark.
    QLocale::setDefault(QLocale::c());
    // 100 rpm × 1.32 = 132, shown with three decimals.
    EXPECT_EQ(rpmToShearRateText(100, 1.32f), QStringLiteral("132.000"));
    // The reverse direction divides: 66 / 1.32 = 50, shown with one decimal, as an optional text.
    EXPECT_EQ(shearRateToRpmText(66, 1.32f).value_or(QString()), QStringLiteral("50.0"));
    // The rate keeps five significant digits: 1000 × 1.7023 = 1702.3, padded to three decimals as
    // "1702.300".
    EXPECT_EQ(rpmToShearRateText(1000, 1.7023), QStringLiteral("1702.300")) << "five significant digits";
    // With a factor of zero no rpm text is produced, so the caller leaves the rpm cell as it was.
    EXPECT_FALSE(shearRateToRpmText(66, 0)) << "no factor: the rpm is left alone";
}

TEST(WizardRules, CellsWrittenInAnyLocaleReadBack)
{
    // Locales with digits of their own write the cells in them; whatever is written must read back.
    const struct {
        const char *locale;
        // A null rate checks only that the text reads back, not how it is spelled.
        const char *rate; // 600 rpm x 1.32 as the cell shows it
    } cases[] = {
        {"ar_EG", "٧٩٢٫٠٠٠"}, // ٧٩٢٫٠٠٠
        {"fa_IR", nullptr},
        {"bn_BD", nullptr},
        {"mr_IN", nullptr},
        {"ccp_BD", "𑄽𑄿𑄸.𑄶𑄶𑄶"}, // Chakma digits, two UTF-16 units each
        {"ff_Adlm_BF", nullptr},
        {"de_DE", "792,000"},
        {"en_US", "792.000"},
    };
    for (const auto &c : cases) {
        // The guard holds the named locale for one pass of the loop; the conversions below then
        // write in that locale.
        kvtest::LocaleGuard l(QString::fromLatin1(c.locale));
        const QString rate = rpmToShearRateText(600, 1.32);
        if (c.rate) {
            EXPECT_EQ(rate, QString::fromUtf8(c.rate)) << c.locale;
        }
        // Whatever digits and decimal mark the locale used, the rate text must read back as 600 ×
        // 1.32 = 792.
        EXPECT_EQ(enteredNumber(rate), 792.0) << c.locale << " " << rate.toStdString();
        const QString rpm = shearRateToRpmText(66, 1.32).value_or(QString());
        // The rpm text for 66 / 1.32 must also read back, as 50.
        EXPECT_EQ(enteredNumber(rpm), 50.0) << c.locale << " " << rpm.toStdString();
        // fixedText's output must read back with its minus sign as -12.5 in every locale.
        EXPECT_EQ(enteredNumber(fixedText(-12.5, 5, 1)), -12.5) << c.locale;
        // The grid check accepts a row whose rate cell holds the locale's own digits.
        EXPECT_TRUE(ValidateRampSpeeds({{QStringLiteral("600"), QStringLiteral("0"), rate}})) << c.locale;
        // Typed text in ASCII digits still reads as before.
        EXPECT_EQ(enteredNumber(QStringLiteral(" 1 2,5")), 12.5) << c.locale;
        // The line above shows that inner spaces are dropped and a comma serves as the decimal
        // mark ("1 2,5" gives 12.5). Text with no number yields an empty optional.
        EXPECT_FALSE(enteredNumber(QStringLiteral("fast"))) << c.locale;
    }
    // A literal string in Arabic-Indic digits, rather than one this code wrote, must read under
    // ar_EG too.
    kvtest::LocaleGuard ar(QStringLiteral("ar_EG"));
    EXPECT_EQ(enteredNumber(QString::fromUtf8("٧٩٢٫٠٠٠")), 792.0);
}

TEST(WizardRules, MinimumTimesAndRampTimes)
{
    // A hold time under 5 s is raised to 00:00:05. The blank mask on the next line counts as zero
    // and is raised the same way.
    EXPECT_EQ(ValidateDataInt_holdtime(QStringLiteral("00:00:03")), QStringLiteral("00:00:05"));
    EXPECT_EQ(ValidateDataInt_holdtime(QStringLiteral("  :  :  ")), QStringLiteral("00:00:05"));
    EXPECT_EQ(ValidateDataInt_holdtime(QStringLiteral("01:02:03")), QStringLiteral("01:02:03"));
    // ValidateDataInt works on mm:ss with the same 5 s floor; values at or above it are kept.
    EXPECT_EQ(ValidateDataInt(QStringLiteral("00:02")), QStringLiteral("00:05"));
    EXPECT_EQ(ValidateDataInt(QStringLiteral("01:30")), QStringLiteral("01:30"));
    // The ramp time is the speeds times the hold time plus the mix time: 3 × 20 s + 60 s = 120 s,
    // which is 00:02:00.
    const int ramp = CalcLoopTime(QStringLiteral("00:00:20"), 3, QStringLiteral("00:01:00"));
    EXPECT_EQ(hoursText(ramp), QStringLiteral("00:02:00"));
    // The total time is the ramp time times the loop count: 10 × 120 s = 1200 s, which is
    // 00:20:00.
    EXPECT_EQ(totalTimeText(hoursText(ramp), 10), QStringLiteral("00:20:00"));
}

TEST(WizardRules, SpeedGridAndTemplateChecks)
{
    EXPECT_TRUE(ValidateRampSpeeds({{QStringLiteral("100"), {}, QStringLiteral("132")}}));
    // A row that has an rpm but no shear-rate cell is refused.
    EXPECT_FALSE(ValidateRampSpeeds({{QStringLiteral("100"), {}, {}}}));
    EXPECT_FALSE(ValidateRampSpeeds({{QStringLiteral("fast"), {}, QStringLiteral("1")}}));
    // An empty grid is refused as well.
    EXPECT_FALSE(ValidateRampSpeeds({}));
    WizardEntries e;
    e.speeds = {{QStringLiteral("100"), {}, QStringLiteral("132")}};
    // With valid speeds, the missing name is the refusal given.
    EXPECT_EQ(wizardRefusal(e).value_or(QString()), QStringLiteral("Enter a name for the test template."));
    e.name = QStringLiteral("ok");
    EXPECT_FALSE(wizardRefusal(e));
    // A single empty row appended makes the whole grid fail with the shared invalid-speeds text.
    e.speeds.push_back({});
    EXPECT_EQ(wizardRefusal(e).value_or(QString()), invalid_speeds_text);
    // A speed the instrument cannot turn at is never stored, in the words its cell and a step give.
    const struct {
        const char *rpm;
        std::optional<QString> why;
    } speeds[] = {
        {"1000", std::nullopt},
        {"0", std::nullopt},
        {"5000", QStringLiteral("\"5000\" is not a speed of 0 to 1000 rpm.")},
        {"1000.1", QStringLiteral("\"1000.1\" is not a speed of 0 to 1000 rpm.")},
        {"-100", QStringLiteral("\"-100\" is not a speed of 0 to 1000 rpm.")},
    };
    for (const auto &c : speeds) {
        // The tested speed sits in a second row behind a valid one, so only its range decides. 0
        // and 1000 are accepted; 1000.1 and -100 are not, and the message quotes the rpm as it was
        // typed.
        e.speeds = {{QStringLiteral("100"), {}, QStringLiteral("132")}, {QLatin1String(c.rpm), {}, QStringLiteral("1")}};
        EXPECT_EQ(wizardRefusal(e), c.why) << c.rpm;
    }
}

TEST(WizardRules, AnUntickedMixStepIsStoredEmpty)
{
    WizardEntries e;
    e.name = QStringLiteral("x");
    e.speeds = {{QStringLiteral("100"), {}, QStringLiteral("132")}};
    // The mix rpm and duration are filled in but the mix step is not ticked, so templateFromWizard
    // discards them.
    e.mixrpm = QStringLiteral("600");
    e.mixduration = QStringLiteral("00:05:00");
    // An empty creation time and an empty creator are passed; this test checks neither.
    const QuickTestTemplate t = templateFromWizard(e, QDateTime(), QString());
    EXPECT_EQ(t.mixstep, 0);
    EXPECT_DOUBLE_EQ(t.mixrpm, 0);
    EXPECT_EQ(t.mixtime, QStringLiteral("00:00:00"));
}

} // namespace

namespace {

using kv::parseTemplateDescription;

TEST(TemplateDescription, TextAndJsonGiveTheSameEntries)
{
    QLocale::setDefault(QLocale::c());
    // The text form allows '#' comments, blank lines, spaces around '=' and commas with or without
    // spaces.
    const QByteArray text = "# a comment\n\nname = API 3-speed\nspeeds = 600, 300,100\nholdtime = 00:00:20\nramps = 2\n"
                            "datamode = single\npowerlaw = yes\nmixrpm = 600\nmixtime = 00:01:00\n"
                            "temperature = 60\ntempramptime = 20\nwaitfortemp = no\n";
    // The JSON form gives the same values, using numbers, an array and booleans.
    const QByteArray json = R"({"name": "API 3-speed", "speeds": [600, 300, 100], "holdtime": "00:00:20", "ramps": 2,
        "datamode": "single", "powerlaw": true, "mixrpm": 600, "mixtime": "00:01:00", "temperature": 60,
        "tempramptime": 20, "waitfortemp": false})";
    for (const QByteArray &d : {text, json}) {
        // The 1.32 is the shear factor applied to the speeds. The result holds either the entries
        // or an error text.
        const auto r = parseTemplateDescription(d, 1.32);
        // On failure the variant holds a QString, and it is printed to show why.
        ASSERT_TRUE(std::holds_alternative<kv::WizardEntries>(r)) << std::get<QString>(r).toStdString();
        const kv::QuickTestTemplate t = kv::templateFromWizard(std::get<kv::WizardEntries>(r), QDateTime(), QString());
        EXPECT_EQ(t.name, QStringLiteral("API 3-speed"));
        ASSERT_EQ(t.speeds.size(), 3u);
        EXPECT_DOUBLE_EQ(t.speeds[2].speed, 100);
        // The first speed's rate is 600 × 1.32 = 792.
        EXPECT_DOUBLE_EQ(t.speeds[0].srate, 792);
        EXPECT_EQ(t.holdtime, QStringLiteral("00:00:20"));
        EXPECT_EQ(t.numramps, 2);
        // "single" is stored as datamode 0.
        EXPECT_EQ(t.datamode, 0);
        EXPECT_EQ(t.powerlaw, 1);
        // A mix rpm turns the mix step on (1), and a temperature turns dotemp on.
        EXPECT_EQ(t.mixstep, 1);
        EXPECT_DOUBLE_EQ(t.mixrpm, 600);
        EXPECT_EQ(t.mixtime, QStringLiteral("00:01:00"));
        EXPECT_EQ(t.dotemp, 1);
        EXPECT_DOUBLE_EQ(t.temperature, 60);
        EXPECT_EQ(t.tempramptime, 20);
        EXPECT_EQ(t.waitfortemp, 0);
    }
}

TEST(TemplateDescription, MistakesAreNamed)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"name = x\n", "speeds: at least one speed (rpm) is needed"},
        {"name = x\nspeeds = 100, fast\n", "speeds: \"fast\" is not a speed of 0 to 1000 rpm"},
        {"name = x\nspeeds = 1200\n", "speeds: \"1200\" is not a speed of 0 to 1000 rpm"},
        {"name = x\nspeeds = 100\nholdtime = 20\n", "holdtime: a time as hh:mm:ss is needed"},
        {"name = x\nspeeds = 100\nramps = 0\n", "ramps: a whole number of 1 to 2000 is needed"},
        {"name = x\nspeeds = 100\ndatamode = often\n", "datamode: single, interval or none"},
        {"name = x\nspeeds = 100\npowerlaw = maybe\n", "powerlaw: yes or no"},
        {"name = x\nspeeds = 100\ntemperature = 300\n", "temperature: a number from -20 to 260 is needed"},
        {"name = x\nspeed = 100\n", "Line 2: \"speed = 100\" is not one of the keys (key = value)."},
        {"speeds = 100\n", "Enter a name for the test template."},
        {"name = a name much longer than twenty\nspeeds = 100\n", "The template name may have at most 20 characters."},
        {"{\"name\": \"x\", \"speeds\": [100], \"colour\": 1}", "Unknown key \"colour\"."},
        // Times are read by the program's one rule and never replaced by a default.
        {"name = x\nspeeds = 100\nholdtime = +01:00:00\n", "holdtime: a time as hh:mm:ss is needed"},
        {"name = x\nspeeds = 100\ndataint = +10:00\n", "dataint: a time as mm:ss is needed"},
        {"name = x\nspeeds = 100\nmixrpm = 600\nmixtime = -1:+2: 3\n", "mixtime: a time as hh:mm:ss is needed"},
        {"name = x\nspeeds = 100\ntempinterval = 1:-5\n", "tempinterval: a time as mm:ss is needed"},
        {"name = x\nspeeds = 100\nholdtime = 596524:00:00\n", "holdtime: a time of at most 9999:59:59 is needed"},
        {"name = x\nspeeds = 100\nholdtime = 596523:14:07\n", "holdtime: a time of at most 9999:59:59 is needed"},
        {"name = x\nspeeds = 100\nholdtime = 10000:00:00\n", "holdtime: a time of at most 9999:59:59 is needed"},
        {"name = x\nspeeds = 100\nmixinterval = 10000000:00\n", "mixinterval: a time of at most 9999999:59 is needed"},
        {"name = x\nspeeds = 100\nramps = 2x\n", "ramps: a whole number of 1 to 2000 is needed"},
        // JSON numbers keep their full value.
        {"{\"name\": \"x\", \"speeds\": [100], \"ramps\": 2.0000001}", "ramps: a whole number of 1 to 2000 is needed"},
        {"{\"name\": \"x\", \"speeds\": [1000.0000001]}", "speeds: \"1000.0000001\" is not a speed of 0 to 1000 rpm"},
    };
    for (const auto &c : cases) {
        // Every case must be refused, with the exact message the parser gives.
        const auto r = parseTemplateDescription(QByteArray(c.text), 1.32);
        ASSERT_TRUE(std::holds_alternative<QString>(r)) << c.text;
        EXPECT_EQ(std::get<QString>(r), QString::fromUtf8(c.message)) << c.text;
    }
    // A factor of 1 is used here. A 2 s hold time is not refused but raised to 00:00:05, as the
    // wizard raises it.
    const auto hold = parseTemplateDescription("name = x\nspeeds = 100\nholdtime = 00:00:02\n", 1);
    EXPECT_EQ(std::get<kv::WizardEntries>(hold).holdtime, QStringLiteral("00:00:05")) << "raised as the wizard does";
}

// A description's numbers are C-locale text whatever the desktop's locale; the shear rates the wizard's
// rules write in the locale's own digits (two UTF-16 units each for Chakma and Adlam) read back.
TEST(TemplateDescription, SpeedsReadUnderLocalesWithDigitsOfTheirOwn)
{
    for (const char *name : {"ccp_BD", "ff_Adlm_BF", "ar_EG", "de_DE"}) {
        kvtest::LocaleGuard l(QString::fromLatin1(name));
        // The description's "600" is read as C-locale text, so the desktop's locale cannot change
        // its value.
        const auto r = parseTemplateDescription("name = x\nspeeds = 600\n", 1.32);
        ASSERT_TRUE(std::holds_alternative<kv::WizardEntries>(r)) << name << ": " << std::get<QString>(r).toStdString();
        const kv::QuickTestTemplate t = kv::templateFromWizard(std::get<kv::WizardEntries>(r), QDateTime(), QString());
        ASSERT_EQ(t.speeds.size(), 1u) << name;
        EXPECT_DOUBLE_EQ(t.speeds[0].speed, 600) << name;
        // The rate the wizard rules wrote in the locale's digits reads back as 600 × 1.32 = 792.
        EXPECT_DOUBLE_EQ(t.speeds[0].srate, 792) << name;
    }
}

TEST(TemplateDescription, AcceptedValuesAreStoredAsTheWizardStoresThem)
{
    QLocale::setDefault(QLocale::c());
    const struct {
        const char *text;
        // A pointer to a QString member lets each case name the single template field its line
        // sets.
        QString kv::QuickTestTemplate::*field;
        const char *stored;
    } times[] = {
        {"holdtime = 1:2:3", &kv::QuickTestTemplate::holdtime, "01:02:03"},
        {"holdtime = 9999:59:59", &kv::QuickTestTemplate::holdtime, "9999:59:59"},
        {"holdtime = 00:00:02", &kv::QuickTestTemplate::holdtime, "00:00:05"},
        {"mixrpm = 600\nmixtime = 0:1:0", &kv::QuickTestTemplate::mixtime, "00:01:00"},
        {"mixrpm = 600\nmixtime = 0:0:0", &kv::QuickTestTemplate::mixtime, "00:00:00"},
        {"mixrpm = 600\nmixtime =  1: 2: 3", &kv::QuickTestTemplate::mixtime, "01:02:03"},
        {"dataint = 90:00", &kv::QuickTestTemplate::rampdataint, "90:00"},
        {"tempinterval = 0:30", &kv::QuickTestTemplate::tempinterval, "00:30"},
    };
    for (const auto &c : times) {
        // The name and speed are fixed, so only the tested key differs between cases.
        const auto r = parseTemplateDescription(QByteArray("name = x\nspeeds = 100\n") + c.text, 1.32);
        ASSERT_TRUE(std::holds_alternative<kv::WizardEntries>(r)) << c.text << ": " << std::get<QString>(r).toStdString();
        const kv::QuickTestTemplate t = kv::templateFromWizard(std::get<kv::WizardEntries>(r), QDateTime(), QString());
        // The cases show that single-digit fields are padded to two digits, and that hours beyond
        // two digits are kept (9999:59:59). They also show that spaces after a colon are accepted,
        // and that a mix time of 0:0:0 stays zero even with a mix rpm given.
        EXPECT_EQ(t.*c.field, QString::fromLatin1(c.stored)) << c.text;
    }
    // A JSON number is the same number as in the text form, to its last digit.
    const auto text = parseTemplateDescription("name = x\nspeeds = 692.0874\ntemperature = 25.123456789\n", 1.32);
    const auto json = parseTemplateDescription(R"({"name": "x", "speeds": [692.0874], "temperature": 25.123456789})", 1.32);
    ASSERT_TRUE(std::holds_alternative<kv::WizardEntries>(text));
    ASSERT_TRUE(std::holds_alternative<kv::WizardEntries>(json));
    const kv::WizardEntries &a = std::get<kv::WizardEntries>(text), &b = std::get<kv::WizardEntries>(json);
    ASSERT_EQ(a.speeds.size(), 1u);
    ASSERT_EQ(b.speeds.size(), 1u);
    // The rpm keeps the text as written, not a reformatted number.
    EXPECT_EQ(a.speeds[0].rpm, QStringLiteral("692.0874"));
    EXPECT_EQ(b.speeds[0].rpm, a.speeds[0].rpm);
    EXPECT_EQ(b.speeds[0].rate, a.speeds[0].rate);
    // 692.0874 × 1.32 = 913.555368, which is 913.56 at five significant digits, shown with three
    // decimals as "913.560".
    EXPECT_EQ(a.speeds[0].rate, QStringLiteral("913.560"));
    // The temperature keeps every digit it was given, in both forms.
    EXPECT_EQ(b.temperature, QStringLiteral("25.123456789"));
    EXPECT_EQ(b.temperature, a.temperature);
}

} // namespace
