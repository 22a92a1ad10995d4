/*
 * Checks how the instrument's live records are decoded. DecodeLiveRecord splits a fixed-width hex
 * text into a record number and torque, pulse, thermometer and pressure counts. ParseLiveData
 * turns those counts into SharedState.liveadc and the calibrated SharedState.livedata. GetTorque,
 * GetTemperature and GetPressure are also tested alone, with calibration from
 * SharedState.currentMemRec. RecordStep and ElapsedStep count record numbers across their wrap to
 * give elapsed seconds.
 */
#include "core/datalibs.h"
#include "instrument/hexcodec.h"
#include "instrument/livedecode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;

namespace {

// A record is "R0" followed by 3, 4, 5, 4 and 4 hex digits, 22 characters in all; the literal
// records in the tests below keep the same widths.
QByteArray record(quint16 recnum, quint16 torque, quint32 pulses, quint16 thermo, quint16 pressure)
{
    return "R0" + DWordToHexStr(recnum, 3) + WordToHexStr(torque) + DWordToHexStr(pulses, 5) +
           WordToHexStr(thermo) + WordToHexStr(pressure);
}

struct TorqueCase {
    quint16 adc;
    float scale, off;
    double expected;
};

class Torque : public ::testing::TestWithParam<TorqueCase> {};

// The value is adc × scale + off, rounded to tenths with halves going to even, and held between
// -10 and 105.
TEST_P(Torque, RoundsHalvesToEvenTenthsAndClamps)
{
    const auto &c = GetParam();
    SharedState st;
    st.currentMemRec.TqScale = c.scale;
    st.currentMemRec.TqOff = c.off;
    EXPECT_EQ(GetTorque(st, c.adc), c.expected);
}

// Worked rows: 49 × 0.25 = 12.25 gives 12.2 and 51 × 0.25 = 12.75 gives 12.8, as halves go to
// even. 0xFFFF × 0.002 − 2 = 129.07 is held at 105, and 7 × 0.25 − 10 = −8.25 gives −8.2.
INSTANTIATE_TEST_SUITE_P(Table, Torque,
                         ::testing::Values(TorqueCase{0, 0, 104.96f, 105.0}, TorqueCase{0, 0, 105.06f, 105.0},
                                           TorqueCase{0, 0, -12.0f, -10.0}, TorqueCase{49, 0.25f, 0, 12.2},
                                           TorqueCase{51, 0.25f, 0, 12.8}, TorqueCase{0, 0, 12.34f, 12.3},
                                           TorqueCase{0xFFFF, 0.002f, -2.0f, 105.0},
                                           TorqueCase{26000, 0.002f, -2.0f, 50.0},
                                           TorqueCase{7, 0.25f, -10.0f, -8.2}));

TEST(Temperature, NoReadingGives575Exactly)
{
    SharedState st;
    st.currentMemRec.RTDScale = 123.0f;
    st.currentMemRec.RTDOff = -7.0f;
    EXPECT_EQ(GetTemperature(st, 0xFFFF), 575.0f);
}

TEST(Temperature, HundredOhmsIsAboutZero)
{
    SharedState st;
    st.currentMemRec.RTDScale = 0.01f;
    st.currentMemRec.RTDOff = 0;
    EXPECT_NEAR(GetTemperature(st, 10000), 0.0, 0.01);
    EXPECT_NEAR(OhmsToDegC(100.0f), 0.0, 0.01);
}

TEST(Temperature, CurveAndInverseAgree)
{
    for (float t : {-20.0f, 0.0f, 25.0f, 80.0f, 150.0f, 250.0f})
        EXPECT_NEAR(OhmsToDegC(DegCToOhms(t)), t, 0.05) << t;
    EXPECT_NEAR(DegCToOhms(0), 100.0, 0.001);
}

struct PressureCase {
    double limitLow;
    float reading;
    double expected;
};

class Pressure : public ::testing::TestWithParam<PressureCase> {};

TEST_P(Pressure, LimitRules)
{
    const auto &c = GetParam();
    SharedState st;
    st.pressure_limitLow = c.limitLow;
    st.currentMemRec.PSIscale = 0;
    st.currentMemRec.PSIOff = c.reading;
    EXPECT_EQ(GetPressure(st, 1234), c.expected);
}

// With limitLow −10, a reading of −15 becomes −200 while −10 passes. With limitLow −20, both −25
// and −15 pass. Under either limit, readings above 1200 (1201, 1300) give −200.
INSTANTIATE_TEST_SUITE_P(
    Table, Pressure,
    ::testing::Values(PressureCase{-10, -15, -200}, PressureCase{-20, -25, -25}, PressureCase{-20, -15, -15},
                      PressureCase{-10, -10, -10}, PressureCase{-10, 1200, 1200}, PressureCase{-10, 1201, -200},
                      PressureCase{-20, 1300, -200}, PressureCase{-10, 55.5, 55.5}));

class LiveData : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &m = st.currentMemRec;
        m.TqScale = 0.002f;
        m.TqOff = -2.0f;
        m.RTDScale = 0.01f;
        m.RTDOff = 0;
        m.PSIscale = 0.02f;
        m.PSIOff = -10.0f;
        m.TorqueMult = 100;
        st.geometry.src = 1.0f;
        st.geometry.smc = 500.0f;
    }
    SharedState st;
};

TEST_F(LiveData, FillsCountsAndValues)
{
    st.zero_offset = 1.5;
    st.pressure_offset = 2.0;
    // Traced: torque 26000 × 0.002 − 2 = 50, less zero_offset 1.5, gives 48.5. Speed is 69999 × 60
    // / 42000 ≈ 99.998 rpm. 10000 counts × 0.01 give 100 ohms, about 0 °C. Pressure 1000 × 0.02 −
    // 10 = 10, less pressure_offset 2, gives 8.
    ParseLiveData(st, record(5, 26000, 69999, 10000, 1000));

    EXPECT_EQ(st.liveadc[1], 26000);
    EXPECT_EQ(st.liveadc[2], 10000);
    EXPECT_EQ(st.liveadc[3], 1000);
    const double rpm = 69999 * 60.0 / 42000.0;
    EXPECT_DOUBLE_EQ(st.livedata[1], 48.5);
    EXPECT_DOUBLE_EQ(st.livedata[2], rpm);
    EXPECT_NEAR(st.livedata[3], 0.0, 0.01);
    EXPECT_NEAR(st.livedata[4], 8.0, 1e-4);
    // Viscosity and shear stress use the zero-corrected torque.
    EXPECT_DOUBLE_EQ(st.livedata[5], ViscCalc(rpm, 48.5, 100, 500, 1));
    EXPECT_DOUBLE_EQ(st.livedata[6], 970.0);
    EXPECT_DOUBLE_EQ(st.livedata[7], rpm);
}

TEST_F(LiveData, ZeroSpeedGivesZeroViscosity)
{
    ParseLiveData(st, record(1, 26000, 0, 10000, 1000));
    EXPECT_EQ(st.livedata[2], 0.0);
    EXPECT_EQ(st.livedata[5], 0.0);
    EXPECT_EQ(st.livedata[7], 0.0);
}

TEST_F(LiveData, OutOfRangePressureIsShiftedByTheOffset)
{
    st.pressure_offset = 3.0;
    // 62000 × 0.02 − 10 = 1230 is above 1200, so the reading becomes −200; pressure_offset 3 is
    // subtracted after that, giving −203.
    ParseLiveData(st, record(1, 26000, 0, 10000, 62000)); // 1230 psi
    EXPECT_EQ(st.livedata[4], -203.0);
}

TEST_F(LiveData, UnreadableFieldsReadAsAllOnes)
{
    // The non-hex fields read 0xFFFF. Even the 3-digit record number gives 16 ones, not 0xFFF, and
    // the all-ones torque and thermometer counts then give 105 and 575.
    const LiveRecord r = DecodeLiveRecord("R0zz1" "12G4" "1116F" "XXXX" "0001");
    EXPECT_EQ(r.recnum, 0xFFFF);
    EXPECT_EQ(r.torque, 0xFFFF);
    EXPECT_EQ(r.pulses, 0x1116Fu);
    EXPECT_EQ(r.thermo, 0xFFFF);
    EXPECT_EQ(r.pressure, 1);
    ParseLiveData(st, "R0zz1" "12G4" "1116F" "XXXX" "0001");
    EXPECT_EQ(st.livedata[3], 575.0);
    EXPECT_EQ(st.livedata[1], 105.0);
}

TEST(LiveRecordFields, PositionsAndCase)
{
    const LiveRecord r = DecodeLiveRecord("RxABC" "ffff" "aae60" "0102" "8000");
    EXPECT_EQ(r.recnum, 0xABC);
    EXPECT_EQ(r.torque, 0xFFFF);
    EXPECT_EQ(r.pulses, 700000u);
    EXPECT_EQ(r.thermo, 0x0102);
    EXPECT_EQ(r.pressure, 0x8000);
}

struct StepCase {
    quint16 base;
    quint16 recnum;
    int records;
    quint16 baseAfter;
};

class RecordSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(RecordSteps, CountOverTheWrap)
{
    const auto &c = GetParam();
    quint16 base = c.base;
    EXPECT_EQ(RecordStep(base, c.recnum), c.records);
    EXPECT_EQ(base, c.baseAfter);
}

// Record numbers go up to 1999 and continue at 1, so 1999 → 3 is 3 records and 1998 → 2 is 3
// (1999, 1, 2). Record 0 counts nothing and keeps base. Base 3000 with recnum 5 gives 5, the same
// as counting from 0.
INSTANTIATE_TEST_SUITE_P(Table, RecordSteps,
                         ::testing::Values(StepCase{5, 7, 2, 7}, StepCase{0, 1, 1, 1}, StepCase{1999, 3, 3, 3},
                                           StepCase{1998, 2, 3, 2}, StepCase{1998, 1999, 1, 1999},
                                           StepCase{1999, 1999, 0, 1999}, StepCase{40, 40, 0, 40},
                                           StepCase{12, 0, 0, 12}, StepCase{3000, 5, 5, 5},
                                           // no record number: a non-hex field (all ones) or one past the wrap
                                           StepCase{1000, 0xFFFF, 0, 1000}, StepCase{1000, 2000, 0, 1000}));

TEST(ElapsedTime, StepsInSeconds)
{
    quint16 base = 5;
    // Seconds are records × interval in ms / 1000: here 2 × 100 ms = 0.2 s, and below 3 × 250 ms =
    // 0.75 s and, across the wrap, 3 × 100 ms = 0.3 s.
    EXPECT_DOUBLE_EQ(ElapsedStep(true, base, 7, 100), 0.2);
    base = 1999;
    EXPECT_DOUBLE_EQ(ElapsedStep(true, base, 3, 250), 3 * 250 / 1000.0);
    base = 1998;
    EXPECT_DOUBLE_EQ(ElapsedStep(true, base, 2, 100), 0.3);
}

TEST(ElapsedTime, NothingOutsideARunAndForRecordZero)
{
    quint16 base = 5;
    EXPECT_EQ(ElapsedStep(false, base, 9, 100), 0.0);
    EXPECT_EQ(base, 5);
    EXPECT_EQ(ElapsedStep(true, base, 0, 100), 0.0);
    EXPECT_EQ(base, 5);
}

} // namespace
