// The power-law and straight-line fit against an independent least-squares solution.
#include "testrun/powerlaw.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;

namespace {

// Keeps the two report channels apart: data problems go to logged, other failures to boxes, so a
// test can tell which one fired.
struct RecordingReport final : FitReport {
    void dataError(const QString &text) override { logged << text; }
    void failure(const QString &text) override { boxes << text; }
    QStringList logged, boxes;
};

struct Fit {
    bool ok = false;
    double n = 0, k = 0, corl = 0, avgt = 0;
};

// The points are taken by value because PowerLawCalc transforms them in place. The caller's vector
// stays as it was for the reference fit.
Fit fit(std::vector<TPL_point> pts, int mode, RecordingReport &report)
{
    Fit f;
    f.ok = PowerLawCalc(pts, mode, f.n, f.k, f.corl, f.avgt, report);
    return f;
}

// Ordinary least squares in extended precision on (ln x, ln y) for mode 1, (x, y) for mode 2, and the
// fit measure from its definition.
Fit reference(const std::vector<TPL_point> &pts, int mode)
{
    long double sx = 0, sy = 0, sxx = 0, sxy = 0, st = 0;
    const long double n = pts.size();
    for (const auto &p : pts) {
        const long double x = mode == 1 ? std::log((long double)p.xdata) : p.xdata;
        const long double y = mode == 1 ? std::log((long double)p.ydata) : p.ydata;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        st += p.tdata;
    }
    // The least-squares slope. The intercept is the mean of y − slope·x; in mode 1 it is
    // exponentiated back to K.
    const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    long double icpt = (sy - slope * sx) / n;
    if (mode == 1)
        icpt = std::exp(icpt);
    // The fit measure is 1 minus the mean relative miss |pred/y − 1|. Predictions 2% high on one
    // point and 2% low on another give 0.98; an exact fit gives 1.
    long double mis = 0;
    for (const auto &p : pts) {
        const long double pred = mode == 1 ? icpt * std::pow((long double)p.xdata, slope) : slope * p.xdata + icpt;
        mis += std::fabs(pred / p.ydata - 1);
    }
    // The fields are filled as n = slope and k = intercept, with the mean of tdata as the average
    // temperature.
    return {true, double(slope), double(icpt), double(1 - mis / n), double(st / n)};
}

std::vector<TPL_point> onCurve(double k, double n, const std::vector<double> &rates, double noise = 0)
{
    std::vector<TPL_point> pts;
    int i = 0;
    for (double x : rates) {
        // A fixed, uneven scatter of up to +-noise (relative).
        const double wobble = noise * std::sin(1.7 * ++i + 0.3);
        // i is incremented before use, so the first point's temperature is 20.5, then 21, 21.5 and
        // so on.
        pts.push_back({x, k * std::pow(x, n) * (1 + wobble), 20.0 + 0.5 * i});
    }
    return pts;
}

} // namespace

TEST(PowerLawCalc, FitsMatchLeastSquares)
{
    const std::vector<double> rates{5, 10, 20, 50, 100, 170, 300, 511};
    struct Case {
        const char *name;
        double k, n, noise;
        int mode;
    };
    const Case cases[] = {
        {"shear thinning", 2, 0.5, 0, 1},   {"Newtonian 1 P", 0.01, 1.0, 0, 1}, {"stiff gel", 150, 0.3, 0, 1},
        {"thickening", 0.002, 1.4, 0, 1},   {"noisy 3%", 12.5, 0.62, 0.03, 1}, {"noisy 15%", 0.8, 0.85, 0.15, 1},
        {"line", 3, 1, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPL_point> pts = onCurve(c.k, c.n, rates, c.noise);
        // In mode 2 the ys are replaced with an exact line of slope 3 and intercept 1, so no noise
        // applies.
        if (c.mode == 2)
            for (auto &p : pts)
                p.ydata = 3 * p.xdata + 1;
        RecordingReport report;
        const Fit got = fit(pts, c.mode, report);
        const Fit want = reference(pts, c.mode);
        ASSERT_TRUE(got.ok);
        EXPECT_NEAR(got.n, want.n, 1e-9);
        // The K tolerance scales with K, so large values such as 150 are held to a relative 1e-9.
        EXPECT_NEAR(got.k, want.k, 1e-9 * std::max(1.0, std::abs(want.k)));
        EXPECT_NEAR(got.corl, want.corl, 1e-9);
        EXPECT_NEAR(got.avgt, want.avgt, 1e-9);
        // With no noise, the fit must be exact and in mode 1 must give back the curve's own n and
        // K. With noise, the measure must drop below 1.
        if (c.noise == 0) {
            EXPECT_NEAR(got.corl, 1.0, 1e-9);
            if (c.mode == 1) {
                EXPECT_NEAR(got.n, c.n, 1e-9);
                EXPECT_NEAR(got.k, c.k, 1e-9 * c.k);
            }
        } else {
            EXPECT_LT(got.corl, 1.0);
        }
        EXPECT_TRUE(report.logged.isEmpty());
        EXPECT_TRUE(report.boxes.isEmpty());
    }
}

TEST(PowerLawCalc, KnownCurvesGiveTheirConstants)
{
    RecordingReport report;
    // K' stays in dyn·s^n/cm² whatever unit is shown.
    const Fit pl = fit({{10, 2 * std::sqrt(10.0), 25}, {40, 2 * std::sqrt(40.0), 27}, {90, 2 * std::sqrt(90.0), 29}}, 1,
                       report);
    ASSERT_TRUE(pl.ok);
    EXPECT_NEAR(pl.n, 0.5, 1e-12);
    EXPECT_NEAR(pl.k, 2.0, 1e-12);
    EXPECT_NEAR(pl.corl, 1.0, 1e-12);
    EXPECT_NEAR(pl.avgt, 27.0, 1e-12);

    // The points lie on y = 3x + 1, so the slope is 3 and the intercept is 1.
    const Fit line = fit({{1, 4, 0}, {2, 7, 0}, {5, 16, 0}}, 2, report);
    ASSERT_TRUE(line.ok);
    EXPECT_NEAR(line.n, 3.0, 1e-12);
    EXPECT_NEAR(line.k, 1.0, 1e-12);
    EXPECT_NEAR(line.corl, 1.0, 1e-12);
}

TEST(PowerLawCalc, DataErrorsAreLoggedAndGiveZeros)
{
    struct Case {
        const char *name;
        std::vector<TPL_point> pts;
        const char *logged;
    };
    // Each bad data set must be refused in both modes. Only the logged message, with its point
    // count, is reported, and all four outputs must be zero.
    const Case cases[] = {
        {"one point", {{10, 5, 25}}, "Min X = Max X error.  Num Points: 1"},
        {"same shear rate", {{10, 5, 25}, {10, 9, 25}}, "Min X = Max X error.  Num Points: 2"},
        {"same stress", {{10, 5, 25}, {20, 5, 25}, {40, 5, 25}}, "Min Y = Max Y error.  Num Points: 3"},
        {"shear rate 0", {{10, 5, 25}, {0, 5, 25}, {40, 9, 25}}, "SR or SS data less than zero.  Num Points: 3"},
        {"negative stress", {{10, -5, 25}, {20, 7, 25}}, "SR or SS data less than zero.  Num Points: 2"},
    };
    for (const Case &c : cases) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            RecordingReport report;
            const Fit f = fit(c.pts, mode, report);
            EXPECT_FALSE(f.ok);
            EXPECT_EQ(report.logged, QStringList{QString::fromLatin1(c.logged)});
            EXPECT_TRUE(report.boxes.isEmpty());
            EXPECT_EQ(f.n, 0);
            EXPECT_EQ(f.k, 0);
            EXPECT_EQ(f.corl, 0);
            EXPECT_EQ(f.avgt, 0);
        }
    }
}

TEST(PowerLawCalc, OtherFailuresShowABoxOfTheirMode)
{
    struct Case {
        int mode;
        const char *prefix; // nullptr: no box
    };
    // Empty input, a NaN shear rate and an infinite stress must each fail. Modes 1 and 2 show one
    // box that starts with their prefix and adds more text after it. Mode 7 fails without any box.
    for (const Case c : {Case{1, "Power Law Calculation Error: "}, Case{2, "Linearity Check Calculation Error: "},
                         Case{7, nullptr}}) {
        for (const std::vector<TPL_point> &pts :
             {std::vector<TPL_point>{}, std::vector<TPL_point>{{10, 5, 20}, {NAN, 6, 20}},
              std::vector<TPL_point>{{10, 5, 20}, {20, INFINITY, 20}}}) {
            SCOPED_TRACE(c.mode);
            RecordingReport report;
            const Fit f = fit(pts, c.mode, report);
            EXPECT_FALSE(f.ok);
            EXPECT_TRUE(report.logged.isEmpty());
            if (c.prefix) {
                ASSERT_EQ(report.boxes.size(), 1);
                EXPECT_TRUE(report.boxes.first().startsWith(QString::fromLatin1(c.prefix))) << report.boxes.first().toStdString();
                EXPECT_GT(report.boxes.first().size(), qsizetype(strlen(c.prefix)));
            } else {
                EXPECT_TRUE(report.boxes.isEmpty());
            }
            EXPECT_EQ(f.n, 0);
            EXPECT_EQ(f.k, 0);
        }
    }
}

TEST(PowerLawCalc, ThePointsAreTransformedInPlace)
{
    RecordingReport report;
    std::vector<TPL_point> pts = onCurve(2, 0.5, {10, 40, 90});
    double n = 0, k = 0, r = 0, t = 0;
    // After a successful fit the vector holds the transformed points, not the input.
    ASSERT_TRUE(PowerLawCalc(pts, 1, n, k, r, t, report));
    // Logged and normalised: the smallest shear rate is at 0, the largest at 1.
    EXPECT_DOUBLE_EQ(pts.front().xdata, 0.0);
    EXPECT_DOUBLE_EQ(pts.back().xdata, 1.0);
    double n2 = 0, k2 = 0;
    const bool again = PowerLawCalc(pts, 1, n2, k2, r, t, report);
    // Fitting the transformed points again must not give back the same n and K: the call either
    // fails or returns other values.
    EXPECT_FALSE(again && std::abs(n2 - n) < 1e-9 && std::abs(k2 - k) < 1e-9);
}
