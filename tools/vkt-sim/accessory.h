#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace kv::sim {

// A temperature accessory behind the simulated instrument. The instrument hands it every "AW" command
// and relays its answer; with no accessory configured an "AW" command gets no answer, like a missing bath.
class AccessoryModel {
public:
    virtual ~AccessoryModel() = default;
    // The answer to `command` (the text after "AW", checksum removed), without the leading "AW";
    // nullopt sends nothing. nowMs is the simulator's time.
    virtual std::optional<QByteArray> handle(const QByteArray &command, qint64 nowMs) = 0;
    // The sample temperature in degrees C at nowMs, given the instrument's own (ambient) value.
    virtual double sampleTemperature(qint64 nowMs, double ambientC)
    {
        Q_UNUSED(nowMs);
        return ambientC;
    }
    // A control-channel line addressed to the accessory ("bath ..." without "bath"); the reply text, or
    // nullopt when the accessory does not know the command.
    virtual std::optional<QString> control(const QStringList &words)
    {
        Q_UNUSED(words);
        return std::nullopt;
    }
};

} // namespace kv::sim
