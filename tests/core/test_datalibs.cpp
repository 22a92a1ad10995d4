/*
 * Checks the numeric helpers: the torque text and its limits, the viscosity, stress and rate
 * formulas with their zero and sentinel results, the torque multiplier's range, the inversion of
 * ViscCalc, the shear rate to rpm text, unit conversions and power-law viscosity. Locale guards
 * fix the decimal separator, so number text is checked under both a point and a comma locale while
 * computed values must not change.
 */
#include "core/datalibs.h"
#include "core/globalvars.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace kv;

TEST(CheckTorque, Limits)
{
    // en_US fixes '.' as the separator. Values from -10 to 103 show one decimal (45.26 gives
    // "45.3"), values above give "EEEE" and values below give "----".
    kvtest::LocaleGuard l(QStringLiteral("en_US"));
    EXPECT_EQ(CheckTorque(103), QStringLiteral("103.0"));
    EXPECT_EQ(CheckTorque(-10), QStringLiteral("-10.0"));
    EXPECT_EQ(CheckTorque(103.01), QStringLiteral("EEEE"));
    EXPECT_EQ(CheckTorque(-10.01), QStringLiteral("----"));
    EXPECT_EQ(CheckTorque(45.26), QStringLiteral("45.3"));
}

TEST(ViscCalc, TorqueRoundedToTwoDecimals)
{
    // visc = mult * torque * 10000 / (src * smc * rpm)
    EXPECT_EQ(ViscCalc(100, 0.004, 1, 1, 1), 0.0);
    // The torque is rounded to two decimals first: 0.004 becomes 0.00, giving 0, while 0.005
    // becomes 0.01, giving 0.01 * 10000 / 100 = 1.
    EXPECT_DOUBLE_EQ(ViscCalc(100, 0.005, 1, 1, 1), 0.01 * 10000 / 100);
    EXPECT_EQ(ViscCalc(100, -0.005, 1, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(ViscCalc(100, 50, 2, 10, 1.7023), 2 * 50 * 10000 / (1.7023 * 10 * 100));
    // A zero rpm or a zero in either of the last two divisor factors gives 0 instead of dividing
    // by zero.
    EXPECT_EQ(ViscCalc(0, 50, 1, 1, 1), 0.0);
    EXPECT_EQ(ViscCalc(100, 50, 1, 0, 1), 0.0);
    EXPECT_EQ(ViscCalc(100, 50, 1, 1, 0), 0.0);
}

TEST(Formulas, CapsGiveTheSentinel)
{
    // Results past the cap become the sentinel 1e10. For SRateCalc the cap lies between 999999 and
    // 1000000, and a non-positive first argument of SStressCalc gives 0.
    EXPECT_EQ(ViscCalc(0.001, 100, 65535, 0.001, 0.001), 1e10);
    EXPECT_EQ(SStressCalc(100, 65535, 0.001), 1e10);
    EXPECT_EQ(SStressCalc(0, 5, 1), 0.0);
    EXPECT_EQ(SStressCalc(-5, 5, 1), 0.0);
    EXPECT_DOUBLE_EQ(SStressCalc(50, 2, 10), 50 * 2 * 100 / 10.0);
    EXPECT_EQ(SRateCalc(1000000, 1), 1e10);
    EXPECT_DOUBLE_EQ(SRateCalc(999999, 1), 999999.0);
    EXPECT_DOUBLE_EQ(SRateCalc(-5, 1.7023), -5 * 1.7023);
}

TEST(TqMultCalc, RefusesWhatTheFieldCannotHold)
{
    // The result 3.4046 is stored as the whole number 3.
    const auto ok = TqMultCalc(1000, 50, 100, 10, 1.7023); // 1000*100*10*1.7023/(50*10000) = 3.4046
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok.value, 3);
    EXPECT_FALSE(TqMultCalc(1000, 0, 100, 10, 1).ok());
    // Results above 65535 are refused rather than cut to 16 bits; 65535 * 10000 / 10000 = 65535 is
    // still accepted.
    EXPECT_FALSE(TqMultCalc(1e9, 1, 1000, 10, 10).ok()); // above 65535: never cut to 16 bits
    EXPECT_FALSE(TqMultCalc(1000, -50, 100, 10, 1).ok());
    EXPECT_FALSE(TqMultCalc(1000, 0, 100, 10, 1).error.isEmpty());
    const auto top = TqMultCalc(65535, 1, 10000, 1, 1);
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(*top.value, 65535);
}

TEST(RPMFromViscCalc, InvertsViscCalc)
{
    const double rpm = 37.5;
    // Round trip: the viscosity is rounded to two decimals as a display would, yet the rpm comes
    // back within 0.001 of 37.5.
    const double visc = ViscCalc(rpm, 42.0, 7, 3.2, 1.7023);
    const auto back = RPMFromViscCalc(RoundedOff(visc, 2), 42.0, 7, 3.2, 1.7023);
    ASSERT_TRUE(back.ok());
    EXPECT_NEAR(*back.value, rpm, 1e-3);
    EXPECT_FALSE(RPMFromViscCalc(0.004, 42, 7, 3.2, 1.7).ok());
    EXPECT_EQ(*RPMFromViscCalc(100, -1, 7, 3.2, 1.7).value, 0.0);
}

TEST(SRateToRPM, Forms)
{
    kvtest::LocaleGuard l(QStringLiteral("en_US"));
    double rpm = 99;
    // rpm and text start with other values to show that both are overwritten.
    QString text = QStringLiteral("x");
    ASSERT_TRUE(SRateToRPM(-5, 1, rpm, text));
    EXPECT_EQ(rpm, -5);
    // A negative rate still sets rpm to -5, but the text shows "0.0".
    EXPECT_EQ(text, QStringLiteral("0.0"));
    ASSERT_TRUE(SRateToRPM(170.23, 1.7023, rpm, text));
    EXPECT_EQ(text, QStringLiteral("100.0"));
    ASSERT_TRUE(SRateToRPM(17.023, 1.7023, rpm, text));
    // 17.023 / 1.7023 = 10 is shown with two decimals, while 100 was shown with one.
    EXPECT_EQ(text, QStringLiteral("10.00"));
    rpm = 7;
    EXPECT_FALSE(SRateToRPM(10, 0, rpm, text));
    // A zero factor fails and leaves rpm untouched.
    EXPECT_EQ(rpm, 7);
}

TEST(UnitConversions, Viscosity)
{
    using V = ViscosityUnits;
    struct Case {
        V from, to;
        double factor;
    };
    const Case cases[] = {
        {V::Pas, V::Poise, 10},   {V::Poise, V::Pas, 0.1}, {V::cp, V::mPas, 1},     {V::mPas, V::cp, 1},
        {V::cp, V::Poise, 0.01},  {V::cp, V::Pas, 0.001},  {V::Poise, V::cp, 100},  {V::Poise, V::mPas, 100},
        {V::Pas, V::cp, 1000},    {V::Pas, V::mPas, 1000}, {V::mPas, V::Pas, 0.001}, {V::mPas, V::Poise, 0.01},
    };
    // Each case converts 1, so the expected value is the factor itself.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ConvertViscosity(1, c.from, c.to), c.factor) << int(c.from) << "->" << int(c.to);
    // An unknown unit returns the input unchanged.
    EXPECT_EQ(ConvertViscosity(3.7, static_cast<V>(9), V::cp), 3.7);
}

TEST(UnitConversions, KPrime)
{
    using K = K_PrimeUnits;
    EXPECT_DOUBLE_EQ(ConvertKprime(1, K::lbspft, K::nspm), 47.88026);
    EXPECT_DOUBLE_EQ(ConvertKprime(1, K::nspm, K::dspcm), 10);
    EXPECT_DOUBLE_EQ(ConvertKprime(478.8026, K::dspcm, K::lbspft), 1);
    const double x = 0.1 + 0.2;
    const double same = ConvertKprime(x, K::nspm, K::nspm);
    // memcmp compares the bits, so the same-unit path must return the value exactly, not just
    // nearly.
    EXPECT_EQ(std::memcmp(&same, &x, sizeof x), 0);
    EXPECT_EQ(ConvertKprime(5, static_cast<K>(7), K::nspm), 5);
    EXPECT_DOUBLE_EQ(NormalizeKPrime(2, K::lbspft), 2 * 478.8026);
    EXPECT_EQ(NormalizeKPrime(2, static_cast<K>(-1)), 2);
}

TEST(UnitConversions, Temperature)
{
    using T = TemperatureUnits;
    EXPECT_DOUBLE_EQ(CtoF(100), 212);
    EXPECT_DOUBLE_EQ(CtoF(-40), -40);
    EXPECT_DOUBLE_EQ(FtoC(212), 100);
    EXPECT_DOUBLE_EQ(ConvertTemperature(25, T::C, T::K), 298.15);
    EXPECT_DOUBLE_EQ(ConvertTemperature(298.15, T::K, T::C), 25);
    EXPECT_DOUBLE_EQ(ConvertTemperature(212, T::F, T::K), 373.15);
    EXPECT_DOUBLE_EQ(ConvertTemperature(373.15, T::K, T::F), 212);
    EXPECT_EQ(ConvertTemperature(21.5, T::F, T::F), 21.5);
    EXPECT_EQ(ConvertTemperature(21.5, static_cast<T>(5), T::C), 21.5);
    // Round trips from -30 to 300 in steps of 0.1 must hold to 1e-9.
    for (double c = -30; c <= 300; c += 0.1)
        EXPECT_NEAR(FtoC(CtoF(c)), c, 1e-9);
}

TEST(CalcViscAtSRate, PowerLawInSelectedUnits)
{
    UnitSelections u;
    // A zero or negative shear rate gives 0 rather than a power of zero or of a negative number.
    EXPECT_EQ(CalcViscAtSRate(0.5, 10, 0, u), 0.0);
    EXPECT_EQ(CalcViscAtSRate(0.5, 10, -1, u), 0.0);
    // K' 10 dyn s^n/cm², n' 0.5, at 100 1/s: 10 * 100^-0.5 = 1 Poise = 100 cP.
    EXPECT_NEAR(CalcViscAtSRate(0.5, 10, 100, u), 100.0, 1e-9);
    u.new_kunits = K_PrimeUnits::nspm; // K' 1 N s^n/m² = 10 dyn s^n/cm²
    u.new_vunits = ViscosityUnits::Pas;
    EXPECT_NEAR(CalcViscAtSRate(0.5, 1, 100, u), 0.1, 1e-12);
    EXPECT_NEAR(PowerL(10, 2, false), 100, 1e-12);
    // With the flag set, the result comes back as the whole number 3.
    EXPECT_EQ(PowerL(10, 0.5, true), 3);
}

TEST(Formulas, SameUnderCommaLocale)
{
    kvtest::LocaleGuard l(QStringLiteral("de_DE"));
    // Under de_DE the text uses a comma, while the computed viscosity is still 1.0.
    EXPECT_EQ(CheckTorque(45.26), QStringLiteral("45,3"));
    EXPECT_DOUBLE_EQ(ViscCalc(100, 0.005, 1, 1, 1), 1.0);
    double rpm = 0;
    QString text;
    SRateToRPM(17.023, 1.7023, rpm, text);
    EXPECT_EQ(text, QStringLiteral("10,00"));
}
