/*
 * Maps the report's axis codes and unit settings to axis titles and number-format strings, and
 * picks a round time-axis scale for a test's time span. All axis codes index one eight-row table.
 * Codes outside 0..7 fall back to row 0, and temperature titles get their unit filled in at call
 * time. The time scale first tries a fixed ladder of steps counted in seconds, then whole-day
 * steps, and returns its bounds in days.
 */
#include "reportlib/chartstyle.h"

#include <cmath>
#include <utility>

namespace kv {

namespace {

// One row per axis code. The title is an arg() pattern only in the two temperature rows, and the
// format is a spreadsheet number-format string.
struct AxisStyle {
    const char *title; // with the unit; %1 stands for the temperature unit
    const char *format;
};
// Stored base units: viscosity cP, shear stress dyn/cm², shear rate 1/s, pressure psi. Formats as the
// program's raw-data grid shows these columns.
constexpr AxisStyle kAxisStyles[8] = {
    {"Viscosity (cP)", "0.0"},
    {"Speed (rpm)", "0.0"},
    {"Torque (%)", "0.0"},
    {"Shear Stress (dyn/cm\u00b2)", "0.0"},
    {"Shear Rate (1/s)", "0.00"},
    {"Bath Temp. (%1)", "0.0"},
    {"Temperature (%1)", "0.0"},
    {"Pressure (psi)", "0"},
};

// Keeps lookups inside the table: any code below 0 or above 7 reads row 0, so code 9 gets the
// viscosity title and format.
int axisIndex(int code) { return code >= 0 && code <= 7 ? code : 0; }

} // namespace

QString GraphAxisTitle(int axisCode, int temperature_Unit)
{
    QString t = QString::fromUtf8(kAxisStyles[axisIndex(axisCode)].title);
    // Only codes 5 and 6 carry %1. A temperature_Unit of 1 gives °F; any other value gives °C.
    if (IsTemperatureAxis(axisCode))
        t = t.arg(temperature_Unit == 1 ? QStringLiteral("\u00b0F") : QStringLiteral("\u00b0C"));
    return t;
}

bool IsTemperatureAxis(int axisCode) { return axisCode == 5 || axisCode == 6; }

const char *GraphValueFormat(int axisCode) { return kAxisStyles[axisIndex(axisCode)].format; }

QString KPrimeAxisTitle(K_PrimeUnits units)
{
    switch (units) {
    case K_PrimeUnits::nspm: return QStringLiteral("K' (N\u00b7s^n/m\u00b2)");
    case K_PrimeUnits::lbspft: return QStringLiteral("K' (lbf\u00b7s^n/ft\u00b2)");
    default: return QStringLiteral("K' (dyn\u00b7s^n/cm\u00b2)");
    }
}

// K' is stored with five decimals in dyn·s^n/cm²; the other units keep that resolution.
const char *KPrimeFormat(K_PrimeUnits units)
{
    switch (units) {
    case K_PrimeUnits::nspm: return "0.000000";
    case K_PrimeUnits::lbspft: return "0.00000000";
    default: return "0.00000";
    }
}

// Viscosity is stored to 0.1 cP; the other units keep that resolution.
const char *ViscosityFormat(ViscosityUnits units)
{
    switch (units) {
    case ViscosityUnits::Poise: return "0.000";
    case ViscosityUnits::Pas: return "0.0000";
    default: return "0.0";
    }
}

TimeAxisScale TimeAxisFor(double firstSeconds, double lastSeconds)
{
    static constexpr double kSteps[] = {1,    2,    5,     10,    15,    30,    60,    120,   300,
                                        600,  900,  1800,  3600,  7200,  10800, 14400, 21600, 43200};
    constexpr double kDay = 86400;
    constexpr int kMaxSteps = 10;
    // Swapping the bounds lets the same search serve either order.
    if (lastSeconds < firstSeconds)
        std::swap(firstSeconds, lastSeconds);
    double step = 0;
    double lo = 0, hi = 0;
    // Rounds the span outward to multiples of s and writes lo and hi, so the step that fits leaves
    // its bounds behind. A zero-length span still gets one step. For 0..95 s, steps 1, 2 and 5
    // need 95, 48 and 19 steps and fail, while 10 gives 0..100 in 10 steps and is taken.
    auto fits = [&](double s) {
        lo = std::floor(firstSeconds / s) * s;
        hi = std::ceil(lastSeconds / s) * s;
        if (hi <= lo)
            hi = lo + s;
        return (hi - lo) / s <= kMaxSteps + 1e-9;
    };
    for (double s : kSteps)
        if (fits(s)) {
            step = s;
            break;
        }
    // Whole days: 1, 2, 5, 10, 20, 50 ...
    for (double d = 1; step == 0; d *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (step == 0 && fits(d * m * kDay))
                step = d * m * kDay;
    // Dividing by 86400 turns seconds into day fractions. Steps under a minute switch the format
    // and title to show seconds.
    TimeAxisScale a;
    a.min = lo / kDay;
    a.max = hi / kDay;
    a.major = step / kDay;
    const bool seconds = step < 60;
    a.format = seconds ? "[hh]:mm:ss" : "[hh]:mm";
    a.title = seconds ? QStringLiteral("Test Time (hh:mm:ss)") : QStringLiteral("Test Time (hh:mm)");
    return a;
}

} // namespace kv
