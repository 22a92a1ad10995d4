#pragma once
// Command frames of the instrument protocol: checksum, command vocabulary, the speed command with its
// pulse arithmetic, the transmit queue operations and the reply trailer.
//
// A frame is the command body, two hex checksum digits and a carriage return. A reply is its body, a
// status character, "0", two checksum digits over everything before them, and a carriage return. Bytes
// are bytes: the memory commands start with the bytes 0x84 (read) and 0x85 (write).
#include "core/sharedstate.h"

#include <QByteArray>
#include <QtGlobal>

namespace kv {

// Command bodies, indexed from 1.
inline constexpr const char *vktcmds[8] = {"", "GO", "PS1", "RC", "CH03", "AW", "PW", "PS0"};
inline constexpr int num_vktcmds = 7;

inline constexpr char mem_read_lead = '\x84';
inline constexpr char mem_write_lead = '\x85';
inline constexpr char frame_end = '\r';
// Length of the memory block reply without its carriage return: lead, count, address, 512 characters,
// status, "0" and checksum.
inline constexpr int mem_reply_len = 523;

// Two upper-case hex digits that make the byte sum of instr and checksum 0. A "?" counts 0x84, or 0x85
// for the memory-write frame (iswrite), as the memory commands' lead byte did before it became "?".
QByteArray GetHexCheckSum(const QByteArray &instr, bool iswrite);
quint8 CalcCheckSum(const QByteArray &instr, bool iswrite);
inline bool CompareCheckSums(quint8 a, quint8 b) { return a == b; }
// Whether a received checksum field is exactly two hex digits giving sum. Anything else fails: the
// byte reader's 255 for text that is not hex would pass for a real checksum of 0xFF.
bool CheckSumFieldMatches(const QByteArray &field, quint8 sum);

// body + checksum + CR.
QByteArray FrameCommand(const QByteArray &body, bool iswrite = false);
// The whole-block memory read: 0x84 "000000" "5C" CR.
QByteArray MemoryReadFrame();
// The whole-block memory write of a 512-character block.
QByteArray MemoryWriteFrame(const QByteArray &block);

// Appends one complete frame to the transmit queue; an empty text empties the queue instead.
void Add_To_Transmit(SharedState &st, const QByteArray &instr);

inline constexpr long double gear_ratio = 2.1L;
// Pulses of a speed: trunc(rpm x 2.1 x 20000 / 60) in extended precision, as the instrument is sent it
// (100 rpm gives 69999).
quint32 RPMtoPulses(double rpm);
// rpm of a pulse count (pulses x 60 / 42000).
double PulsesToRPM(double pulses);
// The five hex digits of the speed field, the speed clamped to 0..1000 rpm.
QByteArray GetHexSpeed(double rpm);
// The decimal texts of the three values run together (1, 0, 1 gives "101").
QByteArray MBitsToHexStr(quint8 dir, quint8 wndgs, quint8 m);
// Queues a speed change: "PW" then, for stype 0, "GO". curr_rpm keeps the requested (unclamped) speed.
void GotoSpeed(SharedState &st, double inrpm, int stype);
// A speed change ("PW" or its "GO") still waits in the transmit queue. Only one command is in flight, so
// while none waits, every live record handled was asked for after the instrument answered the last one.
bool SpeedCommandQueued(const SharedState &st);

// A reply as the instrument sends it: body + status + "0" + checksum + CR.
QByteArray MakeReply(const QByteArray &body, char status = '0');
// Whether the last two characters of a reply (without its CR) are the two hex digits of the checksum of the
// rest.
bool ReplyChecksumOk(const QByteArray &reply);

} // namespace kv
