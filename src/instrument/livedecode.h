#pragma once
// Decoding of the live record (the answer to "RC") into raw counts and engineering values, and the
// elapsed time between records.
//
// The record as decoded is the reply body without its trailer, 22 characters:
//   1 "R", 2 not read, 3-5 record number (3 hex), 6-9 torque count (4 hex), 10-14 speed pulses (5 hex),
//   15-18 thermometer count (4 hex), 19-22 pressure count (4 hex).
#include "core/sharedstate.h"

#include <QByteArray>
#include <QtGlobal>

namespace kv {

inline constexpr int live_record_len = 22;

struct LiveRecord {
    quint16 recnum = 0;
    quint16 torque = 0;
    quint32 pulses = 0;
    quint16 thermo = 0;
    quint16 pressure = 0;
};

// The fields of a live record; a field that is not hexadecimal reads as all ones.
LiveRecord DecodeLiveRecord(const QByteArray &instr);
// Whether every field of a 22-character record (characters 3 to 22) is hexadecimal. A garbled record can
// still pass the frame checksum; its all-ones fields would be stored as real readings.
bool LiveRecordFieldsAreHex(const QByteArray &instr);

// Fills liveadc and livedata[1..7] from a live record, with the connected instrument's calibration
// (currentMemRec), the torque zero and pressure offsets and the geometry.
void ParseLiveData(SharedState &st, const QByteArray &instr);

// Percent torque: count x TqScale + TqOff rounded to a tenth (halves to the even tenth), within -10..105.
double GetTorque(const SharedState &st, quint16 ADC);
// Degrees C; the count 0xFFFF (no reading) gives 575.
float GetTemperature(const SharedState &st, quint16 ADC);
// psi; -200 marks a reading out of range.
double GetPressure(const SharedState &st, quint16 ADC);

// The thermometer's resistance-temperature curve and its inverse.
float OhmsToDegC(float resistance);
float DegCToOhms(float deg);

// Record numbers run 1..1999 and then start at 1 again; 0 is a record without a number.
inline constexpr int rec_num_wrap = 1999;

// Records elapsed from the base to recnum, counted over the wrap (base 1998, record 2 gives 3); the base
// becomes recnum. Record 0, and a number past the wrap, give 0 and leave the base alone.
int RecordStep(quint16 &last_rec_num, quint16 recnum);
// Seconds a record brings to the run's clocks: 0 outside a run, else RecordStep x SampRate / 1000.
double ElapsedStep(bool test_running, quint16 &last_rec_num, quint16 recnum, quint16 SampRate);
// The same step in whole milliseconds (RecordStep x SampRate).
qint64 ElapsedStepMs(bool test_running, quint16 &last_rec_num, quint16 recnum, quint16 SampRate);
// Moves a clock of seconds on by ms. The clock is taken back to whole milliseconds first, so a run's
// clocks stay exact sums of record steps however long the run (no floating-point drift).
void AdvanceClock(double &seconds, qint64 ms);

} // namespace kv
