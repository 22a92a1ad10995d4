/*
 * Turns a 22-character live record into hex-decoded counts, then into calibrated torque, speed,
 * temperature and pressure, and into the viscosity, shear stress and shear rate derived from them,
 * all stored in SharedState. It also counts records across the record-number wrap and turns that
 * count into run time, kept in whole milliseconds.
 */
#include "instrument/livedecode.h"

#include "core/datalibs.h"
#include "instrument/hexcodec.h"
#include "instrument/vktcomms.h"

#include <cmath>

namespace kv {

LiveRecord DecodeLiveRecord(const QByteArray &instr)
{
    LiveRecord r;
    r.recnum = HexStrToWord("0" + instr.mid(2, 3));
    r.torque = HexStrToWord(instr.mid(5, 4));
    r.pulses = HexStrToLong(instr.mid(9, 5));
    r.thermo = HexStrToWord(instr.mid(14, 4));
    r.pressure = HexStrToWord(instr.mid(18, 4));
    return r;
}

bool LiveRecordFieldsAreHex(const QByteArray &instr)
{
    // The length is checked first, so a short record is rejected before its fields are looked at;
    // mid(2) skips the leading "R" and the unread second character.
    return instr.size() == live_record_len && IsHexText(instr.mid(2));
}

void ParseLiveData(SharedState &st, const QByteArray &instr)
{
    const LiveRecord r = DecodeLiveRecord(instr);
    st.liveadc[1] = r.torque;
    st.liveadc[2] = r.thermo;
    st.liveadc[3] = r.pressure;
    auto &live = st.livedata;
    // The zero and pressure offsets come off after calibration, and the viscosity, shear stress
    // and shear rate below are computed from these corrected values with the torque multiplier.
    live[1] = GetTorque(st, st.liveadc[1]) - st.zero_offset;
    live[2] = PulsesToRPM(r.pulses);
    live[3] = GetTemperature(st, st.liveadc[2]);
    live[4] = GetPressure(st, st.liveadc[3]) - st.pressure_offset;
    const double tqmult = st.currentMemRec.TorqueMult;
    live[5] = ViscCalc(live[2], live[1], tqmult, st.geometry.smc, st.geometry.src);
    live[6] = SStressCalc(live[1], tqmult, st.geometry.smc);
    live[7] = SRateCalc(live[2], st.geometry.src);
}

double GetTorque(const SharedState &st, quint16 ADC)
{
    const auto &m = st.currentMemRec;
    const long double t = static_cast<long double>(ADC) * m.TqScale + m.TqOff;
    // nearbyint rounds halves to even in the default rounding mode.
    double tenth = double(std::nearbyint(t * 10.0L)) / 10.0;
    if (tenth < -10)
        tenth = -10;
    if (tenth > 105)
        tenth = 105;
    return tenth;
}

float GetTemperature(const SharedState &st, quint16 ADC)
{
    if (ADC == 0xFFFF)
        return 575.0f;
    const auto &m = st.currentMemRec;
    const float ohms = float(static_cast<long double>(ADC) * m.RTDScale + m.RTDOff);
    return OhmsToDegC(ohms);
}

double GetPressure(const SharedState &st, quint16 ADC)
{
    const auto &m = st.currentMemRec;
    const double p = double(static_cast<long double>(ADC) * m.PSIscale + m.PSIOff);
    // Above the high limit is always -200. Below the low limit, -200 is returned only when that
    // limit is exactly -10; otherwise the raw value is returned. Example: low -10 and p -12 gives
    // -200, while low 0 and p -3 gives -3.
    if (p > st.pressure_limitHigh)
        return -200;
    if (p >= st.pressure_limitLow)
        return p;
    return st.pressure_limitLow == -10.0 ? -200 : p;
}

namespace {

// Evaluates a sixth-degree polynomial in long double, with k[0] as the coefficient of r^6 down to
// k[6] as the constant, and narrows the result to float.
float curve(long double r, const long double (&k)[7])
{
    const long double r2 = r * r, r3 = r2 * r, r4 = r3 * r, r5 = r4 * r, r6 = r5 * r;
    return float(k[0] * r6 + k[1] * r5 + k[2] * r4 + k[3] * r3 + k[4] * r2 + k[5] * r + k[6]);
}

constexpr long double ohmsToDeg[7] = {1.14040349632658e-12L, -1.00328415273203e-09L, 3.62991463158575e-07L,
                                      -6.82330415161187e-05L, 0.00800134122901473L, 1.98692721600952L,
                                      -237.880377532961L};
constexpr long double degToOhms[7] = {-1.50997690212448e-15L, 1.15577090094527e-12L, -3.12909065553308e-10L,
                                      3.46464287108969e-08L, -5.91535450275939e-05L, 0.390773868869184L,
                                      100.000454916064L};

} // namespace

float OhmsToDegC(float resistance) { return curve(resistance, ohmsToDeg); }
float DegCToOhms(float deg) { return curve(deg, degToOhms); }

int RecordStep(quint16 &last_rec_num, quint16 recnum)
{
    // Record 0 carries no number; one past the wrap is no record number either (a non-hex field reads
    // as all ones) and must not count thousands of records into the run.
    if (recnum == 0 || recnum > rec_num_wrap)
        return 0;
    // A base past the wrap cannot come from the instrument; count from 0 then. A base of 1999 itself is
    // kept, so a repeated record 1999 gives 0, not a whole cycle.
    if (last_rec_num > rec_num_wrap)
        last_rec_num = 0;
    // Example: base 1990 and record 5 give -1985, plus 1999 gives 14; a record equal to the base
    // gives 0.
    int step = int(recnum) - int(last_rec_num);
    if (step < 0)
        step += rec_num_wrap;
    last_rec_num = recnum;
    return step;
}

double ElapsedStep(bool test_running, quint16 &last_rec_num, quint16 recnum, quint16 SampRate)
{
    if (!test_running)
        return 0;
    // Example: 3 records at SampRate 500 give 1.5 s.
    return RecordStep(last_rec_num, recnum) * double(SampRate) / 1000.0;
}

qint64 ElapsedStepMs(bool test_running, quint16 &last_rec_num, quint16 recnum, quint16 SampRate)
{
    if (!test_running)
        return 0;
    return qint64(RecordStep(last_rec_num, recnum)) * SampRate;
}

void AdvanceClock(double &seconds, qint64 ms)
{
    // Example: a clock of 0.1 plus 250 ms rounds to 100 ms, adds to 350 and gives 0.35, so error
    // in the stored double is dropped at every step.
    seconds = double(std::llround(seconds * 1000.0) + ms) / 1000.0;
}

} // namespace kv
