/*
 * Fits a list of points by least squares, either as a power law on the logarithms of both axes or
 * as a straight line. Each point is checked first. Then the extremes of x and y are found, the
 * points are scaled onto 0..1, and the slope and intercept are fitted there and scaled back. The
 * fit measure is taken on a copy of the points as received. Data that cannot be fitted goes to
 * FitReport::dataError; a thrown exception goes to FitReport::failure.
 */
#include "testrun/powerlaw.h"

#include "core/dialogs.h"
#include "core/eventlog.h"

#include <cmath>
#include <stdexcept>

namespace kv {

namespace {

constexpr int log_cat_calculation = 1;
constexpr int log_subcat_powerlaw = 2;

QString countText(qsizetype n) { return QString::number(n); }

} // namespace

// Written under the "Calculation" category with the "Power Law" subcategory, using the state and
// clock held by the report.
void EventLogFitReport::dataError(const QString &text)
{
    AddLogEntry(st_, clock_, text, log_cat_calculation, log_subcat_powerlaw);
}

void EventLogFitReport::failure(const QString &text) { dialogs_.error(text); }

QString minXMaxXText(qsizetype points) { return QStringLiteral("Min X = Max X error.  Num Points: ") + countText(points); }

bool PowerLawCalc(std::vector<TPL_point> &inlist, int mtype, double &nprime, double &kprime, double &corl,
                  double &avgt, FitReport &report)
{
    // Zeroed first, so every early return leaves the outputs at 0.
    nprime = kprime = corl = avgt = 0;
    const qsizetype n = qsizetype(inlist.size());
    try {
        // The values as received, for the fit measure.
        const std::vector<TPL_point> received = inlist;
        double tsum = 0;
        for (TPL_point &p : inlist) {
            if (!std::isfinite(p.xdata) || !std::isfinite(p.ydata) || !std::isfinite(p.tdata))
                throw std::domain_error("a point holds a value that is not a number");
            // Checked before taking logarithms, which need positive values; points ahead of a
            // refused one have already been transformed.
            if (p.xdata <= 0 || p.ydata <= 0) {
                report.dataError(QStringLiteral("SR or SS data less than zero.  Num Points: ") + countText(n));
                return false;
            }
            tsum += p.tdata;
            if (mtype == pl_mode_powerlaw) {
                p.xdata = std::log(p.xdata);
                p.ydata = std::log(p.ydata);
            }
        }
        // With no points the loop does nothing; the throw lands in the catch below, which reports
        // a failure rather than a data error.
        if (inlist.empty())
            throw std::out_of_range("there are no points to fit");

        double xb = inlist.front().xdata, xs = xb, yb = inlist.front().ydata, ys = yb;
        for (const TPL_point &p : inlist) {
            xb = std::max(xb, p.xdata);
            xs = std::min(xs, p.xdata);
            yb = std::max(yb, p.ydata);
            ys = std::min(ys, p.ydata);
        }
        // Equal extremes would divide by zero in the scaling below. When both axes are flat, the X
        // message is chosen.
        if (xb == xs || yb == ys) {
            report.dataError(xb != xs ? QStringLiteral("Min Y = Max Y error.  Num Points: ") + countText(n)
                                      : minXMaxXText(n));
            return false;
        }

        double su = 0, sv = 0, suu = 0, suv = 0;
        for (TPL_point &p : inlist) {
            p.xdata = (p.xdata - xs) / (xb - xs);
            p.ydata = (p.ydata - ys) / (yb - ys);
            su += p.xdata;
            sv += p.ydata;
            suu += p.xdata * p.xdata;
            suv += p.xdata * p.ydata;
        }
        const double count = double(n);
        // Example in mode 1: (1,2) and (e,2e) give logs x 0,1 and y ln2,1+ln2, scaled to u 0,1 and
        // v 0,1. That makes mda 1 and mdb 0, then slope 1 and intercept ln2, so K' is 2.
        const double mda = (count * suv - su * sv) / (count * suu - su * su);
        const double mdb = (sv - mda * su) / count;
        const double slope = mda * (yb - ys) / (xb - xs);
        double intercept = ys + (yb - ys) * (mdb - mda * xs / (xb - xs));
        if (mtype == pl_mode_powerlaw)
            intercept = std::exp(intercept);

        double misfit = 0;
        // Uses the untransformed copy: the mean of |predicted/y − 1|. In the example above both
        // predictions match exactly, so the measure is 1.
        for (const TPL_point &p : received) {
            const double predicted =
                mtype == pl_mode_powerlaw ? intercept * std::pow(p.xdata, slope) : slope * p.xdata + intercept;
            misfit += std::abs(predicted / p.ydata - 1.0);
        }
        const double measure = 1.0 - misfit / count;
        if (!std::isfinite(slope) || !std::isfinite(intercept) || !std::isfinite(measure))
            throw std::range_error("the fit has no finite result");

        nprime = slope;
        kprime = intercept;
        corl = measure;
        avgt = tsum / count;
        return true;
    } catch (const std::exception &e) {
        nprime = kprime = corl = avgt = 0;
        // A mode other than 1 or 2 still returns false but shows no box.
        if (mtype == pl_mode_powerlaw)
            report.failure(QStringLiteral("Power Law Calculation Error: ") + QString::fromLocal8Bit(e.what()));
        else if (mtype == pl_mode_line)
            report.failure(QStringLiteral("Linearity Check Calculation Error: ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

} // namespace kv
