#pragma once
// The report's computed columns and labels: pure functions of stored values and the module state.
#include "reportlib/reportstate.h"

#include <QString>

#include <array>
#include <optional>

namespace kv {

// Seconds of a stored test time ("hh:mm:ss.t"), read by fields so that 24 hours and more and a ","
// decimal separator read correctly; nullopt for a text that is not such a time or is longer than any run
// (max_run_seconds).
std::optional<double> TestTimeSeconds(const QString &testtime);
// The test time rounded to whole seconds (halves to the even neighbour).
std::optional<double> TotalTimeSeconds(const QString &testtime);
// `totaltime`: the rounded test time as "hh:mm:ss"; empty when the text is unreadable.
QString TotalTimeText(const QString &testtime);

// Temperatures in degrees F when temperature_Unit is 1, else as stored (degrees C).
double ReportTemperature(double celsius, int temperature_Unit);

// "Visc. @ SR " and the shear rate in general number format (locale decimal separator).
QString ViscAtSRateLabel(double srate);

// The power-law row's computed columns in the state's units (K' is stored in dyn*s^n/cm2).
struct PLCalc {
    double Calc_Kprime = 0;
    std::array<double, 4> u{};
};
PLCalc CalcPowerLawRow(double nprime, double kprime, const ReportModuleState &state);

// Graph axes of the full report: the column behind each axis code and its label.
struct AxisChoice {
    QString column; // empty: no second axis (the query gives 0.0)
    QString label;
};
AxisChoice FirstAxis(int axY1);
AxisChoice SecondAxis(int axY2);
// True when the second axis is switched off.
inline bool SecondAxisOff(int axY2) { return axY2 < 0 || axY2 > 7; }
// The graph query: time, Y1 and Y2 of a run's raw rows in write order (the data id is bound).
QString SQLXYText(int axY1, int axY2, const QString &orderColumn);
// Its select list and table, without the row condition.
QString SQLXYSelect(int axY1, int axY2);

} // namespace kv
