/*
 * Simulates a temperature bath and the sample in it, and answers the accessory's text commands.
 * Each entry point from the instrument first calls advanceTo, so the temperatures are brought up
 * to the caller's time only when they are read or changed. Each step moves both temperatures
 * exponentially towards their targets. answer reads and sets the set point, ramp, unit and running
 * flag. control lets the driving script inject a status digit, withhold answers or read the state.
 */
#include "bathmodel.h"

#include "core/datalibs.h"
#include "core/numtext.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace kv::sim {

namespace {

// A silence without a count lasts until it is lifted.
constexpr int silence_forever = std::numeric_limits<int>::max();
// The model is moved on in steps of at most this much, so the sample follows a moving bath.
constexpr qint64 step_ms = 1000;

} // namespace

// The match ignores case; any other name gives nullopt.
std::optional<BathKind> parseBathKind(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("circulator"))
        return BathKind::Circulator;
    if (n == QLatin1String("ostrel"))
        return BathKind::Heater;
    if (n == QLatin1String("pid"))
        return BathKind::PidHeater;
    return std::nullopt;
}

BathModel::BathModel(BathKind kind, double ambientC)
    : kind_(kind), ambientC_(ambientC), bathC_(ambientC), sampleC_(ambientC), setpointC_(ambientC)
{
}

double BathModel::targetAt(qint64 nowMs) const
{
    if (!running_)
        return ambientC_;
    double target = setpointC_;
    // Linear ramp while it lasts: from 20 to 30 over 600000 ms, 300000 ms in gives 25. Once the
    // ramp has ended, or when rampMs_ is 0, the set point applies directly.
    if (rampMs_ > 0 && nowMs < rampStartMs_ + rampMs_)
        target = rampFromC_ + (setpointC_ - rampFromC_) * double(nowMs - rampStartMs_) / double(rampMs_);
    // A heater cannot cool: with a set point of 10 and ambient 25 it heads for 25.
    return kind_ == BathKind::Circulator ? target : std::max(target, ambientC_);
}

void BathModel::advanceTo(qint64 nowMs)
{
    // The first call only fixes the starting time, so nothing is caught up from time zero.
    if (!lastMs_)
        lastMs_ = nowMs;
    while (*lastMs_ < nowMs) {
        // A gap of 2500 ms runs as 1000, 1000 and 500 ms, so the ramped target is read again at
        // least once a second. A nowMs earlier than lastMs_ runs no step, so the model never goes
        // back in time.
        const qint64 dt = std::min(step_ms, nowMs - *lastMs_);
        *lastMs_ += dt;
        const double target = targetAt(*lastMs_);
        // The exact exponential factor makes the result under a constant target independent of
        // step size. With dt 1000 and tau 60, each step closes about 1.65% of the gap.
        bathC_ += (target - bathC_) * (1 - std::exp(-double(dt) / 1000.0 / bath_tau_s));
        // The sample uses the bath value just updated in this step.
        sampleC_ += (bathC_ - sampleC_) * (1 - std::exp(-double(dt) / 1000.0 / sample_tau_s));
    }
}

double BathModel::sampleTemperature(qint64 nowMs, double ambientC)
{
    // The new ambient is stored first, so the whole catch-up uses it.
    ambientC_ = ambientC;
    advanceTo(nowMs);
    return sampleC_;
}

std::optional<QByteArray> BathModel::handle(const QByteArray &command, qint64 nowMs)
{
    advanceTo(nowMs);
    // A withheld command still moves the model on. Only a counted silence counts down.
    if (silence_ > 0) {
        if (silence_ != silence_forever)
            --silence_;
        return std::nullopt;
    }
    return answer(command, nowMs);
}

QByteArray BathModel::field(double celsius) const
{
    const double v = unit_ == 'F' ? CtoF(celsius) : celsius;
    // The value is scaled by ten and limited to -99.9..999.9. 25.3 gives "0253", and -5.5 gives
    // "055" and then "-055", four characters either way.
    const long n = std::clamp(std::lround(v * 10), -999L, 9999L);
    QByteArray digits = QByteArray::number(std::labs(n)).rightJustified(n < 0 ? 3 : 4, '0');
    return n < 0 ? '-' + digits : digits;
}

QByteArray BathModel::answer(const QByteArray &command, qint64 nowMs)
{
    const QByteArray status(1, status_);
    if (command == "I") {
        switch (kind_) {
        case BathKind::Circulator: return "IJULABO F26 " + status;
        case BathKind::Heater: return "IJV-10 " + status;
        case BathKind::PidHeater: return "IJV-406";
        }
    }
    if (command == "T")
        return 'T' + field(bathC_) + status;
    if (command == "S")
        return 'S' + field(setpointC_) + status;
    if (command == "M")
        return "M0000" + status;
    // At least two letters, one digit and the unit letter are needed. mid takes what lies between
    // the prefix and the unit: "RS0253C" gives "0253", which is 25.3.
    if ((command.startsWith("RS") || command.startsWith("RM")) && command.size() >= 4) {
        const char unit = command.back();
        const std::optional<double> v = parseNumber(QString::fromLatin1(command.mid(2, command.size() - 3)));
        if (!v || (unit != 'C' && unit != 'F'))
            return "?";
        const double value = *v / 10.0;
        if (command.startsWith("RM")) {
            rampMinutes_ = std::max(value, 0.0);
        } else {
            unit_ = unit;
            // The ramp starts from the current target, so a set point changed mid-ramp continues
            // from where the ramp stood. The ramp time is read here, so RM must come before the RS
            // it is meant for.
            rampFromC_ = targetAt(nowMs);
            rampStartMs_ = nowMs;
            rampMs_ = qint64(rampMinutes_ * 60000.0);
            setpointC_ = unit == 'F' ? FtoC(value) : value;
        }
        return command + status;
    }
    if (command.startsWith("RA") && command.size() == 3) {
        // Any character but '1' stops the bath.
        running_ = command.at(2) == '1';
        return command + status;
    }
    return "?";
}

std::optional<QString> BathModel::control(const QStringList &words)
{
    const QString cmd = words.value(0).toLower();
    if (cmd == QLatin1String("error")) {
        const QString d = words.value(1);
        // Only a single digit is taken; anything else is refused.
        if (d.size() != 1 || !d.at(0).isDigit())
            return std::nullopt;
        status_ = char(d.at(0).unicode());
        // An empty reply means the line was accepted.
        return QString();
    }
    if (cmd == QLatin1String("silence")) {
        if (words.size() < 2) {
            silence_ = silence_forever;
            return QString();
        }
        const std::optional<qlonglong> n = parseInteger(words.value(1));
        if (!n || *n < 0)
            return std::nullopt;
        // A count is kept below silence_forever so it always runs out. A count of 0 lifts the
        // silence.
        silence_ = int(std::min<qlonglong>(*n, silence_forever - 1));
        return QString();
    }
    if (cmd == QLatin1String("state"))
        return QStringLiteral("setpoint=%1 unit=%2 running=%3 bath=%4 sample=%5")
            .arg(toCText(setpointC_, 1), QChar::fromLatin1(unit_), QString::number(int(running_)),
                 toCText(bathC_, 1), toCText(sampleC_, 1));
    return std::nullopt;
}

} // namespace kv::sim
