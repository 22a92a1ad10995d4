/*
 * Rheology formulas turn instrument readings into viscosity, stress, rate, multiplier and speed,
 * replacing capped results with formula_sentinel; conversions of viscosity, temperature and K' use
 * fixed factors, and K' always passes through poise-based factors.
 */
#include "core/datalibs.h"

#include "core/globalvars.h"

#include <cmath>

namespace kv {

QString CheckTorque(double intorq)
{
    if (TorqueOverRange(intorq))
        return QStringLiteral("EEEE");
    if (intorq < -10)
        return QStringLiteral("----");
    return FormatData(intorq, 1000, false);
}

double ViscCalc(double irpm, double itorq, double itqmult, double ismc, double isrc)
{
    const double torque = RoundedOff(itorq, 2);
    if (irpm != 0 && ismc != 0 && isrc != 0 && torque >= 0) {
        // The rounded torque serves both the sign test and the formula: multiplier 1, torque 50,
        // SRC 1, SMC 1 and 100 rpm give 1*50*10000/(1*1*100) = 5000 cP.
        const double v = itqmult * torque * 10000.0 / (isrc * ismc * irpm);
        return v <= 999999999.0 ? v : formula_sentinel;
    }
    return 0;
}

double SStressCalc(double itorq, double itqmult, double ismc)
{
    // Zero or negative torque or SMC gives 0 instead of a negative or divided-by-zero stress; only
    // the upper cap applies.
    const double s = (itorq > 0 && ismc > 0) ? itorq * itqmult * 100.0 / ismc : 0.0;
    return s > 999999.0 ? formula_sentinel : s;
}

double SRateCalc(double irpm, double isrc)
{
    const double r = irpm * isrc;
    return r > 999999.0 ? formula_sentinel : r;
}

CalcResult<quint16> TqMultCalc(double ivisc, double itq, double irpm, double ismc, double isrc)
{
    if (itq == 0)
        return CalcResult<quint16>::fail(QStringLiteral("Torque is zero: the torque multiplier cannot be calculated."));
    // Inverts ViscCalc and truncates towards zero: viscosity 5000, 100 rpm, SMC 1, SRC 1 and
    // torque 50 give 5000*100*1*1/(50*10000) = 1.
    const double m = std::trunc(ivisc * irpm * ismc * isrc / (itq * 10000.0));
    if (!std::isfinite(m))
        return CalcResult<quint16>::fail(QStringLiteral("The torque multiplier is not a finite number."));
    // Checked before the cast, because converting a double outside quint16's range to it is
    // undefined behaviour.
    if (m < 0 || m > 65535)
        return CalcResult<quint16>::fail(
            QStringLiteral("The torque multiplier %1 is outside 0 to 65535.").arg(m, 0, 'f', 0));
    return {static_cast<quint16>(m), {}};
}

CalcResult<double> RPMFromViscCalc(double ivisc, double itorq, double itqmult, double ismc, double isrc)
{
    const double visc = RoundedOff(ivisc, 2);
    if (itorq >= 0 && ismc != 0 && isrc != 0) {
        // The zero test uses the rounded viscosity, so a value that rounds to 0 is refused, and
        // the formula divides by that same rounded value.
        if (visc == 0)
            return CalcResult<double>::fail(QStringLiteral("Viscosity is zero: the speed cannot be calculated."));
        const double r = itqmult * itorq * 10000.0 / (isrc * ismc * visc);
        return {r <= 999999999.0 ? r : formula_sentinel, {}};
    }
    // Negative torque or a zero SMC or SRC is not refused: the result is 0 with ok() true.
    return {0.0, {}};
}

bool SRateToRPM(double inrate, double insrc, double &rpm, QString &rpmstr)
{
    if (insrc == 0)
        return false;
    rpm = inrate / insrc;
    rpmstr = rpm >= 0 ? FormatData(rpm, 1000, true) : QStringLiteral("0.0");
    return true;
}

namespace {

double kFactor(K_PrimeUnits u, bool &known)
{
    known = true;
    switch (u) {
    case K_PrimeUnits::dspcm: return poise_per_dspcm2;
    case K_PrimeUnits::nspm: return poise_per_nspm2;
    case K_PrimeUnits::lbspft: return poise_per_lbspft;
    }
    known = false;
    return 1.0;
}

} // namespace

double NormalizeKPrime(double inkp, K_PrimeUnits src_units)
{
    bool known = false;
    const double f = kFactor(src_units, known);
    return known ? inkp * f : inkp;
}

double CalcViscAtSRate(double nprm, double kprm, double srate, const UnitSelections &units)
{
    if (srate <= 0)
        return 0;
    // srate must be positive because PowerL takes its logarithm; viscosity is K' times rate^(n'-1)
    // in poise, then converted: n' 0.5, K' 10 and rate 100 give 10*100^-0.5 = 1 poise, 100 cP.
    const double k = NormalizeKPrime(kprm, units.new_kunits);
    const double poise = k * PowerL(srate, nprm - 1.0, false);
    return ConvertViscosity(poise, ViscosityUnits::Poise, units.new_vunits);
}

double ConvertViscosity(double invisc, ViscosityUnits src_units, ViscosityUnits dest_units)
{
    if (src_units == dest_units)
        return invisc;
    // Rows are the source and columns the destination in enum order cp, Poise, mPas, Pas: 2 Poise
    // to cP is 2*100 = 200, and cP and mPas map 1:1.
    static constexpr double factor[4][4] = {
        {1, 0.01, 1, 0.001},
        {100, 1, 100, 0.1},
        {1, 0.01, 1, 0.001},
        {1000, 10, 1000, 1},
    };
    const int from = static_cast<int>(src_units);
    const int to = static_cast<int>(dest_units);
    if (from < 0 || from > 3 || to < 0 || to > 3)
        return invisc;
    return invisc * factor[from][to];
}

double ConvertTemperature(double intmpt, TemperatureUnits src_units, TemperatureUnits dest_units)
{
    using T = TemperatureUnits;
    if (src_units == dest_units)
        return intmpt;
    if (src_units == T::C && dest_units == T::F) return CtoF(intmpt);
    if (src_units == T::C && dest_units == T::K) return intmpt + 273.15;
    if (src_units == T::F && dest_units == T::C) return FtoC(intmpt);
    // Fahrenheit to Kelvin goes through Celsius: 212 F gives 100 C, then 373.15 K.
    if (src_units == T::F && dest_units == T::K) return FtoC(intmpt) + 273.15;
    if (src_units == T::K && dest_units == T::C) return intmpt - 273.15;
    if (src_units == T::K && dest_units == T::F) return CtoF(intmpt - 273.15);
    return intmpt;
}

double ConvertKprime(double inkp, K_PrimeUnits src_units, K_PrimeUnits dest_units)
{
    if (src_units == dest_units)
        return inkp;
    bool knownFrom = false, knownTo = false;
    const double from = kFactor(src_units, knownFrom);
    const double to = kFactor(dest_units, knownTo);
    if (!knownFrom || !knownTo)
        return inkp;
    // Both factors are poise per unit, so multiplying by one and dividing by the other converts: 2
    // lbspft to nspm is 2*478.8026/10 = 95.76052.
    return inkp * from / to;
}

double PowerL(double number, double exponent, bool trnc)
{
    // Computed as exp(exponent*log(number)), so a negative number gives NaN and only positive
    // numbers give a real power.
    const double r = std::exp(exponent * std::log(number));
    return trnc ? std::trunc(r) : r;
}

double CtoF(double intmpt) { return intmpt * 1.8 + 32.0; }
double FtoC(double intmpt) { return (intmpt - 32.0) * 5.0 / 9.0; }

} // namespace kv
