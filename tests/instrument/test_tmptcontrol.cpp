/*
 * Checks the temperature accessory code. ProcessCommAndOutput builds a command body from a command
 * index, a bath type and a value. ProcessCommAndResponse classifies a reply into a tagged result
 * and updates the heater flag tsel. TmptControl works on the SharedState it is built with: it
 * limits and adjusts set points and queues them in transmit_buffer. The acc_ostrel flags in
 * AccInfo choose between circulator, older heater and newer heater, and FastHeat carries the
 * adjustment history from one call to the next.
 */
#include "core/datalibs.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"

#include <gtest/gtest.h>
#include <testenv.h>

#include <cmath>
#include <limits>

using namespace kv;

namespace {

// ---- the command builder ----

struct OutCase {
    const char *name;
    int indx, btype;
    double value;
    QByteArray units;
    QByteArray expected;
};
// gtest prints the case name through this overload, so a failure shows the name instead of the
// struct's raw bytes.
void PrintTo(const OutCase &c, std::ostream *os) { *os << c.name; }

class CommandBuilder : public ::testing::TestWithParam<OutCase> {};

TEST_P(CommandBuilder, BuildsTheCommandBody)
{
    const OutCase &c = GetParam();
    EXPECT_EQ(ProcessCommAndOutput(c.indx, c.btype, c.value, c.units), c.expected);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, CommandBuilder,
    ::testing::Values(
        OutCase{"SetPoint", 4, 0, 25.0, "C", "RS0250C"},
        OutCase{"NegativeSetPointCountsTheSign", 4, 0, -5.5, "C", "RS-055C"},
        OutCase{"SetPointTakesTheFirstUnitLetter", 4, 0, 280, "Fahrenheit", "RS2800F"},
        OutCase{"HalvesGoToEvenDown", 4, 0, 25.25, "C", "RS0252C"},
        OutCase{"HalvesGoToEvenUp", 4, 0, 25.75, "C", "RS0258C"},
        OutCase{"Ramp", 7, 0, 30, "C", "RM0300C"},
        OutCase{"NoRamp", 7, 0, 0, "C", "RM0000C"},
        OutCase{"Start", 5, 0, 1, "", "RA1"},
        OutCase{"Stop", 5, 0, 2, "", "RA2"},
        OutCase{"ReadTemperature", 2, 0, 123, "C", "T"},
        OutCase{"ReadSetPoint", 3, 0, 0, "", "S"},
        OutCase{"Identify", 1, 0, 0, "", "I"},
        OutCase{"TypeOneUsesTheCirculatorRow", 1, 1, 0, "", "I"},
        OutCase{"IndexPastTheTableReadsTemperature", 12, 0, 0, "", "T"},
        OutCase{"IndexZeroReadsTemperature", 0, 0, 0, "", "T"},
        OutCase{"NegativeTypeGivesNothing", 4, -1, 25, "C", ""},
        OutCase{"HeaterSetPointIsReal", 4, 2, 25, "C", "SS25.00"},
        OutCase{"HeaterIdentify", 1, 2, 0, "", "SE0"},
        OutCase{"HeaterReadTemperature", 2, 2, 0, "", "RT"},
        OutCase{"HeaterReadSetPoint", 3, 2, 0, "", "RS"},
        OutCase{"UnusableValueReadsTemperature", 4, 0, nan, "C", "T"},
        OutCase{"ValueBeyondTheFieldReadsTemperature", 4, 0, 1e30, "C", "T"},
        OutCase{"UnusableHeaterValueReadsTemperature", 4, 2, std::numeric_limits<double>::infinity(), "", "RT"},
        OutCase{"PatternWithoutValueIgnoresIt", 1, 0, nan, "", "I"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandBuilder, WritesCLocaleNumbersUnderACommaLocale)
{
    kvtest::LocaleGuard de("de_DE");
    EXPECT_EQ(ProcessCommAndOutput(4, 2, 25.5, ""), "SS25.50");
}

// ---- the reply classifier ----

struct ReplyCase {
    const char *name;
    int btype;
    QByteArray resp;
    QByteArray lastsent;
    bool tsel;
    bool is_F;
    QByteArray result;
    bool tselAfter;
};
void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }

class Classifier : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Classifier, ClassifiesTheReply)
{
    const ReplyCase &c = GetParam();
    // No row expects the text "untouched", so any path that leaves result unset shows up as a
    // failure.
    QByteArray result = "untouched";
    bool tsel = c.tsel;
    // tsel goes in and comes back by reference. The circulator's identification clears it and both
    // heater identifications set it; the other rows return it as it was given.
    ProcessCommAndResponse(c.btype, c.resp, c.lastsent, result, tsel, c.is_F);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tsel, c.tselAfter);
}

// Value replies are a tag, four digits in tenths and a status digit: "T02530" is 25.3 with status
// 0. Fahrenheit is turned into Celsius only with tsel set (77.0 → 25.0). With tsel, status 3, 4
// and 7 become "E" errors but 2 does not. Without tsel, status 3 on a temperature is alarm "A3",
// while 4 on a set point is nothing. In a type-1 reply a '!' keeps the text from that mark on.
// Unknown or empty replies give "?", and a negative type gives "NA".
INSTANTIATE_TEST_SUITE_P(
    Table, Classifier,
    ::testing::Values(
        // identification
        ReplyCase{"CirculatorNamedByType", 0, "IJULABO F26 0", "I", false, false, "IJulabo F26(w/ramping)", false},
        ReplyCase{"OstrelBathSetsTsel", 0, "IJV-10 0", "I", false, false, "IOstrelBath", true},
        ReplyCase{"PidBath", 0, "IJV-406", "I", false, false, "IPIDBath", true},
        ReplyCase{"IdentificationClearsTsel", 0, "IJULABO F26 0", "I", true, false, "IJulabo F26(w/ramping)", false},
        ReplyCase{"HeaterIdentificationIgnoresItsCode", 0, "IJV-10 5", "I", true, false, "IOstrelBath", true},
        ReplyCase{"TypeOneIdentification", 1, "!0", "SE0", false, false, "IJulabo F26", false},
        ReplyCase{"TypesBeyondOneUseTheHeaterRow", 3, "!0", "SE0", false, false, "IPIDBath", false},
        // values
        ReplyCase{"Temperature", 0, "T02530", "T", false, false, "T25.3", false},
        ReplyCase{"NegativeTemperature", 0, "T-0550", "T", false, false, "T-5.5", false},
        ReplyCase{"SetPoint", 0, "S03000", "S", false, false, "S30.0", false},
        ReplyCase{"HeaterInFahrenheitGivesCelsius", 0, "T07700", "T", true, true, "T25.0", true},
        ReplyCase{"CirculatorIsAlwaysCelsius", 0, "T02500", "T", false, true, "T25.0", false},
        ReplyCase{"FieldThatIsNoNumberPassesOn", 0, "T0x2?0", "T", false, false, "T0x2?", false},
        ReplyCase{"HeaterTemperatureAfterRT", 1, "025.3", "RT", false, false, "T25.3", false},
        ReplyCase{"HeaterSetPointAfterAnotherCommand", 1, "025.3", "S", false, false, "S25.3", false},
        // errors and alarms
        ReplyCase{"HeaterErrorOnTemperature", 0, "T02533", "T", true, false, "E3", true},
        ReplyCase{"HeaterErrorOnSetPoint", 0, "S02504", "S", true, false, "E4", true},
        ReplyCase{"HeaterErrorSeven", 0, "T02507", "T", true, false, "E7", true},
        ReplyCase{"HeaterStatusTwoIsNoError", 0, "T02502", "T", true, false, "T25.0", true},
        ReplyCase{"CirculatorAlarmOnTemperature", 0, "T02533", "T", false, false, "A3", false},
        ReplyCase{"CirculatorStatusOnSetPointIsNoAlarm", 0, "S02504", "S", false, false, "S25.0", false},
        // the rest
        ReplyCase{"AnswerToACommandIsPassedOn", 0, "RS02500", "T", false, false, "RS02500", false},
        ReplyCase{"LongAnswerIsCutTo30", 0, "RA1" + QByteArray(40, 'x'), "T", false, false,
                  "RA1" + QByteArray(27, 'x'), false},
        // A garbled heater acknowledgement reads as nothing else (it once showed as a bath error).
        ReplyCase{"HeaterAcknowledgementFromItsMark", 1, "E,!xT03", "SS25.00", false, false, "!xT03", false},
        ReplyCase{"HeaterAcknowledgementNoTemperature", 1, "T25!", "RT", true, false, "!", true},
        ReplyCase{"QuestionMark", 0, "?", "T", false, false, "?", false},
        ReplyCase{"UnknownReply", 0, "X1230", "T", false, false, "?", false},
        ReplyCase{"EmptyReply", 0, "", "T", false, false, "?", false},
        ReplyCase{"CirculatorReplyUnderTypeOne", 1, "IJULABO F26 0", "I", false, false, "?", false},
        ReplyCase{"NegativeType", -1, "T02500", "T", true, false, "NA", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Classifier, WritesCLocaleValuesUnderACommaLocale)
{
    kvtest::LocaleGuard de("de_DE");
    QByteArray result;
    bool tsel = false;
    ProcessCommAndResponse(0, "T02530", "T", result, tsel, false);
    EXPECT_EQ(result, "T25.3");
    ProcessCommAndResponse(1, "025.3", "RT", result, tsel, false);
    EXPECT_EQ(result, "T25.3");
}

// ---- records and small routines ----

TEST(AccessoryRecords, ClearAccRecLeavesTheOtherFields)
{
    AccessoryRecord a;
    a.acc_bath_type = 1;
    a.acc_max_baths = 4;
    a.data_interval = 7;
    // Every field starts away from its cleared value, so each check below shows whether
    // ClearAccRec touched that field.
    a.acc_ostrel = a.acc_ostrel_new = a.reset_done = a.acc_autodetect = a.acc_connected = true;
    a.acc_ID = "x";
    ClearAccRec(a);
    EXPECT_FALSE(a.acc_connected || a.acc_autodetect || a.acc_ostrel);
    EXPECT_TRUE(a.acc_ID.isEmpty());
    EXPECT_EQ(a.acc_max_baths, 1);
    EXPECT_EQ(a.acc_bath_type, 0);
    EXPECT_EQ(a.data_interval, 7);
    EXPECT_TRUE(a.acc_ostrel_new && a.reset_done);
}

TEST(AccessoryRecords, ListIndexGivesTheBathFlags)
{
    struct Row {
        int index, type;
        bool ostrel, ostrel_new;
    };
    // Each row starts from type 5 with both flags on, so it shows what SetAccessoryIndexFlags
    // clears as well as what it sets.
    for (const Row r : {Row{0, 0, false, false}, Row{1, 0, false, false}, Row{2, 1, false, false},
                        Row{3, 0, true, false}, Row{4, 0, true, true}}) {
        AccessoryRecord a;
        a.acc_bath_type = 5;
        a.acc_ostrel = a.acc_ostrel_new = true;
        SetAccessoryIndexFlags(a, r.index);
        EXPECT_EQ(a.acc_bath_type, r.type) << r.index;
        EXPECT_EQ(a.acc_ostrel, r.ostrel) << r.index;
        EXPECT_EQ(a.acc_ostrel_new, r.ostrel_new) << r.index;
    }
}

TEST(AccessoryRecords, ErrorTexts)
{
    EXPECT_EQ(AccessoryErrorText(3), "Probe has been disconnected from the controller.");
    EXPECT_EQ(AccessoryErrorText(4), "Probe has been removed from the OstrelBath container.");
    EXPECT_EQ(AccessoryErrorText(5), "OstrelBath has exceed temperature limits.");
    EXPECT_EQ(AccessoryErrorText(8), "The temperature accessory reports error 8.");
}

TEST(AccessoryRecords, IsAtTemperatureIncludesTheBandsEdges)
{
    EXPECT_TRUE(IsAtTemperature(28, 30, 2));
    EXPECT_TRUE(IsAtTemperature(32, 30, 2));
    EXPECT_FALSE(IsAtTemperature(32.01, 30, 2));
    EXPECT_FALSE(IsAtTemperature(27.99, 30, 2));
}

// ---- the set-point path ----

class SetPoint : public ::testing::Test {
protected:
    // Each test starts from a cleared accessory record, which acts as a circulator until heater()
    // is called.
    SetPoint() { ClearAccRec(st.AccInfo); }
    QList<QByteArray> queued() const { return st.transmit_buffer.frames(); }
    // FrameCommand adds two checksum digits and '\r', so aw("RS2800C") is "AWRS2800CB6\r".
    static QByteArray aw(const QByteArray &cmd) { return FrameCommand("AW" + cmd); }
    void heater(bool newer)
    {
        st.AccInfo.acc_ostrel = true;
        st.AccInfo.acc_ostrel_new = newer;
    }

    SharedState st;
    // tc is declared after st, so st already exists when tc is built on it.
    TmptControl tc{st};
};

TEST_F(SetPoint, CirculatorGetsRampSetPointReadAndStartLimitedTo280)
{
    st.tmpt_units = 'C';
    st.curr_temperature = 400;
    // 400 exceeds the circulator's 280 ceiling. FastHeat keeps the requested 400 as orig_stpt,
    // while every sent and current value is 280. The circulator's frames come in this order: ramp,
    // set point, set-point read, start.
    tc.ControlToTmpt(400, 0);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("RM0000C"), aw("RS2800C"), aw("S"), aw("RA1")}));
    EXPECT_EQ(queued().at(1), "AWRS2800CB6\r");
    EXPECT_EQ(st.curr_tsetpoint, 280);
    EXPECT_EQ(st.send_tmpt, 280);
    EXPECT_EQ(st.FastHeat.curnt_stpt, 280);
    EXPECT_EQ(st.FastHeat.orig_stpt, 400);
}

TEST_F(SetPoint, CirculatorWithoutRampingGetsNoRamp)
{
    st.AccInfo.acc_bath_type = 1;
    tc.ControlToTmpt(30, 12);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("RS0300C"), aw("S"), aw("RA1")}));
}

TEST_F(SetPoint, RampTimeGoesOut)
{
    tc.ControlToTmpt(30, 12);
    EXPECT_EQ(queued().at(0), aw("RM0120C"));
}

TEST_F(SetPoint, FahrenheitIsConvertedForTheCirculatorOnly)
{
    st.tmpt_units = 'F';
    // 77 F is 25 C, so the circulator is sent "RS0250C" and send_tmpt is 25, while curr_tsetpoint
    // stays 77 in the display unit. The older heater below takes 77 with an 'F' and gets no ramp
    // frame.
    tc.ControlToTmpt(77, 0);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("RM0000C"), aw("RS0250C"), aw("S"), aw("RA1")}));
    EXPECT_EQ(st.send_tmpt, 25);
    EXPECT_EQ(st.curr_tsetpoint, 77);

    st.transmit_buffer.clear();
    heater(false);
    tc.ControlToTmpt(77, 0);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("RS0770F"), aw("S"), aw("RA1")}));
    EXPECT_EQ(st.send_tmpt, 77);
}

TEST_F(SetPoint, SentValueIsRoundedToOneDecimalHalvesAway)
{
    // The value is rounded to one decimal, halves away from zero, before the builder sees it. So
    // 25.25 goes out as "0253" and −5.25 as "-053", unlike the builder's own half-to-even
    // rounding.
    tc.ControlToTmpt(25.25, 0);
    EXPECT_EQ(queued().at(1), aw("RS0253C"));
    st.transmit_buffer.clear();
    tc.ControlToTmpt(-5.25, 0);
    EXPECT_EQ(queued().at(1), aw("RS-053C"));
}

TEST_F(SetPoint, BelowTheMinimumGivesTheMinimum)
{
    tc.ControlToTmpt(-30, 0);
    EXPECT_EQ(queued().at(1), aw("RS-220C"));
    EXPECT_EQ(st.curr_tsetpoint, -22);
}

TEST_F(SetPoint, HeaterIsSwitchedOffWhileTheProgramCloses)
{
    st.is_exeting_app = true;
    // Only the older heater is sent 0 while the program closes. A heater gets no ramp frame, so
    // its set point is its first frame.
    tc.ControlToTmpt(60, 0);
    EXPECT_EQ(queued().at(1), aw("RS0600C")); // a circulator keeps its target
    st.transmit_buffer.clear();
    heater(false);
    tc.ControlToTmpt(60, 0);
    EXPECT_EQ(queued().at(0), aw("RS0000C"));
}

TEST_F(SetPoint, LimitsMeetConvertedValuesExactly)
{
    st.tmpt_units = 'F';
    // LimitTemperature returns the limit itself, so a converted minimum that is a hair off still
    // comes back as exactly −7.6.
    ASSERT_NE(CtoF(-22), -7.6); // the converted minimum is a hair off
    EXPECT_EQ(tc.LimitTemperature(CtoF(-22)), -7.6);
    EXPECT_EQ(tc.LimitTemperature(CtoF(280)), 504);
    EXPECT_EQ(tc.LimitTemperature(600), 504);
    EXPECT_EQ(tc.LimitTemperature(100.5), 100.5);
    // Without heater(true) the Celsius ceiling is 280. The newer heater's ceiling is 340, and 644
    // F converted back also lands on exactly 340.
    st.tmpt_units = 'C';
    EXPECT_EQ(tc.LimitTemperature(FtoC(-7.6)), -22);
    EXPECT_EQ(tc.LimitTemperature(300), 280);
    heater(true); // the PID controller has the wider limits
    EXPECT_EQ(tc.LimitTemperature(300), 300);
    EXPECT_EQ(tc.LimitTemperature(FtoC(644)), 340);
    EXPECT_EQ(tc.LimitTemperature(400), 340);
}

// ---- the older heater's adjustment ----

TEST_F(SetPoint, AdjustSetpointWithoutFastHeatKeepsTheSetPoint)
{
    TFastHeatRec h;
    EXPECT_EQ(tc.AdjustSetpoint(h, 100, 25), 100);
    EXPECT_EQ(h.orig_stpt, 100);
    EXPECT_EQ(h.actual_stpt, 100);
}

TEST_F(SetPoint, AdjustSetpointScalesAndAddsTheCoarseStepWhileFarBelow)
{
    heater(false);
    TFastHeatRec h;
    // The scaled values below, 113, 19.56 and −2.632, all fit 1.168 × set point − 3.8. The coarse
    // step is added while the sample is far below the target (25 against 100) but not at 99. The
    // result is rounded to one decimal and capped at 200.
    h.dofastheat = true;
    EXPECT_DOUBLE_EQ(tc.AdjustSetpoint(h, 100, 25), 133.0); // 113 + min(20, 93)
    EXPECT_TRUE(h.docoarseadj);
    EXPECT_DOUBLE_EQ(tc.AdjustSetpoint(h, 100, 99), 113.0);
    EXPECT_FALSE(h.docoarseadj);
    EXPECT_DOUBLE_EQ(tc.AdjustSetpoint(h, 20, 10), 19.1); // 19.56 + min(20, -0.44), one decimal
    EXPECT_EQ(tc.AdjustSetpoint(h, 190, 25), 200);        // the heater's ceiling
    EXPECT_DOUBLE_EQ(tc.AdjustSetpoint(h, 0, 0), -25.3); // 0 is taken as 1: -2.632 - 22.632
    EXPECT_EQ(h.orig_stpt, 1);
}

TEST_F(SetPoint, AdjustSetpointComparesInTheDisplayUnit)
{
    // 200 F wanted with the sample at 93.3 C (199.9 F): close enough for no coarse step.
    st.tmpt_units = 'F';
    heater(false);
    st.FastHeat.dofastheat = true;
    st.livedata[3] = 93.3;
    // ControlToTmpt runs this adjustment on st.FastHeat and takes the sample from livedata[3].
    tc.ControlToTmpt(200, 0);
    EXPECT_FALSE(st.FastHeat.docoarseadj);
    EXPECT_DOUBLE_EQ(st.FastHeat.actual_stpt, 200); // 229.8 capped at 200
}

// ---- the newer heater's PID adjustment ----

class Pid : public SetPoint {
protected:
    // Every Pid test runs as the newer heater. Each coefficient set announced through
    // pidParametersChanged is recorded, so tests can count the announcements.
    Pid()
    {
        heater(true);
        tc.pidParametersChanged = [this] { announced << QList<float>{h.Pcoeff, h.Icoeff, h.Dcoeff}; };
    }
    void manual(float p, float i, float d)
    {
        h.Pcoeff = p;
        h.Icoeff = i;
        h.Dcoeff = d;
        h.gainlimit = 1;
    }
    TFastHeatRec &h = st.FastHeat;
    QList<QList<float>> announced;
};

TEST_F(Pid, IntegralAccumulatesAndRestartsOnANewTargetAndOnClear)
{
    manual(0, 1, 0);
    // A sample of 90 against a target of 100 is an error of 10. The integral multiplies the summed
    // error by 3, and the derivative divides the change by 3.
    st.livedata[3] = 90;
    h.orig_stpt = 100;
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 100), 130); // integral 3 x 10
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 100), 160); // 60
    h.orig_stpt = 110;
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 110), 170); // new target: 3 x 20
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 110), 230); // 120

    tc.ClearHeatRec(h); // P 7, I 0.1, D 0.5; the history goes
    h.orig_stpt = 110;
    h.gainlimit = 1;
    // 110 + 7 x 20 + 0.1 x 60 + 0.5 x 20 / 3
    EXPECT_NEAR(tc.PIDAdjSetpoint(h, 110), 110 + 140 + 6 + 10.0 / 3, 1e-4);
    EXPECT_TRUE(announced.size() == 1) << "only ClearHeatRec announces without automatic tuning";
}

TEST_F(Pid, DerivativeUsesTheLastError)
{
    manual(0, 0, 3);
    // The last error starts at 0, so the first derivative uses the whole error. At sample 94 the
    // error falls from 10 to 6, and the derivative pulls the result 4 below the target.
    h.orig_stpt = 100;
    st.livedata[3] = 90;
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 100), 110); // (10 - 0) / 3 x 3
    st.livedata[3] = 94;
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 100), 96); // (6 - 10) / 3 x 3
}

TEST_F(Pid, GainLimitScalesTheCorrectionAndTheCeilingIs340)
{
    manual(1, 0, 0);
    // Gain 0.5 halves the correction: error 20 × P 1 × 0.5 = 10, giving 110.
    h.gainlimit = 0.5;
    h.orig_stpt = 100;
    st.livedata[3] = 80;
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 100), 110);
    manual(100, 0, 0);
    h.orig_stpt = 330;
    EXPECT_EQ(tc.PIDAdjSetpoint(h, 330), 340);
}

TEST_F(Pid, FahrenheitTargetsAreWorkedInCelsiusAgainstTheSampleInCelsius)
{
    st.tmpt_units = 'F';
    manual(1, 0, 0);
    h.orig_stpt = 212; // 100 C
    st.livedata[3] = 90;
    // The 212 F target is worked as 100 C against the Celsius sample. Error 10 gives 110 C, which
    // is returned in Fahrenheit.
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 212), CtoF(110));
    manual(100, 0, 0);
    h.orig_stpt = CtoF(330);
    // The argument is 0, yet the result reaches the ceiling, in line with orig_stpt at 330 C.
    EXPECT_DOUBLE_EQ(tc.PIDAdjSetpoint(h, 0), CtoF(340));
}

TEST_F(Pid, SampleAtExactlyZeroKeepsTheLastSetPoint)
{
    manual(1, 1, 1);
    h.orig_stpt = 100;
    h.curnt_stpt = 42;
    h.actual_stpt = 17;
    h.counter = 3;
    st.livedata[3] = 0;
    // At a sample of exactly 0 no new set point is worked out. The last curnt_stpt comes back and
    // actual_stpt stays, though counter still advances.
    EXPECT_EQ(tc.PIDAdjSetpoint(h, 100), 42);
    EXPECT_EQ(h.actual_stpt, 17);
    EXPECT_EQ(h.counter, 4);
}

TEST_F(Pid, AutomaticTuningRestartsOnANewTargetThenRetunes)
{
    st.AutomaticPIDtune = true;
    st.livedata[3] = 25;
    h.orig_stpt = 100;
    tc.PIDAdjSetpoint(h, 100);
    ASSERT_EQ(announced.size(), 1);
    // P = |(100 - 25) / 100| doubled (the start is within 150 of the target); the error is above
    // epsilon x the starting difference, so D is 100.
    EXPECT_FLOAT_EQ(announced.at(0).at(0), 1.5f);
    EXPECT_FLOAT_EQ(announced.at(0).at(1), 0.01f);
    EXPECT_FLOAT_EQ(announced.at(0).at(2), 100.0f);

    // Same target, sample close: D drops to 0.5; what the user set meanwhile is kept.
    h.gainlimit = 0.5;
    // With epsilon 0.2 and a starting difference of 75, the bound is 15, and the error of 5 lies
    // under it. P is 5 / 100 doubled, which is 0.1.
    h.epsilon = 0.2;
    h.counter = 9;
    st.livedata[3] = 95;
    tc.PIDAdjSetpoint(h, 100);
    EXPECT_FLOAT_EQ(h.Pcoeff, 0.1f);
    EXPECT_FLOAT_EQ(h.Dcoeff, 0.5f);
    EXPECT_EQ(h.gainlimit, 0.5);
    EXPECT_EQ(h.counter, 10);

    // A new target: gain 1, epsilon 0.7, counter 1 and a fresh history before retuning.
    h.orig_stpt = 96;
    const double got = tc.PIDAdjSetpoint(h, 96);
    EXPECT_EQ(h.gainlimit, 1);
    EXPECT_EQ(h.epsilon, 0.7);
    EXPECT_EQ(h.counter, 1);
    // The starting difference for 96 is 1, and the error of 1 exceeds 0.7 × 1, so D returns to
    // 100. The fresh history leaves one error in the integral. Each of the three tuning calls
    // announces once.
    const double terr = 96 - 95, p = terr / 96 * 2;
    EXPECT_NEAR(got, 96 + p * terr + 0.01 * 3 * terr + 100 * terr / 3, 1e-4);
    EXPECT_EQ(announced.size(), 3);
}

TEST_F(Pid, ClearHeatRecSetsTheStandByAndTheDefaultCoefficients)
{
    st.def_tsetpoint = -22;
    h.epsilon = 0.1;
    h.counter = 40;
    tc.ClearHeatRec(h);
    EXPECT_EQ(h.orig_stpt, -22);
    EXPECT_EQ(h.curnt_stpt, -22);
    EXPECT_EQ(h.counter, 1);
    EXPECT_EQ(h.epsilon, 0.7);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0), (QList<float>{7.0f, 0.1f, 0.5f}));
}

TEST_F(Pid, ControlToTmptSendsThePidSetPointWithoutRamp)
{
    manual(1, 0, 0);
    st.livedata[3] = 50;
    st.curr_temperature = 60;
    // The newer heater is sent the PID result instead of the 60 asked: 70, for a sample of 50
    // under target 60 with P 1. It gets no ramp frame, despite a ramp of 5.
    tc.ControlToTmpt(60, 5);
    EXPECT_EQ(queued(), (QList<QByteArray>{aw("RS0700C"), aw("S"), aw("RA1")}));
    EXPECT_EQ(h.curnt_stpt, 70);
}

} // namespace
