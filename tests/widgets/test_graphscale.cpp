// The live graph's scaling, log-to-linear switch, titles and plotted values, without widgets.
#include "widgets/graphscale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv;

namespace {

// Folds each value into a default Extent. An empty vector leaves the Extent with no points, which
// the "noPoints" rows rely on.
Extent extent(const std::vector<double> &vs)
{
    Extent e;
    for (double v : vs)
        e.add(v);
    return e;
}

// One table row: the points fed in, whether the axis is logarithmic, whether rescaleAxis is asked
// to start the axis at zero, and the min and span it must come out with.
struct RescaleCase {
    const char *name;
    std::vector<double> points;
    bool log;
    bool forceToZero;
    double min, span;
};

class RescaleTable : public ::testing::TestWithParam<RescaleCase> {};

TEST_P(RescaleTable, FitsTheAxisToItsPoints)
{
    const RescaleCase &c = GetParam();
    AxisScale a;
    a.log = c.log;
    rescaleAxis(a, extent(c.points), c.forceToZero);
    EXPECT_DOUBLE_EQ(a.min, c.min);
    // The span is compared with a tolerance because the table's spans carry the 1.1 margin, which
    // is not exact in binary, while the min is expected exactly.
    EXPECT_NEAR(a.span, c.span, 1e-9);
    // rescaleAxis never switches a log axis to linear, even in the rows whose points are at or
    // below zero.
    EXPECT_EQ(a.log, c.log);
}

// The expected spans are the covered range times 1.1. For {10,20,30}: min 10, (30-10)*1.1 = 22. A
// single value is widened by 1 each way: {7,7} gives 6..8, span 2.2. No points gives -1..1.
// Forcing to zero only moves the min, so {50..60} gives 0 and 66. A log axis ignores the force and
// keeps a min of at least 1: {0,100} gives 1 and 99*1.1 = 108.9.
INSTANTIATE_TEST_SUITE_P(
    Cases, RescaleTable,
    ::testing::Values(RescaleCase{"spread", {10, 20, 30}, false, false, 10, 22},
                      RescaleCase{"forceToZero50to60", {50, 55, 60}, false, true, 0, 66},
                      RescaleCase{"negative", {-5, 5}, false, false, -5, 11},
                      RescaleCase{"negativeForcedToZero", {-5, 5}, false, true, 0, 5.5},
                      RescaleCase{"allOnOneValue", {7, 7}, false, false, 6, 2.2},
                      RescaleCase{"oneValueForced", {7}, false, true, 0, 8.8},
                      RescaleCase{"noPoints", {}, false, false, -1, 2.2},
                      RescaleCase{"noPointsForced", {}, false, true, 0, 1.1},
                      RescaleCase{"logKeepsItsMinimum", {2, 200}, true, true, 2, 217.8},
                      RescaleCase{"logFromAtMostZero", {0, 100}, true, false, 1, 108.9},
                      // All points below 1 on a log axis: a decade above the minimum instead of a negative span.
                      RescaleCase{"logBelowOne", {-3, 0.5}, true, false, 1, 9.9}),
    [](const auto &info) { return std::string(info.param.name); });

// growAxis multiplies the span by 1.25 until min + span reaches the highest point, however many
// steps that takes.
TEST(GrowAxis, SeveralQuarterStepsAtOnceWhenAPointJumps)
{
    // The AxisScale initialiser order is min, span, log.
    AxisScale a{0, 10, false};
    growAxis(a, extent({0, 30}));
    // 10 -> 12.5 -> 15.625 -> 19.53125 -> 24.4140625 -> 30.517578125
    EXPECT_DOUBLE_EQ(a.span, 30.517578125);
    EXPECT_DOUBLE_EQ(a.min, 0);
}

TEST(GrowAxis, MinimumMovesDownFirstThenSpanGrows)
{
    // The min drops from 10 to 4 before any growth, so growth is measured from the new min.
    AxisScale a{10, 10, false};
    growAxis(a, extent({4, 19}));
    EXPECT_DOUBLE_EQ(a.min, 4);
    // 19 > 4 + 10, 4 + 12.5 = 16.5 still below, 4 + 15.625 = 19.625 fits.
    EXPECT_DOUBLE_EQ(a.span, 15.625);
}

TEST(GrowAxis, PointInsideChangesNothingAndAZeroSpanCannotHang)
{
    AxisScale a{0, 10, false};
    growAxis(a, extent({0, 10}));
    EXPECT_EQ(a, (AxisScale{0, 10, false}));
    // A zero span is treated as 1 before growing, so the loop still ends: 1.25^4 ≈ 2.44 is short
    // of 3, and 1.25^5 = 3.0517578125 covers it.
    AxisScale z{0, 0, false};
    growAxis(z, extent({0, 3}));
    EXPECT_DOUBLE_EQ(z.span, 3.0517578125); // from 1 in 25 % steps
}

TEST(GraphScaler, ClimbingRunGrowsInQuarterStepsAndHiddenAxisStaysPut)
{
    GraphScaler g;
    g.addPoint(0, 50, 20);
    // rescale(true) starts the Y0 axis at zero, as the single-point comment below traces.
    g.rescale(true);
    EXPECT_DOUBLE_EQ(g.axis(GraphScaler::Y0).min, 0);
    // One point: widened to 49..51, then from 0 with the margin.
    EXPECT_DOUBLE_EQ(g.axis(GraphScaler::Y0).span, 51 * 1.1);
    const AxisScale y1Before = g.axis(GraphScaler::Y1);
    double expected = 51 * 1.1;
    // The loop replays the 1.25 growth of checkPlotSize. For example, at i = 2 the point 60
    // exceeds 56.1, so the span becomes 70.125.
    for (int i = 1; i <= 20; ++i) {
        g.addPoint(i, 50 + 5 * i, 1000 * i);
        g.checkPlotSize();
        while (50 + 5 * i > expected)
            expected *= 1.25;
        EXPECT_DOUBLE_EQ(g.axis(GraphScaler::Y0).span, expected) << "point " << i;
    }
    // Channel 1 hidden: it still holds its points but its axis is left alone.
    EXPECT_TRUE(g.hasPoints(1));
    EXPECT_EQ(g.axis(GraphScaler::Y1), y1Before);
    g.setChannel1Visible(true);
    g.checkPlotSize();
    // Making channel 1 visible lets the next checkPlotSize bring its axis out to the last point,
    // 20 * 1000.
    EXPECT_GE(g.axis(GraphScaler::Y1).min + g.axis(GraphScaler::Y1).span, 20000);
}

TEST(GraphScaler, LogAxisTurnsLinearOnAValueAtOrBelowZero)
{
    GraphScaler g;
    g.axis(GraphScaler::X).log = true;
    g.axis(GraphScaler::Y0).log = true;
    g.axis(GraphScaler::Y1).log = true;
    // addPoint returns false when no axis had to leave log scale.
    EXPECT_FALSE(g.addPoint(1, 5, 3));
    EXPECT_TRUE(g.axis(GraphScaler::Y0).log);
    // A first point at 0 rpm on a log shear-rate axis.
    EXPECT_TRUE(g.addPoint(2, 0, 3));
    EXPECT_FALSE(g.axis(GraphScaler::Y0).log);
    EXPECT_TRUE(g.axis(GraphScaler::X).log);
    // Y0 is already linear, so only the -1 on X and the -2 on Y1 switch axes here.
    EXPECT_TRUE(g.addPoint(-1, 1, -2));
    EXPECT_FALSE(g.axis(GraphScaler::X).log);
    EXPECT_FALSE(g.axis(GraphScaler::Y1).log);
}

TEST(GraphScaler, ClearMainGraphKeepsAHiddenChannel)
{
    GraphScaler g;
    g.addPoint(1, 2, 3);
    // With channel 1 hidden, clearMainGraph clears only channel 0's points.
    g.clearMainGraph();
    EXPECT_FALSE(g.hasPoints(0));
    EXPECT_TRUE(g.hasPoints(1));
    g.setChannel1Visible(true);
    g.clearMainGraph();
    EXPECT_FALSE(g.hasPoints(1));
}

// item indexes whichever axis list y1List picks. Only the first character of tmpt is used as the
// temperature unit.
struct TitleCase {
    int item;
    bool y1List;
    const char *meas, *tmpt;
    int divisor;
    const char *title;
};

class TitleTable : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTable, TitleCarriesTheUnitUnlessTheItemHasIt)
{
    const TitleCase &c = GetParam();
    SharedState s;
    s.meas_units = QString::fromLatin1(c.meas);
    s.tmpt_units = QLatin1Char(c.tmpt[0]);
    s.time_divisor = c.divisor;
    // In the y1 list the time entry's text is empty, which gives the title " (Sec)".
    const QString item = (c.y1List ? y1AxisItems() : xAxisItems()).at(c.item);
    EXPECT_EQ(axisTitle(item, axisUnit(c.item, s)), QString::fromUtf8(c.title));
}

// The time unit follows the divisor: 1 gives Sec, 60 gives Min and 3600 gives Hr. Pressure has no
// unit, so its title ends with empty brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTable,
    ::testing::Values(TitleCase{axViscosity, false, "CGS", "C", 1, "Viscosity (cP)"},
                      TitleCase{axViscosity, false, "SI", "C", 1, "Viscosity (mPas)"},
                      TitleCase{axSpeed, false, "CGS", "C", 1, "Speed (RPM)"},
                      TitleCase{axTorque, false, "CGS", "C", 1, "Torque (%)"},
                      TitleCase{axShearStress, false, "CGS", "C", 1, "Shear Stress (D/cm²)"},
                      TitleCase{axShearStress, false, "SI", "C", 1, "Shear Stress (N/m²)"},
                      TitleCase{axShearRate, false, "CGS", "C", 1, "Shear Rate (1/s)"},
                      TitleCase{axBathTemp, false, "CGS", "F", 1, "Bath Temp (°F)"},
                      TitleCase{axTemperature, false, "CGS", "C", 1, "Temperature (°C)"},
                      TitleCase{axPressure, false, "CGS", "C", 1, "Pressure ()"},
                      TitleCase{axTime, false, "CGS", "C", 60, "Time (Min)"},
                      TitleCase{axTime, false, "CGS", "C", 3600, "Time (Hr)"},
                      TitleCase{axTime, true, "CGS", "C", 1, " (Sec)"}));

TEST(AxisTitle, UnitAlreadyInTheItemIsNotRepeated)
{
    EXPECT_EQ(axisTitle(QStringLiteral("Torque %"), QStringLiteral("%")), QStringLiteral("Torque %"));
    // An empty unit still adds the brackets.
    EXPECT_EQ(axisTitle(QStringLiteral("Pressure"), QString()), QStringLiteral("Pressure ()"));
}

TEST(GetValue, PlotsDisplayTemperaturesAndTimeInTheChosenUnit)
{
    SharedState s;
    s.tmpt_units = QLatin1Char('F');
    RawDataRow r;
    r.viscosity = 12.5;
    r.speed = 100;
    r.torque = 40;
    r.sstress = 8;
    r.srate = 170.2;
    r.bathtemp = 100;
    r.temperature = 25;
    r.pressure = 300;
    r.testtime = QStringLiteral("00:01:30.5");
    EXPECT_DOUBLE_EQ(GetValue(r, axViscosity, s), 12.5);
    EXPECT_DOUBLE_EQ(GetValue(r, axSpeed, s), 100);
    EXPECT_DOUBLE_EQ(GetValue(r, axTorque, s), 40);
    EXPECT_DOUBLE_EQ(GetValue(r, axShearStress, s), 8);
    EXPECT_DOUBLE_EQ(GetValue(r, axShearRate, s), 170.2);
    // With 'F' chosen, 100 °C bath temperature is plotted as 212 and 25 °C as 77.
    EXPECT_DOUBLE_EQ(GetValue(r, axBathTemp, s), 212);
    EXPECT_DOUBLE_EQ(GetValue(r, axTemperature, s), 77);
    EXPECT_DOUBLE_EQ(GetValue(r, axPressure, s), 300);
    // "00:01:30.5" plots as 90 seconds, without the half second, and 1.5 once the minute divisor
    // is set.
    EXPECT_DOUBLE_EQ(GetValue(r, axTime, s), 90);
    s.time_divisor = timeDivisorFor(1);
    EXPECT_DOUBLE_EQ(GetValue(r, axTime, s), 1.5);
    s.time_divisor = timeDivisorFor(2);
    EXPECT_DOUBLE_EQ(GetValue(r, axTime, s), 0.03);
}

} // namespace
