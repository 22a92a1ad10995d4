/*
 * Plays the VKT instrument: each received line is logged, checked against its two-digit checksum
 * and dispatched by command to a reply carrying the current status character. Live records come
 * from the fluid model, the pulse rate set by the last motor command, the temperature (the
 * accessory's when one is fitted) and the pressure, turned into counts with the factory
 * calibration. Simulator time is the clock scaled by timeScale plus an offset that advance() or
 * polls move on, and the record number is derived from it. Fault switches set through the public
 * setters are used up by handleLine, servedBlock and writeBlock as replies pass.
 */
#include "siminstrument.h"

#include "core/numtext.h"
#include "instrument/hexcodec.h"
#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"

#include <cmath>

namespace kv::sim {

std::optional<FluidModel> FluidModel::parse(const QString &spec)
{
    // The kind is matched case-insensitively and the part count must fit it exactly, so
    // "powerlaw:2:0.5" parses but "powerlaw:2" gives nullopt.
    const QStringList p = spec.trimmed().split(QLatin1Char(':'));
    FluidModel f;
    const QString kind = p.value(0).toLower();
    if (kind == QLatin1String("newtonian") && p.size() == 2) {
        const auto cp = parseNumber(p[1]);
        if (!cp || *cp < 0)
            return std::nullopt;
        f.cp = *cp;
        return f;
    }
    if (kind == QLatin1String("powerlaw") && p.size() == 3) {
        const auto k = parseNumber(p[1]);
        const auto n = parseNumber(p[2]);
        // A zero or negative flow index is refused; a zero consistency is allowed and gives zero
        // stress.
        if (!k || !n || *k < 0 || *n <= 0)
            return std::nullopt;
        f.kind = Kind::PowerLaw;
        f.k = *k;
        f.n = *n;
        return f;
    }
    return std::nullopt;
}

double FluidModel::shearStress(double shearRate) const
{
    if (shearRate <= 0)
        return 0;
    // Centipoise over 100 is poise, dyn s/cm2, so 1000 cP at 10 1/s gives 100 dyn/cm2; a power law
    // with k 2 and n 0.5 at 9 1/s gives 6. Zero or negative rates give no stress.
    return kind == Kind::Newtonian ? cp / 100.0 * shearRate : k * std::pow(shearRate, n);
}

std::optional<BadBlock> parseBadBlock(const QString &name)
{
    // Matched case-insensitively; any other name gives nullopt.
    const QString n = name.toLower();
    if (n == QLatin1String("checksum"))
        return BadBlock::Checksum;
    if (n == QLatin1String("novkt"))
        return BadBlock::NoVkt;
    if (n == QLatin1String("shortserial"))
        return BadBlock::ShortSerial;
    if (n == QLatin1String("samprate0"))
        return BadBlock::SampRate0;
    return std::nullopt;
}

TMemRec SimInstrument::factoryMemory(const QString &serial)
{
    TMemRec r;
    r.Channel = 1;
    r.Direction = 0;
    r.Windings = 1;
    r.SampRate = 100;
    r.PulseRate = 700.0f;
    r.AccRate = 100.0f;
    r.FWVer = QStringLiteral("2.10");
    r.HWVer = QStringLiteral("B");
    r.PCBSerNo = QStringLiteral("PCB00001");
    r.IDString = QStringLiteral("VKT SIMULATOR");
    r.ManfDate = QStringLiteral("20120105");
    r.UnitSerNo = serial;
    r.CalDate = QStringLiteral("20120315");
    r.CalChkDate = QStringLiteral("20120315");
    // torque % = count x 0.002 - 2 (count 1000 is 0 %)
    r.TqScale = 0.002f;
    r.TqOff = -2.0f;
    // ohms = count x 0.005 + 50 (count 10000 is 100 ohms, about 0 degrees C)
    r.RTDScale = 0.005f;
    r.RTDOff = 50.0f;
    // psi = count x 0.02 - 10 (count 500 is 0 psi)
    r.PSIscale = 0.02f;
    r.PSIOff = -10.0f;
    r.TorqueMult = 100;
    return r;
}

namespace {

// The physical side of the instrument: its transducers follow the factory calibration whatever block is
// stored, so a written calibration changes the readings the way it would on a real instrument.
const TMemRec &factory()
{
    // Built once on first use; liveRecord reads only its calibration fields and TorqueMult, so the
    // serial is left empty.
    static const TMemRec r = SimInstrument::factoryMemory(QString());
    return r;
}

quint16 toCount(double value, float scale, float off, quint16 max)
{
    // A zero scale, NaN or infinite value gives count 0 instead of a division.
    if (scale == 0 || !std::isfinite(value))
        return 0;
    // Inverts the calibration: 50 % torque with scale 0.002 and offset -2 is (50 + 2) / 0.002 =
    // 26000; results outside 0..max are clamped.
    const double c = std::round((value - off) / scale);
    return quint16(std::clamp(c, 0.0, double(max)));
}

// A zero byte followed by a zero word in hex: the only header accepted for memory reads and
// writes.
const QByteArray memHeader = ByteToHexStr(0) + WordToHexStr(0);

} // namespace

SimInstrument::SimInstrument(const SimConfig &cfg, const kv::Clock &clock) : cfg_(cfg), clock_(clock)
{
    // With one sample period per poll the clock must not also move time, so scale 0 leaves simMs
    // to the offset.
    if (cfg_.stepPerPoll)
        cfg_.timeScale = 0;
    startMs_ = clock_.steadyMs();
    stored_ = factoryMemory(cfg_.serial);
    block_ = AssembleScratchPad(stored_);
}

bool SimInstrument::loadBlock(const QByteArray &block)
{
    TMemRec r;
    // The block is decoded into a scratch record first, so a rejected block leaves block_ and
    // stored_ as they were.
    if (block.size() != scratch_len || !IsHexText(block) || !DecodeScratchPad(block, r))
        return false;
    block_ = block;
    stored_ = r;
    return true;
}

void SimInstrument::serveBadBlock(BadBlock kind, int reads)
{
    badBlock_ = kind;
    badBlockReads_ = qMax(reads, 0);
}

void SimInstrument::advance(qint64 ms)
{
    ms = qMax<qint64>(ms, 0);
    if (cfg_.stepPerPoll && cfg_.paced)
        allowedMs_ = qMin(allowedMs_ + ms, offsetMs_ + pace_slack_ms);
    else
        offsetMs_ += ms;
}

qint64 SimInstrument::simMs() const
{
    // Example: 2000 ms of clock at timeScale 0.5 plus an offset of 300 gives 1300.
    return qint64(double(clock_.steadyMs() - startMs_) * cfg_.timeScale) + offsetMs_;
}

int SimInstrument::sampleMs() const
{
    // A block written with SampRate 0 would stop the clock; the instrument keeps sampling.
    return stored_.SampRate == 0 ? 100 : stored_.SampRate;
}

quint16 SimInstrument::recordNumber() const
{
    // Counts whole sample periods since the last reset: 250 ms at 100 ms a sample is 2 periods,
    // record 2; after rec_num_wrap periods it goes back to 1, not 0.
    const qint64 n = (simMs() - resetMs_) / sampleMs();
    return n <= 0 ? 0 : quint16((n - 1) % rec_num_wrap + 1);
}

std::optional<QByteArray> SimInstrument::handleLine(const QByteArray &line)
{
    // Logged before any check, so rejected, unanswered and silenced lines all appear in the frame
    // log.
    log_.append(line);
    std::optional<QByteArray> out = respond(line);
    if (!out)
        return std::nullopt;
    // Silence swallows only replies that would have been sent, and it comes before corruption, so
    // a silenced reply does not use up the corrupt flag.
    if (silence_ > 0) {
        --silence_;
        return std::nullopt;
    }
    if (corrupt_) {
        corrupt_ = false;
        // The checksum digits sit just before the carriage return.
        const qsizetype at = out->size() - 3;
        // The byte wrap keeps the spoiled checksum two digits long and different, e.g. FF becomes
        // 00.
        out->replace(at, 2, ByteToHexStr(quint8(HexStrToByte(out->mid(at, 2)) + 1)));
    }
    return out;
}

QByteArray SimInstrument::reply(const QByteArray &body) const { return MakeReply(body, status_); }

std::optional<QByteArray> SimInstrument::respond(const QByteArray &line)
{
    const QByteArray reject = reply("?");
    if (line.size() < 3)
        return reject;
    // The last two characters are the checksum, computed with a flag telling whether the line is a
    // memory write.
    const QByteArray body = line.left(line.size() - 2);
    const QByteArray sum = line.right(2);
    const bool iswrite = body.at(0) == mem_write_lead;
    if (!CheckSumFieldMatches(sum, CalcCheckSum(body, iswrite)))
        return reject;

    if (body == vktcmds[3]) // RC
        return liveRecord();
    if (body == vktcmds[1] || body == vktcmds[4]) // GO, CH03
        return reply(body);
    if (body == vktcmds[7] || body == vktcmds[2]) { // PS0, PS1
        // Both commands restart record numbering from this moment.
        resetMs_ = simMs();
        return reply(body);
    }
    if (body.startsWith(vktcmds[6]) && body.size() == 15) { // PW + speed + "90000" + mode
        const QByteArray speed = body.mid(2, 5), mode = body.mid(12, 3);
        // Five hex speed digits at 2, the literal at 7, and three mode digits at 12, each 0 or 1.
        if (!IsHexText(speed) || body.mid(7, 5) != "90000" || mode.size() != 3 ||
            mode.count('0') + mode.count('1') != 3)
            return reject;
        // The middle mode digit switches the pulse rate on, otherwise it is 0; the reply echoes
        // only the command letters.
        pulses_ = mode.at(1) == '1' ? HexStrToLong(speed) : 0;
        return reply(vktcmds[6]);
    }
    if (body.startsWith(vktcmds[5])) { // AW: the accessory's, or nobody's
        // Without an accessory, or when it has no answer, the line gets no reply at all.
        if (!accessory_)
            return std::nullopt;
        const auto answer = accessory_->handle(body.mid(2), simMs());
        if (!answer)
            return std::nullopt;
        return reply(vktcmds[5] + *answer);
    }
    if (body == mem_read_lead + memHeader)
        return reply(mem_read_lead + memHeader + servedBlock());
    // A write carries the lead, the header in positions 1 to 6 and a whole block after it.
    if (iswrite && body.size() == 7 + scratch_len && body.mid(1, 6) == memHeader)
        return writeBlock(body.mid(7));
    return reject;
}

QByteArray SimInstrument::liveRecord()
{
    // Per-poll stepping moves time one period before the record is made, so the first poll after
    // start reads record 1; when paced, time moves only within what advance() allowed, otherwise
    // the record number repeats.
    if (cfg_.stepPerPoll && (!cfg_.paced || offsetMs_ + sampleMs() <= allowedMs_))
        offsetMs_ += sampleMs();
    const TMemRec &f = factory();
    const double rpm = PulsesToRPM(pulses_);
    const double stress = cfg_.fluid.shearStress(rpm * cfg_.src);
    // E.g. 100 dyn/cm2 with bob constant 500 and TorqueMult 100 gives 100 x 500 / 10000 = 5 %,
    // plus any calibration load.
    const double torque = stress * cfg_.smc / (f.TorqueMult * 100.0) + torqueLoad_;
    double temp = cfg_.sampleTempC;
    if (accessory_)
        temp = accessory_->sampleTemperature(simMs(), temp);
    QByteArray body = "R0" + DWordToHexStr(recordNumber(), 3) + WordToHexStr(toCount(torque, f.TqScale, f.TqOff, 0xFFFF)) +
                      DWordToHexStr(pulses_, 5) +
                      WordToHexStr(toCount(DegCToOhms(float(temp)), f.RTDScale, f.RTDOff, 0xFFFE)) +
                      WordToHexStr(toCount(cfg_.pressurePsi, f.PSIscale, f.PSIOff, 0xFFFF));
    if (shortRecord_) {
        shortRecord_ = false;
        // One character is dropped from one record only, since the flag is cleared first.
        body.chop(1);
    }
    return reply(body);
}

QByteArray SimInstrument::servedBlock()
{
    if (!badBlock_ || badBlockReads_ <= 0)
        return block_;
    const BadBlock kind = *badBlock_;
    // The fault is counted down per read and cleared at zero; later reads get the stored block.
    if (--badBlockReads_ == 0)
        badBlock_.reset();
    // Faults are applied to a copy, so the stored block and record stay intact.
    TMemRec r = stored_;
    switch (kind) {
    case BadBlock::Checksum: {
        QByteArray b = block_;
        // The last two characters are overwritten with the stored checksum plus one.
        b.replace(scratch_len - 2, 2, ByteToHexStr(quint8(r.CheckSum + 1)));
        return b;
    }
    case BadBlock::NoVkt: r.IDString = QStringLiteral("RHEOMETER"); break;
    case BadBlock::ShortSerial: r.UnitSerNo = r.UnitSerNo.left(6); break;
    case BadBlock::SampRate0: r.SampRate = 0; break;
    }
    return AssembleScratchPad(r);
}

QByteArray SimInstrument::writeBlock(const QByteArray &block)
{
    const QByteArray ack = reply(mem_write_lead + memHeader);
    // A dropped write is still acknowledged, so the client cannot tell it was not stored.
    if (dropWrites_ > 0) {
        --dropWrites_;
        return ack;
    }
    if (!loadBlock(block))
        return reply("?");
    // The callback runs only after loadBlock accepted the block.
    if (blockWritten)
        blockWritten(block_);
    return ack;
}

} // namespace kv::sim
