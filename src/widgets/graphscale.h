#pragma once
// The live graph's axis choices, titles and scaling, without any widget: the plot widget mirrors what
// this computes, so the scaling rules are tested headless.
#include "core/sharedstate.h"
#include "datastore/rundata.h"

#include <QString>
#include <QStringList>

#include <array>
#include <limits>

namespace kv {

// Positions in the axis lists. The X list ends with "Time"; the first Y list has an empty ninth item
// that plots and titles like "Time".
enum GraphAxisItem : int {
    axViscosity = 0,
    axSpeed,
    axTorque,
    axShearStress,
    axShearRate,
    axBathTemp,
    axTemperature,
    axPressure,
    axTime
};

const QStringList &xAxisItems();  // cb_xaxis: the eight values and "Time"
const QStringList &y1AxisItems(); // cb_yaxis1: the eight values and an empty item
const QStringList &y2AxisItems(); // cb_yaxis2: the eight values
const QStringList &timeUnitItems(); // cb_timeunits: "Seconds", "Minutes", "Hours"

// time_divisor for an entry of the time-unit list (1, 60, 3600).
int timeDivisorFor(int timeUnitIndex);
// The unit shown in the title of an axis that plots list entry `item`.
QString axisUnit(int item, const SharedState &s);
// "<item> (<unit>)", or the item alone when the unit already occurs in it.
QString axisTitle(const QString &itemText, const QString &unit);
// The plotted value of list entry `item` for one raw-data row (temperatures in the display unit, time
// in the time unit chosen).
double GetValue(const RawDataRow &r, int item, const SharedState &s);

// One axis: its lowest value and span (the highest shown is min + span), and its scale.
struct AxisScale {
    double min = 0;
    double span = 10;
    bool log = false;
    bool operator==(const AxisScale &) const = default;
};

// Lowest and highest value a channel holds on one coordinate.
struct Extent {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    bool empty() const { return !(min <= max); }
    void add(double v)
    {
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
    void merge(const Extent &o)
    {
        if (!o.empty()) {
            add(o.min);
            add(o.max);
        }
    }
};

// Fits an axis to the points it shows: the range widened by 1 each side when all points are on one
// value, 0 as minimum under forceToZero on a linear axis, 1 on a logarithmic one that would start at or
// below 0, and a span 1.1 times the range. No points: min 0 - 1 and range 2.
void rescaleAxis(AxisScale &a, const Extent &points, bool forceToZero);
// Grows an axis until a channel's points fit: the minimum moves down to the lowest point, the span grows
// by 25 % steps until the highest point is inside.
void growAxis(AxisScale &a, const Extent &points);

// Axis ranges and channel extents of the live graph: X axis 0, Y axes 0 and 1; channel 0 plots on
// Y axis 0, channel 1 on Y axis 1.
class GraphScaler {
public:
    enum Axis { X = 0, Y0 = 1, Y1 = 2 };

    const AxisScale &axis(int a) const { return axes_[std::size_t(a)]; }
    AxisScale &axis(int a) { return axes_[std::size_t(a)]; }
    bool channel1Visible() const { return ch1Visible_; }
    void setChannel1Visible(bool v) { ch1Visible_ = v; }
    // Whether a channel holds points (channel 1 gets them while hidden too).
    bool hasPoints(int ch) const { return !x_[std::size_t(ch)].empty(); }

    // Adds (x, y1) to channel 0 and (x, y2) to channel 1; a logarithmic axis that meets a value of 0 or
    // less turns linear first. True when an axis changed its scale.
    bool addPoint(double x, double y1, double y2);
    // Empties channel 0, and channel 1 when it is visible.
    void clearMainGraph();
    void clearAll();
    void rescale(bool forceToZero);
    // True when an axis grew.
    bool checkPlotSize();

private:
    std::array<AxisScale, 3> axes_{};
    std::array<Extent, 2> x_{}, y_{};
    bool ch1Visible_ = false;
};

} // namespace kv
