#pragma once
// The temperature accessories the simulator can put behind the instrument: the circulating bath with
// ramping and the two heater controllers (the older one and the one with PID control).
//
// All three speak the circulator's command set as the program sends it:
//   I           identification: "IJULABO F26 " + status (circulator), "IJV-10 " + status (heater),
//               "IJV-406" (heater with PID control)
//   T, S        temperature, set point: the letter, the value x 10 in four characters ("0253", "-055"),
//               the status digit; in the unit of the last set point
//   RSnnnnU     set point nnnn / 10 in unit U (C or F); echoed with the status digit
//   RMnnnnU     ramp time nnnn / 10 minutes for the next set point; echoed
//   RAn         1 starts, anything else stops; echoed
//   M           "M0000" + status
//   others      "?"
// The bath approaches its (ramped) set point while running, the ambient temperature while stopped; a
// heater cannot cool below ambient. The sample follows the bath. Both approaches are first order.
//
// Control lines ("bath ..."):
//   bath error D      the status digit of every later answer (0 clears it)
//   bath silence [N]  the next N commands get no answer; without N every command until "bath silence 0"
//   bath state        "setpoint=S unit=U running=R bath=B sample=T" (degrees C, one decimal)
// A line that is none of these, or malformed, is refused.
#include "accessory.h"

#include <QString>

#include <optional>

namespace kv::sim {

enum class BathKind { Circulator, Heater, PidHeater };
// "circulator", "ostrel", "pid".
std::optional<BathKind> parseBathKind(const QString &name);

class BathModel final : public AccessoryModel {
public:
    explicit BathModel(BathKind kind, double ambientC = 25.0);

    std::optional<QByteArray> handle(const QByteArray &command, qint64 nowMs) override;
    double sampleTemperature(qint64 nowMs, double ambientC) override;
    std::optional<QString> control(const QStringList &words) override;

    // Time constants of the approach, in seconds of simulator time.
    static constexpr double bath_tau_s = 60.0;
    static constexpr double sample_tau_s = 90.0;

private:
    // Moves the model on to nowMs.
    void advanceTo(qint64 nowMs);
    // The set point the bath heads for at nowMs (the ramp's point while one runs).
    double targetAt(qint64 nowMs) const;
    QByteArray answer(const QByteArray &command, qint64 nowMs);
    QByteArray field(double celsius) const;

    BathKind kind_;
    double ambientC_;
    double bathC_;
    double sampleC_;
    std::optional<qint64> lastMs_;
    double setpointC_;
    char unit_ = 'C';
    bool running_ = false;
    double rampMinutes_ = 0;
    // The ramp towards setpointC_: from rampFromC_ at rampStartMs_, over rampMs_.
    double rampFromC_ = 0;
    qint64 rampStartMs_ = 0;
    qint64 rampMs_ = 0;
    char status_ = '0';
    int silence_ = 0;
};

} // namespace kv::sim
