#pragma once
// The linearity and bounce checks of the torque reading with a fluid of known viscosity.
//
// Linearity: the bob turns at ten speeds spanning about 5 % to 85 % of full-scale torque for the fluid,
// 5 s each; shear stress against shear rate is fitted with a straight line and the fit measure is the
// linearity in percent. Bounce: the bob turns at 12 rpm (B1) or 30 rpm (B5) for 5 s, then the torque is
// sampled every second for 120 s; the bounce is half the spread of the samples.
//
// Both are timed states on the link's timers (no waiting in place): start returns at once, the
// sequence moves on when each wait has passed and reports through signals.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/formpolicy.h"
#include "core/sharedstate.h"
#include "instrument/linktime.h"
#include "testrun/powerlaw.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <vector>

namespace kv {

inline constexpr int lin_numpoints = 10;
inline constexpr qint64 lin_point_ms = 5000;
inline constexpr qint64 bounce_settle_ms = 5000;
inline constexpr qint64 bounce_sample_ms = 1000;
inline constexpr int bounce_samples = 120;
inline constexpr int lin_max_speed = 200;
inline constexpr int lin_min_speed = 10;

extern const QString linWrongBobText;
extern const QString linViscosityUnsuitableText;
// The result of a check whose readings gave no fit.
extern const QString linNotCalculatedText;
// Shown once when the fit cannot use the readings; followed by the fit's reason.
extern const QString linNotCalculatedWhyText;

// The ten speeds of a linearity check, or why there are none.
struct LinearityPlan {
    int low = 0;
    int high = 0;
    int step = 0;
    std::array<int, lin_numpoints> speeds{};
    QString refusal; // empty when the plan is good
    bool ok() const { return refusal.isEmpty(); }
};
// Refused for a multiplier of 0, a viscosity of 0 or above 65535, a speed for 5 % torque above 200 rpm,
// or a plan whose high and low speeds are less than 10 rpm apart.
LinearityPlan LinearitySpeedPlan(double visc, quint16 tqmult, double smc, double src);
// Only the bobs "B1" and "B5" are checked.
bool LinearityBobAllowed(const QString &bob);
// The bounce speed of the bob in rpm.
int BounceSpeed(const QString &bob);
// Half the spread of the samples (both extremes start from the first); 0 for none.
double CalcBounce(const std::vector<double> &torques);
// "xx.x %" of a fit measure; linNotCalculatedText when there was no fit.
QString LinearityResultText(bool fitted, double corl);

// One row of the linearity grid, from the live record after a speed's wait.
struct LinearityRow {
    double sstress = 0, srate = 0, viscosity = 0, rpm = 0, torque = 0, temperature = 0, pressure = 0;
};

class CheckSequence : public QObject {
    Q_OBJECT
public:
    enum class Kind { None, Linearity, Bounce };
    Q_ENUM(Kind)

    CheckSequence(SharedState &st, const Clock &clock, TimerSource &timers, Dispatcher &dispatcher, Dialogs &dialogs,
                  QObject *parent = nullptr);

    // A linearity check for the viscosity text (cP) with the bob in use; refused with a message (false)
    // for another bob, a viscosity or multiplier it cannot use, or a speed plan too narrow.
    bool startLinearity(const QString &viscText);
    // A bounce check with the bob in use; refused with a message for another bob.
    bool startBounce();
    // Ends a check at once: the motor stops and the progress note goes (the view's Cancel).
    void cancel();

    // Asked by a start before anything is sent: the policy over the check where it is run.
    PolicyCheck policyCheck;
    bool permitted() const { return kv::permitted(policyCheck); }

    Kind running() const { return kind_; }
    // The speed plan of the linearity check running or last run.
    const LinearityPlan &plan() const { return plan_; }
    QString resultText() const { return result_; }
    // Samples taken so far in the running check.
    int taken() const { return taken_; }

    // The wait has passed (the timer's; tests call it to move on at once).
    void advance();
    // Where the fit reports points it cannot fit and its failures: the event log and an error box unless
    // set (nullptr puts them back). Either way the check's own log line then names the reason, and readings
    // it cannot fit are shown in an error box, once per check.
    void setFitReport(FitReport *report) { fitReport_ = report ? report : &eventLog_; }

signals:
    // A linearity speed was measured (index 0..9).
    void pointTaken(int index, const LinearityRow &row);
    // A bounce sample (index 0..119, torque %).
    void sampleTaken(int index, double torque);
    // Samples done of the total, after each one.
    void progress(int done, int total);
    // The check ended with its result text.
    void finished(Kind kind, const QString &resultText);
    // The check ended without a result (cancelled, or the instrument was lost: why says which).
    void stopped(const QString &why);

private:
    void wait(qint64 ms);
    void finishLinearity();
    void finishBounce();
    void abandon(const QString &why);

    SharedState &st_;
    const Clock &clock_;
    TimerSource &timers_;
    Dispatcher &dispatcher_;
    Dialogs &dialogs_;
    EventLogFitReport eventLog_;
    FitReport *fitReport_ = &eventLog_;
    QTimer timer_;
    Kind kind_ = Kind::None;
    LinearityPlan plan_;
    std::vector<TPL_point> points_;
    std::vector<double> torques_;
    int taken_ = 0;
    bool settled_ = false;
    QString result_;
};

} // namespace kv

Q_DECLARE_METATYPE(kv::LinearityRow)
