#pragma once
// How the workbooks present their numbers: axis titles with units, the time axis scale and the number
// formats of the columns. Pure functions of the report's units.
#include "core/datalibs.h"

#include <QString>

#include <optional>

namespace kv {

// Title of a graph value axis by axis code (0 viscosity .. 7 pressure; others as 0), in the report's
// temperature unit (temperature_Unit 1: degrees F).
QString GraphAxisTitle(int axisCode, int temperature_Unit);
// True when the axis code shows a temperature (bath or sample).
bool IsTemperatureAxis(int axisCode);
// Number format of a graph column by axis code.
const char *GraphValueFormat(int axisCode);

QString KPrimeAxisTitle(K_PrimeUnits units);
const char *KPrimeFormat(K_PrimeUnits units);
const char *ViscosityFormat(ViscosityUnits units);

// A time axis in Excel's unit (days) with ticks at a round step.
struct TimeAxisScale {
    double min = 0, max = 0, major = 0; // days
    const char *format = "[hh]:mm:ss";
    QString title;
};
// The scale for test times from firstSeconds to lastSeconds: ticks every 1, 2, 5, 10, 15 or 30 seconds,
// the same in minutes, 1, 2, 3, 4, 6 or 12 hours, or whole days, at most ten steps, from the step at or
// below the first time to the step at or above the last one.
TimeAxisScale TimeAxisFor(double firstSeconds, double lastSeconds);

// Smallest and largest of the values seen.
struct ValueRange {
    std::optional<double> low, high;
    void add(double v)
    {
        if (!low || v < *low)
            low = v;
        if (!high || v > *high)
            high = v;
    }
};

} // namespace kv
