#pragma once
// The torque-multiplier calculator: with a fluid of known viscosity turning at a chosen speed, the
// torque of every live record during 5 s is averaged and the multiplier follows from the viscosity, that
// average, the measured speed and the bob's constants. An accepted multiplier goes into nextMemRec with
// today's calibration-check date and is written to the instrument through the link's verified memory
// write. Widget-free: the torque-multiplier view and the ribbon's calculator panel drive it.
//
// The 5 s wait is a timed state on the link's timers: calculate() returns at once and calculated() or
// calculationFailed() follows.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/formpolicy.h"
#include "core/sharedstate.h"
#include "instrument/linktime.h"
#include "service/memorywrite.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace kv {

class LinkController;

inline constexpr qint64 tqm_sample_ms = 5000;
// At most one grid row per 0.2 s, whatever the rate of live records.
inline constexpr qint64 tqm_row_ms = 200;
inline constexpr int tqm_message_ms = 5000;
// A calculation that sends a new speed samples once the motor runs at it (within 2 %, at least 0.5 rpm)
// or holds a speed of its own that steadily for tqm_steady_ms: the multiplier follows from the measured
// speed either way. A speed still changing after tqm_settle_ms is sampled as it is.
inline constexpr qint64 tqm_settle_ms = 15000;
inline constexpr qint64 tqm_steady_ms = 1000;

extern const QString tqmCalculatingText;   // the transient note while sampling
extern const QString tqmAcceptRefusedText; // a multiplier text outside 1..65535

// The multiplier from the samples of one calculation; refused (why set) when no sample arrived, the
// average torque is not above 0, or the result is not a finite whole number from 1 to 65535.
struct TqMultOutcome {
    std::optional<quint16> multiplier;
    double tq = 0; // average torque, %
    QString why;
};
TqMultOutcome TorqueMultFromSamples(int pntcnt, double tqtotal, double visc, double speed, double smc, double src);

// A multiplier text as accepted: a whole number from 1 to 65535.
std::optional<quint16> AcceptedMultiplier(const QString &text);

// The memory-log text of a calculation, and of one that failed.
QString TqMultLogText(const TqMultOutcome &o, int pntcnt, double tqtotal, double visc, double speed, double smc,
                      double src);
QString TqMultFailureLogText(const QString &why);

class TorqueMultCalculator : public QObject {
    Q_OBJECT
public:
    TorqueMultCalculator(SharedState &st, const Clock &clock, TimerSource &timers, Dialogs &dialogs,
                         LinkController &link, QObject *parent = nullptr);

    // A calculation ("&Go", the view's Calculate and Accept and continue): sampling on, the speed sent
    // when it is within 0..1000 rpm and the viscosity above 0, the count and sum restarted, and 5 s after
    // the motor runs at that speed the multiplier. keepSampling: sampling goes on after it (the view is
    // showing). False, with nothing sent, when the user may not use the calculator now.
    bool calculate(const QString &viscText, const QString &speedText, bool keepSampling);
    bool calculating() const { return timer_.isActive(); }
    // Waiting for the motor to reach the speed sent or to hold one.
    bool settling() const { return settling_; }
    // The end of the 5 s, or of the settling time (the timer's; tests call it to end at once).
    void finishCalculation();

    // Accept: the multiplier text into nextMemRec with today's check date, logged, and written. Refused
    // with a message for a text outside 1..65535. keepSampling false ends the sampling. False when
    // refused (also when the user may not use the calculator now) or when the link refused the write (it
    // says why); writeFinished() follows otherwise.
    bool accept(const QString &multText, bool keepSampling);
    // A write started by accept() is still to be read back.
    bool writePending() const { return write_.busy(); }

    // Stop: sampling off and the motor stopped.
    void stop();

    // Asked by calculate() and accept() before they send anything: the policy over the calculator where
    // it is used (the view or the ribbon's drop-down).
    PolicyCheck policyCheck;
    bool permitted() const { return kv::permitted(policyCheck); }

    // Whether a live record makes a grid row now (0.2 s or more after the last row); notes the time.
    bool rowDue();

    const Clock &clock() const { return clock_; }
    // Last multiplier calculated (0 before the first).
    quint16 lastMultiplier() const { return last_; }

signals:
    void calculated(quint16 multiplier);
    void calculationFailed(const QString &why);
    // The accepted block was read back and matched (true), or the write was given up (false; the link has
    // told the user).
    void writeFinished(bool written);

private:
    void liveRecord();
    // The 5 s of sampling start now.
    void startSampling();

    SharedState &st_;
    const Clock &clock_;
    TimerSource &timers_;
    Dialogs &dialogs_;
    LinkController &link_;
    QTimer timer_;
    double visc_ = 0;
    double target_ = 0;
    bool settling_ = false;
    // The speed the motor holds while settling, and since when (clock ms).
    double steadyRpm_ = 0;
    qint64 steadySince_ = 0;
    bool keepSampling_ = false;
    ConfirmedMemoryWrite write_;
    qint64 last_point_timer = 0;
    bool anyRow_ = false;
    quint16 last_ = 0;
};

} // namespace kv
