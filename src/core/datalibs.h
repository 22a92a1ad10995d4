#pragma once
// Rheology formulas and unit conversions, shared by the program and the report library.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace kv {

enum class ViscosityUnits : int { cp = 0, Poise = 1, mPas = 2, Pas = 3 };
enum class TemperatureUnits : int { C = 0, F = 1, K = 2 };
enum class K_PrimeUnits : int { dspcm = 0, nspm = 1, lbspft = 2 };

inline constexpr double poise_per_dspcm2 = 1.0;
inline constexpr double poise_per_nspm2 = 10.0;
inline constexpr double poise_per_lbspft = 478.8026;

// Values past these caps become the sentinel, which displays show as a number.
inline constexpr double formula_sentinel = 1e10;

// The units power-law results are shown in (new_*) and the units of the rows on display (old_*).
struct UnitSelections {
    ViscosityUnits new_vunits = ViscosityUnits::cp;
    TemperatureUnits new_tunits = TemperatureUnits::C;
    K_PrimeUnits new_kunits = K_PrimeUnits::dspcm;
    ViscosityUnits old_vunits = ViscosityUnits::cp;
    TemperatureUnits old_tunits = TemperatureUnits::C;
    K_PrimeUnits old_kunits = K_PrimeUnits::dspcm;
};

// A formula result that may be refused (a division by zero or a value the target cannot hold).
template <typename T>
struct CalcResult {
    std::optional<T> value;
    QString error;
    bool ok() const { return value.has_value(); }
    static CalcResult fail(QString why) { return {std::nullopt, std::move(why)}; }
};

// Torque above this (percent of full scale) is past the instrument's range: shown as "EEEE", stored as
// read, and never part of a power-law fit.
inline constexpr double torque_full_range = 103;
inline bool TorqueOverRange(double intorq) { return intorq > torque_full_range; }
// "EEEE" above 103 %, "----" below -10 %, else the torque with one decimal.
QString CheckTorque(double intorq);
// Viscosity in cP from torque rounded to two decimals; 0 when a divisor is 0 or the torque is negative.
double ViscCalc(double irpm, double itorq, double itqmult, double ismc, double isrc);
double SStressCalc(double itorq, double itqmult, double ismc);
double SRateCalc(double irpm, double isrc);
// Refused when itq is 0, the result is not finite, negative, or above 65535 (the instrument's field).
CalcResult<quint16> TqMultCalc(double ivisc, double itq, double irpm, double ismc, double isrc);
// Refused when the viscosity rounds to 0.
CalcResult<double> RPMFromViscCalc(double ivisc, double itorq, double itqmult, double ismc, double isrc);
// Speed for a shear rate; false (outputs untouched) when insrc is 0.
bool SRateToRPM(double inrate, double insrc, double &rpm, QString &rpmstr);

double NormalizeKPrime(double inkp, K_PrimeUnits src_units);
// Viscosity at a shear rate from n' and K' (K' in units.new_kunits), in units.new_vunits.
double CalcViscAtSRate(double nprm, double kprm, double srate, const UnitSelections &units);
double ConvertViscosity(double invisc, ViscosityUnits src_units, ViscosityUnits dest_units);
double ConvertTemperature(double intmpt, TemperatureUnits src_units, TemperatureUnits dest_units);
double ConvertKprime(double inkp, K_PrimeUnits src_units, K_PrimeUnits dest_units);
// number^exponent for number > 0; trnc truncates towards zero.
double PowerL(double number, double exponent, bool trnc);
double CtoF(double intmpt);
double FtoC(double intmpt);

} // namespace kv
