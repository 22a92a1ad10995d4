/*
 * Turns a timed run of live torque readings into a torque multiplier and lets the user accept one
 * for writing to the instrument. calculate() may send a target speed and then starts one
 * single-shot timer, either for a settling wait or straight for the sampling period. While
 * settling, liveRecord() runs on each live record the link handles and moves to sampling once the
 * motor is at the target or holds a speed steadily. finishCalculation() then averages the torques
 * through TorqueMultFromSamples, logs the outcome and emits calculated() or calculationFailed().
 * accept() parses the multiplier text, puts it into nextMemRec with the check date and starts the
 * confirmed memory write, whose finished signal is passed on as writeFinished(). The pntcnt and
 * tqtotal fields of st_.tqmultiplier hold the sample count and torque total that this class zeroes
 * and reads, and incalc marks sampling as on.
 */
#include "service/torquemult.h"

#include "core/datalibs.h"
#include "core/numtext.h"
#include "instrument/linkcontroller.h"
#include "instrument/vktcomms.h"

#include <cmath>

namespace kv {

const QString tqmCalculatingText = QStringLiteral("<B>Calculating Optimal Torque Multiplier</B>");
const QString tqmAcceptRefusedText =
    QStringLiteral("The torque multiplier must be a whole number from 1 to 65535; nothing was written.");

namespace {

// Every number in the log and refusal texts is formatted with toCText.
QString num(double v) { return toCText(v); }

// How far the measured speed may be from a speed and still be at it.
double speedTolerance(double speed) { return qMax(0.5, speed * 0.02); }

} // namespace

// The checks run in order, and the first one that fails sets why and returns with no multiplier.
// Example: 25 points totalling 250 give tq 10; with visc 100, speed 100 and smc·src 1000, m =
// trunc(100·100·1000 / (10·10000)) = trunc(100) = 100.
TqMultOutcome TorqueMultFromSamples(int pntcnt, double tqtotal, double visc, double speed, double smc, double src)
{
    TqMultOutcome o;
    if (pntcnt <= 0) {
        o.why = QStringLiteral("No torque reading arrived while sampling: is the motor turning?");
        return o;
    }
    o.tq = tqtotal / pntcnt;
    // The test is written negated so that a NaN average is refused too, since every comparison
    // with NaN is false.
    if (!(o.tq > 0)) {
        o.why = QStringLiteral("The average torque is %1 %: it must be above 0.").arg(num(o.tq));
        return o;
    }
    // trunc drops the fraction rather than rounding, so 100.9 becomes 100. A negative viscosity,
    // speed or constant gives a negative m, which the range test refuses.
    const double m = std::trunc(visc * speed * smc * src / (o.tq * 10000.0));
    // A NaN m fails both range comparisons below, so without this test it would reach the cast.
    if (!std::isfinite(m)) {
        o.why = QStringLiteral("The torque multiplier is not a finite number.");
        return o;
    }
    if (m < 1 || m > 65535) {
        o.why = QStringLiteral("The torque multiplier %1 is outside 1 to 65535.").arg(m, 0, 'f', 0);
        return o;
    }
    // The range test above makes this cast exact.
    o.multiplier = quint16(m);
    return o;
}

// Text that parseInteger does not read as an integer is refused, and so is any value outside
// 1..65535; for example "0" and "65536" both give nullopt.
std::optional<quint16> AcceptedMultiplier(const QString &text)
{
    const std::optional<qlonglong> v = parseInteger(text);
    if (!v || *v < 1 || *v > 65535)
        return std::nullopt;
    return quint16(*v);
}

// The sections are separated by "|$", and a refused outcome is logged with multiplier 0.
QString TqMultLogText(const TqMultOutcome &o, int pntcnt, double tqtotal, double visc, double speed, double smc,
                      double src)
{
    return QStringLiteral("|Calculating tqmultiplyer: |$") + QStringLiteral("|tq := tqtotal/pntcnt -> ") + num(o.tq) +
           QLatin1Char('=') + num(tqtotal) + QLatin1Char('/') + QString::number(pntcnt) + QStringLiteral("|$") +
           QStringLiteral("|to calculate tqm function takes next parameters: visc,tq,livedata[2],geometry.smc,"
                          "geometry.src -->") +
           QStringList{num(visc), num(o.tq), num(speed), num(smc), num(src)}.join(QStringLiteral(", ")) +
           QStringLiteral("|$") + QStringLiteral("|TorqueMult") + QString::number(o.multiplier.value_or(0)) +
           QLatin1Char('|');
}

QString TqMultFailureLogText(const QString &why)
{
    // The reason is framed above and below by a bar of 78 'X' characters.
    const QString xs(78, QLatin1Char('X'));
    return QLatin1Char('|') + xs + QStringLiteral("|$|ECalcError error raised, with message : ") + why +
           QStringLiteral("|$|") + xs + QLatin1Char('|');
}

TorqueMultCalculator::TorqueMultCalculator(SharedState &st, const Clock &clock, TimerSource &timers,
                                           Dialogs &dialogs, LinkController &link, QObject *parent)
    : QObject(parent), st_(st), clock_(clock), timers_(timers), dialogs_(dialogs), link_(link),
      write_(link, dialogs, timers)
{
    // Single-shot, so each start() leads to exactly one finishCalculation(), and a later start()
    // restarts the wait instead of adding a second one.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TorqueMultCalculator::finishCalculation);
    connect(&link_, &LinkController::liveRecordHandled, this, &TorqueMultCalculator::liveRecord);
    connect(&write_, &ConfirmedMemoryWrite::finished, this, &TorqueMultCalculator::writeFinished);
}

bool TorqueMultCalculator::calculate(const QString &viscText, const QString &speedText, bool keepSampling)
{
    if (!permitted())
        return false;
    TTorqueMultCalRec &c = st_.tqmultiplier;
    c.incalc = true;
    keepSampling_ = keepSampling;
    // Text that does not parse gives viscosity 0, which stops any speed from being sent and later
    // makes the multiplier refused.
    visc_ = parseNumber(viscText).value_or(0);
    // Text that does not parse gives -1, which fails the speed range, so nothing is sent.
    const double speed = parseNumber(speedText).value_or(-1);
    settling_ = false;
    // When this is false, no speed is sent and sampling starts at once at whatever speed the motor
    // has.
    if (speed >= MinMaxSpeed[0] && speed <= MinMaxSpeed[2] && visc_ > 0) {
        // Torques read while the motor is still getting to the speed would spoil the average.
        settling_ = std::abs(st_.livedata[2] - speed) > speedTolerance(speed);
        target_ = speed;
        // The steadiness test in liveRecord() measures from the speed the motor has now.
        steadyRpm_ = st_.livedata[2];
        steadySince_ = clock_.steadyMs();
        GotoSpeed(st_, speed, 0);
    }
    c.pntcnt = 0;
    c.tqtotal = 0;
    timer_.start(timers_.realMs(settling_ ? tqm_settle_ms : tqm_sample_ms));
    return true;
}

void TorqueMultCalculator::liveRecord()
{
    // Records that arrive while sampling, or after the timer has stopped, change nothing here.
    if (!settling_ || !timer_.isActive())
        return;
    TTorqueMultCalRec &c = st_.tqmultiplier;
    // Each record during settling zeroes the count and the sum, so torques read on the way to the
    // speed never reach the average.
    c.pntcnt = 0;
    c.tqtotal = 0;
    const double rpm = st_.livedata[2];
    const double tolerance = speedTolerance(target_);
    const qint64 now = clock_.steadyMs();
    // Example with target 100 (tolerance 2): rpm 98.5 starts sampling. rpm 90 against a steady
    // value of 95 differs by 5, so 90 becomes the new steady value. rpm 90 held within 2 for
    // tqm_steady_ms also starts sampling.
    if (std::abs(rpm - target_) <= tolerance) {
        startSampling();
    } else if (std::abs(rpm - steadyRpm_) > tolerance) {
        steadyRpm_ = rpm;
        steadySince_ = now;
    } else if (now - steadySince_ >= tqm_steady_ms) {
        // Steady off the speed sent (a motor that cannot quite reach it): the multiplier uses the speed
        // measured.
        startSampling();
    }
}

void TorqueMultCalculator::startSampling()
{
    settling_ = false;
    st_.tqmultiplier.pntcnt = 0;
    st_.tqmultiplier.tqtotal = 0;
    // Calling start() on an active QTimer restarts it, so the settling wait is replaced by a full
    // sampling period.
    timer_.start(timers_.realMs(tqm_sample_ms));
}

void TorqueMultCalculator::finishCalculation()
{
    // Stops the timer for direct calls too, so a call made while it was running does not lead to a
    // second finish.
    timer_.stop();
    if (settling_) {
        // The speed kept changing for the whole settling time: sampled as it is.
        startSampling();
        return;
    }
    TTorqueMultCalRec &c = st_.tqmultiplier;
    // The multiplier uses the speed measured at the end, not the speed that was sent.
    const double speed = st_.livedata[2];
    const double smc = st_.geometry.smc, src = st_.geometry.src;
    const TqMultOutcome o = TorqueMultFromSamples(c.pntcnt, c.tqtotal, visc_, speed, smc, src);
    if (!o.multiplier) {
        // No sampling left running behind a refusal.
        c.incalc = false;
        link_.memoryLog().LogVKT(QStringLiteral("Calculating torque multiplier"), TqMultFailureLogText(o.why));
        dialogs_.error(QStringLiteral("The torque multiplier was not calculated: ") + o.why);
        emit calculationFailed(o.why);
        return;
    }
    last_ = *o.multiplier;
    // The value only goes into the pending record here; accept() writes it.
    st_.nextMemRec.TorqueMult = last_;
    // With keepSampling set, incalc stays true so samples keep arriving after the result.
    if (!keepSampling_)
        c.incalc = false;
    link_.memoryLog().LogVKT(QStringLiteral("Calculating torque multiplier"),
                             TqMultLogText(o, c.pntcnt, c.tqtotal, visc_, speed, smc, src));
    emit calculated(last_);
}

bool TorqueMultCalculator::accept(const QString &multText, bool keepSampling)
{
    if (!permitted())
        return false;
    // incalc is cleared before the text is checked, so a refused text still ends the sampling.
    if (!keepSampling)
        st_.tqmultiplier.incalc = false;
    const std::optional<quint16> m = AcceptedMultiplier(multText);
    if (!m) {
        dialogs_.error(tqmAcceptRefusedText);
        return false;
    }
    st_.nextMemRec.TorqueMult = *m;
    // The check date is stored as eight digits: year, month, day.
    st_.nextMemRec.CalChkDate = clock_.now().date().toString(QStringLiteral("yyyyMMdd"));
    link_.memoryLog().LogVKT(QStringLiteral("Accept torque multiplier"),
                             QStringLiteral("|Torque multiplier %1 is accepted|").arg(*m));
    // Refused before anything was sent, or the port refused the frame: the link has said why.
    return write_.start();
}

void TorqueMultCalculator::stop()
{
    timer_.stop();
    settling_ = false;
    st_.tqmultiplier.incalc = false;
    // Sends speed 0 after the timer is stopped and the sampling flags are cleared.
    GotoSpeed(st_, 0, 0);
}

bool TorqueMultCalculator::rowDue()
{
    // The first call always makes a row. After that, with rows at 0 ms, a record at 150 ms is
    // refused and one at 210 ms makes the next row and becomes the new reference.
    const qint64 now = clock_.steadyMs();
    if (anyRow_ && now - last_point_timer < tqm_row_ms)
        return false;
    anyRow_ = true;
    last_point_timer = now;
    return true;
}

} // namespace kv
