/*
 * Plans and runs two timed checks that drive the instrument's motor and read the live record.
 * Linearity visits lin_numpoints evenly spaced speeds, chosen so the torque stays between 5 and
 * 85, takes one reading at each, fits a power law and logs the correlation as a percentage. Bounce
 * spins at a fixed speed for the bob, waits for it to settle, then samples the torque
 * bounce_samples times and reports half the spread. A single-shot timer calls advance for each
 * step, and kind_ records the running check, which also blocks a second start. Cancel and abandon
 * stop the motor and send wm_startlinchk with 2 as its last argument.
 */
#include "service/lincheck.h"

#include "core/datalibs.h"
#include "core/eventlog.h"
#include "core/numtext.h"
#include "instrument/vktcomms.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kv {

const QString linWrongBobText = QStringLiteral("Linearity can only be checked with a B1 or B5 bob");
const QString linViscosityUnsuitableText = QStringLiteral(
    "The viscosity of the fluid selected is not suitable for a linearity check with the Bob in use.  Please choose "
    "something closer to the suggested value.");
const QString linNotCalculatedText = QStringLiteral("Not calculated");
const QString linNotCalculatedWhyText = QStringLiteral("The linearity was not calculated: the readings cannot be fitted. ");

namespace {

// The speed for a torque, to the nearest ten rpm (halves to the even ten), as a whole number.
int speedForTorque(double visc, double torque, quint16 tqmult, double smc, double src)
{
    // A speed that cannot be calculated is treated as 0 rpm, which the caller's lin_min_speed
    // bound then raises.
    const CalcResult<double> r = RPMFromViscCalc(visc, torque, tqmult, smc, src);
    const double rpm = r.value.value_or(0);
    // Example: 1234 rpm gives 123.4, then 123, then 1230. 1245 rpm gives 124.5, which rounds to
    // the even 124, so 1240.
    const double tens = std::nearbyint(rpm / 10.0) * 10.0;
    // Infinite, NaN or very large results are capped at 1e9 so the conversion to int cannot
    // overflow.
    if (!std::isfinite(tens) || tens > 1e9)
        return 1000000000;
    return int(std::trunc(tens));
}

// Passes the fit's reports on and keeps the first one, the reason there is no fit.
class KeptFitReport final : public FitReport {
public:
    // Wraps another report: every message is still forwarded to next_, and only the first one is
    // kept, together with whether it came from dataError.
    explicit KeptFitReport(FitReport &next) : next_(next) {}
    void dataError(const QString &text) override
    {
        keep(text, true);
        next_.dataError(text);
    }
    void failure(const QString &text) override
    {
        keep(text, false);
        next_.failure(text);
    }
    QString reason;
    bool fromData = false; // the readings, not the computation

private:
    void keep(const QString &text, bool data)
    {
        if (!reason.isEmpty())
            return;
        reason = text;
        fromData = data;
    }
    FitReport &next_;
};

} // namespace

LinearityPlan LinearitySpeedPlan(double visc, quint16 tqmult, double smc, double src)
{
    LinearityPlan p;
    const double v = std::trunc(visc);
    // Written as !(v >= 1) so that a NaN viscosity is refused as well.
    if (!(v >= 1) || v > 65535) {
        p.refusal = QStringLiteral("The fluid viscosity must be a whole number of cP from 1 to 65535.");
        return p;
    }
    if (tqmult == 0) {
        p.refusal = QStringLiteral("The instrument's torque multiplier is 0: calculate and accept a torque multiplier "
                                   "before checking linearity.");
        return p;
    }
    if (smc <= 0 || src <= 0) {
        p.refusal = QStringLiteral("The bob in use has no shear constants: choose the bob again.");
        return p;
    }
    p.low = std::max(speedForTorque(v, 5, tqmult, smc, src), lin_min_speed);
    p.high = std::min(speedForTorque(v, 85, tqmult, smc, src), lin_max_speed);
    // Even the speed for 5 torque is above the fastest allowed speed, so no span can be built.
    if (p.low > lin_max_speed) {
        p.refusal = linViscosityUnsuitableText;
        return p;
    }
    if (p.high - p.low < 10) {
        p.refusal = QStringLiteral("The speeds of this fluid span %1 to %2 rpm, too narrow for a linearity check: "
                                   "choose a fluid closer to the suggested value.")
                        .arg(p.low)
                        .arg(p.high);
        return p;
    }
    // The step is non-zero because the span is at least 10. Example: low 100, high 600 gives a
    // step of 50 and speeds 100, 150, 200 and so on. Low 100, high 163 gives 6.3, rounded to 6.
    p.step = int(std::nearbyint((p.high - p.low) / 10.0));
    for (int i = 0; i < lin_numpoints; ++i)
        p.speeds[size_t(i)] = p.low + i * p.step;
    return p;
}

bool LinearityBobAllowed(const QString &bob)
{
    return bob == QLatin1String("B1") || bob == QLatin1String("B5");
}

// Only B1 and B5 reach this function, so 30 is the speed for B5.
int BounceSpeed(const QString &bob) { return bob == QLatin1String("B1") ? 12 : 30; }

double CalcBounce(const std::vector<double> &torques)
{
    // An empty sample list gives 0 rather than reading past the end.
    if (torques.empty())
        return 0;
    const auto [lo, hi] = std::minmax_element(torques.begin(), torques.end());
    // Half the peak-to-peak spread. Example: 40.2, 41.0 and 40.6 give (41.0 - 40.2) / 2 = 0.4.
    return (*hi - *lo) / 2.0;
}

QString LinearityResultText(bool fitted, double corl)
{
    if (!fitted)
        return linNotCalculatedText;
    // The correlation is shown as a percentage with one decimal and the user's separator. Example:
    // 0.9987 becomes "99.9 %".
    return QLocale().toString(corl * 100.0, 'f', 1) + QStringLiteral(" %");
}

CheckSequence::CheckSequence(SharedState &st, const Clock &clock, TimerSource &timers, Dispatcher &dispatcher,
                             Dialogs &dialogs, QObject *parent)
    : QObject(parent), st_(st), clock_(clock), timers_(timers), dispatcher_(dispatcher), dialogs_(dialogs),
      eventLog_(st, clock, dialogs)
{
    // Registering LinearityRow lets the pointTaken signal carry it over queued connections.
    qRegisterMetaType<LinearityRow>();
    // Single-shot: each step re-arms the timer through wait, so advance never runs twice for one
    // delay.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CheckSequence::advance);
}

// The nominal delay passes through timers_.realMs before the timer is started.
void CheckSequence::wait(qint64 ms) { timer_.start(timers_.realMs(ms)); }

bool CheckSequence::startLinearity(const QString &viscText)
{
    if (kind_ != Kind::None || !permitted())
        return false;
    if (!LinearityBobAllowed(st_.geometry.bob)) {
        dialogs_.error(linWrongBobText);
        return false;
    }
    const LinearityPlan plan =
        LinearitySpeedPlan(parseNumber(viscText).value_or(0), st_.currentMemRec.TorqueMult, st_.geometry.smc,
                           st_.geometry.src);
    if (!plan.ok()) {
        dialogs_.error(plan.refusal);
        return false;
    }
    plan_ = plan;
    kind_ = Kind::Linearity;
    taken_ = 0;
    points_.clear();
    result_.clear();
    // Announces the start: the point count, with 0 marking a linearity check, where bounce sends
    // 1.
    dispatcher_.send(wm_startlinchk, lin_numpoints, 0);
    GotoSpeed(st_, plan_.speeds[0], 0);
    wait(lin_point_ms);
    return true;
}

bool CheckSequence::startBounce()
{
    if (kind_ != Kind::None || !permitted())
        return false;
    if (!LinearityBobAllowed(st_.geometry.bob)) {
        dialogs_.error(linWrongBobText);
        return false;
    }
    kind_ = Kind::Bounce;
    taken_ = 0;
    torques_.clear();
    settled_ = false;
    result_.clear();
    dispatcher_.send(wm_startlinchk, 0, 1);
    GotoSpeed(st_, BounceSpeed(st_.geometry.bob), 0);
    wait(bounce_settle_ms);
    return true;
}

void CheckSequence::cancel()
{
    if (kind_ == Kind::None)
        return;
    timer_.stop();
    kind_ = Kind::None;
    GotoSpeed(st_, 0, 0);
    dispatcher_.send(wm_startlinchk, lin_numpoints, 2);
    emit stopped(QString());
}

void CheckSequence::abandon(const QString &why)
{
    timer_.stop();
    kind_ = Kind::None;
    GotoSpeed(st_, 0, 0);
    dispatcher_.send(wm_startlinchk, lin_numpoints, 2);
    dialogs_.error(why);
    emit stopped(why);
}

void CheckSequence::advance()
{
    if (kind_ == Kind::None)
        return;
    // Stopped first, so a call from somewhere other than the timer cannot leave a second timeout
    // pending.
    timer_.stop();
    // A reading after the instrument went away would be an old one.
    if (!st_.vktconnected) {
        abandon(QStringLiteral("The check was stopped: the instrument is no longer connected."));
        return;
    }
    const TLiveData &live = st_.livedata;
    if (kind_ == Kind::Linearity) {
        LinearityRow row{live[6], live[7], live[5], live[2], live[1], live[3], live[4]};
        // The point keeps the values as shown, to three decimals.
        TPL_point p;
        // taken_ still indexes the speed the motor was sent to for this reading.
        p.tdata = plan_.speeds[size_t(taken_)];
        p.ydata = RoundedOff(row.sstress, 3);
        p.xdata = RoundedOff(row.srate, 3);
        row.viscosity = RoundedOff(row.viscosity, 3);
        points_.push_back(p);
        emit pointTaken(taken_, row);
        ++taken_;
        emit progress(taken_, lin_numpoints);
        if (taken_ < lin_numpoints) {
            GotoSpeed(st_, plan_.speeds[size_t(taken_)], 0);
            wait(lin_point_ms);
        } else {
            finishLinearity();
        }
        return;
    }
    // The first timeout after bounce_settle_ms only ends the settling time; no sample is taken
    // then.
    if (!settled_) {
        settled_ = true;
        wait(bounce_sample_ms);
        return;
    }
    // live[1] is stored as the torque sample.
    torques_.push_back(live[1]);
    emit sampleTaken(taken_, live[1]);
    ++taken_;
    emit progress(taken_, bounce_samples);
    if (taken_ < bounce_samples)
        wait(bounce_sample_ms);
    else
        finishBounce();
}

void CheckSequence::finishLinearity()
{
    // The motor is stopped before the fit, so it does not keep turning while the result is
    // computed and logged.
    GotoSpeed(st_, 0, 0);
    double n = 0, k = 0, corl = 0, avgt = 0;
    // Without a fit the check says so, never a bare 0.0 %. The event log keeps one line: the check's own
    // line carries the fit's reason, which it would otherwise replace at once.
    std::vector<TPL_point> list = points_;
    // The fit gets a copy of points_, so the points as taken stay unchanged.
    KeptFitReport report(*fitReport_);
    const bool fitted = PowerLawCalc(list, pl_mode_line, n, k, corl, avgt, report);
    result_ = LinearityResultText(fitted, corl);
    // kind_ is cleared before finished is emitted, so a listener can start a new check at once.
    kind_ = Kind::None;
    QString entry = QStringLiteral("Linearity Check Complete: ") + result_;
    // Example log line: "Linearity Check Complete: Not calculated: " followed by the first reason
    // the fit gave.
    if (!fitted && !report.reason.isEmpty())
        entry += QStringLiteral(": ") + report.reason;
    AddLogEntry(st_, clock_, entry, 2, 3);
    // A failure of the fit has shown its own box.
    if (!fitted && report.fromData)
        dialogs_.error(linNotCalculatedWhyText + report.reason);
    emit finished(Kind::Linearity, result_);
}

void CheckSequence::finishBounce()
{
    // The motor keeps turning at the bounce speed.
    result_ = QLocale().toString(CalcBounce(torques_), 'f', 1);
    kind_ = Kind::None;
    // kind_ is cleared before finished is emitted, so a new check can start from the handler.
    AddLogEntry(st_, clock_, QStringLiteral("Bounce Check Complete: ") + result_, 2, 8);
    emit finished(Kind::Bounce, result_);
}

} // namespace kv
