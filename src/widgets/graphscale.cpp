/*
 * Maps the graph's axis-list entries to their units, titles and per-row values, and keeps the live
 * graph's three axis ranges fitted to two channels of points. GraphScaler gathers each channel's
 * lowest and highest values through addPoint. rescale fits every axis afresh from those extents,
 * while checkPlotSize only widens axes so that points already drawn stay on screen. Channel 1
 * takes every point, but it is left out of the fitting while it is hidden.
 */
#include "widgets/graphscale.h"

#include "datastore/fields.h"

namespace kv {

namespace {

QStringList valueItems()
{
    // The eight value entries shared by the three lists, in GraphAxisItem order, so a list index
    // is the item number.
    return {QStringLiteral("Viscosity"),   QStringLiteral("Speed"),     QStringLiteral("Torque"),
            QStringLiteral("Shear Stress"), QStringLiteral("Shear Rate"), QStringLiteral("Bath Temp"),
            QStringLiteral("Temperature"), QStringLiteral("Pressure")};
}

} // namespace

const QStringList &xAxisItems()
{
    // Index 8, "Time", reaches the default branch of axisUnit and GetValue.
    static const QStringList items = valueItems() << QStringLiteral("Time");
    return items;
}

const QStringList &y1AxisItems()
{
    // The empty entry at index 8 falls into the same default branches, so it plots and titles as
    // time.
    static const QStringList items = valueItems() << QString();
    return items;
}

const QStringList &y2AxisItems()
{
    static const QStringList items = valueItems();
    return items;
}

const QStringList &timeUnitItems()
{
    static const QStringList items{QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours")};
    return items;
}

// Index 0 and any index outside 1..2 (such as -1 for no selection) give 1, seconds.
int timeDivisorFor(int timeUnitIndex)
{
    switch (timeUnitIndex) {
    case 1:
        return 60;
    case 2:
        return 3600;
    default:
        return 1;
    }
}

QString axisUnit(int item, const SharedState &s)
{
    // Only the exact text "CGS" picks CGS units, and only 'F' picks Fahrenheit; anything else
    // gives SI units and Celsius.
    const bool cgs = s.meas_units == QLatin1String("CGS");
    const QString deg = s.tmpt_units == QLatin1Char('F') ? QStringLiteral("°F") : QStringLiteral("°C");
    switch (item) {
    case axViscosity:
        return cgs ? QStringLiteral("cP") : QStringLiteral("mPas");
    case axSpeed:
        return QStringLiteral("RPM");
    case axTorque:
        return QStringLiteral("%");
    case axShearStress:
        return cgs ? QStringLiteral("D/cm²") : QStringLiteral("N/m²");
    case axShearRate:
        return QStringLiteral("1/s");
    case axBathTemp:
    case axTemperature:
        return deg;
    case axPressure:
        return {};
    default:
        // Time and the empty Y item name their unit from the divisor: 60 reads "Min", and any
        // divisor other than 60 or 3600 reads "Sec".
        return s.time_divisor == 3600 ? QStringLiteral("Hr")
               : s.time_divisor == 60 ? QStringLiteral("Min")
                                      : QStringLiteral("Sec");
    }
}

// Example: ("Torque", "%") gives "Torque (%)".
QString axisTitle(const QString &itemText, const QString &unit)
{
    // An empty unit never "occurs": the title then ends in " ()".
    if (!unit.isEmpty() && itemText.contains(unit))
        return itemText;
    return itemText + QStringLiteral(" (") + unit + QLatin1Char(')');
}

double GetValue(const RawDataRow &r, int item, const SharedState &s)
{
    switch (item) {
    case axViscosity:
        return r.viscosity;
    case axSpeed:
        return r.speed;
    case axTorque:
        return r.torque;
    case axShearStress:
        return r.sstress;
    case axShearRate:
        return r.srate;
    case axBathTemp:
        // Temperatures are converted to the display unit named by tmpt_units.
        return calcTemperature(r.bathtemp, s.tmpt_units);
    case axTemperature:
        return calcTemperature(r.temperature, s.tmpt_units);
    case axPressure:
        return r.pressure;
    default:
        // Time and the empty Y item give the test time divided into the chosen unit.
        return TotalTime(r.testtime, s.time_divisor);
    }
}

void rescaleAxis(AxisScale &a, const Extent &points, bool forceToZero)
{
    // Example: points 5..5 on a linear axis become min 4 and span 2.2. A log axis with points
    // 0.2..0.5 gets min 1, max 10 and span 9.9.
    double min = points.empty() ? 0 : points.min;
    double max = points.empty() ? 0 : points.max;
    if (min == max) {
        min -= 1;
        max += 1;
    }
    // forceToZero is ignored on a logarithmic axis, which cannot start at 0.
    if (forceToZero && !a.log)
        min = 0;
    if (a.log && min <= 0)
        min = 1;
    // A logarithmic axis whose points all lie below 1 would get a negative span: keep a decade above.
    if (max <= min)
        max = a.log ? min * 10 : min + 1;
    a.min = min;
    // The 10 % margin goes above the top point only; min stays at the lowest point.
    a.span = (max - min) * 1.1;
}

void growAxis(AxisScale &a, const Extent &points)
{
    // Growth never shrinks an axis and never raises its minimum.
    if (points.empty())
        return;
    if (points.min < a.min)
        a.min = points.min;
    // The growth needs a positive span; one set to 0 elsewhere would loop for ever.
    if (!(a.span > 0))
        a.span = 1;
    // Example: min 0, span 10, highest point 14: 12.5, then 15.625, two steps.
    while (points.max > a.min + a.span)
        a.span *= 1.25;
}

bool GraphScaler::addPoint(double x, double y1, double y2)
{
    bool changed = false;
    const double v[3] = {x, y1, y2};
    for (int i = 0; i < 3; ++i) {
        // The check runs before the extents take the point. !(v > 0) also catches NaN. The axis
        // stays linear until something sets log again.
        if (axes_[std::size_t(i)].log && !(v[i] > 0)) {
            axes_[std::size_t(i)].log = false;
            changed = true;
        }
    }
    // Both channels share x, so their X extents match.
    x_[0].add(x);
    y_[0].add(y1);
    x_[1].add(x);
    y_[1].add(y2);
    return changed;
}

void GraphScaler::clearMainGraph()
{
    // A hidden channel 1 keeps its points for when it is shown.
    x_[0] = y_[0] = Extent();
    if (ch1Visible_)
        x_[1] = y_[1] = Extent();
}

void GraphScaler::clearAll()
{
    // Axis ranges and log flags survive; only the extents are emptied.
    x_ = {};
    y_ = {};
}

void GraphScaler::rescale(bool forceToZero)
{
    Extent xs;
    xs.merge(x_[0]);
    if (ch1Visible_)
        xs.merge(x_[1]);
    rescaleAxis(axes_[X], xs, forceToZero);
    rescaleAxis(axes_[Y0], y_[0], forceToZero);
    // A hidden channel 1 is fitted as empty: Y1 becomes -1 with span 2.2.
    rescaleAxis(axes_[Y1], ch1Visible_ ? y_[1] : Extent(), forceToZero);
}

bool GraphScaler::checkPlotSize()
{
    // The snapshot is compared through AxisScale's defaulted ==, so any change in min or span
    // counts.
    const std::array<AxisScale, 3> before = axes_;
    growAxis(axes_[X], x_[0]);
    growAxis(axes_[Y0], y_[0]);
    if (ch1Visible_)
        growAxis(axes_[Y1], y_[1]);
    return before != axes_;
}

} // namespace kv
