#pragma once
// The VKT instrument as the simulator plays it: one received line in, one reply (or silence) out.
// No I/O here; SimServer puts it on a pseudo-terminal.
#include "accessory.h"

#include "core/clock.h"
#include "core/globalvars.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv::sim {

// The sample's flow curve.
struct FluidModel {
    enum class Kind { Newtonian, PowerLaw };
    Kind kind = Kind::Newtonian;
    double cp = 1000; // viscosity of a Newtonian fluid, cP
    double k = 0;     // consistency of a power-law fluid, dyn s^n / cm2
    double n = 1;     // its flow index
    // "newtonian:CP" or "powerlaw:K:N" (numbers with "." or ",").
    static std::optional<FluidModel> parse(const QString &spec);
    // Shear stress in dyn/cm2 at a shear rate in 1/s.
    double shearStress(double shearRate) const;
};

// Faulty memory blocks the simulator can serve instead of its stored one.
enum class BadBlock { Checksum, NoVkt, ShortSerial, SampRate0 };
// "checksum", "novkt", "shortserial", "samprate0".
std::optional<BadBlock> parseBadBlock(const QString &name);

struct SimConfig {
    QString serial = QStringLiteral("SIM0001");
    FluidModel fluid;
    double src = 1.0;   // bob's shear rate per rpm
    double smc = 500.0; // bob's shear-stress constant
    double sampleTempC = 25.0;
    double pressurePsi = 0.0;
    // Simulator time runs timeScale times as fast as the clock (0: only advance() moves it).
    double timeScale = 1.0;
    // Each "RC" moves simulator time on by one sample period, so consecutive polls get consecutive
    // record numbers whatever the real timing; the clock is then not used (advance() still is).
    bool stepPerPoll = false;
    // With stepPerPoll: an "RC" moves time on only as far as advance() has allowed, and advance() lets
    // it run at most pace_slack_ms ahead of the time reached. A test that advances the simulator by
    // each tick of the program's run gets two records a run tick, however many polls fit between two
    // ticks on a loaded machine, and no burst of records after a silence.
    bool paced = false;
};

inline constexpr qint64 pace_slack_ms = 1000;

class SimInstrument {
public:
    SimInstrument(const SimConfig &cfg, const kv::Clock &clock);

    // The block a new instrument carries: "VKT SIMULATOR", the serial number, SampRate 100 and the
    // factory calibration that the live records are generated with.
    static TMemRec factoryMemory(const QString &serial);

    // Handles one received line (without its carriage return). Returns the reply with its carriage
    // return, or nullopt when nothing is sent.
    std::optional<QByteArray> handleLine(const QByteArray &line);

    // The stored 512-character block.
    QByteArray block() const { return block_; }
    // Replaces the stored block; false (nothing changed) unless it is 512 hex digits with a good checksum.
    bool loadBlock(const QByteArray &block);
    // Called with the new block after every memory write that was stored.
    std::function<void(const QByteArray &)> blockWritten;

    void setAccessory(std::unique_ptr<AccessoryModel> accessory) { accessory_ = std::move(accessory); }
    AccessoryModel *accessory() const { return accessory_.get(); }

    // ---- faults ----
    void silence(int replies) { silence_ = qMax(replies, 0); }
    void corruptNextChecksum() { corrupt_ = true; }
    void shortNextRecord() { shortRecord_ = true; }
    void serveBadBlock(BadBlock kind, int reads);
    void setStatus(char status) { status_ = status; }
    // The next memory writes are answered but not stored.
    void dropWrites(int writes) { dropWrites_ = qMax(writes, 0); }

    // ---- what the sensors see ----
    // Percent torque a weight on the spindle adds (the calibration device), on top of the sample's.
    void setTorqueLoad(double percent) { torqueLoad_ = percent; }
    void setSampleTemperature(double degC) { cfg_.sampleTempC = degC; }
    void setPressure(double psi) { cfg_.pressurePsi = psi; }

    // ---- time ----
    void advance(qint64 ms);
    qint64 simMs() const;
    // The record number of the present sample period: 0 in the first period after the start or a "PS",
    // then 1..1999 and round again.
    quint16 recordNumber() const;

    // ---- what happened ----
    quint32 pulses() const { return pulses_; }
    const QList<QByteArray> &frameLog() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    std::optional<QByteArray> respond(const QByteArray &line);
    QByteArray reply(const QByteArray &body) const;
    QByteArray liveRecord();
    QByteArray servedBlock();
    QByteArray writeBlock(const QByteArray &body);
    int sampleMs() const;

    SimConfig cfg_;
    const kv::Clock &clock_;
    qint64 startMs_ = 0;
    qint64 offsetMs_ = 0;
    qint64 resetMs_ = 0;
    qint64 allowedMs_ = 0; // paced: how far polls may move the time
    QByteArray block_;
    TMemRec stored_; // block_ decoded
    quint32 pulses_ = 0;
    std::unique_ptr<AccessoryModel> accessory_;
    QList<QByteArray> log_;

    int silence_ = 0;
    bool corrupt_ = false;
    bool shortRecord_ = false;
    std::optional<BadBlock> badBlock_;
    int badBlockReads_ = 0;
    char status_ = '0';
    int dropWrites_ = 0;
    double torqueLoad_ = 0;
};

} // namespace kv::sim
