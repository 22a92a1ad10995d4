#pragma once
// The instrument's 256-byte parameter memory: its layout as 512 hex characters, the encoder, the decoder,
// the acceptance rule and the record comparison.
#include "core/sharedstate.h"

#include <QByteArray>

#include <array>
#include <variant>

namespace kv {

inline constexpr int scratch_len = 512;

// Type codes of the layout table.
inline constexpr int sv_single = 4;
inline constexpr int sv_byte = 17;
inline constexpr int sv_word = 18;
inline constexpr int sv_text = 256;

struct ScratchVar {
    const char *field;
    int type;
    int address; // byte address: characters 2 x address + 1 .. (counted from 1)
    int bytes;
    std::variant<quint8 TMemRec::*, quint16 TMemRec::*, float TMemRec::*, QString TMemRec::*> member;
};

inline constexpr int NumSVars = 22;
// The 22 parameters in table order (row 1 is [0]); the checksum byte at 0xFF comes last.
extern const std::array<ScratchVar, NumSVars> ScratchVars;

// The 512-character block of rec; sets rec.CheckSum. Text fields are trimmed and cut to their field, so
// every field stays at its address; bytes no field covers are "FF".
QByteArray AssembleScratchPad(TMemRec &rec);
// Decodes a block into rec; returns whether the block's checksum holds (a block that is not exactly 512
// characters never does).
bool DecodeScratchPad(const QByteArray &block, TMemRec &rec);
// Decodes a received block into TempMemRec (kept in incommingScratch too). Outside a memory write it is
// copied on to currentMemRec and nextMemRec; during one (writtingVKTparameters) the flag is cleared and
// nothing is copied. Returns whether the checksum held; acceptance is VerifyScratchPad's.
bool ParseScratchPad(SharedState &st, const QByteArray &block);
// A block is good when its checksum held, IDString contains "VKT" and UnitSerNo has 7 or more characters.
bool VerifyScratchPad(const TMemRec &rec, bool checksumOk);
// True when every field is equal (two unreadable NaN values count as equal).
bool CompareMemRecord(const TMemRec &a, const TMemRec &b);

} // namespace kv
