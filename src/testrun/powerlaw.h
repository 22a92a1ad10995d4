#pragma once
// The least-squares fit behind the power-law results (mode 1: shear stress = K' x shear rate^n', fitted
// on logarithms) and the linearity checks (mode 2: a straight line). K' comes back in dyn·s^n/cm², the
// unit it is stored in; conversion to the unit the user chose is for display only.
#include "core/globalvars.h"

#include <QString>

#include <vector>

namespace kv {

class Clock;
class Dialogs;
struct SharedState;

inline constexpr int pl_mode_powerlaw = 1;
inline constexpr int pl_mode_line = 2;

// Where the fit reports what went wrong: data it cannot fit goes to the event log, any other failure to
// an error box.
class FitReport {
public:
    virtual ~FitReport() = default;
    virtual void dataError(const QString &text) = 0;
    virtual void failure(const QString &text) = 0;
};

// The program's report: the event log ("Calculation", "Power Law") and the dialogs.
class EventLogFitReport final : public FitReport {
public:
    EventLogFitReport(const SharedState &st, const Clock &clock, Dialogs &dialogs)
        : st_(st), clock_(clock), dialogs_(dialogs)
    {
    }
    void dataError(const QString &text) override;
    void failure(const QString &text) override;

private:
    const SharedState &st_;
    const Clock &clock_;
    Dialogs &dialogs_;
};

// The event-log text of a fit refused for fewer than two points (as for equal shear rates).
QString minXMaxXText(qsizetype points);

// Fits inlist. The points are transformed in place (logarithms in mode 1, then normalised); the caller
// discards them afterwards. Returns true when a fit was made: nprime the slope, kprime K' (mode 1,
// dyn·s^n/cm²) or the intercept (mode 2), corl the fit measure (1 for a perfect fit), avgt the mean of
// tdata. On false the outputs are 0.
bool PowerLawCalc(std::vector<TPL_point> &inlist, int mtype, double &nprime, double &kprime, double &corl,
                  double &avgt, FitReport &report);

} // namespace kv
